// A library for the loading tests.
extern "C" __declspec(dllexport) int kelvane_test_answer() { return 42; }

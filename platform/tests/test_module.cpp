// A tiny library for the dynamic library tests.

extern "C" __attribute__((visibility("default"))) int kelvane_test_answer() { return 42; }

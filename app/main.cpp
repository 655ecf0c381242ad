/*
 * Forwards the process entry to kelvane::main and returns its exit code.
 */
#include "app/entry.h"

int main(int argc, char** argv) { return kelvane::main(argc, argv); }

// Compiled for 32-bit x86 only: the layout checks of the interface definitions then cover both builds.
#include "vst2host/abi.h"

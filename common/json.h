#pragma once
// The one JSON reader and writer of every file and protocol.

#include "common/json_read.h"
#include "common/json_value.h"
#include "common/json_write.h"

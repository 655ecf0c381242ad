#include "style-editor/settings.h"

#include <gtest/gtest.h>

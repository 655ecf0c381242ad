#include "style-editor/settings.h"

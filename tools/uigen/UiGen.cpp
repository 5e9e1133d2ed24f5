#include "tools/uigen/UiGen.h"

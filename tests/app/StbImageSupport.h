#pragma once
// stb_image for the tests that read pictures back: its implementation is
// compiled static, once per translation unit that includes this header (a
// test file on its own, or a unity batch of several test files).
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#undef STB_IMAGE_IMPLEMENTATION
#undef STB_IMAGE_STATIC

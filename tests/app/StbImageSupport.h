#pragma once
// stb_image for the tests that read pictures back: its implementation is
// compiled static, once per translation unit that includes this header (a
// test file on its own, or a unity batch of several test files).
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#undef STB_IMAGE_IMPLEMENTATION
#undef STB_IMAGE_STATIC

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kyv::test {

// A screenshot read back as RGB, top row first.
struct RgbShot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;

    bool Load(const std::string& path) {
        int channels = 0;
        stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 3);
        if (!data) return false;
        rgb.assign(data, data + size_t(width) * size_t(height) * 3);
        stbi_image_free(data);
        return true;
    }
    const uint8_t* At(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

} // namespace kyv::test

#pragma once
// The pixels of a window as the X server shows them, read with Xlib's
// XGetImage: what a player sees, independent of the game's own read-backs.
// The Xlib headers stay in XWindowImage.cpp, which compiles on its own (their
// macros, None and Status among them, would reach the other test files of a
// unity batch). Main thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace kyv::test {

struct XWindowImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // 3 bytes a pixel, row 0 at the top
};

// False when the test program was built without Xlib (pkg-config x11).
bool CanReadXWindowImages();

// Reads the whole window `window` of the display (":<number>"). False, with
// the reason in error, when the display or window cannot be read, or when
// the test program was built without Xlib.
bool ReadXWindowImage(const std::string& display, unsigned long window, XWindowImage& out,
                      std::string& error);

} // namespace kyv::test

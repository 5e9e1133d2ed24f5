/*
 * Copies a window's contents from an X server into a packed RGB buffer, over a display connection
 * opened and closed within the one call. During the read a recording error handler replaces the
 * installed one, and the masks of the returned image split each pixel into its channels. A build
 * without Xlib gets definitions that only report that reading is unavailable.
 */
#include "XWindowImage.h"

#if KYV_TEST_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace kyv::test {

#if KYV_TEST_HAVE_X11
namespace {

// Xlib's default error handler ends the process; a window that is gone or
// not viewable is a failed read instead.
int g_xWindowImageError = 0;
int RecordXWindowImageError(Display*, XErrorEvent* event) {
    g_xWindowImageError = event->error_code;
    return 0;
}

// The 8-bit channel value of a pixel under a visual's channel mask.
uint8_t XWindowImageChannel(unsigned long pixel, unsigned long mask) {
    // With no bit set in the mask, the loop below would never find its end.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long top = mask >> shift;
    // Scales the field to 0..255, rounding down: mask 0xF800 gives shift 11 and top 31, so a field
    // of 16 becomes 16 * 255 / 31 = 131 and 31 becomes 255.
    return uint8_t(((pixel & mask) >> shift) * 255 / top);
}

} // namespace

bool CanReadXWindowImages() {
    return true;
}

bool ReadXWindowImage(const std::string& display, unsigned long window, XWindowImage& out,
                      std::string& error) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) {
        error = "cannot open display " + display;
        return false;
    }
    g_xWindowImageError = 0;
    // The handler is process-wide, not per connection, so the previous one is kept and put back
    // below.
    XErrorHandler previous = XSetErrorHandler(RecordXWindowImageError);
    bool ok = false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(connection, Window(window), &attributes) || g_xWindowImageError != 0) {
        error = "no such window";
    } else if (attributes.map_state != IsViewable) {
        error = "the window is not viewable";
    } else if (XImage* image = XGetImage(connection, Window(window), 0, 0, unsigned(attributes.width),
                                         unsigned(attributes.height), AllPlanes, ZPixmap)) {
        out.width = image->width;
        out.height = image->height;
        out.rgb.resize(size_t(out.width) * size_t(out.height) * 3);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                // XGetPixel deals with the image's row padding and byte order.
                const unsigned long pixel = XGetPixel(image, x, y);
                uint8_t* p = &out.rgb[(size_t(y) * size_t(out.width) + size_t(x)) * 3];
                p[0] = XWindowImageChannel(pixel, image->red_mask);
                p[1] = XWindowImageChannel(pixel, image->green_mask);
                p[2] = XWindowImageChannel(pixel, image->blue_mask);
            }
        XDestroyImage(image);
        ok = true;
    } else {
        error = "XGetImage failed (X error " + std::to_string(g_xWindowImageError) + ")";
    }
    // Brings in outstanding errors while the recording handler is still installed; later they
    // would reach the previous one.
    XSync(connection, False);
    XSetErrorHandler(previous);
    XCloseDisplay(connection);
    return ok;
}

#else

bool CanReadXWindowImages() {
    return false;
}

bool ReadXWindowImage(const std::string&, unsigned long, XWindowImage&, std::string& error) {
    error = "the test program was built without Xlib (pkg-config x11)";
    return false;
}

#endif

} // namespace kyv::test

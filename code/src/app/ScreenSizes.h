#pragma once
// The screen sizes the game takes: the resolution command, the start-up's
// display mode and r_width / r_height set by hand all keep to the sizes the
// display offers. In full screen that is one of the display's modes (the
// render service's list, the one the resolution command completes from) or
// the desktop's own size; in a window any size from kMinScreenSide up to the
// desktop's. Any other size is refused with one ERROR and the mode in force
// stays: a size beyond the display would only be clamped, would cost
// gigabytes of targets and seconds a frame, and would be saved for the next
// start.
#include <cstdint>

#include "app/RenderService.h"

namespace kyv {

// r_width's and r_height's lower bound.
inline constexpr int32_t kMinScreenSide = 128;

struct ScreenLimits {
    const DisplayMode* modes = nullptr;
    uint32_t modeCount = 0;
    int32_t desktopWidth = 0;
    int32_t desktopHeight = 0;
};

bool IsScreenSizeOffered(int32_t width, int32_t height, bool fullScreen, const ScreenLimits& limits);
// One side alone (r_width or r_height set by hand): in full screen that side
// of an offered size, in a window kMinScreenSide up to the desktop's side.
bool IsScreenSideOffered(int32_t value, bool widthSide, bool fullScreen, const ScreenLimits& limits);

// The same against the render service's modes and cl_desktopWidth / Height.
bool IsScreenSizeOffered(int32_t width, int32_t height, bool fullScreen);

// The one ERROR of a refused size; `what` names the asker ("resolution").
void LogRefusedScreenSize(const char* what, int32_t width, int32_t height, bool fullScreen);

// Guards r_width and r_height against hand-set values (console, scripts)
// once the start-up has applied its display mode; off again at shutdown.
// The program's own mode switch (RenderService::SetVideoMode, whose size
// has been checked) passes inside a ScreenSwitchScope.
void GuardScreenSizeCvars(bool on);

class ScreenSwitchScope {
public:
    ScreenSwitchScope();
    ~ScreenSwitchScope();
    ScreenSwitchScope(const ScreenSwitchScope&) = delete;
    ScreenSwitchScope& operator=(const ScreenSwitchScope&) = delete;
};

} // namespace kyv

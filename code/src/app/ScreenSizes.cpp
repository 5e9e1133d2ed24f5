/*
 * Decides which widths and heights the game accepts and refuses other values set by hand on the
 * two size cvars. The checks that take a ScreenLimits depend on their arguments alone; the shorter
 * overload and the cvar callback first build one from the render service's modes and the desktop
 * cvars. The callback is installed and removed by GuardScreenSizeCvars, and lets everything pass
 * while the counter held up by a ScreenSwitchScope is above zero.
 */
#include "app/ScreenSizes.h"

#include "app/Services.h"
#include "app/StartupSequence.h"
#include "core/Cvar.h"
#include "core/Log.h"

namespace kyv {

namespace {

constexpr uint32_t kScreenModesMax = RenderService::kMaxDisplayModes;

// The modes come from the render service on every check: few checks are
// made, and the display may change between them.
struct ScreenLimitsNow {
    // limits.modes points into this array, so a copied object would still refer to the first one's
    // modes; build it in place and keep it alive while its limits are in use.
    DisplayMode modes[kScreenModesMax];
    ScreenLimits limits;

    ScreenLimitsNow() {
        const GameServices& s = GetGameServices();
        // Without a render service the list is empty, and full screen then accepts only the
        // desktop's size.
        uint32_t count = s.render ? s.render->EnumDisplayModes(modes, kScreenModesMax) : 0;
        if (count > kScreenModesMax) count = kScreenModesMax;
        limits.modes = modes;
        limits.modeCount = count;
        limits.desktopWidth = g_cvarDesktopWidth.GetInt();
        limits.desktopHeight = g_cvarDesktopHeight.GetInt();
    }
};

bool ReadScreenFullScreen() { return CvarIntOr("r_fullscreen", 1) != 0; }

// A counter and not a flag, so that nested scopes keep the guard open until the outermost one
// ends.
int g_screenSwitching = 0;

// Only the changed side is tested, because the two sides arrive one after the other: going from
// 1920x1080 to 1280x720 passes through 1280x1080, which need not be a mode.
bool OnScreenSideChanged(Cvar* cvar, uintptr_t widthSide) {
    if (g_screenSwitching > 0) return true;
    const bool fullScreen = ReadScreenFullScreen();
    const ScreenLimitsNow current;
    const int32_t value = cvar->GetInt();
    if (IsScreenSideOffered(value, widthSide != 0, fullScreen, current.limits)) return true;
    if (fullScreen)
        KYV_LOG_ERROR("%s %d refused: full screen takes only a display mode or the desktop's %dx%d (see the "
                      "resolution command's completion)",
                      cvar->GetName(), value, current.limits.desktopWidth, current.limits.desktopHeight);
    else
        KYV_LOG_ERROR("%s %d refused: a window takes %d up to the desktop's %dx%d", cvar->GetName(), value,
                      kMinScreenSide, current.limits.desktopWidth, current.limits.desktopHeight);
    return false;
}

} // namespace

bool IsScreenSizeOffered(int32_t width, int32_t height, bool fullScreen, const ScreenLimits& limits) {
    if (!fullScreen)
        return width >= kMinScreenSide && height >= kMinScreenSide && width <= limits.desktopWidth &&
               height <= limits.desktopHeight;
    // Comes before the desktop comparison, since limits left at their defaults have a 0x0 desktop
    // that a 0x0 request would match.
    if (width <= 0 || height <= 0) return false;
    if (width == limits.desktopWidth && height == limits.desktopHeight) return true;
    // Both sides must match in the same mode; a null list ends the loop at once, whatever the
    // count says.
    for (uint32_t i = 0; i < limits.modeCount && limits.modes; ++i)
        if (limits.modes[i].width == width && limits.modes[i].height == height) return true;
    return false;
}

bool IsScreenSideOffered(int32_t value, bool widthSide, bool fullScreen, const ScreenLimits& limits) {
    const int32_t desktop = widthSide ? limits.desktopWidth : limits.desktopHeight;
    if (!fullScreen) return value >= kMinScreenSide && value <= desktop;
    if (value <= 0) return false;
    if (value == desktop) return true;
    for (uint32_t i = 0; i < limits.modeCount && limits.modes; ++i)
        if ((widthSide ? limits.modes[i].width : limits.modes[i].height) == value) return true;
    return false;
}

bool IsScreenSizeOffered(int32_t width, int32_t height, bool fullScreen) {
    const ScreenLimitsNow current;
    return IsScreenSizeOffered(width, height, fullScreen, current.limits);
}

void LogRefusedScreenSize(const char* what, int32_t width, int32_t height, bool fullScreen) {
    const int32_t desktopWidth = g_cvarDesktopWidth.GetInt();
    const int32_t desktopHeight = g_cvarDesktopHeight.GetInt();
    if (fullScreen)
        KYV_LOG_ERROR("%s: %dx%d full screen refused: not a display mode nor the desktop's %dx%d", what,
                      width, height, desktopWidth, desktopHeight);
    else
        KYV_LOG_ERROR("%s: %dx%d window refused: a window takes %d up to the desktop's %dx%d", what, width,
                      height, kMinScreenSide, desktopWidth, desktopHeight);
}

void GuardScreenSizeCvars(bool on) {
    if (Cvar* width = FindCvar("r_width")) {
        // The user data is what the callback receives as widthSide: 1 here, 0 for the height.
        width->m_callback = on ? OnScreenSideChanged : nullptr;
        width->m_userData = 1;
    }
    if (Cvar* height = FindCvar("r_height")) {
        height->m_callback = on ? OnScreenSideChanged : nullptr;
        height->m_userData = 0;
    }
}

ScreenSwitchScope::ScreenSwitchScope() {
    ++g_screenSwitching;
}

ScreenSwitchScope::~ScreenSwitchScope() {
    --g_screenSwitching;
}

} // namespace kyv

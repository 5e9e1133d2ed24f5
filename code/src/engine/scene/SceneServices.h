#pragma once
// What the engine core asks of the scene world. The scene world registers its
// current landscape here when a level's landscape is loaded and clears it when
// the scene is unloaded; until then the core sees no landscape.
namespace kyv {

// The landscape of the loaded scene, as far as the core's console commands
// use it.
class Landscape {
public:
    virtual ~Landscape() = default;

    // The path of the landscape's surface description file; null or empty
    // when the landscape has none.
    virtual const char* GetSurfaceFile() const = 0;
    // Reads the surface description file (at most 16 surface blocks) and
    // rebuilds the landscape's surface materials. False when the file could
    // not be read.
    virtual bool LoadSurfaces(const char* surfaceFilePath) = 0;
};

namespace detail {
inline Landscape* g_currentLandscape = nullptr;
} // namespace detail

// The scene world sets the landscape after a load and null when it unloads.
inline void SetCurrentLandscape(Landscape* landscape) {
    detail::g_currentLandscape = landscape;
}

// The landscape of the loaded scene, or null when none is loaded.
inline Landscape* GetCurrentLandscape() {
    return detail::g_currentLandscape;
}

} // namespace kyv

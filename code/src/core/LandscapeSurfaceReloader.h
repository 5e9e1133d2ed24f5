#pragma once
// What the core asks of the scene world. The scene world registers its
// landscape here when a level's landscape is loaded and clears it when the
// scene is reset; without a loaded level the core sees no landscape.
namespace kyv {

// The landscape of the loaded scene, as far as the core's console command
// r_reloadLandSurfaces uses it.
class LandscapeSurfaceReloader {
public:
    virtual ~LandscapeSurfaceReloader() = default;

    // The path of the landscape's surface description file; null or empty
    // when the landscape has none.
    virtual const char* GetSurfaceFile() const = 0;
    // Reads the surface description file (at most 15 described surfaces) and
    // rebuilds the landscape's surface materials. False (nothing changed)
    // when the file could not be read or does not add up.
    virtual bool LoadSurfaces(const char* surfaceFilePath) = 0;
};

namespace detail {
inline LandscapeSurfaceReloader* g_landscapeSurfaceReloader = nullptr;
} // namespace detail

// The scene world sets its landscape after a load and null at its reset.
inline void SetLandscapeSurfaceReloader(LandscapeSurfaceReloader* landscape) {
    detail::g_landscapeSurfaceReloader = landscape;
}

// The landscape of the loaded scene, or null when none is loaded.
inline LandscapeSurfaceReloader* GetLandscapeSurfaceReloader() {
    return detail::g_landscapeSurfaceReloader;
}

} // namespace kyv

#pragma once
// The camera manager's list of animated cameras: the cameras of a level's
// camera files, loaded with the level and destroyed with it. Camera mode
// 9 + i selects entry i, so entries keep the order of the files and of the
// records within each file. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "cameras/AnimatedCamera.h"

namespace kyv {

class GameCameras {
public:
    GameCameras() = default;
    ~GameCameras();
    GameCameras(const GameCameras&) = delete;
    GameCameras& operator=(const GameCameras&) = delete;

    // Appends one animated camera for every kind-3 record of a "CAMERAS"
    // chunk file (any version), in record order; a corrupt record still
    // takes its place, at the default pose (its reader logs it). False,
    // list unchanged, with "Can't open camera file '<name>'" when the file
    // cannot be read, "Input file '<name>': bad chunk file" when it is no
    // chunk file, "Input file '<name>': bad camera file" for another type.
    bool LoadCameraFile(const char* name);
    // Loads every "*.cam" file of the folder's "cameras" subfolder in the
    // file server's order and stops at the first that fails (false). True
    // when there is none, and, loading nothing, for an absolute folder.
    bool LoadCameraFiles(const char* folder);
    // Destroys every animated camera. One that was the current camera stops
    // being it (the manager then puts its own camera there).
    void UnloadAnimatedCameras();

    int32_t GetAnimatedCount() const { return int32_t(m_animated.size()); }
    // Null for an index out of range.
    AnimatedCamera* GetAnimatedCamera(int32_t index) const;
    // The first camera whose name equals name ignoring case; a null name
    // finds the first camera with an empty name. Null when none does.
    AnimatedCamera* FindAnimatedCamera(const char* name) const;
    // Starts that camera's path from time 0 at speed 1 with the loop flag;
    // false when there is no such camera.
    bool PlayAnimation(const char* name, bool loop);
    // Stops that camera's path; false when there is no such camera.
    bool StopAnimation(const char* name);

private:
    std::vector<std::unique_ptr<AnimatedCamera>> m_animated;
};

} // namespace kyv

// Fuzz target: camera files. Each input is a level's one camera file, read
// by the level's camera list loader, and the chase camera's wobble file, read
// as the first camera of a version 2 file. Every camera that comes back must
// hold a name of at most 31 characters, a finite length that is not negative
// and finite keys; each is then played at a few times of its path.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "cameras/AnimatedCamera.h"
#include "cameras/GameCameras.h"
#include "core/FileServer.h"

namespace fuzz_camerafile {

using namespace kyv;

const char* const kLevelFile = "levels/fuzz/cameras/fuzz.cam";
const char* const kAuxFile = "cameras/aux_motion.cam";

bool Start() {
    // The names are in the index before the first input; every input then
    // replaces the files' bytes.
    fuzz::PutDataFile(kLevelFile, "");
    fuzz::PutDataFile(kAuxFile, "");
    fuzz::StartFileServer();
    return true;
}

void Check(const AnimatedCamera& camera) {
    if (std::strlen(camera.m_name.c_str()) > 31) std::abort();
    if (!std::isfinite(camera.m_length) || camera.m_length < 0.0f) std::abort();
    for (const auto* keys : {&camera.m_positionKeys, &camera.m_targetKeys, &camera.m_upKeys})
        for (const CameraPositionKey& key : *keys)
            if (!std::isfinite(key.time) || !std::isfinite(key.x) || !std::isfinite(key.y) || !std::isfinite(key.z))
                std::abort();
    for (const CameraFovKey& key : camera.m_fovKeys)
        if (!std::isfinite(key.time) || !std::isfinite(key.fov)) std::abort();
}

void Play(AnimatedCamera& camera) {
    camera.m_playing = 1;
    for (float u : {0.0f, 0.3f, 0.5f, 0.99f, 1.0f}) {
        camera.m_time = u * camera.m_length;
        camera.Update();
    }
    camera.Advance(camera.m_length + 1.0f);
    camera.Update();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Start();
    (void)ready;
    const std::string folder = fuzz::DataFolder() + "/";
    if (!fuzz::WriteFile(folder + kLevelFile, data, size) || !fuzz::WriteFile(folder + kAuxFile, data, size))
        std::abort();

    fuzz::ReachedIfIndexed(kLevelFile);
    GameCameras cameras;
    const bool loaded = cameras.LoadCameraFiles("levels\\fuzz");
    if (!loaded && cameras.GetAnimatedCount() != 0) std::abort();
    // Each camera record takes at least 16 bytes of directory.
    if (uint64_t(cameras.GetAnimatedCount()) * 16 > size) std::abort();
    for (int32_t i = 0; i < cameras.GetAnimatedCount(); ++i) {
        AnimatedCamera* camera = cameras.GetAnimatedCamera(i);
        if (!camera) std::abort();
        Check(*camera);
        Play(*camera);
    }
    cameras.UnloadAnimatedCameras();

    AnimatedCamera wobble;
    if (wobble.LoadAuxMotion()) Check(wobble);
    Play(wobble);
    return 0;
}

} // namespace fuzz_camerafile

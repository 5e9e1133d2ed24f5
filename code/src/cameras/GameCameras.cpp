// The camera manager's life and its animated camera list: loading camera
// files, lookup and playback.
#include "cameras/GameCameras.h"

#include "cameras/CameraRecorder.h"

#include <string>

#include "core/ChunkFile.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "core/StringUtils.h"

namespace kyv {

namespace {

// Owns the camera objects between Init and Shutdown, together with the list of animated cameras
// read from camera files. The published manager, the main game camera and the second player's
// camera are plain pointers that own nothing, so Shutdown clears those that still refer to this
// block or its cameras. Creating the default camera is what marks the block as initialised. Camera
// files append to the animated list, whose order fixes the mode numbers, and playback finds its
// camera there by name.
GameCameras* g_gameCameras = nullptr;
Camera* g_mainGameCamera = nullptr;
Camera* g_secondPlayerCamera = nullptr;

} // namespace

Camera* GetMainGameCamera() { return g_mainGameCamera; }
void SetMainGameCamera(Camera* camera) { g_mainGameCamera = camera; }
Camera* GetSecondPlayerCamera() { return g_secondPlayerCamera; }
void SetSecondPlayerCamera(Camera* camera) { g_secondPlayerCamera = camera; }
GameCameras* GetGameCameras() { return g_gameCameras; }
void SetGameCameras(GameCameras* cameras) { g_gameCameras = cameras; }

GameCameras::GameCameras() = default;

// Fine after an explicit Shutdown: with the default camera gone, the second call at most withdraws
// the published manager pointer.
GameCameras::~GameCameras() { Shutdown(); }

void GameCameras::Init() {
    if (IsInitialised()) return;
    // Published before the rest is built, so GetGameCameras already answers while the settings and
    // tables below load.
    SetGameCameras(this);
    m_defaultCamera = std::make_unique<Camera>();
    m_defaultCamera->m_position = Vec3(0.0f, 15.0f, -15.0f);
    m_defaultCamera->m_target = Vec3(0.0f, 0.0f, 0.0f);
    m_defaultCamera->m_up = Vec3(0.0f, 1.0f, 0.0f);
    m_defaultCamera->m_changed = true;
    m_trackCamera = std::make_unique<TrackCamera>();
    m_trackCamera->m_up = Vec3(0.0f, 1.0f, 0.0f);
    m_angleCamera = std::make_unique<AngleCamera>();
    m_angleCamera->m_up = Vec3(0.0f, 1.0f, 0.0f);
    m_orthoCamera = std::make_unique<OrthoCamera>();
    m_orthoCamera->m_width = 800.0f;
    m_orthoCamera->m_height = 600.0f;
    m_characterCamera = std::make_unique<Camera>();
    m_characterCamera->Assign(*m_defaultCamera);
    for (std::unique_ptr<VehicleCamera>& camera : m_vehicleCameras) camera = std::make_unique<VehicleCamera>();
    RegisterVehicleCameras(m_vehicleCameras[0].get(), m_vehicleCameras[1].get());
    // Row 1 of the settings (the script runs with the first row read).
    VehicleCamera::ApplyPreset(1, m_vehicleCameras[0].get(), true, true);
    VehicleCamera::ApplyPreset(1, m_vehicleCameras[1].get(), false, true);
    SetCurrentCamera(m_defaultCamera.get());
    SetMainGameCamera(m_defaultCamera.get());
    SetSecondPlayerCamera(m_defaultCamera.get());
    m_relativeCameras = std::make_unique<RelativeCameraContainer>();
    m_relativeCameras->Load(RelativeCameraContainer::kDefaultFile);
    // Written while Shutdown or a fresh start has left no callback of this class installed, so
    // ValidateMode does not run here; the pending flag below asks for the switch instead.
    g_cvarCamMode.SetInt(0);
    g_cvarCamMode.m_callback = &GameCameras::ValidateMode;
    g_cvarCamOrbitFollowEntity.m_callback = &GameCameras::ValidateMode;
    // A valid mode asks for the switch (the next Update carries it out).
    m_modeChangePending = 1;
    ParsePresets();
    m_recorder = std::make_unique<CameraRecorder>();
    m_mouseDeltaX = 0.0f;
    m_mouseDeltaY = 0.0f;
}

void GameCameras::Shutdown() {
    if (!IsInitialised()) {
        if (g_gameCameras == this) g_gameCameras = nullptr;
        return;
    }
    m_recorder.reset();
    m_presetPosCount = 0;
    m_presetTargetCount = 0;
    // From here on a cvar write no longer reaches ValidateMode, so it cannot request a switch
    // between cameras that are being destroyed.
    g_cvarCamMode.m_callback = nullptr;
    g_cvarCamOrbitFollowEntity.m_callback = nullptr;
    // Nothing may keep pointing at the cameras about to go.
    UnloadAnimatedCameras();
    // UnloadAnimatedCameras may just have made the default camera current, so this loop has to
    // come after it to null that pointer too. A published camera that this block does not own
    // stays published.
    for (Camera* camera : {static_cast<Camera*>(m_defaultCamera.get()), static_cast<Camera*>(m_trackCamera.get()),
                           static_cast<Camera*>(m_angleCamera.get()), static_cast<Camera*>(m_orthoCamera.get()),
                           m_characterCamera.get(), static_cast<Camera*>(m_vehicleCameras[0].get()),
                           static_cast<Camera*>(m_vehicleCameras[1].get())}) {
        if (GetCurrentCamera() == camera) SetCurrentCamera(nullptr);
        if (GetMainGameCamera() == camera) SetMainGameCamera(nullptr);
        if (GetSecondPlayerCamera() == camera) SetSecondPlayerCamera(nullptr);
    }
    RegisterVehicleCameras(nullptr, nullptr);
    m_characterCamera.reset();
    m_trackCamera.reset();
    m_angleCamera.reset();
    m_orthoCamera.reset();
    m_vehicleCameras[0].reset();
    m_vehicleCameras[1].reset();
    // Outlives the other cameras because IsInitialised tests this pointer and
    // UnloadAnimatedCameras falls back on it.
    m_defaultCamera.reset();
    m_relativeCameras.reset();
    if (g_gameCameras == this) g_gameCameras = nullptr;
}

// Indices run on across files: with 3 cameras already loaded, the first record of the next file
// becomes index 3 and is reached as cam_mode 12.
bool GameCameras::LoadCameraFile(const char* name) {
    const char* shown = name ? name : "";
    void* image = nullptr;
    uint32_t size = 0;
    if (!name || !GetFileServer()->LoadFile(name, &image, &size, nullptr)) {
        KYV_LOG_ERROR("Can't open camera file '%s'", shown);
        return false;
    }
    ChunkFile file;
    bool loaded = false;
    // A successful read can still leave a null image; it counts as a bad chunk file and never
    // reaches the parser.
    if (!image || ChunkFile::Parse(name, file, image, size) != CHUNKFILE_OK) {
        KYV_LOG_ERROR("Input file '%s': bad chunk file", shown);
    } else if (!file.HasType(AnimatedCamera::kFileType)) {
        KYV_LOG_ERROR("Input file '%s': bad camera file", shown);
    } else {
        // Every record gets its entry, read or not, so that a camera's mode
        // number does not depend on whether the records before it were sound.
        for (uint32_t i = 0; i < file.GetChunkCount(); ++i) {
            if (file.GetChunkKind(i) != AnimatedCamera::kRecordKind) continue;
            auto camera = std::make_unique<AnimatedCamera>();
            camera->ReadRecord(name, file.GetChunkData(i), file.GetChunkSize(i));
            m_animated.push_back(std::move(camera));
        }
        loaded = true;
    }
    // Released only after the last record was read, on the path shared by success and both format
    // errors.
    if (image) ReadBuffers::Free(image);
    return loaded;
}

// Cameras from files loaded before a failing one stay in the list, so a caller that wants all or
// nothing has to call UnloadAnimatedCameras itself.
bool GameCameras::LoadCameraFiles(const char* folder) {
    if (!folder) return true;
    PathString pattern(folder);
    if (pattern.IsAbsolutePath()) return true;
    pattern.AppendPath("cameras\\*.cam");
    // The names first: the search position is the file server's one, and a
    // listing stays valid only while the index does not change.
    std::vector<std::string> names;
    for (const char* found = GetFileServer()->FindFirst(pattern.c_str()); found;
         found = GetFileServer()->FindNext())
        names.emplace_back(found);
    for (const std::string& name : names)
        if (!LoadCameraFile(name.c_str())) return false;
    return true;
}

// Published pointers are moved to the default camera before the list destroys its objects.
// Pointers kept from GetAnimatedCamera or FindAnimatedCamera dangle afterwards.
void GameCameras::UnloadAnimatedCameras() {
    for (const std::unique_ptr<AnimatedCamera>& camera : m_animated) {
        if (GetCurrentCamera() == camera.get()) SetCurrentCamera(m_defaultCamera.get());
        if (GetSecondPlayerCamera() == camera.get()) SetSecondPlayerCamera(m_defaultCamera.get());
        if (GetMainGameCamera() == camera.get()) SetMainGameCamera(m_defaultCamera.get());
    }
    m_animated.clear();
}

// Takes the list index, not the mode: SetMode passes cam_mode minus 9.
AnimatedCamera* GameCameras::GetAnimatedCamera(int32_t index) const {
    if (index < 0 || index >= GetAnimatedCount()) return nullptr;
    return m_animated[size_t(index)].get();
}

// Searches in load order, so of two cameras with the same name only the first can be found this
// way; the other needs its index.
AnimatedCamera* GameCameras::FindAnimatedCamera(const char* name) const {
    for (const std::unique_ptr<AnimatedCamera>& camera : m_animated) {
        if (name ? StrIEqual(camera->m_name.c_str(), name) : camera->m_name.Length() == 0) return camera.get();
    }
    return nullptr;
}

// Resets the path's state only; making the camera current takes SelectAnimatedCamera, which
// resolves the same name to the same object.
bool GameCameras::PlayAnimation(const char* name, bool loop) {
    AnimatedCamera* camera = FindAnimatedCamera(name);
    if (!camera) return false;
    camera->m_time = 0.0f;
    camera->m_speed = 1.0f;
    camera->m_loop = loop ? 1 : 0;
    camera->m_playing = 1;
    return true;
}

// The time is left where it stopped, but PlayAnimation starts again from 0 and so does not resume
// it.
bool GameCameras::StopAnimation(const char* name) {
    AnimatedCamera* camera = FindAnimatedCamera(name);
    if (!camera) return false;
    camera->m_playing = 0;
    return true;
}

} // namespace kyv

// The animated camera list: loading camera files, lookup and playback.
#include "cameras/GameCameras.h"

#include <string>

#include "core/ChunkFile.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "core/StringUtils.h"

namespace kyv {

GameCameras::~GameCameras() { UnloadAnimatedCameras(); }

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
    if (image) ReadBuffers::Free(image);
    return loaded;
}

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

void GameCameras::UnloadAnimatedCameras() {
    for (const std::unique_ptr<AnimatedCamera>& camera : m_animated)
        if (GetCurrentCamera() == camera.get()) SetCurrentCamera(nullptr);
    m_animated.clear();
}

AnimatedCamera* GameCameras::GetAnimatedCamera(int32_t index) const {
    if (index < 0 || index >= GetAnimatedCount()) return nullptr;
    return m_animated[size_t(index)].get();
}

AnimatedCamera* GameCameras::FindAnimatedCamera(const char* name) const {
    for (const std::unique_ptr<AnimatedCamera>& camera : m_animated) {
        if (name ? StrIEqual(camera->m_name.c_str(), name) : camera->m_name.Length() == 0) return camera.get();
    }
    return nullptr;
}

bool GameCameras::PlayAnimation(const char* name, bool loop) {
    AnimatedCamera* camera = FindAnimatedCamera(name);
    if (!camera) return false;
    camera->m_time = 0.0f;
    camera->m_speed = 1.0f;
    camera->m_loop = loop ? 1 : 0;
    camera->m_playing = 1;
    return true;
}

bool GameCameras::StopAnimation(const char* name) {
    AnimatedCamera* camera = FindAnimatedCamera(name);
    if (!camera) return false;
    camera->m_playing = 0;
    return true;
}

} // namespace kyv

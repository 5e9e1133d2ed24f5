// The road map: a registry of path entities that nothing in the game creates
// yet. While it does not exist, paths have nothing to add themselves to and
// the level cleanup skips it.
#include <cstring>

#include "core/Log.h"
#include "world/entity/ObstacleList.h"

namespace kyv::ai {

namespace {
RoadMap* g_roadMap = nullptr;
} // namespace

RoadMap* RoadMap::Get() {
    return g_roadMap;
}

RoadMap* RoadMap::Create() {
    if (g_roadMap == nullptr) g_roadMap = new RoadMap;
    return g_roadMap;
}

void RoadMap::Destroy() {
    delete g_roadMap;
    g_roadMap = nullptr;
}

void RoadMap::AddPath(BaseEntity* path) {
    if (path == nullptr) return;
    // A path listed twice would stay listed after it takes itself out once.
    for (int32_t i = 0; i < m_count; ++i)
        if (m_paths[i] == path) return;
    if (m_count >= kMaxPaths) {
        KYV_LOG_FATAL("RoadMap: path overflow!!!");
        return;
    }
    m_paths[m_count++] = path;
}

void RoadMap::RemovePath(BaseEntity* path) {
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_paths[i] != path) continue;
        --m_count;
        std::memmove(&m_paths[i], &m_paths[i + 1], size_t(m_count - i) * sizeof(BaseEntity*));
        m_paths[m_count] = nullptr;
        return;
    }
}

void RoadMap::Clear() {
    std::memset(m_paths, 0, sizeof(m_paths));
    m_count = 0;
}

BaseEntity* RoadMap::GetPath(int32_t index) const {
    return index >= 0 && index < m_count ? m_paths[index] : nullptr;
}

} // namespace kyv::ai

// The trafficator signs: their lights blink, all in one phase, while the sign
// is in view and near the current camera (the scene's fixed camera while
// there is none).
#include <cstring>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "render/Camera.h"
#include "render/Material.h"
#include "render/ModelInstance.h"
#include "scene/Scene.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/ObstacleList.h"

namespace kyv::ai {

namespace {

Cvar g_gameTrafficatorGlowDist("game_trafficatorGlowDist", "100",
                               "Horizontal distance from the camera within which trafficator lights blink",
                               CVAR_SAVED, 0.0f, 3.4028235e38f);

struct TrafficatorEntry {
    EntityId entity;
    bool lit = false;
};

struct TrafficatorRegistry {
    int32_t count = 0;
    TrafficatorEntry entries[TrafficatorsList::kMaxTrafficators];
    float nextTick = 0.0f;    // game time at which the next tick starts
    float currentTick = 0.0f; // game time at which the current tick started
};
TrafficatorRegistry g_trafficators;

int32_t FindTrafficator(EntityId id) {
    for (int32_t i = 0; i < g_trafficators.count; ++i)
        if (g_trafficators.entries[i].entity == id) return i;
    return -1;
}

// The sign's light is the light state of its model instance; the instance
// applies the changed pin at its next draw.
void SetTrafficatorLight(BaseEntity& entity, bool on) {
    if (entity.m_modelInstance != nullptr) entity.m_modelInstance->SetPin(rend::PIN_User0, on ? 1u : 0u);
}

} // namespace

void TrafficatorsList::Add(BaseEntity* entity) {
    if (entity == nullptr || FindTrafficator(entity->m_id) >= 0) return;
    if (g_trafficators.count >= kMaxTrafficators) {
        KYV_LOG_ERROR("Too many trafficator entities in the TrafficatorSigns");
        return;
    }
    g_trafficators.entries[g_trafficators.count++] = TrafficatorEntry{entity->m_id, false};
}

void TrafficatorsList::Remove(BaseEntity* entity) {
    if (entity == nullptr) return;
    const int32_t index = FindTrafficator(entity->m_id);
    if (index < 0) return;
    if (g_trafficators.entries[index].lit) SetTrafficatorLight(*entity, false);
    --g_trafficators.count;
    std::memmove(&g_trafficators.entries[index], &g_trafficators.entries[index + 1],
                 size_t(g_trafficators.count - index) * sizeof(TrafficatorEntry));
}

void TrafficatorsList::Update() {
    if (g_trafficators.count == 0) return;
    const float glow = g_gameTrafficatorGlowDist.GetFloat();
    const float glowSq = glow * glow;
    const float now = GetGameTimer().GetGameTime();
    // A game time before the current tick (a new level, a restored save)
    // starts a tick at once instead of leaving every sign dark until the
    // old tick time comes round again.
    if (now > g_trafficators.nextTick || now < g_trafficators.currentTick) {
        g_trafficators.nextTick = now + kTickLength;
        g_trafficators.currentTick = now;
    }
    const bool blinkOn = now > g_trafficators.currentTick + kDarkTime;
    const Camera* current = GetCurrentCamera();
    const Vec3 camera = current ? current->m_position : GetScene().GetFixedCamera().m_position;

    for (int32_t i = 0; i < g_trafficators.count; ++i) {
        TrafficatorEntry& entry = g_trafficators.entries[i];
        BaseEntity* entity = EntityId::Get(entry.entity);
        if (entity == nullptr) continue;
        bool on = false;
        if (entity->IsVisible(~0u)) {
            const Vec3 origin = entity->GetWorldTransform().GetTranslation();
            const float dx = origin.x - camera.x, dz = origin.z - camera.z;
            on = dx * dx + dz * dz < glowSq && blinkOn;
        }
        if (on != entry.lit) {
            SetTrafficatorLight(*entity, on);
            entry.lit = on;
        }
    }
}

void TrafficatorsList::Clear() {
    g_trafficators = TrafficatorRegistry{};
}

int32_t TrafficatorsList::GetCount() {
    return g_trafficators.count;
}

bool TrafficatorsList::IsLit(const BaseEntity* entity) {
    if (entity == nullptr) return false;
    const int32_t index = FindTrafficator(entity->m_id);
    return index >= 0 && g_trafficators.entries[index].lit;
}

} // namespace kyv::ai

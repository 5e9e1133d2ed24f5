// Tracer: its flight, its expiry and the recycle list.
#include "entities/Tracer.h"

#include <cmath>

#include "core/Timer.h"
#include "entities/EntityPool.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/GameClasses.h"

namespace kyv::game {

using namespace ai;

namespace {

constinit const DataDescHeader kTracerDataDesc{{nullptr, 0, "Tracer", &g_baseEntityDataDesc}};

EntityPool<Tracer> g_tracerPool;

// The recycle list: ids of tracers kept for reuse. A stale id is replaced in
// place when Acquire meets it.
EntityId g_recycled[Tracer::kMaxRecycled];
uint32_t g_recycledCount = 0;

kyvUnk* CreateTracer() {
    void* block = g_tracerPool.Allocate();
    return block != nullptr ? new (block) Tracer() : nullptr;
}

void DestroyTracer(kyvUnk* object) {
    if (object == nullptr) return;
    Tracer* tracer = static_cast<Tracer*>(object);
    tracer->~Tracer();
    g_tracerPool.Free(tracer);
}

float TracerNow() { return GetGameTimer().GetGameTime(); }
float TracerFrameTime() { return GetGameTimer().GetDelta(); }

// A new entity of the definition as a Tracer; anything else it made is
// removed again.
Tracer* SpawnTracerEntity(const char* defName) {
    EntityContainer* container = GetEntityContainer();
    BaseEntity* spawned = container != nullptr ? container->SpawnEntityByDefName(nullptr, defName) : nullptr;
    Tracer* tracer = Tracer::Cast(spawned);
    if (tracer == nullptr) {
        if (spawned != nullptr) spawned->Remove();
        return nullptr;
    }
    return tracer;
}

} // namespace

ClassInfo& Tracer::ClassRecord() {
    static ClassInfo& record = *FindGameClass("Tracer");
    return record;
}

Tracer* Tracer::Cast(kyvUnk* object) { return IsKindOf(object, ClassRecord()) ? static_cast<Tracer*>(object) : nullptr; }

Tracer::Tracer() {
    SetClass(&ClassRecord());
    // Made while shots fly, never part of the level's file.
    m_flags = uint8_t(m_flags | kEntityRuntime);
    m_flags2 = uint8_t(m_flags2 | kEntityAlwaysVisible);
    SetUpdating(true);
}

const DataDescHeader* Tracer::GetDataDesc() const { return &kTracerDataDesc; }

void Tracer::Update() {
    if (IsHidden()) return;
    Matrix4 world = GetWorldTransform();
    world.SetTranslation(world.GetTranslation() - world.GetRow(2) * (m_speed * TracerFrameTime()));
    SetTransform(world);
    if (TracerNow() < m_expiry) return;
    if (IsRecycled(this))
        SetHidden(true);
    else
        Remove();
}

Tracer* Tracer::Spawn(const char* defName, const Matrix4& shot, float speed, float flightTime) {
    const float frame = TracerFrameTime();
    if (!(flightTime >= kMinFlightFrames * frame)) return nullptr;
    if (!(speed > 0.0f) || !std::isfinite(speed)) return nullptr;

    Tracer* tracer = defName != nullptr ? SpawnTracerEntity(defName) : Acquire();
    if (tracer == nullptr) return nullptr;

    tracer->SetHidden(false);
    const float length = tracer->m_localBoundsMax.z - tracer->m_localBoundsMin.z;
    const Vec3 direction = -shot.GetRow(2);
    Matrix4 place = shot;
    place.SetTranslation(shot.GetTranslation() + direction * length);
    tracer->SetTransform(place);
    tracer->m_speed = speed;
    tracer->m_expiry = TracerNow() + flightTime - length / speed - frame;
    // Its first move is now; the container must not move it again in this
    // frame.
    tracer->Update();
    tracer->m_lastUpdateFrame = GetGameTimer().GetFrameCounter();
    return tracer;
}

Tracer* Tracer::Acquire() {
    for (uint32_t i = 0; i < g_recycledCount; ++i) {
        BaseEntity* entity = EntityId::Get(g_recycled[i]);
        Tracer* kept = Cast(entity);
        if (kept == nullptr || kept->IsRemoved()) {
            Tracer* fresh = SpawnTracerEntity(kDefaultDef);
            if (fresh == nullptr) return nullptr;
            g_recycled[i] = fresh->m_id;
            return fresh;
        }
        if (kept->IsHidden()) return kept;
    }
    Tracer* fresh = SpawnTracerEntity(kDefaultDef);
    // With the list full the tracer is not kept: it removes itself when its
    // flight ends.
    if (fresh != nullptr && g_recycledCount < kMaxRecycled) g_recycled[g_recycledCount++] = fresh->m_id;
    return fresh;
}

bool Tracer::IsRecycled(const BaseEntity* entity) {
    if (entity == nullptr) return false;
    for (uint32_t i = 0; i < g_recycledCount; ++i)
        if (g_recycled[i] == entity->m_id) return true;
    return false;
}

void Tracer::ClearRecycleList() {
    for (EntityId& id : g_recycled) id = EntityId{};
    g_recycledCount = 0;
}

uint32_t Tracer::GetRecycledCount() { return g_recycledCount; }

bool InstallTracerClass() {
    return InstallGameClass("Tracer", sizeof(Tracer), &CreateTracer, &DestroyTracer, nullptr);
}

} // namespace kyv::game

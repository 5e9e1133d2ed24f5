// Tornado: the registry, the path movement, the caught list and the forces
// of every physics sub-step.
#include "entities/Tornado.h"

#include <algorithm>
#include <cmath>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsOverlap.h"
#include "render/DebugDraw.h"
#include "scene/Scene.h"
#include "script/ScriptDict.h"
#include "sound/SoundSystem.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/GameClasses.h"
#include "world/entity/MinimapEvents.h"
#include "world/entity/PathObject.h"

namespace kyv::game {

using namespace ai;

namespace {

// The kernel events by which an entity announces itself to the modules that
// list hazards (and withdraws), and the value the tornado announces with.
constexpr int32_t kTornadoEventAnnounce = kEventShowMinimapMarker;
constexpr int32_t kTornadoEventWithdraw = kEventHideMinimapMarker;
constexpr intptr_t kTornadoAnnounceKind = 6;

constexpr uint32_t kTornadoQueryKinds = 2;
constexpr uint32_t kTornadoQueryMask = 0x2021;
constexpr float kTornadoRadiusMargin = 10.0f;
// Within this many inner radii of the axis a body is spun; beyond the second
// (once a fifth of the spin time is over) it is dropped.
constexpr float kTornadoSpinEntry = 3.0f;
// Twice the entry distance, so a body hovering near the entry line does not flip between spinning
// and dropped. With an inner radius of 15 it enters at 45 units and leaves at 90.
constexpr float kTornadoSpinExit = 6.0f;
constexpr float kTornadoSpinExitShare = 0.8f;
constexpr float kTornadoAngularSpeedSquaredAtCentre = 4.0f;
constexpr float kTornadoSpinLever = 0.1f;
constexpr float kTornadoDropLift = 0.3f;
constexpr float kTornadoFalloffScale = 0.8f;
constexpr float kTornadoFalloffFloor = 0.99f;
constexpr float kTornadoFloatEpsilon = 1.1920929e-7f;

constexpr uint32_t kTornadoRadiusColour = 0xFFFF00FFu;
constexpr uint32_t kTornadoCatchColour = 0xFFFFFFFFu;
constexpr uint32_t kTornadoSpinColour = 0xFFAAAAAAu;

Cvar g_dbgTornado("dbg_tornado", "0", nullptr, CVAR_NOSAVE);

// Slots 0 to count - 1 are filled without gaps; ApplyRegisteredForces calls through them with no
// null test. The pointers do not own the tornadoes: the constructor enters one, and only the
// destructor takes it out.
Tornado* g_tornadoRegistry[Tornado::kMaxRegistered] = {};
int32_t g_tornadoRegisteredCount = 0;

using TornadoDesc = DataDescFor<Tornado>;
constexpr DataDescEntry kTornadoEntries[] = {
    TornadoDesc::Field(&Tornado::m_pathName, "m_pathName", kDescKeyed, "path_name"),
    TornadoDesc::Field(&Tornado::m_path, "m_path", kDescSaved),
    TornadoDesc::Input<&Tornado::ActionSetPath>("ActionSetPath", "SetPath"),
};
constinit const DataDescHeader kTornadoDataDesc =
    MakeDataDesc(kTornadoEntries, "Tornado", &g_animatedEntityDataDesc);

kyvUnk* CreateTornado() {
    return new Tornado();
}

// (exp(0.8 r / len) - 0.99) / max(len, 1): strong near r, tending to
// 0.01 / len far away.
float TornadoFalloff(float innerRadius, float length) {
    // With an inner radius of 15, a length of 15 gives (2.226 - 0.99) / 15, about 0.082, and a
    // length of 100 gives about 0.0014. Below a length of about 0.135 the exponential overflows
    // float to infinity, so callers test the finished force with IsFiniteForce.
    return (std::exp(kTornadoFalloffScale * innerRadius / length) - kTornadoFalloffFloor) /
           std::max(length, 1.0f);
}

PhysicsObject* TornadoBodyOf(EntityId id) {
    BaseEntity* entity = EntityId::Get(id);
    return entity != nullptr ? entity->m_physicsObject : nullptr;
}

// The body's place in the world.
Vec3 TornadoBodyPoint(const PhysicsObject& body) {
    Matrix4 transform;
    return body.GetRealTransform(transform).GetTranslation();
}

float TornadoMassOf(const PhysicsObject& body) {
    return (body.m_flags & PHYSOBJ_DYNAMIC) != 0 ? body.GetMass() : kPhysicsInfiniteMass;
}

bool IsFiniteForce(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

PathObject* FindTornadoPath(const char* name) {
    EntityContainer* container = GetEntityContainer();
    BaseEntity* entity = container != nullptr ? container->FindEntityByName(name) : nullptr;
    return KyvCast<PathObject>(entity);
}

} // namespace

ClassInfo& Tornado::ClassRecord() {
    static ClassInfo& record = *FindGameClass("Tornado");
    return record;
}

Tornado* Tornado::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Tornado*>(object) : nullptr;
}

Tornado::Tornado() {
    SetClass(&ClassRecord());
    if (g_tornadoRegisteredCount < kMaxRegistered) {
        g_tornadoRegistry[g_tornadoRegisteredCount++] = this;
    } else {
        KYV_LOG_ERROR("Too many Tornado on level (maximum allowed '%d')", kMaxRegistered);
    }
    SetUpdating(true);
}

Tornado::~Tornado() {
    for (int32_t i = 0; i < g_tornadoRegisteredCount; ++i) {
        if (g_tornadoRegistry[i] != this) continue;
        for (int32_t j = i + 1; j < g_tornadoRegisteredCount; ++j)
            g_tornadoRegistry[j - 1] = g_tornadoRegistry[j];
        g_tornadoRegistry[--g_tornadoRegisteredCount] = nullptr;
        break;
    }
}

const DataDescHeader* Tornado::GetDataDesc() const {
    return &kTornadoDataDesc;
}

int32_t Tornado::GetRegisteredCount() {
    return g_tornadoRegisteredCount;
}

Tornado* Tornado::GetRegistered(int32_t index) {
    return index >= 0 && index < g_tornadoRegisteredCount ? g_tornadoRegistry[index] : nullptr;
}

void Tornado::Spawn(const ScriptDict& defTable) {
    AnimatedEntity::Spawn(defTable);
    // The funnel rides bone 0; it belongs to the tornado, not to the level's
    // scene file.
    if (EffectEntity* effect = SpawnEffectEntityFromDef("effect", false)) {
        effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
        effect->SetStaticBehavior(true);
        BindChildToBone(0, effect, this);
    }
    m_speed = defTable.GetFloatDef("speed", m_speed);
    m_radius = defTable.GetFloatDef("radius", m_radius);
    m_innerRadius = defTable.GetFloatDef("inner_radius", m_innerRadius);
    m_catchForce = defTable.GetFloatDef("catch_force", m_catchForce);
    m_rotForce = defTable.GetFloatDef("rot_force", m_rotForce);
    m_rotTime = defTable.GetFloatDef("rot_time", m_rotTime);
    m_dropSpeed = defTable.GetFloatDef("drop_speed", m_dropSpeed);
    m_dropTime = defTable.GetFloatDef("drop_time", m_dropTime);
    // Done after both radii are read, because either may come from the definition. An inner radius
    // of 95 with a radius of 100 gives a radius of 105.
    if (m_radius < m_innerRadius + kTornadoRadiusMargin) m_radius = m_innerRadius + kTornadoRadiusMargin;
    if (GetModel() != nullptr) SetActivity(kActivityIdle, true, true, true);
}

bool Tornado::PostLoad() {
    if (!AnimatedEntity::PostLoad()) return false;
    if (m_pathName.IsEmpty()) return true;
    PathObject* path = FindTornadoPath(m_pathName.c_str());
    if (path == nullptr) {
        KYV_LOG_ERROR("Can not find path '%s' for tornado '%s'", m_pathName.c_str(), GetName());
        return false;
    }
    m_path = path->m_id;
    return true;
}

bool Tornado::SetPath(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        m_path = EntityId{};
        return true;
    }
    PathObject* path = FindTornadoPath(name);
    if (path == nullptr) {
        KYV_LOG_ERROR("Can not find path '%s' for tornado '%s'", name, GetName());
        return false;
    }
    m_path = path->m_id;
    // The index belongs to the old path and could lie past the end of a shorter new one. Clearing
    // the path needs no reset, since MoveAlongPath returns before it uses the index.
    m_nextPoint = 0;
    return true;
}

void Tornado::ActionSetPath(InputData& data) {
    SetPath(data.value.ToString());
}

void Tornado::Update() {
    if (!IsRemoved()) UpdateAnimationIfVisible();
    if (!m_announced) {
        if (Kernel* kernel = GetKernel())
            kernel->Send(Kernel::kAllSubscribers,
                         KernelEvent{kTornadoEventAnnounce, intptr_t(m_id.value), kTornadoAnnounceKind});
        m_announced = true;
    }
    // Movement comes first so that the catch query and the sound position below use this frame's
    // place. At speed 20 and a delta of 0.05 the step is 1 unit.
    MoveAlongPath(m_speed * GetGameTimer().GetDelta());
    UpdateCaught();
    if (!IsSoundPlaying(kSoundKey)) PlaySoundFromDef("sound", kSoundKey, 2, 1.0f);
    UpdateSoundPosition();
}

void Tornado::MoveAlongPath(float step) {
    const PathObject* path = KyvCast<PathObject>(EntityId::Get(m_path));
    if (path == nullptr) return;
    const int32_t count = path->GetPointCount();
    // The test also keeps the modulo below from dividing by zero on an empty path.
    if (count < 2) return;
    const Scene& scene = GetScene();
    const Vec3 here = GetWorldPosition();
    Vec3 base = here;
    // One pass over the points at most: a path whose points coincide (or
    // lie on the tornado) cannot hold the frame in this loop.
    int32_t reached = 0;
    while (step > 0.0f) {
        const Vec3 point = path->GetPointPos(m_nextPoint);
        const Vec3 target = scene.WrapNear(point, here);
        const Vec3 delta = target - here;
        const float length = delta.Length();
        if (step >= length || length < kReachedDistance) {
            m_nextPoint = (m_nextPoint + 1) % count;
            step -= length;
            base = point;
            if (++reached >= count) {
                SetPos(base);
                return;
            }
            continue;
        }
        SetPos(base + delta * (step / length));
        return;
    }
}

void Tornado::UpdateCaught() {
    OverlapResultList found;
    PhysicsShared_OverlapSphere(found, GetWorldPosition(), m_radius, kTornadoQueryKinds, kTornadoQueryMask);
    // One candidate per body, not per entity: an entity found through two bodies stands here twice
    // and can hold two records.
    EntityId candidates[kMaxCandidates];
    int32_t candidateCount = 0;
    for (uint32_t i = 0; i < found.m_count && candidateCount < kMaxCandidates; ++i) {
        const PhysicsObject* body = found.m_objects[i];
        if (body == nullptr || body->IsStaticOrKinematic()) continue;
        BaseEntity* owner = static_cast<BaseEntity*>(body->m_owner);
        // Leaves out the tornado itself and what is attached to it, which would otherwise be
        // dragged towards its own axis.
        if (owner == nullptr || IsSameHierarchy(owner, this)) continue;
        candidates[candidateCount++] = owner->m_id;
    }
    // Records of entities still in reach stay (each takes one candidate);
    // the others go.
    for (int32_t i = 0; i < m_caughtCount;) {
        bool kept = false;
        if (EntityId::Get(m_caught[i].entity) != nullptr) {
            for (int32_t c = 0; c < candidateCount; ++c) {
                if (candidates[c] != m_caught[i].entity) continue;
                // The match is used up, so what is left in candidates after the outer loop is the
                // newcomers. Without this a kept entity would get a further record at every
                // update.
                for (int32_t k = c + 1; k < candidateCount; ++k) candidates[k - 1] = candidates[k];
                --candidateCount;
                kept = true;
                break;
            }
        }
        // On an erase the next record slides into slot i, so i must not advance. Erasing also
        // forgets state and timer: a body flung beyond the radius that comes back is caught anew
        // without waiting out the rest of its drop time.
        if (kept)
            ++i;
        else
            EraseCaught(i);
    }
    // This stamp is a game time, whereas Spinning and Dropped use the same field as a countdown.
    // No step here reads it while Catching, and Catch overwrites it on the switch to Spinning.
    const float now = GetGameTimer().GetGameTime();
    // Kept records and newcomers together equal the candidates gathered above, at most 64, so the
    // kMaxCaught bound matters only if kMaxCandidates is raised above it.
    for (int32_t c = 0; c < candidateCount && m_caughtCount < kMaxCaught; ++c)
        m_caught[m_caughtCount++] = Caught{now, CatchState::Catching, candidates[c]};
}

void Tornado::EraseCaught(int32_t index) {
    for (int32_t j = index + 1; j < m_caughtCount; ++j) m_caught[j - 1] = m_caught[j];
    --m_caughtCount;
}

void Tornado::ApplyForces(float delta) {
    const Vec3 axis = GetWorldPosition() + Vec3{0.0f, kAxisHeight, 0.0f};
    // Read once a sub-step, not once a body.
    const bool debug = g_dbgTornado.GetInt() != 0;
    for (int32_t i = 0; i < m_caughtCount; ++i) {
        Caught& record = m_caught[i];
        PhysicsObject* body = TornadoBodyOf(record.entity);
        // The entity is gone or has no physics object now. The record is skipped, not erased:
        // entries are added and erased only in UpdateCaught, so the reference and the index stay
        // valid through this loop.
        if (body == nullptr) continue;
        switch (record.state) {
        case CatchState::Dropped:
            record.time -= delta;
            if (record.time < 0.0f) record.state = CatchState::Catching;
            break;
        case CatchState::Spinning:
            Spin(record, body, axis, delta, debug);
            break;
        default:
            Catch(record, body, axis, delta, debug);
            break;
        }
    }
}

void Tornado::ApplyRegisteredForces(float delta) {
    for (int32_t i = 0; i < g_tornadoRegisteredCount; ++i) g_tornadoRegistry[i]->ApplyForces(delta);
}

void Tornado::Catch(Caught& record, PhysicsObject* body, const Vec3& axis, float delta, bool debug) {
    const Scene& scene = GetScene();
    const Vec3 point = TornadoBodyPoint(*body);
    // The body is measured at its copy nearest the axis, so that d is the short way even when the
    // wrap lies between body and tornado.
    const Vec3 seen = scene.WrapNear(scene.WrapPosition(point), axis);
    const Vec3 d = axis - seen;
    const float r = m_innerRadius;
    // Height is left out: a body on the ground below the axis point is judged only by its distance
    // from the vertical axis. With an inner radius of 15 the switch comes at 45 units, compared
    // squared as 2025.
    const float horizontal = d.x * d.x + d.z * d.z;
    if (horizontal <= (kTornadoSpinEntry * r) * (kTornadoSpinEntry * r)) {
        // State and timer are set before Spin runs, because Spin takes delta off the timer at once
        // and may drop the body.
        record.state = CatchState::Spinning;
        record.time = m_rotTime;
        Spin(record, body, axis, delta, debug);
        return;
    }
    const float n = std::sqrt(horizontal + kTornadoFloatEpsilon);
    // A horizontal unit vector at right angles to d; aiming one inner radius beside the axis turns
    // the pull into a swirl. For d = (30, 0, 40), n is 50, side is (0.8, 0, -0.6) and, with a
    // radius of 15, aim is (42, 0, 31).
    const Vec3 side{d.z / n, 0.0f, -d.x / n};
    const Vec3 aim = d + side * r;
    const float length = aim.Length();
    // The mass cancels out in the acceleration, so light and heavy bodies are drawn alike.
    const Vec3 force = aim * (TornadoFalloff(r, length) * m_catchForce * TornadoMassOf(*body));
    // A body that is not dynamic would get an infinite force: it takes none.
    if (!IsFiniteForce(force)) return;
    body->Activate();
    const Vec3 w = body->GetAngularVelocity();
    Vec3 from = seen;
    // Compares squares: above an angular speed of 2 the force goes through the centre and adds no
    // more turning, which keeps the pull from spinning the body up without limit.
    if (w.LengthSquared() > kTornadoAngularSpeedSquaredAtCentre) {
        body->AddForce(force, ForceMode::Force);
    } else {
        // Off the centre, so the body turns as it circles. The lever is
        // taken at the body's own place, not at its copy across the wrap.
        body->AddForceAtPos(force, point + side * kTornadoSpinLever, ForceMode::Force);
        from = seen + side * kTornadoSpinLever;
    }
    if (debug) rend::DebugDrawSegment(from, from + aim, kTornadoCatchColour);
}

void Tornado::Spin(Caught& record, PhysicsObject* body, const Vec3& axis, float delta, bool debug) {
    record.time -= delta;
    const Scene& scene = GetScene();
    const Vec3 seen = scene.WrapNear(scene.WrapPosition(TornadoBodyPoint(*body)), axis);
    const Vec3 d = axis - seen;
    const float r = m_innerRadius;
    const float horizontal = d.x * d.x + d.z * d.z;
    // With rot_time 10 and an inner radius of 15, the timer falls below 8 after two seconds; from
    // then on a body more than 90 units out is dropped. Before that distance is ignored. A timer
    // below zero drops the body wherever it is.
    if (record.time < 0.0f || (record.time < kTornadoSpinExitShare * m_rotTime &&
                               horizontal > (kTornadoSpinExit * r) * (kTornadoSpinExit * r))) {
        Drop(record, body);
        return;
    }
    const float length = d.Length();
    // Straight at the axis point, height included, with no sideways share: the circling is the
    // motion the body brought from Catch.
    const Vec3 force = d * (TornadoFalloff(r, length) * m_rotForce * TornadoMassOf(*body));
    // At the axis point itself (or for a body that is not dynamic) the force
    // is not a number: none is applied.
    if (!IsFiniteForce(force)) return;
    body->Activate();
    body->AddForce(force, ForceMode::Force);
    if (debug) rend::DebugDrawSegment(seen, seen + d, kTornadoSpinColour);
}

void Tornado::Drop(Caught& record, PhysicsObject* body) {
    record.state = CatchState::Dropped;
    const Vec3 v = body->GetLinearVelocity();
    // Only the direction of the horizontal motion survives; the speed is replaced. With
    // m_dropSpeed 40 a velocity of (3, 5, 4) has n = 5 and becomes (24, 12, 32). A body with no
    // horizontal motion goes straight up at 12.
    const float n = std::sqrt(v.x * v.x + v.z * v.z + kTornadoFloatEpsilon);
    body->SetLinearVelocity(
        Vec3{v.x / n * m_dropSpeed, kTornadoDropLift * m_dropSpeed, v.z / n * m_dropSpeed});
    record.time = m_dropTime;
}

void Tornado::Remove() {
    if (m_soundEmitter != nullptr) m_soundEmitter->StopAll();
    AnimatedEntity::Remove();
    // Withdraws only what Update announced; clearing the flag makes a second Remove send nothing.
    // The registry slot stays taken until the destructor runs.
    if (m_announced) {
        if (Kernel* kernel = GetKernel())
            kernel->Send(Kernel::kAllSubscribers,
                         KernelEvent{kTornadoEventWithdraw, intptr_t(m_id.value), 0});
        m_announced = false;
    }
}

void Tornado::DrawDebug() {
    rend::DebugDrawSphere(GetWorldPosition(), m_radius, kTornadoRadiusColour);
}

bool InstallTornadoClass() {
    return InstallGameClass("Tornado", sizeof(Tornado), &CreateTornado, nullptr, nullptr);
}

} // namespace kyv::game

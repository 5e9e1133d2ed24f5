// Snowstorm: the level's one storm, its gusts and its wind on the bodies near
// the players.
#include "entities/Snowstorm.h"

#include <algorithm>
#include <cmath>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsOverlap.h"
#include "render/DebugDraw.h"
#include "scene/Scene.h"
#include "script/ScriptDict.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/game/GameLogic.h"
#include "world/game/PlayerSlots.h"

namespace kyv::game {

using namespace ai;

namespace {

constexpr uint32_t kStormQueryKinds = 2;
constexpr uint32_t kStormQueryMask = 0x26031;
constexpr int32_t kStormLoopSoundKey = 6;
constexpr int32_t kStormGustSoundKey = 1;
constexpr float kStormRandScale = 3.0518509e-5f;  // 1 / 32767
constexpr float kStormRandDegrees = 0.010986663f; // 360 / 32767

constexpr uint32_t kStormGustColour = 0xFFFF0000u;
constexpr uint32_t kStormCalmColour = 0xFFFFFF00u;
constexpr uint32_t kStormPlayerColour = 0xFFAA0000u;
constexpr uint32_t kStormWindColour = 0xFFFFFFFFu;
constexpr uint32_t kStormMarkerColour = 0xFFFFFF00u;
constexpr float kStormMarkerAlpha = 0.6f;

Snowstorm* g_globalStorm = nullptr;

kyvUnk* CreateSnowstorm() {
    return new Snowstorm();
}

// Rand() scaled by 1 / 32767 gives a share of the range: for 7 to 12, a draw of 16384 gives about
// 9.5.
float StormUniform(float low, float high) {
    return low + float(Rand()) * (high - low) * kStormRandScale;
}

// A missing dbg_tornado counts as 0, debug drawing off.
int32_t StormDebugLevel() {
    const Cvar* cvar = FindCvar("dbg_tornado");
    return cvar != nullptr ? cvar->GetInt() : 0;
}

// A linear search, short enough because the list never holds more than kMaxBodies entries.
bool StormHasBody(PhysicsObject* const* bodies, int32_t count, const PhysicsObject* body) {
    for (int32_t i = 0; i < count; ++i)
        if (bodies[i] == body) return true;
    return false;
}

} // namespace

ClassInfo& Snowstorm::ClassRecord() {
    static ClassInfo& record = *FindGameClass("Snowstorm");
    return record;
}

Snowstorm* Snowstorm::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Snowstorm*>(object) : nullptr;
}

Snowstorm* Snowstorm::GetGlobal() {
    return g_globalStorm;
}

Snowstorm::Snowstorm() {
    SetClass(&ClassRecord());
    // The first storm keeps the place while it lives. A later one is not promoted when the first
    // goes, since only this constructor sets the pointer.
    if (g_globalStorm == nullptr)
        g_globalStorm = this;
    else
        KYV_LOG_ERROR("Only one Snowstorm entity allowed on level");
    SetUpdating(true);
}

Snowstorm::~Snowstorm() {
    if (g_globalStorm == this) g_globalStorm = nullptr;
}

// Each member is passed as its own default, so a key absent from the definition leaves the value
// from the class declaration.
void Snowstorm::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
    m_force = defTable.GetFloatDef("force", m_force);
    m_radius = defTable.GetFloatDef("radius", m_radius);
    m_burstForceMul = defTable.GetFloatDef("burst_force_mul", m_burstForceMul);
    m_burstTimeMin = defTable.GetFloatDef("burst_time_min", m_burstTimeMin);
    m_burstTimeMax = defTable.GetFloatDef("burst_time_max", m_burstTimeMax);
    m_burstTimeoutMin = defTable.GetFloatDef("burst_timeout_min", m_burstTimeoutMin);
    m_burstTimeoutMax = defTable.GetFloatDef("burst_timeout_max", m_burstTimeoutMax);
    // Drawn after the calm lengths are read, so the definition's range applies. m_gust is still
    // false, which makes this first period a calm one.
    m_switchTime = GetGameTimer().GetGameTime() + StormUniform(m_burstTimeoutMin, m_burstTimeoutMax);
}

bool Snowstorm::PostLoad() {
    if (m_def != nullptr && m_def->m_table.GetBoolDef("randomize_dir", false)) {
        // Draws 0 to 32767 map to -180 to 180 degrees, then to radians. The direction built from
        // the angle has no Y part, so the random heading is level; angle 0 gives (0, 0, -1).
        const float angle = (float(Rand()) * kStormRandDegrees - 180.0f) * (kPi / 180.0f);
        Matrix4 turned = Matrix4::FromDirection(Vec3{std::sin(angle), 0.0f, -std::cos(angle)});
        // The new matrix is built from a direction alone, so the storm's position has to be put
        // back before the transform is set.
        turned.SetRow(3, GetWorldPosition());
        SetTransform(turned);
    }
    return BaseEntity::PostLoad();
}

void Snowstorm::Update() {
    const float now = GetGameTimer().GetGameTime();
    // At most one change per update, and the next length counts from now rather than from the
    // missed switch time. A long frame therefore delays the schedule instead of causing several
    // quick switches.
    if (now >= m_switchTime) {
        m_gust = !m_gust;
        if (m_gust) {
            m_switchTime = now + StormUniform(m_burstTimeMin, m_burstTimeMax);
            PlaySoundFromDef("burst_sound", kStormGustSoundKey, 0, 1.0f);
        } else {
            m_switchTime = now + StormUniform(m_burstTimeoutMin, m_burstTimeoutMax);
        }
    }
    // Checked on each update, so the loop starts on the first one and starts again whenever it is
    // found silent.
    if (!IsSoundPlaying(kStormLoopSoundKey)) PlaySoundFromDef("sound", kStormLoopSoundKey, 0, 1.0f);
    UpdateSoundPosition();
}

Vec3 Snowstorm::GetWindDirection() {
    return GetWorldTransform().GetRow(2) * -1.0f;
}

// The push shrinks linearly with the speed along the wind; a body moving against it clamps to the
// full push. With force 5 and mass 10, a body at rest gets 50 along the wind and 1 upwards; at
// 22.2 along the wind f is 0.5, giving 25 and 0.5. Mass scales the wind part, so light and heavy
// bodies accelerate alike from it, but not the small lift. When the answer is false, the output is
// left untouched.
bool Snowstorm::WindForce(const Vec3& velocity, float mass, Vec3& force) {
    const Vec3 wind = GetWindDirection();
    const float along = Dot(velocity, wind);
    if (along > kMaxWindSpeed) return false;
    const float f = 1.0f - std::min(std::max(along * kWindSpeedScale, 0.0f), 1.0f);
    force = wind * (m_force * mass * f) + Vec3{0.0f, f, 0.0f};
    return true;
}

void Snowstorm::ApplyForces() {
    // The negated test also stops a NaN force.
    if (!(m_force > 0.0f)) return;
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return;
    const Scene& scene = GetScene();
    // Any value but 0 draws the push on each body; exactly 2 also draws the search radius around
    // each player.
    const int32_t debug = StormDebugLevel();

    // Every awake, movable body near a player, once.
    PhysicsObject* bodies[kMaxBodies];
    int32_t count = 0;
    const PlayerSlots& players = logic->GetPlayers();
    for (int32_t slot = 0; slot < PlayerSlots::kSlotCount; ++slot) {
        BaseEntity* player = EntityId::Get(players.GetSlot(slot).m_entity);
        if (player == nullptr) continue;
        const Vec3 centre = scene.WrapPosition(player->GetWorldPosition());
        if (debug == 2) rend::DebugDrawPoint(centre, m_radius, kStormPlayerColour);
        OverlapResultList found;
        PhysicsShared_OverlapSphere(found, centre, m_radius, kStormQueryKinds, kStormQueryMask);
        // Once the list is full, further bodies get no wind in this sub-step; players in lower
        // slots fill it first.
        for (uint32_t i = 0; i < found.m_count && count < kMaxBodies; ++i) {
            PhysicsObject* body = found.m_objects[i];
            if (body == nullptr || body->IsStaticOrKinematic() || body->IsSleeping()) continue;
            // Players close together find the same bodies. Without this check a body near two
            // players would be pushed twice.
            if (!StormHasBody(bodies, count, body)) bodies[count++] = body;
        }
    }

    const Vec3 wind = GetWindDirection();
    const float gust = m_gust ? m_burstForceMul : 1.0f;
    for (int32_t i = 0; i < count; ++i) {
        PhysicsObject* body = bodies[i];
        const float mass = (body->m_flags & PHYSOBJ_DYNAMIC) != 0 ? body->GetMass() : kPhysicsInfiniteMass;
        const Vec3 velocity = body->GetLinearVelocity();
        Vec3 force;
        if (!WindForce(velocity, mass, force)) continue;
        // The gust factor covers the lift as well: with a factor of 3, a push of 50 along and 1 up
        // becomes 150 and 3.
        force = force * gust;
        // A body that is not dynamic would get an infinite push: it takes none.
        if (!IsValidVec3(force)) continue;
        Matrix4 transform;
        // The push acts a little above the body's origin. Where that point is off the centre of
        // mass, the wind turns the body as well as moving it.
        const Vec3 point = body->GetRealTransform(transform).GetTranslation() + Vec3{0.0f, kPushHeight, 0.0f};
        body->AddForceAtPos(force, point, ForceMode::Force);
        if (debug != 0) {
            // Repeats the falloff from WindForce, which does not hand it out. The segment is 5
            // long for a body at rest and shrinks towards 2 near the speed limit.
            const float f = 1.0f - std::min(std::max(Dot(velocity, wind) * kWindSpeedScale, 0.0f), 1.0f);
            rend::DebugDrawSegment(point, point + wind * (3.0f * f + 2.0f),
                                   m_gust ? kStormGustColour : kStormCalmColour);
        }
    }
}

// Calls without a storm do nothing, so the physics step need not check for one.
void Snowstorm::ApplyGlobalForces() {
    if (g_globalStorm != nullptr) g_globalStorm->ApplyForces();
}

void Snowstorm::DrawDebug() {
    const Vec3 position = GetWorldPosition();
    rend::DebugDrawLine(position, position + GetWindDirection() * 3.0f, kStormWindColour);
    rend::DebugDrawSolidSphere(position, 1.0f, kStormMarkerColour, kStormMarkerAlpha);
}

bool InstallSnowstormClass() {
    return InstallGameClass("Snowstorm", sizeof(Snowstorm), &CreateSnowstorm, nullptr, nullptr);
}

} // namespace kyv::game

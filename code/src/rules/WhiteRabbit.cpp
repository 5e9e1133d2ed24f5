// The white rabbit: its flight over a looping path, the ground marks and
// effects, the minimap marker, its network state and the client's catch-up.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/Cvar.h"
#include "core/Timer.h"
#include "net/BitStreamDelta.h"
#include "physics/PhysicsTraces.h"
#include "rules/CheckPoint.h"
#include "rules/CheckpointInternal.h"
#include "rules/GameFlag.h"
#include "scene/Scene.h"
#include "script/ScriptDict.h"
#include "sound/SoundSystem.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/GameClasses.h"
#include "world/entity/PathObject.h"
#include "world/game/GameLogic.h"
#include "world/game/PlayerSlots.h"
#include "world/vehicles/RaceTargets.h"

namespace kyv::ai {

namespace {

constexpr uint32_t kRabbitMinimapColor = 0xFFFFFFFFu;
constexpr int32_t kRabbitMinimapPriority = 3;
constexpr int32_t kRabbitPlayerSlots = 16;
// One hour over one kilometre in seconds and metres, 1 / 3.6, so a move_speed of 120 gives about
// 33.3 units per second.
constexpr float kRabbitKmhToMs = 0.2777778f;
// The rabbit stays this much slower than the fastest racer.
constexpr float kRabbitSpeedMargin = 5.0f;
constexpr float kRabbitGroundRayUp = 1.0f;
constexpr float kRabbitGroundRayDown = 40.0f;
constexpr uint32_t kRabbitGroundRayKinds = 3u;
constexpr uint32_t kRabbitGroundRayMask = 3u;
// Degrees per second.
constexpr float kRabbitYawRate = 35.0f;
// At this rate a swing from full bank on one side to full bank on the other, 60 degrees, takes
// about 1.3 seconds.
constexpr float kRabbitRollRate = 45.0f;
constexpr float kRabbitRollRateIdle = 20.0f;
constexpr float kRabbitBankRoll = 30.0f;
constexpr float kRabbitTurnThreshold = 0.001f;
constexpr float kRabbitMaxPitch = 10.0f;
constexpr float kRabbitBoundFactor = 0.70710677f;
constexpr float kRabbitMaxDecalSize = 10.0f;

kyvUnk* CreateWhiteRabbit() {
    return new WhiteRabbit();
}

// Steps towards the target without passing it: from 10 towards 30 with a step of 4 gives 14, from
// 28 it gives 30. maxStep must not be negative, or the clamp's bounds would cross.
float RabbitMoveToward(float value, float target, float maxStep) {
    return value + std::clamp(target - value, -maxStep, maxStep);
}

Vec3 RabbitWrapNear(const Vec3& point, const Vec3& reference) {
    return GetScene().WrapNear(point, reference);
}

// The fastest racer's speed among the 16 player slots' vehicles.
float RabbitFastestRacer() {
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return 0.0f;
    float fastest = 0.0f;
    for (int32_t slot = 0; slot < kRabbitPlayerSlots; ++slot) {
        BaseEntity* vehicle = EntityId::Get(logic->GetPlayers().GetSlot(slot).m_entity);
        if (vehicle == nullptr) continue;
        const float speed = vehicle->GetLinearVelocity().Length();
        // An infinite speed would win the maximum and send the rabbit to its top speed at once,
        // and Move never lowers the speed again.
        if (std::isfinite(speed)) fastest = std::max(fastest, speed);
    }
    return fastest;
}

EntityId ReadRabbitCarrier(BaseEntity& rabbit) {
    return WhiteRabbit::Cast(&rabbit) != nullptr ? rabbit.m_parent : kNoEntity;
}

// Move places the rabbit by transform and keeps the resulting velocity in m_velocity, so that is
// what a rabbit answers with; other entities answer with their linear velocity.
Vec3 ReadRabbitVelocity(BaseEntity& rabbit) {
    const WhiteRabbit* self = WhiteRabbit::Cast(&rabbit);
    return self != nullptr ? self->m_velocity : rabbit.GetLinearVelocity();
}

} // namespace

// The record is looked up on the first call and kept. It is dereferenced unchecked, so a class
// named WhiteRabbit must be registered before the first rabbit is created or cast.
ClassInfo& WhiteRabbit::ClassRecord() {
    static ClassInfo& record = *FindGameClass("WhiteRabbit");
    return record;
}

WhiteRabbit* WhiteRabbit::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<WhiteRabbit*>(object) : nullptr;
}

WhiteRabbit::WhiteRabbit() {
    SetClass(&ClassRecord());
    SetUpdating(true);
}

WhiteRabbit::~WhiteRabbit() = default;

void WhiteRabbit::Spawn(const ScriptDict& defTable) {
    AnimatedEntity::Spawn(defTable);
    m_gpsName = defTable.GetStringDef("gps_name", "");
    if (m_modelInstance != nullptr) SetActivity(kActivityIdle, true, true, false);
    const float kmh = defTable.GetFloatDef("move_speed", 120.0f);
    // A negative or non-finite speed in the definition leaves m_maxSpeed as it was; Move relies on
    // a finite, non-negative limit.
    if (std::isfinite(kmh) && kmh >= 0.0f) m_maxSpeed = kmh * kRabbitKmhToMs;
    const float altitude = defTable.GetFloatDef("altitude", 40.0f);
    if (std::isfinite(altitude)) m_altitude = altitude;
    // Keeps only the effect's id, kNoEntity if none was spawned. Users resolve the id each time,
    // so an effect that is gone is skipped instead of leaving a dangling pointer.
    const auto spawnEffect = [this](const char* key) {
        EffectEntity* effect = SpawnEffectEntityFromDef(key, false);
        if (effect == nullptr) return kNoEntity;
        effect->m_flags |= kEntityRuntime;
        effect->SetAlwaysVisible(true);
        return effect->m_id;
    };
    m_effect = spawnEffect("effect");
    m_activeEffect = spawnEffect("active_effect");
}

const char* WhiteRabbit::GetName() const {
    return m_gpsName.IsEmpty() ? "White Rabbit" : m_gpsName.c_str();
}

void WhiteRabbit::Remove() {
    if (m_soundEmitter != nullptr) m_soundEmitter->StopAll();
    AnimatedEntity::Remove();
}

bool WhiteRabbit::PostLoad() {
    const bool loaded = AnimatedEntity::PostLoad();
    // Without a path nothing else sets the ground point, and PlaceAtGround hangs the rabbit
    // m_altitude above it.
    m_groundPoint = GetWorldPosition();
    return loaded;
}

uint32_t WhiteRabbit::GetMinimapColor(int32_t view) const {
    return (void)view, kRabbitMinimapColor;
}

bool WhiteRabbit::IsAlwaysVisibleOnMinimap(int32_t view) const {
    (void)view;
    return m_markerState == kMarkerAlwaysVisible;
}

int32_t WhiteRabbit::GetMinimapPriority(int32_t view) const {
    return (void)view, kRabbitMinimapPriority;
}

// The new state is stored before the change is announced, and the old one is passed along.
// ReadNetState comes through here too, so a call may carry an unchanged state.
void WhiteRabbit::SetMarkerState(uint8_t state) {
    const uint8_t previous = m_markerState;
    m_markerState = state;
    SendMarkerChange(*this, previous, state, kMarkerKindRabbit);
}

// The path is held by id and checked on every call, so callers must expect null once the entity is
// gone or if it is not a path object.
PathObject* WhiteRabbit::GetPath() const {
    BaseEntity* path = EntityId::Get(m_path);
    return path != nullptr && IsKindOf(path, PathObject::s_classInfo) ? static_cast<PathObject*>(path)
                                                                      : nullptr;
}

// Puts the rabbit at the start of a path: position and speed 0, above point 0, facing point 1 on
// the level. Null only forgets the path and leaves the rabbit where it is. Since a call restarts
// the flight, ReadNetState makes it only when the path differs.
void WhiteRabbit::SetPath(PathObject* path) {
    if (path == nullptr) {
        m_path = kNoEntity;
        return;
    }
    m_path = path->m_id;
    m_pathPosition = 0.0f;
    m_speed = 0.0f;
    Vec3 direction = GetDir();
    if (path->GetPointCount() >= 2) {
        const Vec3 from = path->GetPointPos(0);
        direction = RabbitWrapNear(path->GetPointPos(1), from) - from;
    }
    direction.y = 0.0f;
    const float length = direction.Length();
    // Points that coincide or lie straight above each other leave no horizontal direction, so -Z
    // stands in and the division by zero is avoided.
    m_direction =
        length > 0.0f && std::isfinite(length) ? direction * (1.0f / length) : Vec3{0.0f, 0.0f, -1.0f};
    // Yaw is 0 facing -Z and grows towards +X: direction (1, 0, 0) gives 90 degrees. Move uses the
    // same formula for its target.
    m_yaw = std::atan2(m_direction.x, -m_direction.z) * kFlagDegreesPerRadian;
    m_groundPoint = path->GetPointCount() > 0 ? path->GetPointPos(0) : GetWorldPosition();
    if (BaseEntity* effect = EntityId::Get(m_effect)) effect->SetPos(m_groundPoint);
    if (BaseEntity* effect = EntityId::Get(m_activeEffect)) effect->SetPos(m_groundPoint);
    Matrix4 world = Matrix4::FromDirection(m_direction);
    world.SetTranslation(m_groundPoint + Vec3{0.0f, m_altitude, 0.0f});
    SetTransform(world);
}

// Builds the transform from m_roll, m_pitch, m_yaw and m_groundPoint, so those must be up to date
// before the call. The yaw is negated because it grows from -Z towards +X.
void WhiteRabbit::PlaceAtGround() {
    const Matrix4 rotation = Matrix4::RotationZ(m_roll * kFlagRadiansPerDegree) *
                             Matrix4::RotationX(m_pitch * kFlagRadiansPerDegree) *
                             Matrix4::RotationY(-m_yaw * kFlagRadiansPerDegree);
    Matrix4 world = rotation;
    world.SetTranslation(m_groundPoint + Vec3{0.0f, m_altitude, 0.0f});
    SetTransform(world);
}

// Advances the rabbit by step seconds: choose the speed, walk the path, find the ground below,
// then turn, bank and place. A step that is zero, negative or not a number changes nothing.
void WhiteRabbit::Move(float step) {
    if (!(step > 0.0f)) return;
    const PathObject* path = GetPath();
    const int32_t count = path != nullptr ? path->GetPointCount() : 0;
    // One point makes no segment. The rabbit stops, keeps its heading and levels out; a full bank
    // of 30 degrees is gone after 1.5 seconds.
    if (count < 2) {
        m_velocity = Vec3{};
        m_roll = RabbitMoveToward(m_roll, 0.0f, kRabbitRollRateIdle * step);
        m_pitch = 0.0f;
        PlaceAtGround();
        return;
    }

    // The speed only grows: a rabbit that slowed with the racers would be
    // caught by braking.
    if (m_speed < m_maxSpeed) {
        // With the fastest racer at 30 the rabbit goes to 25; if the racers then brake to 10,
        // chase is 5 and the rabbit stays at 25. From a fresh path it stands still until a racer
        // exceeds the margin.
        const float chase = std::max(RabbitFastestRacer() - kRabbitSpeedMargin, 0.0f);
        m_speed = std::min(std::max(m_speed, chase), m_maxSpeed);
    }

    // The segment and its fraction; a damaged or stale position still names
    // a segment of this path.
    const float whole = std::floor(m_pathPosition);
    // On a path of 5 points, 7.25 names segment 2 at fraction 0.25, and -0.5 names segment 4 at
    // 0.5. Taking the remainder before the cast keeps the value within the range of an int.
    int32_t index = int32_t(std::fmod(whole, float(count)));
    if (index < 0) index += count;
    float fraction = std::clamp(m_pathPosition - whole, 0.0f, 1.0f);

    // A frame's distance is mostly a small part of one segment, so the lap is
    // only known once the walk has gone all the way round; what is left then
    // is taken modulo the lap, so the walk visits each segment at most twice.
    float distance = m_speed * step;
    const float startFraction = fraction;
    float startLength = 0.0f;
    float walkedLength = 0.0f;
    Vec3 reached = path->GetPointPos(index);
    // Each pass either ends inside the segment or uses up the rest of it. Halfway along a segment
    // of 10 with 12 to go, 5 is used and 7 remains, which is fraction 0.35 of a following segment
    // of 20. If all points coincide no pass can end inside, and the bound stops the loop.
    for (int32_t walked = 0; walked <= 2 * count; ++walked) {
        const Vec3 a = path->GetPointPos(index);
        // The next point is taken near this one, so a segment across the world's wrap stays short
        // instead of spanning the whole world.
        const Vec3 b = RabbitWrapNear(path->GetPointPos((index + 1) % count), a);
        const Vec3 segment = b - a;
        const float length = segment.Length();
        if (walked == 0) startLength = length;
        // Duplicate points give a segment without length; it is passed over and the last direction
        // stays.
        if (length > 0.0f) m_direction = segment * (1.0f / length);
        const float left = length * (1.0f - fraction);
        if (length > 0.0f && distance < left) {
            fraction += distance / length;
            reached = a + segment * fraction;
            break;
        }
        distance -= left;
        walkedLength += left;
        index = (index + 1) % count;
        fraction = 0.0f;
        reached = b;
        if (walked == count - 1) {
            // Back at the starting segment: the lap is what was walked plus
            // the part of that segment behind the start.
            const float lap = walkedLength + startLength * startFraction;
            // With a lap of 100 and 230 still to go, 30 remains, counted from the beginning of the
            // starting segment, because fraction is 0 by now.
            if (lap > 0.0f && distance > lap) distance = std::fmod(distance, lap);
        }
    }
    m_pathPosition = float(index) + fraction;

    TraceResult hit;
    TraceLineIgnoreEntity(this, reached + Vec3{0.0f, kRabbitGroundRayUp, 0.0f},
                          reached - Vec3{0.0f, kRabbitGroundRayDown, 0.0f}, hit, kRabbitGroundRayKinds,
                          kRabbitGroundRayMask);
    // Where the ray meets nothing, as over a deep gap, the path point itself serves as the ground.
    m_groundPoint = hit.m_hits != 0 ? hit.m_point : reached;
    if (BaseEntity* effect = EntityId::Get(m_effect)) effect->SetPos(m_groundPoint);
    if (BaseEntity* effect = EntityId::Get(m_activeEffect)) effect->SetPos(m_groundPoint);

    m_velocity = m_direction * m_speed;
    const float target = std::atan2(m_direction.x, -m_direction.z) * kFlagDegreesPerRadian;
    // Wrapped so the rabbit turns the short way: from yaw 170 to target -170 the turn is 20, not
    // -340. The roll below uses this turn, measured before the yaw moved.
    const float turn = WrapAngle180(target - m_yaw);
    m_yaw = WrapAngle180(m_yaw + std::clamp(turn, -kRabbitYawRate * step, kRabbitYawRate * step));
    if (turn < -kRabbitTurnThreshold)
        m_roll = RabbitMoveToward(m_roll, kRabbitBankRoll, kRabbitRollRate * step);
    else if (turn > kRabbitTurnThreshold)
        m_roll = RabbitMoveToward(m_roll, -kRabbitBankRoll, kRabbitRollRate * step);
    else
        m_roll = RabbitMoveToward(m_roll, 0.0f, kRabbitRollRate * 0.5f * step);
    // The nose dips in proportion to speed, 5 degrees at half the top speed; a top speed of 0 must
    // not be divided by.
    m_pitch = m_maxSpeed > 0.0f ? -kRabbitMaxPitch * m_speed / m_maxSpeed : 0.0f;
    PlaceAtGround();
}

float WhiteRabbit::GetRadiusFactor(BaseEntity& entity) {
    const Vec3 centre = entity.GetCenterPos();
    const Vec3 ground = m_groundPoint + Vec3{0.0f, 1.0f, 0.0f};
    const float bound = (entity.m_localBoundsMax - entity.m_localBoundsMin).Length() * 0.5f;
    const float distance = GetScene().WrapDelta(centre, ground).Length() - kRabbitBoundFactor * bound;
    if (!(distance > 0.0f)) return 0.0f;
    // No radius: only what touches the centre is inside.
    if (!(m_radius > 0.0f)) return FLT_MAX;
    return distance / m_radius;
}

void WhiteRabbit::Update() {
    // Move comes first because the pose, the inside test and the decal below use the velocity and
    // ground point it sets.
    Move(GetGameTimer().GetDelta());

    if (m_def != nullptr && !IsSoundPlaying(kFlagSoundKey)) {
        if (const char* cue = m_def->m_table.GetStringDef("sound", ""); cue != nullptr && cue[0] != '\0')
            PlaySound(kFlagSoundKey, cue, 0, 1.0f);
    }

    if (!IsRemoved() && IsVisible(~0u) && m_modelInstance != nullptr) {
        ApplyWindPose(*this,
                      GameFlag::WindPoseAngle(m_velocity, GetDir(), CvarFloatOr("mp_poseWindYaw", 0.0f)));
    } else {
        UpdateSoundPosition();
    }

    // The local players inside the radius see the active effect and the
    // yellow cross.
    bool inside = false;
    if (const GameLogic* logic = GetGameLogic()) {
        for (int32_t view = 0; view < 2; ++view) {
            BaseEntity* player =
                logic->GetPlayers().GetLocalPlayerEntity(view, logic->GetLocalSlot(), logic->IsSplitScreen());
            if (player != nullptr && GetRadiusFactor(*player) < 1.0f) inside = true;
        }
    }
    if (BaseEntity* effect = EntityId::Get(m_effect)) effect->SetHiddenFlag(inside);
    if (BaseEntity* effect = EntityId::Get(m_activeEffect)) effect->SetHiddenFlag(!inside);
    Vec3 forward = GetDir();
    forward.y = 0.0f;
    // The decal stops growing at the limit while the inside test uses the full radius: with a
    // radius of 25 the mark is drawn at size 10.
    const float size = std::min(m_radius, kRabbitMaxDecalSize);
    GetScene().QueueDecal(inside ? "gameplay_crossyellow" : "gameplay_cross", m_groundPoint,
                          Vec3{0.0f, 1.0f, 0.0f}, forward.GetNormalized(), size, size, 1.0f, 1.0f);
}

// The order and types of the fields must match ReadNetState. The path travels by name, empty for
// none, and the receiver looks it up among its own entities.
void WhiteRabbit::WriteNetState(kyvNet::BitStreamDelta& stream) {
    stream.WriteCompressedVec3(GetWorldPosition());
    stream.WriteCompressedQuat(GetWorldRotation());
    stream.WriteU8(m_markerState);
    stream.WriteF32(m_radius);
    stream.WriteF32(m_pathPosition);
    stream.WriteF32(m_speed);
    const PathObject* path = GetPath();
    stream.WriteString(path != nullptr ? path->m_name.c_str() : "");
}

// Reads the whole record before applying any of it, so a short or invalid one leaves the rabbit
// unchanged.
void WhiteRabbit::ReadNetState(kyvNet::BitStreamDelta& stream) {
    const Vec3 position = stream.ReadCompressedVec3();
    Quat rotation = stream.ReadCompressedQuat();
    const uint8_t marker = stream.ReadU8();
    const float radius = stream.ReadF32();
    const float pathPosition = stream.ReadF32();
    const float speed = stream.ReadF32();
    char name[kyvNet::BitStreamDelta::kStringMax + 1] = {};
    stream.ReadString(name);
    if (stream.IsFailed() || !IsFinite(position) || !IsFinite(rotation)) return;
    if (!std::isfinite(radius) || radius < 0.0f || !std::isfinite(speed) || speed < 0.0f) return;
    // Beyond 2^24 a float no longer counts segments, and a negative or
    // non-number position names none.
    if (!std::isfinite(pathPosition) || pathPosition < 0.0f || pathPosition >= kRabbitMaxPathPosition) return;

    SetMarkerState(marker);
    m_radius = radius;
    const PathObject* current = GetPath();
    // SetPath returns the rabbit to point 0, so it is skipped while the named path is already the
    // current one.
    if (name[0] == '\0' || current == nullptr || std::strcmp(current->m_name.c_str(), name) != 0) {
        BaseEntity* found = nullptr;
        if (name[0] != '\0')
            if (const EntityContainer* container = GetEntityContainer())
                found = container->FindEntityByName(name);
        SetPath(found != nullptr && IsKindOf(found, PathObject::s_classInfo) ? static_cast<PathObject*>(found)
                                                                             : nullptr);
    }
    // After the path: starting on a new path clears the speed, which the
    // server's value then replaces.
    m_speed = speed;
    // From 2.0 to a received 2.4 the 0.4 is spread over the correction time. More than one segment
    // apart jumps at once, which includes a lap boundary: 4.9 here and 0.1 received differ by
    // -4.8.
    const float behind = pathPosition - m_pathPosition;
    if (std::fabs(behind) > 1.0f) {
        m_pathPosition = pathPosition;
        m_catchUp = 0.0f;
        m_correctionTime = 0.0f;
    } else {
        m_catchUp = behind;
        // The floor keeps the time above zero when the variable is 0; StepNetCorrection would
        // otherwise ignore the pending catch-up.
        m_correctionTime = std::max(CvarFloatOr("cl_interpTime", 0.3f), FLT_MIN);
    }
    if (GetPath() == nullptr) {
        rotation.Normalize();
        SetPosRot(rotation, position);
    }
}

void WhiteRabbit::StepNetCorrection(float dt) {
    if (!(m_correctionTime > 0.0f) || !(dt > 0.0f)) return;
    // Takes the share of the remaining time that dt covers, which gives an even rate: 0.4 over 0.3
    // seconds moves about 0.133 per 0.1 second. A dt longer than the time left takes all the rest.
    // The position may drop below 0 here; Move wraps it.
    const float gained = m_catchUp * std::min(dt / m_correctionTime, 1.0f);
    m_pathPosition += gained;
    m_catchUp -= gained;
    m_correctionTime -= dt;
}

// --- Installation ----------------------------------------------------------------

void InstallGameFlagRecord(ClassInfo& record);

bool InstallFlagClasses() {
    ClassInfo* flag = FindGameClass("GameFlag");
    ClassInfo* rabbit = FindGameClass("WhiteRabbit");
    // Both records must exist before either is changed, so a failure installs nothing.
    if (flag == nullptr || rabbit == nullptr) return false;
    InstallGameFlagRecord(*flag);
    rabbit->m_size = uint32_t(sizeof(WhiteRabbit));
    rabbit->m_create = &CreateWhiteRabbit;
    // The current set is fetched, two entries are replaced and the whole is stored again, which
    // keeps the readers installed by others.
    RaceTargetReaders readers = GetRaceTargetReaders();
    readers.rabbitCarrier = &ReadRabbitCarrier;
    readers.rabbitVelocity = &ReadRabbitVelocity;
    SetRaceTargetReaders(readers);
    return true;
}

} // namespace kyv::ai

// BaseCharacter: the record, spawning, the movement step over the capsule
// body, turning, sight, the hit boxes and their damage scale, death and the
// class row.
#include "creatures/creatures/BaseCharacter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "physics/PhysicsCharacter.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "render/DebugDraw.h"
#include "script/ScriptDict.h"
#include "world/ai/NavHulls.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

namespace kyv::game {

using namespace ai;

// Registered here, never saved. The last three are read by nobody: scripts
// and configurations may still set them.
Cvar g_cvarCharGravityMul("char_gravityMul", "1.5", "Downward pull that keeps a walking character on slopes",
                          CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar g_cvarAiDebugHitBoxes("ai_debugHitBoxes", "0", "Draw each character hit box that takes damage",
                           CVAR_NOSAVE, 0, 1);
Cvar g_cvarCharStepOffsetTerm("char_stepOffsetTerm", "1.0", "Walking character's step offset term",
                              CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar g_cvarCharDrawFrustum("char_drawFrustum", "0", "Draw the characters' view frustums", CVAR_NOSAVE, 0, 1);
Cvar g_cvarCharDrawCC("char_drawCC", "0", "Draw the characters' bodies", CVAR_NOSAVE, 0, 1);

namespace {

constexpr float kCharacterDegrees = kPi / 180.0f; // radians per degree
// char_skinWidth belongs to the camera module; its default when that module
// is not linked in.
constexpr float kCharacterDefaultSkin = 0.15f;
constexpr float kCharacterHitBoxMass = 1.0f;
constexpr float kCharacterPushShare = 0.1f;
// Pulled down even when the character does not move sideways, so a standing body still presses on
// its ground and the contact is found again.
constexpr float kCharacterSlopeLift = 0.01f;

using CharacterDesc = DataDescFor<BaseCharacter>;
// The capsule, the hit boxes, the mass and the last move's result are not in this list;
// RestorePhysicsState builds the first three again after loading.
constexpr DataDescEntry kBaseCharacterEntries[] = {
    CharacterDesc::Field(&BaseCharacter::m_hullType, "m_hullType", kDescSaved),
    CharacterDesc::Field(&BaseCharacter::m_eyeOffset, "m_eyeOffset", kDescSaved),
    CharacterDesc::Field(&BaseCharacter::m_eyeBone, "m_eyeBone", kDescSaved),
    CharacterDesc::Field(&BaseCharacter::m_halfAngleCos, "m_halfAngleCos", kDescSaved),
    CharacterDesc::Field(&BaseCharacter::m_verticalSpeed, "m_verticalSpeed", kDescSaved),
    CharacterDesc::Field(&BaseCharacter::m_gravityEnabled, "m_gravityEnabled", kDescSaved),
    CharacterDesc::Field(&BaseCharacter::m_compensationalTranslationDown, "m_compensationalTranslationDown",
                         kDescSaved),
    CharacterDesc::Field(&BaseCharacter::m_clipMask, "m_clipMask", kDescSaved),
    CharacterDesc::Field(&BaseCharacter::m_standingOnCollision, "m_standingOnCollision", kDescSaved),
    CharacterDesc::Field(&BaseCharacter::m_collisionEnabled, "m_collisionEnabled", kDescSaved),
    CharacterDesc::Field(&BaseCharacter::m_elevator, "m_elevator", kDescSaved),
    CharacterDesc::Field(&BaseCharacter::m_elevMemory, "m_elevMemory", kDescSaved),
    CharacterDesc::Input<&BaseCharacter::ActionDie>("ActionDie", "Die"),
};

kyvUnk* CreateBaseCharacter() {
    return new BaseCharacter();
}

// The bodies are given their owner as a BaseEntity pointer, so it must be read back as exactly
// that type and not as a derived class.
BaseEntity* CharacterBodyOwner(const PhysicsObject* body) {
    return body != nullptr ? static_cast<BaseEntity*>(body->m_owner) : nullptr;
}

// A rotation about the world's vertical axis that turns a yaw (atan2(x, -z))
// by the angle (degrees), for row vectors.
Matrix4 CharacterYawRotation(float degrees) {
    // Check with 90 degrees: c is 0 and s is 1, so the forward vector (0, 0, -1) becomes (1, 0,
    // 0), whose yaw is atan2(1, 0) = 90. Swapping the signs of s would turn the other way.
    const float c = std::cos(degrees * kCharacterDegrees);
    const float s = std::sin(degrees * kCharacterDegrees);
    return Matrix4::FromAxes(Vec3{c, 0.0f, s}, Vec3{0.0f, 1.0f, 0.0f}, Vec3{-s, 0.0f, c});
}

// The hit box's world placement: its centre (in its bone's frame) carried by
// the bone.
Matrix4 CharacterHitBoxPlacement(const ModelHitBox& box, const Matrix4& bone) {
    // With row vectors the left factor acts first: the box centre is offset inside the bone's
    // frame, then the bone turns and moves it.
    return Matrix4::FromTranslation(Vec3{box.origin[0], box.origin[1], box.origin[2]}) * bone;
}

// The definition's "mass" when finite and above 0, else 80.
float ReadCharacterMass(const ScriptDict& def) {
    const float mass = def.GetFloatDef("mass", BaseCharacter::kDefaultMass);
    return std::isfinite(mass) && mass > 0.0f ? mass : BaseCharacter::kDefaultMass;
}

// The ids of the entities owning the listed bodies, each once, without the
// character itself; how many were written into out (at most
// CharacterMoveResult::kMaxTouches).
int32_t CharacterOwnerIds(const BaseEntity* self, PhysicsObject* const* bodies, int32_t count,
                          EntityId* out) {
    int32_t written = 0;
    // Bounding the bodies looked at also bounds the ids written, so out needs room for kMaxTouches
    // entries and no more.
    for (int32_t i = 0; i < count && i < CharacterMoveResult::kMaxTouches; ++i) {
        BaseEntity* entity = CharacterBodyOwner(bodies[i]);
        if (entity == nullptr || entity == self) continue;
        // One entity can own several bodies, a character's hit boxes for example; the search keeps
        // its id from being listed twice.
        if (std::find(out, out + written, entity->m_id) != out + written) continue;
        out[written++] = entity->m_id;
    }
    return written;
}

} // namespace

constinit const DataDescHeader g_baseCharacterDataDesc =
    MakeDataDesc(kBaseCharacterEntries, "BaseCharacter", &g_animatedEntityDataDesc);

ClassInfo& BaseCharacter::ClassRecord() {
    // Looked up once, on the first call. The result is dereferenced right away, so the class row
    // must exist before the first character is constructed or cast.
    static ClassInfo& record = *FindGameClass("BaseCharacter");
    return record;
}

BaseCharacter* BaseCharacter::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<BaseCharacter*>(object) : nullptr;
}

// The result object lives as long as the character, so MoveStep reuses it and GetLastMove can hand
// out a reference.
BaseCharacter::BaseCharacter() : m_move(new CharacterMoveResult) {
    SetClass(&ClassRecord());
}

BaseCharacter::~BaseCharacter() {
    DestroyHitBoxes();
    PhysicsCharacter::Destroy(m_body);
    m_body = nullptr;
    delete m_move;
}

const DataDescHeader* BaseCharacter::GetDataDesc() const {
    return &g_baseCharacterDataDesc;
}

// --- Spawning -----------------------------------------------------------------------

void BaseCharacter::Spawn(const ScriptDict& def) {
    // The animated entity reads wrap_world_transform.
    AnimatedEntity::Spawn(def);
    // The default depends on m_hullType, so a derived class must have chosen its hull before this
    // runs.
    m_eyeOffset = def.GetFloatDef("eye_offset", Hull_GetHeight(m_hullType));
    // -1 means no eye bone; GetEyePosition then falls back to m_eyeOffset.
    m_eyeBone = -1;
    if (const char* eyeBone = def.GetStringDef("eye_bone", nullptr)) m_eyeBone = FindBone(eyeBone);
    const float viewSegment = def.GetFloatDef("view_segment", 180.0f);
    // view_segment is the full opening angle, so half of it is used. The default 180 gives cos(90)
    // = 0, everything in front; 90 gives cos(45), about 0.707.
    m_halfAngleCos = std::cos(viewSegment * 0.5f * kCharacterDegrees);
    int32_t group = 0;
    if (def.GetInt("relationship_group", group)) SetRelationshipGroup(group);
    m_mass = ReadCharacterMass(def);
    // The body's reference point is the capsule's base, which the body keeps
    // one skin width off what it stands on: the model stands that much lower.
    m_compensationalTranslationDown = Vec3{0.0f, -CvarFloatOr("char_skinWidth", kCharacterDefaultSkin), 0.0f};
    // Must follow the line above: CreateBody takes both the skin width and the starting height
    // from m_compensationalTranslationDown.
    CreateBody();
    CreateHitBoxes(&def);
}

void BaseCharacter::CreateBody() {
    // Doing nothing when a body exists makes repeated calls harmless; Spawn, InitPhysics and
    // RestorePhysicsState all call this, and whichever first finds a physics world makes the body.
    if (m_body != nullptr || m_hullType < 0 || m_hullType >= kNavHullCount ||
        PhysicsWorld::m_world == nullptr)
        return;
    const NavHull& hull = kNavHulls[m_hullType];
    CharacterShape shape;
    shape.radius = hull.radius;
    shape.height = Hull_GetHeight(m_hullType);
    shape.stepHeight = hull.stepHeight;
    // The skin width is read back from the translation: y = -0.15 gives 0.15. The body then starts
    // 0.15 above the entity's position, matching what PlaceRootFromBody takes off again.
    shape.skinWidth = std::max(0.0f, -m_compensationalTranslationDown.y);
    m_body = PhysicsCharacter::Create(shape, GetWorldPosition() - m_compensationalTranslationDown,
                                      static_cast<BaseEntity*>(this));
    // SetCollisionEnabled may have been called, or the flag loaded, before there was a body, so it
    // is applied here.
    if (m_body != nullptr && !m_collisionEnabled) m_body->EnableCollision(false);
}

void BaseCharacter::DrawDebug() {
    AnimatedEntity::DrawDebug();
}

Vec3 BaseCharacter::GetCenter() const {
    Vec3 centre = const_cast<BaseCharacter*>(this)->GetWorldPosition();
    centre.y += 0.5f * Hull_GetHeight(m_hullType);
    return centre;
}

// --- The body -----------------------------------------------------------------------

bool BaseCharacter::InitPhysics() {
    // A level's entities spawn before its physics world exists: their body
    // and hit boxes come here, when the world makes the entities' bodies.
    CreateBody();
    // Only when Spawn could not make them. Null lets CreateHitBoxes read the damage scales from
    // the entity's definition.
    if (m_hitBoxCount == 0) CreateHitBoxes(nullptr);
    return false;
}

void BaseCharacter::ReleasePhysics() {
    AnimatedEntity::ReleasePhysics();
    PhysicsCharacter::Destroy(m_body);
    m_body = nullptr;
}

void BaseCharacter::OnPhysicsMoved(PhysicsObject* body) {
    (void)body;
    // An elevator that no longer exists is forgotten, so no stale id stays behind.
    if (EntityId::Get(m_elevator) == nullptr) m_elevator = EntityId();
    PlaceRootFromBody();
}

void BaseCharacter::SetPhysicsTransform(const Matrix4& matrix) {
    // The inverse of PlaceRootFromBody: subtracting the downward translation lifts the body by the
    // skin width. Both must use the same vector, or the character would drift with each round
    // trip.
    if (m_body != nullptr) m_body->SetFeetPosition(matrix.GetTranslation() - m_compensationalTranslationDown);
    UpdateHitBoxes();
}

void BaseCharacter::SetKinematicPhysicsTransform(const Matrix4& matrix) {
    (void)matrix;
}

void BaseCharacter::OnBonesMovedPhysics(const BoneBits& bones) {
    (void)bones;
}

bool BaseCharacter::SavePhysicsState(BinaryBuffer& image) {
    // One byte is enough, since the body's place follows from the entity's own position when it is
    // restored.
    return image.WriteByte(m_body != nullptr ? 1 : 0);
}

bool BaseCharacter::RestorePhysicsState(BinaryBuffer& image) {
    uint8_t hasBody = 0;
    if (!image.ReadByte(hasBody)) return false;
    if (hasBody != 0) {
        // A character a saved game brings back is not spawned: the body, the
        // hit boxes and the pushes' mass come from the hull, the model and
        // the definition here.
        if (m_def != nullptr) m_mass = ReadCharacterMass(m_def->m_table);
        CreateBody();
        // Needed although CreateBody places a new body: when one exists already, CreateBody
        // returns early and the body would stay at its old place.
        if (m_body != nullptr) m_body->SetFeetPosition(GetWorldPosition() - m_compensationalTranslationDown);
        if (m_hitBoxCount == 0) CreateHitBoxes(nullptr);
    }
    return true;
}

void BaseCharacter::PlaceRootFromBody() {
    if (m_body == nullptr) return;
    Matrix4 world = GetWorldTransform();
    // Only the translation is replaced; the capsule does not carry the character's heading, so the
    // rotation stays the entity's own.
    world.SetTranslation(m_body->GetFeetPosition() + m_compensationalTranslationDown);
    SetBoneTransform(0, world);
    UpdateHitBoxes();
}

// The contents hold until the next MoveStep, which overwrites the same object.
const CharacterMoveResult& BaseCharacter::GetLastMove() const {
    return *m_move;
}

// --- Operations the character adds ------------------------------------------------

int32_t BaseCharacter::GetCharacterKind() const {
    return 1;
}

float BaseCharacter::GetVisibilityScale() const {
    return 1.0f;
}

void BaseCharacter::OnStandOn(BaseEntity* entity, float value, const Vec3& point) {
    (void)value, (void)point;
    // Standing on nothing, or on something that is no elevator, clears the id, so
    // UpdatePlatformVelocity then yields zero.
    m_elevator = entity != nullptr && IsKindOfGameClass(entity, "Elevator") ? entity->m_id : EntityId();
}

void BaseCharacter::SetCollisionEnabled(bool on) {
    if (m_body != nullptr) m_body->EnableCollision(on);
    m_collisionEnabled = on;
}

void BaseCharacter::OnTouchEntity(BaseEntity* entity) {
    (void)entity;
}

void BaseCharacter::OnPushEntity(BaseEntity* entity, const Vec3& displacement) {
    (void)entity, (void)displacement;
}

void BaseCharacter::OnPushedBy(BaseCharacter* character) {
    (void)character;
}

int32_t BaseCharacter::ReservedQuery() const {
    return 0;
}

void BaseCharacter::ApplyHitBoxDamageScale(DamageInfo& damage) {
    // m_reserved 0 means that no hit body was recorded (see SetDamageHitBody); such damage keeps
    // its amount, as does damage flagged to ignore the scale.
    if ((damage.m_type & kDmgIgnoreDamageScale) != 0 || damage.m_reserved == 0) return;
    for (int32_t i = 0; i < m_hitBoxCount; ++i) {
        const HitBox& entry = m_hitBoxes[i];
        if (!DamageNamesBody(damage, entry.body)) continue;
        // The amount is changed in place: 40 on a box with scale 2 becomes 80. The loop returns
        // after this box, so one hit is scaled at most once.
        damage.m_amount *= entry.damageScale;
        const RenderModel* model = GetModel();
        if (g_cvarAiDebugHitBoxes.GetInt() != 0 && model != nullptr && entry.modelHitBox >= 0 &&
            uint32_t(entry.modelHitBox) < model->hitBoxCount) {
            const ModelHitBox& box = model->hitBoxes[entry.modelHitBox];
            if (box.bone >= 0 && box.bone < m_boneCount) {
                const Matrix4 placement = CharacterHitBoxPlacement(box, GetBoneWorldTransform(box.bone));
                const Vec3 half{box.extents[0], box.extents[1], box.extents[2]};
                rend::DebugDrawOrientedBox(placement.GetTranslation(), half, placement, kHitBoxDebugColour);
            }
            LogPrint("BaseCharacter", __LINE__, LOG_CONSOLE, "HitBox: %s, Damage scale: %.3f",
                     box.boneName.c_str(), double(entry.damageScale));
        }
        return;
    }
}

// --- Death ---------------------------------------------------------------------------

void BaseCharacter::Kill() {
    // Protects against dying twice, which would run Killed again for a creature that is already
    // dead.
    if ((m_flags & kEntityDead) != 0) return;
    DamageInfo damage;
    damage.Clear();
    Killed(damage);
}

void BaseCharacter::ActionDie(InputData& data) {
    (void)data;
    if ((m_flags & kEntityDead) != 0) return;
    DamageInfo damage;
    // Unlike Kill, which passes cleared damage, the scripted death carries 100 points of generic
    // damage, without an attacker. Killed is called directly, so the health is not compared with
    // the amount here.
    damage.Init(nullptr, nullptr, 100.0f, kDmgGeneric);
    Killed(damage);
}

// --- Movement ------------------------------------------------------------------------

void BaseCharacter::MoveStep(const Vec3& displacement, float dt) {
    // 1. The elevator is found again while the body moves.
    m_elevator = EntityId();
    // 2.
    if (!m_collisionEnabled || m_body == nullptr) return;
    // 3. - 5. Gravity over the frame; the stored speed keeps the clamp too.
    const float g = m_gravityEnabled ? PhysicsWorld::m_gravity.y : 0.0f;
    // s is the speed at the start of the frame; the displacement below needs it, so it is kept
    // apart from the updated m_verticalSpeed.
    const float s = std::clamp(m_verticalSpeed, -kMaxVerticalSpeed, kMaxVerticalSpeed);
    m_verticalSpeed = std::clamp(s + g * dt, -kMaxVerticalSpeed, kMaxVerticalSpeed);
    // Distance under constant acceleration, s * dt + g * dt * dt / 2. With g = -10, s = 0 and dt =
    // 0.1 the character falls 0.05, while its stored speed becomes -1.
    Vec3 step{displacement.x, displacement.y + (s + g * dt * 0.5f) * dt, displacement.z};
    // 6. Standing: pulled down along slopes.
    if (m_gravityEnabled && m_standingOnCollision) {
        // With the default factor 1.5 a sideways step of 0.1 adds 0.15 + 0.01 = 0.16 downward.
        // Without it a character walking downhill would leave the ground in small hops.
        const float horizontal = std::sqrt(step.x * step.x + step.z * step.z);
        step.y -= g_cvarCharGravityMul.GetFloat() * horizontal + kCharacterSlopeLift;
    }
    // 7.
    m_standingOnCollision = false;
    // Cleared only after the slope pull has used the previous step's answer; from here on the flag
    // belongs to this step.
    m_standingAux = false;
    // 8. The body carries the step out (it clears the result first); the
    // entity takes its place.
    m_body->Move(step, *m_move);
    const CharacterMoveResult& move = *m_move;
    m_standingOnCollision = move.standing;
    if (move.standing) {
        // Landed: the fall ends here.
        if (m_verticalSpeed < 0.0f) m_verticalSpeed = 0.0f;
        // Sets m_elevator again, which the start of the step cleared. A character that did not
        // land keeps it empty.
        OnStandOn(CharacterBodyOwner(move.ground), move.groundNormalUp, move.groundPoint);
    }
    PlaceRootFromBody();
    const Vec3 feet = m_body->GetFeetPosition();
    const Vec3 position = GetWorldPosition();

    // 9. - 10. Pushes: never without a frame time, and with the definition's
    // mass for a body that is not dynamic (a kinematic capsule's is infinite).
    if (dt > 0.0f && std::isfinite(dt)) {
        const PhysicsObject* own = m_body->GetObject();
        const float bodyMass = own != nullptr ? own->GetMass() : kPhysicsInfiniteMass;
        // Here the kinematic capsule's infinite mass would make the push infinite, so the
        // definition's mass takes its place.
        const float mass = bodyMass < kPhysicsInfiniteMass && std::isfinite(bodyMass) ? bodyMass : m_mass;
        // A tenth of the character's momentum. For a mass of 80, a step of 0.1 and dt = 0.02 this
        // is 0.1 * (0.1 * 80 / 0.02) = 40, the same as 0.1 * 80 * 5 units a second.
        const Vec3 push = step * (kCharacterPushShare * mass / dt);
        // Twice the hull's radius, the character's width. An invalid hull gives 0, which leaves
        // out bodies of larger radius underfoot.
        const float reach =
            2.0f * (m_hullType >= 0 && m_hullType < kNavHullCount ? kNavHulls[m_hullType].radius : 0.0f);
        for (int32_t i = 0; i < move.contactCount && i < CharacterMoveResult::kMaxContacts; ++i) {
            const CharacterContact& contact = move.contacts[i];
            PhysicsObject* other = contact.other;
            if (other == nullptr) continue;
            const Vec3 point = feet + contact.point;
            const Vec3& n = contact.normal;
            // Only the part of the push along the normal counts, so sliding past a body barely
            // moves it. The product is the same for n and -n, whichever way the normal points.
            Vec3 force = n * Dot(n, push);
            if (n.y < kWallNormalUp) {
                force.y = 0.0f;
            } else {
                // A floor-like contact: bodies heavier than the character or wider than its reach
                // are ground to stand on and get no push.
                if (other->GetMass() > mass) continue;
                BoundingBox box;
                other->GetWorldAabb(box);
                if (box.Radius() > reach) continue;
                Vec3 towards{point.x - position.x, 0.0f, point.z - position.z};
                towards = towards.GetNormalized();
                // Half of the downward force is turned outward. With force.y = -20 and the contact
                // toward +x, force.x grows by 10, so small things underfoot are squeezed out
                // sideways rather than pressed into the floor.
                force.x -= towards.x * force.y * 0.5f;
                force.z -= towards.z * force.y * 0.5f;
                force.y = 0.0f;
            }
            if (IsValidVec3(force)) other->AddForceAtPos(force, point, ForceMode::Impulse);
        }
    }

    // 11. Touches and pushes, each entity once. The ids are taken first: the
    // handlers may move this character again or remove what they meet.
    EntityId touched[CharacterMoveResult::kMaxTouches];
    const int32_t touchedCount = CharacterOwnerIds(this, move.touches, move.touchCount, touched);
    EntityId pushed[CharacterMoveResult::kMaxTouches];
    // Both lists must be complete before the first handler runs: a handler that moves this
    // character again overwrites *m_move, which move refers to.
    const int32_t pushedCount = CharacterOwnerIds(this, move.pushes, move.pushCount, pushed);
    for (int32_t i = 0; i < touchedCount; ++i) {
        // Resolved again for each call, since an earlier handler may have removed the entity; its
        // id then gives null.
        if (BaseEntity* entity = EntityId::Get(touched[i])) OnTouchEntity(entity);
    }
    for (int32_t i = 0; i < pushedCount; ++i) {
        BaseEntity* entity = EntityId::Get(pushed[i]);
        if (entity == nullptr) continue;
        OnPushEntity(entity, step);
        // The other side is told only when it is a character; Cast gives null for other entities.
        if (BaseCharacter* character = Cast(entity)) character->OnPushedBy(this);
    }
    // 12. The standing flag keeps this step's answer for the next step's
    // slope pull: the body reports it inside the step.
}

void BaseCharacter::UpdatePlatformVelocity() {
    // Uses the elevator that the last MoveStep found, so it has to run after the move to be up to
    // date.
    BaseEntity* elevator = EntityId::Get(m_elevator);
    m_elevMemory = elevator != nullptr ? elevator->GetLinearVelocity() : Vec3{};
}

// --- Turning -------------------------------------------------------------------------

float BaseCharacter::YawOf(const Vec3& dir) {
    // Yaw 0 looks along -z and 90 along +x, matching the forward vector, which is the negated
    // third row of the transform.
    return std::atan2(dir.x, -dir.z) / kCharacterDegrees;
}

float BaseCharacter::WrapYaw(float degrees) {
    // One correction is enough for the difference of two YawOf results, which lies within
    // -360..360: 170 - (-170) = 340 becomes -20. Larger angles are not fully reduced.
    if (degrees > 180.0f) return degrees - 360.0f;
    if (degrees < -180.0f) return degrees + 360.0f;
    return degrees;
}

float BaseCharacter::ComputeTurn(const Vec3& dir) const {
    const Vec3 forward = -const_cast<BaseCharacter*>(this)->GetWorldTransform().GetRow(2);
    // Target minus heading, so the result can go straight to TurnBy: facing -z with dir along +x
    // gives +90.
    return WrapYaw(YawOf(dir) - YawOf(forward));
}

float BaseCharacter::GetHeadingError(const Vec3& point) const {
    const Matrix4& world = const_cast<BaseCharacter*>(this)->GetWorldTransform();
    const Vec3 forward = -world.GetRow(2);
    // Heading minus target, the opposite sign of ComputeTurn: a point on the +x side of a
    // character facing -z gives -90. Passing this to TurnBy would turn it away.
    return WrapYaw(YawOf(forward) - YawOf(point - world.GetTranslation()));
}

void BaseCharacter::FaceDirection(const Vec3& dir) {
    if (dir.LengthSquared() <= 0.0f || !IsValidVec3(dir)) return;
    Matrix4 world = Matrix4::FromDirection(dir);
    world.SetTranslation(GetWorldPosition());
    SetTransform(world);
}

void BaseCharacter::TurnToDirection(const Vec3& dir, float turnTime) {
    const float dt = GetGameTimer().GetDelta();
    float turn = ComputeTurn(dir);
    // A share of the remaining angle is turned per call, so the motion eases out: 90 degrees with
    // dt = 0.02 and turnTime = 0.2 gives 9 degrees, then 8.1. A turnTime not above dt turns all
    // the way at once, which also avoids dividing by zero.
    if (turnTime > dt) turn *= dt / turnTime;
    TurnBy(turn);
}

void BaseCharacter::TurnTowardsAtRate(const Vec3& dir, float degreesPerSecond) {
    // The absolute value keeps the clamp's lower bound below its upper one for a negative rate. At
    // 60 degrees a second and dt = 0.05 the limit is 3 degrees.
    const float limit = std::fabs(degreesPerSecond * GetGameTimer().GetDelta());
    TurnBy(std::clamp(ComputeTurn(dir), -limit, limit));
}

void BaseCharacter::TurnBy(float degrees) {
    if (!std::isfinite(degrees) || degrees == 0.0f) return;
    const Matrix4 current = GetWorldTransform();
    Matrix4 world = current * CharacterYawRotation(degrees);
    // The product also swung the position around the world's origin; putting the old translation
    // back makes it a turn on the spot.
    world.SetTranslation(current.GetTranslation());
    SetTransform(world);
}

// --- Sight ---------------------------------------------------------------------------

Vec3 BaseCharacter::GetEyePosition(const Vec3& point) const {
    auto* self = const_cast<BaseCharacter*>(this);
    if (m_eyeBone < 0 || m_eyeBone >= m_boneCount) return point + Vec3{0.0f, m_eyeOffset, 0.0f};
    // Answers where the eye would be if the character stood at point: the bone's current offset
    // from the character is carried over, so animation such as crouching counts.
    return point + (self->GetBoneWorldTransform(m_eyeBone).GetTranslation() - self->GetWorldPosition());
}

bool BaseCharacter::IsInViewCone(const Vec3& target) const {
    const Matrix4& world = const_cast<BaseCharacter*>(this)->GetWorldTransform();
    const Vec3 forward = -world.GetRow(2);
    const Vec3 towards = (target - world.GetTranslation()).GetNormalized();
    // The angle is measured in space from the entity's position, not from the eye, so height
    // differences count. A larger cosine means a smaller angle, hence the direction of the
    // comparison.
    return m_halfAngleCos < Dot(forward, towards);
}

// --- Hit boxes -----------------------------------------------------------------------

void BaseCharacter::CreateHitBoxes(const ScriptDict* def) {
    // Always starts from an empty list, so calling it again replaces the boxes; if the model or
    // the physics world is missing, the character is left with none.
    DestroyHitBoxes();
    const RenderModel* model = GetModel();
    if (model == nullptr || PhysicsWorld::m_world == nullptr || !PhysicsWorld::IsCallAllowed()) return;
    if (def == nullptr && m_def != nullptr) def = &m_def->m_table;
    ScriptDict scales;
    const bool hasScales = def != nullptr && def->GetTable("hitbox_damage_scale", scales);
    // The cap keeps the number of entries within what a model may have.
    const uint32_t count = std::min(model->hitBoxCount, kMaxModelHitBoxes);
    for (uint32_t i = 0; i < count; ++i) {
        const ModelHitBox& box = model->hitBoxes[i];
        if (box.bone < 0 || box.bone >= m_boneCount) continue;
        const Vec3 half{std::fabs(box.extents[0]), std::fabs(box.extents[1]), std::fabs(box.extents[2])};
        const Matrix4 placement = CharacterHitBoxPlacement(box, GetBoneWorldTransform(box.bone));
        if (!IsValidVec3(half) || !IsValidMatrix(placement)) continue;
        PhysicsMassParams params;
        params.m_mass = kCharacterHitBoxMass;
        // Made in the group without collisions; it joins the shield group only after it is
        // kinematic and has its owner, so nothing meets a half-prepared box.
        PhysicsObject* body = PhysicsWorld::CreateDynamicBox(Matrix4::Identity(), placement, half,
                                                             kPhysicsGroupNoCollision, params);
        if (body == nullptr) continue;
        body->SetKinematic(true);
        body->m_owner = static_cast<BaseEntity*>(this);
        body->SetCollisionGroup(kPhysicsGroupShield);
        float scale = 1.0f;
        // Scales are looked up by bone name, so boxes on the same bone share one. A value that is
        // not finite falls back to 1, as it would otherwise spoil the damage it multiplies.
        if (hasScales && scales.GetFloat(box.boneName.c_str(), scale) && !std::isfinite(scale)) scale = 1.0f;
        HitBox& entry = m_hitBoxes[m_hitBoxCount++];
        entry.body = body;
        // Skipped boxes make the two numberings differ: if model box 0 is left out, model box 1
        // lands in entry 0. The model's index is therefore stored.
        entry.modelHitBox = int32_t(i);
        entry.damageScale = scale;
    }
}

void BaseCharacter::EnableHitBoxes(bool on) {
    // The choice is not remembered: boxes made later by CreateHitBoxes start enabled.
    if (!PhysicsWorld::IsCallAllowed()) return;
    for (int32_t i = 0; i < m_hitBoxCount; ++i)
        m_hitBoxes[i].body->SetCollisionGroup(on ? kPhysicsGroupShield : kPhysicsGroupNoCollision);
}

void BaseCharacter::UpdateHitBoxes() {
    // When physics calls are not allowed the boxes keep their old placement until a later call.
    if (m_hitBoxCount == 0 || !PhysicsWorld::IsCallAllowed()) return;
    const RenderModel* model = GetModel();
    if (model == nullptr) return;
    for (int32_t i = 0; i < m_hitBoxCount; ++i) {
        const HitBox& entry = m_hitBoxes[i];
        // The stored index is checked against the model in use now, which need not be the one the
        // boxes were made from.
        if (entry.modelHitBox < 0 || uint32_t(entry.modelHitBox) >= model->hitBoxCount) continue;
        const ModelHitBox& box = model->hitBoxes[entry.modelHitBox];
        if (box.bone < 0 || box.bone >= m_boneCount) continue;
        entry.body->SetRealTransform(CharacterHitBoxPlacement(box, GetBoneWorldTransform(box.bone)));
    }
}

void BaseCharacter::DestroyHitBoxes() {
    for (int32_t i = 0; i < m_hitBoxCount; ++i) {
        PhysicsObject* body = m_hitBoxes[i].body;
        // Freed at the world's next cleanup: nothing may reach us through it.
        body->m_owner = nullptr;
        PhysicsWorld::DeleteObject(body);
        m_hitBoxes[i] = HitBox{};
    }
    m_hitBoxCount = 0;
}

void BaseCharacter::SetDamageHitBody(DamageInfo& damage, const PhysicsObject* body) {
    // The id is stored plus 1 so that 0 can mean no body: id 0 is stored as 1, id 7 as 8.
    // DamageNamesBody must add the same 1.
    damage.m_reserved = body != nullptr ? body->m_id + 1u : 0u;
}

bool BaseCharacter::DamageNamesBody(const DamageInfo& damage, const PhysicsObject* body) {
    return body != nullptr && damage.m_reserved != 0 && damage.m_reserved == body->m_id + 1u;
}

bool InstallBaseCharacterClass() {
    // The name must match the one ClassRecord looks up.
    return InstallGameClass("BaseCharacter", sizeof(BaseCharacter), &CreateBaseCharacter, nullptr, nullptr);
}

} // namespace kyv::game

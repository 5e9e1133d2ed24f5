// BaseZombie: the think, the target update, the states, the hit, the deaths
// and the respawn.
#include "creatures/zombies/Zombie.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/PadRumble.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "entities/Artifact.h"
#include "entities/LogicEntities.h"
#include "entities/SimpleGib.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "render/ModelInstance.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "scene/Scene.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "sound/SoundSystem.h"
#include "world/ai/AIManager.h"
#include "world/ai/NavHulls.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/AutoFadeRemoveList.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/RagdollEntity.h"
#include "world/entity/StateNames.h"
#include "world/entity/Variant.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

// The zombies' log lines name their own source.
#define ZOMBIE_LOG_ERROR(...) ::kyv::LogPrint("Vehicle/Zombie", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

using namespace ai;

namespace {

constexpr uint32_t kZombieClipMask = 57667;
constexpr uint32_t kZombieSeenViewMask = 0x1F7FFFFu;
// Seconds between the respawn wait's looks at the spawn point.
constexpr float kZombieRespawnRecheck = 1.0f;
// Auto-fade of the pieces a death leaves.
constexpr float kZombieFadeDelayMin = 10.0f;
constexpr float kZombieFadeDelayMax = 15.0f;
constexpr float kZombieFadeTime = 60.0f;

// Counts BaseZombie objects, not living zombies: the constructor raises it and the destructor
// lowers it, so a dead zombie waiting to respawn still counts.
int32_t g_zombieCount = 0;
// Must equal the number of zombies whose m_alwaysThink is set. SetAlwaysThink,
// RestorePropertiesState and the destructor keep it so; a write to the flag that bypasses them
// would make the count drift.
int32_t g_zombieAlwaysThinkCount = 0;

Cvar g_aiZombieThink("ai_zombieThink", "1", "0 stops every zombie's think", CVAR_NOSAVE, 0, 1);
Cvar g_aiZombieDebug("ai_zombieDebug", "0", "Zombies' debug drawing", CVAR_NOSAVE, 0, 1);

// Horizontal squared distance.
float ZombieFlatDistSq(const Vec3& a, const Vec3& b) {
    // Height is left out and no root is taken, so callers compare with a squared distance: (0, 5,
    // 0) and (3, 0, 4) give 25, which is within a reach of 5.
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

// Accepts null, so the result of an EntityId lookup can be passed straight in; a stale id then
// simply counts as not alive.
bool ZombieIsAlive(const BaseEntity* entity) {
    return entity != nullptr && !entity->IsRemoved() && (entity->m_flags & kEntityDead) == 0;
}

// Can be null, for instance without a game logic, so a caller comparing an attacker with it must
// first rule out a null attacker, or the two nulls would match.
BaseEntity* ZombieDefaultPlayerEntity() {
    GameLogic* logic = GetGameLogic();
    return logic != nullptr ? logic->GetPlayers().GetDefaultPlayerEntity(logic->GetLocalSlot()) : nullptr;
}

// The deformation a hit leaves on an entity's model and its children's.
void ZombieDeformTree(BaseEntity* entity, const Vec3& point, int32_t depth) {
    // The depth limit bounds the recursion: the entity itself is depth 0, and descendants down to
    // depth 8 are still deformed.
    if (entity == nullptr || depth > 8) return;
    if (entity->m_modelInstance != nullptr) entity->m_modelInstance->AddDeformation(point, 0.2f, 1.0f, 0, 0);
    for (BaseEntity* child = entity->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
        ZombieDeformTree(child, point, depth + 1);
}

void ZombieDentVehicle(BaseEntity* attacker, const Vec3& point, float radius, float depth) {
    // An attacker that is not a Vehicle fails the cast and nothing is dented, so the deaths can
    // pass whatever attacker they have.
    if (auto* vehicle = KyvCast<Vehicle>(attacker)) vehicle->ApplyDeformation(point, radius, depth, 0, 0);
}

void ZombieSplatBlood(const BaseEntity& zombie, const Vec3& position, float size) {
    if (zombie.m_def == nullptr || !zombie.m_def->m_table.IsValid()) return;
    ScriptDict splats;
    if (!zombie.m_def->m_table.GetTable("blood_splat", splats)) return;
    // The decal is projected straight down from one unit above the position, so that it lands on
    // the ground even when the position lies exactly on it.
    ProjectRandomDecal(splats, position + Vec3{0.0f, 1.0f, 0.0f}, Vec3{0.0f, -1.0f, 0.0f}, size);
}

void ZombieFadeOut(BaseEntity* piece) {
    // Each piece draws its own delay, so the remains of one death do not start to fade at the same
    // moment.
    AutoFadeRemoveList::Add(piece, BaseZombie::RandRange(kZombieFadeDelayMin, kZombieFadeDelayMax),
                            kZombieFadeTime);
}

using ZombieDesc = DataDescFor<BaseZombie>;
// Ties saved members, inputs, thinks and states to their names. Two rows differ from what the
// names suggest: the id kStateInvestigateSound runs StateMoveToArtifact, and the input Die runs
// ActionZombieDie. Both functions handed to SetThink, LifeThink and WaitRespawnThink, have a row
// here.
constexpr DataDescEntry kZombieEntries[] = {
    ZombieDesc::Output(&BaseZombie::m_diedEvent, "m_diedEvent", "OnDie"),
    ZombieDesc::Output(&BaseZombie::m_onRespawnEvent, "m_onRespawnEvent", "OnRespawn"),
    ZombieDesc::Custom<&BaseZombie::m_stateThread>("m_stateThread", kDescSaved, &g_stateThreadSerializer),
    ZombieDesc::Field(&BaseZombie::m_spawnPosition, "m_spawnPosition", kDescSaved),
    ZombieDesc::Field(&BaseZombie::m_hasSpawnPoint, "m_hasSpawnPoint", kDescSaved),
    ZombieDesc::Field(&BaseZombie::m_lookRadius, "m_lookRadius", kDescSaved),
    ZombieDesc::Field(&BaseZombie::m_damage, "m_damage", kDescSaved),
    ZombieDesc::Field(&BaseZombie::m_alwaysThink, "m_alwaysThink", kDescSaved),
    ZombieDesc::Field(&BaseZombie::m_forMovie, "m_forMovie", kDescSaved),
    ZombieDesc::Field(&BaseZombie::m_active, "m_active", kDescSaved),
    ZombieDesc::Field(&BaseZombie::m_currentTarget, "m_currentTarget", kDescSaved),
    ZombieDesc::Field(&BaseZombie::m_scriptTarget, "m_scriptTarget", kDescSaved),
    ZombieDesc::Field(&BaseZombie::m_scanTimer, "m_scanTimer", kDescSaved),
    ZombieDesc::Field(&BaseZombie::m_runToPosition, "m_runToPosition", kDescSaved),
    ZombieDesc::Field(&BaseZombie::m_approachDistance, "m_approachDistance", kDescSaved),
    ZombieDesc::Field(&BaseZombie::m_artifact, "m_artifact", kDescSaved),
    ZombieDesc::Field(&BaseZombie::m_stuck, "m_stuck", kDescSaved),
    ZombieDesc::Field(&BaseZombie::m_bumped, "m_bumped", kDescSaved),
    ZombieDesc::Input<&BaseZombie::ActionActivateZombie>("ActionActivateZombie", "ActivateZombie"),
    ZombieDesc::Input<&BaseZombie::ActionDeactivateZombie>("ActionDeactivateZombie", "DeactivateZombie"),
    ZombieDesc::Input<&BaseZombie::ActionSetAttackTarget>("ActionSetAttackTarget", "SetAttackTarget"),
    ZombieDesc::Input<&BaseZombie::ActionZombieDie>("ActionDie", "Die"),
    ZombieDesc::Input<&BaseZombie::ActionScriptRunTo>("ActionScriptRunTo", "ScriptRunTo"),
    ZombieDesc::Think<&BaseZombie::LifeThink>("LifeThink"),
    ZombieDesc::Think<&BaseZombie::WaitRespawnThink>("WaitRespawnThink"),
    ZombieDesc::State<&BaseZombie::StateIdle>("StateIdle", "STATE_IDLE", kStateIdle),
    ZombieDesc::State<&BaseZombie::StateApproaching>("StateApproaching", "STATE_APPROACHING",
                                                     kStateApproaching),
    ZombieDesc::State<&BaseZombie::StateMeleeAttack>("StateMeleeAttack", "STATE_MELEE_ATTACK",
                                                     kStateMeleeAttack),
    ZombieDesc::State<&BaseZombie::StateScriptRunTo>("StateScriptRunTo", "STATE_SCRIPT_RUNTO",
                                                     kStateScriptRunTo),
    ZombieDesc::State<&BaseZombie::StateMoveToArtifact>("StateMoveToArtifact", "STATE_INVESTIGATE_SOUND",
                                                        kStateInvestigateSound),
};

// --- Script methods ------------------------------------------------------------------

BaseZombie* ZombieOf(IScriptMethodCall& call) {
    // Slot 0 holds the object the script method was called on, so a method's own arguments start
    // at slot 1. The answer is null for an object of another class, and the methods below check
    // for that.
    return BaseZombie::Cast(call.GetObject(0, BaseZombie::ClassRecord()));
}

int ZombieMethodSetActive(IScriptMethodCall& call) {
    if (BaseZombie* self = ZombieOf(call)) self->SetActive(call.GetBool(1));
    return 0;
}

int ZombieMethodSetAlwaysThink(IScriptMethodCall& call) {
    if (BaseZombie* self = ZombieOf(call)) self->SetAlwaysThink(call.GetBool(1));
    return 0;
}

int ZombieMethodIsActive(IScriptMethodCall& call) {
    const BaseZombie* self = ZombieOf(call);
    // Something is pushed even when the object is no zombie, because the returned 1 promises the
    // script one result.
    call.PushBool(self != nullptr && self->IsActive());
    return 1;
}

int ZombieMethodSetAttackTarget(IScriptMethodCall& call) {
    BaseZombie* self = ZombieOf(call);
    if (self == nullptr) return 0;
    // A null target is passed on as it is: SetAttackTarget takes it as the order to drop the
    // scripted target.
    auto* target = static_cast<BaseEntity*>(call.GetObject(1, BaseEntity::s_classInfo));
    self->SetAttackTarget(target);
    return 0;
}

int ZombieMethodGoToPos(IScriptMethodCall& call) {
    BaseZombie* self = ZombieOf(call);
    const float* v = call.GetVec3(1);
    if (self != nullptr && v != nullptr) self->GoToPos(Vec3{v[0], v[1], v[2]});
    return 0;
}

int ZombieMethodDie(IScriptMethodCall& call) {
    if (BaseZombie* self = ZombieOf(call)) self->Die();
    return 0;
}

// The pair of nulls ends the table, which is handed to InstallGameClass without a count.
const ScriptExportEntry kZombieExports[] = {
    {"SetActive", &ZombieMethodSetActive},
    {"SetAlwaysThink", &ZombieMethodSetAlwaysThink},
    {"IsActive", &ZombieMethodIsActive},
    {"SetAttackTarget", &ZombieMethodSetAttackTarget},
    {"GoToPos", &ZombieMethodGoToPos},
    {"Die", &ZombieMethodDie},
    {nullptr, nullptr},
};

kyvUnk* CreateBaseZombie() {
    return new BaseZombie();
}

} // namespace

// --- Class ---------------------------------------------------------------------------

ClassInfo& BaseZombie::ClassRecord() {
    // Resolved once, at the first call. The constructor needs the row, so the class table must
    // hold BaseZombie before the first zombie is created.
    static ClassInfo& record = *FindGameClass("BaseZombie");
    return record;
}

BaseZombie* BaseZombie::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<BaseZombie*>(object) : nullptr;
}

BaseZombie::BaseZombie() {
    SetClass(&ClassRecord());
    m_hullType = 0;
    m_clipMask = int32_t(kZombieClipMask);
    m_stateThread.SetOwner(this);
    m_active = true;
    SetThink(static_cast<ThinkFn>(&BaseZombie::LifeThink));
    ++g_zombieCount;
    // Passing the limit is only reported; the zombie is still created and works as usual.
    if (g_zombieCount > kMaxZombies)
        ZOMBIE_LOG_ERROR("Too many Zombie on map (max allowed %d and try to spawn %dth)", kMaxZombies,
                         g_zombieCount);
}

BaseZombie::~BaseZombie() {
    --g_zombieCount;
    // A zombie destroyed with the flag set has to give its place back, or the count would stay too
    // high for the rest of the session.
    if (m_alwaysThink) --g_zombieAlwaysThinkCount;
    m_stateThread.Destroy();
}

int32_t BaseZombie::GetZombieCount() {
    return g_zombieCount;
}

int32_t BaseZombie::GetAlwaysThinkCount() {
    return g_zombieAlwaysThinkCount;
}

Cvar& BaseZombie::ThinkCvar() {
    return g_aiZombieThink;
}

Cvar& BaseZombie::DebugCvar() {
    return g_aiZombieDebug;
}

const DataDescHeader* BaseZombie::GetDataDesc() const {
    // Chained at first use: the character's table is its own file's.
    static const DataDescHeader desc =
        MakeDataDesc(kZombieEntries, "BaseZombie", BaseCharacter::GetDataDesc());
    return &desc;
}

// --- Spawn and lifetime ----------------------------------------------------------------

void BaseZombie::Spawn(const ScriptDict& defTable) {
    BaseCharacter::Spawn(defTable);
    m_stateThread.SetOwner(this);
    // A damage that is not finite falls back to the default here, before HandleFrameCommand can
    // hand it to a target.
    m_damage = defTable.GetFloatDef("damage", kDefaultDamage);
    if (!std::isfinite(m_damage)) m_damage = kDefaultDamage;
    m_lookRadius = defTable.GetFloatDef("vehicle_look_radius", kDefaultLookRadius);
    // The radius is squared when targets are compared, so a negative value would turn into a
    // valid-looking limit: -50 would act as 50. It is replaced by the default instead.
    if (!std::isfinite(m_lookRadius) || m_lookRadius < 0.0f) m_lookRadius = kDefaultLookRadius;
    m_forMovie = defTable.GetBoolDef("for_movie", false);
    // The first scan comes after a random wait, which spreads the scans of zombies spawned
    // together over several frames.
    m_scanTimer = RandRange(kScanMin, kScanMax);

    // A random heading in the ground plane: an angle of 0 faces (0, 0, -1), and a quarter turn
    // faces (1, 0, 0).
    const float heading = RandUnit() * 2.0f * kPi;
    FaceDirection(Vec3{std::sin(heading), 0.0f, -std::cos(heading)});
    SetActivity(kActivityIdle, true, true, false);
    // A random start point keeps a group from idling in step. Both times get the same value, so no
    // stretch of animation lies between the previous and the current time.
    m_localTime = m_prevLocalTime = RandUnit();
    m_stateThread.ResetToState(kStateIdle, 0.0f);
    // Spawned into a running level: the sensor now (a level load makes it
    // in InitPhysics).
    CreateSensor();
}

bool BaseZombie::RestoreState(BinaryBuffer& image) {
    const bool restored = BaseCharacter::RestoreState(image);
    // Points the state thread back at this object after the saved state has been read.
    m_stateThread.SetOwner(this);
    return restored;
}

bool BaseZombie::RestorePropertiesState(BinaryBuffer& image) {
    // The flag is read before and after the restore because the base class writes it directly,
    // without SetAlwaysThink. A change from false to true adds one to the count, the reverse takes
    // one away, and an unchanged flag leaves it alone.
    const bool wasAlwaysThinking = m_alwaysThink;
    const bool restored = BaseCharacter::RestorePropertiesState(image);
    if (m_alwaysThink != wasAlwaysThinking) g_zombieAlwaysThinkCount += m_alwaysThink ? 1 : -1;
    return restored;
}

// Loads ahead what a death may need: the ragdoll's def and the defs of the chopped pieces. A bad
// entry in chop_gibs is logged and skipped, and the remaining ones are still loaded.
void BaseZombie::Precache() {
    if (m_def == nullptr || !m_def->m_table.IsValid()) return;
    const ScriptDict& def = m_def->m_table;
    if (const char* ragdoll = def.GetStringDef("ragdoll", nullptr); ragdoll != nullptr && ragdoll[0] != '\0')
        PrecacheDef(ragdoll);
    ScriptDict chops;
    if (!def.GetTable("chop_gibs", chops)) return;
    const int32_t count = chops.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        ScriptDict entry;
        const char* name = nullptr;
        if (!chops.GetTableAt(i, entry) || !entry.GetString("def", name) || name == nullptr) {
            // The log counts from 1, so the entry at i = 0 is reported as index 1.
            ZOMBIE_LOG_ERROR("Bad gib index %d for EntityDef '%s'", i + 1, m_def->GetName());
            continue;
        }
        PrecacheDef(name);
    }
}

bool BaseZombie::PostLoad() {
    const bool loaded = BaseCharacter::PostLoad();
    // The position after loading becomes the place to respawn at. Killed removes a zombie for good
    // when m_hasSpawnPoint is not set, even with respawning turned on.
    m_spawnPosition = GetWorldPosition();
    m_hasSpawnPoint = true;
    ApplyCurrentPose();
    return loaded;
}

void BaseZombie::Update() {
    // Stops the thinks before BaseEntity sees the frame. Since LifeThink also animates and moves
    // the zombie, and WaitRespawnThink brings it back, a value of 0 freezes those as well.
    if (g_aiZombieThink.GetInt() == 0) return;
    BaseEntity::Update();
}

void BaseZombie::Remove() {
    SetFiring(false);
    BaseCharacter::Remove();
}

bool BaseZombie::InitPhysics() {
    // The base class's answer is not passed on: this method reports success whether or not a
    // sensor could be made.
    BaseCharacter::InitPhysics();
    CreateSensor();
    return true;
}

Matrix4 BaseZombie::SensorTransform() {
    const float height = m_hullType >= 0 && m_hullType < kNavHullCount ? Hull_GetHeight(m_hullType) : 0.0f;
    // The box's centre lies half the hull's height above the zombie's position, so its bottom sits
    // at the feet. With a height of 2 and feet at y = 10, the centre is at 11 and the box spans 10
    // to 12. No rotation is applied, so the box does not turn with the zombie.
    return Matrix4::FromTranslation(GetWorldPosition() + Vec3{0.0f, 0.5f * height, 0.0f});
}

void BaseZombie::CreateSensor() {
    // Spawn, InitPhysics and RestorePhysicsState all call this, so an existing body ends it at
    // once. The hull type is checked here because it indexes kNavHulls below.
    if (m_physicsObject != nullptr || PhysicsWorld::m_world == nullptr || m_hullType < 0 ||
        m_hullType >= kNavHullCount)
        return;
    const float radius = kNavHulls[m_hullType].radius;
    const float height = Hull_GetHeight(m_hullType);
    PhysicsMassParams params;
    params.m_mass = kSensorMass;
    if (m_def != nullptr && m_def->m_table.IsValid()) {
        const float mass = m_def->m_table.GetFloatDef("mass", kSensorMass);
        // A mass from the def counts only when finite and above zero; otherwise kSensorMass stays.
        if (std::isfinite(mass) && mass > 0.0f) params.m_mass = mass;
    }
    PhysicsObject* body =
        PhysicsWorld::CreateDynamicBox(Matrix4::Identity(), SensorTransform(),
                                       Vec3{radius, 0.5f * height, radius}, kPhysicsGroupNoCollision, params);
    if (body == nullptr) return;
    // Neither the ground nor the characters' capsules (its own among them)
    // touch it: only what moves.
    body->DisableCollisionWithStatic();
    body->DisableCollisionWithKinematic();
    // The body is created in the group without collisions and gets its working group only once
    // both filters are set.
    body->SetCollisionGroup(kPhysicsGroupVolume);
    body->m_owner = this;
    m_physicsObject = body;
    // Collision may have been switched off before the body existed, so the stored setting is
    // applied to the new body.
    if (!m_collisionEnabled) body->EnableCollision(false);
    PlaceSensor();
}

void BaseZombie::PlaceSensor() {
    PhysicsObject* body = m_physicsObject;
    if (body == nullptr) return;
    body->Teleport(SensorTransform());
    // The box follows the zombie, not the reverse. Clearing the speeds keeps a blow it took from
    // carrying it away from the place it was just given.
    body->SetLinearVelocity(Vec3{});
    body->SetAngularVelocity(Vec3{});
    // Asleep it keeps its place (no gravity) until something moving meets
    // it and wakes it.
    body->PutToSleep();
}

void BaseZombie::SetPhysicsTransform(const Matrix4& matrix) {
    BaseCharacter::SetPhysicsTransform(matrix);
    // Moving the character does not move the sensor by itself, so it is brought along here.
    PlaceSensor();
}

bool BaseZombie::RestorePhysicsState(BinaryBuffer& image) {
    const bool restored = BaseCharacter::RestorePhysicsState(image);
    // Creates the sensor if there is none yet; one that exists is kept and only put back at the
    // restored position.
    CreateSensor();
    PlaceSensor();
    return restored;
}

void BaseZombie::SetCollisionEnabled(bool on) {
    BaseCharacter::SetCollisionEnabled(on);
    if (m_physicsObject != nullptr) m_physicsObject->EnableCollision(on);
}

void BaseZombie::OnCollision(const ContactRecord& record, int32_t side) {
    (void)record, (void)side;
}

void BaseZombie::OnTouchEntity(BaseEntity* entity) {
    (void)entity;
    // LifeThink clears this just before the move step, so StateMoveToArtifact, which reads it in
    // the next state update, learns of touches since the latest move began.
    m_bumped = true;
}

// Does nothing in this class. It is called with false when the zombie is deactivated, sent to a
// point, killed or removed.
void BaseZombie::SetFiring(bool on) {
    (void)on;
}

// Does nothing in this class. LifeThink reports true on a frame it skips for distance and
// visibility, and false on one it goes on with.
void BaseZombie::OnThinkSkipped(bool skipped) {
    (void)skipped;
}

// --- Script and inputs --------------------------------------------------------------------

void BaseZombie::SetActive(bool active) {
    // A dead zombie waiting to respawn is hidden and has no collision, and must stay so.
    // Activating it therefore only resumes its updates; showing it again is left to Respawn.
    const bool alive = (m_flags & kEntityDead) == 0;
    m_active = active;
    SetUpdating(active);
    if (!active) SetFiring(false);
    if (alive) {
        SetHidden(!active);
        SetCollisionEnabled(active);
    }
}

void BaseZombie::SetAlwaysThink(bool on) {
    // Repeated calls with the same value must not count twice: two calls with true raise the count
    // by one.
    if (on == m_alwaysThink) return;
    m_alwaysThink = on;
    if (!on) {
        --g_zombieAlwaysThinkCount;
        return;
    }
    ++g_zombieAlwaysThinkCount;
    // As with the total, exceeding the limit is logged and the flag stays set.
    if (g_zombieAlwaysThinkCount > kMaxAlwaysThink)
        ZOMBIE_LOG_ERROR("Too many Zombies has flag always think (max allowed %d and try to set %dth)",
                         kMaxAlwaysThink, g_zombieAlwaysThinkCount);
}

void BaseZombie::SetAttackTarget(BaseEntity* target) {
    if (target == nullptr) {
        // The current target is dropped only when it is the scripted one; a target the zombie
        // found by its own scan is kept.
        if (m_currentTarget == m_scriptTarget) m_currentTarget = kNoEntity;
        m_scriptTarget = kNoEntity;
        return;
    }
    // A dead target is refused and an earlier scripted target stays in force.
    if ((target->m_flags & kEntityDead) != 0) {
        ZOMBIE_LOG_ERROR("Zombie target '%s' already dead", target->GetName());
        return;
    }
    // Only the wish is stored here. UpdateTarget makes it the current target at the next think
    // that runs.
    m_scriptTarget = target->m_id;
}

void BaseZombie::GoToPos(const Vec3& point) {
    if ((m_flags & kEntityDead) != 0) return;
    SetFiring(false);
    m_runToPosition = point;
    // Resetting the thread abandons whatever state was running. The current target is not cleared,
    // so once the point is reached StateIdle can take up the chase again.
    m_stateThread.ResetToState(kStateScriptRunTo, 0.0f);
}

void BaseZombie::Die() {
    if ((m_flags & kEntityDead) != 0) return;
    DamageInfo damage;
    // The damage amount is 0 because Killed is called directly, without passing through
    // TakeDamage. The general damage kind leaves the form of death to an even three-way draw in
    // ChooseDeath.
    damage.Init(this, this, 0.0f, kDmgGeneric);
    Killed(damage);
}

void BaseZombie::ActionActivateZombie(InputData& data) {
    (void)data;
    SetActive(true);
}

void BaseZombie::ActionDeactivateZombie(InputData& data) {
    (void)data;
    SetActive(false);
}

void BaseZombie::ActionSetAttackTarget(InputData& data) {
    const char* name = data.value.ToString();
    // An empty name clears the scripted target, while an unknown name is logged and changes
    // nothing.
    if (name == nullptr || name[0] == '\0') {
        SetAttackTarget(nullptr);
        return;
    }
    EntityContainer* container = GetEntityContainer();
    BaseEntity* target = container != nullptr ? container->FindEntityByName(name) : nullptr;
    if (target == nullptr) {
        ZOMBIE_LOG_ERROR("Cann't find entity with name '%s'", name);
        return;
    }
    SetAttackTarget(target);
}

void BaseZombie::ActionZombieDie(InputData& data) {
    if ((m_flags & kEntityDead) != 0) return;
    DamageInfo damage;
    // Unlike Die, this records the input's activator instead of the zombie itself.
    damage.Init(nullptr, data.activator, 0.0f, kDmgGeneric);
    Killed(damage);
}

void BaseZombie::ActionScriptRunTo(InputData& data) {
    const char* name = data.value.ToString();
    BaseEntity* target = ActionEvent::FindTarget(name != nullptr ? name : "", data.activator, data.caller);
    if (target == nullptr) {
        ZOMBIE_LOG_ERROR("Cann't find entity with name '%s'", name != nullptr ? name : "");
        return;
    }
    // The position is taken once, so the zombie runs to where the entity stood and does not follow
    // it afterwards.
    GoToPos(target->GetWorldPosition());
}

// --- Think -------------------------------------------------------------------------------------

bool BaseZombie::IsNearViewOrSeen(const Vec3& point) const {
    // One of the three is enough. The point matters only to the distance test; the flag and the
    // visibility belong to the zombie itself, wherever the point lies.
    return m_alwaysThink || GetScene().IsWithinViewDistance(point, kThinkDistance) ||
           IsVisible(kZombieSeenViewMask);
}

// One frame of a living zombie, in a fixed order: choose the target, run the state, advance the
// animation, move by what the animation asks for, put the sensor back, then look at the landing.
// The state must come before the animation, since it picks the activity and the heading that the
// move is then taken from.
void BaseZombie::LifeThink() {
    const float dt = GetGameTimer().GetDelta();
    // Without elapsed time there is nothing to advance, so timers, states and movement stay as
    // they are.
    if (dt == 0.0f) return;
    const Vec3 position = GetWorldPosition();
    if (!IsNearViewOrSeen(position)) {
        OnThinkSkipped(true);
        return;
    }
    OnThinkSkipped(false);
    if (m_forMovie && (m_flags & kEntityDead) != 0) return;

    UpdateTarget(dt);
    m_stateThread.Update();
    // The state update can end in the zombie's removal; nothing below may then animate or move it.
    if (IsRemoved()) return;

    // Farther away the zombie still chooses targets and changes states, but does not animate or
    // move. Since no move was tried, it cannot be stuck either.
    if (!m_alwaysThink && !GetScene().IsWithinViewDistance(GetWorldPosition(), kAnimateDistance)) {
        m_stuck = false;
        return;
    }

    // The animation's own root motion would move the entity without its
    // body: the character's move step carries the move instead.
    const Vec3 before = GetWorldPosition();
    UpdateAnimation();
    if (!(GetWorldPosition() == before)) SetPos(before);
    const Vec3 move = GetMoveVector() * dt;
    m_bumped = false;
    // Read before MoveStep, which may change it, so that the landing test can compare the speed
    // before and after the step.
    const float fallSpeed = m_verticalSpeed;
    // The limit is a squared length: moves of 0.01 units or less are not worth a step.
    if (move.LengthSquared() > 0.0001f) MoveStep(move, dt);
    // Where the zombie stands now, and still again after a blow.
    PlaceSensor();
    const Vec3 after = GetWorldPosition();
    const float flatMoveSq = move.x * move.x + move.z * move.z;
    // Stuck means that a flat move of more than 0.01 was asked for and less than 0.01 came of it.
    // Asking for 0.05 and getting 0.004 counts; a purely vertical move does not.
    m_stuck = flatMoveSq > 0.0001f && ZombieFlatDistSq(after, before) < 0.01f * 0.01f;

    // A hard landing shows as a fast fall that ends within this one step. It is the change that
    // kills, so a zombie still falling is left alone, and the dead flag keeps Killed from running
    // a second time.
    if (fallSpeed < kLandingKillSpeed && m_verticalSpeed > kLandedSpeed && (m_flags & kEntityDead) == 0) {
        DamageInfo damage;
        damage.Init(nullptr, nullptr, 0.0f, kDmgFall);
        Killed(damage);
    }
}

void BaseZombie::WaitRespawnThink() {
    // The zombie must not appear before the player's eyes, so a spawn point that is near the view
    // puts the respawn off and the test is repeated a second later.
    if (IsNearViewOrSeen(m_spawnPosition)) {
        m_thinkDelay = kZombieRespawnRecheck;
        return;
    }
    Respawn();
}

// Undoes what Killed set up for the wait: the dead flag, the hiding, the collision and the think
// function. The output is fired last, so whatever listens to it finds a living zombie at its spawn
// point, already in the idle state.
void BaseZombie::Respawn() {
    m_flags = uint8_t(m_flags & ~kEntityDead);
    m_health = m_maxHealth;
    SetHidden(false);
    SetCollisionEnabled(true);
    SetPos(m_spawnPosition);
    m_verticalSpeed = 0.0f;
    m_thinkDelay = 0.0f;
    SetThink(static_cast<ThinkFn>(&BaseZombie::LifeThink));
    m_currentTarget = kNoEntity;
    m_scanTimer = RandRange(kScanMin, kScanMax);
    m_stateThread.ResetToState(kStateIdle, 0.0f);
    FireOutput(m_onRespawnEvent, nullptr, this);
}

// --- Targets -------------------------------------------------------------------------------------

void BaseZombie::UpdateTarget(float dt) {
    // Targets are tried in order of rank: the scripted one, the calling artifact, the current one,
    // and only then a new scan. The scripted target is held to no distance or height; it counts
    // until it dies or is removed.
    if (!m_scriptTarget.IsNone()) {
        BaseEntity* scripted = EntityId::Get(m_scriptTarget);
        if (ZombieIsAlive(scripted)) {
            m_currentTarget = m_scriptTarget;
            return;
        }
        m_scriptTarget = kNoEntity;
        m_currentTarget = kNoEntity;
    }
    const Vec3 position = GetWorldPosition();
    if (!m_artifact.IsNone()) {
        auto* artifact = Artifact::Cast(EntityId::Get(m_artifact));
        if (artifact != nullptr && artifact->IsWorking() && !artifact->IsRemoved()) {
            const float reach = kArtifactReachFactor * artifact->m_zombieCallRadius;
            if (ZombieFlatDistSq(position, artifact->GetCenter()) <= reach * reach) {
                // While an artifact calls, the zombie has no target to attack. The call ends when
                // the artifact stops working, is removed or is out of reach, and the search goes
                // on below in the same frame.
                m_currentTarget = kNoEntity;
                return;
            }
        }
        m_artifact = kNoEntity;
    }
    if (!m_currentTarget.IsNone()) {
        BaseEntity* target = EntityId::Get(m_currentTarget);
        if (ZombieIsAlive(target)) {
            const Vec3 centre = target->GetCenter();
            // Keeping a target uses kTargetKeepFactor times the look radius, whereas ScanForTarget
            // picks one within the plain radius.
            const float keep = kTargetKeepFactor * m_lookRadius;
            if (ZombieFlatDistSq(position, centre) <= keep * keep &&
                std::fabs(centre.y - position.y) < kTargetHeightReach)
                return;
        }
        m_currentTarget = kNoEntity;
    }
    // The timer runs only while the zombie has neither target nor artifact, because the cases
    // above return first. A lost target therefore does not always mean an immediate scan: what is
    // left of the timer must run out.
    m_scanTimer -= dt;
    if (m_scanTimer > 0.0f) return;
    m_scanTimer = RandRange(kScanMin, kScanMax);
    ScanForTarget();
}

void BaseZombie::ScanForTarget() {
    const Vec3 position = GetWorldPosition();
    // A working artifact calls the zombies within reach of it.
    for (int32_t i = 0, n = Artifact::GetWorkingCount(); i < n; ++i) {
        Artifact* artifact = Artifact::GetWorking(i);
        if (artifact == nullptr || !artifact->IsWorking()) continue;
        const float reach = kArtifactReachFactor * artifact->m_zombieCallRadius;
        if (ZombieFlatDistSq(position, artifact->GetCenter()) <= reach * reach) {
            // The first working artifact within reach is taken, not the nearest, and it ends the
            // scan before vehicles or creatures are looked at.
            m_artifact = artifact->m_id;
            m_currentTarget = kNoEntity;
            return;
        }
    }

    AIManager* manager = GetAIManager();
    if (manager == nullptr) return;
    const float limitSq = m_lookRadius * m_lookRadius;
    float bestSq = FLT_MAX;
    BaseEntity* best = nullptr;
    // Vehicles and creatures compete in one search for the smallest flat distance. The zombie
    // itself is left out, since it would be the nearest of all; null candidates fail the alive
    // test; and of two equally near candidates the first one seen stays.
    auto consider = [&](BaseEntity* candidate) {
        if (candidate == this || !ZombieIsAlive(candidate)) return;
        const Vec3 centre = candidate->GetCenter();
        if (std::fabs(centre.y - position.y) > kTargetHeightReach) return;
        const float distSq = ZombieFlatDistSq(position, centre);
        if (distSq <= limitSq && distSq < bestSq) {
            bestSq = distSq;
            best = candidate;
        }
    };
    // The vehicles are all looked at, while of the creatures only those that fit the array of
    // nearest actors are.
    for (int32_t i = 0, n = manager->GetVehicleCount(); i < n; ++i) consider(manager->GetVehicle(i));
    AiCreature* near[AIManager::kMaxNearestActors];
    const int32_t found = manager->FindNearestActor(position, near);
    for (int32_t i = 0; i < found; ++i)
        if (near[i] != nullptr) consider(&near[i]->GetCreatureEntity());
    if (best != nullptr) m_currentTarget = best->m_id;
}

// --- States ---------------------------------------------------------------------------------------

float BaseZombie::RandRange(float low, float high) {
    // Linear between the ends: 0.8 to 1.2 with a draw of 0.25 gives 0.9.
    return low + (high - low) * RandUnit();
}

void BaseZombie::RandomizeSpeed() {
    // Up to a fifth slower or faster, which keeps zombies doing the same thing from moving in
    // step.
    m_speedFactor = RandRange(0.8f, 1.2f);
}

void BaseZombie::PlayTurn(float error) {
    // The sign of the heading error picks the side; exactly 0 counts as right.
    EnsureActivity(error >= 0.0f ? kActivityRotRight : kActivityRotLeft, true, true);
}

void BaseZombie::PlayMoving(int32_t activity) {
    EnsureActivity(activity, true, true);
    RandomizeSpeed();
}

// The state methods answer with a code: 2 after a change of state, 4 to stay in the present stage,
// and 5 + n to go on with stage n, so 5 + 1 leads to case 1. A caller must return this method's
// result at once, because its own state has ended.
int32_t BaseZombie::ChangeState(int32_t stateId) {
    m_stateThread.Clear();
    m_stateThread.GotoState(stateId, 0.0f);
    return 2;
}

Vec3 BaseZombie::ClosestPointOnBox(BaseEntity& target, const Vec3& point) {
    const Matrix4& world = target.GetWorldTransform();
    // The point is taken into the target's space, held within its local bounds and taken back.
    // With bounds of -1 to 1 on each axis, a local (3, 0, 0.5) becomes (1, 0, 0.5); a point inside
    // the box comes back as itself. InverseRigid presumes a matrix without scale.
    const Vec3 local = world.InverseRigid().TransformPoint(point);
    const Vec3 clamped{std::clamp(local.x, target.m_localBoundsMin.x, target.m_localBoundsMax.x),
                       std::clamp(local.y, target.m_localBoundsMin.y, target.m_localBoundsMax.y),
                       std::clamp(local.z, target.m_localBoundsMin.z, target.m_localBoundsMax.z)};
    return world.TransformPoint(clamped);
}

int32_t BaseZombie::RunIdle(int32_t& stage, int32_t targetState) {
    // The artifact is asked first, so it outranks a target here as it does in UpdateTarget. The
    // caller names the state that a target leads to.
    if (EntityId::IsValid(m_artifact)) return ChangeState(kStateInvestigateSound);
    if (EntityId::IsValid(m_currentTarget)) return ChangeState(targetState);
    if (stage == 0) {
        // An idle animation already playing is left alone, which keeps the random phase Spawn gave
        // it.
        if (m_currentActivity != kActivityIdle) {
            SetActivity(kActivityIdle, true, true, false);
            m_localTime = m_prevLocalTime = RandUnit();
        }
        RandomizeSpeed();
        stage = 1;
    }
    return 4;
}

int32_t BaseZombie::StateIdle(int32_t& stage) {
    return RunIdle(stage, kStateApproaching);
}

int32_t BaseZombie::StateApproaching(int32_t& stage) {
    BaseEntity* target = EntityId::Get(m_currentTarget);
    if (target == nullptr) return ChangeState(kStateIdle);
    const Vec3 position = GetWorldPosition();
    const Vec3 centre = target->GetCenter();
    const float error = HeadingErrorTo(centre);
    const Vec3 boxPoint = ClosestPointOnBox(*target, position);
    // The reach is measured to the target's box, not its centre, so a long vehicle can be hit from
    // its side or end. The height test is one-sided: a nearest point 4 or more units above the
    // zombie's position is too high, but one below passes.
    if (ZombieFlatDistSq(position, boxPoint) < kMeleeReach * kMeleeReach && std::fabs(error) < 20.0f &&
        boxPoint.y - position.y < 4.0f)
        return ChangeState(kStateMeleeAttack);
    return TurnThenGo(stage, error, centre - position, true);
}

// Stage 0 decides, stage 1 turns on the spot and stage 2 moves while steering. The limits differ
// so that the zombie does not flip between turning and walking: an error of 25 degrees at the
// start makes it turn, the turn lasts until the error is under 10, and once moving the same 25 is
// merely steered away, since only more than 30 stops it.
int32_t BaseZombie::TurnThenGo(int32_t stage, float error, const Vec3& toward, bool walkOrRun) {
    const auto go = [&] {
        // With walkOrRun false, as for a scripted run, the zombie runs every time; with true it is
        // an even draw between running and walking.
        PlayMoving(!walkOrRun || Rand() % 2 != 0 ? kActivityRun : kActivityWalk);
        return 5 + 2;
    };
    switch (stage) {
    case 0:
        if (std::fabs(error) > 20.0f) {
            PlayTurn(error);
            return 5 + 1;
        }
        return go();
    case 1:
        return std::fabs(error) < 10.0f ? go() : 4;
    default:
        if (std::fabs(error) > 30.0f) {
            PlayTurn(error);
            return 5 + 1;
        }
        TurnTowardsAtRate(toward, 90.0f);
        return 4;
    }
}

// Plays one attack and faces the target slowly meanwhile. The damage is not dealt here but in
// HandleFrameCommand, when the animation reaches its hit command. Afterwards the zombie goes back
// to idle, which sends it to approach again while the target lasts, and so to the next blow.
int32_t BaseZombie::StateMeleeAttack(int32_t& stage) {
    if (stage == 0) {
        SetActivity(kActivityAttack, false, true, false);
        return 5 + 1;
    }
    // Having no activity at all also ends the state, so the zombie does not wait for the end of an
    // attack that is not playing.
    if (m_currentActivity == kActivityNoneId || IsActivityFinished()) return ChangeState(kStateIdle);
    if (BaseEntity* target = EntityId::Get(m_currentTarget))
        TurnTowardsAtRate(target->GetCenter() - GetWorldPosition(), 20.0f);
    return 4;
}

int32_t BaseZombie::StateScriptRunTo(int32_t& stage) {
    const Vec3 position = GetWorldPosition();
    // Arrival is within 1 unit measured flat, so a point on another level above or below also
    // counts as reached.
    if (ZombieFlatDistSq(position, m_runToPosition) < 1.0f) return ChangeState(kStateIdle);
    const float error = HeadingErrorTo(m_runToPosition);
    return TurnThenGo(stage, error, m_runToPosition - position, false);
}

int32_t BaseZombie::StateMoveToArtifact(int32_t& stage) {
    BaseEntity* artifact = EntityId::Get(m_artifact);
    // UpdateTarget clears m_artifact when the call is over, and this sends the zombie back to idle
    // at the next state update.
    if (artifact == nullptr) return ChangeState(kStateIdle);
    const Vec3 position = GetWorldPosition();
    const Vec3 centre = artifact->GetCenter();
    const float error = HeadingErrorTo(centre);
    const float distance = std::sqrt(ZombieFlatDistSq(position, centre));
    // Stage 3 is the standing stage. The random phase and speed keep a crowd around one artifact
    // from swaying together.
    auto stun = [&]() {
        EnsureActivity(kActivityStun, true, true);
        m_localTime = m_prevLocalTime = RandUnit();
        RandomizeSpeed();
        return 5 + 3;
    };
    switch (stage) {
    case 0: {
        float approach = kDefaultApproachDistance;
        if (m_def != nullptr && m_def->m_table.IsValid())
            approach = m_def->m_table.GetFloatDef("artifact_approach_dist", kDefaultApproachDistance);
        if (!std::isfinite(approach)) approach = kDefaultApproachDistance;
        // Each zombie stops at its own distance, so a crowd does not line up on one circle: with
        // 10 from the def it is between 7 and 12. The value is drawn in stage 0 and kept in a
        // member because the later stages compare against it.
        m_approachDistance = approach * RandRange(0.7f, 1.2f);
        if (std::fabs(error) > 20.0f) {
            PlayTurn(error);
            return 5 + 1;
        }
        if (distance < m_approachDistance) return stun();
        PlayMoving(kActivityWalk);
        return 5 + 2;
    }
    case 1:
        if (std::fabs(error) < 10.0f) {
            if (distance < m_approachDistance) return stun();
            PlayMoving(kActivityWalk);
            return 5 + 2;
        }
        return 4;
    case 2:
        if (std::fabs(error) > 30.0f) {
            PlayTurn(error);
            return 5 + 1;
        }
        // A zombie that is blocked by something it touches stops where it is. Without this, those
        // at the back of a crowd would go on walking against the ones in front.
        if (distance < m_approachDistance || (m_stuck && m_bumped)) return stun();
        TurnTowardsAtRate(centre - position, 90.0f);
        return 4;
    default:
        if (std::fabs(error) > 20.0f) {
            PlayTurn(error);
            return 5 + 1;
        }
        // The extra tenth prevents constant switching: a zombie that stopped at 10 starts walking
        // again only beyond 11.
        if (distance > 1.1f * m_approachDistance) {
            PlayMoving(kActivityWalk);
            return 5 + 2;
        }
        TurnTowardsAtRate(centre - position, 20.0f);
        return 4;
    }
}

// --- The hit -----------------------------------------------------------------------------------------

void BaseZombie::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    BaseCharacter::HandleFrameCommand(command, seconds);
    // The hit counts only while the attack is playing, so the same command in another animation
    // does no harm.
    if (command.command != kFrameAttackHit || m_currentActivity != kActivityAttack) return;
    BaseEntity* target = EntityId::Get(m_currentTarget);
    // The target is looked up again because it may have died or gone since the swing began.
    if (!ZombieIsAlive(target)) return;

    // The command's parameter names the striking bone. Without a name, or with one the skeleton
    // lacks, the blow starts at the zombie's centre.
    const int32_t bone = command.params != nullptr ? FindBone(command.params) : -1;
    const bool hasBone = bone >= 0 && bone < m_boneCount;
    const Vec3 hitPoint = hasBone ? GetBoneWorldTransform(bone).GetTranslation() : GetCenter();
    const Vec3 targetPoint = ClosestPointOnBox(*target, hitPoint);
    // The swing can miss: the target's box must be within kHitReach of the striking point, and the
    // target's centre within kHitConeDegrees of the zombie's heading.
    if ((targetPoint - hitPoint).LengthSquared() >= kHitReach * kHitReach) return;
    if (std::fabs(HeadingErrorTo(target->GetCenter())) > kHitConeDegrees) return;

    // The bone's place a tenth of a second earlier in the animation gives the blow its direction:
    // from there towards the point struck.
    const Vec3 from = hasBone ? EvaluateSequenceAt(bone, -0.1f).GetTranslation() : GetCenter();
    Vec3 direction = targetPoint - from;
    // When both points coincide there is no direction to normalize, so the zombie's facing is
    // used.
    direction = direction.LengthSquared() > 1e-12f ? direction.GetNormalized() : GetDir();

    DamageInfo damage;
    damage.InitWithDir(direction, targetPoint, m_damage, this, this, kDmgGeneric);
    target->TakeDamage(damage);

    if (m_def != nullptr && m_def->m_table.IsValid()) {
        const char* cue = m_def->m_table.GetStringDef("hit_sound", nullptr);
        if (cue != nullptr && cue[0] != '\0')
            if (SoundSystem* sound = SoundSystem::Get()) sound->PlayCue(cue, SOUND_CUE_3D, 1.0f, targetPoint);
    }
    if (PhysicsObject* body = target->m_physicsObject)
        body->AddForceAtPos(direction, targetPoint, ForceMode::VelocityChange);
    ZombieDeformTree(target, targetPoint, 0);
    if (target == ZombieDefaultPlayerEntity()) GetRumbleManager().Add(-1, 0.5f, 0.15f);
}

// --- Death -----------------------------------------------------------------------------------------------

BaseZombie::Death BaseZombie::ChooseDeath(const DamageInfo& damage) {
    // A movie zombie leaves a ragdoll whatever killed it, and returning here also passes over the
    // ragdoll limit below.
    if (m_forMovie) return Death::Ragdoll;
    // The low twelve bits are compared as a whole, so damage that combines two kinds matches no
    // case and ends in the three-way draw.
    const uint32_t kind = damage.m_type & 0xFFFu;
    BaseEntity* attacker = damage.m_attacker;
    const float speed = attacker != nullptr ? attacker->GetLinearVelocity().Length() : 0.0f;
    // Draws of 0 to 79 out of 100 take the first form, so it comes up about four times in five.
    auto mostly = [](Death often, Death seldom) { return Rand() % 100 < 80 ? often : seldom; };
    Death death;
    switch (kind) {
    case kDmgSword:
        // The attacker's speed turns the odds: above the limit mostly gibs, otherwise mostly a
        // ragdoll. Without an attacker the speed is 0, which favours the ragdoll.
        death = speed > kSwordGibSpeed ? mostly(Death::Gibs, Death::Ragdoll)
                                       : mostly(Death::Ragdoll, Death::Gibs);
        break;
    case kDmgPhysics:
    case kDmgFall:
        death = mostly(Death::Ragdoll, Death::Gibs);
        break;
    case kDmgClub:
        death =
            speed > kClubGibSpeed ? mostly(Death::Gibs, Death::Ragdoll) : mostly(Death::Ragdoll, Death::Gibs);
        break;
    case kDmgExplosion:
        return Death::Gibs;
    case kDmgHeat:
        return Death::BurningRagdoll;
    default: {
        const int32_t third = Rand() % 3;
        death = third == 0 ? Death::Gibs : third == 1 ? Death::Chopped : Death::Ragdoll;
        break;
    }
    }
    if (death == Death::Chopped || death == Death::Ragdoll) {
        // The null test matters: with no attacker and no player entity the comparison alone would
        // hold, and the player's limit would be used.
        const int32_t limit = attacker != nullptr && attacker == ZombieDefaultPlayerEntity()
                                  ? kRagdollLimitPlayer
                                  : kRagdollLimitOther;
        // Too many live ragdolls turn this death into gibs. Chopped deaths are held to the same
        // limit, while the burning ragdoll has returned before this. A count equal to the limit
        // still lets one more through.
        if (RagdollEntity::GetLiveCount() > limit) death = Death::Gibs;
    }
    return death;
}

// Announces the death, lets the base class do its part, then picks the form of death and leaves
// the remains. The zombie's own object is either removed or, with respawning on, kept hidden at
// its spawn point until WaitRespawnThink lets it return.
void BaseZombie::Killed(const DamageInfo& damage) {
    BaseEntity* attacker = damage.m_attacker;
    FireOutput(m_diedEvent, attacker, this);
    SetFiring(false);
    BaseCharacter::Killed(damage);

    const Death death = ChooseDeath(damage);
    Vec3 impact;
    bool hasImpact = false;
    // Only blows by the player's entity, or by an attacker in a movie, pass their motion on to the
    // pieces. The velocity is taken at the zombie's centre where there is a body, so a spinning
    // attacker's turn counts too.
    if (attacker != nullptr && (attacker == ZombieDefaultPlayerEntity() || m_forMovie) &&
        (damage.m_type & (kDmgSword | kDmgClub | kDmgPhysics)) != 0) {
        impact = attacker->m_physicsObject != nullptr
                     ? attacker->m_physicsObject->GetVelocityAtPoint(GetCenter())
                     : attacker->GetLinearVelocity();
        // A velocity that is not finite is dropped before it can reach the pieces' bodies.
        hasImpact = IsFinite(impact);
    }
    switch (death) {
    case Death::Gibs:
        DieInGibs(damage, attacker, impact, hasImpact);
        break;
    case Death::Chopped:
        DieChopped(damage, impact, hasImpact);
        break;
    case Death::Ragdoll:
        DieAsRagdoll(damage, false);
        break;
    case Death::BurningRagdoll:
        DieAsRagdoll(damage, true);
        break;
    }

    if (!GetZombieRespawn() || !m_hasSpawnPoint) {
        Remove();
        return;
    }
    // The remains have been spawned by now, so moving and hiding the zombie does not disturb them;
    // they were placed from its position at death.
    SetThink(static_cast<ThinkFn>(&BaseZombie::WaitRespawnThink));
    m_thinkDelay = GetZombieRespawnTimerCvar().GetFloat();
    SetHidden(true);
    SetCollisionEnabled(false);
    SetPos(m_spawnPosition);
    m_verticalSpeed = 0.0f;
}

void BaseZombie::DieInGibs(const DamageInfo& damage, BaseEntity* attacker, const Vec3& impact,
                           bool hasImpact) {
    BaseEntity* pieces[kMaxDeathGibs] = {};
    // The count is held to the array's size, whatever SpawnGibs answers, because the loop below
    // reads that many entries.
    const int32_t made = std::min(SpawnGibs(this, damage.m_direction, kMaxDeathGibs, pieces), kMaxDeathGibs);
    const char* skin = GetSkinName();
    const float impactSpeed = hasImpact ? impact.Length() : 0.0f;
    for (int32_t i = 0; i < made; ++i) {
        BaseEntity* piece = pieces[i];
        if (piece == nullptr) continue;
        if (skin != nullptr) piece->SetSkin(skin);
        if (impactSpeed > 0.0f && piece->m_physicsObject != nullptr) {
            // Takes 8 off the impact's speed and keeps its direction: at 20 the factor is 0.6 and
            // the pieces gain 12, while at 8 or less they gain nothing. The test for a speed above
            // 0 also keeps the division valid.
            const Vec3 change = impact * std::max(0.0f, 1.0f - 8.0f / impactSpeed);
            piece->m_physicsObject->AddForceAtPos(change, piece->GetWorldPosition(),
                                                  ForceMode::VelocityChange);
        }
    }
    ZombieSplatBlood(*this, GetWorldPosition(), 4.0f);
    ZombieDentVehicle(attacker, damage.m_position, 0.7f, 0.7f);
}

void BaseZombie::DieChopped(const DamageInfo& damage, const Vec3& impact, bool hasImpact) {
    BaseEntity* pieces[kMaxChopGibs] = {};
    const int32_t made = ChopIntoGibs(this, pieces, kMaxChopGibs);
    const char* skin = GetSkinName();
    for (int32_t i = 0; i < made && i < kMaxChopGibs; ++i) {
        BaseEntity* piece = pieces[i];
        if (piece == nullptr) continue;
        // The chopped pieces are put on the fade list here, and unlike the gibs they take the full
        // impact, with nothing subtracted.
        ZombieFadeOut(piece);
        if (skin != nullptr) piece->SetSkin(skin);
        if (hasImpact && piece->m_physicsObject != nullptr)
            piece->m_physicsObject->AddForceAtPos(impact, piece->GetWorldPosition(),
                                                  ForceMode::VelocityChange);
    }
    ZombieSplatBlood(*this, GetWorldPosition(), 3.5f);
    ZombieDentVehicle(damage.m_attacker, damage.m_position, 0.3f, 0.65f);
}

void BaseZombie::DieAsRagdoll(const DamageInfo& damage, bool burning) {
    RagdollEntity* ragdoll = SpawnRagdoll(this, true, true);
    if (ragdoll != nullptr) {
        if (const char* skin = GetSkinName()) ragdoll->SetSkin(skin);
        // Each body keeps the speed its bone had in the animation, and the
        // fall.
        const float dt = 0.1f;
        for (int32_t i = 0; i < ragdoll->m_bodyCount; ++i) {
            PhysicsObject* body = ragdoll->m_bodies[i].object;
            const int32_t bone = ragdoll->m_bodyBones[i];
            // The bone index is used on this zombie's skeleton, so it is checked against the
            // zombie's bone count before the pose is read.
            if (body == nullptr || bone < 0 || bone >= m_boneCount) continue;
            const Vec3 now = GetBoneWorldTransform(bone).GetTranslation();
            const Vec3 ahead = EvaluateSequenceAt(bone, dt).GetTranslation();
            // The speed is the distance the bone would cover in the next tenth of a second: 0.3
            // units gives 3 units a second. The vertical speed is added because the animation
            // knows nothing of the fall.
            const Vec3 velocity = (ahead - now) * (1.0f / dt) + Vec3{0.0f, m_verticalSpeed, 0.0f};
            if (IsFinite(velocity)) body->SetLinearVelocity(velocity);
        }
        ZombieFadeOut(ragdoll);
        if (burning) {
            EffectEntity* effect = SpawnEffectEntityFromDef("ignite_effect", false);
            if (effect != nullptr) {
                // Made at run time, as the ragdoll it burns on.
                effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
                const char* boneName = m_def != nullptr && m_def->m_table.IsValid()
                                           ? m_def->m_table.GetStringDef("ignite_effect_bone", nullptr)
                                           : nullptr;
                int32_t bone = boneName != nullptr ? ragdoll->FindBone(boneName) : -1;
                // With no bone name in the def, or one the ragdoll lacks, the fire is tied to bone
                // 0, so the ragdoll still burns.
                if (bone < 0) {
                    ZOMBIE_LOG_ERROR("'%s': joint '%s' not found! effect will be in center!", GetDefName(),
                                     boneName != nullptr ? boneName : "");
                    bone = 0;
                }
                BindChildToBone(bone, effect, ragdoll);
            }
        }
    }
    // A burning death leaves neither blood nor a dent. The other kind leaves both even when no
    // ragdoll could be spawned.
    if (!burning) {
        ZombieSplatBlood(*this, GetWorldPosition(), 2.5f);
        ZombieDentVehicle(damage.m_attacker, damage.m_position, 0.2f, 0.35f);
    }
}

bool InstallBaseZombieClass() {
    // Registers the size, the factory and the script methods under the name that ClassRecord looks
    // up, so this has to run before the first zombie is created.
    return InstallGameClass("BaseZombie", sizeof(BaseZombie), &CreateBaseZombie, nullptr, kZombieExports);
}

} // namespace kyv::game

// The Explorer: the class record, the data description, construction, spawn,
// the save-image tail, the frame commands, the operations it replaces in
// BaseMonster, the flash and the player's sight of it, the attack
// readiness, the head aiming, the exploration point choice and the flight
// point.
#include "creatures/classes/Explorer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/BinaryBuffer.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/monsters/CoverSearch.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "particles/BeamManager.h"
#include "physics/PhysicsTraces.h"
#include "render/Camera.h"
#include "render/Frustum.h"
#include "render/Sequence.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "world/ai/AIManager.h"
#include "world/ai/NavHulls.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"
#include "world/entity/TagPoint.h"

namespace kyv::game {

using namespace ai;

namespace {

// Activities the class asks for by id.
constexpr int32_t kExplorerActWalk = 9;
constexpr int32_t kExplorerActSpecAttack = 16; // SPEC_ATTACK: the flash

// Frame commands (the sequences' command table).
constexpr int32_t kExplorerFrameFlash = 14;       // ai_attack2
constexpr int32_t kExplorerFrameScanOn = 29;      // tail_start
constexpr int32_t kExplorerFrameScanOff = 30;     // tail_stop
constexpr int32_t kExplorerFrameStrikeStart = 31; // ai_attack1_start
constexpr int32_t kExplorerFrameStrikeStop = 32;  // ai_attack1_stop

constexpr float kExplorerStrikeLife = 1.0f;
constexpr Vec3 kExplorerHitBoxMin{-0.1f, -0.15f, -0.15f};
constexpr Vec3 kExplorerHitBoxMax{0.35f, 0.15f, 0.15f};

constexpr float kExplorerWalkTurnSpeed = 180.0f;
constexpr float kExplorerTurnSpeed = 270.0f;

// Head aiming: an enemy farther round than this is not looked at; the
// controllers' speed and limits.
constexpr float kExplorerHeadEnemyYaw = 100.0f;
constexpr float kExplorerAimSpeed = 360.0f;
constexpr float kExplorerHeadYawLimit = 90.0f;
constexpr float kExplorerAimYawLimit = 45.0f;

// The player's sight of the Explorer: the answer the AI manager keeps for a
// pair of characters is taken while it is this young.
constexpr float kExplorerSightCacheAge = 0.5f;

// The flight point: the cover search's window, and the wandering route
// taken when no cover is found.
constexpr float kExplorerCoverNear = 0.0f;
constexpr float kExplorerCoverFar = 16.0f;
constexpr float kExplorerFlightRoute = 3.0f;

// CanGib's odds (Rand() % 100 below them) and the fraction of the maximum
// health below which a killing hit may gib.
constexpr int32_t kExplorerGibExplosionOdds = 50;
constexpr int32_t kExplorerGibOdds = 30;
constexpr int32_t kExplorerGibCorpseOdds = 5;
constexpr float kExplorerGibHealthFraction = -0.5f;

// The shared flash time of every Explorer (game time), and the game time it
// was last read or set at.
float g_explorerNextFlashTime = 0.0f;
float g_explorerFlashClock = 0.0f;

float ExplorerNow() {
    return GetGameTimer().GetGameTime();
}

// From current toward target (degrees) by at most step, the short way
// round.
float ExplorerApproach(float current, float target, float step) {
    const float delta = BaseCharacter::WrapYaw(target - current);
    return current + std::clamp(delta, -step, step);
}

int32_t ExplorerPoseIndex(const char* name) {
    const int32_t index = LookupPoseParameter(name);
    return index >= 0 && index < kPoseParameterCount ? index : -1;
}

// A bone name of the definition as an index; absent: the default name.
int32_t ExplorerBoneOf(const Explorer& explorer, const ScriptDict& def, const char* key,
                       const char* fallback) {
    const char* name = def.GetStringDef(key, fallback);
    if (name == nullptr || name[0] == '\0' || explorer.GetModel() == nullptr) return -1;
    return explorer.FindBone(name);
}

// A vector key whose components are all finite, else the fallback.
Vec3 ExplorerReadKeyVec3(const ScriptDict& def, const char* key, const Vec3& fallback) {
    Vec3 value;
    return def.GetVec3(key, value) && IsFinite(value) ? value : fallback;
}

using ExplorerDesc = DataDescFor<Explorer>;
constexpr DataDescEntry kExplorerEntries[] = {
    ExplorerDesc::State<&Explorer::StateFlee>("StateFlee", "STATE_FLEE", kStateFlee),
    ExplorerDesc::State<&Explorer::StateTakeCoverFromDamage>(
        "StateTakeCoverFromDamage", "STATE_TAKE_COVER_FROM_DAMAGE", kStateTakeCoverFromDamage),
    ExplorerDesc::State<&Explorer::StateAttack>("StateAttack", "STATE_MELEE_ATTACK", kStateMeleeAttack),
    ExplorerDesc::State<&Explorer::StateFlashAttack>("StateFlashAttack", "STATE_RANGE_ATTACK",
                                                     kStateRangeAttack),
    ExplorerDesc::State<&Explorer::StateExploration>("StateExploration", "STATE_EXPLORATION",
                                                     kStateExploration),

    ExplorerDesc::Custom<&Explorer::m_panicTimer>("m_panicTimer", kDescSaved, &g_gameTimeSerializer),
    ExplorerDesc::Field(&Explorer::m_panicDamage, "m_panicDamage", kDescSaved),
    ExplorerDesc::Field(&Explorer::m_firstHitBone, "m_firstHitBone", kDescSaved),
    ExplorerDesc::Field(&Explorer::m_secondHitBone, "m_secondHitBone", kDescSaved),
    ExplorerDesc::Field(&Explorer::m_minFlashDist, "m_minFlashDist", kDescSaved),
    ExplorerDesc::Field(&Explorer::m_maxFlashDist, "m_maxFlashDist", kDescSaved),
    ExplorerDesc::Field(&Explorer::m_curHitBone, "m_curHitBone", kDescSaved),
    ExplorerDesc::Field(&Explorer::m_meleeAttackMiss, "m_meleeAttackMiss", kDescSaved),
    ExplorerDesc::Custom<&Explorer::m_meleeAttack>("m_meleeAttack", kDescSaved, &g_meleeHitQuerySerializer),
    ExplorerDesc::Field(&Explorer::m_scanning, "m_scanning", kDescSaved),
    ExplorerDesc::Field(&Explorer::m_exploreTarget, "m_exploreTarget", kDescSaved),
    ExplorerDesc::Custom<&Explorer::m_headAimTargets>("m_headAimTargets", kDescSaved,
                                                      &g_attentionListSerializer),
};

kyvUnk* CreateExplorer() {
    return new Explorer();
}

} // namespace

const DataDescHeader g_explorerDataDesc = MakeDataDesc(kExplorerEntries, "Explorer", &g_baseMonsterDataDesc);

// --- Class ---------------------------------------------------------------------------

ClassInfo& Explorer::ClassRecord() {
    static ClassInfo& record = *FindGameClass("Explorer");
    return record;
}

Explorer* Explorer::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Explorer*>(object) : nullptr;
}

float Explorer::NextFlashTime() {
    // The game time starts again at 0 with every new entity container (a
    // level, a load): a flash time of an earlier world holds nothing back.
    const float now = ExplorerNow();
    if (now < g_explorerFlashClock) g_explorerNextFlashTime = 0.0f;
    g_explorerFlashClock = now;
    return g_explorerNextFlashTime;
}

void Explorer::SetNextFlashTime(float time) {
    g_explorerNextFlashTime = time;
    g_explorerFlashClock = ExplorerNow();
}

Explorer::Explorer() {
    SetClass(&ClassRecord());
    m_glowFadeoutOnDeath = true;
    m_meleeAttack.Reset();
    m_meleeAttack.SetBox(kExplorerHitBoxMin, kExplorerHitBoxMax);
    m_meleeAttack.SetOwner(m_id);
    m_meleeAttack.SetDamage(kDefaultDamage);
}

Explorer::~Explorer() = default;

const DataDescHeader* Explorer::GetDataDesc() const {
    return &g_explorerDataDesc;
}

void Explorer::Spawn(const ScriptDict& def) {
    BaseMonster::Spawn(def);
    m_meleeAttack.SetDamage(ReadKeyFloat(def, "damage", kDefaultDamage));
    m_firstHitBone = ExplorerBoneOf(*this, def, "hit_bone", "Rwrist");
    m_secondHitBone = ExplorerBoneOf(*this, def, "hit_bone2", "Lwrist");
    m_minFlashDist = std::max(ReadKeyFloat(def, "flash_dist_min", kDefaultMinFlashDist), kFlashDistFloor);
    m_maxFlashDist = std::max(ReadKeyFloat(def, "flash_dist_max", kDefaultMaxFlashDist), m_minFlashDist);
    m_panicDamage = ReadKeyFloat(def, "panic_damage", kDefaultPanicDamage);
    m_meleeAttack.SetBox(ExplorerReadKeyVec3(def, "hit_box_min", kExplorerHitBoxMin),
                         ExplorerReadKeyVec3(def, "hit_box_max", kExplorerHitBoxMax));
    // The id is given after construction: the strike swings for the Explorer.
    m_meleeAttack.SetOwner(m_id);
}

// --- Save image ---------------------------------------------------------------------------

bool Explorer::SaveState(BinaryBuffer& image) {
    if (!BaseMonster::SaveState(image)) return false;
    const float left = std::max(NextFlashTime() - ExplorerNow(), 0.0f);
    return image.WriteValue(left);
}

bool Explorer::RestoreState(BinaryBuffer& image) {
    const bool restored = BaseMonster::RestoreState(image);
    float left = 0.0f;
    const bool read = restored && image.ReadValue(left);
    // An image that ends before the wait (or holds no usable wait) leaves
    // no wait: the flash is due at once.
    if (!read || !std::isfinite(left) || left < 0.0f) left = 0.0f;
    SetNextFlashTime(ExplorerNow() + left);
    return read;
}

// --- Small operations ---------------------------------------------------------------------

int32_t Explorer::CheckedBone(int32_t bone) const {
    return bone >= 0 && bone < m_boneCount ? bone : -1;
}

TagPoint* Explorer::GetExploreTarget() const {
    return KyvCast<TagPoint>(EntityId::Get(m_exploreTarget));
}

void Explorer::ReleaseExplorePoint() {
    // Only the Explorer's own hold is given up: another may hold the point.
    if (TagPoint* point = GetExploreTarget(); point != nullptr && point->GetLocker() == m_id)
        point->SetLocker(nullptr);
    m_exploreTarget = EntityId();
}

bool Explorer::IsPanicking() const {
    return ExplorerNow() < m_panicTimer;
}

int32_t Explorer::LeaveFor(int32_t state) {
    m_bestSoundLocked = false;
    ReleaseSquadSlot();
    m_stateThread.Clear();
    return m_stateThread.GotoState(state, 0.0f);
}

int32_t Explorer::LeaveForNextUpdate(int32_t state) {
    LeaveFor(state);
    return kStateResultYield;
}

void Explorer::StopMoving() {
    MonsterGoal goal;
    goal.Init(kGoalNone);
    MonsterNavigation::SetGoal(goal, this, 0);
}

// --- Operations of the bases ---------------------------------------------------------------

void Explorer::UpdateModelIfVisible() {
    BaseMonster::UpdateModelIfVisible();
    if (!m_scanning || (BaseEntity::m_flags & kEntityHidden) != 0) return;
    // Without an eye bone the beam would start at the world origin.
    const int32_t eye = CheckedBone(m_eyeBone);
    BeamManager* beams = BeamManager::Get();
    if (eye == -1 || beams == nullptr) return;
    const Matrix4& bone = GetBoneWorldTransform(eye);
    const Vec3 origin = bone.GetTranslation();
    const Vec3 axis = bone.GetRow(0);
    beams->FireBeam(origin + axis * kBeamStart, origin + axis * kBeamEnd);
}

void Explorer::OnDamaged(const DamageInfo& damage) {
    BaseMonster::OnDamaged(damage);
    if (IsPanicking() || (m_frameFlags & (kFrameDamagedMelee | kFrameDamagedRanged)) == 0) return;
    m_panicDamage -= damage.m_amount;
    if (m_panicDamage <= 0.0f) {
        m_panicTimer = ExplorerNow() + GetDefFloat("panic_timeout", kDefaultPanicTimeout);
        m_panicDamage = GetDefFloat("panic_damage", kDefaultPanicDamage);
    }
}

void Explorer::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    BaseMonster::HandleFrameCommand(command, seconds);
    switch (command.command) {
    case kExplorerFrameFlash:
        Flash();
        break;
    case kExplorerFrameScanOn:
        m_scanning = true;
        break;
    case kExplorerFrameScanOff:
        m_scanning = false;
        break;
    case kExplorerFrameStrikeStart: {
        const bool second = command.params != nullptr && std::strcmp(command.params, "2") == 0;
        m_curHitBone = second ? m_secondHitBone : m_firstHitBone;
        const int32_t bone = CheckedBone(m_curHitBone);
        if (bone != -1) m_meleeAttack.Start(kExplorerStrikeLife, GetBoneWorldTransform(bone));
        break;
    }
    case kExplorerFrameStrikeStop:
        if (BaseEntity* enemy = GetEnemy()) m_meleeAttackMiss = !m_meleeAttack.WasHit(enemy);
        m_meleeAttack.Stop();
        break;
    default:
        break;
    }
}

int32_t Explorer::GetCharacterKind() const {
    return kCharacterKind;
}

void Explorer::PostThink() {
    BaseMonster::PostThink();
    const int32_t bone = CheckedBone(m_curHitBone);
    if (bone == -1) return;
    m_meleeAttack.Update(GetBoneWorldTransform(bone), GetGameTimer().GetDelta(), kDmgSword, 1.0f, this);
}

void Explorer::ThinkExtras() {
    static const int32_t headYaw = ExplorerPoseIndex("HeadYaw");
    static const int32_t aimYaw = ExplorerPoseIndex("AimYaw");
    const float dt = GetGameTimer().GetDelta();
    if (!(dt > 0.0f) || !std::isfinite(dt)) return;
    const float step = kExplorerAimSpeed * dt;

    BaseEntity* enemy = GetEnemy();
    const Matrix4& world = GetWorldTransform();
    Vec3 look = -world.GetRow(2);
    if (enemy != nullptr && std::fabs(m_yawToEnemy) < kExplorerHeadEnemyYaw) {
        const Vec3 to = m_enemyLastKnownPos - GetWorldPosition();
        if (to.x != 0.0f || to.z != 0.0f) look = Vec3::MakeHorizontalDir(to.x, to.z);
    }
    Vec3 targets;
    float weight = 0.0f;
    m_headAimTargets.BlendDirection(GetEyePoint(), targets, weight);
    const Vec3 blended = look * (1.0f - weight) + targets * weight;
    // Targets straight against the look at half weight cancel it: the look
    // stays then.
    const Vec3 direction = blended.LengthSquared() > 0.0f ? blended.GetNormalized() : look;

    if (headYaw >= 0) {
        float target = BaseCharacter::WrapYaw(YawOf(direction) - GetYaw());
        if (!std::isfinite(target)) target = 0.0f;
        float current = GetPoseParameter(headYaw);
        if (!std::isfinite(current)) current = 0.0f;
        const float moved = ExplorerApproach(current, target, step);
        SetPoseParameter(headYaw, std::clamp(moved, -kExplorerHeadYawLimit, kExplorerHeadYawLimit));
    }
    if (aimYaw >= 0) {
        float target = enemy != nullptr ? m_yawToEnemy : 0.0f;
        if (!std::isfinite(target)) target = 0.0f;
        float current = GetPoseParameter(aimYaw);
        if (!std::isfinite(current)) current = 0.0f;
        const float moved = ExplorerApproach(current, target, step);
        SetPoseParameter(aimYaw, std::clamp(moved, -kExplorerAimYawLimit, kExplorerAimYawLimit));
    }
}

bool Explorer::CanGib(const DamageInfo& damage, int32_t flag) const {
    if (flag != 0) {
        if ((damage.m_type & kDmgAlwaysGib) != 0) return true;
        if ((damage.m_type & kDmgExplosion) != 0) return Rand() % 100 < kExplorerGibExplosionOdds;
        return m_health < kExplorerGibHealthFraction * m_maxHealth && Rand() % 100 < kExplorerGibOdds;
    }
    if ((damage.m_type & kDmgNeverGib) != 0) return false;
    if ((damage.m_type & kDmgAlwaysGib) != 0) return true;
    return Rand() % 100 < kExplorerGibCorpseOdds;
}

bool Explorer::ChangeState(int32_t state, bool force) {
    if (!BaseMonster::ChangeState(state, force)) return false;
    ReleaseExplorePoint();
    m_scanning = false;
    m_meleeAttack.Stop();
    return true;
}

int32_t Explorer::GetIdleState() const {
    if (EntityId::IsValid(m_patrolTarget)) return kStateScriptPatrol;
    if (m_ambush) return kStateIdle;
    return kStateExploration;
}

void Explorer::UpdateAttackReady() {
    BaseEntity* enemy = GetEnemy();
    const bool faced = (m_perceptionFlags & kPerceptEnemyFaced) != 0;
    const float rise = std::fabs(m_enemyLastKnownPos.y - GetWorldPosition().y);
    const bool level = rise < Hull_GetHeight(m_hullType);

    // The costly look from the player's eyes comes last.
    const bool flash = enemy != nullptr && enemy == PlayerCharacter::GetCurrent() &&
                       ExplorerNow() >= NextFlashTime() && faced && m_minFlashDist <= m_distToEnemy2d &&
                       m_distToEnemy2d <= m_maxFlashDist && !AreSquadSlotsTaken(kFlashSquadSlot) && level &&
                       IsSeenByPlayer();
    m_perceptionFlags = uint8_t(flash ? m_perceptionFlags | kPerceptFree : m_perceptionFlags & ~kPerceptFree);

    const bool strike = m_distToAttack > m_distToEnemy2d && faced && level;
    m_perceptionFlags =
        uint8_t(strike ? m_perceptionFlags | kPerceptCanAttack : m_perceptionFlags & ~kPerceptCanAttack);
}

int32_t Explorer::GetHeardStimulusMask() const {
    return (m_perceptionFlags & kPerceptSwarmIsolated) != 0 ? 1 : 5;
}

float Explorer::GetTurnSpeed() const {
    return m_currentActivity == kExplorerActWalk || m_currentActivity == kExplorerActSpecAttack
               ? kExplorerWalkTurnSpeed
               : kExplorerTurnSpeed;
}

// --- Flash ------------------------------------------------------------------------------------

bool Explorer::IsSeenByPlayer() {
    PlayerCharacter* player = PlayerCharacter::GetCurrent();
    Camera* camera = GetCurrentCamera();
    if (player == nullptr || camera == nullptr) return false;
    const Vec3 position = GetWorldPosition();
    const rend::Frustum& frustum = camera->GetFrustum();
    for (const Plane& plane : frustum.planes)
        if (!(plane.Distance(position) < 0.0f)) return false;

    // The sight test of the creatures with the player as the one who looks.
    AIManager* manager = GetAIManager();
    const float now = ExplorerNow();
    bool visible = false;
    if (manager != nullptr &&
        manager->LookupVisibility(m_id, player->m_id, now, kExplorerSightCacheAge, visible))
        return visible;
    const TraceFilterIgnoreUnflagged filter(player);
    TraceResult hit;
    TraceLine(&filter, player->GetEyePosition(player->GetWorldPosition()), GetCenterPos(), hit,
              kTraceAllKinds, kTraceAllMask);
    visible = hit.m_hits == 0 || hit.m_entity == this;
    if (manager != nullptr) manager->StoreVisibility(m_id, player->m_id, visible, now);
    return visible;
}

void Explorer::Flash() {
    if (!IsSeenByPlayer()) return;
    float timeout = kDefaultFlashTimeout;
    ScriptServer& server = GetScriptServer();
    ScriptDict table;
    if (server.IsStarted() && server.GetGlobals().GetTable("PostEffects", table)) {
        // PostEffects.StartBlind(PostEffects); a missing function is skipped.
        if (table.BeginMethodCall("StartBlind")) table.EndCall();
        float value = 0.0f;
        if (table.GetFloat("flash_timeout", value) && std::isfinite(value)) timeout = value;
    }
    SetNextFlashTime(ExplorerNow() + timeout);
}

// --- Exploration and flight points ---------------------------------------------------------------

TagPoint* Explorer::FindExplorePoint() {
    TagPoint* points[TagPoint::kMaxExplorePoints] = {};
    const int32_t count = TagPoint::GetExplorePoints(points, GetWorldPosition(), m_distToAware);
    // The classic shuffle: each place takes one of the places up to it.
    for (int32_t i = 1; i < count; ++i) std::swap(points[i], points[Rand() % (i + 1)]);
    for (int32_t i = 0; i < count; ++i) {
        TagPoint* point = points[i];
        if (point == nullptr || m_soundMemory.IsNear(point, point->GetWorldPosition())) continue;
        if (EntityId::Get(point->GetLocker()) != nullptr) continue;
        return point;
    }
    return nullptr;
}

bool Explorer::FindCoverFromDamage() {
    // Hidden from the enemy's eyes where it was last known; without an
    // enemy from the Explorer's own.
    Vec3 eye = GetEyePoint();
    if (BaseEntity* enemy = GetEnemy()) {
        const BaseCharacter* character = BaseCharacter::Cast(enemy);
        eye = character != nullptr ? character->GetEyePosition(m_enemyLastKnownPos) : m_enemyLastKnownPos;
    }
    MonsterGoal goal;
    if (CoverSearch::FindCoverNode(goal, this, GetWorldPosition(), eye, kExplorerCoverNear,
                                   kExplorerCoverFar)) {
        MonsterNavigation::SetGoal(goal, this, 0);
        return true;
    }
    return MonsterNavigation::SetRouteGoal(this, kExplorerFlightRoute, Vec3{});
}

// --- Installation ---------------------------------------------------------------------------

bool InstallExplorerClass() {
    return InstallGameClass("Explorer", sizeof(Explorer), &CreateExplorer, nullptr, nullptr);
}

} // namespace kyv::game

// The Sparg: the class record, the data description, construction, spawn,
// the input, the invisibility, the strikes and shots on frame commands, the
// aiming, the attack readiness, the fatality and the operations it replaces
// in BaseMonster.
#include "creatures/classes/Sparg.h"

#include <cmath>
#include <cstring>

#include "core/BinaryBuffer.h"
#include "core/Timer.h"
#include "creatures/monsters/MonsterCvars.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "creatures/weapons/DisrupterProjectile.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "render/ModelInstance.h"
#include "render/Sequence.h"
#include "script/ScriptDict.h"
#include "world/ai/NavHulls.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"

namespace kyv::game {

using namespace ai;

namespace {

// Runs a monster that fades in and out of sight, strikes with one of two bones and fires bolts
// from two others. Spawn reads bones, damage and hit box from the definition; frame commands of
// the animation then open and close strikes and release shots. While a strike bone is set,
// PostThink moves the strike and its ribbon along with it, and ThinkExtras keeps the aiming point
// that FireBolt uses. Invisibility is a value from 0 to 1, moved by each Update and shown on the
// model by ApplyInvisibility, with a bit in m_memory recording whether the fade effect is off.
constexpr int32_t kSpargActWalk = 9;

// Frame commands.
constexpr int32_t kSpargFrameShot = 14;        // ai_attack2
constexpr int32_t kSpargFrameStrikeStart = 31; // ai_attack1_start
constexpr int32_t kSpargFrameStrikeStop = 32;  // ai_attack1_stop

constexpr float kSpargStrikeLife = 1.0f;
// The ribbon is fed for this long after a strike began.
constexpr float kSpargTailFeedTime = 1.0f;
// The ribbon's far edge lies this far along the bone's -Z.
constexpr float kSpargTailLength = 1.0f;
// A shot flies at the aiming point only within 30 degrees of the bone.
constexpr float kSpargShotMaxCos = 0.8660254f;

// Used until Spawn reads hit_box_min and hit_box_max, and again for either one that is absent or
// not finite. The box ends at -1.0 in z, the same reach as kSpargTailLength.
constexpr Vec3 kSpargHitBoxMin{-0.12f, -0.12f, -1.0f};
constexpr Vec3 kSpargHitBoxMax{0.12f, 0.12f, 0.2f};

// Attack readiness: the widest yaws to shoot and to strike.
constexpr float kSpargReadyYaw = 45.0f;
// Narrower than the yaw for shooting: an enemy in sight at 40 degrees sets kPerceptFree but cannot
// set kPerceptCanAttack.
constexpr float kSpargStrikeYaw = 30.0f;

constexpr float kSpargWalkTurnSpeed = 180.0f;
constexpr float kSpargTurnSpeed = 360.0f;
constexpr float kSpargRadToDeg = 57.29578f;

float SpargNow() {
    return GetGameTimer().GetGameTime();
}

// Only the exact text "2" picks the second bone; missing or other parameters mean the first.
bool SpargSecondBone(const SequenceFrameCommand& command) {
    return command.params != nullptr && std::strcmp(command.params, "2") == 0;
}

// Turns an unknown name or an index outside the pose array into -1, which ThinkExtras tests before
// it writes a pose.
int32_t SpargPoseIndex(const char* name) {
    const int32_t index = LookupPoseParameter(name);
    return index >= 0 && index < kPoseParameterCount ? index : -1;
}

// A bone name of the definition as an index; absent: the default name.
int32_t SpargBoneOf(const Sparg& sparg, const ScriptDict& def, const char* key, const char* fallback) {
    const char* name = def.GetStringDef(key, fallback);
    // An empty name or a missing model gives -1. CheckedBone later turns that into a strike or
    // shot that does not happen.
    if (name == nullptr || name[0] == '\0' || sparg.GetModel() == nullptr) return -1;
    return sparg.FindBone(name);
}

// A vector of the definition whose three parts are finite numbers, else the
// fallback.
Vec3 SpargVectorOf(const ScriptDict& def, const char* key, const Vec3& fallback) {
    Vec3 value;
    // One bad part rejects the whole vector, so a box corner never mixes values of the definition
    // with the fallback.
    if (!def.GetVec3(key, value) || !std::isfinite(value.x) || !std::isfinite(value.y) ||
        !std::isfinite(value.z))
        return fallback;
    return value;
}

// The ribbon in the record: SlashTail's own image, bounds checked there.
class SpargTailSerializer final : public DataDescSerializerT<BaseEntity> {
public:
    constexpr SpargTailSerializer() = default;
    bool Save(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const override {
        // The member pointer is untyped, so the cast holds only while this serializer is bound to
        // SlashTail members, as it is to m_slashTail in the table below.
        return static_cast<const SlashTail*>(context.member)->SaveState(image);
    }
    bool Restore(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const override {
        return static_cast<SlashTail*>(context.member)->RestoreState(image);
    }
};

// constinit guarantees that the object is ready before any run-time initialiser could reach it
// through the table.
constinit const SpargTailSerializer g_spargTailSerializer;

using SpargDesc = DataDescFor<Sparg>;
// Ties names to the input, the state handlers and the saved members. Only m_startInvisible is also
// keyed, so a definition can set it as spawn_invisible. The strike and the ribbon go through
// serializers of their own. A new member that must survive a saved game needs an entry here.
constexpr DataDescEntry kSpargEntries[] = {
    SpargDesc::Input<&Sparg::ActionInvisibleAndRemove>("ActionInvisibleAndRemove", "InvisibleAndRemove"),

    SpargDesc::State<&Sparg::StateApproaching>("StateApproaching", "STATE_APPROACHING", kStateApproaching),
    SpargDesc::State<&Sparg::StateAttack>("StateAttack", "STATE_MELEE_ATTACK", kStateMeleeAttack),
    SpargDesc::State<&Sparg::StateHide>("StateHide", "STATE_HIDE", kStateHide),
    SpargDesc::State<&Sparg::StateEstablishLOS>("StateEstablishLOS", "STATE_ESTABLISH_LINE_OF_FIRE",
                                                kStateEstablishLineOfFire),
    SpargDesc::State<&Sparg::StateFire>("StateFire", "STATE_RANGE_ATTACK", kStateRangeAttack),
    SpargDesc::State<&Sparg::StateThreat>("StateThreat", "STATE_THREAT", kStateThreat),
    SpargDesc::State<&Sparg::StateTakeCover>("StateTakeCover", "STATE_TAKE_COVER", kStateTakeCover),
    SpargDesc::State<&Sparg::StateWaitInCover>("StateWaitInCover", "STATE_WAIT_IN_COVER", kStateWaitInCover),

    SpargDesc::Field(&Sparg::m_startInvisible, "m_startInvisible", kDescKeyed | kDescSaved,
                     "spawn_invisible"),
    SpargDesc::Field(&Sparg::m_firstHitBone, "m_firstHitBone", kDescSaved),
    SpargDesc::Field(&Sparg::m_secondHitBone, "m_secondHitBone", kDescSaved),
    SpargDesc::Field(&Sparg::m_firstFireBone, "m_firstFireBone", kDescSaved),
    SpargDesc::Field(&Sparg::m_secondFireBone, "m_secondFireBone", kDescSaved),
    SpargDesc::Field(&Sparg::m_curHitBone, "m_curHitBone", kDescSaved),
    SpargDesc::Field(&Sparg::m_hitInCombo, "m_hitInCombo", kDescSaved),
    SpargDesc::Custom<&Sparg::m_meleeAttack>("m_meleeAttack", kDescSaved, &g_meleeHitQuerySerializer),
    SpargDesc::Custom<&Sparg::m_slashTail>("m_slashTail", kDescSaved, &g_spargTailSerializer),
    SpargDesc::Field(&Sparg::m_meleeAttackMiss, "m_meleeAttackMiss", kDescSaved),
    SpargDesc::Field(&Sparg::m_invisibleAndRemove, "m_invisibleAndRemove", kDescSaved),
    SpargDesc::Field(&Sparg::m_invisible, "m_invisible", kDescSaved),
    SpargDesc::Field(&Sparg::m_invisibleVal, "m_invisibleVal", kDescSaved),
    SpargDesc::Field(&Sparg::m_curAimingPoint, "m_curAimingPoint", kDescSaved),
};

kyvUnk* CreateSparg() {
    return new Sparg();
}

} // namespace

// Chained to the BaseMonster description, so the table above lists only what the Sparg adds.
const DataDescHeader g_spargDataDesc = MakeDataDesc(kSpargEntries, "Sparg", &g_baseMonsterDataDesc);

// --- Class ---------------------------------------------------------------------------

ClassInfo& Sparg::ClassRecord() {
    // Looked up once and dereferenced at once, so the record must be registered before the first
    // Sparg is made or cast.
    static ClassInfo& record = *FindGameClass("Sparg");
    return record;
}

Sparg* Sparg::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Sparg*>(object) : nullptr;
}

Sparg::Sparg() {
    SetClass(&ClassRecord());
    m_hullType = kHullType;
    m_yawToFace = kYawToFace;
    m_minDotProductToFace = kMinDotToFace;
    m_glowFadeoutOnDeath = true;
    m_meleeAttack.Reset();
    // Box, damage and owner are only starting values here; Spawn sets all three again.
    m_meleeAttack.SetBox(kSpargHitBoxMin, kSpargHitBoxMax);
    m_meleeAttack.SetOwner(m_id);
    m_meleeAttack.SetDamage(kDefaultDamage);
    m_slashTail.SetColor(kTailColour);
    m_slashTail.SetLifetime(kTailLifetime);
}

Sparg::~Sparg() = default;

const DataDescHeader* Sparg::GetDataDesc() const {
    return &g_spargDataDesc;
}

void Sparg::Spawn(const ScriptDict& def) {
    // The base spawn has to come first: the bone lookups below need a model and the strike needs
    // the final id.
    BaseMonster::Spawn(def);
    m_meleeAttack.SetDamage(ReadKeyFloat(def, "damage", kDefaultDamage));
    m_firstHitBone = SpargBoneOf(*this, def, "hit_bone", "RightBB");
    m_secondHitBone = SpargBoneOf(*this, def, "hit_bone2", "LeftBB");
    m_firstFireBone = SpargBoneOf(*this, def, "fire_bone", "Fire_01");
    m_secondFireBone = SpargBoneOf(*this, def, "fire_bone2", "Fire_02");
    m_meleeAttack.SetBox(SpargVectorOf(def, "hit_box_min", kSpargHitBoxMin),
                         SpargVectorOf(def, "hit_box_max", kSpargHitBoxMax));
    // The id is given after construction: the strike swings for the Sparg.
    m_meleeAttack.SetOwner(m_id);
    // Starts with the fade effect counted as off, so the first ApplyInvisibility with a value
    // above 0 switches it on.
    m_memory |= kMemoryDrawnNormally;
}

void Sparg::Precache() {
    BaseMonster::Precache();
    // Uses the same GetAmmoDef as FireBolt, so the definition prepared here is the one later
    // spawned.
    PrecacheDef(GetAmmoDef());
}

void Sparg::Update() {
    BaseMonster::Update();
    // The base update can end with the Sparg removed, and then there is nothing left to fade.
    if (IsRemoved()) return;
    UpdateInvisibility(GetGameTimer().GetDelta());
}

bool Sparg::PostLoad() {
    if (!BaseMonster::PostLoad()) return false;
    // A Sparg that starts hidden gets the full value at once, so it is not seen fading out first.
    if (m_startInvisible) {
        m_invisible = true;
        m_invisibleVal = 1.0f;
        ApplyInvisibility();
    }
    return true;
}

bool Sparg::RestoreState(BinaryBuffer& image) {
    const bool restored = BaseMonster::RestoreState(image);
    // The saved bit described the instance of the saved game; the instance
    // now is the one this Sparg was made with, so the next apply sets its
    // mode afresh.
    const bool fading = m_modelInstance != nullptr && (m_modelInstance->GetEffectFlags() & kFadeEffect) != 0;
    // Has to follow the base restore, which brings back the saved bit. Say the saved value is 0.5
    // and the new instance has no fade effect: the bit is set here, so the next ApplyInvisibility
    // switches the effect on instead of taking it as already done.
    m_memory = fading ? (m_memory & ~kMemoryDrawnNormally) : (m_memory | kMemoryDrawnNormally);
    return restored;
}

void Sparg::UpdateModelIfVisible() {
    BaseMonster::UpdateModelIfVisible();
    if (IsVisible(kSeenViewMask)) m_slashTail.Draw();
}

void Sparg::TakeDamage(const DamageInfo& damage) {
    BaseMonster::TakeDamage(damage);
    // The negated comparison also turns away an amount that is not a number. A Sparg on its way to
    // removal is not revealed again.
    if (IsDead() || !(damage.m_amount > 0.0f) || m_invisibleAndRemove) return;
    // The minimum can only make the Sparg more visible, never less. m_invisible stays as it was,
    // so a hidden Sparg fades out again over the next updates.
    m_invisibleVal = std::fmin(m_invisibleVal, kDamageReveal);
    ApplyInvisibility();
}

void Sparg::Killed(const DamageInfo& damage) {
    BaseMonster::Killed(damage);
    // With both flags cleared the value sinks and the body comes into view. m_startInvisible has
    // to go too, because it is saved and PostLoad hides a Sparg that has it set. A removal already
    // ordered by the input stays in force.
    m_invisible = false;
    m_startInvisible = false;
}

void Sparg::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    BaseMonster::HandleFrameCommand(command, seconds);
    switch (command.command) {
    case kSpargFrameShot:
        // The stored index is checked at each shot; without a valid bone FireBolt gets -1 and does
        // nothing.
        FireBolt(CheckedBone(SpargSecondBone(command) ? m_secondFireBone : m_firstFireBone));
        break;
    case kSpargFrameStrikeStart:
        m_curHitBone = SpargSecondBone(command) ? m_secondHitBone : m_firstHitBone;
        // Without a valid bone, a strike still open from an earlier command is ended too, and the
        // combo count stays as it is.
        if (CheckedBone(m_curHitBone) == -1) {
            m_meleeAttack.Stop();
            m_slashTail.Stop();
            break;
        }
        m_meleeAttack.Start(kSpargStrikeLife, GetBoneWorldTransform(m_curHitBone));
        m_slashTail.Begin(SpargNow() + kSpargTailFeedTime);
        ++m_hitInCombo;
        break;
    case kSpargFrameStrikeStop:
        // The verdict is taken while the strike is still open. Only this command writes it, so a
        // strike cut short by ChangeState leaves the previous verdict standing.
        m_meleeAttackMiss = !StrikeHitEnemy();
        m_meleeAttack.Stop();
        m_slashTail.Stop();
        break;
    default:
        break;
    }
}

int32_t Sparg::GetCharacterKind() const {
    return kCharacterKind;
}

void Sparg::OnPushedBy(BaseCharacter* character) {
    // Allies can brush past without revealing the Sparg; any other living contact counts.
    if (character == nullptr || IsDead() || IsAlly(this, character) || m_invisibleAndRemove) return;
    m_invisibleVal = std::fmin(m_invisibleVal, kPushReveal);
    ApplyInvisibility();
}

bool Sparg::IsHiddenFromCreatures() const {
    // Hidden only at the very end of the fade: at 0.99 other creatures still notice it.
    // UpdateInvisibility clamps to exactly 1, so the limit is reached.
    return m_invisibleVal >= 1.0f;
}

void Sparg::SetHarvestHighlight(int32_t level) {
    BaseMonster::SetHarvestHighlight(level);
    if (m_modelInstance == nullptr) return;
    // Levels 0 and 1 both clear the strong highlight; the mask keeps the change to the highlight
    // bits.
    m_modelInstance->SetEffectFlags(level > 1 ? kHighlightStrong : 0u, kHighlightMask);
}

bool Sparg::CanDoFatality(BaseEntity* player) const {
    if (player == nullptr || IsDead() || m_invisibleAndRemove) return false;
    // A nonzero cvar skips only the health test; yaw and height must still fit. With a share of
    // 0.25 and a maximum health of 200, the fatality opens at 50 health or less.
    if (DbgAlwaysFatalityCvar().GetInt() == 0) {
        const float share = GetDefFloat("fatality_health_percent", kDefaultFatalityHealthShare);
        if (!(m_health <= share * m_maxHealth)) return false;
    }
    const Vec3 at = player->GetWorldPosition();
    if (!(std::fabs(GetYawTo(at)) <= kFatalityMaxYaw)) return false;
    // GetWorldPosition is not const, hence the cast inside this const test.
    const float height = at.y - const_cast<Sparg*>(this)->GetWorldPosition().y;
    return std::fabs(height) <= kFatalityMaxHeight;
}

int32_t Sparg::HasFatality() const {
    return kFatalityActivity;
}

void Sparg::StartFatality(BaseEntity* player) {
    (void)player;
    // Goes through the Sparg's own ChangeState, so an accepted change also ends an open strike.
    ChangeState(kStateConvulsion, true);
    SetActivity(kFatalityActivity, false, true, false);
    m_flags = uint8_t(m_flags | kFlagFatality);
    // Clearing both flags lets the Sparg fade into view while the fatality plays.
    m_invisible = false;
    m_startInvisible = false;
}

void Sparg::FinishFatality(BaseEntity* player) {
    FinishFatalityWithKill(player);
}

void Sparg::PostThink() {
    // m_curHitBone outlives the strike, so the ribbon is still updated after the stop command.
    const int32_t bone = CheckedBone(m_curHitBone);
    const float dt = GetGameTimer().GetDelta();
    // A frame with no elapsed time moves nothing, so strike and ribbon are left alone.
    if (bone == -1 || dt == 0.0f) return;
    const Matrix4 transform = GetBoneWorldTransform(bone);
    m_meleeAttack.Update(transform, dt, kDmgSword, 1.0f, this);
    const Vec3 nearEdge = transform.GetTranslation();
    // Row 2 is the bone's Z axis. With the bone at the origin and Z at (0, 0, 1), the ribbon spans
    // from (0, 0, 0) to (0, 0, -1).
    m_slashTail.Update(nearEdge, nearEdge - transform.GetRow(2) * kSpargTailLength, SpargNow(), dt);
}

void Sparg::ThinkExtras() {
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr) {
        m_curAimingPoint = Vec3{};
        return;
    }
    // Aims at where the enemy was last known to be, raised to its centre. Last known at (10, 0,
    // 0), now at (4, 0, 0) with its centre at (4, 1, 0), it is aimed at as (10, 1, 0), so the
    // point does not follow an enemy that slipped away.
    m_curAimingPoint = m_enemyLastKnownPos + (enemy->GetCenterPos() - enemy->GetWorldPosition());
    const Vec3 to = m_curAimingPoint - GetWorldPosition();
    const float length = to.Length();
    // No way to point from a point at itself: the pose stays.
    if (!(length > 0.0f) || !std::isfinite(length)) return;
    const Vec3 dir = to * (1.0f / length);
    // Into the Sparg's own axes: the transposed rotation.
    const Matrix4& world = GetWorldTransform();
    const Vec3 local{Dot(dir, world.GetRow(0)), Dot(dir, world.GetRow(1)), Dot(dir, world.GetRow(2))};
    // Looked up once and shared by all Spargs, so the indices do not depend on one instance.
    static const int32_t aimPitch = SpargPoseIndex("AimPitch");
    static const int32_t aimYaw = SpargPoseIndex("AimYaw");
    // Rounding can push the part slightly past 1, where asin gives no number, hence the clamp.
    if (aimPitch >= 0)
        SetPoseParameter(aimPitch, std::asin(std::fmin(std::fmax(local.y, -1.0f), 1.0f)) * kSpargRadToDeg);
    // Forward is -Z: a local direction of (0, 0, -1) gives yaw 0, and (1, 0, 0) gives 90 degrees.
    if (aimYaw >= 0) SetPoseParameter(aimYaw, std::atan2(local.x, -local.z) * kSpargRadToDeg);
}

bool Sparg::CanGib(const DamageInfo& damage, int32_t flag) const {
    return RollGibOdds(damage, flag);
}

bool Sparg::ChangeState(int32_t state, bool force) {
    // A refused change returns before the stop, so the strike of the current state goes on.
    if (!BaseMonster::ChangeState(state, force)) return false;
    m_meleeAttack.Stop();
    return true;
}

void Sparg::UpdateAttackReady() {
    const float yaw = std::fabs(m_yawToEnemy);
    const bool seen = (m_perceptionFlags & kPerceptEnemySeen) != 0;
    const bool ready = yaw < kSpargReadyYaw && seen;
    const float height = std::fabs(m_enemyLastKnownPos.y - GetWorldPosition().y);
    // All four conditions must hold: the enemy nearer than the attack distance, faced, within the
    // strike yaw, and less than one hull height above or below. Sight is not asked for here,
    // unlike for ready.
    const bool canAttack = m_distToAttack > m_distToEnemy2d &&
                           (m_perceptionFlags & kPerceptEnemyFaced) != 0 && yaw < kSpargStrikeYaw &&
                           height < Hull_GetHeight(m_hullType);
    // Both bits are cleared first, so an answer from an earlier call cannot linger; the other
    // perception bits are kept.
    uint8_t flags = uint8_t(m_perceptionFlags & ~(kPerceptFree | kPerceptCanAttack));
    if (ready) flags = uint8_t(flags | kPerceptFree);
    if (canAttack) flags = uint8_t(flags | kPerceptCanAttack);
    m_perceptionFlags = flags;
}

float Sparg::GetTurnSpeed() const {
    return m_currentActivity == kSpargActWalk ? kSpargWalkTurnSpeed : kSpargTurnSpeed;
}

// --- Input ------------------------------------------------------------------------------

void Sparg::ActionInvisibleAndRemove(InputData& data) {
    (void)data;
    // Only marks the Sparg. UpdateInvisibility then fades it out and removes it, and meanwhile the
    // mark blocks reveals by damage or pushing and any new fatality.
    m_invisibleAndRemove = true;
}

// --- Invisibility ---------------------------------------------------------------------------

void Sparg::UpdateInvisibility(float dt) {
    // A negative or non-finite time counts as 0, so the value holds still for that update.
    const float step = kFadeSpeed * (std::isfinite(dt) && dt > 0.0f ? dt : 0.0f);
    const float value = m_invisible || m_invisibleAndRemove ? m_invisibleVal + step : m_invisibleVal - step;
    // A value that is no number (a damaged save image) counts as visible.
    m_invisibleVal = std::isfinite(value) ? std::fmin(std::fmax(value, 0.0f), 1.0f) : 0.0f;
    ApplyInvisibility();
    // Tested after the clamp: 0.95 with a step of 0.1 becomes 1.0, and the Sparg goes in that same
    // update.
    if (m_invisibleAndRemove && m_invisibleVal >= 1.0f) Remove();
}

void Sparg::ApplyInvisibility() {
    if (m_modelInstance == nullptr) return;
    if (m_invisibleVal != 0.0f) {
        // The effect is switched on only when the value leaves 0, while the controller below gets
        // the new value on every call.
        if (IsDrawnNormally()) {
            m_modelInstance->SetEffectFlags(kFadeEffect, kFadeEffectMask);
            m_memory &= ~kMemoryDrawnNormally;
        }
        m_modelInstance->SetControllerValue(kFadeController, m_invisibleVal);
        return;
    }
    // Comparing with exactly 0 works because UpdateInvisibility clamps there. The bit makes this
    // run once per return to full view.
    if (!IsDrawnNormally()) {
        m_modelInstance->SetEffectFlags(0u, kFadeEffectMask);
        m_memory |= kMemoryDrawnNormally;
        m_modelInstance->SetControllerValue(kFadeController, 1.0f);
    }
}

// --- Helpers -----------------------------------------------------------------------------

int32_t Sparg::CheckedBone(int32_t bone) const {
    // Stored indices can come from a saved game, so they are held against the present model's bone
    // count before use.
    return bone >= 0 && bone < m_boneCount ? bone : -1;
}

const char* Sparg::GetAmmoDef() const {
    const ScriptDict* def = GetDefTable();
    const char* name = def != nullptr ? def->GetStringDef("ammo_def", kDefaultAmmoDef) : kDefaultAmmoDef;
    // A missing table, a missing key and an empty name all end at the default definition.
    return name != nullptr && name[0] != '\0' ? name : kDefaultAmmoDef;
}

void Sparg::MakeVisible() {
    // The value itself is left alone, so the Sparg fades in over the next updates rather than
    // appearing at once.
    m_invisible = false;
    m_startInvisible = false;
}

void Sparg::StopMoving() {
    MonsterGoal goal;
    goal.Init(kGoalNone);
    MonsterNavigation::SetGoal(goal, this, 0);
}

void Sparg::ChaseEnemy() {
    MonsterGoal goal;
    goal.Init(kGoalEnemy);
    MonsterNavigation::SetGoal(goal, this, 0);
}

void Sparg::TurnTowardEnemy() {
    // The signed yaw goes in, unlike in UpdateAttackReady, because the side decides the turn.
    EnsureActivity(GetTurnActivity(m_yawToEnemy), true, true);
}

int32_t Sparg::GoToStateNextUpdate(int32_t state) {
    GoToState(state);
    return kStateResultYield;
}

bool Sparg::StrikeHitEnemy() const {
    BaseEntity* enemy = GetEnemy();
    // Without an enemy a strike counts as a miss, and so does one that hit only somebody else.
    if (enemy == nullptr) return false;
    for (int32_t i = 0; i < m_meleeAttack.GetHitCount(); ++i)
        if (m_meleeAttack.GetHitId(i) == enemy->m_id) return true;
    return false;
}

void Sparg::FireBolt(int32_t bone) {
    if (bone == -1) return;
    DisrupterProjectile* bolt = SpawnDisrupterProjectile(GetAmmoDef());
    if (bolt == nullptr) return;
    // The owner is set before the bolt is placed, so it is already known when the bolt is sent
    // off.
    bolt->SetOwner(this);
    PlaceBoltAtMuzzle(*bolt, GetBoneWorldTransform(bone), m_curAimingPoint, kSpargShotMaxCos);
}

// --- Installation ---------------------------------------------------------------------------

bool InstallSpargClass() {
    // The size and the factory must stay those of the same class, and the name must match the one
    // in ClassRecord.
    return InstallGameClass("Sparg", sizeof(Sparg), &CreateSparg, nullptr, nullptr);
}

} // namespace kyv::game

// BaseMonster: the class record, the data description, construction, spawn,
// load, save, activation, the state change with its lock, the squad hooks
// and the update with its think.
#include "creatures/monsters/BaseMonster.h"

#include <cmath>
#include <cstring>

#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "creatures/monsters/MonsterCvars.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "creatures/monsters/Squad.h"
#include "entities/SimpleGib.h"
#include "scene/Scene.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"

namespace kyv::game {

using namespace ai;

// Holds the behaviour shared by the creatures built on this base: its members' description for
// saving, keys, inputs and states, and the frame in Update. Update settles the dead, deactivated
// and dormant cases, lets Think refresh perception, run the state thread and follow the route, and
// then moves the body by the animation's move vector. Deactivation and dormancy are kept twice, in
// m_flags and in m_aiFlags for the AI manager, so both must change together. ChangeState refuses a
// script-locked creature unless forced, and gives up the squad slot on the way.
const NavPathSerializer g_navPathSerializer;

namespace {

// Bytes of one route point in the save image: 3 x f32, i32, f32, i32.
constexpr uint32_t kMonsterRoutePointBytes = 24;
// Two i32 stand ahead of the points, the last id and the point count. A route of 3 points
// therefore takes 8 + 3 * 24 = 80 bytes.
constexpr uint32_t kMonsterRouteHeaderBytes = 8;
// 180 divided by pi; dividing by it turns degrees into radians.
constexpr float kMonsterRadToDeg = 57.29578f;

float MonsterNow() {
    return GetGameTimer().GetGameTime();
}

using MonsterDesc = DataDescFor<BaseMonster>;
// Links members to level names, save data and state numbers. Points in time go through the
// game-time serializer rather than as plain floats. One handler may serve two states, as
// StateAttack does for STATE_MELEE_ATTACK and STATE_SIDEWAYS. The flag bytes, the last damage, the
// two memories and the best stimulus have no row here, because SaveState writes them itself.
constexpr DataDescEntry kMonsterEntries[] = {
    MonsterDesc::Output(&BaseMonster::m_diedEvent, "m_diedEvent", "OnDie"),
    MonsterDesc::Output(&BaseMonster::m_onLoad, "m_onLoad", "OnLoad"),
    MonsterDesc::Output(&BaseMonster::m_goalReachedEvent, "m_goalReachedEvent", "OnGoalReached"),
    MonsterDesc::Output(&BaseMonster::m_attackedEvent, "m_attackedEvent", "OnAttacked"),
    MonsterDesc::Output(&BaseMonster::m_harvestedEvent, "m_harvestedEvent", "OnHarvested"),
    MonsterDesc::Output(&BaseMonster::m_lostPlayerEvent, "m_lostPlayerEvent", "OnLostPlayer"),
    MonsterDesc::Output(&BaseMonster::m_lostEnemyEvent, "m_lostEnemyEvent", "OnLostEnemy"),
    MonsterDesc::Output(&BaseMonster::m_firstTimeSeePlayerEvent, "m_firstTimeSeePlayerEvent",
                        "OnFirstTimeSeePlayer"),
    MonsterDesc::Output(&BaseMonster::m_returnToIdleEvent, "m_returnToIdleEvent", "ReturnToIdleState"),

    MonsterDesc::Input<&BaseMonster::ActionActivateMonster>("ActionActivateMonster", "ActivateMonster"),
    MonsterDesc::Input<&BaseMonster::ActionDeactivateMonster>("ActionDeactivateMonster", "DeactivateMonster"),
    MonsterDesc::Input<&BaseMonster::ActionScriptRunTo>("ActionScriptRunTo", "ScriptRunTo"),
    MonsterDesc::Input<&BaseMonster::ActionScriptRunScaryTo>("ActionScriptRunScaryTo", "ScriptRunScaryTo"),
    MonsterDesc::Input<&BaseMonster::ActionForceScriptRunTo>("ActionForceScriptRunTo", "ForceScriptRunTo"),
    MonsterDesc::Input<&BaseMonster::ActionThreat>("ActionThreat", "Threat"),
    MonsterDesc::Input<&BaseMonster::ActionScriptRotateTo>("ActionScriptRotateTo", "ScriptRotateTo"),
    MonsterDesc::Input<&BaseMonster::ActionSetEnemy>("ActionSetEnemy", "SetEnemy"),
    MonsterDesc::Input<&BaseMonster::ActionDisableAmbush>("ActionDisableAmbush", "DisableAmbush"),
    MonsterDesc::Input<&BaseMonster::ActionSetActivity>("ActionSetActivity", "SetActivity"),
    MonsterDesc::Input<&BaseMonster::ActionSetActivityLooped>("ActionSetActivityLooped", "SetActivityLooped"),
    MonsterDesc::Input<&BaseMonster::ActionIgnoreEnemies>("ActionIgnoreEnemies", "IgnoreEnemies"),
    MonsterDesc::Input<&BaseMonster::ActionNonIgnoreEnemies>("ActionNonIgnoreEnemies", "NonIgnoreEnemies"),
    MonsterDesc::Input<&BaseMonster::ActionScriptAttack>("ActionScriptAttack", "ScriptAttack"),
    MonsterDesc::Input<&BaseMonster::ActionScriptPatrol>("ActionScriptPatrol", "ScriptPatrol"),
    MonsterDesc::Input<&BaseMonster::ActionIsolateFromSwarm>("ActionIsolateFromSwarm", "IsolateFromSwarm"),
    MonsterDesc::Input<&BaseMonster::ActionAddHealthBar>("ActionAddHealthBar", "AddHealthBar"),
    MonsterDesc::Input<&BaseMonster::ActionSetDamageable>("ActionSetDamageable", "SetDamageable"),
    MonsterDesc::Input<&BaseMonster::ActionSetUndamageable>("ActionSetUndamageable", "SetUndamageable"),

    MonsterDesc::State<&BaseMonster::StateIdle>("StateIdle", "STATE_IDLE", kStateIdle),
    MonsterDesc::State<&BaseMonster::StateCombat>("StateCombat", "STATE_COMBAT", kStateCombat),
    MonsterDesc::State<&BaseMonster::StateApproaching>("StateApproaching", "STATE_APPROACHING",
                                                       kStateApproaching),
    MonsterDesc::State<&BaseMonster::StateInvestigate>("StateInvestigate", "STATE_INVESTIGATE_SOUND",
                                                       kStateInvestigateSound),
    MonsterDesc::State<&BaseMonster::StateRotateToBestSound>("StateRotateToBestSound", "STATE_FACE_BESTSOUND",
                                                             kStateFaceBestSound),
    MonsterDesc::State<&BaseMonster::StateRotateToEnemy>("StateRotateToEnemy", "STATE_FACE_ENEMY",
                                                         kStateFaceEnemy),
    MonsterDesc::State<&BaseMonster::StateSeek>("StateSeek", "STATE_SEEK", kStateSeek),
    MonsterDesc::State<&BaseMonster::StateFlee>("StateFlee", "STATE_FLEE", kStateFlee),
    MonsterDesc::State<&BaseMonster::StateAttack>("StateAttack", "STATE_MELEE_ATTACK", kStateMeleeAttack),
    MonsterDesc::State<&BaseMonster::StatePain>("StatePain", "STATE_PAIN", kStatePain),
    MonsterDesc::State<&BaseMonster::StateDissolve>("StateDissolve", "STATE_DISSOLVE", kStateDissolve),
    MonsterDesc::State<&BaseMonster::StateRoam>("StateRoam", "STATE_ROAM", kStateRoam),
    MonsterDesc::State<&BaseMonster::StateEvade>("StateEvade", "STATE_EVADE", kStateEvade),
    MonsterDesc::State<&BaseMonster::StateScriptRunTo>("StateScriptRunTo", "STATE_SCRIPT_RUNTO",
                                                       kStateScriptRunTo),
    MonsterDesc::State<&BaseMonster::StateThreat>("StateThreat", "STATE_THREAT", kStateThreat),
    MonsterDesc::State<&BaseMonster::StateConvulsion>("StateConvulsion", "STATE_CONVULSION", kStateConvulsion),
    MonsterDesc::State<&BaseMonster::StateAttack>("StateAttack", "STATE_SIDEWAYS", kStateSideways),
    MonsterDesc::State<&BaseMonster::StateCastedAway>("StateCastedAway", "STATE_CASTED_AWAY", kStateCastedAway),
    MonsterDesc::State<&BaseMonster::StateScriptPatrol>("StateScriptPatrol", "STATE_SCRIPT_PATROL",
                                                        kStateScriptPatrol),
    MonsterDesc::State<&BaseMonster::StatePlayActivity>("StatePlayActivity", "STATE_PLAY_ACTIVITY",
                                                        kStatePlayActivity),
    MonsterDesc::State<&BaseMonster::StateSwarmIsolateStart>("StateSwarmIsolateStart", "STATE_SWARM_ISOLATE_START",
                                                             kStateSwarmIsolateStart),
    MonsterDesc::State<&BaseMonster::StateWaitInCover>("StateWaitInCover", "STATE_WAIT_IN_COVER",
                                                       kStateWaitInCover),
    MonsterDesc::State<&BaseMonster::StateCoverFromBestSound>("StateCoverFromBestSound",
                                                              "STATE_TAKE_COVER_FROM_BEST_SOUND",
                                                              kStateTakeCoverFromBestSound),
    MonsterDesc::State<&BaseMonster::StateCoverFromDamage>("StateCoverFromDamage", "STATE_TAKE_COVER_FROM_DAMAGE",
                                                           kStateTakeCoverFromDamage),
    MonsterDesc::State<&BaseMonster::StateCombatWait>("StateCombatWait", "STATE_COMBAT_WAIT", kStateIdleWait),

    MonsterDesc::Field(&BaseMonster::m_memory, "m_memory", kDescSaved),
    MonsterDesc::Custom<&BaseMonster::m_stateThread>("m_stateThread", kDescSaved, &g_stateThreadSerializer),
    MonsterDesc::Custom<&BaseMonster::m_stateTimer>("m_stateTimer", kDescSaved, &g_gameTimeSerializer),
    MonsterDesc::Field(&BaseMonster::m_startInactive, "m_startInactive", kDescKeyed | kDescSaved,
                       "start_inactive"),
    MonsterDesc::Field(&BaseMonster::m_ignoreDormant, "m_ignoreDormant", kDescKeyed | kDescSaved,
                       "ignore_dormant"),
    MonsterDesc::Field(&BaseMonster::m_notNeedDissolve, "m_notNeedDissolve", kDescKeyed | kDescSaved,
                       "corpse_not_dissolve"),
    MonsterDesc::Field(&BaseMonster::m_ambush, "m_ambush", kDescKeyed | kDescSaved, "start_ambush"),
    MonsterDesc::Field(&BaseMonster::m_deadBloodSplats, "m_deadBloodSplats", kDescSaved),
    MonsterDesc::Custom<&BaseMonster::m_lastDamageTime>("m_lastDamageTime", kDescSaved,
                                                        &g_gameTimeSerializer),
    MonsterDesc::Field(&BaseMonster::m_lastDamageDir, "m_lastDamageDir", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_castedAwayDir, "m_castedAwayDir", kDescSaved),
    MonsterDesc::Custom<&BaseMonster::m_nextPainTime>("m_nextPainTime", kDescSaved, &g_gameTimeSerializer),
    MonsterDesc::Field(&BaseMonster::m_autoFatalityProb, "m_autoFatalityProb", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_distToAttack, "m_distToAttack", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_distToFlee, "m_distToFlee", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_distToAware, "m_distToAware", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_distToFeel, "m_distToFeel", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_minDotProductToFace, "m_minDotProductToFace", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_yawToFace, "m_yawToFace", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_squad, "m_squad", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_squadName, "m_squadName", kDescKeyed | kDescSaved, "squad_name"),
    MonsterDesc::Field(&BaseMonster::m_squadSlot, "m_squadSlot", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_enemy, "m_enemy", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_scriptedEnemy, "m_scriptedEnemy", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_distToEnemy, "m_distToEnemy", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_distToEnemy2d, "m_distToEnemy2d", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_yawToEnemy, "m_yawToEnemy", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_enemyLastKnownPos, "m_enemyLastKnownPos", kDescSaved),
    MonsterDesc::Custom<&BaseMonster::m_timeLastLookPlayer>("m_timeLastLookPlayer", kDescSaved,
                                                            &g_gameTimeSerializer),
    MonsterDesc::Custom<&BaseMonster::m_timeLastLookNpc>("m_timeLastLookNpc", kDescSaved,
                                                         &g_gameTimeSerializer),
    MonsterDesc::Field(&BaseMonster::m_skipChangeEnemy, "m_skipChangeEnemy", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_patrolTarget, "m_patrolTarget", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_savePosition, "m_savePosition", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_idealYaw, "m_idealYaw", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_hearingSensitivity, "m_hearingSensitivity", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_bestSoundLocked, "m_bestSoundLocked", kDescSaved),
    MonsterDesc::Custom<&BaseMonster::m_goal>("m_goal", kDescSaved, &g_creatureGoalSerializer),
    MonsterDesc::Custom<&BaseMonster::m_route>("m_route", kDescSaved, &g_navPathSerializer),
    MonsterDesc::Custom<&BaseMonster::m_facingTargets>("m_facingTargets", kDescSaved,
                                                       &g_attentionListSerializer),
    MonsterDesc::Custom<&BaseMonster::m_timePathRebuildFail>("m_timePathRebuildFail", kDescSaved,
                                                             &g_gameTimeSerializer),
    MonsterDesc::Custom<&BaseMonster::m_timePathRebuildNext>("m_timePathRebuildNext", kDescSaved,
                                                             &g_gameTimeSerializer),
    MonsterDesc::Custom<&BaseMonster::m_nextSimplifyTime>("m_nextSimplifyTime", kDescSaved,
                                                          &g_gameTimeSerializer),
    MonsterDesc::Custom<&BaseMonster::m_lastRouteUpdateTime>("m_lastRouteUpdateTime", kDescSaved,
                                                             &g_gameTimeSerializer),
    MonsterDesc::Field(&BaseMonster::m_bDeathPose, "m_bDeathPose", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_corpseChestBone, "m_corpseChestBone", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_corpseCharge, "m_corpseCharge", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_corpseUser, "m_corpseUser", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_glowFadeoutTimer, "m_glowFadeoutTimer", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_glowFadeoutOnDeath, "m_glowFadeoutOnDeath", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_swarmIsolateFullTime, "m_swarmIsolateFullTime", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_swarmIsolateTimer, "m_swarmIsolateTimer", kDescSaved),
    MonsterDesc::Field(&BaseMonster::m_isolateHighlightTime, "m_isolateHighlightTime", kDescSaved),
    MonsterDesc::Custom<&BaseMonster::m_dormantTimer>("m_dormantTimer", kDescSaved, &g_gameTimeSerializer),
};

// --- Script methods ------------------------------------------------------------------

BaseMonster* MonsterOfCall(IScriptMethodCall& call) {
    // Argument 0 is the object the script called on; one of another class gives null, which both
    // script methods test for.
    return BaseMonster::Cast(call.GetObject(0, BaseMonster::ClassRecord()));
}

// Answers one value: the flag it was given.
int MonsterMethodSetActive(IScriptMethodCall& call) {
    // Argument 1 is the flag. It is pushed back even when the object is no monster, so the script
    // gets its one value in each case.
    const bool active = call.GetBool(1);
    if (BaseMonster* self = MonsterOfCall(call)) self->SetActive(active);
    call.PushBool(active);
    return 1;
}

int MonsterMethodIsStunned(IScriptMethodCall& call) {
    const BaseMonster* self = MonsterOfCall(call);
    // An object that is no monster answers false.
    call.PushBool(self != nullptr && self->IsStunned());
    return 1;
}

// The pair of nulls marks the end of the list.
const ScriptExportEntry kMonsterExports[] = {
    {"SetActive", &MonsterMethodSetActive},
    {"IsStunned", &MonsterMethodIsStunned},
    {nullptr, nullptr},
};

kyvUnk* CreateBaseMonster() {
    return new BaseMonster();
}

// A float of the table when it holds a finite one.
bool MonsterReadFloat(const ScriptDict& table, const char* key, float& out) {
    // Reads into a local first, so a missing key, a NaN or an infinity leaves the caller's value
    // untouched. Spawn relies on this to keep a member's earlier value when the definition doesn't
    // name it.
    float value = 0.0f;
    if (!table.GetFloat(key, value) || !std::isfinite(value)) return false;
    out = value;
    return true;
}

} // namespace

const DataDescHeader g_baseMonsterDataDesc =
    MakeDataDesc(kMonsterEntries, "BaseMonster", &g_baseCharacterDataDesc);

// --- The route serializer ---------------------------------------------------------------

bool NavPathSerializer::Save(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const {
    // Success is judged by the image having grown, so a write that adds no bytes counts as a
    // failed save.
    const uint32_t before = image.GetSize();
    static_cast<const NavPath*>(context.member)->Write(image);
    return image.GetSize() > before;
}

bool NavPathSerializer::Restore(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const {
    // The count is checked before anything is taken: a route is restored
    // whole or not at all.
    const uint32_t start = image.GetReadPos();
    // These two values are read here just to check them; every failure path puts the read position
    // back to where it started.
    int32_t lastId = -1;
    int32_t count = 0;
    if (!image.ReadValue(lastId) || !image.ReadValue(count)) {
        image.SetReadPos(start);
        return false;
    }
    // The range is tested before the count is cast to unsigned, where -1 would become 4294967295.
    // It also bounds the multiplication. A count of 5 needs 120 bytes still in the image.
    if (count < 0 || count > kNavPathPoints ||
        image.GetRemaining() < uint32_t(count) * kMonsterRoutePointBytes) {
        image.SetReadPos(start);
        return false;
    }
    // NavPath reads its own header, so the position goes back in front of the two values already
    // looked at.
    image.SetReadPos(start);
    NavPath route;
    route.Read(image);
    // The route must have taken exactly the bytes the count promises, 80 for 3 points. Anything
    // else would leave the members after it reading from the wrong place. The read went into a
    // local, so a refusal leaves the creature's route as it was.
    if (image.GetReadPos() - start != kMonsterRouteHeaderBytes + uint32_t(count) * kMonsterRoutePointBytes) {
        image.SetReadPos(start);
        return false;
    }
    static_cast<NavPath*>(context.member)->Assign(route);
    return true;
}

// --- Class ---------------------------------------------------------------------------

ClassInfo& BaseMonster::ClassRecord() {
    // Looked up once, on first use; the row has to be in the class table before the first monster
    // is constructed.
    static ClassInfo& record = *FindGameClass("BaseMonster");
    return record;
}

BaseMonster* BaseMonster::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<BaseMonster*>(object) : nullptr;
}

// The AI side is handed the entity side of this same object, so the two parts refer to each other
// without a lookup.
BaseMonster::BaseMonster() : AiCreature(static_cast<BaseEntity&>(*this)) {
    SetClass(&ClassRecord());
    m_hullType = 0;
    m_stateThread.SetOwner(this);
    // Two flag bytes share one name: BaseEntity::m_flags holds the entity's bits, plain m_flags
    // the monster's own. Dropping the qualifier would set a monster bit with an entity mask.
    BaseEntity::m_flags = uint8_t(BaseEntity::m_flags | kEntityDamageable);
    // A creature never hides anything from a line-of-sight test.
    m_flags2 = uint8_t(m_flags2 & ~kEntityBlocksSight);
    m_flags = 0;
    // A new creature gets the full delay before it may go dormant, even when it isn't in view.
    m_dormantTimer = MonsterNow() + kDormantDelay;
    m_goal.Init(kGoalNone);
}

BaseMonster::~BaseMonster() {
    m_diedEvent.Clear();
    m_onLoad.Clear();
    m_goalReachedEvent.Clear();
    m_attackedEvent.Clear();
    m_harvestedEvent.Clear();
    m_lostPlayerEvent.Clear();
    m_lostEnemyEvent.Clear();
    m_firstTimeSeePlayerEvent.Clear();
    m_returnToIdleEvent.Clear();
    m_stateThread.Destroy();
}

const DataDescHeader* BaseMonster::GetDataDesc() const {
    return &g_baseMonsterDataDesc;
}

// --- Spawn, load, save ---------------------------------------------------------------------

void BaseMonster::Spawn(const ScriptDict& def) {
    // The base spawn runs first; the monster's own keys are then read over what is already there.
    BaseCharacter::Spawn(def);
    m_stateThread.SetOwner(this);
    MonsterReadFloat(def, "attack_dist", m_distToAttack);
    MonsterReadFloat(def, "flee_dist", m_distToFlee);
    MonsterReadFloat(def, "aware_dist", m_distToAware);
    MonsterReadFloat(def, "dist_to_feel", m_distToFeel);
    float sector = 0.0f;
    if (MonsterReadFloat(def, "sector_to_face", sector)) {
        // The key gives the whole angle and the test needs half of it to each side. A sector of 90
        // stores 45 degrees and a minimum dot product of cos 45, about 0.707.
        m_yawToFace = sector * 0.5f;
        m_minDotProductToFace = std::cos(m_yawToFace / kMonsterRadToDeg);
    }
    // The hook sits in the middle on purpose of order: distances and facing are already read and
    // can be adjusted by it, while the keys below and the reset to idle come after it and win over
    // what it set.
    OnSpawned();
    MonsterReadFloat(def, "hearing_sensitivity", m_hearingSensitivity);
    MonsterReadFloat(def, "auto_fatality_prob", m_autoFatalityProb);
    m_stateThread.ResetToState(kStateIdle, 0.0f);

    // The definition's own table is preferred; the spawn table serves when there is no valid one.
    const ScriptDict* table = GetDefTable() != nullptr ? GetDefTable() : &def;
    // Set before the read, so a definition without the key gives -1 and not a value left from
    // before.
    m_corpseCharge = -1.0f;
    MonsterReadFloat(*table, "corpse_charge", m_corpseCharge);
    m_corpseChestBone = -1;
    const char* chestBone = table->GetStringDef("chest_bone", nullptr);
    // A bone can be looked up just on a loaded model. Without a model, or with no bone named, the
    // index stays at -1.
    if (chestBone != nullptr && chestBone[0] != '\0' && GetModel() != nullptr)
        m_corpseChestBone = FindBone(chestBone);
}

const ScriptDict* BaseMonster::GetDefTable() const {
    // Null covers both a missing definition and one whose table isn't valid, so callers need a
    // single test.
    return m_def != nullptr && m_def->m_table.IsValid() ? &m_def->m_table : nullptr;
}

float BaseMonster::ReadKeyFloat(const ScriptDict& table, const char* key, float fallback) {
    float value = fallback;
    // The fallback is the answer for a missing key and for a value that isn't finite.
    return MonsterReadFloat(table, key, value) ? value : fallback;
}

float BaseMonster::GetDefFloat(const char* key, float fallback) const {
    const ScriptDict* table = GetDefTable();
    float value = fallback;
    return table != nullptr && MonsterReadFloat(*table, key, value) ? value : fallback;
}

void BaseMonster::Precache() {
    PrecacheGibs(m_def);
}

bool BaseMonster::PostLoad() {
    // A failed base load stops here: OnLoad isn't fired and no squad is joined.
    if (!BaseCharacter::PostLoad()) return false;
    // Fired ahead of the squad lookup, so the creature isn't yet entered in its squad by the code
    // below when the output goes out.
    FireOutput(m_onLoad, this, this);
    if (!m_squadName.IsEmpty()) {
        EntityContainer* container = GetEntityContainer();
        BaseEntity* named = container != nullptr ? container->FindEntityByName(m_squadName.c_str()) : nullptr;
        // A name that finds nothing and one that finds an entity of another class both end in the
        // error. The load still succeeds, and the creature goes on without this squad.
        if (Squad* squad = Squad::Cast(named))
            Squad::AddMember(this, squad);
        else
            KYV_LOG_ERROR("'%s': Unknown squad name '%s'", GetName(), m_squadName.c_str());
    }
    return true;
}

bool BaseMonster::SaveState(BinaryBuffer& image) {
    if (!BaseCharacter::SaveState(image)) return false;
    // Packs four bytes into one word, m_flags lowest. Flags 0x05, frame 0x02, perception 0x10 and
    // hearing 0x01 give 0x01100205.
    const uint32_t flagWord = uint32_t(m_flags) | uint32_t(m_frameFlags) << 8 |
                              uint32_t(m_perceptionFlags) << 16 | uint32_t(m_hearingFlags) << 24;
    // The chain stops at the first write that fails. RestoreState reads in this same order, so a
    // change here needs the same change there.
    return image.WriteValue(flagWord) && m_lastDamage.SaveState(image) && m_entityMemory.SaveState(image) &&
           m_soundMemory.SaveState(image) && m_bestStimulus.Save(image);
}

bool BaseMonster::RestoreState(BinaryBuffer& image) {
    const bool restored = BaseCharacter::RestoreState(image);
    // Set before the base's answer is tested, so the state thread has its owner even after a
    // failed restore.
    m_stateThread.SetOwner(this);
    if (!restored) return false;
    uint32_t flagWord = 0;
    if (!image.ReadValue(flagWord)) return false;
    // Each cast keeps the low 8 bits after the shift. The word 0x01100205 gives back 0x05 here and
    // 0x02 for the frame flags.
    m_flags = uint8_t(flagWord);
    m_frameFlags = uint8_t(flagWord >> 8);
    m_perceptionFlags = uint8_t(flagWord >> 16);
    m_hearingFlags = uint8_t(flagWord >> 24);
    // The AI manager's view of the creature follows the restored flags.
    m_aiFlags = (m_aiFlags & ~(AiCreature::kAiInactive | AiCreature::kAiDormant)) |
                (IsDeactivated() ? AiCreature::kAiInactive : 0u) |
                (IsDormant() ? AiCreature::kAiDormant : 0u);
    // The order must match SaveState; these parts follow each other in the image with nothing
    // between them here.
    return m_lastDamage.RestoreState(image) && m_entityMemory.RestoreState(image) &&
           m_soundMemory.RestoreState(image) && m_bestStimulus.Restore(image);
}

void BaseMonster::Remove() {
    // Just a living creature gives up its squad ties at this point. The slot goes first, because
    // ReleaseSquadSlot finds the squad through m_squad, and after that the creature leaves the
    // squad.
    if (!IsDead()) {
        ReleaseSquadSlot();
        if (Squad* squad = GetSquad()) Squad::RemoveMember(squad, this, false);
        if (AIManager* manager = GetAIManager()) manager->ForgetVisibility(m_id);
    }
    BaseCharacter::Remove();
}

int32_t BaseMonster::GetUseableType() const {
    return IsDead() ? kUseableDead : kUseableAlive;
}

// --- The virtual operations' base answers --------------------------------------------

bool BaseMonster::IsHiddenFromCreatures() const {
    return false;
}

void BaseMonster::OnSquadMemberDied(BaseMonster* member) {
    (void)member;
}

int32_t BaseMonster::HasFatality() const {
    return 0;
}

void BaseMonster::StartFatality(BaseEntity* player) {
    (void)player;
}

void BaseMonster::FinishFatality(BaseEntity* player) {
    (void)player;
}

float BaseMonster::GetAccuracy(int32_t burstLength) const {
    (void)burstLength;
    // The same answer for each burst length.
    return 0.5f;
}

bool BaseMonster::IsStunned() const {
    return false;
}

void BaseMonster::PostThink() {}

void BaseMonster::OnSpawned() {}

// The argument runs opposite to SetActive's: true means the creature was just switched off.
void BaseMonster::OnActiveChanged(bool deactivated) {
    (void)deactivated;
}

void BaseMonster::Move(const Vec3& displacement, float dt) {
    // Update hands in a displacement already multiplied by the frame time; dt comes along for the
    // move step.
    MoveStep(displacement, dt);
}

void BaseMonster::ThinkExtras() {}

void BaseMonster::OnEnemyChanged() {}

void BaseMonster::OnEnemyLost() {}

void BaseMonster::OnPain() {}

bool BaseMonster::OnSpecialDamage(const DamageInfo& damage) {
    (void)damage;
    return false;
}

bool BaseMonster::CanGib(const DamageInfo& damage, int32_t flag) const {
    (void)damage, (void)flag;
    return false;
}

const char* BaseMonster::GetMaterialName() const {
    return "Flesh";
}

bool BaseMonster::ChangeState(int32_t state, bool force) {
    // A refusal changes nothing: the state, the squad slot and the lock all stay, and the caller
    // learns of it from the false.
    if (!force && IsScriptLocked()) return false;
    // A change of state also ends the script lock and wakes a dormant creature. A caller that
    // wants either to hold in the new state must set it after this call.
    m_flags = uint8_t(m_flags & ~(kFlagScriptLock | kFlagDormant));
    m_aiFlags &= ~AiCreature::kAiDormant;
    // The slot belonged to the old state, so the new one has to take its own.
    ReleaseSquadSlot();
    m_stateThread.Clear();
    m_stateThread.GotoState(state, 0.0f);
    return true;
}

int32_t BaseMonster::GetIdleState() const {
    // A creature with a patrol target goes back to its patrol instead of standing idle.
    return EntityId::IsValid(m_patrolTarget) ? kStateScriptPatrol : kStateIdle;
}

BaseEntity* BaseMonster::ChooseBetterEnemy(BaseEntity* best, BaseEntity* candidate) {
    (void)best, (void)candidate;
    return nullptr;
}

void BaseMonster::UpdateAttackReady() {
    // Cleared at each call, so a creature that wants this bit has to set it again afterwards.
    m_perceptionFlags = uint8_t(m_perceptionFlags & ~kPerceptFree);
    // The enemy must be faced and strictly closer than the attack distance, measured flat. With a
    // distance of 2, a faced enemy at 1.9 is ready to be attacked and one at exactly 2 is not.
    const bool ready = (m_perceptionFlags & kPerceptEnemyFaced) != 0 && m_distToEnemy2d < m_distToAttack;
    m_perceptionFlags =
        uint8_t(ready ? m_perceptionFlags | kPerceptCanAttack : m_perceptionFlags & ~kPerceptCanAttack);
}

int32_t BaseMonster::GetHeardStimulusMask() const {
    // A bit mask with bit 0 alone set.
    return 1;
}

int32_t BaseMonster::GetDeathActivity(const DamageInfo& damage) const {
    (void)damage;
    return 0;
}

int32_t BaseMonster::TranslateActivity(int32_t activity) const {
    return activity;
}

float BaseMonster::GetTurnSpeed() const {
    return 270.0f;
}

bool BaseMonster::HandleCorpse(const DamageInfo& damage) {
    (void)damage;
    return false;
}

// --- Activation, squad, enemy ------------------------------------------------------------

bool BaseMonster::IsDead() const {
    // Reads the entity's flag byte, not the monster's m_flags, which has no dead bit tested here.
    return (BaseEntity::m_flags & kEntityDead) != 0;
}

void BaseMonster::SetActive(bool active) {
    // A corpse can be neither switched on nor off, so its hit boxes and collision stay as they
    // are.
    if (IsDead()) return;
    if (active) {
        // These steps run at each activation, even for a creature that is active already; what
        // restarts its thinking is kept inside the test below.
        SetHidden(false);
        OnActiveChanged(false);
        SetCollisionEnabled(true);
        EnableHitBoxes(true);
        m_aiFlags &= ~AiCreature::kAiInactive;
        // Must come before the flag is cleared further down. It limits the restart to a real
        // change, so repeated activation neither resets the countdown nor pushes the dormant timer
        // on.
        if (IsDeactivated()) {
            if (AIManager* manager = GetAIManager()) manager->RequestRebalance();
            // With the countdown at 0, the next update takes it below zero and so runs a full
            // think.
            m_thinkCountdown = 0.0f;
            // A creature activated again thinks at its next update, even when
            // it had gone dormant; it may fall asleep again 5 s later.
            m_flags = uint8_t(m_flags & ~kFlagDormant);
            m_aiFlags &= ~AiCreature::kAiDormant;
            m_dormantTimer = MonsterNow() + kDormantDelay;
        }
        m_flags = uint8_t(m_flags & ~kFlagDeactivated);
        return;
    }
    SetHidden(true);
    OnActiveChanged(true);
    SetActivity(0, false, true, false);
    SetCollisionEnabled(false);
    EnableHitBoxes(false);
    // Both records of the inactive state are set here, this one for the AI manager and the flag
    // below for Update's early return.
    m_aiFlags |= AiCreature::kAiInactive;
    m_flags = uint8_t(m_flags | kFlagDeactivated);
}

Squad* BaseMonster::GetSquad() const {
    // Resolved from the id at each call, so the result shouldn't be kept across frames; an entity
    // that is no squad gives null.
    return Squad::Cast(EntityId::Get(m_squad));
}

bool BaseMonster::TakeSquadSlot(int32_t first, int32_t last) {
    Squad* squad = GetSquad();
    // Without a squad there is nobody to share slots with, so the request is granted and
    // m_squadSlot isn't touched.
    if (squad == nullptr) return true;
    // Squad::TakeSlot takes the last slot before the first, the reverse of this method's own
    // order.
    return Squad::TakeSlot(last, first, squad, m_enemy, m_squadSlot);
}

void BaseMonster::ReleaseSquadSlot() {
    // The value -1 means no slot is held. The squad is given m_enemy along with the slot, so
    // release it before the enemy changes.
    if (m_squadSlot != -1) {
        if (Squad* squad = GetSquad()) Squad::ReleaseSlot(squad, m_enemy, m_squadSlot);
    }
    // Reset even when the squad is gone, so a stale number isn't released later.
    m_squadSlot = -1;
}

BaseEntity* BaseMonster::GetEnemy() const {
    return EntityId::Get(m_enemy);
}

float BaseMonster::GetYaw() const {
    // The cast is there because the transform getter isn't const.
    const Matrix4& world = const_cast<BaseMonster*>(this)->GetWorldTransform();
    // Taken from the third row of the world matrix. An unrotated body gives 0, and a third row of
    // (-1, 0, 0) gives atan2(1, 0), which is 90 degrees.
    return std::atan2(-world.m[2][0], world.m[2][2]) * kMonsterRadToDeg;
}

float BaseMonster::GetYawTo(const Vec3& point) const {
    const Vec3 to = point - const_cast<BaseMonster*>(this)->GetWorldPosition();
    // The signed turn from the present yaw to the point, with -z as bearing 0. From yaw 0, a point
    // along -z gives 0, and one along +x has bearing 90 and so gives 0 - 90 = -90. From yaw 90
    // that same point gives 0.
    return WrapYaw(GetYaw() - std::atan2(to.x, -to.z) * kMonsterRadToDeg);
}

void BaseMonster::SeeEntity(BaseEntity* entity, const Vec3& position, BaseEntity* reporter, bool delayed,
                            bool share) {
    if (entity == nullptr) return;
    // The third argument tells first-hand sight from a report: it is true when this creature is
    // the reporter.
    m_entityMemory.Update(position, entity, reporter == this, delayed);
    // With sharing off the sighting stays in this creature's own memory.
    if (!share) return;
    if (Squad* squad = GetSquad()) Squad::ShareEnemy(squad, this, entity, position);
}

bool BaseMonster::IsAwake() {
    const bool drawn = IsVisible(kSeenViewMask);
    // Besides answering, the call refreshes the on-screen flag, so skipping it in a frame would
    // leave that flag stale.
    m_flags = uint8_t(drawn ? m_flags | kFlagOnScreen : m_flags & ~kFlagOnScreen);
    // A script-locked creature stays awake out of view, so its script can finish and Update
    // doesn't force it back to idle.
    if (drawn || IsScriptLocked()) return true;
    // Not drawn, it still counts as awake within this distance of the view; 30 applies when the
    // console variable gives no value.
    const float distance = CvarFloatOr("ai_monsterDistToUpdate", 30.0f);
    return GetScene().IsWithinViewDistance(GetWorldPosition(), distance);
}

// --- The update -------------------------------------------------------------------------------

void BaseMonster::Update() {
    // A dead creature takes none of the steps below: it fades its glow, then either plays out its
    // death pose and is removed, or is handled as a corpse.
    if (IsDead()) {
        if (m_glowFadeoutTimer > 0.0f) UpdateGlowFade();
        if (m_bDeathPose) {
            UpdateAnimationIfVisible();
            // The removed test guards against removing it a second time.
            if (!IsActivityFinished() || IsRemoved()) return;
            Remove();
            return;
        }
        UpdateCorpse();
        return;
    }
    if (IsDeactivated()) return;
    if (NpcThinkCvar().GetInt() == 0) return;
    const float dt = GetGameTimer().GetDelta();
    // In a frame without elapsed time nothing below would advance, so the whole update is skipped.
    if (dt == 0.0f) return;
    // While the isolation timer runs, UpdateSwarmIsolation may take over the frame; true from it
    // skips dormancy, thinking and movement.
    if (m_swarmIsolateTimer > 0.0f && UpdateSwarmIsolation()) return;
    if (m_isolateHighlightTime != 0.0f) UpdateIsolationPulse();

    const bool awake = IsAwake();
    // Sampled before the dormancy changes below. A creature that wakes in this frame first thinks
    // at the next update, and one that falls asleep now still thinks this once.
    const bool thinks = !IsDormant();
    // Either the creature's own key or the console variable keeps it from going dormant, and wakes
    // one that already is.
    if (m_ignoreDormant || NpcIgnoreDormantCvar().GetInt() != 0) {
        if (IsDormant()) {
            m_flags = uint8_t(m_flags & ~kFlagDormant);
            m_aiFlags &= ~AiCreature::kAiDormant;
            m_thinkCountdown = 0.0f;
            if (AIManager* manager = GetAIManager()) manager->RequestRebalance();
        }
    } else if (!awake) {
        // The timer is pushed on in each awake frame. With the 5 s delay, a creature last awake at
        // 100 s falls asleep at the first update after 105 s.
        if (!IsDormant() && MonsterNow() > m_dormantTimer) {
            // ChangeState clears the dormant marks, so they have to be set after it. The other
            // order would leave the creature awake.
            ChangeState(kStateIdle, true);
            m_flags = uint8_t(m_flags | kFlagDormant);
            m_aiFlags |= AiCreature::kAiDormant;
        }
    } else if (IsDormant()) {
        m_flags = uint8_t(m_flags & ~kFlagDormant);
        m_aiFlags &= ~AiCreature::kAiDormant;
        // Makes the first think after waking a full one rather than a light one.
        m_thinkCountdown = 0.0f;
        if (AIManager* manager = GetAIManager()) manager->RequestRebalance();
    }
    if (awake) m_dormantTimer = MonsterNow() + kDormantDelay;

    if (thinks) {
        // Each thinking frame starts as a light one; the flag is taken off again just when the
        // countdown runs out.
        m_flags = uint8_t(m_flags | kFlagLightThink);
        m_thinkCountdown -= dt;
        if (m_thinkCountdown <= 0.0f) {
            m_flags = uint8_t(m_flags & ~kFlagLightThink);
            // Adding the period, not setting it, carries the overshoot over: a countdown that
            // ended at -0.02 makes the next wait 0.02 shorter, so the average rate holds.
            m_thinkCountdown += kThinkPeriod;
            // After a frame longer than the period the sum is still not positive. The wait then
            // starts afresh, and missed full thinks aren't made up.
            if (m_thinkCountdown <= 0.0f) m_thinkCountdown = kThinkPeriod;
        }
        // Runs in light frames too; Think itself skips the route planning in those.
        Think();
        // A state may remove the creature, and then neither its animation nor its movement should
        // run.
        if (IsRemoved()) return;
    }

    // The animation's root motion moves the creature through its body: the
    // move step carries it, not the animation.
    const Vec3 before = GetWorldPosition();
    UpdateAnimation();
    // Puts back whatever the animation moved, so the movement isn't applied twice; an unchanged
    // position skips the call.
    if (!(GetWorldPosition() == before)) SetPos(before);
    // The move vector is a rate. At 2 units per second and a dt of 0.05, the step is 0.1 units.
    Move(GetMoveVector() * dt, dt);

    // Tested again because the state thread or the move may have killed or removed the creature
    // since the last check.
    if (thinks && !IsDead() && !IsRemoved()) PostThink();
}

void BaseMonster::Think() {
    // Perception comes first, so the state below decides on what the creature senses in this
    // frame.
    UpdatePerception();
    m_stateThread.Update();
    // A state may end the creature's life, and a dead one must not go on planning or walking.
    if (IsDead() || IsRemoved()) return;
    // Navigation is updated in full thinks alone, while the step along the route below runs in
    // light ones too, which keeps the walk smooth between plans.
    if (!IsLightThinkFrame()) MonsterNavigation::Update(this);
    // Needs a goal and no failed navigation; otherwise the creature isn't moved along a stale
    // route.
    if (m_goal.kind != kGoalNone && (m_frameFlags & kNavFailed) == 0) MoveAlongRoute();
    ThinkExtras();
    // Cleared last, so what perception, the state and navigation noted in these bits can be read
    // through to ThinkExtras. After an early return above they stay set.
    m_frameFlags = uint8_t(m_frameFlags & ~kFramePerThinkBits);
}

// --- Inputs ----------------------------------------------------------------------------------------

void BaseMonster::ActionActivateMonster(InputData& data) {
    (void)data;
    SetActive(true);
}

void BaseMonster::ActionDeactivateMonster(InputData& data) {
    (void)data;
    SetActive(false);
}

// --- Installation ----------------------------------------------------------------------------------

bool InstallBaseMonsterClass() {
    // Puts the factory, the object size and the script methods into the class row that ClassRecord
    // looks up, so it has to run before a monster is created.
    return InstallGameClass("BaseMonster", sizeof(BaseMonster), &CreateBaseMonster, nullptr, kMonsterExports);
}

} // namespace kyv::game

// PhantomEntity and HudPortrait: controllers from the linked entity, the
// reaction table, the deceleration tilt and the frame commands.
#include "entities/HudPortrait.h"

#include <algorithm>
#include <cmath>

#include "core/Cvar.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "render/ModelInstance.h"
#include "render/Sequence.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "world/entity/GameClasses.h"

namespace kyv::game {

using namespace ai;

// Plays reactions on an animated model: bits gathered in m_pending are turned into one activity at
// a time by HudPortrait::Update, which also feeds a smoothed slowing-down value into a pose
// parameter before the animation advances. Spawn fills the chances that ChooseReaction later
// tests, and this cvar decides separately whether a paired reaction uses its spoken or its plain
// activity. PhantomEntity, the base, passes the linked entity's rotation to the model.
// InstallPortraitClasses has to run before either class is constructed, since the constructors
// look up their class records.
Cvar g_headSpeechProbability("cl_headSpeechProbability", "0.5f", nullptr, CVAR_SAVED, 0.0f, 1.0f);

namespace {

constexpr int32_t kFrameInfoText = 40;

// Spawn stores the value of key i in m_probabilities[i] and Passes reads it by kProb index, so the
// order here must match those indices.
constexpr const char* kProbabilityKeys[HudPortrait::kProbabilityCount] = {
    "damage_taken_probability", "crit_taken_probability",   "crit_done_probability", "kill_enemy_probability",
    "kill_human_probability",   "kill_traffic_probability", "bonus_probability",
};

// The activities of the reaction table, looked up once.
struct PortraitActivities {
    int32_t rotLeft = LookupActivity("ROT_LEFT");
    int32_t rotRight = LookupActivity("ROT_RIGHT");
    int32_t crashSound = LookupActivity("CRASH_SOUND"), crash = LookupActivity("CRASH");
    int32_t evilSound = LookupActivity("EVIL_SOUND"), evil = LookupActivity("EVIL");
    int32_t peaceSound = LookupActivity("PEACE_SOUND"), peace = LookupActivity("PEACE");
    int32_t pain = LookupActivity("PAIN");
    // These two form a spoken and plain pair like the _SOUND ones: PAIN2 is the spoken half, PAIN1
    // the plain one.
    int32_t pain2 = LookupActivity("PAIN2"), pain1 = LookupActivity("PAIN1");
    int32_t critDoneSound = LookupActivity("CRIT_DONE_SOUND"), critDone = LookupActivity("CRIT_DONE");
    int32_t killEnemySound = LookupActivity("KILL_ENEMY_SOUND"), killEnemy = LookupActivity("KILL_ENEMY");
    int32_t killHumanSound = LookupActivity("KILL_HUMAN_SOUND"), killHuman = LookupActivity("KILL_HUMAN");
    int32_t killTrafficSound = LookupActivity("KILL_TRAFFIC_SOUND"),
            killTraffic = LookupActivity("KILL_TRAFFIC");
    int32_t bonusSound = LookupActivity("BONUS_SOUND"), bonus = LookupActivity("BONUS");
};

// The lookups run on the first call, not during static initialisation, and the indices are kept
// from then on.
const PortraitActivities& Activities() {
    static const PortraitActivities activities;
    return activities;
}

// One draw of the runtime generator as 0..1 (1 included).
float DrawUnit() {
    return float(Rand()) / float(kRandMax);
}

kyvUnk* CreatePhantomEntity() {
    return new PhantomEntity();
}
kyvUnk* CreateHudPortrait() {
    return new HudPortrait();
}

// AddReaction(flags): raises pending reactions.
int MethodAddReaction(IScriptMethodCall& call) {
    auto* self = static_cast<HudPortrait*>(call.GetObject(0, HudPortrait::ClassRecord()));
    const int32_t flags = call.GetInt(1);
    // A first argument that yields no HudPortrait makes the call do nothing.
    if (self != nullptr) self->AddReaction(uint32_t(flags));
    return 0;
}

// The null pair ends the table, which is handed over without a count.
const ScriptExportEntry kPortraitExports[] = {
    {"AddReaction", &MethodAddReaction},
    {nullptr, nullptr},
};

} // namespace

// --- PhantomEntity -----------------------------------------------------------

ClassInfo& PhantomEntity::ClassRecord() {
    // The lookup result is dereferenced unchecked and cached, so the class must already be
    // installed at the first call.
    static ClassInfo& record = *FindGameClass("PhantomEntity");
    return record;
}

PhantomEntity* PhantomEntity::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<PhantomEntity*>(object) : nullptr;
}

PhantomEntity::PhantomEntity() {
    SetClass(&ClassRecord());
}

void PhantomEntity::Spawn(const ScriptDict& defTable) {
    AnimatedEntity::Spawn(defTable);
    // Starts from the current value, so a table without the key leaves the field as it was.
    int32_t index = m_uiObjectIdx;
    if (defTable.GetInt("uiObjectIdx", index)) m_uiObjectIdx = index;
}

void PhantomEntity::UpdateModelIfVisible() {
    BaseEntity* linked = EntityId::Get(m_linked);
    if (linked != nullptr && m_modelInstance != nullptr) {
        // The raw x, y and z of the quaternion go out, not angles; w is dropped. A quarter turn
        // about y gives 0, 0.707, 0. Without a linked entity the controllers keep their last
        // values.
        const Quat rotation = linked->GetWorldRotation();
        m_modelInstance->SetControllerValue(0, rotation.x);
        m_modelInstance->SetControllerValue(1, rotation.y);
        m_modelInstance->SetControllerValue(2, rotation.z);
    }
    AnimatedEntity::UpdateModelIfVisible();
}

// --- HudPortrait ---------------------------------------------------------------

ClassInfo& HudPortrait::ClassRecord() {
    static ClassInfo& record = *FindGameClass("HudPortrait");
    return record;
}

HudPortrait* HudPortrait::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<HudPortrait*>(object) : nullptr;
}

HudPortrait::HudPortrait() {
    // Replaces the PhantomEntity record that the base constructor has just set.
    SetClass(&ClassRecord());
}

void HudPortrait::Spawn(const ScriptDict& defTable) {
    PhantomEntity::Spawn(defTable);
    for (int32_t i = 0; i < kProbabilityCount; ++i) {
        const ScriptValueType type = defTable.GetValueType(kProbabilityKeys[i]);
        // An absent key keeps the probability the field already has; a present one is always
        // stored, clamped, so 1.7 becomes 1.
        if (type == ScriptValueType::Nil || type == ScriptValueType::Unknown) continue;
        double value = 0.0;
        // A text, a table or a number that is no number reads 0: never react.
        if (type != ScriptValueType::Number || !defTable.GetNumber(kProbabilityKeys[i], value) ||
            std::isnan(value))
            value = 0.0;
        m_probabilities[i] = float(std::clamp(value, 0.0, 1.0));
    }
}

bool HudPortrait::Passes(int32_t which) const {
    // Strictly greater, so probability 0 never passes, even on a draw of 0.
    return m_probabilities[which] > DrawUnit();
}

void HudPortrait::StartPair(int32_t spoken, int32_t plain) {
    const bool speak = g_headSpeechProbability.GetFloat() > DrawUnit();
    SetActivity(speak ? spoken : plain, false, true, false);
}

// The order of the tests is the priority, and at most one activity starts per call. Turns, crash,
// evil and peace need no draw; for the rest a failed draw falls through to the next pending bit.
// With damage at 0 and bonus at 1, both pending, the bonus plays.
void HudPortrait::ChooseReaction() {
    const PortraitActivities& a = Activities();
    const uint32_t p = m_pending;
    if ((p & kTurnLeft) != 0) return SetActivity(a.rotLeft, true, true, false);
    if ((p & kTurnRight) != 0) return SetActivity(a.rotRight, true, true, false);
    if ((p & kCrash) != 0) return StartPair(a.crashSound, a.crash);
    if ((p & kEvil) != 0) return StartPair(a.evilSound, a.evil);
    if ((p & kPeace) != 0) return StartPair(a.peaceSound, a.peace);
    if ((p & kDamageTaken) != 0 && Passes(kProbDamageTaken)) return SetActivity(a.pain, false, true, false);
    if ((p & kCritTaken) != 0 && Passes(kProbCritTaken)) return StartPair(a.pain2, a.pain1);
    if ((p & kCritDone) != 0 && Passes(kProbCritDone)) return StartPair(a.critDoneSound, a.critDone);
    if ((p & kKillEnemy) != 0 && Passes(kProbKillEnemy)) return StartPair(a.killEnemySound, a.killEnemy);
    if ((p & kKillHuman) != 0 && Passes(kProbKillHuman)) return StartPair(a.killHumanSound, a.killHuman);
    if ((p & kKillTraffic) != 0 && Passes(kProbKillTraffic))
        return StartPair(a.killTrafficSound, a.killTraffic);
    if ((p & kBonus) != 0 && Passes(kProbBonus)) return StartPair(a.bonusSound, a.bonus);
    // Reached when no reaction was picked; an unfinished activity is left running instead of being
    // restarted.
    if (IsActivityFinished()) SetActivity(kActivityIdle, true, true, false);
}

void HudPortrait::TrackDeceleration(float dt) {
    const float speed = std::max(Dot(GetLinearVelocity(), GetDir()) - kSpeedFloor, 0.0f);
    // Positive while slowing; a loss of 10 units of speed per second gives the full 1. With dt
    // 0.02, a drop from 15 to 14.9 gives 0.1 / 0.2 = 0.5, and the next line moves a smoothed value
    // of 0 to 0.04. dt must not be 0, which Update ensures.
    const float d = std::clamp((m_previousSpeed - speed) / (dt * 10.0f), -1.0f, 1.0f);
    m_smoothedDecel += (d - m_smoothedDecel) * dt * 4.0f;
    m_previousSpeed = speed;
}

void HudPortrait::Update() {
    // While disabled, the pending bits, the tracked speed and the pose value stay untouched.
    if (!m_enabled) {
        EnsureActivity(kActivityIdle, true, true);
        UpdateAnimationIfVisible();
        return;
    }
    // A reaction in progress is never cut short here; new ones wait for idle or for its end.
    if (m_currentActivity == kActivityIdle || m_currentActivity == kActivityNoneId || IsActivityFinished())
        ChooseReaction();
    // Cleared after the choice, used or not, so a masked event raised during a running reaction is
    // lost. Bits outside the mask stay pending.
    m_pending &= ~kDroppedEachFrame;
    const float dt = GetGameTimer().GetDelta();
    if (dt != 0.0f) TrackDeceleration(dt);
    SetPoseParameter(kPoseAimPitch, m_smoothedDecel);
    UpdateAnimationIfVisible();
}

void HudPortrait::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    if (command.command == kFrameSound) {
        const float now = GetGameTimer().GetGameTime();
        // Sounds too close to the last accepted one are swallowed before the base sees them. The
        // time is stored only on acceptance, so rejected ones do not extend the wait.
        if (now - m_lastSoundTime < kSoundInterval) return;
        m_lastSoundTime = now;
    } else if (command.command == kFrameInfoText) {
        // This command is handled entirely here and never reaches the base, even when the text,
        // the script server or the UI table is missing.
        if (command.params == nullptr || command.params[0] == '\0') return;
        ScriptServer& server = GetScriptServer();
        if (!server.IsStarted()) return;
        ScriptDict ui;
        if (!server.GetGlobals().GetTable("UI", ui)) return;
        if (ui.BeginFieldCall("ShowInfoTextById")) {
            ui.PushArgString(command.params);
            ui.EndCall();
        }
        return;
    }
    PhantomEntity::HandleFrameCommand(command, seconds);
}

bool InstallPortraitClasses() {
    // The result is held back so that HudPortrait is installed even when this one fails; success
    // needs both.
    bool ok =
        InstallGameClass("PhantomEntity", sizeof(PhantomEntity), &CreatePhantomEntity, nullptr, nullptr);
    return InstallGameClass("HudPortrait", sizeof(HudPortrait), &CreateHudPortrait, nullptr,
                            kPortraitExports) &&
           ok;
}

} // namespace kyv::game

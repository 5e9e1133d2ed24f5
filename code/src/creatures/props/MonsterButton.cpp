// MonsterButton: the class record, the data description (two inputs, the
// output and two states), construction, spawn, post-load, the trigger box
// and its damage, the glow, the highlight, the debug view and the body.
#include "creatures/props/MonsterButton.h"

#include "render/DebugDraw.h"
#include "render/Material.h"
#include "render/ModelInstance.h"
#include "script/ScriptDict.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"

namespace kyv::game {

using namespace ai;

namespace {

// Activities the button plays.
constexpr int32_t kButtonActIdle = 1;
// OPEN and CLOSE are requested with a false second argument, so they play once and their states
// can wait for the end, while IDLE is requested with true and loops.
constexpr int32_t kButtonActOpen = 7;
constexpr int32_t kButtonActClose = 8;

using MonsterButtonDesc = DataDescFor<MonsterButton>;
// The two State rows pair the ids that Activate and ActionOpen hand to GotoState with the
// functions that run them. m_startClosed is the one member here that a map can also set, through
// start_closed.
constexpr DataDescEntry kMonsterButtonEntries[] = {
    MonsterButtonDesc::Custom<&MonsterButton::m_stateThread>("m_stateThread", kDescSaved,
                                                             &g_stateThreadSerializer),
    MonsterButtonDesc::Field(&MonsterButton::m_triggerHalfExtents, "m_triggerHalfExtents", kDescSaved),
    MonsterButtonDesc::Field(&MonsterButton::m_triggerTranslation, "m_triggerTranslation", kDescSaved),
    MonsterButtonDesc::Field(&MonsterButton::m_startClosed, "m_startClosed", kDescSaved | kDescKeyed,
                             "start_closed"),
    MonsterButtonDesc::Field(&MonsterButton::m_disabled, "m_disabled", kDescSaved),
    MonsterButtonDesc::Field(&MonsterButton::m_needAlienViewGlow, "m_needAlienViewGlow", kDescSaved),
    MonsterButtonDesc::Input<&MonsterButton::ActionActivateAndClose>("ActionActivateAndClose",
                                                                     "ActivateAndClose"),
    MonsterButtonDesc::Input<&MonsterButton::ActionOpen>("ActionOpen", "Open"),
    MonsterButtonDesc::Output(&MonsterButton::m_activatedEvent, "m_activatedEvent", "OnActivated"),
    MonsterButtonDesc::State<&MonsterButton::StateClosing>("StateClosing", "STATE_CLOSING", kStateClosing),
    MonsterButtonDesc::State<&MonsterButton::StateOpening>("StateOpening", "STATE_OPENING", kStateOpening),
};
// constinit makes the compiler build the header, so it is ready before any dynamic initialisation
// runs. The last argument chains it to the animated entity's own description.
constinit const DataDescHeader kMonsterButtonDataDesc =
    MakeDataDesc(kMonsterButtonEntries, "MonsterButton", &g_animatedEntityDataDesc);

kyvUnk* CreateMonsterButton() {
    return new MonsterButton();
}

// A vector key of the definition; the fallback without it or for a value
// that is not a finite vector.
Vec3 MonsterButtonVecKey(const ScriptDict& def, const char* key, const Vec3& fallback) {
    Vec3 value;
    // A NaN let through here would end up in the trigger box, where each comparison in TakeDamage
    // would fail and the button could not be hit.
    if (!def.IsValid() || !def.GetVec3(key, value) || !IsFinite(value)) return fallback;
    return value;
}

} // namespace

// The class row is looked up on the first call and the reference kept from then on. The row must
// therefore exist before the first button is constructed, since the lookup's result is
// dereferenced directly.
ClassInfo& MonsterButton::ClassRecord() {
    static ClassInfo& record = *FindGameClass("MonsterButton");
    return record;
}

MonsterButton* MonsterButton::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<MonsterButton*>(object) : nullptr;
}

MonsterButton::MonsterButton() {
    SetClass(&ClassRecord());
    // The bit is added to the flags the base constructor set, and the cast narrows the int result
    // of the OR back to the member's type.
    m_flags = uint8_t(m_flags | kEntityDamageable);
    m_stateThread.SetOwner(this);
}

const DataDescHeader* MonsterButton::GetDataDesc() const {
    return &kMonsterButtonDataDesc;
}

void MonsterButton::Spawn(const ScriptDict& defTable) {
    AnimatedEntity::Spawn(defTable);
    m_stateThread.SetOwner(this);
    SetActivity(kButtonActIdle, true, true, false);
    // The fallback is a full size too, so it is halved like a given value: a trigger of 2 1 4
    // gives half extents 1, 0.5, 2, and no key gives 0.5 on each axis.
    m_triggerHalfExtents = MonsterButtonVecKey(defTable, "trigger", Vec3{1.0f, 1.0f, 1.0f}) * 0.5f;
    m_triggerTranslation = MonsterButtonVecKey(defTable, "trigger_pos", Vec3{});
}

// The animation goes first so that the states, which read the cycle and whether the activity still
// plays, set the glow from the same pose this update shows.
void MonsterButton::Update() {
    UpdateAnimationIfVisible();
    m_stateThread.Update();
}

bool MonsterButton::PostLoad() {
    const bool loaded = AnimatedEntity::PostLoad();
    // This goes through SetDisabled and not Activate, so a button that starts closed fires no
    // OnActivated and queues no closing.
    if (m_startClosed) SetDisabled(true);
    return loaded;
}

void MonsterButton::DrawDebug() {
    AnimatedEntity::DrawDebug();
    Vec3 min;
    Vec3 max;
    GetTriggerBox(min, max);
    // The corners are already in world space, hence the identity transform.
    rend::DebugDrawBox(BoundingBox{min, max}, Matrix4::Identity(),
                       m_disabled ? kDisabledBoxColour : kEnabledBoxColour);
}

void MonsterButton::GetTriggerBox(Vec3& min, Vec3& max) {
    // The offset is added in world axes, whatever way the entity faces. An entity at 10 0 0 with
    // offset 0 1 0 and half extents 0.5 gets the box 9.5 0.5 -0.5 to 10.5 1.5 0.5.
    const Vec3 centre = GetWorldPosition() + m_triggerTranslation;
    min = centre - m_triggerHalfExtents;
    max = centre + m_triggerHalfExtents;
}

void MonsterButton::TakeDamage(const DamageInfo& damage) {
    // Hits are dropped from the press until the opening has finished, because StateOpening clears
    // the flag as its last act.
    if (m_disabled) return;
    Vec3 min;
    Vec3 max;
    GetTriggerBox(min, max);
    const Vec3& at = damage.m_position;
    // Written as "inside" so that a position that is no number stays out.
    const bool inside =
        at.x >= min.x && at.x <= max.x && at.y >= min.y && at.y <= max.y && at.z >= min.z && at.z <= max.z;
    if (inside) Activate(damage.m_attacker);
}

bool MonsterButton::InitPhysics() {
    // A prop the level moves: kinematic, never static nor dynamic.
    m_physicsFlags = (m_physicsFlags & ~kDefPhysicsStatic) | kDefPhysicsKinematic;
    // The base call comes after the flags are changed, so that it works from the kinematic
    // setting.
    return AnimatedEntity::InitPhysics();
}

void MonsterButton::SetUseHighlight(int32_t level) {
    if (m_modelInstance == nullptr) return;
    // The pin is written in both cases, so a level of 0 clears an earlier highlight. With
    // m_needAlienViewGlow false even level 2 writes 0.
    m_modelInstance->SetPin(rend::PIN_User4, m_needAlienViewGlow && level > 0 ? 1u : 0u);
}

// Sets the look and the flag directly: the state thread is left alone and no output fires.
void MonsterButton::SetDisabled(bool on) {
    m_disabled = on;
    if (!on) {
        SetGlow(1.0f);
        SetActivity(kButtonActIdle, true, true, false);
        return;
    }
    SetGlow(0.0f);
    // The closed pose at once: CLOSE at its last position, already over (the
    // next animation step lets it go and the bones keep the pose).
    SetActivity(kButtonActClose, false, true, false);
    // Without a sequence there is no time to move and no pose to apply, but the button is already
    // disabled and its glow off.
    if (m_sequence == nullptr) return;
    // The blend is dropped so that the pose is CLOSE's alone, with nothing of the earlier activity
    // mixed in.
    m_blendSequence = nullptr;
    m_blendFactor = 0.0f;
    // Both times get the same value, so no stretch of the sequence counts as just played.
    m_localTime = m_prevLocalTime = kLastCyclePosition;
    m_lastFrame = true;
    ApplyCurrentPose();
}

void MonsterButton::SetGlow(float value) {
    if (m_modelInstance != nullptr) m_modelInstance->SetControllerValue(kGlowController, value);
}

// Does not test m_disabled itself; both callers, TakeDamage and ActionActivateAndClose, must do so
// first or a closed button would fire again.
void MonsterButton::Activate(BaseEntity* activator) {
    // Disabled at once: more hits before the closing's first step (a
    // shotgun's pellets) find the button pressed already.
    m_disabled = true;
    FireOutput(m_activatedEvent, activator, this);
    // Emptying the thread first leaves the closing as the one state to run.
    m_stateThread.Clear();
    m_stateThread.GotoState(kStateClosing, 0.0f);
}

void MonsterButton::ActionActivateAndClose(InputData& data) {
    if (!m_disabled) Activate(data.activator);
}

void MonsterButton::ActionOpen(InputData& data) {
    (void)data;
    // The flag is also set while the button is still closing or already opening, so Open is
    // accepted then too: it cuts a closing short, and during an opening it merely queues
    // STATE_OPENING again.
    if (!m_disabled) return;
    m_stateThread.Clear();
    m_stateThread.GotoState(kStateOpening, 0.0f);
}

int32_t MonsterButton::StateClosing(int32_t& stage) {
    switch (stage) {
    case 0:
        m_disabled = true;
        // An activity that is already CLOSE is left running, so entering the state again does not
        // start the animation over.
        if (m_currentActivity != kButtonActClose) SetActivity(kButtonActClose, false, true, false);
        return StateContinueAt(1);
    default:
        if (IsActivityPlaying(kButtonActClose)) {
            // The glow fades as the animation advances: at cycle 0.25 it is 0.75.
            SetGlow(1.0f - GetCycle());
            return kStateResultWait;
        }
        return kStateResultDone;
    }
}

int32_t MonsterButton::StateOpening(int32_t& stage) {
    switch (stage) {
    case 0:
        // A second Open during the opening brings the thread back to stage 0; this test keeps OPEN
        // from jumping back to its start.
        if (m_currentActivity != kButtonActOpen) SetActivity(kButtonActOpen, false, true, false);
        return StateContinueAt(1);
    default:
        if (IsActivityPlaying(kButtonActOpen)) {
            SetGlow(GetCycle());
            return kStateResultWait;
        }
        SetActivity(kButtonActIdle, true, true, false);
        // Enabled at the very end, so a hit while OPEN plays cannot press the button.
        m_disabled = false;
        return kStateResultDone;
    }
}

bool InstallMonsterButtonClass() {
    // Fills the row that ClassRecord looks up. The last argument, where SimpleDoor passes its
    // script methods, is null because the button exports none.
    return InstallGameClass("MonsterButton", sizeof(MonsterButton), &CreateMonsterButton, nullptr, nullptr);
}

} // namespace kyv::game

// The SwitchLever: the class record, the data description (three inputs,
// four outputs, two states), use, the kinematic body, the highlight and the
// opening and closing states.
#include "creatures/props/SwitchLever.h"

#include "core/ClassInfo.h"
#include "render/Material.h"
#include "render/ModelInstance.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"

namespace kyv::game {

using namespace ai;

namespace {

// Activities the lever plays.
constexpr int32_t kSwitchLeverActOpen = 7;
constexpr int32_t kSwitchLeverActClose = 8;

using SwitchLeverDesc = DataDescFor<SwitchLever>;
// The two settings, reset_time and usable_many_times, are marked as keyed, while the user, the
// used mark and the state thread are marked as saved. The thread goes through its own serializer.
// The State rows tie the two methods to the ids that GotoState is given.
constexpr DataDescEntry kSwitchLeverEntries[] = {
    SwitchLeverDesc::Field(&SwitchLever::m_activator, "m_activator", kDescSaved),
    SwitchLeverDesc::Field(&SwitchLever::m_resetTime, "m_resetTime", kDescKeyed, "reset_time"),
    SwitchLeverDesc::Custom<&SwitchLever::m_stateThread>("m_stateThread", kDescSaved,
                                                         &g_stateThreadSerializer),
    SwitchLeverDesc::Field(&SwitchLever::m_usableManyTimes, "m_usableManyTimes", kDescKeyed,
                           "usable_many_times"),
    SwitchLeverDesc::Field(&SwitchLever::m_used, "m_used", kDescSaved),
    SwitchLeverDesc::Input<&SwitchLever::ActionUse>("ActionUse", "Use"),
    SwitchLeverDesc::Input<&SwitchLever::ActionSetUsable>("ActionSetUsable", "SetUsable"),
    SwitchLeverDesc::Input<&SwitchLever::ActionSetUnusable>("ActionSetUnusable", "SetUnusable"),
    SwitchLeverDesc::Output(&SwitchLever::m_usedEvent, "m_usedEvent", "OnUsed"),
    SwitchLeverDesc::Output(&SwitchLever::m_startUsingEvent, "m_startUsingEvent", "OnBeginUse"),
    SwitchLeverDesc::Output(&SwitchLever::m_startResetingEvent, "m_startResetingEvent", "OnBeginReset"),
    SwitchLeverDesc::Output(&SwitchLever::m_resetEvent, "m_resetEvent", "OnReset"),
    SwitchLeverDesc::State<&SwitchLever::StateOpen>("StateOpen", "STATE_OPEN", kStateOpen),
    SwitchLeverDesc::State<&SwitchLever::StateClose>("StateClose", "STATE_CLOSE", kStateClosed),
};

// The factory that InstallGameClass stores for the class name.
kyvUnk* CreateSwitchLever() {
    return new SwitchLever();
}

} // namespace

// Stands outside the unnamed namespace because the header declares it extern, so that other files
// can chain to it.
const DataDescHeader g_switchLeverDataDesc =
    MakeDataDesc(kSwitchLeverEntries, "SwitchLever", &g_animatedEntityDataDesc);

// --- Class ---------------------------------------------------------------------------

ClassInfo& SwitchLever::ClassRecord() {
    // Resolved once, on the first call. The class row has to exist by then, since the lookup's
    // result is dereferenced.
    static ClassInfo& record = *FindGameClass("SwitchLever");
    return record;
}

SwitchLever* SwitchLever::Cast(kyvUnk* object) {
    // Gives null for an object of another class, so callers test the result instead of the type.
    return IsKindOf(object, ClassRecord()) ? static_cast<SwitchLever*>(object) : nullptr;
}

SwitchLever::SwitchLever() {
    SetClass(&ClassRecord());
    // The states are methods of the lever, so the thread has to know its owner before Use sends it
    // to the first one.
    m_stateThread.SetOwner(this);
    // The cast is needed because the bitwise operation widens the byte to int.
    m_flags = uint8_t(m_flags | kEntityUsable);
    // Updated only while a use or a return runs.
    SetUpdating(false);
}

const DataDescHeader* SwitchLever::GetDataDesc() const {
    return &g_switchLeverDataDesc;
}

void SwitchLever::Update() {
    // The animation goes first, so that the states' test for a finished activity sees this frame's
    // progress and not the last one's.
    UpdateAnimationIfVisible();
    m_stateThread.Update();
}

bool SwitchLever::Use(BaseEntity* activator, BaseEntity* caller, int32_t value) {
    (void)caller, (void)value;
    // m_used is set as StateOpen begins and cleared at the end of StateClose. It therefore blocks
    // a new use through the opening, the wait and the return, and for good on a single-use lever.
    if (m_used) return false;
    SetUpdating(true);
    // The id is kept instead of a pointer, because the user may be gone by the time the later
    // outputs are fired.
    m_activator = activator != nullptr ? activator->m_id : EntityId();
    // Drops whatever the thread still holds, so that the use begins with STATE_OPEN alone, without
    // delay.
    m_stateThread.Clear();
    m_stateThread.GotoState(kStateOpen, 0.0f);
    return false;
}

int32_t SwitchLever::GetUseableType() const {
    return kUseableLever;
}

bool SwitchLever::InitPhysics() {
    // The flags must be right before the base makes the body from them. The static bit is cleared
    // first so that the two kinds are never set together.
    m_physicsFlags = (m_physicsFlags & ~kDefPhysicsStatic) | kDefPhysicsKinematic;
    return BaseEntity::InitPhysics();
}

void SwitchLever::SetUseHighlight(int32_t level) {
    if (m_modelInstance != nullptr) m_modelInstance->SetPin(rend::PIN_User4, level >= 1 ? 1u : 0u);
}

BaseEntity* SwitchLever::GetActivator() const {
    // Looked up afresh for each output, so a user who has vanished between OnBeginUse and OnUsed
    // gives null the second time.
    return GetPresentEntity(m_activator);
}

// --- Inputs -----------------------------------------------------------------------------

void SwitchLever::ActionUse(InputData& data) {
    // Goes straight to Use, which tests m_used but not kEntityUsable. A lever made unusable by
    // SetUnusable can thus still be worked by this input.
    Use(data.activator, this, data.value.ToInt());
}

void SwitchLever::ActionSetUsable(InputData& data) {
    (void)data;
    m_flags = uint8_t(m_flags | kEntityUsable);
}

void SwitchLever::ActionSetUnusable(InputData& data) {
    (void)data;
    // Changes the flag alone: a use that is already running goes on to its end.
    m_flags = uint8_t(m_flags & ~kEntityUsable);
}

// --- States ----------------------------------------------------------------------------

int32_t SwitchLever::StateOpen(int32_t& stage) {
    // The thread keeps the stage between runs. Stage 0 starts the animation and moves on to stage
    // 1, which is run again each update until the animation has played.
    switch (stage) {
    case 0:
        SetActivity(kSwitchLeverActOpen, false, true, false);
        FireOutput(m_startUsingEvent, GetActivator(), this);
        m_used = true;
        return StateContinueAt(1);
    case 1:
        // Wait keeps the stage, so the same test is made in the next update and OnUsed is fired
        // once, after the animation.
        if (!IsActivityFinished()) return kStateResultWait;
        FireOutput(m_usedEvent, GetActivator(), this);
        // With a reset_time of 3 the lever stays open for 3 s before STATE_CLOSE begins. m_used
        // stays true and the lever keeps updating meanwhile, because the thread is run from
        // Update.
        if (m_usableManyTimes) {
            m_stateThread.Clear();
            return m_stateThread.GotoState(kStateClosed, m_resetTime);
        }
        // Used for good: nothing more to update.
        SetUpdating(false);
        return kStateResultDone;
    default:
        return kStateResultDone;
    }
}

// Built like StateOpen, with the same user as activator: m_activator is not cleared, and Use
// cannot replace it while m_used is set.
int32_t SwitchLever::StateClose(int32_t& stage) {
    switch (stage) {
    case 0:
        SetActivity(kSwitchLeverActClose, false, true, false);
        FireOutput(m_startResetingEvent, GetActivator(), this);
        return StateContinueAt(1);
    case 1:
        if (!IsActivityFinished()) return kStateResultWait;
        FireOutput(m_resetEvent, GetActivator(), this);
        // This undoes what Use and StateOpen set up: the lever leaves the updating list, and with
        // m_used cleared the next Use passes its test.
        SetUpdating(false);
        m_used = false;
        return kStateResultDone;
    default:
        return kStateResultDone;
    }
}

// --- Installation -------------------------------------------------------------------------

bool InstallSwitchLeverClass() {
    // Must have run before ClassRecord is first called, as that looks up the row filled here.
    return InstallGameClass("SwitchLever", sizeof(SwitchLever), &CreateSwitchLever, nullptr, nullptr);
}

} // namespace kyv::game

// The logic base and the flow classes: counter, timer, map-load signal,
// relay and branch; the installation of every logic class.
#include "entities/LogicEntities.h"

#include "core/Log.h"
#include "render/DebugDraw.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/entity/Variant.h"

namespace kyv::game {

using namespace ai;

namespace {

constexpr float kLogicDebugRadius = 0.3f;
constexpr float kLogicDebugAlpha = 0.6f;
constexpr uint32_t kLogicDebugRed = 0xFFFF0000u;

using CounterDesc = DataDescFor<LogicCounter>;
// The two reached flags have no map key: they are CheckLimits' own state. Inputs are found by the
// quoted names, so the spelling "Substract" has to stay as it is for connections that use it.
constexpr DataDescEntry kCounterEntries[] = {
    CounterDesc::Field(&LogicCounter::m_curValue, "m_curValue", kDescKeyed, "current_value"),
    CounterDesc::Field(&LogicCounter::m_maxValue, "m_maxValue", kDescKeyed, "max_value"),
    CounterDesc::Field(&LogicCounter::m_minValue, "m_minValue", kDescKeyed, "min_value"),
    CounterDesc::Field(&LogicCounter::m_reachedMax, "m_reachedMax", kDescSaved),
    CounterDesc::Field(&LogicCounter::m_reachedMin, "m_reachedMin", kDescSaved),
    CounterDesc::Output(&LogicCounter::m_onChangedValue, "m_onChangedValue", "OnChangedValue"),
    CounterDesc::Output(&LogicCounter::m_onReachedMaxValue, "m_onReachedMaxValue", "OnReachedMaxValue"),
    CounterDesc::Output(&LogicCounter::m_onReachedMinValue, "m_onReachedMinValue", "OnReachedMinValue"),
    CounterDesc::Input<&LogicCounter::ActionAdd>("ActionAdd", "Add"),
    CounterDesc::Input<&LogicCounter::ActionSubstract>("ActionSubstract", "Substract"),
    CounterDesc::Input<&LogicCounter::ActionMultiply>("ActionMultiply", "Multiply"),
    CounterDesc::Input<&LogicCounter::ActionDivide>("ActionDivide", "Divide"),
    CounterDesc::Input<&LogicCounter::ActionSetCurValue>("ActionSetCurValue", "SetCurValue"),
    CounterDesc::Input<&LogicCounter::ActionSetMaxValue>("ActionSetMaxValue", "SetMaxValue"),
    CounterDesc::Input<&LogicCounter::ActionSetMinValue>("ActionSetMinValue", "SetMinValue"),
};
constinit const DataDescHeader kCounterDataDesc =
    MakeDataDesc(kCounterEntries, "LogicCounter", &g_baseEntityDataDesc);

using TimerDesc = DataDescFor<LogicTimer>;
// ActionReset answers to "ResetTimer", not "Reset"; the other inputs use their method's name
// without the prefix.
constexpr DataDescEntry kTimerEntries[] = {
    TimerDesc::Field(&LogicTimer::m_disabled, "m_disabled", kDescKeyed, "disabled"),
    TimerDesc::Field(&LogicTimer::m_timeout, "m_timeout", kDescKeyed, "timeout"),
    TimerDesc::Output(&LogicTimer::m_onTimer, "m_onTimer", "OnTimer"),
    TimerDesc::Input<&LogicTimer::ActionEnable>("ActionEnable", "Enable"),
    TimerDesc::Input<&LogicTimer::ActionDisable>("ActionDisable", "Disable"),
    TimerDesc::Input<&LogicTimer::ActionToggle>("ActionToggle", "Toggle"),
    TimerDesc::Input<&LogicTimer::ActionReset>("ActionReset", "ResetTimer"),
    TimerDesc::Input<&LogicTimer::ActionForceFire>("ActionForceFire", "ForceFire"),
    TimerDesc::Input<&LogicTimer::ActionSetTimeout>("ActionSetTimeout", "SetTimeout"),
};
constinit const DataDescHeader kTimerDataDesc =
    MakeDataDesc(kTimerEntries, "LogicTimer", &g_baseEntityDataDesc);

using MapLoadDesc = DataDescFor<LogicMapLoad>;
constexpr DataDescEntry kMapLoadEntries[] = {
    MapLoadDesc::Output(&LogicMapLoad::m_onLoad, "m_onLoad", "OnLoad"),
};
constinit const DataDescHeader kMapLoadDataDesc =
    MakeDataDesc(kMapLoadEntries, "LogicMapLoad", &g_baseEntityDataDesc);

using RelayDesc = DataDescFor<LogicRelay>;
constexpr DataDescEntry kRelayEntries[] = {
    RelayDesc::Field(&LogicRelay::m_disabled, "m_disabled", kDescKeyed, "disabled"),
    RelayDesc::Field(&LogicRelay::m_removeOnFire, "m_removeOnFire", kDescKeyed, "remove_on_fire"),
    RelayDesc::Output(&LogicRelay::m_onTrigger, "m_onTrigger", "OnTrigger"),
    RelayDesc::Input<&LogicRelay::ActionEnable>("ActionEnable", "Enable"),
    RelayDesc::Input<&LogicRelay::ActionDisable>("ActionDisable", "Disable"),
    RelayDesc::Input<&LogicRelay::ActionToggle>("ActionToggle", "Toggle"),
    RelayDesc::Input<&LogicRelay::ActionTrigger>("ActionTrigger", "Trigger"),
};
constinit const DataDescHeader kRelayDataDesc =
    MakeDataDesc(kRelayEntries, "LogicRelay", &g_baseEntityDataDesc);

using BranchDesc = DataDescFor<LogicBranch>;
// SetValue and Toggle change the value silently; the inputs ending in Test fire OnTrue or OnFalse.
constexpr DataDescEntry kBranchEntries[] = {
    BranchDesc::Field(&LogicBranch::m_value, "m_value", kDescKeyed, "value"),
    BranchDesc::Output(&LogicBranch::m_onTrue, "m_onTrue", "OnTrue"),
    BranchDesc::Output(&LogicBranch::m_onFalse, "m_onFalse", "OnFalse"),
    BranchDesc::Input<&LogicBranch::ActionSetValue>("ActionSetValue", "SetValue"),
    BranchDesc::Input<&LogicBranch::ActionSetValueTest>("ActionSetValueTest", "SetValueTest"),
    BranchDesc::Input<&LogicBranch::ActionToggle>("ActionToggle", "Toggle"),
    BranchDesc::Input<&LogicBranch::ActionToggleTest>("ActionToggleTest", "ToggleTest"),
    BranchDesc::Input<&LogicBranch::ActionTest>("ActionTest", "Test"),
};
constinit const DataDescHeader kBranchDataDesc =
    MakeDataDesc(kBranchEntries, "LogicBranch", &g_baseEntityDataDesc);

// Gives each class a plain function of one signature, which the rows in InstallLogicClasses can
// point to.
template <class T> kyvUnk* CreateLogic() { return new T(); }

} // namespace

// --- LogicBase ---------------------------------------------------------------------

ClassInfo& LogicBase::ClassRecord() {
    // Bound once, on the first call, and dereferenced, so InstallLogicClasses has to run before
    // any logic entity is built. The same holds for the other ClassRecord methods here.
    static ClassInfo& record = *FindGameClass("LogicBase");
    return record;
}

LogicBase::LogicBase() {
    // A derived constructor runs after this one and calls SetClass again with its own record, so
    // the most derived class is the one that stays.
    SetClass(&ClassRecord());
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
    // Logic entities start off the updating list. The timer and the map-load signal switch
    // updating back on in their constructors; counter, relay and branch act only on inputs.
    m_flags2 = uint8_t((m_flags2 | kEntityAlwaysVisible | kEntityPoseOnly) & ~kEntityUpdating);
    JoinUpdatingList(false);
}

uint32_t LogicBase::DebugColour() const { return kLogicDebugRed; }

void LogicBase::DrawDebug() {
    rend::DebugDrawSolidSphere(GetWorldTransform().GetTranslation(), kLogicDebugRadius, DebugColour(),
                               kLogicDebugAlpha);
}

// --- LogicCounter ------------------------------------------------------------------

ClassInfo& LogicCounter::ClassRecord() {
    static ClassInfo& record = *FindGameClass("LogicCounter");
    return record;
}

LogicCounter::LogicCounter() { SetClass(&ClassRecord()); }

const DataDescHeader* LogicCounter::GetDataDesc() const { return &kCounterDataDesc; }

// Every change of the counter goes through here with the new value not yet clamped. With a maximum
// of 10 and a value of 8, adding 5 gives x = 13: OnReachedMaxValue fires, 10 is stored and
// OnChangedValue fires. Adding 5 again gives 15: the flag keeps OnReachedMaxValue quiet, but
// OnChangedValue fires once more.
void LogicCounter::CheckLimits(float x, BaseEntity* activator) {
    if (x >= m_maxValue) {
        if (!m_reachedMax) {
            // The limit outputs go out before m_curValue is stored, OnChangedValue after it.
            FireOutput(m_onReachedMaxValue, activator, this);
            m_reachedMax = true;
        }
    } else if (x < m_maxValue) {
        // Dropping below the maximum arms the output again. A NaN fails both comparisons and
        // leaves the flag as it was.
        m_reachedMax = false;
    }
    // Tested apart from the maximum, so with equal limits a value that meets them can fire both
    // outputs in one call.
    if (x <= m_minValue) {
        if (!m_reachedMin) {
            FireOutput(m_onReachedMinValue, activator, this);
            m_reachedMin = true;
        }
    } else if (x > m_minValue) {
        m_reachedMin = false;
    }
    // The maximum is applied last and wins when the limits are crossed: with minimum 5 and maximum
    // 3, x = 4 becomes 5 and then 3.
    if (x < m_minValue) x = m_minValue;
    if (x > m_maxValue) x = m_maxValue;
    m_curValue = x;
    FireOutput(m_onChangedValue, activator, this);
}

void LogicCounter::ActionAdd(InputData& data) {
    // The sum is handed over and not stored here, so that CheckLimits sees the overshoot before it
    // clamps.
    CheckLimits(m_curValue + data.value.ToFloat(), data.activator);
}

void LogicCounter::ActionSubstract(InputData& data) {
    CheckLimits(m_curValue - data.value.ToFloat(), data.activator);
}

void LogicCounter::ActionMultiply(InputData& data) {
    CheckLimits(m_curValue * data.value.ToFloat(), data.activator);
}

void LogicCounter::ActionDivide(InputData& data) {
    const float divisor = data.value.ToFloat();
    float x = m_curValue;
    // A zero divisor is logged and leaves x at the current value. CheckLimits still runs, so
    // OnChangedValue fires even then.
    if (divisor == 0.0f)
        KYV_LOG_ERROR("Design error: divide by zero in LogicCounter '%s'", GetName());
    else
        x /= divisor;
    CheckLimits(x, data.activator);
}

void LogicCounter::ActionSetCurValue(InputData& data) { CheckLimits(data.value.ToFloat(), data.activator); }

void LogicCounter::ActionSetMaxValue(InputData& data) {
    m_maxValue = data.value.ToFloat();
    // The current value is tested against the new limit at once: lowering the maximum from 10 to 5
    // at a value of 8 stores 5 and fires OnReachedMaxValue. Raising it from 10 to 20 at a value of
    // 10 clears the flag, so the output can fire again.
    CheckLimits(m_curValue, data.activator);
}

void LogicCounter::ActionSetMinValue(InputData& data) {
    m_minValue = data.value.ToFloat();
    // Mirrors the maximum: raising the minimum from 0 to 3 at a value of 1 stores 3 and fires
    // OnReachedMinValue.
    CheckLimits(m_curValue, data.activator);
}

// --- LogicTimer --------------------------------------------------------------------

ClassInfo& LogicTimer::ClassRecord() {
    static ClassInfo& record = *FindGameClass("LogicTimer");
    return record;
}

LogicTimer::LogicTimer() {
    SetClass(&ClassRecord());
    // Undoes the base constructor's switch-off; without it Update would not run and the timer
    // would never fire by itself.
    SetUpdating(true);
}

const DataDescHeader* LogicTimer::GetDataDesc() const { return &kTimerDataDesc; }

void LogicTimer::Update() {
    // The map key can set m_disabled without going through Disable, so updating may still be on
    // here.
    if (m_disabled) return;
    FireOutput(m_onTimer, this, this);
    // Read again because what OnTimer sets off may have disabled this timer; the next wait starts
    // only if it is still enabled.
    if (!m_disabled) m_thinkDelay = m_timeout;
}

void LogicTimer::Enable() {
    SetUpdating(true);
    m_disabled = false;
    // The wait starts over at the full timeout, whatever was left when the timer was disabled.
    // Enabling a running timer restarts its wait too.
    m_thinkDelay = m_timeout;
}

void LogicTimer::Disable() {
    SetUpdating(false);
    // The flag goes along with the updating state because Update, Toggle, ResetTimer, ForceFire
    // and SetTimeout all decide by it.
    m_disabled = true;
}

void LogicTimer::ActionEnable(InputData& data) {
    (void)data;
    Enable();
}

void LogicTimer::ActionDisable(InputData& data) {
    (void)data;
    Disable();
}

void LogicTimer::ActionToggle(InputData& data) {
    (void)data;
    if (m_disabled)
        Enable();
    else
        Disable();
}

void LogicTimer::ActionReset(InputData& data) {
    (void)data;
    // Restarts the wait without firing; a disabled timer stays disabled.
    if (!m_disabled) m_thinkDelay = m_timeout;
}

void LogicTimer::ActionForceFire(InputData& data) {
    (void)data;
    if (m_disabled) return;
    // The timer names itself as activator, as in Update, so the sender's activator is not passed
    // on. The wait then starts over, and the forced firing takes the place of the pending one.
    FireOutput(m_onTimer, this, this);
    m_thinkDelay = m_timeout;
}

void LogicTimer::ActionSetTimeout(InputData& data) {
    // Stored even while disabled, so that a later Enable uses it. On a running timer the new wait
    // counts from now: with 2 seconds left, a timeout of 4 means 4 more seconds.
    m_timeout = data.value.ToFloat();
    if (m_disabled) return;
    SetUpdating(true);
    m_thinkDelay = m_timeout;
}

// --- LogicMapLoad ------------------------------------------------------------------

ClassInfo& LogicMapLoad::ClassRecord() {
    static ClassInfo& record = *FindGameClass("LogicMapLoad");
    return record;
}

LogicMapLoad::LogicMapLoad() {
    SetClass(&ClassRecord());
    SetUpdating(true);
}

const DataDescHeader* LogicMapLoad::GetDataDesc() const { return &kMapLoadDataDesc; }

void LogicMapLoad::Update() {
    // Fires on the first update and then removes itself, so the signal comes once. Remove goes
    // last so that the output leaves from an entity not yet removed.
    FireOutput(m_onLoad, this, this);
    Remove();
}

// --- LogicRelay --------------------------------------------------------------------

ClassInfo& LogicRelay::ClassRecord() {
    static ClassInfo& record = *FindGameClass("LogicRelay");
    return record;
}

LogicRelay::LogicRelay() { SetClass(&ClassRecord()); }

const DataDescHeader* LogicRelay::GetDataDesc() const { return &kRelayDataDesc; }

void LogicRelay::ActionEnable(InputData& data) {
    (void)data;
    m_disabled = false;
}

void LogicRelay::ActionDisable(InputData& data) {
    (void)data;
    m_disabled = true;
}

void LogicRelay::ActionToggle(InputData& data) {
    (void)data;
    m_disabled = !m_disabled;
}

void LogicRelay::ActionTrigger(InputData& data) {
    // A relay that removed itself still resolves until the container deletes
    // it; a second Trigger in that frame must not fire it again.
    if (m_disabled || IsRemoved()) return;
    // Passes on the activator it was given, so targets see who set off the chain and not the
    // relay. Removal waits until the output has been fired.
    FireOutput(m_onTrigger, data.activator, this);
    if (m_removeOnFire) Remove();
}

// --- LogicBranch -------------------------------------------------------------------

ClassInfo& LogicBranch::ClassRecord() {
    static ClassInfo& record = *FindGameClass("LogicBranch");
    return record;
}

LogicBranch::LogicBranch() { SetClass(&ClassRecord()); }

const DataDescHeader* LogicBranch::GetDataDesc() const { return &kBranchDataDesc; }

void LogicBranch::FireValue(BaseEntity* activator) {
    // Picks the output by the value as it stands now, so callers that change m_value must do so
    // before calling.
    FireOutput(m_value ? m_onTrue : m_onFalse, activator, this);
}

// Any integer other than 0 counts as true, negative ones included. No output fires.
void LogicBranch::ActionSetValue(InputData& data) { m_value = data.value.ToInt() != 0; }

void LogicBranch::ActionSetValueTest(InputData& data) {
    m_value = data.value.ToInt() != 0;
    FireValue(data.activator);
}

void LogicBranch::ActionToggle(InputData& data) {
    (void)data;
    m_value = !m_value;
}

void LogicBranch::ActionToggleTest(InputData& data) {
    m_value = !m_value;
    FireValue(data.activator);
}

// Reports the value without changing it, so repeated tests fire the same output.
void LogicBranch::ActionTest(InputData& data) { FireValue(data.activator); }

// --- Installation ------------------------------------------------------------------

bool InstallLogicClasses() {
    // The size and the factory in a row must belong to the same class, since they are registered
    // together under one name.
    struct Row {
        const char* name;
        uint32_t size;
        kyvUnk* (*create)();
    };
    const Row rows[] = {
        {"LogicBase", sizeof(LogicBase), &CreateLogic<LogicBase>},
        {"LogicCounter", sizeof(LogicCounter), &CreateLogic<LogicCounter>},
        {"LogicTimer", sizeof(LogicTimer), &CreateLogic<LogicTimer>},
        {"LogicMapLoad", sizeof(LogicMapLoad), &CreateLogic<LogicMapLoad>},
        {"LogicRelay", sizeof(LogicRelay), &CreateLogic<LogicRelay>},
        {"LogicBranch", sizeof(LogicBranch), &CreateLogic<LogicBranch>},
    };
    bool ok = true;
    // The call stands left of && so that it runs for every row; the other way round, one failure
    // would skip all later classes.
    for (const Row& row : rows) ok = InstallGameClass(row.name, row.size, row.create, nullptr, nullptr) && ok;
    // The same order again: the service classes are installed even when a row above failed, and
    // the result is true only if everything succeeded.
    return InstallLogicServiceClasses() && ok;
}

} // namespace kyv::game

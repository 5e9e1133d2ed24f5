// The Valve: the class record, the data description, spawn, turning by use,
// the fall back while nobody turns it, value and pose, the sounds and the
// kinematic body.
#include "creatures/props/Valve.h"

#include <algorithm>
#include <cmath>

#include "core/ClassInfo.h"
#include "core/Timer.h"
#include "creatures/player/PlayerCharacter.h"
#include "script/ScriptDict.h"
#include "sound/SoundSystem.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateThread.h"

namespace kyv::game {

using namespace ai;

namespace {

using ValveDesc = DataDescFor<Valve>;
// m_nextTimeToDecrease holds an absolute game time, not a duration, so it goes through
// g_gameTimeSerializer instead of being described as a plain field.
constexpr DataDescEntry kValveEntries[] = {
    ValveDesc::Field(&Valve::m_curValue, "m_curValue", kDescSaved),
    ValveDesc::Custom<&Valve::m_nextTimeToDecrease>("m_nextTimeToDecrease", kDescSaved,
                                                    &g_gameTimeSerializer),
    ValveDesc::Field(&Valve::m_increaseSpeed, "m_increaseSpeed", kDescSaved),
    ValveDesc::Field(&Valve::m_decreaseSpeed, "m_decreaseSpeed", kDescSaved),
    ValveDesc::Field(&Valve::m_startValue, "m_startValue", kDescSaved),
    ValveDesc::Field(&Valve::m_maxValue, "m_maxValue", kDescSaved),
    ValveDesc::Field(&Valve::m_minPoseValue, "m_minPoseValue", kDescSaved),
    ValveDesc::Field(&Valve::m_maxPoseValue, "m_maxPoseValue", kDescSaved),
    ValveDesc::Field(&Valve::m_resetTime, "m_resetTime", kDescKeyed, "reset_time"),
    ValveDesc::Field(&Valve::m_usableManyTimes, "m_usableManyTimes", kDescKeyed, "usable_many_times"),
    ValveDesc::Field(&Valve::m_used, "m_used", kDescSaved),
    ValveDesc::Field(&Valve::m_playWorkSoundOnDecrease, "m_playWorkSoundOnDecrease", kDescSaved),
    ValveDesc::Input<&Valve::ActionUse>("ActionUse", "Use"),
    ValveDesc::Output(&Valve::m_usedEvent, "m_usedEvent", "OnUsed"),
    ValveDesc::Output(&Valve::m_startUsingEvent, "m_startUsingEvent", "OnBeginUse"),
    ValveDesc::Output(&Valve::m_startResetingEvent, "m_startResetingEvent", "OnBeginReset"),
    ValveDesc::Output(&Valve::m_resetEvent, "m_resetEvent", "OnReset"),
};

kyvUnk* CreateValve() {
    return new Valve();
}

float ValveNow() {
    return GetGameTimer().GetGameTime();
}

} // namespace

const DataDescHeader g_valveDataDesc = MakeDataDesc(kValveEntries, "Valve", &g_animatedEntityDataDesc);

// --- Class ---------------------------------------------------------------------------

ClassInfo& Valve::ClassRecord() {
    // The lookup runs once, on the first call; the constructor and Cast then share the kept
    // reference.
    static ClassInfo& record = *FindGameClass("Valve");
    return record;
}

Valve* Valve::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Valve*>(object) : nullptr;
}

Valve::Valve() {
    SetClass(&ClassRecord());
    // Usable from construction on; Use clears this bit again once the value reaches the maximum.
    m_flags = uint8_t(m_flags | kEntityUsable);
}

const DataDescHeader* Valve::GetDataDesc() const {
    return &g_valveDataDesc;
}

void Valve::Spawn(const ScriptDict& defTable) {
    AnimatedEntity::Spawn(defTable);
    // Without a valid table the members keep the values they already have, and the valve still
    // gets its start value and pose below.
    if (defTable.IsValid()) {
        m_increaseSpeed = defTable.GetFloatDef("increase_speed", kDefaultIncreaseSpeed);
        m_decreaseSpeed = defTable.GetFloatDef("decrease_speed", kDefaultDecreaseSpeed);
        m_startValue = defTable.GetFloatDef("start_value", kDefaultStartValue);
        m_maxValue = defTable.GetFloatDef("max_value", kDefaultMaxValue);
        m_minPoseValue = defTable.GetFloatDef("min_pose_value", kDefaultMinPoseValue);
        m_maxPoseValue = defTable.GetFloatDef("max_pose_value", kDefaultMaxPoseValue);
    }
    m_curValue = m_startValue;
    // Looped: the wheel's pose is sampled through the playing sequence.
    SetActivity(kActivityIdle, true, true, false);
    ApplyValue();
}

void Valve::Update() {
    // While there is no current player the value does not fall and the animation does not advance.
    if (PlayerCharacter::GetCurrent() == nullptr) return;
    // Each effective Use moves this deadline ahead, so the fall starts only after the use calls
    // stop.
    if (ValveNow() > m_nextTimeToDecrease) {
        // Nobody has turned the valve for kDecreaseDelay.
        m_curValue -= m_decreaseSpeed * GetGameTimer().GetDelta();
        ApplyValue();
        // One request per fall: the flag is cleared here and set again by the next Use.
        if (m_playWorkSoundOnDecrease) {
            PlayWorkSound();
            m_playWorkSoundOnDecrease = false;
        }
    }
    UpdateAnimationIfVisible();
}

bool Valve::Use(BaseEntity* activator, BaseEntity* caller, int32_t value) {
    (void)caller, (void)value;
    // A finished valve still answers true but changes nothing, so OnUsed cannot fire a second
    // time.
    if (m_used) return true;
    const float now = ValveNow();
    // The turning starts anew.
    if (now > m_nextTimeToDecrease) PlayWorkSound();
    m_playWorkSoundOnDecrease = true;
    m_nextTimeToDecrease = now + kDecreaseDelay;
    // Each call adds one frame's share, so m_increaseSpeed is a true rate per second only when Use
    // is called once a frame.
    m_curValue += m_increaseSpeed * GetGameTimer().GetDelta();
    ApplyValue();
    // ApplyValue has already clamped the value, so a normal range finishes at exactly m_maxValue.
    // In an inverted range, say start 10 and max 5, the value stays 10 and the first use finishes
    // the valve.
    if (m_curValue >= m_maxValue) {
        m_flags = uint8_t(m_flags & ~kEntityUsable);
        // Update is what lowers the value, so turning updating off keeps the finished valve at its
        // end position.
        SetUpdating(false);
        m_used = true;
        PlaySoundFromDef("finish_sound", kFinishSoundKey, SOUND_CUE_3D, 1.0f);
        FireOutput(m_usedEvent, activator, this);
    }
    return true;
}

int32_t Valve::GetUseableType() const {
    return kUseableValve;
}

bool Valve::InitPhysics() {
    // The flags are changed before the base call so that it sees a kinematic body; the other
    // physics bits stay as they were.
    m_physicsFlags = (m_physicsFlags & ~kDefPhysicsStatic) | kDefPhysicsKinematic;
    return BaseEntity::InitPhysics();
}

void Valve::ActionUse(InputData& data) {
    // One input counts as a single use call, adding one frame's share of the turn rather than
    // completing it.
    Use(data.activator, this, data.value.ToInt());
}

// --- Value and pose ---------------------------------------------------------------------

void Valve::ApplyValue() {
    // min first: an inverted range (max_value below start_value) holds the
    // value at start_value, and a value that is not a number becomes it.
    m_curValue = std::max(m_startValue, std::min(m_curValue, m_maxValue));
    SetPoseParameter(kPoseParameter, GetPoseFor(m_curValue));
}

// Wraps the value into the pose range by whole periods. With a range of 0 to 360, 800 lies 440
// above, which rounds up to two periods and gives 80; -30 gives 330. Both ends count as inside, so
// 360 stays 360, and 720 also becomes 360, not 0.
float Valve::GetPoseFor(float value) const {
    const float low = m_minPoseValue;
    const float high = m_maxPoseValue;
    const float period = high - low;
    // The negated test also catches a period that is not a number; an empty or inverted range
    // would otherwise reach the divisions below.
    if (!(period > 0.0f) || !std::isfinite(period) || !std::isfinite(value)) return low;
    if (value >= low && value <= high) return value;
    // Whole periods at once (no loop: a value far outside the range takes
    // no longer than one near it); rounding may leave the result a hair
    // outside, which the clamp takes back.
    float pose = value;
    if (value > high)
        pose -= std::ceil((value - high) / period) * period;
    else
        pose += std::ceil((low - value) / period) * period;
    return std::clamp(pose, low, high);
}

void Valve::PlayWorkSound() {
    // Both Use and Update ask for this sound, so the check keeps one from restarting it while it
    // still plays.
    if (!IsSoundPlaying(kWorkSoundKey)) PlaySoundFromDef("work_sound", kWorkSoundKey, SOUND_CUE_3D, 1.0f);
}

// --- Installation -------------------------------------------------------------------------

bool InstallValveClass() {
    return InstallGameClass("Valve", sizeof(Valve), &CreateValve, nullptr, nullptr);
}

} // namespace kyv::game

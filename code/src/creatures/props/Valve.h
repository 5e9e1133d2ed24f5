#pragma once
// Valve: a usable wheel turned while it is used. Each use raises its value
// by increase_speed a second of frame time and answers true, so a user that
// keeps using it goes on turning; 0.1 s after the last use the value falls
// back by decrease_speed a second. The work sound plays when a turning
// starts anew and when the value starts falling. At max_value the valve is
// done for good: finish_sound, OnUsed (activator: the last user), no longer
// usable, off the updating list.
//
// The value stays within start_value..max_value; the model shows it through
// its pose parameter "User1" (kPoseParameter), brought into min_pose_value..
// max_pose_value by whole periods of that range's width (with the defaults
// the value runs from -180 to 540 and the wheel turns twice through
// -180..180). A range of no width, an inverted one or a value that is not a
// number shows min_pose_value.
//
// The valve updates only while an on-foot player exists. Its body is
// kinematic. reset_time, usable_many_times and the outputs OnBeginUse,
// OnBeginReset and OnReset are kept in the record for the levels that set
// them; the valve does not use them.
//
// Main thread only.
#include <cstdint>

#include "world/entity/ActionList.h"
#include "world/entity/AnimatedEntity.h"

namespace kyv::game {

// The data description of the Valve, chained to AnimatedEntity's.
extern const ai::DataDescHeader g_valveDataDesc;

class Valve : public ai::AnimatedEntity {
public:
    // GetUseableType.
    static constexpr int32_t kUseableValve = 7;
    // The pose parameter the wheel's sequences blend over: "User1" of the
    // renderer's pose parameter table.
    static constexpr int32_t kPoseParameter = 10;
    // The value falls this long after the last use.
    static constexpr float kDecreaseDelay = 0.1f;
    // Sound emitter cue keys: the work sound and the finish sound.
    static constexpr int32_t kWorkSoundKey = 6;
    static constexpr int32_t kFinishSoundKey = 0;

    // Definition defaults.
    static constexpr float kDefaultIncreaseSpeed = 30.0f;
    static constexpr float kDefaultDecreaseSpeed = 30.0f;
    static constexpr float kDefaultStartValue = -180.0f;
    static constexpr float kDefaultMaxValue = 540.0f;
    static constexpr float kDefaultMinPoseValue = -180.0f;
    static constexpr float kDefaultMaxPoseValue = 180.0f;

    static ClassInfo& ClassRecord();
    static Valve* Cast(kyvUnk* object);

    // Usable; updating (AnimatedEntity's).
    Valve();
    ~Valve() override = default;

    // --- Operations of the bases, in slot order -------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // AnimatedEntity's spawn, the six value keys (absent: the defaults), the
    // value at start_value, IDLE looped (the pose shows through it), value
    // and pose.
    void Spawn(const ScriptDict& defTable) override;
    // Nothing without an on-foot player. Otherwise, 0.1 s after the last
    // use, the value falls (the work sound when the fall starts); then the
    // animation.
    void Update() override;
    // One step of turning (see the header's top); nothing once done. Always
    // true.
    bool Use(ai::BaseEntity* activator, ai::BaseEntity* caller, int32_t value) override;
    // 7.
    int32_t GetUseableType() const override;
    // A kinematic body (never static) made as BaseEntity makes it.
    bool InitPhysics() override;

    // --- Inputs ---------------------------------------------------------------------
    // Use with the event's activator, the valve as caller and the event's
    // value (its integer; 0 without one).
    void ActionUse(ai::InputData& data);

    // --- Value and pose ----------------------------------------------------------------
    // Clamps the value into start_value..max_value (start_value when the
    // range is inverted) and sets the pose parameter from it.
    void ApplyValue();
    // The value brought into the pose range by whole periods.
    float GetPoseFor(float value) const;
    // The work sound on key 6 unless it plays there already.
    void PlayWorkSound();

    // --- The record (saved through the data description) ------------------------
    float m_curValue = kDefaultStartValue;
    float m_nextTimeToDecrease = 0.0f;
    float m_increaseSpeed = kDefaultIncreaseSpeed;
    float m_decreaseSpeed = kDefaultDecreaseSpeed;
    float m_startValue = kDefaultStartValue;
    float m_maxValue = kDefaultMaxValue;
    float m_minPoseValue = kDefaultMinPoseValue;
    float m_maxPoseValue = kDefaultMaxPoseValue;
    float m_resetTime = 0.0f;
    bool m_usableManyTimes = false;
    bool m_used = false;
    bool m_playWorkSoundOnDecrease = false;
    ai::ActionList m_usedEvent;
    ai::ActionList m_startUsingEvent;
    ai::ActionList m_startResetingEvent;
    ai::ActionList m_resetEvent;
};

// Fills the class table's "Valve" row; false when it could not.
bool InstallValveClass();

} // namespace kyv::game

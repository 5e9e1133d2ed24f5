#pragma once
// SwitchLever: a usable lever. The on-foot player (or the input "Use") flips
// it once: the lever plays OPEN, fires OnBeginUse as it starts and OnUsed
// when the animation has played. A lever usable many times then waits
// reset_time seconds, plays CLOSE (OnBeginReset) and is ready again when it
// has played (OnReset); a single-use lever stays used for good. Uses while
// the lever is in use or used up do nothing.
//
// The lever is usable (kEntityUsable) from its construction and not
// updating until a use starts; it leaves the updating list when its use
// (single) or its return (many times) has ended. Its body is kinematic.
// Outputs go out with the lever as the caller and the last user (resolved
// from its id: none when stale) as the activator.
//
// Main thread only.
#include <cstdint>

#include "world/entity/ActionList.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/EntityId.h"
#include "world/entity/StateThread.h"

namespace kyv::game {

// The data description of the SwitchLever, chained to AnimatedEntity's.
extern const ai::DataDescHeader g_switchLeverDataDesc;

class SwitchLever : public ai::AnimatedEntity {
public:
    // GetUseableType.
    static constexpr int32_t kUseableLever = 5;

    static ClassInfo& ClassRecord();
    static SwitchLever* Cast(kyvUnk* object);

    // Usable, not updating; the state thread's owner.
    SwitchLever();
    ~SwitchLever() override = default;

    // --- Operations of the bases, in slot order -------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // The animation (advanced when it matters, AnimatedEntity's rule), then
    // one run of the state thread.
    void Update() override;
    // Starts a use: nothing while the lever is in use or used up; otherwise
    // the lever joins the updating list, keeps the activator's id (-1 for
    // none) and goes to STATE_OPEN on a cleared thread. Always false: a
    // lever is not kept in use.
    bool Use(ai::BaseEntity* activator, ai::BaseEntity* caller, int32_t value) override;
    // 5.
    int32_t GetUseableType() const override;
    // A kinematic body (never static) made as BaseEntity makes it.
    bool InitPhysics() override;

    // --- Operations the lever adds ----------------------------------------------
    // With a model instance: pin User4 (the use highlight) 1 for a level of
    // 1 or more, else 0.
    virtual void SetUseHighlight(int32_t level);

    // --- Inputs ---------------------------------------------------------------------
    // Use with the event's activator, the lever as caller and the event's
    // value (its integer; 0 without one).
    void ActionUse(ai::InputData& data);
    void ActionSetUsable(ai::InputData& data);
    void ActionSetUnusable(ai::InputData& data);

    // --- States -------------------------------------------------------------------
    int32_t StateOpen(int32_t& stage);  // 6
    int32_t StateClose(int32_t& stage); // 8

    // The last user, null when none or stale.
    ai::BaseEntity* GetActivator() const;

    // --- The record (saved through the data description) ------------------------
    ai::EntityId m_activator;
    float m_resetTime = 0.0f;
    ai::EntityStateThread m_stateThread;
    bool m_usableManyTimes = false;
    bool m_used = false;
    ai::ActionList m_usedEvent;
    ai::ActionList m_startUsingEvent;
    ai::ActionList m_startResetingEvent;
    ai::ActionList m_resetEvent;
};

// Fills the class table's "SwitchLever" row; false when it could not.
bool InstallSwitchLeverClass();

} // namespace kyv::game

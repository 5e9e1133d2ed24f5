#pragma once
// MonsterButton: a button pressed by hitting it. Damage whose position lies
// in the button's trigger box (an axis-aligned box around the entity's
// position, never turned with it), or the input "ActivateAndClose", fires
// "OnActivated" and closes the button, which then stays disabled until the
// input "Open" opens it again. The button glows through its model's
// controller 0 while enabled (1 open, 0 closed) and takes no damage itself:
// its health never changes.
//
// States: STATE_CLOSING plays CLOSE (disabled from its first step), the glow
// following 1 - cycle; STATE_OPENING plays OPEN, the glow following the
// cycle, then IDLE looped and enabled.
//
// Definition keys: trigger (Vec3, the box's full size, 1 1 1; halved),
// trigger_pos (Vec3, the box centre's offset from the entity, 0 0 0); a
// value that is not a finite vector keeps the default. Map attribute:
// start_closed (the button starts closed and disabled).
//
// Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/entity/ActionList.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/StateThread.h"

namespace kyv::game {

class MonsterButton : public ai::AnimatedEntity {
public:
    // The model instance controller that carries the glow.
    static constexpr uint32_t kGlowController = 0;
    // The trigger box's colour in the debug view.
    static constexpr uint32_t kDisabledBoxColour = 0xFFFFFFFFu;
    static constexpr uint32_t kEnabledBoxColour = 0xFFFFFF00u;

    static ClassInfo& ClassRecord();
    static MonsterButton* Cast(kyvUnk* object);

    // Damageable (so that hits reach TakeDamage); updating, as every
    // animated entity.
    MonsterButton();
    ~MonsterButton() override = default;

    // --- Virtual operations, in their order --------------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // The animated entity's keys, IDLE looped, then trigger and trigger_pos.
    void Spawn(const ScriptDict& defTable) override;
    // The animation while seen, then the state thread.
    void Update() override;
    // The animated entity's post-load; with start_closed the button is
    // disabled (SetDisabled(true)).
    bool PostLoad() override;
    // The base's view and the trigger box (white disabled, yellow enabled).
    void DrawDebug() override;
    // Nothing while disabled; a hit inside the trigger box (bounds
    // included) fires OnActivated with the attacker as activator and starts
    // the closing. The health is never touched.
    void TakeDamage(const ai::DamageInfo& damage) override;
    // A kinematic body of the definition's kind.
    bool InitPhysics() override;

    // --- Added after the animated entity's operations -------------------------------
    // The model highlight (pin User4) while level > 0 and the glow may show;
    // cleared otherwise. Nothing without a model instance.
    virtual void SetUseHighlight(int32_t level);

    // Disabled: the glow off and CLOSE shown at its end at once. Enabled:
    // the glow on and IDLE looped.
    void SetDisabled(bool on);
    // The trigger box in world space (axis-aligned).
    void GetTriggerBox(Vec3& min, Vec3& max);

    // --- Inputs and states -------------------------------------------------------------
    // Unless disabled: OnActivated with the event's activator, then the
    // closing.
    void ActionActivateAndClose(ai::InputData& data);
    // Only while disabled: the opening.
    void ActionOpen(ai::InputData& data);
    int32_t StateClosing(int32_t& stage);
    int32_t StateOpening(int32_t& stage);

    // --- The data description's members ----------------------------------------------------
    ai::EntityStateThread m_stateThread;
    Vec3 m_triggerHalfExtents{0.5f, 0.5f, 0.5f};
    Vec3 m_triggerTranslation;
    bool m_startClosed = false; // keyed start_closed
    bool m_disabled = false;
    bool m_needAlienViewGlow = true; // the use highlight may show
    ai::ActionList m_activatedEvent; // output OnActivated

private:
    // The glow value on the model instance (none without one).
    void SetGlow(float value);
    // OnActivated with the activator, then the closing from its start.
    void Activate(ai::BaseEntity* activator);
};

// Fills the class table's "MonsterButton" row; false when it could not.
bool InstallMonsterButtonClass();

} // namespace kyv::game

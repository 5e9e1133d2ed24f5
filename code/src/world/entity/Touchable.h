#pragma once
// Touchable: the box trigger base. An invisible entity whose body is a static
// box (centred on its origin, m_size its full edge lengths along its local
// axes) that reports, without any contact response, the bodies inside it. It
// keeps no list of its own: what is inside is its touch list, which the
// contact pairs keep (BaseEntity::TouchBegan / TouchEnded). It reacts to
// nothing itself; derived classes override StartTouch and EndTouch.
//
// Switched on and off by the inputs ActivateTrigger, DeactivateTrigger and
// ToggleTrigger and by the "start_disabled" key; a switched-off trigger gets
// no new pairs and the pairs it had end after the next physics step.
// Main thread only.
#include "core/Cvar.h"
#include "core/Math.h"
#include "world/entity/BaseEntity.h"

namespace kyv::ai {

// The textured debug boxes of the triggers: uv scale per unit length and
// opacity (0..1).
extern Cvar g_aiTriggerDebugTexSize;   // "ai_triggerDebugTexSize"
extern Cvar g_aiTriggerDebugTexTransp; // "ai_triggerDebugTexTransp"

// The data description of the class, the base of its derived classes'.
extern const DataDescHeader g_touchableDataDesc;

class Touchable : public BaseEntity {
    KYV_DECLARE_CLASS(Touchable)
public:
    static constexpr float kDefaultBoxSize = 10.0f;

    // Off, box 10 x 10 x 10; off the updating list, not drawn, always
    // visible.
    Touchable();

    const DataDescHeader* GetDataDesc() const override;
    // The bounds from the box, then the base's.
    bool PostLoad() override;
    // A static trigger box of the bounds in collision group 3, then the start
    // state (off with "start_disabled"). False when the body cannot be made
    // (the base logs).
    bool InitPhysics() override;
    // The box in grey (off), white (on, empty) or green (something inside).
    void DrawDebug() override;
    // "box_dimensions" (case-sensitive) takes exactly three numbers; fewer
    // (or one that is not finite) are refused and the box is kept. The body
    // is not rebuilt. Other keys are the base's.
    bool SetProperty(const char* key, const char* text) override;
    bool GetProperty(const char* key, Variant& out) override;

    // On: the body collides again (re-added to the world). Off: it stops.
    // Without a body only the flag changes.
    virtual void Activate();
    virtual void Deactivate();
    // Kept free for the derived classes; does nothing.
    virtual void OnTriggerIdle() {}

    // Stores the box and sets the local bounds to half of it each way; the
    // body is not rebuilt. A size that is not finite is refused (false).
    bool SetBoxSize(const Vec3& size);
    const Vec3& GetBoxSize() const { return m_size; }
    bool IsActive() const { return m_active; }

    void ActionActivateTrigger(InputData& data);
    void ActionDeactivateTrigger(InputData& data);
    void ActionToggleTrigger(InputData& data);

    bool m_startDisabled = false;
    bool m_active = false;
    Vec3 m_size{kDefaultBoxSize, kDefaultBoxSize, kDefaultBoxSize};
};

} // namespace kyv::ai

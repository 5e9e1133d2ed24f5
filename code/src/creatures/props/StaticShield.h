#pragma once
// StaticShield: an energy barrier that fades in and out. A model whose end
// bones "joint_left" and "joint_right" stand m_width apart (2..20); model
// controller 0 carries its visibility (2 x m_renderValue), controller 1 a
// random phase, pin User3 is 1 while it is fully off. The inputs fade it in
// or out over 2 s with their sounds; the property `active` and a map load
// jump to the end state. While it shows and the listener is nearer than 20
// units it hums (cue key 6), the hum's volume following the visibility.
// The barrier's opacity follows the visibility too (controller 0 / 2), so
// that a model drawn by a plain pattern fades with it.
//
// The class makes no body of its own; a shield body attached to it (or its
// own body with only_shield) has its collision switched with the shield.
//
// Definition keys: only_shield, sound (the hum), activate_sound,
// deactivate_sound. Keyed members: active, width. Main thread only.
#include <cstdint>

#include "world/entity/BaseEntity.h"

namespace kyv::game {

class StaticShield : public ai::BaseEntity {
public:
    static constexpr int32_t kSwitchSoundKey = 0;
    static constexpr int32_t kHumSoundKey = 6;
    static constexpr uint32_t kSwitchSoundMode = 3;
    static constexpr uint32_t kHumSoundMode = 1;
    static constexpr float kFadeRate = 0.5f; // visibility a second
    static constexpr float kMinWidth = 2.0f;
    static constexpr float kMaxWidth = 20.0f;
    static constexpr float kHumDistanceSq = 400.0f;
    static constexpr uint32_t kVisibilityController = 0;
    static constexpr uint32_t kPhaseController = 1;
    static constexpr const char* kLeftBone = "joint_left";
    static constexpr const char* kRightBone = "joint_right";

    static ClassInfo& ClassRecord();
    static StaticShield* Cast(kyvUnk* object);

    // On, updating.
    StaticShield();
    ~StaticShield() override = default;

    // --- Virtual operations, in their order ------------------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // The base's spawn, a random phase, only_shield.
    void Spawn(const ScriptDict& defTable) override;
    // The think function, the fade and the hum.
    void Update() override;
    // The base's attributes, the width applied, the end state of m_active.
    bool Load(const xml::Node& node) override;
    // The base's state, a new phase, and a fully shown shield drawn so.
    bool RestoreState(BinaryBuffer& image) override;
    // `active`: SetActive and the end state at once; `width`: applied.
    bool SetProperty(const char* key, const char* text) override;
    // Makes no body (false).
    bool InitPhysics() override;
    // The shield body, then the entity's own.
    void ReleasePhysics() override;
    // One byte: 1 when the entity has its own body. The restore makes none.
    bool SavePhysicsState(BinaryBuffer& image) override;
    bool RestorePhysicsState(BinaryBuffer& image) override;

    // m_active, with the shield body's collision.
    void SetActive(bool on);
    // The end bones and the box at m_width (held to 2..20); nothing with
    // only_shield.
    void ApplyWidth();
    // m_renderValue at the end state of m_active, the model's controller and
    // pin with it.
    void JumpToEndState();
    // The entity's own body with only_shield, else the shield body.
    PhysicsObject* GetShieldBody() const { return m_onlyShield ? m_physicsObject : m_shieldBody; }

    // --- Inputs -------------------------------------------------------------------------
    void ActionActivate(ai::InputData& data);
    void ActionDeactivate(ai::InputData& data);

    // --- The data description's members (all saved) -------------------------------
    bool m_active = true;       // keyed: active
    float m_width = 5.0f;       // keyed: width
    float m_renderValue = 0.0f; // 0..1
    bool m_onlyShield = false;

    // A separate body of the shield (null unless one is attached); the
    // shield deletes it with its physics.
    PhysicsObject* m_shieldBody = nullptr;

private:
    // Controller 0 and the opacity at the visibility.
    void ShowVisibility();
    void SetOffPin(bool off);
};

// Fills the class table's "StaticShield" row; false when it could not.
bool InstallStaticShieldClass();

} // namespace kyv::game

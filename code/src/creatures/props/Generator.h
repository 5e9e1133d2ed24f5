#pragma once
// Generator: a machine switched on and off by the inputs "Activate" and
// "Deactivate", its `active` property or a use (each use flips it). The
// inputs only set m_active; a four-state thread follows on its next update:
// STATE_ACTIVATE (OPEN once, the glow rising 0..2 and the hum with it),
// STATE_ACTIVE (IDLE looped, the work effect, the hum; asleep after 3 s
// unseen: no activity, the effect paused; awake again when seen),
// STATE_DEACTIVATE (CLOSE once, the glow and the hum falling) and
// STATE_INACTIVE (CLOSE shown at its end, pin User3 1). It is usable only
// at rest (active or inactive) while m_usable is set; a killed generator
// plays its death effect and sound, shuts down and stays down, unusable.
//
// Seen: the main view's camera within 10 units, or the entity's scene item
// drawn this frame. The hum plays the definition's work_sound under emitter
// key 6 while the listener is within 10 units; its volume follows the glow.
//
// Definition keys: work_effect and effect_joint (the effect entity bound to
// that bone, the root without it), work_sound, death_effect, death_sound.
// Map attributes: active (false), usable (true).
//
// Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/entity/ActionList.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/EntityId.h"
#include "world/entity/StateThread.h"

namespace kyv::ai {
class EffectEntity;
}

namespace kyv::game {

class Generator : public ai::AnimatedEntity {
public:
    // The emitter key of the hum.
    static constexpr int32_t kHumSoundKey = 6;
    // The emitter key of the death sound.
    static constexpr int32_t kDeathSoundKey = 0;
    // The model instance controller that carries the glow (0..2).
    static constexpr uint32_t kGlowController = 0;
    static constexpr float kFullGlow = 2.0f;
    // Seconds unseen before a working generator falls asleep.
    static constexpr float kSleepDelay = 3.0f;
    // Squared distances: the view that counts as seeing it, the listener
    // that hears the hum (10 units).
    static constexpr float kViewRange = 10.0f;
    static constexpr float kHumRangeSq = 100.0f;
    // The scale SpawnEffectFromDef gives the death effect.
    static constexpr float kDeathEffectScale = 100.0f;
    // GetUseableType while active and while inactive.
    static constexpr int32_t kUseableOn = 6;
    static constexpr int32_t kUseableOff = 5;

    static ClassInfo& ClassRecord();
    static Generator* Cast(kyvUnk* object);

    // Usable; updating, as every animated entity.
    Generator();
    ~Generator() override = default;

    // --- Virtual operations, in their order --------------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // The animated entity's keys; the work effect (made, set, stopped and
    // bound to effect_joint: a joint the skeleton lacks logs "'%s': joint
    // '%s' not found! effect will be in center!" and binds to the root);
    // the state the active attribute asks for.
    void Spawn(const ScriptDict& defTable) override;
    // The animation while seen, then the state thread.
    void Update() override;
    // The base's removal, then the hum stops.
    void Remove() override;
    // The base's load; then the thread starts over at STATE_ACTIVE when
    // active, else STATE_INACTIVE, and the usable flag follows m_usable.
    bool Load(const xml::Node& node) override;
    // Flips m_active; false: nothing to keep using.
    bool Use(ai::BaseEntity* activator, ai::BaseEntity* caller, int32_t value) override;
    // kUseableOn while m_active, else kUseableOff.
    int32_t GetUseableType() const override;
    // Dead as the base makes it; unusable; the death effect at the
    // generator's transform and the death sound. The work state sees the
    // death and shuts down.
    void Killed(const ai::DamageInfo& damage) override;
    // A kinematic body of the definition's kind.
    bool InitPhysics() override;

    // --- Queries and effects ---------------------------------------------------------
    // The main view within kViewRange, or the scene item drawn this frame.
    bool IsInView();
    // The hum at that volume (see above); stopped otherwise.
    void SetHumVolume(float volume);
    // The work effect entity; null when the id names none (or no effect).
    ai::EffectEntity* GetWorkEffect() const;
    bool IsDead() const { return (m_flags & ai::kEntityDead) != 0; }

    // --- Inputs and states -------------------------------------------------------------
    void ActionActivate(ai::InputData& data);
    void ActionDeactivate(ai::InputData& data);
    void ActionSetUsable(ai::InputData& data);
    void ActionSetUnusable(ai::InputData& data);
    int32_t StateActivate(int32_t& stage);
    int32_t StateWork(int32_t& stage);
    int32_t StateDeactivate(int32_t& stage);
    int32_t StateInactive(int32_t& stage);

    // --- The data description's members ----------------------------------------------------
    bool m_active = false;        // keyed active
    bool m_usable = true;         // keyed usable
    float m_lastTimeInPVS = 0.0f; // game time it was last seen
    ai::EntityId m_workEffect;    // the work effect entity
    ai::EntityStateThread m_stateThread;
    ai::ActionList m_activateEvent;   // output OnActivate
    ai::ActionList m_deactivateEvent; // output OnDeactivate

private:
    void SetGlow(float value);
    void SetOffPin(uint32_t value);
    void SetUsableFlag(bool on);
    // The usable flag at rest: m_usable, never on a dead generator.
    void RestUsableFlag();
};

// Fills the class table's "Generator" row; false when it could not.
bool InstallGeneratorClass();

} // namespace kyv::game

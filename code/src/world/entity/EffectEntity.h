#pragma once
// The effect entity: one particle effect placed in the world as an entity.
// Level designers put it in a scene file, definitions and code spawn it, and
// inputs, properties and its own operations start, stop and change it. It
// owns one effect instance, moves it with its transform (optionally shifted
// by a local transform), advances it while the effect lives, draws it when
// the entity is not hidden, and keeps it in the save image.
//
// Updating: the entity updates while its effect plays or any particle of it
// lives; once both are over it leaves the updating list (a finished effect
// costs nothing per frame), or removes itself when it was started to be
// removed after play. Starting it again joins the list.
//
// Objects come from the class's own pool of 32 KB pages (the class record's
// create and destroy functions), freed objects reused first; the pages are
// given back at program exit. Destroy effect entities only through the class
// record (the entity container does).
//
// Needs the particle storage (ParticlesStorage::Init) for its effects: without
// it the entity holds no effect and never plays. Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "particles/ParticleEffectInst.h"
#include "world/entity/BaseEntity.h"

namespace kyv {
class ParticleEffect;
} // namespace kyv

namespace kyv::ai {

class EffectEntity : public BaseEntity {
    KYV_DECLARE_CLASS(EffectEntity)
public:
    static constexpr uint32_t kPoolPageSize = 0x8000;
    // The effect's cull distance is this share of the entity's view distance.
    static constexpr float kCullShare = 0.8f;
    static constexpr uint32_t kDebugColour = 0xFF009900u;

    // Idle, drawing nothing and not updating until an effect is set.
    EffectEntity();
    // Gives back the instance's particles.
    ~EffectEntity() override;

    const DataDescHeader* GetDataDesc() const override;
    // The definition's `effect` (a name) and `static_behavior` (update only
    // while seen).
    void Spawn(const ScriptDict& defTable) override;
    void Update() override;
    // Writes "Effect" when the entity plays another effect than its
    // definition gives it (none when the definition names none).
    bool Save(xml::Node& node) override;
    // "Effect" (when not empty) replaces the effect; every loaded effect
    // updates only while seen and is culled at its view distance; without
    // `isPlayed` it waits, not playing, for a start.
    bool Load(const xml::Node& node) override;
    // After the base's: the instance, one byte for the local transform and,
    // when set, the local transform (four rows of three floats). A short or
    // damaged image answers false; the fields after the failing one are left
    // as they were.
    bool SaveState(BinaryBuffer& image) override;
    bool RestoreState(BinaryBuffer& image) override;
    // Draws the effect unless the entity is hidden.
    void UpdateModelIfVisible() override;
    // A green 2-unit box and the axes at the effect transform.
    void DrawDebug() override;
    // "effect" (a non-empty name: SetEffect) and "isPlayed" (a truth word:
    // start or stop); other names are the base's.
    bool SetProperty(const char* key, const char* text) override;
    // "effect": the effect's name ("" without one); others the base's.
    bool GetProperty(const char* key, Variant& out) override;
    // The effect jumps with all its particles.
    void SetTransform(const Matrix4& matrix) override;
    // The effect moves, carrying the particles of the systems that follow
    // their emitter; across the world wrap it first jumps by the wrap shift,
    // so the move and the velocity it measures stay short.
    void SetKinematicTransform(const Matrix4& matrix) override;
    void UpdateRenderObject() override;

    // Spawns an entity of the definition "EffectEntity"; null (the entity
    // removed again) when that definition makes another class, or when it
    // cannot be made.
    static EffectEntity* Create();

    // The effect of that name, or the particle storage's default effect
    // after "Effect '%s' unavailable" (ERROR). False when the name was not
    // found (the default effect plays then).
    bool SetEffect(const char* name);
    // A fresh instance of the effect (null: none) at the effect transform,
    // culled at 0.8 times the view distance; the entity updates and draws,
    // and its bounds become the effect's.
    void CreateEffectInstance(const ParticleEffect* effect);

    // Every system emits; the entity updates.
    void Start(bool removeAfterPlay);
    // As Start, from the effect's beginning with every particle dropped.
    void Restart(bool removeAfterPlay);
    // Emission stops and the clock goes back to 0; live particles finish.
    void Stop();
    // Emission pauses; the clock keeps its place.
    void Pause();
    // Every particle dropped and emission stopped; not playing.
    void StopImmediately();
    // Removed once the effect is over; the entity updates.
    void SetKillAfterPlay();
    // The effect sits at this offset in the entity's frame from its next move.
    void SetLocalPosition(const Vec3& position);
    // The emitters' rate factor; a negative (or not-a-number) rate is 0.
    void SetRate(float rate);
    // Update only while the effect's scene item is seen.
    void SetStaticBehavior(bool on) { m_effect.SetVisibleOnly(on); }
    bool IsPlayed() const { return m_effect.IsActive(); }
    // True when the instance plays the effect of that name (names compare
    // as the particle storage keeps them: case and the kind of slash do not
    // matter).
    bool PlaysEffect(const char* name) const;

    // The entity's world matrix, after the local transform when one is set.
    Matrix4 GetEffectTransform();
    const ParticleEffectInst& GetEffectInstance() const { return m_effect; }

    // Inputs.
    void ActionStart(InputData& data);
    void ActionStartKillAfterPlay(InputData& data);
    void ActionStop(InputData& data);
    void ActionStopImmediately(InputData& data);
    void ActionPause(InputData& data);
    void ActionToggle(InputData& data);

    // The pool: objects handed out and not returned, and pages held.
    static uint32_t GetPoolLiveCount();
    static uint32_t GetPoolPageCount();

    // --- The record (the data description names these members) ---------------
    ParticleEffectInst m_effect;
    bool m_startupPlay = true; // keyed as "isPlayed"
    bool m_hasLocalTransform = false;
    bool m_effectSet = false; // an instance was created
    Matrix4 m_localTransform = Matrix4::Identity();
    // Measured by kinematic moves, handed to the effect at the next update.
    Vec3 m_velocity;
    // How strongly a screen effect shows (0..1); set by whoever starts the
    // entity as a screen effect (the gibs' splatter fades with distance).
    float m_screenIntensity = 1.0f;

private:
    // The scene item's box: the entity's world box, or with a local transform
    // the box of the local bounds at the effect transform.
    void UpdateEffectSceneBounds();
};

} // namespace kyv::ai

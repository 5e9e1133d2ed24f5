#pragma once
// What the game application asks of the entities: find them by name or id,
// spawn them from a definition, and drive the preview entities of the tool
// modes and the developer commands. Ids are the entity library's; -1 is
// none. The game's implementation is GameEntities.cpp's; the tool-mode and
// command tests put recording fakes in its place. Main thread only.
#include <cstdint>

#include "core/Math.h"

namespace kyv {

enum class EntityKind : uint32_t {
    Animated,      // AnimatedEntity: activities and pose parameters
    AnimSequencer, // the animation preview entity
    Effect,        // EffectEntity: a particle effect
    Vehicle,
    Monster,             // BaseMonster
    Creature,            // BaseCharacter
    Camera,              // a camera entity
    EnvironmentSettings, // the level's environment settings
};

class EntityService {
public:
    static constexpr uint32_t kPoseParameterCount = 23;

    virtual ~EntityService() = default;

    virtual int32_t Find(const char* name) const = 0;
    virtual bool Exists(int32_t id) const = 0;
    virtual bool IsKind(int32_t id, EntityKind kind) const = 0;
    virtual bool DefinitionExists(const char* definition) const = 0;
    // Spawns the definition as an entity named name (null: the library's
    // name) at position facing direction; -1 when it fails.
    virtual int32_t Spawn(const char* definition, const char* name, const Vec3& position,
                          const Vec3& direction) = 0;
    // The entity builds its physics body; false when it has none.
    virtual bool InitPhysics(int32_t id) = 0;
    virtual void AddForce(int32_t id, const Vec3& force) = 0;
    virtual void SetPosition(int32_t id, const Vec3& position) = 0;
    // The recorded frame's entity step: every entity whose scene item the
    // scene saw this frame submits its model.
    virtual void DrawEntities() = 0;
    // --- Preview entities (tool modes and developer commands) ---------------
    // Loads the model through the model manager and gives it to the entity
    // with its default skin; false when either fails.
    virtual bool SetModel(int32_t id, const char* model) = 0;
    // The entity's bounds; false when it has none.
    virtual bool GetBounds(int32_t id, Vec3& min, Vec3& max) const = 0;
    // True when the entity's model carries physics.
    virtual bool HasModelPhysics(int32_t id) const = 0;
    // True when the entity has a model instance.
    virtual bool HasModelInstance(int32_t id) const = 0;
    // An effect entity takes the loaded particle system of that name.
    virtual bool SetEffect(int32_t id, const char* particleSystem) = 0;
    // The preview effect's emitters: 0 stop, 1 start, 2 restart.
    virtual void ControlEffect(int32_t id, int32_t action) = 0;
    // The running effect's bounding box and its second box.
    virtual bool GetEffectBounds(int32_t id, Vec3& min, Vec3& max, Vec3& min2, Vec3& max2) const = 0;
    // AnimatedEntity::SetActivity.
    virtual bool SetActivity(int32_t id, int32_t activity, bool loop) = 0;
    // An animated entity's pose-parameter slots; a slot given as NaN is
    // left as it is.
    virtual void SetPoseParameters(int32_t id, const float (&values)[kPoseParameterCount]) = 0;
    // The animation preview: a sequence text (read through the tokenizer
    // into the model's description), then the activity queued on the
    // sequencer.
    virtual bool AddPreviewSequence(int32_t id, const char* text, uint32_t activity) = 0;
    // Opens the sequencer's selector menu.
    virtual void ShowSequencerMenu(int32_t id) = 0;
    // The animated entity's animation debug text (nothing for other ids).
    virtual void DrawAnimationDebug(int32_t id) = 0;
    // The model instance's three material parameters, the 4-float vector
    // bound to its parameter 33, and its seven lighting vectors
    // (A red/green/blue, B red/green/blue, D).
    virtual void SetMaterialParameters(int32_t id, const float (&values)[3]) = 0;
    virtual void SetPreviewTint(int32_t id, const float (&tint)[4]) = 0;
    virtual void SetPreviewLighting(int32_t id, const float (&vectors)[7][4]) = 0;
    // The model instance's pin (by number) set to value; its passes rebuilt.
    virtual bool SetPin(int32_t id, uint32_t pin, uint32_t value) = 0;

    // Half the extent of the box of the definition's model; false when the
    // model cannot be loaded.
    virtual bool GetDefinitionModelHalfExtent(const char* definition, Vec3& half) = 0;

    // --- Developer commands ---------------------------------------------------
    // A decal-capable entity adds the named decal at point with the tangent
    // frame (tangent, bitangent, normal) and size; false when it takes none.
    virtual bool AddDecal(int32_t id, const Vec3& point, const Vec3 (&frame)[3], float size,
                          const char* decal) = 0;
    // ModelInstance::AddDeformation on the entity's model (and, with
    // children, on the models of its attached children); false without one.
    virtual bool AddDeformation(int32_t id, const Vec3& point, float strength, int32_t mode, float radius,
                                bool children) = 0;
    // Vehicle::ApplyDeformation; false when the entity is no vehicle.
    virtual bool ApplyVehicleDeformation(int32_t id, const Vec3& point, float strength, int32_t mode,
                                         float radius) = 0;
    // EnvironmentSettings::ApplyToEngine; false when the entity is none.
    virtual bool ApplyEnvironmentSettings(int32_t id) = 0;
};

} // namespace kyv

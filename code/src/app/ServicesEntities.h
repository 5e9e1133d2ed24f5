#pragma once
// What the application shell asks of the entities: find them by name or id,
// spawn them from a definition, and drive the preview entities of the tool
// modes and the developer commands. Until the entity library is built no
// entity exists: Find answers -1, every spawn fails (the callers log their
// own lines) and the calls on an entity do nothing. Ids are the entity
// library's; -1 is none. Main thread only.
#include <cstdint>

#include "core/Math.h"

namespace kyv {

enum class EntityKind : uint32_t {
    Animated,            // AnimatedEntity: activities and pose parameters
    AnimSequencer,       // the animation preview entity
    Effect,              // EffectEntity: a particle effect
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
    virtual bool IsBuilt() const { return false; }

    virtual int32_t Find(const char* name) const {
        (void)name;
        return -1;
    }
    virtual bool Exists(int32_t id) const {
        (void)id;
        return false;
    }
    virtual bool IsKind(int32_t id, EntityKind kind) const {
        (void)id;
        (void)kind;
        return false;
    }
    virtual bool DefinitionExists(const char* definition) const {
        (void)definition;
        return false;
    }
    // Spawns the definition as an entity named name (null: the library's
    // name) at position facing direction; -1 when it fails.
    virtual int32_t Spawn(const char* definition, const char* name, const Vec3& position, const Vec3& direction) {
        (void)definition;
        (void)name;
        (void)position;
        (void)direction;
        return -1;
    }
    // The entity builds its physics body; false when it has none.
    virtual bool InitPhysics(int32_t id) {
        (void)id;
        return false;
    }
    virtual void AddForce(int32_t id, const Vec3& force) {
        (void)id;
        (void)force;
    }
    virtual void SetPosition(int32_t id, const Vec3& position) {
        (void)id;
        (void)position;
    }
    // The recorded frame's entity step: every entity whose scene item the
    // scene saw this frame submits its model.
    virtual void DrawEntities() {}
    // --- Preview entities (tool modes and developer commands) ---------------
    // Loads the model through the model manager and gives it to the entity
    // with its default skin; false when either fails.
    virtual bool SetModel(int32_t id, const char* model) {
        (void)id;
        (void)model;
        return false;
    }
    // The entity's bounds; false when it has none.
    virtual bool GetBounds(int32_t id, Vec3& min, Vec3& max) const {
        (void)id;
        (void)min;
        (void)max;
        return false;
    }
    // True when the entity's model carries physics.
    virtual bool HasModelPhysics(int32_t id) const {
        (void)id;
        return false;
    }
    // True when the entity has a model instance.
    virtual bool HasModelInstance(int32_t id) const {
        (void)id;
        return false;
    }
    // An effect entity takes the loaded particle system of that name.
    virtual bool SetEffect(int32_t id, const char* particleSystem) {
        (void)id;
        (void)particleSystem;
        return false;
    }
    // The preview effect's emitters: 0 stop, 1 start, 2 restart.
    virtual void ControlEffect(int32_t id, int32_t action) {
        (void)id;
        (void)action;
    }
    // The running effect's bounding box and its second box.
    virtual bool GetEffectBounds(int32_t id, Vec3& min, Vec3& max, Vec3& min2, Vec3& max2) const {
        (void)id;
        (void)min;
        (void)max;
        (void)min2;
        (void)max2;
        return false;
    }
    // AnimatedEntity::SetActivity.
    virtual bool SetActivity(int32_t id, int32_t activity, bool loop) {
        (void)id;
        (void)activity;
        (void)loop;
        return false;
    }
    // An animated entity's pose-parameter slots; a slot given as NaN is
    // left as it is.
    virtual void SetPoseParameters(int32_t id, const float (&values)[kPoseParameterCount]) {
        (void)id;
        (void)values;
    }
    // The animation preview: a sequence text (read through the tokenizer
    // into the model's description), then the activity queued on the
    // sequencer.
    virtual bool AddPreviewSequence(int32_t id, const char* text, uint32_t activity) {
        (void)id;
        (void)text;
        (void)activity;
        return false;
    }
    // Opens the sequencer's selector menu.
    virtual void ShowSequencerMenu(int32_t id) { (void)id; }
    // The animated entity's animation debug text (nothing for other ids).
    virtual void DrawAnimationDebug(int32_t id) { (void)id; }
    // The model instance's three material parameters, the 4-float vector
    // bound to its parameter 33, and its seven lighting vectors
    // (A red/green/blue, B red/green/blue, D).
    virtual void SetMaterialParameters(int32_t id, const float (&values)[3]) {
        (void)id;
        (void)values;
    }
    virtual void SetPreviewTint(int32_t id, const float (&tint)[4]) {
        (void)id;
        (void)tint;
    }
    virtual void SetPreviewLighting(int32_t id, const float (&vectors)[7][4]) {
        (void)id;
        (void)vectors;
    }
    // The model instance's pin (by number) set to value; its passes rebuilt.
    virtual bool SetPin(int32_t id, uint32_t pin, uint32_t value) {
        (void)id;
        (void)pin;
        (void)value;
        return false;
    }

    // Half the extent of the box of the definition's model; false when the
    // model cannot be loaded.
    virtual bool GetDefinitionModelHalfExtent(const char* definition, Vec3& half) {
        (void)definition;
        (void)half;
        return false;
    }

    // --- Developer commands ---------------------------------------------------
    // A decal-capable entity adds the named decal at point with the tangent
    // frame (tangent, bitangent, normal) and size; false when it takes none.
    virtual bool AddDecal(int32_t id, const Vec3& point, const Vec3 (&frame)[3], float size, const char* decal) {
        (void)id;
        (void)point;
        (void)frame;
        (void)size;
        (void)decal;
        return false;
    }
    // ModelInstance::AddDeformation on the entity's model (and, with
    // children, on the models of its attached children); false without one.
    virtual bool AddDeformation(int32_t id, const Vec3& point, float strength, int32_t mode, float radius,
                                bool children) {
        (void)id;
        (void)point;
        (void)strength;
        (void)mode;
        (void)radius;
        (void)children;
        return false;
    }
    // Vehicle::ApplyDeformation; false when the entity is no vehicle.
    virtual bool ApplyVehicleDeformation(int32_t id, const Vec3& point, float strength, int32_t mode,
                                         float radius) {
        (void)id;
        (void)point;
        (void)strength;
        (void)mode;
        (void)radius;
        return false;
    }
    // EnvironmentSettings::ApplyToEngine; false when the entity is none.
    virtual bool ApplyEnvironmentSettings(int32_t id) {
        (void)id;
        return false;
    }
};

} // namespace kyv

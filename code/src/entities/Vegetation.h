#pragma once
// Vegetation: a tree or bush with a uniform scale (0.1 .. 128) and a trunk
// capsule (trunk_radius and trunk_len, both times the scale, standing on the
// plant's origin along its local Y axis). With hard_physic alone the capsule
// is solid and the plant is an AI obstacle (one box twice the trunk radius
// each side of the trunk); a flexible plant, or one with a
// vehicle_attach_effect or drive_through_sound, has a trigger capsule that
// vehicles drive through instead: the effect is attached to the vehicle, the
// sound plays and a flexible plant bends away from the vehicle once (the
// model's activity 22, whose presence makes a plant flexible by default).
//
// Hard physics with any trigger flag is reported (ERROR) and the flags stay
// as the definition sets them. A plant is off the updating list except while
// its bend plays. Main thread only.
#include <cstdint>

#include "world/entity/AnimatedEntity.h"

namespace kyv::game {

class Vegetation : public ai::AnimatedEntity {
public:
    static constexpr int32_t kActivityBend = 22;
    static constexpr float kMinScale = 0.1f;
    static constexpr float kMaxScale = 128.0f;
    static constexpr int32_t kDriveThroughSoundKey = 0;
    static constexpr uint32_t kHardColour = 0xFF00FF00u;
    static constexpr uint32_t kFlexibleColour = 0xFF008000u;

    static ClassInfo& ClassRecord();
    static Vegetation* Cast(kyvUnk* object);

    // Leaves the updating list.
    Vegetation();

    const ai::DataDescHeader* GetDataDesc() const override;
    // The animated entity's spawn and the definition's keys; a trunk size
    // that is not a positive number keeps 1.
    void Spawn(const ScriptDict& defTable) override;
    // The bend's animation; leaves the updating list once it has finished.
    void Update() override;
    // The scale, the hard plant's obstacle box, the animated entity's
    // post-load.
    bool PostLoad() override;
    // The trunk cylinder of a hard or flexible plant while either highlight
    // flag is set.
    void DrawDebugShape(bool show, int32_t flag, float value, uint8_t alpha) override;
    // The base's; the key "scale" applies the scale again.
    bool SetProperty(const char* key, const char* text) override;
    // No body without any flag; else the trunk capsule (a trigger unless the
    // plant is hard alone). False (ERROR) when it cannot be made.
    bool InitPhysics() override;
    // A vehicle touching a plant seen this frame: attach effect, sound, bend.
    void StartTouch(BaseEntity* other) override;
    // Draws the model at the plant's scale (the skeleton stays unscaled).
    void UpdateModelIfVisible() override;
    // The base's; then the scale is applied again (a value out of range or
    // not a number from a damaged image comes back within 0.1 .. 128, or 1)
    // and a bend angle that is not a number reads 0.
    bool RestorePropertiesState(BinaryBuffer& image) override;

    // Clamps the value to 0.1 .. 128 (a value that is not a number keeps the
    // scale) and scales the model's bounds and drawing.
    void ApplyScale(float value);

    bool IsFlexible() const { return m_flexible; }
    bool IsHardPhysics() const { return m_hardPhysics; }
    bool IsBent() const { return m_bent; }
    float GetTrunkRadius() const { return m_trunkRadius; }
    float GetTrunkLength() const { return m_trunkLength; }

    // --- Keyed member (scene attribute; saved) -----------------------------------
    float m_scale = 1.0f;

    // --- Saved state: a bent plant stays bent in a saved game ------------------
    bool m_bent = false;
    // Degrees in -180 .. 180: the vehicle's direction seen from the plant
    // against the plant's forward direction.
    float m_bendAngle = 0.0f;

private:
    float m_trunkRadius = 1.0f;
    float m_trunkLength = 1.0f;
    bool m_flexible = false;
    bool m_hardPhysics = false;
    bool m_attachEffect = false;
    bool m_driveThroughSound = false;
};

bool InstallVegetationClass();

} // namespace kyv::game

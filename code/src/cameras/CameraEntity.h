#pragma once
// The camera marker a level designer places: its position and orientation
// give a camera's eye and first direction (the track camera stands there,
// TrackCamera.h), and it carries a field of view, depth-of-field settings and
// the name of an object to aim at ("entity" or "entity:joint").
//
// The class record is the game class table's "CameraEntity" row (the world
// registers it with the other game classes); InstallCameraEntityClass gives
// that record its create function, size and script methods, so spawning a
// definition of class CameraEntity makes one of these.
//
// Field of view: stored in radians. The scene file and the save image hold
// the radians (the data description's float); the text key interface
// (SetProperty and GetProperty of "fov") speaks degrees.
//
// Script methods: GetFov (radians), GetAimObjectName, SetFov (radians),
// SetAimObjectName (a string; nil counts as ""). Main thread only.
#include "core/FixedString.h"
#include "world/entity/BaseEntity.h"

namespace kyv {

class CameraEntity : public ai::BaseEntity {
public:
    static constexpr float kDefaultFov = 0.7853982f; // pi / 4
    static constexpr float kDegreesPerRadian = 57.29578f;

    // Defaults below; draws nothing, never updates (off the updating list),
    // always visible and pose-only.
    CameraEntity();

    // The game class table's record of this class.
    static ClassInfo& ClassRecord();
    // The object as a camera entity when it is one, else null.
    static CameraEntity* Cast(kyvUnk* object);

    const ai::DataDescHeader* GetDataDesc() const override;
    // "fov": the degrees of a text number (a text whose number is not
    // finite is refused); other keys are the base's.
    bool SetProperty(const char* key, const char* text) override;
    // "fov": degrees; other keys are the base's.
    bool GetProperty(const char* key, ai::Variant& out) override;

    // The aim text; longer text is cut to 59 characters.
    void SetAimObjectName(const char* name) { m_aimObjName.Assign(name != nullptr ? name : ""); }

    bool m_dof = false;
    float m_dofFarPlane = 300.0f;
    float m_dofNearPlane = 80.0f;
    float m_dofFocusPlane = 120.0f;
    float m_dofMaxBlur = 1.0f;
    float m_fov = kDefaultFov; // radians
    FixedString<59> m_aimObjName;
};

// Gives the game's "CameraEntity" record its create function, object size
// and script methods. Call before entities of the class are spawned (the
// game does before its game logic starts); calling again does no harm.
// False when the game has no such class record.
bool InstallCameraEntityClass();

} // namespace kyv

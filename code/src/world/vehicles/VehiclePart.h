#pragma once
// Vehicle parts and the cabin. A VehiclePart is an animated entity bound to a
// bone of its vehicle (bumpers, wheels, exhausts, armour) with its own hit
// volume; it follows the vehicle's motion and can break off as debris. The
// Cabin is the animated interior of the in-cabin view, whose animation
// follows the vehicle's requests. Also the precache of part definitions, the
// plain static entity the vehicle preview spawns and the weighted contact
// point of the vehicle damage. Main thread only.
#include <cstdint>

#include "render/ShaderParams.h"
#include "world/entity/AnimatedEntity.h"

namespace kyv {
class PhysicsObject;
} // namespace kyv

namespace kyv::ai {

// Activities the cabin plays.
inline constexpr int32_t kActivityTransition = 3;
inline constexpr int32_t kActivityPain = 135;
inline constexpr int32_t kActivityHandbrake = 213;
inline constexpr int32_t kActivityHorn = 215;
inline constexpr int32_t kActivityHeadlight = 217;
inline constexpr int32_t kActivityTaunt = 219;

// Cabin request bits.
inline constexpr int32_t kCabinHeld = 0x01;
inline constexpr int32_t kCabinHorn = 0x02;
inline constexpr int32_t kCabinHandbrake = 0x04;
inline constexpr int32_t kCabinHeadlight = 0x08; // one-shot
inline constexpr int32_t kCabinPain = 0x10;      // one-shot
inline constexpr int32_t kCabinTaunt = 0x20;     // one-shot

class VehiclePart : public AnimatedEntity {
    KYV_DECLARE_CLASS(VehiclePart)
public:
    VehiclePart();

    void Spawn(const ScriptDict& defTable) override;
    void Update() override;
    // A mounted part has no body of its own.
    bool InitPhysics() override;

    // Frees the part as a debris body with the given velocities (its own
    // velocity added); the new body or null. A small part (under 1 unit on
    // every axis, unless the definition's `debris` says otherwise) and any
    // part of a network game goes into the parts' collision group.
    PhysicsObject* DetachAsDebris(const Vec3& linearVelocity, const Vec3& angularVelocity);
    void SetMaterialParams(const Vec3& a, const Vec3& b, const Vec3& c);

    float m_hitRadius = 0.8f;
    // In the part's local space: its bounds, scaled by hit_box_scale (a
    // number, default 1.2, or a vector per axis) unless hit_box_min and
    // hit_box_max give the box.
    Vec3 m_hitBoxMin;
    Vec3 m_hitBoxMax;
    Vec3 m_materialParams[3] = {Vec3{1.0f, 1.0f, 1.0f}, Vec3{}, Vec3{}};
    Vec3 m_velocity;

private:
    // The material parameters as the model instance's overrides read them
    // (four floats a register; the instance keeps pointers to them).
    rend::Vector4 m_materialRegisters[3];
};

class Cabin : public AnimatedEntity {
    KYV_DECLARE_CLASS(Cabin)
public:
    Cabin();

    void Spawn(const ScriptDict& defTable) override;
    void Update() override;
    void HandleFrameCommand(const SequenceFrameCommand& command, float seconds) override;

    // Follows request bit 0: up in 1/7 s, down in 1 s (pose parameter 10).
    float m_blend = 0.0f;
    // Decays by 1 a second (pose parameter 11); the vehicle raises it.
    float m_pulse = 0.0f;
    float m_wheelAngle = 0.0f; // radians
    float m_vehicleValue = 0.0f;
    int32_t m_requests = 0;
};

// Controller value 0 (or 1) of the entity's model instance: 1 for on, 0 for
// off.
void SetModelController0(BaseEntity* entity, bool on);
void SetModelController1(BaseEntity* entity, bool on);
// Preloads a part definition's model and skin (empty: all skins).
void PrecacheVehiclePartDef(const char* defName, const char* skinName);
// For each of list's entries 1 to 26 holding a non-empty string, precaches
// that vehicle part def with every skin of its model. An invalid handle
// precaches nothing.
void PrecacheVehiclePartDefs(const ScriptDict& list);
// Spawns from the definition and answers the entity when it is a cabin (or
// a vehicle part); anything else is removed again and null answered.
Cabin* SpawnCabinEntity(const char* defName);
VehiclePart* SpawnVehiclePartEntity(const char* defName);
// An entity of the definition "StaticEntity", or null.
BaseEntity* SpawnStaticEntity();

// A contact point: position and impulse.
struct ContactPoint {
    Vec3 position;
    float impulse = 0.0f;
};
// The positions weighted by their impulses; the plain mean when the impulses
// sum to 0; the origin for no contacts.
Vec3 ContactPointAverage(const ContactPoint* contacts, int32_t count);

} // namespace kyv::ai

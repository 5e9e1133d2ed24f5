// The operations that change a vehicle's state from outside its update:
// player control, the cabin view, hiding, the motor sound set, ghost mode,
// dropping to the ground, resetting its motion, drawing its parts.
#include <algorithm>
#include <cmath>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "net/BitStream.h"
#include "net/NetGame.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsOverlap.h"
#include "physics/PhysicsQueries.h"
#include "physics/PhysicsVehicle.h"
#include "render/ModelInstance.h"
#include "scene/Scene.h"
#include "script/ScriptServer.h"
#include "sound/SoundSystem.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehicleGround.h"

namespace kyv::ai {

namespace {

// km/h to units (metres) per second.
constexpr float kKmhToUnits = 1.0f / 3.6f;
// Ghost mode lasts at least this long (seconds), then until nothing else
// overlaps the chassis.
constexpr float kGhostMinSeconds = 1.0f;

} // namespace

void Vehicle::SetPlayerControl(bool on) {
    if (m_playerControlled && !on) {
        if (m_soundEmitter != nullptr) m_soundEmitter->Stop(kTireSoundKey);
        m_throttle = 0.0f;
        m_steering = 0.0f;
        m_handbrake = false;
        m_horn = false;
        if (m_soundEmitter != nullptr) m_soundEmitter->Stop(kHornSoundKey);
        m_airControl = false;
        m_boostPressed = false;
    }
    m_playerControlled = on;
}

BaseEntity* Vehicle::GetCabin() const {
    return EntityId::Get(m_cabin);
}

void Vehicle::SetCabinView(bool on) {
    BaseEntity* cabin = GetCabin();
    if (cabin == nullptr) return;
    m_cabinView = on;
    // Only the flag: the scene keeps the body for the other views and the
    // shadows.
    m_flags = uint8_t(on ? (m_flags | kEntityHidden) : (m_flags & ~kEntityHidden));
    cabin->SetHidden(!on);
    if (BaseEntity* driver = EntityId::Get(m_driver))
        driver->m_flags = uint8_t(on ? (driver->m_flags | kEntityHidden) : (driver->m_flags & ~kEntityHidden));
}

void Vehicle::SetVehicleHidden(bool hidden) {
    SetHidden(hidden);
    for (BaseEntity* child = GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (child->m_physicsObject != nullptr) child->m_physicsObject->EnableCollision(!hidden);
        child->SetHidden(hidden);
    }
    // A vehicle seen from its cabin hides its body again.
    if (!hidden) SetCabinView(m_cabinView);
}

void Vehicle::SetMotorSoundDef(const char* tableName) {
    m_motor.StopAll();
    const char* name = tableName != nullptr ? tableName : "";
    ScriptDict table;
    const bool found = name[0] != '\0' && GetScriptServer().GetGlobals().GetTable(name, table);
    // A missing table keeps the description there is.
    if (!found) {
        KYV_LOG_ERROR("failed to set motor sound from table '%s'!", name);
        return;
    }
    m_motor.Load(table, name);
}

void Vehicle::EnableInvariability(bool on) {
    if (m_physicsObject == nullptr) return;
    m_ghost = on;
    if (on) {
        m_ghostStart = GetGameTimer().GetGameTime();
        SetAlpha(0.5f);
        m_physicsObject->SetCollisionGroup(kPhysicsGroupGhostVehicle);
    } else {
        SetAlpha(1.0f);
        m_physicsObject->SetCollisionGroup(kPhysicsGroupVehicle);
    }
    if (SendsNetEvents()) {
        kyvNet::BitStream payload;
        WriteInvariabilityEventPayload(payload, on);
        SendNetEvent(kVehicleEventInvariability, &payload);
    }
}

void Vehicle::UpdateGhost() {
    const float age = GetGameTimer().GetGameTime() - m_ghostStart;
    if (age > kGhostMinSeconds && m_physicsObject != nullptr) {
        BoundingBox localBox;
        m_physicsObject->GetLocalAabb(localBox);
        Matrix4 transform;
        m_physicsObject->GetRealTransform(transform);
        OverlapResultList found;
        PhysicsShared_OverlapOrientedBox(found, MakeOrientedBox(localBox, transform));
        bool blocked = false;
        for (uint32_t i = 0; i < found.m_count && !blocked; ++i) {
            // A body without an owner (one on its way out) holds nobody up.
            const auto* owner = static_cast<const BaseEntity*>(found.m_objects[i]->m_owner);
            blocked = owner != nullptr && !BaseEntity::IsSameHierarchy(this, owner);
        }
        if (!blocked) {
            EnableInvariability(false);
            return;
        }
    }
    // Fades in over the first second, then blinks faster and faster while
    // the vehicle still overlaps another one.
    const float c = std::clamp(age, 0.0f, 1.0f);
    const float alpha = (std::sin(4.0f * kPi * age * age * c - kHalfPi + kPi * c) + 1.0f) * 0.3f + 0.4f * c;
    SetAlpha(alpha);
}

bool Vehicle::DropToGround(const Vec3& position, const Vec3& direction) {
    // A direction of no length (or not a number) keeps the vehicle's own
    // heading rather than building a degenerate orientation.
    Vec3 heading = direction;
    const float length = std::sqrt(heading.x * heading.x + heading.y * heading.y + heading.z * heading.z);
    if (!(length > 1e-6f) || !std::isfinite(length)) heading = GetDir();
    Matrix4 placed = Matrix4::FromDirection(heading);
    placed.SetTranslation(position);
    Matrix4 grounded;
    const bool found = ComputeGroundTransform(grounded, placed, *this);
    if (found) placed = grounded;
    if (SendsNetEvents()) {
        kyvNet::BitStream payload;
        WriteDropEventPayload(payload, placed);
        SendNetEvent(kVehicleEventDrop, &payload);
        // Another player's client predicts its own pose and places the
        // vehicle itself from the event.
        const GameLogic* logic = GetGameLogic();
        if (kyvNet::g_clInterpolation.GetInt() != 0 && kyvNet::g_testControllPrediction.GetInt() == 2 &&
            logic != nullptr && logic->GetPlayers().IsOtherPlayerEntity(this, logic->GetLocalSlot()))
            return found;
    }
    SetTransform(placed);
    return found;
}

void Vehicle::ResetMotion(float speedKmh) {
    // The speed is in km/h for the body as for the wheels.
    const Vec3 forward = -GetWorldTransform().GetRow(2);
    SetLinearVelocity(forward * (speedKmh * kKmhToUnits));
    SetAngularVelocity(Vec3{});
    m_ai.reversing = false;
    m_ai.reverseCountdown = 1.0f;
    m_ai.driveMode = 0;
    if (m_physicsObject != nullptr && m_physicsVehicle != nullptr)
        m_physicsVehicle->SetWheelSpeed(speedKmh * kKmhToUnits);
    if (SendsNetEvents()) {
        kyvNet::BitStream payload;
        WriteResetMotionEventPayload(payload, speedKmh);
        SendNetEvent(kVehicleEventResetMotion, &payload);
    }
}

void Vehicle::UpdatePartModels() {
    const Scene& scene = GetScene();
    for (const EntityId& id : m_parts) {
        BaseEntity* part = EntityId::Get(id);
        if (part == nullptr || part->m_modelInstance == nullptr) continue;
        // The instance reads one matrix per bone of its skeleton.
        if (part->m_modelInstance->GetBoneCount() > uint32_t(part->m_boneCount)) continue;
        part->FlushBoneTransforms();
        const SceneItemView view = scene.GetItemView(part->m_sceneItem);
        part->m_modelInstance->Draw(part->m_boneWorld, &view, false);
    }
}

} // namespace kyv::ai

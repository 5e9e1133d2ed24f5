#pragma once
// The fixtures of the netstate fuzz target, shared with the seed writer so
// that its records are written by the same kinds of entity the target reads
// them into.
//
// NetStateFuzzWorld brings up, once per process, a physics world of 500
// units with the game's groups and the generated truck's rig (the physics
// drive test car's collision model and handling). Per input it makes the
// global container with three entities: a box with a dynamic body, an entity
// that travels as a pose only, and a truck on the rig with its physics
// vehicle, whose wheel slots 0 to 2 hold plain parts (slot 3 stays empty).
// A game logic is published around it for the vehicle's prediction. A road
// train (no model) and a lightning stand beside them for their records and
// notifications.
#include <cstdint>

#include "core/Timer.h"
#include "entities/Lightning.h"
#include "entities/RoadTrain.h"
#include "physics/PhysicsObject.h"
#include "tests/world/vehicles/DriveCarRig.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::fuzz {

struct NetStateFuzzWorld {
    // solid_type 2: a box on the local bounds.
    static constexpr int32_t kSolidBox = 2;
    static constexpr int32_t kWheelParts = 3;

    // The physics world and the rig, made at the first call; false when
    // either cannot be made.
    static bool StartOnce() {
        static ai::vehtest::BenchDrivingWorld world;
        static ai::vehtest::BenchTruck rig("models/fuzz/net_truck");
        static const bool started = world.StartWorld(500.0f) == nullptr && rig.SetUp("net_truck") == nullptr;
        s_rig = started ? &rig : nullptr;
        return started;
    }

    // False when something cannot be made (what was made is taken down).
    bool Create() {
        if (!StartOnce()) return false;
        GetGameTimer().SetGameTime(100.0f);
        ai::SetGameLogic(&logic);
        ai::EntityContainer* container = ai::CreateEntityContainer();
        if (container == nullptr) return false;
        body = Adopt(new ai::BaseEntity());
        poseOnly = Adopt(new ai::BaseEntity());
        vehicle = static_cast<ai::Vehicle*>(Adopt(new ai::Vehicle()));
        if (body == nullptr || poseOnly == nullptr || vehicle == nullptr) return Fail();
        roadTrain = static_cast<game::RoadTrain*>(Adopt(new game::RoadTrain()));
        lightning = static_cast<game::Lightning*>(Adopt(new game::Lightning()));
        if (roadTrain == nullptr || lightning == nullptr) return Fail();

        body->SetPos(Vec3{10.0f, 2.0f, 10.0f});
        body->m_physicsKind = kSolidBox;
        if (!body->InitPhysics() || body->m_physicsObject == nullptr) return Fail();
        poseOnly->m_flags2 = uint8_t(poseOnly->m_flags2 | ai::kEntityPoseOnly);
        poseOnly->SetPos(Vec3{-10.0f, 1.0f, 0.0f});

        vehicle->SetRenderModel(&s_rig->model.Model());
        vehicle->m_settings = &s_rig->record;
        vehicle->SetPos(Vec3{0.0f, 0.7f, -20.0f});
        if (!vehicle->InitPhysics() || vehicle->m_physicsObject == nullptr) return Fail();
        vehicle->SetLocalBounds(Vec3{-0.9f, -0.4f, -2.0f}, Vec3{0.9f, 0.8f, 2.0f});
        for (int32_t slot = 0; slot < kWheelParts; ++slot) {
            ai::BaseEntity* part = Adopt(new ai::BaseEntity());
            if (part == nullptr) return Fail();
            part->m_maxHealth = 100.0f;
            part->m_health = 100.0f - 30.0f * float(slot);
            vehicle->m_parts[slot] = part->m_id;
        }
        return true;
    }

    void Destroy() {
        if (vehicle != nullptr) {
            vehicle->ReleasePhysics();
            vehicle->SetRenderModel(nullptr);
        }
        if (body != nullptr) body->ReleasePhysics();
        body = poseOnly = nullptr;
        vehicle = nullptr;
        roadTrain = nullptr;
        lightning = nullptr;
        ai::DestroyEntityContainer();
        ai::SetGameLogic(nullptr);
    }

    ai::GameLogic logic;
    ai::BaseEntity* body = nullptr;
    ai::BaseEntity* poseOnly = nullptr;
    ai::Vehicle* vehicle = nullptr;
    game::RoadTrain* roadTrain = nullptr;
    game::Lightning* lightning = nullptr;

private:
    // The entity with an id of the container, or null (deleted) without one.
    static ai::BaseEntity* Adopt(ai::BaseEntity* entity) {
        if (!ai::GetEntityContainer()->AllocateId(entity).IsNone()) return entity;
        delete entity;
        return nullptr;
    }
    bool Fail() {
        Destroy();
        return false;
    }

    static inline ai::vehtest::BenchTruck* s_rig = nullptr;
};

} // namespace kyv::fuzz

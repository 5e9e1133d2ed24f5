#pragma once
// The fixture of the checkpointnet fuzz target, shared with the seed writer:
// once per process a physics world of 500 units with the game's groups; per
// input the global container with a checkpoint gate (its trigger box made)
// and a checkpoint trigger, a game logic published around them.
#include <cstdint>

#include "core/Timer.h"
#include "rules/CheckPoint.h"
#include "tests/world/vehicles/DriveCarRig.h"
#include "world/entity/EntityContainer.h"
#include "world/game/GameLogic.h"

namespace kyv::fuzz {

struct CheckpointNetFuzzWorld {
    static bool StartOnce() {
        static ai::vehtest::BenchDrivingWorld world;
        static const bool started = world.StartWorld(500.0f) == nullptr;
        return started;
    }

    // False when something cannot be made (what was made is taken down).
    bool Create() {
        if (!StartOnce()) return false;
        GetGameTimer().SetGameTime(100.0f);
        ai::SetGameLogic(&logic);
        if (ai::CreateEntityContainer() == nullptr) return false;
        gate = static_cast<ai::CheckpointGate*>(Adopt(new ai::CheckpointGate()));
        checkpoint = static_cast<ai::CheckPoint*>(Adopt(new ai::CheckPoint()));
        if (gate == nullptr || checkpoint == nullptr) return Fail();
        gate->m_triggerMin = Vec3{-4.0f, 0.0f, -1.0f};
        gate->m_triggerMax = Vec3{4.0f, 4.0f, 1.0f};
        gate->SetPos(Vec3{12.0f, 0.0f, -7.0f});
        if (!gate->InitPhysics() || gate->GetTriggerBody() == nullptr) return Fail();
        checkpoint->SetPos(Vec3{-6.0f, 1.0f, 3.0f});
        if (!checkpoint->InitPhysics()) return Fail();
        return true;
    }

    void Destroy() {
        if (gate != nullptr) gate->ReleasePhysics();
        if (checkpoint != nullptr) checkpoint->ReleasePhysics();
        gate = nullptr;
        checkpoint = nullptr;
        ai::DestroyEntityContainer();
        ai::SetGameLogic(nullptr);
    }

    ai::GameLogic logic;
    ai::CheckpointGate* gate = nullptr;
    ai::CheckPoint* checkpoint = nullptr;

private:
    static ai::BaseEntity* Adopt(ai::BaseEntity* entity) {
        if (!ai::GetEntityContainer()->AllocateId(entity).IsNone()) return entity;
        delete entity;
        return nullptr;
    }
    bool Fail() {
        Destroy();
        return false;
    }
};

} // namespace kyv::fuzz

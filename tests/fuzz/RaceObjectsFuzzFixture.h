#pragma once
// The fixture of the raceobjects fuzz target, shared with the seed writer:
// once per process a physics world of 500 units with the game's groups; per
// input the global container with a level bonus (its trigger sphere made)
// and a falling bonus, a game logic published around them.
#include <cstdint>

#include "core/Timer.h"
#include "rules/Bonus.h"
#include "tests/world/vehicles/DriveCarRig.h"
#include "world/entity/EntityContainer.h"
#include "world/game/GameLogic.h"

namespace kyv::fuzz {

struct RaceObjectsFuzzWorld {
    static bool StartOnce() {
        static ai::vehtest::BenchDrivingWorld world;
        static const bool started = world.StartWorld(500.0f) == nullptr;
        return started;
    }

    // False when something cannot be made (what was made is taken down).
    bool Create() {
        if (!StartOnce() || !ai::InstallBonusClasses()) return false;
        GetGameTimer().SetGameTime(100.0f);
        GetGameTimer().SetDelta(0.25f);
        ai::SetGameLogic(&logic);
        if (ai::CreateEntityContainer() == nullptr) return false;
        bonus = static_cast<ai::Bonus*>(Adopt(new ai::Bonus()));
        physBonus = static_cast<ai::PhysBonus*>(Adopt(new ai::PhysBonus()));
        if (bonus == nullptr || physBonus == nullptr) return Fail();
        bonus->SetPos(Vec3{8.0f, 1.0f, -3.0f});
        if (!bonus->InitPhysics() || bonus->GetTriggerBody() == nullptr) return Fail();
        physBonus->SetPos(Vec3{-5.0f, 60.0f, 4.0f});
        return true;
    }

    void Destroy() {
        if (bonus != nullptr) bonus->ReleasePhysics();
        bonus = nullptr;
        physBonus = nullptr;
        ai::DestroyEntityContainer();
        ai::SetGameLogic(nullptr);
    }

    ai::GameLogic logic;
    ai::Bonus* bonus = nullptr;
    ai::PhysBonus* physBonus = nullptr;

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

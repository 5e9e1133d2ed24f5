#pragma once
// The fixture of the flagstate fuzz target, shared with the seed writer:
// once per process a physics world of 500 units with the game's groups; per
// input the global container with a game flag, a white rabbit on a looping
// path named "loop", and a carrier entity in player slot 5 with a network
// id, a game logic published around them.
#include <cstdint>

#include "core/Timer.h"
#include "rules/GameFlag.h"
#include "tests/world/vehicles/DriveCarRig.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/GameClasses.h"
#include "world/entity/PathObject.h"
#include "world/game/GameLogic.h"

namespace kyv::fuzz {

struct FlagStateFuzzWorld {
    static constexpr int32_t kCarrierSlot = 5;

    static bool StartOnce() {
        static ai::vehtest::BenchDrivingWorld world;
        static const bool started = world.StartWorld(500.0f) == nullptr && ai::InstallFlagClasses();
        if (!started) return false;
        // The kind-of tests need the classes in the registry; other targets
        // of the same process may have registered some or reset it.
        if (!kyvUnk::s_classInfo.IsRegistered()) ClassInfo::ResetRegistry();
        for (ClassInfo* info :
             {&kyvUnk::s_classInfo, &ai::BaseEntity::s_classInfo, &ai::AnimatedEntity::s_classInfo,
              &ai::PathObject::s_classInfo, ai::FindGameClass("GameFlag"), ai::FindGameClass("WhiteRabbit")})
            if (info == nullptr || (!info->IsRegistered() && !ClassInfo::Register(*info))) return false;
        return true;
    }

    // False when something cannot be made (what was made is taken down).
    bool Create() {
        if (!StartOnce()) return false;
        GetGameTimer().SetGameTime(100.0f);
        GetGameTimer().SetDelta(0.05f);
        ai::SetGameLogic(&logic);
        if (ai::CreateEntityContainer() == nullptr) return false;
        flag = static_cast<ai::GameFlag*>(Adopt(new ai::GameFlag()));
        rabbit = static_cast<ai::WhiteRabbit*>(Adopt(new ai::WhiteRabbit()));
        path = static_cast<ai::PathObject*>(Adopt(new ai::PathObject()));
        carrier = Adopt(new ai::AnimatedEntity());
        if (flag == nullptr || rabbit == nullptr || path == nullptr || carrier == nullptr) return Fail();
        ai::EntityContainer* container = ai::GetEntityContainer();
        container->SetEntityName(path->m_id, "loop");
        path->AddPoint(Vec3{0.0f, 2.0f, 0.0f});
        path->AddPoint(Vec3{30.0f, 2.0f, 0.0f});
        path->AddPoint(Vec3{30.0f, 2.0f, 30.0f});
        rabbit->SetPath(path);
        if (container->SetNetId(carrier, ai::kNoEntity).IsNone()) return Fail();
        logic.GetPlayers().GetSlot(kCarrierSlot).m_entity = carrier->m_id;
        flag->SetPos(Vec3{5.0f, 0.0f, -3.0f});
        return true;
    }

    void Destroy() {
        flag = nullptr;
        rabbit = nullptr;
        path = nullptr;
        carrier = nullptr;
        ai::DestroyEntityContainer();
        ai::SetGameLogic(nullptr);
    }

    ai::GameLogic logic;
    ai::GameFlag* flag = nullptr;
    ai::WhiteRabbit* rabbit = nullptr;
    ai::PathObject* path = nullptr;
    ai::BaseEntity* carrier = nullptr;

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

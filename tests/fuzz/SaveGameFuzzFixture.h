#pragma once
// The game logic of the savegame fuzz target, shared with the seed writer so
// that its saves name the definitions the target has: a game logic that was
// never started over the game objects a load reads (the definitions below,
// the container, the relationship table, the AI manager, the action queue),
// with the level's scene physics entity and its static collision made once.
//
// Definitions, in their sorted order: crate (a box body), marker, prop (an
// animated entity without a model), ScenePhysicsEntity, zjoint (a ball joint
// entity; named to sort last, so that older seeds keep their indices). The
// entity library's services write and read the joint list.
#include <cstdint>

#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "entities/EntityGameServices.h"
#include "entities/PhysJoints.h"
#include "physics/PhysicsWorld.h"
#include "scene/Scene.h"
#include "script/ScriptServer.h"
#include "world/ai/AIManager.h"
#include "world/ai/Sentence.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/AutoFadeRemoveList.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/EntityIdList.h"
#include "world/entity/RelationshipTable.h"
#include "world/entity/ScenePhysicsEntity.h"
#include "world/game/GameLogic.h"
#include "world/game/GameWorldHooks.h"
#include "world/game/SaveGame.h"

namespace kyv::fuzz {

inline constexpr char kSaveGameFuzzDefs[] =
    "Def = { ScenePhysicsEntity = { class = 'ScenePhysicsEntity' }, marker = { class = 'BaseEntity' },"
    " crate = { class = 'BaseEntity', physics = { solid_type = 2 } }, prop = { class = 'AnimatedEntity' },"
    " zjoint = { class = 'PhysSphericalJointEntity' } }";

class SaveGameFuzzWorld {
public:
    // False when a part cannot be made (a container exists already, the
    // scripts or definitions fail, no static collision).
    bool Create() {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!kyvUnk::s_classInfo.IsRegistered()) ClassInfo::ResetRegistry();
        for (ClassInfo* info : {&ai::EntityContainer::s_classInfo, &ai::BaseEntity::s_classInfo,
                                &ai::AnimatedEntity::s_classInfo, &ai::ScenePhysicsEntity::s_classInfo})
            if (!info->IsRegistered() && !ClassInfo::Register(*info)) return false;
        if (!game::InstallPhysJointClasses()) return false;
        for (ClassInfo* info : {&game::PhysJointEntity_Base::ClassRecord(), &game::PhysSphericalJointEntity::ClassRecord()})
            if (!info->IsRegistered() && !ClassInfo::Register(*info)) return false;
        ai::SetGameEntityServices(&game::GetEntityGameServices());
        ScriptServer& scripts = GetScriptServer();
        if (!scripts.IsStarted() && !scripts.Init()) return false;
        if (!scripts.ExecuteString(kSaveGameFuzzDefs, "defs")) return false;
        if (!m_defs.Load()) return false;
        ai::SetEntityDefs(&m_defs);
        if (ai::GetEntityContainer() != nullptr) return false;
        ai::ActionEvent::InitQueue();
        ai::RelationshipTable::Create();
        ai::AIManager::Create();
        if (ai::CreateEntityContainer() == nullptr) return false;
        ai::InstallGameWorldHooks();
        PhysicsWorld::Init();
        GetScene().m_bounds = BoundingBox{Vec3{-64.0f, -16.0f, -64.0f}, Vec3{64.0f, 32.0f, 64.0f}};
        return m_logic.InitPhysicsScene();
    }

    // Back to the level as made: every entity but the scene physics entity
    // removed and deleted, the lists, the relationship table, the AI
    // manager's dissolving flag, the player slots and the timer as at the
    // start, so that no input's load carries over into the next.
    void Clear() {
        ai::EntityContainer& container = *ai::GetEntityContainer();
        const ai::EntityList& all = container.GetAllEntities();
        for (int32_t i = 0; i < all.GetCount(); ++i) {
            ai::BaseEntity* entity = all.GetAt(i);
            if (KyvCast<ai::ScenePhysicsEntity>(entity) == nullptr && !entity->IsRemoved()) entity->Remove();
        }
        container.FlushDeletions();
        container.FlushDeletions();
        PhysicsWorld::FreeDeletedObjects();
        ai::EntityIdList::Clear();
        ai::AutoFadeRemoveList::Clear();
        ai::ActionEvent::ClearQueue();
        ai::Sentence::Clear();
        if (ai::RelationshipTable* table = ai::GetRelationshipTable()) table->Reset();
        if (ai::AIManager* manager = ai::GetAIManager()) manager->m_forcedDissolving = false;
        // A load that restored racers leaves them in the slots.
        m_logic.GetPlayers().ResetPlayerSlots(true);
        ai::SetSaveReadImage(nullptr);
        ai::SetSaveWriteImage(nullptr);
        GameTimer& timer = GetGameTimer();
        timer.SetTimeFactor(1.0f);
        timer.SetGameTime(0.0f);
        timer.SetDelta(0.0f);
        timer.SetFrameCounter(1);
    }

    // The live entities, the scene physics entity included.
    static int32_t LiveCount() {
        const ai::EntityList& all = ai::GetEntityContainer()->GetAllEntities();
        int32_t live = 0;
        for (int32_t i = 0; i < all.GetCount(); ++i) live += all.GetAt(i)->IsRemoved() ? 0 : 1;
        return live;
    }

    ai::GameLogic& Logic() { return m_logic; }

private:
    ai::EntityDefs m_defs;
    ai::GameLogic m_logic;
};

} // namespace kyv::fuzz

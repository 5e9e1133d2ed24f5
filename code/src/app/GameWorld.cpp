// The game world service over kyv::ai::GameLogic.
#include "app/GameWorld.h"

#include <cstring>

#include "app/CvarsByName.h"
#include "app/GameNetSession.h"
#include "app/LevelLoading.h"
#include "cameras/CameraEntity.h"
#include "creatures/CreatureClasses.h"
#include "creatures/player/PlayerControls.h"
#include "entities/BreakSoundsList.h"
#include "entities/CollisionSoundsList.h"
#include "entities/EntityGameServices.h"
#include "entities/EntityLibraryClasses.h"
#include "entities/EntityMaterialServices.h"
#include "entities/PhysExplosion.h"
#include "entities/TriggerEntities.h"
#include "rules/RulesFactory.h"
#include "world/ai/AIManager.h"
#include "world/ai/NavMesh.h"
#include "world/ai/WorldGraph.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameEntityServices.h"
#include "world/entity/GameMaterial.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"
#include "world/game/SaveGame.h"
#include "world/player/NetControl.h"
#include "world/player/NetSession.h"
#include "world/player/Profile.h"
#include "world/vehicles/Vehicle.h"

namespace kyv {

namespace {

using ai::GameLogic;
using ai::GetGameLogic;

class GameWorld final : public GameWorldService {
public:
    // View 0's player entity (the local slot's vehicle or walking
    // character): its centre; false without a game logic or an entity.
    bool GetLocalPlayerCenter(Vec3& out) const override {
        const GameLogic* logic = GetGameLogic();
        if (logic == nullptr) return false;
        const ai::BaseEntity* entity =
            logic->GetPlayers().GetLocalPlayerEntity(0, logic->GetLocalSlot(), logic->IsSplitScreen());
        if (entity == nullptr) return false;
        out = entity->GetCenter();
        return true;
    }
    // The spectated slot moves to the next racing slot after it (from the
    // first slot when none is spectated), wrapping; it stays when no slot
    // races.
    void ToggleSpectatorTarget() override {
        GameLogic* logic = GetGameLogic();
        if (logic == nullptr) return;
        constexpr int32_t count = ai::PlayerSlots::kSlotCount;
        const int32_t current = logic->GetViewOverrideSlot();
        const int32_t start = current >= 0 && current < count ? current : -1;
        for (int32_t step = 1; step <= count; ++step) {
            const int32_t slot = (start + step + count) % count;
            if (logic->GetPlayers().GetSlot(slot).m_kind != ai::kSlotRacing) continue;
            logic->SetViewOverrideSlot(slot);
            return;
        }
    }

    bool CreateGameLogic() override {
        // The loading screen steps on while definitions, materials and a
        // level's entity file are read.
        ai::SetEntityDefsLoadingHook(&CallLoadingHook);
        ai::SetGameMaterialsLoadingHook(&CallLoadingHook);
        ai::SetGameLogicLoadingHook(&CallLoadingHook);
        // The materials' collision sounds reach the entity library's list,
        // which the game logic's update plays.
        SetGameMaterialServices(&game::GetEntityMaterialServices());
        // Break sounds and explosions of the world's breakables likewise.
        ai::SetGameEntityServices(&game::GetEntityGameServices());
        // The camera markers levels place are made by the cameras library.
        InstallCameraEntityClass();
        game::InstallEntityLibraryClasses();
        // The walking characters' classes after the library's.
        game::InstallCreatureClasses();
        // The on-foot controls' commands, which the mode-16 bindings run.
        game::RegisterPlayerControlCommands();
        // The level and network console commands reach the session layer.
        ai::SetNetSession(&GetGameNetSession());
        // Every level load makes its gameplay rules.
        ai::InstallGameplayRules();
        if (GetGameLogic() == nullptr) ai::SetGameLogic(new GameLogic());
        if (!GetGameLogic()->Init()) return false;
        // The game materials are loaded now: their collision cues are the
        // ones the collision sound list plays, from the first level on.
        game::CollisionSoundsList::Init();
        return true;
    }
    void DestroyGameLogic() override {
        GameLogic* logic = GetGameLogic();
        if (logic == nullptr) return;
        logic->Shutdown();
        ai::UninstallGameplayRules();
        ai::SetGameLogic(nullptr);
        delete logic;
        // Nothing plays the list once the logic is gone.
        if (&GetGameMaterialServices() == &game::GetEntityMaterialServices()) {
            game::CollisionSoundsList::Clear();
            SetGameMaterialServices(nullptr);
        }
        if (&ai::GetGameEntityServices() == &game::GetEntityGameServices()) {
            game::BreakSoundsList::Clear();
            game::ReverbVolumeList::Clear();
            game::RecentExplosions::Clear();
            ai::SetGameEntityServices(nullptr);
        }
        if (&ai::GetNetSession() == &GetGameNetSession()) ai::SetNetSession(nullptr);
        ai::SetEntityDefsLoadingHook(nullptr);
        ai::SetGameMaterialsLoadingHook(nullptr);
        ai::SetGameLogicLoadingHook(nullptr);
    }
    bool HasGameLogic() const override { return GetGameLogic() != nullptr; }

    // The profile: record 0 is the current player's. The manager comes after
    // the game logic (Init runs the profile script in its script state).
    bool CreateProfile() override {
        ai::ProfileManager::Create();
        return ai::Profile::Init();
    }
    void DestroyProfile() override { ai::ProfileManager::Destroy(); }
    bool WriteProfile() override {
        // A default profile is never written: it would replace the player's
        // stored one when the start-up could not load it.
        if (ai::ProfileManager::Get() == nullptr) return false;
        const ai::Profile* current = ai::ProfileManager::Get()->GetRecord(0);
        if (current == nullptr || current->m_default) return false;
        return ai::Profile::WriteImage(0) && ai::Profile::WriteToCloud(0);
    }
    void ExportProfileText(int32_t level) override {
        if (ai::ProfileManager::Get() != nullptr) ai::Profile::ExportText(level);
    }
    bool SaveProfileAs(const char* name) override {
        return ai::ProfileManager::Get() != nullptr && ai::Profile::SaveAs(0, name);
    }
    bool LoadProfileFromCloud(const char* name) override {
        return ai::ProfileManager::Get() != nullptr && ai::Profile::LoadFromCloud(0, name);
    }
    void UpdateLocalViews() override {
        if (GameLogic* logic = GetGameLogic()) logic->UpdateLocalViews();
    }
    void Update(float gameDelta) override {
        // The game logic reads the frame delta from the game timer itself.
        (void)gameDelta;
        if (GameLogic* logic = GetGameLogic()) logic->Update();
        // The navigation overlay: nodes, links, jumps and nav_test's paths.
        if (ai::g_navDraw.GetInt() != 0) ai::GetNavMesh().DebugDraw();
        // The world graph's overlay: nodes, links by state, wg_testRoute's route.
        if (IsCvarOn("wg_draw")) ai::GetWorldGraph().DebugDraw();
        ai::DrawVehicleDebugViews();
        ai::DrawClientCorrections();
        // Each awake creature's overlay: its text, state, route and memory.
        if (IsCvarOn("npc_drawDebugInfo"))
            if (const ai::AIManager* manager = ai::GetAIManager()) manager->DrawDebug();
    }
    void FlushDeletions() override {
        if (ai::EntityContainer* container = ai::GetEntityContainer()) container->FlushDeletions();
    }
    bool IsCinematicsIdle() const override { return ai::Cinematics_IsIdle(); }

    const char* GetLevelName() const override {
        const GameLogic* logic = GetGameLogic();
        return logic ? logic->GetLevelName() : "";
    }
    const char* GetLevelFolder() const override {
        const GameLogic* logic = GetGameLogic();
        return logic ? logic->GetLevelFolder() : "";
    }
    bool LoadLevel(const char* levelFolder, bool host, bool connect, bool reload, bool fromSave) override {
        GameLogic* logic = GetGameLogic();
        return logic != nullptr && logic->LoadLevel(levelFolder, host, connect, reload, fromSave);
    }
    bool ReloadGameData() override {
        GameLogic* logic = GetGameLogic();
        return logic != nullptr && logic->ReloadGameData();
    }
    bool InitPhysicsScene() override {
        GameLogic* logic = GetGameLogic();
        return logic != nullptr && logic->InitPhysicsScene();
    }
    bool InitAllPhysics() override {
        ai::EntityContainer* container = ai::GetEntityContainer();
        return container != nullptr && container->InitAllPhysics();
    }
    // The entity library builds the joints (false fails the level load).
    bool CreateJoints() override { return ai::GetGameEntityServices().CreateJoints(); }
    bool PrepareLevelPhysics() override {
        GameLogic* logic = GetGameLogic();
        return logic != nullptr && logic->PrepareLevelPhysics();
    }
    void Start(bool fromSave) override {
        if (GameLogic* logic = GetGameLogic()) logic->Start(fromSave);
    }
    void DrawRulesDebug() override {
        if (ai::RulesStatus* rules = ai::GetRulesStatus()) rules->DrawDebug();
    }

    // The image is the game logic's own buffer: the application appends its
    // part after the game logic's, and stores the sealed bytes as the file.
    bool WriteSaveHeader() override {
        GameLogic* logic = GetGameLogic();
        return logic != nullptr && logic->WriteSaveHeader();
    }
    bool SaveGame() override {
        GameLogic* logic = GetGameLogic();
        return logic != nullptr && logic->SaveGame();
    }
    bool AppendSaveData(const void* data, uint32_t size) override {
        GameLogic* logic = GetGameLogic();
        return logic != nullptr && ai::GetSaveWriteImage() == &logic->GetSaveImage() &&
               logic->GetSaveImage().Write(data, size);
    }
    bool SealSave() override {
        GameLogic* logic = GetGameLogic();
        if (logic == nullptr || ai::GetSaveWriteImage() != &logic->GetSaveImage()) return false;
        ai::SetSaveWriteImage(nullptr);
        ai::SaveGame::Seal(logic->GetSaveImage());
        return true;
    }
    bool GetSaveImage(const uint8_t*& data, uint32_t& size) const override {
        const GameLogic* logic = GetGameLogic();
        data = nullptr;
        size = 0;
        if (logic == nullptr || logic->GetSaveImage().GetSize() < ai::SaveGame::kHashedFrom) return false;
        data = logic->GetSaveImage().GetData();
        size = logic->GetSaveImage().GetSize();
        return true;
    }
    bool SetSaveImage(const uint8_t* data, uint32_t size) override {
        GameLogic* logic = GetGameLogic();
        if (logic == nullptr || data == nullptr || size == 0) return false;
        BinaryBuffer& image = logic->GetSaveImage();
        image.Clear();
        return image.Write(data, size);
    }
    // The level record's text (int32 length, then the characters) as the
    // level name, terminated within the 256 bytes.
    bool ReadSaveHeader(char* levelName) override {
        GameLogic* logic = GetGameLogic();
        uint8_t record[ai::SaveGame::kLevelRecordSize] = {};
        if (logic == nullptr || !logic->ReadSaveHeader(record)) return false;
        int32_t length = 0;
        std::memcpy(&length, record, sizeof(length));
        const int32_t most = int32_t(ai::SaveGame::kLevelRecordSize) - 5;
        if (length < 0 || length > most) length = most;
        std::memcpy(levelName, record + 4, size_t(length));
        levelName[length] = '\0';
        return true;
    }
    bool LoadGame() override {
        GameLogic* logic = GetGameLogic();
        return logic != nullptr && logic->LoadGame();
    }
    bool ReadSaveData(void* data, uint32_t size) override {
        GameLogic* logic = GetGameLogic();
        return logic != nullptr && ai::GetSaveReadImage() == &logic->GetSaveImage() &&
               logic->GetSaveImage().Read(data, size);
    }
    void EndLoadGame() override { ai::SetSaveReadImage(nullptr); }
};

GameWorld g_gameWorld;

} // namespace

GameWorldService& GetGameWorldService() { return g_gameWorld; }

} // namespace kyv

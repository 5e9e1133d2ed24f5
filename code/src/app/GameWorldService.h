#pragma once
// What the game application asks of the game world: the game logic, its
// levels and save image, the profile, the entity container and cinematics.
// The game's implementation is GameWorld.h's; the frame, level, save and
// command tests put recording fakes in its place. Main thread only.
#include <cstdint>

#include "core/Math.h"

namespace kyv {

class GameWorldService {
public:
    virtual ~GameWorldService() = default;

    // Creates GameLogic and runs GameLogic::Init; false when it failed
    // (the object may still exist) or cannot be created.
    virtual bool CreateGameLogic() = 0;
    // GameLogic::Shutdown and its destruction; nothing when there is none.
    virtual void DestroyGameLogic() = 0;
    virtual bool HasGameLogic() const = 0;
    // GameLogic::UpdateLocalViews and GameLogic::Update.
    virtual void UpdateLocalViews() = 0;
    virtual void Update(float gameDelta) = 0;

    // ProfileManager::Create and Profile::Init; the shutdown frees both and
    // the profile records.
    virtual bool CreateProfile() = 0;
    virtual void DestroyProfile() = 0;

    // EntityContainer::FlushDeletions.
    virtual void FlushDeletions() = 0;
    // Cinematics_IsIdle: true when no cinematic sequence plays.
    virtual bool IsCinematicsIdle() const = 0;
    // The centre of local player 0's entity; false when there is none.
    virtual bool GetLocalPlayerCenter(Vec3& out) const = 0;

    // --- Levels -------------------------------------------------------------
    // The loaded level's name and folder ("" without one).
    virtual const char* GetLevelName() const = 0;
    virtual const char* GetLevelFolder() const = 0;
    // GameLogic::LoadLevel: the level's game data from its folder; false when
    // it failed (what loaded stays).
    // reload: the current level again (its split-screen choice stays);
    // fromSave: the entities come from the save image, not Scene.xml.
    virtual bool LoadLevel(const char* levelFolder, bool host, bool connect, bool reload, bool fromSave) = 0;
    // GameLogic::ReloadGameData; false leaves the old level loaded.
    virtual bool ReloadGameData() = 0;
    // The level's physics: GameLogic::InitPhysicsScene,
    // EntityContainer::InitAllPhysics and PhysJointManager::CreateJoints.
    virtual bool InitPhysicsScene() = 0;
    virtual bool InitAllPhysics() = 0;
    virtual bool CreateJoints() = 0;
    // GameLogic::PrepareLevelPhysics: the empty world of the tool modes.
    virtual bool PrepareLevelPhysics() = 0;
    // GameLogic::Start: the gameplay rules start unless the level comes from
    // a save, and the game time restarts.
    virtual void Start(bool fromSave) = 0;
    // The gameplay rules' debug drawing (nothing without a rules object).
    virtual void DrawRulesDebug() = 0;

    // --- The save image -----------------------------------------------------
    // GameLogic::WriteSaveHeader and GameLogic::SaveGame write the header and
    // the game into the image; AppendSaveData adds bytes after them;
    // SealSave closes it (SaveGame::Seal). GetSaveImage gives the sealed
    // image's bytes; false when there is none.
    virtual bool WriteSaveHeader() = 0;
    virtual bool SaveGame() = 0;
    virtual bool AppendSaveData(const void* data, uint32_t size) = 0;
    virtual bool SealSave() = 0;
    virtual bool GetSaveImage(const uint8_t*& data, uint32_t& size) const = 0;
    // Takes bytes read from a file as the image to load from; false when the
    // image is refused (no game logic, a broken seal).
    virtual bool SetSaveImage(const uint8_t* data, uint32_t size) = 0;
    // GameLogic::ReadSaveHeader: the header and the 256-byte level name
    // (levelName holds at least 256 bytes).
    virtual bool ReadSaveHeader(char* levelName) = 0;
    // GameLogic::LoadGame.
    virtual bool LoadGame() = 0;
    // Reads the next bytes of the image; false when it does not hold them.
    virtual bool ReadSaveData(void* data, uint32_t size) = 0;
    // The load is over: the scripts' save natives read nothing any more.
    virtual void EndLoadGame() = 0;

    // --- Profile, spectator, lobby ------------------------------------------
    // Profile::WriteImage, then Profile::WriteToCloud; false when either fails.
    virtual bool WriteProfile() = 0;
    // Profile::ExportText (0 to 3).
    virtual void ExportProfileText(int32_t level) = 0;
    // Profile::SaveAs / Profile::LoadFromCloud.
    virtual bool SaveProfileAs(const char* name) = 0;
    virtual bool LoadProfileFromCloud(const char* name) = 0;
    // The spectated player slot moves to the next playing slot.
    virtual void ToggleSpectatorTarget() = 0;
};

} // namespace kyv

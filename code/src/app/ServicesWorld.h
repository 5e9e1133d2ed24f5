#pragma once
// What the application shell asks of the game world: the game logic, its
// levels and save image, the profile, the entity container and cinematics,
// and of the scene world: loading and unloading the scene, the decal system,
// the scene's render set-up, visibility, frame submission and statistics and
// the skid-mark viewer. Until they are built nothing exists: the Create and Load calls
// answer false (the callers log their own failure lines), the per-frame calls
// do nothing, no save image exists and no cinematic sequence ever plays.
#include <cstdint>

#include "core/Math.h"

namespace kyv {

class TextService;

class GameWorldService {
public:
    virtual ~GameWorldService() = default;
    virtual bool IsBuilt() const { return false; }

    // Creates GameLogic and runs GameLogic::Init; false when it failed
    // (the object may still exist) or cannot be created.
    virtual bool CreateGameLogic() { return false; }
    // GameLogic::Shutdown and its destruction; nothing when there is none.
    virtual void DestroyGameLogic() {}
    virtual bool HasGameLogic() const { return false; }
    // GameLogic::UpdateLocalViews and GameLogic::Update.
    virtual void UpdateLocalViews() {}
    virtual void Update(float gameDelta) { (void)gameDelta; }

    // ProfileManager::Create and Profile::Init; the shutdown frees both and
    // the profile records. IsProfileBuilt is false until the profile exists.
    virtual bool IsProfileBuilt() const { return false; }
    virtual bool CreateProfile() { return false; }
    virtual void DestroyProfile() {}

    // EntityContainer::FlushDeletions.
    virtual void FlushDeletions() {}
    // Cinematics_IsIdle: true when no cinematic sequence plays.
    virtual bool IsCinematicsIdle() const { return true; }
    // The centre of local player 0's entity; false when there is none.
    virtual bool GetLocalPlayerCenter(Vec3& out) const {
        (void)out;
        return false;
    }

    // --- Levels -------------------------------------------------------------
    // The loaded level's name and folder ("" without one).
    virtual const char* GetLevelName() const { return ""; }
    virtual const char* GetLevelFolder() const { return ""; }
    // GameLogic::LoadLevel: the level's game data from its folder; false when
    // it failed (what loaded stays).
    // reload: the current level again (its split-screen choice stays);
    // fromSave: the entities come from the save image, not Scene.xml.
    virtual bool LoadLevel(const char* levelFolder, bool host, bool connect, bool reload, bool fromSave) {
        (void)levelFolder;
        (void)host;
        (void)connect;
        (void)reload;
        (void)fromSave;
        return false;
    }
    // GameLogic::ReloadGameData; false leaves the old level loaded.
    virtual bool ReloadGameData() { return false; }
    // The level's physics: GameLogic::InitPhysicsScene,
    // EntityContainer::InitAllPhysics and PhysJointManager::CreateJoints.
    virtual bool InitPhysicsScene() { return false; }
    virtual bool InitAllPhysics() { return false; }
    virtual bool CreateJoints() { return false; }
    // GameLogic::PrepareLevelPhysics: the empty world of the tool modes.
    virtual bool PrepareLevelPhysics() { return false; }
    // GameLogic::Start: the gameplay rules start unless the level comes from
    // a save, and the game time restarts.
    virtual void Start(bool fromSave) { (void)fromSave; }
    // The gameplay rules' debug drawing (nothing without a rules object).
    virtual void DrawRulesDebug() {}

    // --- The save image -----------------------------------------------------
    // GameLogic::WriteSaveHeader and GameLogic::SaveGame write the header and
    // the game into the image; AppendSaveData adds bytes after them;
    // SealSave closes it (SaveGame::Seal). GetSaveImage gives the sealed
    // image's bytes; false when there is none.
    virtual bool WriteSaveHeader() { return false; }
    virtual bool SaveGame() { return false; }
    virtual bool AppendSaveData(const void* data, uint32_t size) {
        (void)data;
        (void)size;
        return false;
    }
    virtual bool SealSave() { return false; }
    virtual bool GetSaveImage(const uint8_t*& data, uint32_t& size) const {
        data = nullptr;
        size = 0;
        return false;
    }
    // Takes bytes read from a file as the image to load from; false when the
    // image is refused (no game logic, a broken seal).
    virtual bool SetSaveImage(const uint8_t* data, uint32_t size) {
        (void)data;
        (void)size;
        return false;
    }
    // GameLogic::ReadSaveHeader: the header and the 256-byte level name
    // (levelName holds at least 256 bytes).
    virtual bool ReadSaveHeader(char* levelName) {
        (void)levelName;
        return false;
    }
    // GameLogic::LoadGame.
    virtual bool LoadGame() { return false; }
    // Reads the next bytes of the image; false when it does not hold them.
    virtual bool ReadSaveData(void* data, uint32_t size) {
        (void)data;
        (void)size;
        return false;
    }
    // The load is over: the scripts' save natives read nothing any more.
    virtual void EndLoadGame() {}

    // --- Profile, spectator, lobby ------------------------------------------
    // True while a profile operation runs.
    virtual bool IsProfileBusy() const { return false; }
    // Profile::WriteImage, then Profile::WriteToCloud; false when either fails.
    virtual bool WriteProfile() { return false; }
    // Profile::ExportText (0 to 3).
    virtual void ExportProfileText(int32_t level) { (void)level; }
    // Profile::SaveAs / Profile::LoadFromCloud.
    virtual bool SaveProfileAs(const char* name) {
        (void)name;
        return false;
    }
    virtual bool LoadProfileFromCloud(const char* name) {
        (void)name;
        return false;
    }
    // The spectated player slot moves to the next playing slot.
    virtual void ToggleSpectatorTarget() {}
};

class SceneService {
public:
    virtual ~SceneService() = default;
    virtual bool IsBuilt() const { return false; }

    // Creates the decal system and runs its Init, then Scene::InitRender
    // (GameApp::Init).
    virtual bool Init() { return false; }
    // Scene::Shutdown, then the decal system's shutdown.
    virtual void Shutdown() {}
    // Skidmarks_SetViewer.
    virtual void SetSkidmarkViewer(const Vec3& position) { (void)position; }
    // Scene::SetCubemapCentre: asks for the dynamic cube map around the
    // position in this kernel frame.
    virtual void SetCubemapCentre(const Vec3& position) { (void)position; }
    // Scene::UpdateVisibility for one view, or two in split screen.
    virtual void UpdateVisibility(int32_t viewCount) { (void)viewCount; }
    // Render cameras 1 and 2 (GetRenderCamera 0 and 1) take the view cameras
    // the visibility used: what the game draws through while no camera
    // manager exists. Main thread, while no render task runs.
    virtual void AssignRenderCameras() {}
    // Scene::Render: the frame recorder's call, after the visibility and
    // before the render task is submitted.
    virtual void Render() {}

    // Scene::Load (false when the scene cannot be loaded), Scene::Unload and
    // Scene::ResetDynamic.
    virtual bool Load(const char* map) {
        (void)map;
        return false;
    }
    virtual void Unload() {}
    virtual void ResetDynamic() {}
    // The landscape's folder; null when the level has no landscape.
    virtual const char* GetLandscapeFolder() const { return nullptr; }
    // The loaded scene's folder, ending with a separator ("" without one).
    virtual const char* GetFolder() const { return ""; }
    // The scene's bounding box; false without a scene.
    virtual bool GetBounds(Vec3& min, Vec3& max) const {
        (void)min;
        (void)max;
        return false;
    }
    // DecalsSystem::Clear.
    virtual void ClearDecals() {}
    // The world's wrap: when the level wraps, the x and z ranges, the widths
    // and the height offsets a crossing adds; false when it does not wrap.
    struct Wrap {
        float minX = 0.0f, maxX = 0.0f, width = 0.0f, heightOffsetX = 0.0f;
        float minZ = 0.0f, maxZ = 0.0f, depth = 0.0f, heightOffsetZ = 0.0f;
    };
    virtual bool GetWrap(Wrap& out) const {
        (void)out;
        return false;
    }
    // Scene::WrapPosition: the position moved into the level.
    virtual Vec3 WrapPosition(const Vec3& position) const { return position; }
    // Scene::DrawStats: the "^2Scene Stats" panel through text from the y
    // cursor down, which it moves below the panel (nothing while the panel
    // is off).
    virtual void DrawStats(TextService& text, float& y) {
        (void)text;
        (void)y;
    }
    // The grass panel's figures: instances staged in the last frame, all
    // instances, kinds and instanced draws so far; false while the level has
    // no grass.
    struct GrassStats {
        uint32_t visible = 0;
        uint32_t instances = 0;
        uint32_t kinds = 0;
        uint32_t draws = 0;
    };
    virtual bool GetGrassStats(GrassStats& out) const {
        (void)out;
        return false;
    }
    // The decal panel's figures (the decal system's counters and the last
    // frame's); false while no decal system exists.
    struct DecalStats {
        uint32_t links = 0;        // decal bits of all owner masks
        uint32_t drawn = 0;        // stored decals drawn last frame
        uint32_t owners = 0;       // owner records
        uint32_t drawCalls = 0;    // last frame
        uint32_t lists = 0;
        uint32_t listedBlocks = 0; // blocks in all lists
        uint32_t blocks = 0;       // listed and free
        uint32_t kinds = 0;
        uint32_t maxJobs = 0;          // most placement jobs in one frame
        uint32_t maxFrameRequests = 0; // most per-frame requests in one frame
        float verticesPerDecal = 0.0f;
    };
    virtual bool GetDecalStats(DecalStats& out) const {
        (void)out;
        return false;
    }
    // DecalsSystem::Render: after the scene, the entities and the one-shot
    // effects of the recorded frame.
    virtual void RenderDecals() {}
};

} // namespace kyv

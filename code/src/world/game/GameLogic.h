#pragma once
// The game logic: the world object of the running game. It creates the game's
// singletons (definitions, game materials, the entity container, the
// relationship table, the AI manager), runs the system scripts, loads a
// level's game side in a fixed order (the scene physics entity, Scene.xml
// and its relationships, the navigation mesh), builds the level's static
// collision and runs the per-frame game update. One exists while the game
// runs; the application creates it at start and destroys it at exit. Main
// thread only.
#include <cstdint>
#include <memory>

#include "core/BinaryBuffer.h"
#include "core/FixedString.h"
#include "physics/GameDebugShapes.h"
#include "script/ScriptDict.h"
#include "world/entity/EntityId.h"
#include "world/game/GameViews.h"
#include "world/game/PlayerSlots.h"

namespace kyv::ai {

class BaseEntity;

class GameLogic {
public:
    enum State : int32_t {
        kStateNone = 0,    // not initialised
        kStateIdle = 1,    // initialised, no level
        kStateLoading = 2, // a level is loading
        kStateLoaded = 3,  // a level is loaded
        kStateClosing = 4, // shutting down or clearing the level
    };

    GameLogic();
    ~GameLogic();
    GameLogic(const GameLogic&) = delete;
    GameLogic& operator=(const GameLogic&) = delete;

    // Creates the game objects, registers the classes and commands, runs the
    // system scripts and loads the game materials and definitions. A second
    // call answers true and changes nothing. A failure of a script, the
    // materials or the definitions shuts everything down again (false).
    bool Init();
    // Undoes Init; nothing when not initialised. Always true.
    bool Shutdown();

    // The level's game side from its folder (ending with a separator). Goes
    // on after a Scene.xml or relationship-table error and answers false at
    // the end; stops at once only when the scene physics entity cannot be
    // made.
    bool LoadLevel(const char* levelFolder, bool server, bool client, bool reload, bool skipSceneFile);
    // InitPhysicsScene, the entities' physics, the joints, then every body
    // put to sleep; false at the first failure.
    bool PrepareLevelPhysics();
    // The level's physics world, the collision-group table and the static
    // collision of the scene physics entity.
    bool InitPhysicsScene();
    // Starts the frame updates (and the rules unless restored from a save).
    void Start(bool fromSave);
    // The per-frame game update; nothing until Start.
    void Update();
    // Leaves the level: everything of it cleared, the game data reloaded.
    bool ReloadGameData();
    // Empties the level: entities, physics, the relationship table and the
    // control records back to their start.
    void ClearLevel();

    // The local views' camera and input hand-over (nothing to update until
    // cameras and vehicles exist).
    void UpdateLocalViews() { m_players.UpdateLocalViews(m_localSlot, m_splitScreen); }

    bool IsInitialised() const { return m_initialised; }
    State GetState() const { return m_state; }
    bool IsActive() const { return m_active; }
    bool IsServer() const { return m_server; }
    bool IsClient() const { return m_client; }
    bool IsMultiplayer() const { return m_multiplayer; }
    // The process's role in a network game, as a level load sets it (the
    // network session between levels, and tests).
    void SetNetworkRole(bool server, bool client) {
        m_server = server;
        m_client = client;
        m_multiplayer = server || client;
    }
    bool IsSplitScreen() const { return m_splitScreen; }
    // The split-screen flag as a level load sets it (tests).
    void SetSplitScreen(bool on) { m_splitScreen = on; }
    int32_t GetLocalSlot() const { return m_localSlot; }
    // The local slot as a level load sets it (tests).
    void SetLocalSlot(int32_t slot) { m_localSlot = slot; }
    // The no-rules switch: while set, a level load makes no gameplay rules.
    bool IsNoRules() const { return m_noRules; }
    void SetNoRules(bool on) { m_noRules = on; }
    // The slot whose racer the HUD and the cameras follow in place of the
    // local player (a gameplay test run points it at a bot); -1 none.
    int32_t GetViewOverrideSlot() const { return m_viewOverrideSlot; }
    void SetViewOverrideSlot(int32_t slot) { m_viewOverrideSlot = slot; }
    // Set when every entity of a level loads whatever the game mode: the
    // race objects then leave out their lights, effects and scripts.
    bool IsUnfiltered() const { return m_unfiltered; }
    void SetUnfiltered(bool on) { m_unfiltered = on; }
    const char* GetLevelFolder() const { return m_levelFolder.c_str(); }
    // The level folder as a level load sets it (tests).
    void SetLevelFolder(const char* folder) { m_levelFolder = folder != nullptr ? folder : ""; }
    // The level's entity file, Scene.xml in its folder.
    FixedString<260> GetSceneFilePath() const {
        FixedString<260> path(m_levelFolder.c_str());
        path.AppendPath("Scene.xml");
        return path;
    }
    const char* GetLevelName() const { return m_levelName.c_str(); }
    // Generates the level's navigation mesh from a seed entity (the one
    // named "NavMesh_Generator", else the first spawn spot, else the first
    // vehicle), links the navigation helpers and saves it: intoLevelFolder
    // writes navmesh.nmb and its .nmx twin into the level's folder, otherwise
    // the user folder's NavMesh/<level>/navmesh.nmb. False without a seed.
    bool BuildNavMesh(bool intoLevelFolder);
    // --- The save image (GameLogicSave.cpp) -------------------------------
    // Starts the image (SaveGame::WriteHeader), makes it the current write
    // image and appends the level record.
    bool WriteSaveHeader();
    // The game logic's part of the image (after flushing deletions). True.
    bool SaveGame();
    // SaveGame::CheckHeader; on success the image becomes the current read
    // image and the 256-byte level record is copied to levelRecord.
    bool ReadSaveHeader(uint8_t* levelRecord);
    // Restores the game logic's part into the loaded level. A failure
    // removes the entities it created and answers false.
    bool LoadGame();
    // The method SaveRuntime / LoadRuntime of the script table UI ("Script
    // error: %s" on the console when the call fails).
    void CallUiSaveRuntime();
    void CallUiLoadRuntime();
    BinaryBuffer& GetSaveImage() { return m_saveImage; }
    const BinaryBuffer& GetSaveImage() const { return m_saveImage; }

    const ScriptDict& GetAiTable() const { return m_aiTable; }
    const ScriptDict& GetLocalUserInfo() const { return m_localUserInfo; }
    void SetLocalUserInfo(const ScriptDict& table) { m_localUserInfo = table; }
    PlayerSlots& GetPlayers() { return m_players; }
    const PlayerSlots& GetPlayers() const { return m_players; }

private:
    void CreateGameObjects();
    void DestroyGameObjects();
    bool RunSystemScripts();
    bool AcquireAiTable();
    bool LoadGameMaterials();
    bool LoadEntityDefs();
    bool SpawnScenePhysicsEntity();
    void AssignLandscapeMaterials();
    bool ReadSceneFile();
    void LoadNavMesh();
    void LoadWorldGraph();

    bool m_server = false;
    bool m_client = false;
    bool m_multiplayer = false;
    bool m_splitScreen = false;
    int32_t m_localSlot = 0;
    bool m_noRules = false;
    bool m_unfiltered = false;
    int32_t m_viewOverrideSlot = -1;
    ScriptDict m_aiTable;
    bool m_initialised = false;
    State m_state = kStateNone;
    bool m_active = false;
    FixedString<251> m_levelFolder;
    FixedString<251> m_levelName;
    PlayerSlots m_players;
    ScriptDict m_localUserInfo;
    GameDebugShapes* m_debugShapes = nullptr; // published while initialised
    EntityId m_scenePhysics;                   // the level's scene physics entity
    std::unique_ptr<IGameCinematics> m_cinematics; // with the game objects (null without a factory)
    BinaryBuffer m_saveImage;                      // the last save (or the image handed in to load)
};

// The one game logic, or null (set by the application around its lifetime).
// Setting one installs its answers to the entity core's network questions
// (entity/EntityNetwork.h); null takes them back.
GameLogic* GetGameLogic();
void SetGameLogic(GameLogic* logic);
// True while the game objects (definitions, materials, container, tables)
// exist.
bool GameObjectsExist();

// The loading screen's progress step, called with 2 after a level's entity
// file was read and at the end of the level load; null: none.
void SetGameLogicLoadingHook(void (*hook)(int32_t code));
// One progress step (the hook with 2; nothing without a hook).
void CallGameLogicLoadingHook();

// The level rule that lets killed zombies come back; true again after every
// level is cleared.
bool GetZombieRespawn();
void SetZombieRespawn(bool on);

} // namespace kyv::ai

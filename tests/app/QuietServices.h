#pragma once
// Services that do nothing: every call is ignored, every question answers
// no (false, -1, 0, "" or nothing found) and the scene's wrap leaves a
// position where it is. A test's recording fake derives from one and
// overrides only the calls it looks at. Main thread only.
#include <cstdint>

#include "app/Services.h"

namespace kyv::test {

// Start-up fails at each step that reports a result: Init, CreateDevice, InitMaterials and
// CreateModelManager are all false. A fake for code that goes on only after a successful start has
// to override each of these that the code checks, since a true from one doesn't change the others.
class QuietRender : public RenderService {
public:
    bool Init() override { return false; }
    // The parameters keep their names to show the order of the arguments, and the casts to void
    // stop warnings about unused ones. The same pattern is used throughout. Because the methods
    // are marked override, a changed signature in the interface breaks the build here instead of
    // quietly leaving a separate, uncalled method behind.
    bool CreateDevice(int32_t width, int32_t height, bool fullScreen) override {
        (void)width;
        (void)height;
        (void)fullScreen;
        return false;
    }
    // Answers with real text, not an empty string, so a message built after a failed CreateDevice
    // has something to show. The text is the same whether or not a device was asked for. It is a
    // string literal, so it stays valid for the whole run and the caller must not free it.
    const char* LastErrorText() const override { return "no device"; }
    // One of the few answers that isn't zero or no. A test whose result depends on the quality
    // level should override it and not count on this value.
    int32_t QualityLevel() const override { return 1; }
    // Writes no entry and reports none, whatever the capacity. A caller that passes room for 16
    // modes gets 0 back and its 16 entries hold what they held before, so it must go by the count
    // and not by the array. The pointer isn't read, so null is accepted here.
    uint32_t EnumDisplayModes(DisplayMode* modes, uint32_t capacity) const override {
        (void)modes;
        (void)capacity;
        return 0;
    }
    bool InitMaterials() override { return false; }
    bool SetVideoMode(bool fullScreen, int32_t width, int32_t height) override {
        (void)fullScreen;
        (void)width;
        (void)height;
        return false;
    }
    void InitAfterDevice() override {}
    void ShowEmptyFrame() override {}
    bool CreateModelManager() override { return false; }
    void DestroyModelManager() override {}
    void Shutdown() override {}
    void ClearRenderThread() override {}
    bool RecordFrame() override { return false; }
    void RenderPasses() override {}
    void VideoFrame(float realDelta) override { (void)realDelta; }
    void DropLevelModels() override {}
    void EvictTextures() override {}
    void RecalcSortKeys() override {}
    void ResetPostEffects() override {}
    // The answer stays false on each call, so a loop that waits for the device to become ready
    // won't end with this class. A fake for such a loop has to return true at some point.
    bool TestDevice() override { return false; }
};

// Init and Exists agree: the first reports failure and the second says there is no physics, also
// after Init was called.
class QuietPhysics : public PhysicsService {
public:
    bool Init() override { return false; }
    void Shutdown() override {}
    // This is a const method, as are many of the questions below. A fake that overrides it must
    // keep the const, so it needs a mutable member or an outside log to record the call.
    bool Exists() const override { return false; }
    void Step(float delta) override { (void)delta; }
    void FreeDeletedObjects() override {}
    void SyncEntities() override {}
    void DeactivateAllBodies() override {}
    // Reports a miss for any ray and leaves hit as the caller passed it. The fields of hit mean
    // something only after a true result, so a fake that returns true has to fill them in itself.
    bool RayTestClosest(const Vec3& from, const Vec3& to, uint32_t mask, uint32_t flags,
                        RayHit& hit) const override {
        (void)from;
        (void)to;
        (void)mask;
        (void)flags;
        (void)hit;
        return false;
    }
};

// Behaves as a world with no game logic, no level and no save. Creating, loading and saving all
// fail, and a failed call leaves nothing behind for a later one to find.
class QuietWorld : public GameWorldService {
public:
    bool CreateGameLogic() override { return false; }
    void DestroyGameLogic() override {}
    bool HasGameLogic() const override { return false; }
    void UpdateLocalViews() override {}
    void Update(float gameDelta) override { (void)gameDelta; }
    bool CreateProfile() override { return false; }
    void DestroyProfile() override {}
    void FlushDeletions() override {}
    // The one bool in these classes that is true. The question is phrased the other way round:
    // with nothing playing, idle is the quiet answer. False would hold up any caller that waits
    // for cinematics to end.
    bool IsCinematicsIdle() const override { return true; }
    // Leaves out untouched, so a caller has to test the result or give the vector a value
    // beforehand.
    bool GetLocalPlayerCenter(Vec3& out) const override {
        (void)out;
        return false;
    }
    // An empty string and not null, so the result can be compared or copied into a std::string
    // without a check.
    const char* GetLevelName() const override { return ""; }
    const char* GetLevelFolder() const override { return ""; }
    bool LoadLevel(const char* levelFolder, bool host, bool connect, bool reload, bool fromSave) override {
        (void)levelFolder;
        (void)host;
        (void)connect;
        (void)reload;
        (void)fromSave;
        return false;
    }
    bool ReloadGameData() override { return false; }
    bool InitPhysicsScene() override { return false; }
    bool InitAllPhysics() override { return false; }
    bool CreateJoints() override { return false; }
    bool PrepareLevelPhysics() override { return false; }
    void Start(bool fromSave) override { (void)fromSave; }
    void DrawRulesDebug() override {}
    bool WriteSaveHeader() override { return false; }
    bool SaveGame() override { return false; }
    // Drops the bytes without reading them, so data may be null and size may be anything. The
    // failure tells the caller that nothing was added; GetSaveImage still reports no image
    // afterwards.
    bool AppendSaveData(const void* data, uint32_t size) override {
        (void)data;
        (void)size;
        return false;
    }
    bool SealSave() override { return false; }
    // Unlike most failing getters here, this one writes its outputs first. A caller that comes in
    // with a pointer to an older buffer and a size of 64 leaves with null and 0, so the old image
    // can't be taken for a new one even if the result is ignored.
    bool GetSaveImage(const uint8_t*& data, uint32_t& size) const override {
        data = nullptr;
        size = 0;
        return false;
    }
    bool SetSaveImage(const uint8_t* data, uint32_t size) override {
        (void)data;
        (void)size;
        return false;
    }
    // The buffer isn't written, not even with a terminating zero. A caller that wants to use
    // levelName as a string after a failure must have initialised it.
    bool ReadSaveHeader(char* levelName) override {
        (void)levelName;
        return false;
    }
    bool LoadGame() override { return false; }
    // Leaves the buffer as it was, so values read into uninitialised variables stay uninitialised;
    // the result has to be checked before they are used.
    bool ReadSaveData(void* data, uint32_t size) override {
        (void)data;
        (void)size;
        return false;
    }
    void EndLoadGame() override {}
    bool WriteProfile() override { return false; }
    void ExportProfileText(int32_t level) override { (void)level; }
    bool SaveProfileAs(const char* name) override {
        (void)name;
        return false;
    }
    bool LoadProfileFromCloud(const char* name) override {
        (void)name;
        return false;
    }
    void ToggleSpectatorTarget() override {}
};

// An unloaded scene without bounds, wrap or statistics. Load fails, and nothing that Unload or
// ResetDynamic would have to undo is ever built up.
class QuietScene : public SceneService {
public:
    bool Init() override { return false; }
    void Shutdown() override {}
    void SetSkidmarkViewer(const Vec3& position) override { (void)position; }
    void SetCubemapCentre(const Vec3& position, bool whole) override {
        (void)position;
        (void)whole;
    }
    void UpdateVisibility(int32_t viewCount) override { (void)viewCount; }
    void AssignRenderCameras() override {}
    void Render() override {}
    bool Load(const char* map) override {
        (void)map;
        return false;
    }
    void Unload() override {}
    void ResetDynamic() override {}
    // Null, whereas GetFolder below gives an empty string. Callers have to test this one before
    // they treat it as text, since building a std::string from null is undefined behaviour.
    const char* GetLandscapeFolder() const override { return nullptr; }
    const char* GetFolder() const override { return ""; }
    bool GetBounds(Vec3& min, Vec3& max) const override {
        (void)min;
        (void)max;
        return false;
    }
    void ClearDecals() override {}
    // No wrap is reported and out keeps its old contents. This goes together with WrapPosition,
    // which hands back its argument; a fake that turns wrapping on should normally override both
    // so that they agree.
    bool GetWrap(Wrap& out) const override {
        (void)out;
        return false;
    }
    // Returns a copy of the argument: (5, 0, -3) comes back as (5, 0, -3). A default answer such
    // as a fixed vector would move every object to one place, so passing the position through is
    // the neutral choice.
    Vec3 WrapPosition(const Vec3& position) const override { return position; }
    // The position y is taken by reference but isn't moved on. A caller that passes 40 still has
    // 40 afterwards, and whatever it draws next starts on the same line.
    void DrawStats(TextService& text, float& y) override {
        (void)text;
        (void)y;
    }
    bool GetGrassStats(GrassStats& out) const override {
        (void)out;
        return false;
    }
    bool GetDecalStats(DecalStats& out) const override {
        (void)out;
        return false;
    }
    void RenderDecals() override {}
};

// Holds no camera, preset, recording or target. The selecting and restoring calls that report a
// result fail for any name, index or id, and those that return nothing have no effect.
class QuietCameras : public CameraService {
public:
    void Init() override {}
    void Shutdown() override {}
    void Update(float gameDelta) override { (void)gameDelta; }
    void UpdatePlayerViews(float gameDelta) override { (void)gameDelta; }
    int32_t GetMode() const override { return 0; }
    void AssignRenderCameras() override {}
    bool LoadCameraFiles(const char* folder) override {
        (void)folder;
        return false;
    }
    void UnloadAnimatedCameras() override {}
    void ResetCamera() override {}
    void WriteSaveState() override {}
    void ReadSaveState() override {}
    // There is no return value to signal failure with, so both outputs are set to defaults and the
    // caller doesn't read uninitialised values. They don't come from SetSavedPoint, which stores
    // nothing: after setting a field of view of 60, this still gives 0. A test of a save and load
    // round trip has to override the two together.
    void GetSavedPoint(Vec3& point, float& fov) const override {
        point = Vec3();
        fov = 0.0f;
    }
    void SetSavedPoint(const Vec3& point, float fov) override {
        (void)point;
        (void)fov;
    }
    void StartScreenFade(uint32_t argb, float seconds) override {
        (void)argb;
        (void)seconds;
    }
    void SetOrbitTarget(const Vec3& target) override { (void)target; }
    bool GetGameCamera(Vec3& position, Vec3& target, Vec3& up) const override {
        (void)position;
        (void)target;
        (void)up;
        return false;
    }
    void SetGameCamera(const Vec3& position, const Vec3& direction, const Vec3& up) override {
        (void)position;
        (void)direction;
        (void)up;
    }
    // None of the five outputs is written. Code that projects points with p00 and p11 must stop at
    // the false result, because the two may hold anything.
    bool GetViewBasis(Vec3& right, Vec3& up, Vec3& forward, float& p00, float& p11) const override {
        (void)right;
        (void)up;
        (void)forward;
        (void)p00;
        (void)p11;
        return false;
    }
    void SetFreeFly(float forward, float strafe) override {
        (void)forward;
        (void)strafe;
    }
    bool SavePreset(int32_t index) override {
        (void)index;
        return false;
    }
    bool RestorePreset(int32_t index) override {
        (void)index;
        return false;
    }
    bool SetCameraEntity(const char* name) override {
        (void)name;
        return false;
    }
    bool SetCameraEntityById(int32_t id) override {
        (void)id;
        return false;
    }
    bool SelectAnimatedCamera(const char* name) override {
        (void)name;
        return false;
    }
    bool SetTarget(const char* name) override {
        (void)name;
        return false;
    }
    void SetTargetEntityId(int32_t id) override { (void)id; }
    bool SetRelativeCamera(const char* name) override {
        (void)name;
        return false;
    }
    bool PlayAnimation(const char* name, bool loop) override {
        (void)name;
        (void)loop;
        return false;
    }
    bool StopAnimation(const char* name) override {
        (void)name;
        return false;
    }
    bool StartRecording(const char* path) override {
        (void)path;
        return false;
    }
    void StopRecording() override {}
    void SetBlendStart() override {}
    void SaveVehicleSettings() override {}
    bool SaveVehicleFixedPosition() override { return false; }
    // The callback isn't called, so a list that the caller gathers through user stays as it was,
    // and a null visit does no harm here. A fake that offers names calls visit once for each,
    // passing user through unchanged.
    void ListCameraNames(void (*visit)(const char* name, void* user), void* user) const override {
        (void)visit;
        (void)user;
    }
};

// Text without fonts or a language: creation fails, the names are empty strings and drawing is
// dropped.
class QuietText : public TextService {
public:
    void LoadLocaleScripts() override {}
    const char* GetSystemLanguageName() const override { return ""; }
    bool SetLanguage(const char* name) override {
        (void)name;
        return false;
    }
    const char* GetLanguage() const override { return ""; }
    int32_t GetCodePage() const override { return 0; }
    bool CreateFonts() override { return false; }
    void DestroyFonts() override {}
    bool CreateDebugText() override { return false; }
    void DestroyDebugText() override {}
    // Sets both sizes to 0 since there is no return value to warn the caller. Code that works out
    // columns as screen width divided by cell width must check for 0 first, as integer division by
    // zero is undefined.
    void GetDebugCellSize(int& width, int& height) const override {
        width = 0;
        height = 0;
    }
    void BeginDebugText() override {}
    void DrawDebugText(float x, float y, uint32_t colour, const char* text) override {
        (void)x;
        (void)y;
        (void)colour;
        (void)text;
    }
    void FlushDebugText() override {}
    void UploadScreenQuads() override {}
};

// A user interface that isn't there: Create fails, Exists stays false and NeedInput claims no
// input, also after EnableCursor(true).
class QuietUi : public UiService {
public:
    bool Create() override { return false; }
    void Destroy() override {}
    bool Exists() const override { return false; }
    void Update(float realDelta, float gameDelta) override {
        (void)realDelta;
        (void)gameDelta;
    }
    bool NeedInput() override { return false; }
    void EnableCursor(bool enabled) override { (void)enabled; }
    void LoadDataForLevel(const char* map) override { (void)map; }
    void UpdateWhileLoading(float elapsed) override { (void)elapsed; }
    void Draw() override {}
    bool StartEffectPreview(const char* file, char* names, uint32_t size) override {
        (void)file;
        // Leaves an empty list of names even though the call fails, so the caller can read the
        // buffer as a string. Both checks are needed: names may be null, and with a size of 0 even
        // the terminator would be written past the end. With a size of 1 the terminator just fits.
        if (names && size > 0) names[0] = '\0';
        return false;
    }
    void StartEffectPreviewAnimation(uint32_t index) override { (void)index; }
};

// Silence: cues and videos don't start, so the matching questions say that nothing is playing.
class QuietSound : public SoundService {
public:
    bool Create() override { return false; }
    void Destroy() override {}
    void Update(float realDelta) override { (void)realDelta; }
    void StopMusic() override {}
    bool StartVideoPlayer() override { return false; }
    void StopVideoPlayer() override {}
    bool IsVideoPlaying() override { return false; }
    void StopVideo() override {}
    bool PlayVideo(const char* file, int32_t value) override {
        (void)file;
        (void)value;
        return false;
    }
    void StopAllSounds() override {}
    void SetLoading(bool loading) override { (void)loading; }
    // Gives -1 in place of a handle, since 0 could be mistaken for a real one. The value can be
    // passed on without harm: StopCue ignores it and IsCuePlaying says false for it, as for any
    // other handle.
    int32_t PlayCue(const char* name, uint32_t flags, float volume) override {
        (void)name;
        (void)flags;
        (void)volume;
        return -1;
    }
    void StopCue(int32_t handle) override { (void)handle; }
    bool IsCuePlaying(int32_t handle) const override {
        (void)handle;
        return false;
    }
    void DrawStats(TextService& text) override { (void)text; }
};

class QuietParticles : public ParticleService {
public:
    bool Init() override { return false; }
    void Shutdown() override {}
    bool Exists() const override { return false; }
    void UpdateOneShotEffects(float gameDelta) override { (void)gameDelta; }
    void ClearOneShotEffects() override {}
    void Draw() override {}
    bool Reload(const char* name) override {
        (void)name;
        return false;
    }
};

// No connection of any kind: creating, opening, finding and connecting report failure, and the
// state questions stay at no afterwards. Messages and records handed to the Send methods are
// dropped, and only the script calls among them tell the caller so.
class QuietNet : public NetService {
public:
    bool DbgNetStartup() override { return false; }
    void DbgNetShutdown() override {}
    bool IsDbgChannelOpen() const override { return false; }
    void HandleDbgRequest() override {}
    void InitOnlineServices() override {}
    void ShutdownOnlineServices() override {}
    void UpdateOnlineServices() override {}
    bool CreateNetworkSystem() override { return false; }
    bool HasNetworkSystem() const override { return false; }
    void DestroyNetworkSystem() override {}
    void Update() override {}
    bool IsActive() const override { return false; }
    bool IsHostOpen() const override { return false; }
    void ServiceHost() override {}
    bool HostHasPeerIdentity() const override { return false; }
    void SetLoadingMark(bool loading) override { (void)loading; }
    void SendMapChange(const char* map) override { (void)map; }
    void SendPlayerRecord() override {}
    bool IsClientReady() const override { return false; }
    bool IsLevelChangePending() const override { return false; }
    void Close(int32_t reason) override { (void)reason; }
    int32_t GetSessionRole() const override { return 0; }
    bool OpenServer() override { return false; }
    void KickClient(int32_t clientId) override { (void)clientId; }
    bool FindLanGames() override { return false; }
    void DrawStats() override {}
    bool ConnectToHost(const char* address) override {
        (void)address;
        return false;
    }
    void SendChatMessage(const char* text) override { (void)text; }
    void DumpByteFrequencies() override {}
    void ClearMultiplayerCheck() override {}
    // The arguments aren't looked at, so each command resolves to slot 0, whatever slot it names.
    // A test of commands for a second player has to override this.
    int32_t GetCommandPlayerSlot(const CommandArgs& args) const override {
        (void)args;
        return 0;
    }
    bool IsSplitScreen() const override { return false; }
    void SetLocalPlayerReady(int32_t flag) override { (void)flag; }
    void SendLocalPlayerReady(bool ready) override { (void)ready; }
    bool SendServerLuaRpc(const ScriptDict& rpcCall, int32_t clientNum) override {
        (void)rpcCall;
        (void)clientNum;
        return false;
    }
    bool SendClientLuaRpc(const ScriptDict& rpcCall) override {
        (void)rpcCall;
        return false;
    }
    // The call is passed by non-const reference but is left as it came, so the script side gets no
    // results from it; the false is the only answer.
    bool SendServerLuaRpcEx(ScriptCall& call) override {
        (void)call;
        return false;
    }
    bool SendClientLuaRpcEx(ScriptCall& call) override {
        (void)call;
        return false;
    }
};

// A world without entities. The ids need not be valid: no method looks one up, so -1 from Find or
// Spawn can go straight into the other calls.
class QuietEntities : public EntityService {
public:
    // Gives -1 for any name, also one just passed to Spawn, because nothing is registered.
    // Exists(-1) is false, so the two answers fit together.
    int32_t Find(const char* name) const override {
        (void)name;
        return -1;
    }
    bool Exists(int32_t id) const override {
        (void)id;
        return false;
    }
    bool IsKind(int32_t id, EntityKind kind) const override {
        (void)id;
        (void)kind;
        return false;
    }
    bool DefinitionExists(const char* definition) const override {
        (void)definition;
        return false;
    }
    // Creates nothing and returns -1, the same value Find uses for no entity. A fake that spawns
    // should return its own ids and make Find and Exists agree with them if the tested code asks.
    int32_t Spawn(const char* definition, const char* name, const Vec3& position,
                  const Vec3& direction) override {
        (void)definition;
        (void)name;
        (void)position;
        (void)direction;
        return -1;
    }
    bool InitPhysics(int32_t id) override {
        (void)id;
        return false;
    }
    void AddForce(int32_t id, const Vec3& force) override {
        (void)id;
        (void)force;
    }
    void SetPosition(int32_t id, const Vec3& position) override {
        (void)id;
        (void)position;
    }
    void DrawEntities() override {}
    bool SetModel(int32_t id, const char* model) override {
        (void)id;
        (void)model;
        return false;
    }
    bool GetBounds(int32_t id, Vec3& min, Vec3& max) const override {
        (void)id;
        (void)min;
        (void)max;
        return false;
    }
    bool HasModelPhysics(int32_t id) const override {
        (void)id;
        return false;
    }
    bool HasModelInstance(int32_t id) const override {
        (void)id;
        return false;
    }
    bool SetEffect(int32_t id, const char* particleSystem) override {
        (void)id;
        (void)particleSystem;
        return false;
    }
    void ControlEffect(int32_t id, int32_t action) override {
        (void)id;
        (void)action;
    }
    // Two boxes come back through four vectors, and none of them is written on failure, so neither
    // pair may be used unless the result is true.
    bool GetEffectBounds(int32_t id, Vec3& min, Vec3& max, Vec3& min2, Vec3& max2) const override {
        (void)id;
        (void)min;
        (void)max;
        (void)min2;
        (void)max2;
        return false;
    }
    bool SetActivity(int32_t id, int32_t activity, bool loop) override {
        (void)id;
        (void)activity;
        (void)loop;
        return false;
    }
    // The parameter is a reference to an array and not a pointer, so the length is part of the
    // type: an array with any other count than kPoseParameterCount doesn't compile. The same holds
    // for the fixed sizes in the material, tint and lighting setters below.
    void SetPoseParameters(int32_t id, const float (&values)[kPoseParameterCount]) override {
        (void)id;
        (void)values;
    }
    bool AddPreviewSequence(int32_t id, const char* text, uint32_t activity) override {
        (void)id;
        (void)text;
        (void)activity;
        return false;
    }
    void ShowSequencerMenu(int32_t id) override { (void)id; }
    void DrawAnimationDebug(int32_t id) override { (void)id; }
    void SetMaterialParameters(int32_t id, const float (&values)[3]) override {
        (void)id;
        (void)values;
    }
    void SetPreviewTint(int32_t id, const float (&tint)[4]) override {
        (void)id;
        (void)tint;
    }
    // Takes exactly seven rows of four floats, 28 values in all. A fake that wants to look at them
    // later must copy them, since the reference is only sure to be valid during the call.
    void SetPreviewLighting(int32_t id, const float (&vectors)[7][4]) override {
        (void)id;
        (void)vectors;
    }
    bool SetPin(int32_t id, uint32_t pin, uint32_t value) override {
        (void)id;
        (void)pin;
        (void)value;
        return false;
    }
    // Leaves half unwritten. A caller that places things by the size of a model needs its own
    // fallback for the false result.
    bool GetDefinitionModelHalfExtent(const char* definition, Vec3& half) override {
        (void)definition;
        (void)half;
        return false;
    }
    bool AddDecal(int32_t id, const Vec3& point, const Vec3 (&frame)[3], float size,
                  const char* decal) override {
        (void)id;
        (void)point;
        (void)frame;
        (void)size;
        (void)decal;
        return false;
    }
    bool AddDeformation(int32_t id, const Vec3& point, float strength, int32_t mode, float radius,
                        bool children) override {
        (void)id;
        (void)point;
        (void)strength;
        (void)mode;
        (void)radius;
        (void)children;
        return false;
    }
    bool ApplyVehicleDeformation(int32_t id, const Vec3& point, float strength, int32_t mode,
                                 float radius) override {
        (void)id;
        (void)point;
        (void)strength;
        (void)mode;
        (void)radius;
        return false;
    }
    bool ApplyEnvironmentSettings(int32_t id) override {
        (void)id;
        return false;
    }
};

// No navigation mesh, world graph, creatures or vehicles. Build and rebuild calls return at once
// without a result, while orders, saves and loads report failure.
class QuietAi : public AiService {
public:
    void BuildNavMesh(bool flag) override { (void)flag; }
    void GrowNavMesh(const Vec3& seed, int32_t steps) override {
        (void)seed;
        (void)steps;
    }
    void DestroyNavMesh() override {}
    void RebuildNavMesh() override {}
    bool SaveNavMesh(const char* path, int32_t mode) override {
        (void)path;
        (void)mode;
        return false;
    }
    void TestNavMesh(const Vec3& point, int32_t mode) override {
        (void)point;
        (void)mode;
    }
    void DynamicLinkNavMesh(const Vec3& from, const Vec3& to, int32_t value) override {
        (void)from;
        (void)to;
        (void)value;
    }
    bool HasWorldGraph() const override { return false; }
    void CreateWorldGraphNode(const Vec3& position) override { (void)position; }
    void DeleteWorldGraphNode(const Vec3& from, const Vec3& to) override {
        (void)from;
        (void)to;
    }
    void RebuildWorldGraph() override {}
    void DestroyWorldGraph() override {}
    void TestWorldGraphRoute(const Vec3& target) override { (void)target; }
    // Stays false, also after CreateWorldGraphNode or DeleteWorldGraphNode, so code that rebuilds
    // the graph on demand doesn't start. To test that path, a fake returns true here and usually
    // goes back to false once RebuildWorldGraph was called.
    bool WorldGraphNeedsRebuild() const override { return false; }
    bool SaveWorldGraphLua(const char* path) override {
        (void)path;
        return false;
    }
    bool SaveWorldGraph(const char* path) override {
        (void)path;
        return false;
    }
    bool LoadWorldGraph(const char* dataName) override {
        (void)dataName;
        return false;
    }
    bool LoadWorldGraphLua(const char* dataName) override {
        (void)dataName;
        return false;
    }
    // As with the camera names, visit isn't called and the caller's list stays as it was;
    // ListVehicleNames below does the same.
    void ListActiveCreatureNames(void (*visit)(const char* name, void* user), void* user) const override {
        (void)visit;
        (void)user;
    }
    bool OrderMoveTo(int32_t entity, const Vec3& point) override {
        (void)entity;
        (void)point;
        return false;
    }
    // Zero is neutral for an offset: added to a height of 12.5 it leaves 12.5. It also means that
    // the result can't tell an unknown entity from one without an offset.
    float GetClassHeightOffset(int32_t entity) const override {
        (void)entity;
        return 0.0f;
    }
    bool TeleportCreature(const char* name, const Vec3& point) override {
        (void)name;
        (void)point;
        return false;
    }
    void DeactivateAllCreatures() override {}
    void ActivateAllCreatures(bool thinkOn) override { (void)thinkOn; }
    bool SetAngryAt(int32_t monster, int32_t target) override {
        (void)monster;
        (void)target;
        return false;
    }
    void ListVehicleNames(void (*visit)(const char* name, void* user), void* user) const override {
        (void)visit;
        (void)user;
    }
    bool DriveToGoalPoint(int32_t vehicle, const Vec3& point) override {
        (void)vehicle;
        (void)point;
        return false;
    }
    bool PursuitEntity(int32_t vehicle, int32_t target) override {
        (void)vehicle;
        (void)target;
        return false;
    }
};

} // namespace kyv::test

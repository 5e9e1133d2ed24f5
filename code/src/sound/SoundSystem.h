#pragma once
// The sound system: the one object that plays the game's sounds over the
// platform audio engine (platform/audio/AudioEngine.h). It reads the audio
// settings script, loads the wave and sound banks the settings list, plays
// cues by name through cue handles, places them in 3D for one or two
// listeners, mixes them in 16 sound groups with a reverb level, and runs the
// music playlists (MusicManager.h) and the soundscapes (SoundscapeManager.h).
//
// Sound is optional: when the device or the settings do not come up, or
// while s_soundEnable is 0, every operation answers at once (no cue, -1,
// false, the inert emitter) and the game runs silent.
//
// Cue handles: a handle is the value of a running counter (0 .. 2^31 - 1,
// wrapping to 0) when its record was taken; its low 10 bits select one of
// 1024 records. A record keeps the whole handle it was taken with, and every
// operation compares it: a handle kept after its cue ended answers as not
// live, even when the record now plays another cue.
//
// The sound system is a kernel module: the pause event (4) pauses every
// playing cue and the resume event (5) resumes the ones the game had not
// paused itself.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/FixedString.h"
#include "core/Kernel.h"
#include "core/Math.h"
#include "script/ScriptDict.h"

namespace kyv {

namespace audio {
class AudioEngine;
class AudioCue;
class AudioSoundBank;
class AudioWaveBank;
} // namespace audio

class MusicManager;
class SoundscapeManager;

// A playing cue's handle; -1 names none.
using CueHandle = int32_t;
// A cue of a loaded sound bank named without its text: the bank's load
// number in the upper 16 bits, the cue's index in the lower 16; -1 none.
using CueId = int32_t;
inline constexpr CueHandle kNoCueHandle = -1;
inline constexpr CueId kNoCueId = -1;

// How a cue is placed: bit 0 pans it (matrix, Doppler, orientation angle)
// for the nearer listener, bit 1 also sets its Distance variable.
enum SoundCueFlags : uint32_t {
    SOUND_CUE_2D = 0,
    SOUND_CUE_PANNED = 1,
    SOUND_CUE_DISTANCE = 2,
    SOUND_CUE_3D = 3,
};

// An ear: front and top are unit vectors, top orthogonal to front.
struct SoundListener {
    Vec3 position{0.0f, 0.0f, 0.0f};
    Vec3 velocity{0.0f, 0.0f, 0.0f}; // units per second
    Vec3 front{0.0f, 0.0f, -1.0f};
    Vec3 top{0.0f, 1.0f, 0.0f};
};

// What the sound system asks of the layers above it (the scene's world wrap,
// the current camera, the game timer). The defaults: no wrap, the identity
// view, the program's game timer.
class SoundWorld {
public:
    virtual ~SoundWorld() = default;
    // The image of point nearest reference across the world wrap.
    virtual Vec3 WrapNear(const Vec3& point, const Vec3& reference) const;
    // The current camera's view matrix (row vectors: the first and third
    // columns of the 3 x 3 part are the camera's side and depth axes).
    virtual Matrix4 GetCurrentViewMatrix() const;
    // Game time in seconds and the frame's game delta (0 while paused).
    virtual float GetGameTime() const;
    virtual float GetGameDelta() const;
};

// A point in the world that plays up to 8 cues under integer keys (see
// SoundSystem::CreateEmitter). Several cues may share a key; key 0 is never
// stopped by a new play.
class SoundEmitter {
public:
    static constexpr uint32_t kMaxCues = 8;

    // Stores the position, moves every live cue there and forgets cues that
    // are no longer live (the others keep their order).
    void SetPosition(const Vec3& position);
    const Vec3& GetPosition() const { return m_position; }
    // A non-zero key first stops the cues under it; a full emitter ignores
    // the play.
    void Play(int32_t key, const char* cueName, uint32_t flags, float volume);
    // Stops (with their release) and forgets the cues under key.
    void Stop(int32_t key);
    void StopAll();
    bool IsPlaying(int32_t key) const;
    void SetVolume(int32_t key, float volume);
    // The first live cue's volume under key; 0 when none.
    float GetVolume(int32_t key) const;
    // The pitch factor the frame update gives the cues under key.
    void SetPitch(int32_t key, float factor);
    uint32_t GetCueCount() const { return m_count; }

private:
    friend class SoundSystem;
    struct Entry {
        CueHandle handle = kNoCueHandle;
        int32_t key = 0;
    };
    void RemoveAt(uint32_t index);

    Vec3 m_position{0.0f, 0.0f, 0.0f};
    uint32_t m_count = 0;
    Entry m_entries[kMaxCues];
    SoundEmitter* m_nextFree = nullptr;
    bool m_inUse = false;
};

// Where DrawStats writes the statistics overlay: runs of debug text at
// screen pixel positions. Begin opens a run (the debug text's blend mode 2
// pushed), Print queues a text in an ARGB colour (colour codes apply), Flush
// draws the run and closes it; DrawStats pairs every Begin with one Flush.
class SoundStatsText {
public:
    virtual ~SoundStatsText() = default;
    virtual void Begin() = 0;
    virtual void Print(float x, float y, uint32_t colour, const char* text) = 0;
    virtual void Flush() = 0;
};

class SoundSystem final : public KernelModule {
public:
    static constexpr uint32_t kMaxCues = 1024;
    static constexpr uint32_t kCueIndexMask = kMaxCues - 1;
    static constexpr uint32_t kMaxWaveBanks = 64;
    static constexpr uint32_t kMaxSoundBanks = 64;
    static constexpr uint32_t kMaxBankCues = 128;
    static constexpr uint32_t kGroupCount = 16;
    static constexpr uint32_t kMaxEmitters = 1024;
    static constexpr uint32_t kEmittersPerPage = 64;
    // How long a wave bank may take to become ready before it is given up.
    static constexpr float kWaveBankPrepareSeconds = 10.0f;
    static constexpr const char* kSettingsScript = "sounds/audio_settings.lua";
    static constexpr const char* kDefaultGlobalSettings = "sounds/Win/boulderwagon_sounds.xgs";
    static constexpr const char* kDefaultBankPrefix = "sounds/";

    using DeviceOpener = std::unique_ptr<audio::AudioEngine> (*)(std::string* reason);

    // Makes the one sound system (joining the kernel) and registers the sound
    // console commands (RegisterCommands); the existing one when it is made
    // already. Destroy shuts it down and leaves the kernel.
    static SoundSystem* Create();
    static void Destroy();
    // Null before Create and after Destroy.
    static SoundSystem* Get();
    // The sound console commands (SoundConsole.cpp), once a process; Create
    // calls it too. They outlive the object: the game lists them from the
    // start, and without a system they answer as SoundConsole.cpp says.
    static void RegisterCommands();

    // How Init opens the device (the default output device by default);
    // tests hand in a loopback engine. Before Startup.
    void SetDeviceOpener(DeviceOpener opener) { m_openDevice = opener; }
    // Not owned; null restores the default. The object outlives the system.
    void SetWorld(SoundWorld* world);
    SoundWorld& GetWorld() const { return *m_world; }

    // Reads the settings, opens the device, loads the banks, the playlists
    // and the soundscapes; true when sound is available.
    bool Startup();
    bool Init();
    void Shutdown();
    bool IsAvailable() const { return m_available; }
    // Available and s_soundEnable not 0.
    bool IsOn() const;

    bool LoadAudioBanksList(const char* listName);
    bool LoadWaveBank(const char* path, bool streaming);
    bool LoadSoundBank(const char* path);

    bool HandleEvent(const KernelEvent& event) override;
    bool IsActive() const { return m_active; }

    // ---- Cues ----
    CueHandle PlayCue(const char* name, uint32_t flags, float volume, const Vec3& position);
    CueHandle PlayCueById(CueId id, uint32_t flags, float volume, const Vec3& position);
    CueId FindCue(const char* name) const;
    bool HasCue(const char* name) const;
    bool IsCueLive(CueHandle handle) const;
    bool IsCuePlaying(CueHandle handle) const;
    bool IsCuePaused(CueHandle handle) const;
    bool IsCueAlive(CueHandle handle) const;
    void PauseCue(CueHandle handle, bool pause);
    // Stops the cue with its release; the variable becomes -1 in every case.
    void StopCue(CueHandle& handle);
    float GetCueVolume(CueHandle handle) const;
    void SetCueVolume(CueHandle handle, float volume);
    // Frees the records of cues that ended, gives the others their pitch and
    // 3D values, then advances the reverb.
    void ReleaseStoppedCues();
    // For emitters: the position and pitch factor of a live cue.
    void SetCuePosition(CueHandle handle, const Vec3& position);
    void SetCuePitch(CueHandle handle, float factor);
    uint32_t GetLiveCueCount() const { return m_cuesInUse; }

    // ---- Emitters and listeners ----
    // Never null: the shared inert emitter when sound is unavailable or 1024
    // emitters exist.
    SoundEmitter* CreateEmitter();
    void ReleaseEmitter(SoundEmitter* emitter);
    SoundEmitter* GetInertEmitter() { return &m_inertEmitter; }
    uint32_t GetEmitterCount() const { return m_emitterCount; }
    void SetListener(const Vec3& front, const Vec3& up, const Vec3& position, const Vec3& velocity);
    void SetSecondListener(const Vec3& front, const Vec3& up, const Vec3& position, const Vec3& velocity);
    const SoundListener& GetListener() const { return m_listeners[0]; }
    const SoundListener& GetSecondListener() const { return m_listeners[1]; }
    void SetSecondListenerInUse(bool inUse) { m_secondListenerInUse = inUse; }
    bool IsSecondListenerInUse() const { return m_secondListenerInUse; }
    float GetListenerDistanceSq(const Vec3& point) const;

    // ---- Groups, reverb, the frame ----
    // False while sound is unavailable and for a group outside 0 .. 15.
    bool SetGroupVolume(int32_t group, float fadeTime, float volume);
    float GetGroupVolume(int32_t group) const;
    void PauseGroup(int32_t group, bool pause);
    void StopGroup(int32_t group);
    int32_t FindCategory(const char* name) const;
    void PauseCategory(int32_t category, bool pause);
    void StopCategory(int32_t category);
    void SetReverbLevel(float level);
    float GetReverbLevel() const { return m_reverb.current; }
    void Update(float frameTime);
    void StopAllSounds();
    // Re-applies the groups a volume cvar feeds (its change callback).
    void ApplyVolumeSettings(uint32_t groupMask);

    // ---- The developer overlay (SoundConsole.cpp) ----
    // At x 200: the music playlist (y 10), the cues playing (y 20), the
    // reverb level in percent (y 30), then one line per playing cue from y 50
    // in table order, "<cue> (<sound bank path>)", white while the cue is
    // paused and green otherwise.
    void DrawStats(SoundStatsText& text) const;

    // ---- Queries for the start-up line and the tests ----
    const char* GetDeviceName() const;
    uint32_t GetWaveBankCount() const { return uint32_t(m_waveBanks.size()); }
    uint32_t GetSoundBankCount() const { return uint32_t(m_soundBanks.size()); }
    uint32_t GetCueNameCount() const;
    audio::AudioEngine* GetEngine() const { return m_engine.get(); }
    MusicManager* GetMusic() const { return m_music.get(); }
    SoundscapeManager* GetSoundscapes() const { return m_soundscapes.get(); }
    const ScriptDict& GetAudioSettings() const { return m_audioSettings; }

private:
    struct WaveBank {
        audio::AudioWaveBank* bank = nullptr;
        uint32_t waveCount = 0;
        PathString path;
    };
    struct CueName {
        FixedString<32> name;
        uint16_t index = 0;
    };
    struct SoundBank {
        audio::AudioSoundBank* bank = nullptr;
        uint16_t loadNumber = 0;
        PathString path;
        std::vector<CueName> cues;
        uint16_t Find(const char* name) const;
    };
    enum CueVariable : uint32_t { VAR_VOLUME, VAR_PITCH, VAR_DISTANCE, VAR_DOPPLER, VAR_ORIENTATION, VAR_COUNT };
    struct PlayingCue {
        audio::AudioCue* cue = nullptr;
        CueHandle handle = kNoCueHandle;
        uint16_t bankNumber = 0;
        uint16_t cueIndex = 0;
        Vec3 position{0.0f, 0.0f, 0.0f};
        uint32_t flags = 0;
        bool pausedBeforeSystemPause = false;
        uint16_t variables[VAR_COUNT] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
        float pitch = 1.0f;
        bool inUse = false;
    };
    struct Group {
        int32_t category = -1;
        float current = 1.0f, target = 1.0f, start = 1.0f;
        float fadeTime = 0.0f, remaining = 0.0f;
        float scale = 1.0f;
    };
    struct Reverb {
        float current = 0.0f, start = 0.0f, target = 0.0f;
        float remaining = 0.0f, fadeTime = 0.0f;
    };

    SoundSystem();
    ~SoundSystem() override;

    const char* GetCueName(const PlayingCue& record, const char** bankPath) const;

    CueHandle PlayFromBank(const SoundBank& bank, uint16_t cueIndex, uint32_t flags, float volume, const Vec3& position);
    PlayingCue* TakeRecord();
    void FreeRecord(PlayingCue& record);
    PlayingCue* Live(CueHandle handle);
    const PlayingCue* Live(CueHandle handle) const;
    void UpdateCue3D(PlayingCue& record);
    void UpdateGroupFades(float dt);
    void ApplyGroupVolume(uint32_t group);
    void UpdateScales();
    void UpdateReverb();

    int32_t m_moduleIndex = -1;
    bool m_active = true;
    bool m_available = false;
    DeviceOpener m_openDevice = nullptr;
    SoundWorld m_defaultWorld;
    SoundWorld* m_world = &m_defaultWorld;
    std::unique_ptr<audio::AudioEngine> m_engine;
    float m_speedOfSound = 343.5f;
    ScriptDict m_audioSettings;

    std::vector<WaveBank> m_waveBanks;
    std::vector<SoundBank> m_soundBanks;
    uint16_t m_nextBankNumber = 0;

    PlayingCue m_cues[kMaxCues];
    int32_t m_cueCounter = 0;
    uint32_t m_cuesInUse = 0;
    Reverb m_reverb;

    SoundListener m_listeners[2];
    bool m_secondListenerInUse = false;
    std::vector<std::unique_ptr<SoundEmitter[]>> m_emitterPages;
    uint32_t m_pageUsed = 0; // emitters handed out of the last page
    SoundEmitter* m_freeEmitters = nullptr;
    uint32_t m_emitterCount = 0;
    SoundEmitter m_inertEmitter;

    Group m_groups[kGroupCount];

    std::unique_ptr<MusicManager> m_music;
    std::unique_ptr<SoundscapeManager> m_soundscapes;
};

} // namespace kyv

#pragma once
// Soundscapes: the ambient bed of a place, described by name in
// "sounds/soundscapes.sndscape", a script defining the global table
// Sndscape. Each entry (key text or number, value a table) is a soundscape:
// an array of commands, each a table with
//   type   "loop", "random" or "soundscape" (any case; required)
//   name   the cue, or for "soundscape" the soundscape to include (required)
//   loop:       volume (number, default 1) the loop's level
//   random:     time   "min max" seconds between plays (default "1, 10")
//               volume "min max", each clamped to 0 .. 1 (default "1, 1")
//               pitch  "min max", each clamped to 0 .. 2 (default "1, 1";
//                      kept, not applied)
// Two-number texts split at spaces and commas; fewer than two numbers make
// the command invalid (skipped). A soundscape holds at most 8 commands and a
// name of at most 31 characters (a longer name is refused); a command type
// that is none of the three drops its soundscape at load.
//
// One soundscape plays at a time: its loops play flat and cross-fade at 0.25
// of volume per second (a loop common to the old and new soundscapes keeps
// playing and only changes level); its random sounds pop up 3 units from
// listener 1 in the camera's horizontal plane. Includes nest at most seven
// levels deep. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/FixedString.h"
#include "script/ScriptDict.h"
#include "sound/SoundSystem.h"

namespace kyv {

// What a soundscape entity gives the manager.
class SoundscapeSource {
public:
    virtual ~SoundscapeSource() = default;
    virtual void Update() = 0;
    virtual Vec3 GetPosition() const = 0;
    virtual bool IsInRange(const Vec3& listener) const = 0;
    virtual bool IsEnabled() const = 0;
};

class SoundscapeManager {
public:
    static constexpr const char* kSoundscapeScript = "sounds/soundscapes.sndscape";
    static constexpr uint32_t kMaxCommands = 8;
    static constexpr uint32_t kMaxNameLength = 31;
    static constexpr uint32_t kMaxSources = 100;
    static constexpr uint32_t kMaxLoops = 10;
    static constexpr uint32_t kMaxRandoms = 20;
    static constexpr int32_t kMaxDepth = 6;
    static constexpr float kLoopFadePerSecond = 0.25f;

    struct Loop {
        CueId id = kNoCueId;
        CueHandle handle = kNoCueHandle;
        float volume = 0.0f, target = 0.0f;
    };
    struct Random {
        CueId id = kNoCueId;
        CueHandle handle = kNoCueHandle;
        float nextTime = 0.0f;
        float minTime = 1.0f, maxTime = 10.0f;
        float minVolume = 1.0f, maxVolume = 1.0f;
        float minPitch = 1.0f, maxPitch = 1.0f;
    };

    explicit SoundscapeManager(SoundSystem& sound) : m_sound(sound) {}
    ~SoundscapeManager();
    SoundscapeManager(const SoundscapeManager&) = delete;
    SoundscapeManager& operator=(const SoundscapeManager&) = delete;

    // Runs the soundscape script and reads its table; false (logged) when
    // the script or the table is missing.
    bool Load();
    // Reads the soundscapes of a Sndscape table (what Load does after the
    // script); replaces those read before.
    void ReadTable(const ScriptDict& sndscape);
    void SetSoundscape(const char* name);
    bool StartSoundscape(const char* name, int32_t depth, bool restoreOnly);
    void StopSoundscape();
    void AddSource(SoundscapeSource* source);
    void RemoveSource(SoundscapeSource* source);
    void SetActiveSource(SoundscapeSource* source) { m_active = source; }
    SoundscapeSource* GetActiveSource() const { return m_active; }
    void Update(float dt);

    uint32_t GetSoundscapeCount() const { return uint32_t(m_soundscapes.size()); }
    const char* GetSoundscapeName(uint32_t index) const;
    bool HasSoundscape(const char* name) const { return Find(name) != nullptr; }
    const std::vector<Loop>& GetLoops() const { return m_loops; }
    const std::vector<Random>& GetRandoms() const { return m_randoms; }
    uint32_t GetSourceCount() const { return uint32_t(m_sources.size()); }

private:
    struct Desc {
        FixedString<32> name;
        ScriptDict table;
        std::vector<ScriptDict> commands;
    };
    const Desc* Find(const char* name) const;
    void PlayLoopingSound(const ScriptDict& command, bool restoreOnly);
    void PlayRandomSound(const ScriptDict& command);

    SoundSystem& m_sound;
    ScriptDict m_table;
    std::vector<std::unique_ptr<Desc>> m_soundscapes; // sorted by name
    std::vector<SoundscapeSource*> m_sources;
    bool m_walkingSources = false; // Update is walking m_sources
    SoundscapeSource* m_active = nullptr;
    std::vector<Loop> m_loops;
    std::vector<Random> m_randoms;
};

} // namespace kyv

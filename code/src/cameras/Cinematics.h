#pragma once
// Cinematic sequences: timed lists of commands (screen fades and flashes,
// phrases with subtitles, sounds, script snippets, entity events, console
// lines, camera animations) read from the script table Cinematics of
// GameData/Cinematics.lua. At most one sequence plays at a time; the game
// logic advances it every frame with the game frame time.
//
// Kernel events, sent at once: 50020 a sequence starts, 50021 it stops
// (finished, skipped or reset), 50022 a phrase with subtitles (the phrase
// command's index), 50023 a fade (1 fade-out, 0 fade-in; the index).
//
// Sounds of "sound" and "phrase" commands play as 2-D cues, at most 32 at a
// time. "mission_script" commands do nothing until there is a mission.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/CommandBuffer.h"
#include "script/ScriptDict.h"
#include "world/game/GameViews.h"

namespace kyv {

inline constexpr int32_t kCineStartEvent = 50020;
inline constexpr int32_t kCineStopEvent = 50021;
inline constexpr int32_t kCineSubtitleEvent = 50022;
inline constexpr int32_t kCineFadeEvent = 50023;

class Cinematics : public ai::IGameCinematics {
public:
    static constexpr int32_t kMaxSequences = 100;
    static constexpr int32_t kMaxCineSounds = 32;
    static constexpr const char* kScript = "GameData/Cinematics.lua";

    enum CommandType : int32_t {
        kFadeOut = 0,
        kFadeIn = 1,
        kFlash = 2,
        kPhrase = 3,
        kSound = 4,
        kEvalScript = 5,
        kMissionScript = 6,
        kEntityEvent = 7,
        kConsole = 8,
        kCameraAnim = 9,
    };

    struct Command {
        int32_t type = 0;
        float time = 0.0f;
        float number = 0.0f;
        std::string text1, text2, text3;
    };

    struct Sequence {
        float totalTime = 0.01f;
        std::string name;
        std::vector<Command> commands;
        ScriptDict table;
    };

    // The single object: no table, no sequences, time -1, held.
    static std::unique_ptr<ai::IGameCinematics> Create();

    Cinematics();
    ~Cinematics() override;
    Cinematics(const Cinematics&) = delete;
    Cinematics& operator=(const Cinematics&) = delete;

    bool Init() override;
    void Reset() override;
    void Update(float dt) override;
    bool PlaySequence(const char* name) override;
    void StopSequence(bool interrupted, bool finished) override;
    void Skip() override;
    bool IsIdle() const override { return m_time < 0.0f; }
    void DrawDebug() override;
    void ListSequenceNames(void (*visit)(const char* name, void* user), void* user) const override;

    int32_t GetSequenceCount() const { return int32_t(m_sequences.size()); }
    const Sequence* GetSequence(int32_t index) const;
    const Sequence* GetActive() const { return m_active; }
    float GetTime() const { return m_time; }
    // Cinematic sounds that are still playing.
    int32_t GetActiveSoundCount() const;

    // Performs command index of the active sequence (Update's work).
    void PerformFrameCommand(int32_t index);
    // Plays a cue as a 2-D cinematic sound: nothing without a sound system,
    // and with 32 still playing one WARNING and nothing.
    void StartCineSound(const char* name);

    ScriptDict m_table;
    Sequence* m_active = nullptr;
    std::vector<std::unique_ptr<Sequence>> m_sequences;
    float m_time = -1.0f;
    int32_t m_nextCommand = 0;
    uint8_t m_held = 1;
    // Cue handles of the sounds started (finished ones are dropped).
    std::vector<int32_t> m_sounds;
    // The sequences' console lines (RunConsoleText); lines a wait still
    // holds go when the sequence stops.
    CommandBuffer m_console;
};

} // namespace kyv

#pragma once
// AmbientSound: plays one cue at its position (or flat) on its sound emitter
// under key 0, 20 times a second keeping the emitter on the entity and the
// cue's volume at fade factor x volume. Inputs: Play, Stop, FadeIn and
// FadeOut (durations in seconds; 0 or less is half a second). A fade-out
// that ends stops the entity; a one-shot cue that ends stops it too, and
// Play starts it again. The fade factor keeps its value between activations.
//
// Keys: soundname, max_distance (the debug sphere's radius), volume (0 .. 1),
// flags (the cue flags: 0 flat, 1 panned, 2 distance only, 3 full 3D),
// start_silent. Definition keys read at spawn: sound, start_silent.
//
// Objects come from the class's block pool (EntityPool.h). Main thread only.
#include <cstdint>

#include "core/FixedString.h"
#include "world/entity/BaseEntity.h"

namespace kyv::game {

using ai::BaseEntity;

class AmbientSound : public BaseEntity {
public:
    static constexpr int32_t kCueKey = 0;
    static constexpr float kStartDelay = 0.1f;     // after loading
    static constexpr float kUpdateInterval = 0.05f; // 20 updates a second
    static constexpr float kDefaultFadeTime = 0.5f;

    static ClassInfo& ClassRecord();
    static AmbientSound* Cast(kyvUnk* object);

    AmbientSound();
    const ai::DataDescHeader* GetDataDesc() const override;
    // The base's; `sound` sets the cue, `start_silent` the key; off the
    // updating list.
    void Spawn(const ScriptDict& defTable) override;
    void Update() override;
    // Stops the cues, then the base's.
    void Remove() override;
    // The base's, then the cue of a non-empty soundname.
    bool Load(const xml::Node& node) override;
    // Corrects a volume outside 0 .. 1 (logged); unless start_silent, the
    // entity becomes active and updates 0.1 s later. The base's PostLoad is
    // not run.
    bool PostLoad() override;
    // The base's (the saved keys and fade). A restored value that is not a
    // number falls back to its default, the volume is held in 0 .. 1, and a
    // cue saved as started whose emitter plays nothing now starts again on
    // the next update.
    bool RestoreState(BinaryBuffer& image) override;
    // Spheres of radius 1 and max_distance, green while active, grey
    // otherwise.
    void DrawDebug() override;

    // Stops the emitter's cues and stores the name; true when a sound bank
    // has the cue.
    bool SetSound(const char* name);
    // Active and updating on the next frame.
    void Start();
    // Stops the cues; inactive, not started, off the updating list.
    void Stop();
    void FadeIn(float duration);
    // Nothing while inactive.
    void FadeOut(float duration);

    void ActionPlay(ai::InputData& data);
    void ActionStop(ai::InputData& data);
    void ActionFadeIn(ai::InputData& data);
    void ActionFadeOut(ai::InputData& data);

    bool IsActive() const { return m_active; }
    bool IsStarted() const { return m_started; }
    float GetFade() const { return m_curFade; }

    FixedString<59> m_soundName;
    float m_maxDistance = 20.0f;
    float m_volume = 1.0f;
    int32_t m_cueFlags = 3;
    bool m_startSilent = false;
    bool m_started = false;
    bool m_active = false;
    float m_fadeTo = 1.0f;
    float m_fadeFrom = 1.0f;
    float m_curFade = 1.0f;
    float m_fadeTime = -1.0f; // game time the running fade ends; negative: none
    float m_fadeRate = 0.0f;  // 1 / the fade's duration

private:
    void StartFade(float target, float duration);
    // True when the fade ended a fade-out (the entity stopped).
    bool StepFade();
    bool IsCuePlaying() const;
};

bool InstallAmbientSoundClass();
// Objects of the class's pool in use (tests).
uint32_t GetAmbientSoundPoolLiveCount();

} // namespace kyv::game

#pragma once
// An effect description: the systems, emitters and attractors of one .psys
// file with the bindings applied, its playback mode, cycle time and bounds.
// The particle storage reads every file once and keeps the descriptions for
// the life of the program. Main thread only.

#include "core/Math.h"

#include <cstddef>
#include <cstdint>

namespace kyv {

class Attractor;
class Emitter;
class ParticleSystem;
struct EffectReader;

class ParticleEffect {
public:
    static constexpr uint32_t kMaxSystems = 20;
    static constexpr uint32_t kMaxEmitters = 20;
    static constexpr uint32_t kMaxAttractors = 60;
    static constexpr uint32_t kNameCapacity = 64; // 63 characters and the zero

    enum PlaybackMode : uint32_t { kLooped = 0, kOnce = 1 };

    ParticleEffect() = default;
    ~ParticleEffect() { Destroy(); }
    ParticleEffect(const ParticleEffect&) = delete;
    ParticleEffect& operator=(const ParticleEffect&) = delete;

    // Reads a file through the file server (path names on): the effect's
    // name is the file name without its extension. False when the file
    // cannot be read or does not parse; the description then holds what was
    // read up to the failure (destroy it).
    static bool LoadFile(const char* fileName, ParticleEffect& effect, EffectReader& reader);
    // The same over a text in memory named fileName.
    static bool LoadText(const char* text, size_t size, const char* fileName, ParticleEffect& effect,
                         EffectReader& reader);
    // Parses the loaded text of reader.lexan as the effect named name. A
    // text that ends before the effect's closing '}' (a file cut short
    // inside any of its blocks) fails with one ERROR line of its own.
    bool Parse(EffectReader& reader, const char* name);

    // Destroys every system, emitter and attractor; the defaults come back.
    void Destroy();

    const char* GetName() const { return m_name; }
    uint32_t GetSystemCount() const { return m_systemCount; }
    ParticleSystem* GetSystem(uint32_t i) const { return i < m_systemCount ? m_systems[i] : nullptr; }
    uint32_t GetEmitterCount() const { return m_emitterCount; }
    Emitter* GetEmitter(uint32_t i) const { return i < m_emitterCount ? m_emitters[i] : nullptr; }
    uint32_t GetAttractorCount() const { return m_attractorCount; }
    Attractor* GetAttractor(uint32_t i) const { return i < m_attractorCount ? m_attractors[i] : nullptr; }
    uint32_t GetPlaybackMode() const { return m_playbackMode; }
    bool IsLooped() const { return m_playbackMode == kLooped; }
    float GetCycleTime() const { return m_cycleTime; }
    const BoundingBox& GetBounds() const { return m_bounds; }

private:
    ParticleSystem* m_systems[kMaxSystems] = {};
    uint32_t m_systemCount = 0;
    Emitter* m_emitters[kMaxEmitters] = {};
    uint32_t m_emitterCount = 0;
    Attractor* m_attractors[kMaxAttractors] = {};
    uint32_t m_attractorCount = 0;
    uint32_t m_playbackMode = kLooped;
    float m_cycleTime = 1.0f;
    BoundingBox m_bounds{Vec3{-1.0f, -1.0f, -1.0f}, Vec3{1.0f, 1.0f, 1.0f}};
    char m_name[kNameCapacity] = {};
};

} // namespace kyv

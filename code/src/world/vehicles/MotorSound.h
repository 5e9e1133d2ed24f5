#pragma once
// The engine sound of a vehicle: up to five looping samples for the engine
// under load (`on_load`) and five without load (`off_load`), each covering a
// band of engine speed, neighbours cross-faded over their overlap, each
// pitched by the engine speed over the speed it was recorded at. Upshifts
// play as a queued rise to `gear_up` and a drop to the gear's
// `gear_up_lower_*` before the sound follows the engine again.
//
// The description is a global script table (named by a vehicle definition's
// `motor_snd` or set by the script); Load reads it. Every motor sound owns
// one sound emitter: `on_load` sample i plays under key 16 + i, `off_load`
// sample i under key 21 + i.
//
// Global state: the list of live motor sounds (at most 16 are listed; more
// work but are never counted by the same-sound limit) and the registry of
// description names (at most 32 for the whole run). Main thread only.
#include <cstdint>

#include "core/FixedString.h"
#include "core/Cvar.h"
#include "core/Math.h"

namespace kyv {
class ScriptDict;
class SoundEmitter;
} // namespace kyv

namespace kyv::ai {

extern Cvar g_vehMotorSndSmooth;
extern Cvar g_vehMotorSndEnable;
extern Cvar g_vehMotorSndLoadSmooth;
extern Cvar g_vehMotorSndMaxSame;

class MotorSound {
public:
    static constexpr int32_t kMaxSamples = 5;
    static constexpr int32_t kMaxListed = 16;
    static constexpr int32_t kMaxNames = 32;
    static constexpr int32_t kOnLoadKey = 16;
    static constexpr int32_t kOffLoadKey = 21;
    static constexpr float kMaxListenerDistanceSq = 5625.0f; // 75 units

    struct SampleSet {
        int32_t count = 0;
        FixedString<35> names[kMaxSamples];
        float start[kMaxSamples] = {};
        float length[kMaxSamples] = {};
        float natural[kMaxSamples] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        float fadeIn[kMaxSamples] = {};
        float fadeOut[kMaxSamples] = {};
    };

    // Creates the emitter, resets and joins the list (when it has room).
    MotorSound();
    // Stops every cue, gives the emitter back and leaves the list.
    ~MotorSound();
    MotorSound(const MotorSound&) = delete;
    MotorSound& operator=(const MotorSound&) = delete;

    // No samples, the default range and gear table, every cue stopped.
    void Reset();
    // Reads a description table; false (ERROR, then Reset) for a missing or
    // bad set, too many samples or a bad sample.
    bool Load(const ScriptDict& table, const char* name);
    // Once a frame: gear, world position, engine speed over its maximum,
    // wheels on the ground, on load, boosting, volume factor.
    void Update(int32_t gear, const Vec3& position, float normalizedRpm, int32_t wheelsOnGround, bool onLoad,
                bool boost, float volumeFactor);
    // Wraps the position into the level and moves the emitter there.
    void SetPosition(const Vec3& position);
    void StopAll();

    SoundEmitter* GetEmitter() const { return m_emitter; }
    int32_t GetGearIndex() const { return m_gearIndex; }
    float GetPosition() const { return m_position; }
    float GetLoadFactor() const { return m_loadFactor; }
    float GetMinRpm() const { return m_minRpm; }
    float GetMaxRpm() const { return m_maxRpm; }
    bool IsOnLoad() const { return m_onLoad; }
    const SampleSet& GetOnLoad() const { return m_onLoadSet; }
    const SampleSet& GetOffLoad() const { return m_offLoadSet; }
    int32_t GetNameIndex() const { return m_nameIndex; }
    // Queued gear aims, head first (for tests); answers how many were copied.
    int32_t GetQueuedAims(float* out, int32_t capacity) const;

    // The registry index of the name (appended when new); -1 when full.
    static int32_t RegisterName(const char* name);
    // How many motor sounds are listed.
    static int32_t GetListedCount();

private:
    // A ring of floats that grows (2 slots at first, then four times its length).
    struct GearQueue {
        int32_t capacity = 0;
        int32_t length = 0;
        float* storage = nullptr;
        int32_t head = 0;
        int32_t tail = 0;
    };
    void PushAim(float value);
    bool PopAim();
    bool IsLimitedBySame() const;
    // The emitter while the sound system that made it exists, else null.
    SoundEmitter* LiveEmitter();

    int32_t m_gearIndex = 0;
    float m_position = 0.0f;
    float m_unused = 0.0f;
    float m_loadFactor = 1.0f;
    float m_minRpm = 0.0f;
    float m_maxRpm = 10000.0f;
    bool m_onLoad = false;
    SampleSet m_onLoadSet;
    SampleSet m_offLoadSet;
    GearQueue m_queue;
    float m_gearTable[6] = {};
    int32_t m_nameIndex = -1;
    Vec3 m_worldPosition;
    // The squared distance to the nearer listener at the last update that
    // reached the sound system (the same-sound limit compares these).
    float m_listenerDistanceSq = 3.402823466e+38f;
    SoundEmitter* m_emitter = nullptr;
};

} // namespace kyv::ai

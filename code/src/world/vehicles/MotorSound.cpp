// The engine sound (see MotorSound.h).
#include "world/vehicles/MotorSound.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/Log.h"
#include "core/Timer.h"
#include "scene/Scene.h"
#include "script/ScriptDict.h"
#include "sound/SoundSystem.h"

namespace kyv::ai {

Cvar g_vehMotorSndSmooth("veh_motorSndSmooth", "0.8f", "", CVAR_NOSAVE, 0.00001f, 100.0f);
Cvar g_vehMotorSndEnable("veh_motorSndEnable", "1", "", CVAR_NOSAVE);
Cvar g_vehMotorSndLoadSmooth("veh_motorSndLoadSmooth", "5.0f", "", CVAR_NOSAVE, 0.00001f, 100.0f);
Cvar g_vehMotorSndMaxSame("veh_motorSndMaxSame", "3", "", CVAR_NOSAVE);

namespace {

constexpr float kMaxLoadFactor = 1.2f;
constexpr float kLoadFactorRise = 0.5f; // per second, airborne or boosting
constexpr float kFallFactor = 4.0f;     // the position falls this much faster than it rises
// Upshifts queue two aims each and one is reached per frame at best; a
// runaway gear value must not grow the ring without bound.
constexpr int32_t kMaxQueuedAims = 4096;
constexpr const char* kInvalidSample = "Invalid motor sound sample definition!";

// Gear table entries.
constexpr int32_t kGearUpEntry = 5;
constexpr const char* kGearKeys[6] = {"def_gear_up_lower", "gear_up_lower_1_2", "gear_up_lower_2_3",
                                      "gear_up_lower_3_4", "gear_up_lower_4_5", "gear_up"};

// Function-local so that a name may be registered during static
// initialisation (nothing else runs then that loads a description).
struct NameRegistry {
    FixedString<32> names[MotorSound::kMaxNames];
    int32_t count = 0;
};
NameRegistry& Names() {
    static NameRegistry registry;
    return registry;
}

struct MotorList {
    MotorSound* motors[MotorSound::kMaxListed] = {};
    int32_t count = 0;
};
MotorList& Listed() {
    static MotorList list;
    return list;
}

// A number field that must be present and finite.
bool ReadFinite(const ScriptDict& table, const char* key, float& out) {
    float value = 0.0f;
    if (!table.GetFloat(key, value) || !std::isfinite(value)) return false;
    out = value;
    return true;
}

} // namespace

MotorSound::MotorSound() {
    if (SoundSystem* sound = SoundSystem::Get()) m_emitter = sound->CreateEmitter();
    Reset();
    MotorList& list = Listed();
    if (list.count < kMaxListed) list.motors[list.count++] = this;
}

MotorSound::~MotorSound() {
    // Without a sound system the emitter went with it.
    if (SoundSystem* sound = SoundSystem::Get(); sound != nullptr && m_emitter != nullptr) {
        m_emitter->StopAll();
        sound->ReleaseEmitter(m_emitter);
    }
    m_emitter = nullptr;
    MotorList& list = Listed();
    for (int32_t i = 0; i < list.count; ++i) {
        if (list.motors[i] != this) continue;
        for (int32_t j = i + 1; j < list.count; ++j) list.motors[j - 1] = list.motors[j];
        list.motors[--list.count] = nullptr;
        break;
    }
    delete[] m_queue.storage;
}

void MotorSound::Reset() {
    for (SampleSet* set : {&m_onLoadSet, &m_offLoadSet}) *set = SampleSet{};
    m_loadFactor = 1.0f;
    m_minRpm = 0.0f;
    m_maxRpm = 10000.0f;
    StopAll();
    std::fill(std::begin(m_gearTable), std::end(m_gearTable), 0.0f);
    m_onLoad = false;
    m_nameIndex = -1;
    m_worldPosition = Vec3{};
}

bool MotorSound::Load(const ScriptDict& table, const char* name) {
    // Cues of an earlier description may sit under keys the new one does
    // not use; nothing would ever stop them.
    StopAll();
    auto fail = [this](const char* message) {
        KYV_LOG_ERROR("%s", message);
        Reset();
        return false;
    };
    ScriptDict onLoad, offLoad;
    if (!table.GetTable("on_load", onLoad)) return fail("'on_load' not found!");
    if (!table.GetTable("off_load", offLoad)) return fail("'off_load' not found!");
    const int32_t onCount = onLoad.GetSize();
    const int32_t offCount = offLoad.GetSize();
    if (onCount > kMaxSamples) return fail("Too many motor sound samples in 'on_load'! 5 is maximum!");
    if (offCount > kMaxSamples) return fail("Too many motor sound samples in 'off_load'! 5 is maximum!");

    float minRpm = m_minRpm, maxRpm = m_maxRpm;
    if (table.GetValueType("min_rpm") != ScriptValueType::Nil && !ReadFinite(table, "min_rpm", minRpm))
        return fail(kInvalidSample);
    if (table.GetValueType("max_rpm") != ScriptValueType::Nil && !ReadFinite(table, "max_rpm", maxRpm))
        return fail(kInvalidSample);
    // The gear aims are fractions of max_rpm and the pitch is the engine
    // speed over a sample's own: a range that is empty, upside down or below
    // zero has no meaning for either.
    if (!(minRpm >= 0.0f && maxRpm > minRpm)) return fail(kInvalidSample);
    m_minRpm = minRpm;
    m_maxRpm = maxRpm;
    // The sound starts at the bottom of its range.
    m_position = 0.0f;
    m_gearIndex = 0;
    m_queue.length = m_queue.head = m_queue.tail = 0;

    for (int32_t i = 0; i < 6; ++i) {
        // Stored as a fraction of max_rpm; an absent key keeps its fraction.
        float rpm = m_gearTable[i] * maxRpm;
        if (table.GetValueType(kGearKeys[i]) != ScriptValueType::Nil && !ReadFinite(table, kGearKeys[i], rpm))
            return fail(kInvalidSample);
        // An aim outside the range would hold the queue (and the sound) at
        // the range's end until the position crawled there.
        m_gearTable[i] = std::clamp(rpm / maxRpm, 0.0f, 1.0f);
    }

    auto readSet = [](const ScriptDict& samples, int32_t count, SampleSet& set) {
        set = SampleSet{};
        for (int32_t i = 0; i < count; ++i) {
            ScriptDict sample;
            const char* cue = nullptr;
            if (!samples.GetTableAt(i, sample) || sample.GetValueType("sample") != ScriptValueType::String ||
                !sample.GetString("sample", cue) || cue == nullptr)
                return false;
            // Kept before the numbers are read: a name a metamethod made
            // lives only until the script runs again.
            const FixedString<35> name(cue);
            float start = 0.0f, length = 0.0f, natural = 0.0f;
            if (!ReadFinite(sample, "start", start) || !ReadFinite(sample, "length", length) ||
                !ReadFinite(sample, "natural", natural) || !(natural > 0.0f))
                return false;
            set.names[i] = name;
            set.start[i] = start;
            set.length[i] = length;
            set.natural[i] = natural;
            if (i > 0) {
                // Neighbours cross-fade over the width they share.
                const float overlap = set.start[i - 1] + set.length[i - 1] - start;
                set.fadeIn[i] = overlap;
                set.fadeOut[i - 1] = overlap;
            }
            set.count = i + 1;
        }
        return true;
    };
    if (!readSet(onLoad, onCount, m_onLoadSet) || !readSet(offLoad, offCount, m_offLoadSet))
        return fail(kInvalidSample);

    m_nameIndex = RegisterName(name);
    return true;
}

void MotorSound::Update(int32_t gear, const Vec3& position, float normalizedRpm, int32_t wheelsOnGround, bool onLoad,
                        bool boost, float volumeFactor) {
    m_worldPosition = GetScene().WrapPosition(position);
    if (g_vehMotorSndEnable.GetInt() == 0) {
        StopAll();
        return;
    }
    const float smooth = g_vehMotorSndSmooth.GetFloat();
    const float dt = GetGameTimer().GetDelta();
    const float g = m_gearTable[std::clamp(m_gearIndex, 0, kGearUpEntry)];

    if (wheelsOnGround == 0 || boost)
        m_loadFactor = std::min(m_loadFactor + kLoadFactorRise * dt, kMaxLoadFactor);
    else
        m_loadFactor = std::max(m_loadFactor - dt, 1.0f);
    const float rpm = std::isfinite(normalizedRpm) ? normalizedRpm : 0.0f;
    const float target = std::clamp(m_loadFactor * rpm, 0.0f, 1.0f);

    // An upshift is taken one gear a frame, each as a rise to gear_up and a
    // drop to the gear's lower speed; anything else follows at once.
    if (m_gearIndex >= 1 && gear > m_gearIndex) {
        ++m_gearIndex;
        PushAim(m_gearTable[kGearUpEntry]);
        PushAim(g);
    } else {
        m_gearIndex = gear;
    }

    const bool queued = m_queue.length > 0;
    const float aim = queued ? m_queue.storage[m_queue.head] : target;
    // A queued aim the position stands on is reached too: otherwise an aim
    // equal to the position would hold the queue for good.
    if (aim > m_position) {
        m_position += smooth * dt;
        if (m_position >= aim) m_position = aim;
    } else if (aim < m_position) {
        m_position -= kFallFactor * smooth * dt;
        if (m_position <= aim) m_position = aim;
    }
    if (queued && m_position == aim) PopAim();

    SoundSystem* sound = SoundSystem::Get();
    if (m_emitter == nullptr || sound == nullptr) {
        m_emitter = nullptr;
        return;
    }
    m_listenerDistanceSq = sound->GetListenerDistanceSq(m_worldPosition);
    if (m_listenerDistanceSq > kMaxListenerDistanceSq || IsLimitedBySame()) {
        StopAll();
        return;
    }

    const float engine = std::clamp(m_minRpm + (m_maxRpm - m_minRpm) * m_position, m_minRpm, m_maxRpm);
    m_onLoad = onLoad;
    const SampleSet& active = m_onLoad ? m_onLoadSet : m_offLoadSet;
    const SampleSet& inactive = m_onLoad ? m_offLoadSet : m_onLoadSet;
    const int32_t activeKey = m_onLoad ? kOnLoadKey : kOffLoadKey;
    const int32_t inactiveKey = m_onLoad ? kOffLoadKey : kOnLoadKey;

    const float fade = g_vehMotorSndLoadSmooth.GetFloat() * dt;
    for (int32_t i = 0; i < inactive.count; ++i) {
        const int32_t key = inactiveKey + i;
        if (!m_emitter->IsPlaying(key)) continue;
        const float volume = (m_emitter->GetVolume(key) - fade) * volumeFactor;
        if (volume <= 0.0f)
            m_emitter->Stop(key);
        else
            m_emitter->SetVolume(key, volume);
    }

    for (int32_t i = 0; i < active.count; ++i) {
        const int32_t key = activeKey + i;
        const float start = active.start[i];
        const float end = start + active.length[i];
        if (engine < start || engine > end) {
            m_emitter->Stop(key);
            continue;
        }
        float gain = 1.0f;
        if (engine < start + active.fadeIn[i])
            gain = std::sqrt((engine - start) / active.fadeIn[i]);
        else if (engine > end - active.fadeOut[i])
            gain = std::sqrt((end - engine) / active.fadeOut[i]);
        if (!m_emitter->IsPlaying(key)) m_emitter->Play(key, active.names[i].c_str(), 3, 1.0f);
        m_emitter->SetPitch(key, engine / active.natural[i]);
        m_emitter->SetVolume(key, gain * volumeFactor);
    }
}

void MotorSound::SetPosition(const Vec3& position) {
    m_worldPosition = GetScene().WrapPosition(position);
    if (SoundEmitter* emitter = LiveEmitter()) emitter->SetPosition(m_worldPosition);
}

void MotorSound::StopAll() {
    // A silent motor is counted by no other's same-sound limit.
    m_listenerDistanceSq = FLT_MAX;
    if (SoundEmitter* emitter = LiveEmitter()) emitter->StopAll();
}

SoundEmitter* MotorSound::LiveEmitter() {
    // The emitter lives in the sound system's pages: once the system is gone
    // it is gone too and is never touched again.
    if (SoundSystem::Get() == nullptr) m_emitter = nullptr;
    return m_emitter;
}

int32_t MotorSound::GetQueuedAims(float* out, int32_t capacity) const {
    int32_t copied = 0;
    for (int32_t i = 0; i < m_queue.length && copied < capacity; ++i)
        out[copied++] = m_queue.storage[(m_queue.head + i) % m_queue.capacity];
    return copied;
}

int32_t MotorSound::RegisterName(const char* name) {
    if (name == nullptr) return -1;
    // Compared as stored, so that a name longer than a slot still finds its
    // own entry instead of taking a new one each time.
    const FixedString<32> stored(name);
    NameRegistry& registry = Names();
    for (int32_t i = 0; i < registry.count; ++i)
        if (std::strcmp(registry.names[i].c_str(), stored.c_str()) == 0) return i;
    if (registry.count >= kMaxNames) return -1;
    registry.names[registry.count] = stored;
    return registry.count++;
}

int32_t MotorSound::GetListedCount() { return Listed().count; }

void MotorSound::PushAim(float value) {
    GearQueue& q = m_queue;
    if (q.length >= kMaxQueuedAims) return;
    if (q.storage == nullptr || q.length == q.capacity) {
        // 2 slots at first, then four times the length, keeping the order.
        const int32_t capacity = q.storage == nullptr ? 2 : q.length * 4;
        float* storage = new float[size_t(capacity)];
        for (int32_t i = 0; i < q.length; ++i) storage[i] = q.storage[(q.head + i) % q.capacity];
        delete[] q.storage;
        q.storage = storage;
        q.capacity = capacity;
        q.head = 0;
        q.tail = q.length;
    }
    q.storage[q.tail] = value;
    q.tail = (q.tail + 1) % q.capacity;
    ++q.length;
}

bool MotorSound::PopAim() {
    GearQueue& q = m_queue;
    if (q.length == 0) return false;
    q.head = (q.head + 1) % q.capacity;
    --q.length;
    return true;
}

bool MotorSound::IsLimitedBySame() const {
    // Only the first description loaded since start-up is limited.
    if (m_nameIndex != 0) return false;
    // The others' distances are those of their own last updates: this
    // frame's for the motors updated before this one, the last frame's for
    // the rest.
    const MotorList& list = Listed();
    int32_t nearer = 0;
    for (int32_t i = 0; i < list.count; ++i) {
        const MotorSound* other = list.motors[i];
        if (other == this || other->m_nameIndex != 0) continue;
        if (other->m_listenerDistanceSq < m_listenerDistanceSq) ++nearer;
    }
    return nearer >= g_vehMotorSndMaxSame.GetInt();
}

} // namespace kyv::ai

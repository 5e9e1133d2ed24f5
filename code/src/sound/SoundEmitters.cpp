// Emitters (points in the world holding up to eight keyed cues, from a paged
// pool with a free list) and the two listeners.
#include <cmath>

#include "core/Log.h"
#include "platform/audio/AudioEngine.h"
#include "sound/SoundSystem.h"

namespace kyv {

namespace {

// Hands out emitters that remember the cues they started under integer keys, and turns a
// listener's raw axes into the ones UpdateCue3D uses. An emitter stores only cue handles; playing,
// stopping and volume go through SoundSystem::Get(). Its list can hold handles of cues that have
// ended, which SetPosition drops as it passes the new position on. Owners get raw pointers, which
// must not be used after ReleaseEmitter or SoundSystem::Shutdown.
constexpr float kNormEpsilon = 1.1920929e-7f;

// The epsilon under the root keeps a zero vector from dividing by zero: it is scaled by about 2896
// and stays zero.
Vec3 Normalised(const Vec3& v) { return v * (1.0f / std::sqrt(v.LengthSquared() + kNormEpsilon)); }

// Rebuilds the top axis at right angles to the front, so the caller's up need only be roughly
// right. Front (0,0,1) with up (0,1,1) gives right (1,0,0) and top (0,1,0). An up parallel to the
// front leaves top at zero.
void MakeListener(SoundListener& out, const Vec3& front, const Vec3& up, const Vec3& position, const Vec3& velocity) {
    out.position = position;
    out.velocity = velocity;
    out.front = Normalised(front);
    const Vec3 right = Normalised(Cross(up, out.front));
    out.top = Normalised(Cross(out.front, right));
}

} // namespace

// Reuses released emitters first, then takes the next one of the last page, adding a page when
// that is full. Pages are separate arrays, so adding one moves no emitter. Callers never get null,
// but several may hold the shared emitter at once.
SoundEmitter* SoundSystem::CreateEmitter() {
    if (!m_available) return &m_inertEmitter;
    if (m_emitterCount >= kMaxEmitters) {
        KYV_LOG_ERROR("SoundSystem::CreateEmitter: all %u emitters are in use, handing out the shared one",
                      kMaxEmitters);
        return &m_inertEmitter;
    }
    SoundEmitter* emitter = m_freeEmitters;
    if (emitter) {
        // The link must be read before the reset below overwrites it.
        m_freeEmitters = emitter->m_nextFree;
    } else {
        if (m_emitterPages.empty() || m_pageUsed >= kEmittersPerPage) {
            m_emitterPages.push_back(std::make_unique<SoundEmitter[]>(kEmittersPerPage));
            m_pageUsed = 0;
        }
        emitter = &m_emitterPages.back()[m_pageUsed++];
    }
    *emitter = SoundEmitter{};
    emitter->m_inUse = true;
    ++m_emitterCount;
    return emitter;
}

// The m_inUse test keeps a second release from putting the emitter on the free list twice, which
// would hand it to two owners.
void SoundSystem::ReleaseEmitter(SoundEmitter* emitter) {
    if (!emitter || emitter == &m_inertEmitter || !emitter->m_inUse) return;
    // The cues are forgotten, not stopped: their owner stops them first when
    // they must not outlive it.
    emitter->m_count = 0;
    emitter->m_inUse = false;
    emitter->m_nextFree = m_freeEmitters;
    m_freeEmitters = emitter;
    --m_emitterCount;
}

void SoundSystem::SetListener(const Vec3& front, const Vec3& up, const Vec3& position, const Vec3& velocity) {
    if (m_available) MakeListener(m_listeners[0], front, up, position, velocity);
}

void SoundSystem::SetSecondListener(const Vec3& front, const Vec3& up, const Vec3& position, const Vec3& velocity) {
    if (m_available) MakeListener(m_listeners[1], front, up, position, velocity);
}

// Wraps each listener near the point, where UpdateCue3D wraps the cue near the listener. The
// result is squared: a listener 3 units away gives 9.
float SoundSystem::GetListenerDistanceSq(const Vec3& point) const {
    const Vec3 first = m_world->WrapNear(m_listeners[0].position, point);
    float distance = (point - first).LengthSquared();
    if (m_secondListenerInUse) {
        const Vec3 second = m_world->WrapNear(m_listeners[1].position, point);
        distance = std::min(distance, (point - second).LengthSquared());
    }
    return distance;
}

// Keeps the order of the entries and moves the next one into this index, so a calling loop must
// look at the same index again.
void SoundEmitter::RemoveAt(uint32_t index) {
    for (uint32_t i = index + 1; i < m_count; ++i) m_entries[i - 1] = m_entries[i];
    --m_count;
}

void SoundEmitter::SetPosition(const Vec3& position) {
    m_position = position;
    SoundSystem* sound = SoundSystem::Get();
    for (uint32_t i = 0; i < m_count;) {
        if (sound && sound->IsCueLive(m_entries[i].handle)) {
            sound->SetCuePosition(m_entries[i].handle, position);
            ++i;
        } else {
            RemoveAt(i);
        }
    }
}

// A nonzero key names one cue at a time. The old one is stopped first, which frees its place, and
// it stays stopped even if the new cue fails to play. Cues with key 0 add up until the list is
// full, and Stop(0) ends them all. Ended cues keep their places until they are dropped.
void SoundEmitter::Play(int32_t key, const char* cueName, uint32_t flags, float volume) {
    if (key != 0) Stop(key);
    if (m_count >= kMaxCues) return;
    SoundSystem* sound = SoundSystem::Get();
    if (!sound) return;
    const CueHandle handle = sound->PlayCue(cueName, flags, volume, m_position);
    if (handle == kNoCueHandle) return;
    m_entries[m_count++] = {handle, key};
}

void SoundEmitter::Stop(int32_t key) {
    SoundSystem* sound = SoundSystem::Get();
    for (uint32_t i = 0; i < m_count;) {
        if (m_entries[i].key != key) {
            ++i;
            continue;
        }
        if (sound) {
            CueHandle handle = m_entries[i].handle;
            sound->StopCue(handle);
        }
        RemoveAt(i);
    }
}

void SoundEmitter::StopAll() {
    if (SoundSystem* sound = SoundSystem::Get()) {
        for (uint32_t i = 0; i < m_count; ++i) {
            CueHandle handle = m_entries[i].handle;
            sound->StopCue(handle);
        }
    }
    m_count = 0;
}

bool SoundEmitter::IsPlaying(int32_t key) const {
    const SoundSystem* sound = SoundSystem::Get();
    if (!sound) return false;
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_entries[i].key == key && sound->IsCuePlaying(m_entries[i].handle)) return true;
    return false;
}

void SoundEmitter::SetVolume(int32_t key, float volume) {
    SoundSystem* sound = SoundSystem::Get();
    if (!sound) return;
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_entries[i].key == key) sound->SetCueVolume(m_entries[i].handle, volume);
}

// Answers for the first live cue with the key, while SetVolume changes every cue that has it. A
// key with no live cue gives 0.
float SoundEmitter::GetVolume(int32_t key) const {
    const SoundSystem* sound = SoundSystem::Get();
    if (!sound) return 0.0f;
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_entries[i].key == key && sound->IsCueLive(m_entries[i].handle))
            return sound->GetCueVolume(m_entries[i].handle);
    return 0.0f;
}

void SoundEmitter::SetPitch(int32_t key, float factor) {
    SoundSystem* sound = SoundSystem::Get();
    if (!sound) return;
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_entries[i].key == key) sound->SetCuePitch(m_entries[i].handle, factor);
}

} // namespace kyv

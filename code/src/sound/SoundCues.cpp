// The playing-cue table: cue lookup across the sound banks, playing,
// queries, pause and stop through handles, and the per-frame pass that frees
// ended cues and gives the others their pitch and 3D values.
#include <cmath>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "platform/audio/Audio3D.h"
#include "platform/audio/AudioEngine.h"
#include "sound/SoundSystem.h"

namespace kyv {

// Starts cues, hands out integer handles for them and keeps each started cue in a fixed table
// until the engine reports it stopped. A name search or a packed id picks the bank, then
// PlayFromBank takes a table entry, prepares the cue and sets its variables before starting it.
// Later calls go through Live, which turns a handle back into its entry and rejects stale ones.
// The position and pitch setters only write the entry, so ReleaseStoppedCues must run regularly to
// pass the values on and to free the entries of stopped cues.
Cvar s_logEmit("s_logEmit", "0", nullptr, CVAR_SAVED | CVAR_NOSAVE);
extern Cvar s_soundEnable;

namespace {

// PlayFromBank looks up entry v for slot v of a cue's variables, so the order here must match the
// VAR_ constants.
constexpr const char* kCueVariableNames[] = {"SoundVolume", "Pitch", "Distance", "DopplerPitchScalar",
                                             "OrientationAngle"};
constexpr float kDegreesPerRadian = 57.295776f;

audio::Vector3 ToAudio(const Vec3& v) { return {v.x, v.y, v.z}; }

} // namespace

bool SoundSystem::IsOn() const { return m_available && s_soundEnable.GetInt() != 0; }

// A linear search in which the first match wins. 0xFFFF means not found, so no cue may use that
// index.
uint16_t SoundSystem::SoundBank::Find(const char* name) const {
    for (const CueName& cue : cues)
        if (StrEqual(cue.name.c_str(), name)) return cue.index;
    return 0xFFFF;
}

// Packs the bank's load number into the high 16 bits and the cue index into the low 16: bank 2,
// cue 5 gives 0x00020005. If two banks hold the name, the one loaded earlier wins. This works
// while sound is switched off, because it tests m_available rather than IsOn.
CueId SoundSystem::FindCue(const char* name) const {
    if (!m_available || !name) return kNoCueId;
    for (const SoundBank& bank : m_soundBanks) {
        const uint16_t index = bank.Find(name);
        if (index != 0xFFFF) return CueId((uint32_t(bank.loadNumber) << 16) | index);
    }
    return kNoCueId;
}

bool SoundSystem::HasCue(const char* name) const { return FindCue(name) != kNoCueId; }

CueHandle SoundSystem::PlayCue(const char* name, uint32_t flags, float volume, const Vec3& position) {
    if (!IsOn() || !name) return kNoCueHandle;
    for (const SoundBank& bank : m_soundBanks) {
        const uint16_t index = bank.Find(name);
        if (index == 0xFFFF) continue;
        // A bank that has the name but cannot play it leaves the later ones
        // their turn.
        const CueHandle handle = PlayFromBank(bank, index, flags, volume, position);
        if (handle != kNoCueHandle) return handle;
    }
    if (s_logEmit.GetInt() != 0) KYV_LOG_ERROR("Failed to play cue '%s'", name);
    return kNoCueHandle;
}

// Splits the id the way FindCue packed it. The load number identifies the bank, not its position
// in m_soundBanks, and unlike PlayCue no other bank is tried when this one fails.
CueHandle SoundSystem::PlayCueById(CueId id, uint32_t flags, float volume, const Vec3& position) {
    if (!IsOn() || id == kNoCueId) return kNoCueHandle;
    const uint16_t number = uint16_t(uint32_t(id) >> 16);
    for (const SoundBank& bank : m_soundBanks)
        if (bank.loadNumber == number) return PlayFromBank(bank, uint16_t(uint32_t(id) & 0xFFFF), flags, volume, position);
    return kNoCueHandle;
}

// Gives out a handle only after Play succeeds. A failed prepare or play returns the entry through
// FreeRecord, which keeps m_cuesInUse right.
CueHandle SoundSystem::PlayFromBank(const SoundBank& bank, uint16_t cueIndex, uint32_t flags, float volume,
                                    const Vec3& position) {
    PlayingCue* record = TakeRecord();
    if (!record) return kNoCueHandle;
    record->cue = m_engine->PrepareCue(bank.bank, cueIndex);
    if (!record->cue) {
        FreeRecord(*record);
        return kNoCueHandle;
    }
    record->flags = flags;
    for (uint32_t v = 0; v < VAR_COUNT; ++v) record->variables[v] = record->cue->GetVariableIndex(kCueVariableNames[v]);
    record->bankNumber = bank.loadNumber;
    record->cueIndex = cueIndex;
    record->pitch = 1.0f;
    // Entries are reused, so a flag left by an earlier cue would make the resume event skip this
    // one.
    record->pausedBeforeSystemPause = false;
    if (record->variables[VAR_VOLUME] != audio::kInvalidIndex)
        record->cue->SetVariable(record->variables[VAR_VOLUME], volume);
    // The 3D values are set before Play so that the cue does not start without them. Zero flags
    // mean a cue with no place in the world, whose position is not read.
    if (flags != 0) {
        record->position = position;
        UpdateCue3D(*record);
    }
    if (!record->cue->Play()) {
        FreeRecord(*record);
        return kNoCueHandle;
    }
    return record->handle;
}

// Walks the counter to the next free entry. The test for a full table comes first, because the
// loop would never end on one. The counter moves on after every take, so a reused entry gets a new
// handle: with a mask of 255, handles 5 and 261 both map to entry 5.
SoundSystem::PlayingCue* SoundSystem::TakeRecord() {
    if (m_cuesInUse >= kMaxCues) return nullptr;
    while (m_cues[uint32_t(m_cueCounter) & kCueIndexMask].inUse) m_cueCounter = (m_cueCounter + 1) & 0x7FFFFFFF;
    PlayingCue& record = m_cues[uint32_t(m_cueCounter) & kCueIndexMask];
    record.inUse = true;
    record.handle = m_cueCounter;
    ++m_cuesInUse;
    // The counter wraps to 0 rather than past the sign bit: a handle is never
    // negative, so it never reads as "no cue".
    m_cueCounter = (m_cueCounter + 1) & 0x7FFFFFFF;
    return &record;
}

// The early return on an unused entry keeps m_cuesInUse from being lowered twice for one cue.
void SoundSystem::FreeRecord(PlayingCue& record) {
    if (!record.inUse) return;
    if (record.cue) {
        record.cue->Stop(audio::StopMode::Release);
        m_engine->DestroyCue(record.cue);
        record.cue = nullptr;
    }
    record.inUse = false;
    record.handle = kNoCueHandle;
    --m_cuesInUse;
}

// The low bits pick the entry, and the full handle must then match, so a handle whose entry was
// freed or reused gives null.
SoundSystem::PlayingCue* SoundSystem::Live(CueHandle handle) {
    if (handle < 0 || !m_available) return nullptr;
    PlayingCue& record = m_cues[uint32_t(handle) & kCueIndexMask];
    return record.inUse && record.handle == handle ? &record : nullptr;
}

const SoundSystem::PlayingCue* SoundSystem::Live(CueHandle handle) const {
    return const_cast<SoundSystem*>(this)->Live(handle);
}

bool SoundSystem::IsCueLive(CueHandle handle) const { return Live(handle) != nullptr; }

bool SoundSystem::IsCuePlaying(CueHandle handle) const {
    const PlayingCue* record = Live(handle);
    return record && record->cue && (record->cue->GetState() & audio::kCueStatePlaying) != 0;
}

bool SoundSystem::IsCuePaused(CueHandle handle) const {
    const PlayingCue* record = Live(handle);
    return record && record->cue && (record->cue->GetState() & audio::kCueStatePaused) != 0;
}

// Broader than IsCuePlaying: any state without the stopped or paused bit counts, whether or not
// the playing bit is set.
bool SoundSystem::IsCueAlive(CueHandle handle) const {
    const PlayingCue* record = Live(handle);
    if (!record || !record->cue) return false;
    const uint32_t state = record->cue->GetState();
    return (state & (audio::kCueStateStopped | audio::kCueStatePaused)) == 0;
}

void SoundSystem::PauseCue(CueHandle handle, bool pause) {
    PlayingCue* record = Live(handle);
    if (!record || !record->cue || (record->cue->GetState() & audio::kCueStateStopped) != 0) return;
    record->cue->Pause(pause);
}

// Clears the caller's handle but leaves the entry for ReleaseStoppedCues to free, so other copies
// of the handle can stay live a little longer.
void SoundSystem::StopCue(CueHandle& handle) {
    PlayingCue* record = Live(handle);
    if (record && record->cue) record->cue->Stop(audio::StopMode::Release);
    handle = kNoCueHandle;
}

// A dead handle gives 0, while a live cue whose volume variable is missing or unreadable gives 1.
float SoundSystem::GetCueVolume(CueHandle handle) const {
    const PlayingCue* record = Live(handle);
    if (!record) return 0.0f;
    float value = 1.0f;
    if (record->cue && record->variables[VAR_VOLUME] != audio::kInvalidIndex &&
        record->cue->GetVariable(record->variables[VAR_VOLUME], &value))
        return value;
    return 1.0f;
}

void SoundSystem::SetCueVolume(CueHandle handle, float volume) {
    PlayingCue* record = Live(handle);
    if (record && record->cue && record->variables[VAR_VOLUME] != audio::kInvalidIndex)
        record->cue->SetVariable(record->variables[VAR_VOLUME], volume);
}

void SoundSystem::SetCuePosition(CueHandle handle, const Vec3& position) {
    if (PlayingCue* record = Live(handle)) record->position = position;
}

void SoundSystem::SetCuePitch(CueHandle handle, float factor) {
    if (PlayingCue* record = Live(handle)) record->pitch = factor;
}

void SoundSystem::ReleaseStoppedCues() {
    if (!m_available) return;
    uint32_t seen = 0;
    // FreeRecord lowers m_cuesInUse during the loop, so the count is taken beforehand. With three
    // live cues and the first one freed, comparing against the member would stop after the second
    // and miss the third.
    const uint32_t live = m_cuesInUse;
    for (uint32_t i = 0; i < kMaxCues && seen < live; ++i) {
        PlayingCue& record = m_cues[i];
        if (!record.inUse) continue;
        ++seen;
        if (!record.cue || (record.cue->GetState() & audio::kCueStateStopped) != 0) FreeRecord(record);
        else UpdateCue3D(record);
    }
    UpdateReverb();
}

void SoundSystem::UpdateCue3D(PlayingCue& record) {
    if (!record.cue) return;
    if (record.variables[VAR_PITCH] != audio::kInvalidIndex) record.cue->SetVariable(record.variables[VAR_PITCH], record.pitch);
    if (record.flags == 0) return;

    // The nearer listener hears it; a tie keeps listener 1.
    const SoundListener* listener = &m_listeners[0];
    // Each listener gets its own wrapped position for the cue, since the copy nearest to one may
    // not be nearest to the other.
    Vec3 position = m_world->WrapNear(record.position, listener->position);
    if (m_secondListenerInUse) {
        const Vec3 second = m_world->WrapNear(record.position, m_listeners[1].position);
        if ((position - listener->position).LengthSquared() > (second - m_listeners[1].position).LengthSquared()) {
            listener = &m_listeners[1];
            position = second;
        }
    }
    audio::Listener3D ear;
    ear.front = ToAudio(listener->front);
    ear.top = ToAudio(listener->top);
    ear.position = ToAudio(listener->position);
    ear.velocity = ToAudio(listener->velocity);
    audio::Emitter3D source;
    // Cues have no direction of their own, so the source borrows the listener's front.
    source.front = ear.front;
    source.position = ToAudio(position);
    const audio::Result3D result = audio::Calculate3D(ear, source, m_speedOfSound);

    // Stays true for a cue with only the distance flag. For a panned cue the chain stops at the
    // first setter that fails, and the distance is then skipped too.
    bool applied = true;
    if ((record.flags & SOUND_CUE_PANNED) != 0) {
        applied = record.cue->SetMatrixCoefficients(1, m_engine->GetMixChannelCount(), result.matrix) &&
                  record.cue->SetVariable(record.variables[VAR_DOPPLER], result.dopplerFactor) &&
                  record.cue->SetVariable(record.variables[VAR_ORIENTATION], result.emitterAngle * kDegreesPerRadian);
    }
    if ((record.flags & SOUND_CUE_DISTANCE) != 0 && applied && record.variables[VAR_DISTANCE] != audio::kInvalidIndex)
        record.cue->SetVariable(record.variables[VAR_DISTANCE], result.distance);
}

} // namespace kyv

// The audio engine over OpenAL Soft (see AudioEngine.h).
#include "platform/audio/AudioEngine.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/audio/AudioFormats.h"
#include "platform/os/PlatformLog.h"

namespace kyv::audio {

using os::PlatformLog;
using os::PlatformLogLevel;

namespace {

// The source counts asked of OpenAL when the context is made. The device may grant others, so Open
// reads the real counts back into m_sourceLimit.
constexpr ALCint kMonoSources = 1024;
constexpr ALCint kStereoSources = 8;
// The top of a cue's final gain and of a category's volume. Each source's AL_MAX_GAIN is raised to
// it as well, since OpenAL otherwise caps a source at 1.
constexpr float kMaxGain = 2.0f;
// A streaming cue keeps this many chunks queued; DoWork refills the played
// ones. 4 x 8192 frames is 0.7 s at 44.1 kHz: a frame may stall that long.
constexpr uint32_t kStreamBuffers = 4;
constexpr uint32_t kStreamChunkFrames = 8192;

// Where a streaming cue's wave lies: its bank's file and the data's offset.
struct StreamSource {
    // Borrowed from the wave bank, which closes it; a cue must have stopped reading before its
    // bank goes.
    int fd = -1;
    uint64_t start = 0;
};

// The decoder's read callback. pread takes its own offset and leaves the file position alone, so
// several cues can stream from one descriptor at once. It returns fewer bytes than asked at the
// end of the file or on an error.
size_t ReadStreamedWave(void* context, uint64_t offset, void* out, size_t count) {
    const auto& source = *static_cast<const StreamSource*>(context);
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(source.fd, static_cast<uint8_t*>(out) + done, count - done,
                                    off_t(source.start + offset + done));
        // A signal that interrupts the read is no failure; the same range is asked for again.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += size_t(got);
    }
    return done;
}

// 0 dB gives 1, -20 dB gives 0.1, and -6 dB about 0.5.
float DbToGain(float db) { return std::pow(10.0f, db / 20.0f); }

bool g_engineOpen = false; // one engine a process: it owns the current context

// Authored is the gain from the global settings and stays as loaded; volume is what
// SetCategoryVolume changes. The mix multiplies the two, so setting a volume of 1 returns to the
// authored level.
struct Category {
    std::string name;
    float authored = 1.0f;
    float volume = 1.0f;
    bool paused = false;
};

// A curve with its variable's name already looked up, so that the mix works by index. The pointer
// leads into the sound bank's own description, which must stay unchanged while the bank lives.
struct ResolvedCurve {
    uint16_t variable = kInvalidIndex;
    const CurveDesc* desc = nullptr;
};

// What a cue description needs at run time, worked out once when its sound bank is loaded and
// shared by every playing instance of that cue.
struct ResolvedCue {
    uint16_t category = 0;
    float gain = 1.0f;
    std::vector<ResolvedCurve> curves;
    // For ordered variations the index to use next; for random ones the index used last.
    uint32_t nextVariation = 0;
};

class OpenAlEngine;

// Holds a bank's OpenAL buffers or its open file, one or the other. Destroying the object frees
// neither: DestroyWaveBank does, and so must each failing path of the two creators.
class WaveBankImpl final : public AudioWaveBank {
public:
    const char* GetName() const override { return m_desc.name.c_str(); }
    uint32_t GetWaveCount() const override { return uint32_t(m_desc.waves.size()); }
    bool IsStreaming() const override { return m_fd >= 0; }
    bool IsPrepared() const override { return true; }

    WaveBankDesc m_desc;
    std::string m_fileName;
    std::vector<ALuint> m_buffers; // in memory: one per wave
    // A descriptor of 0 or more is also what marks the bank as streaming.
    int m_fd = -1;                 // streaming: the open file
};

// The two lists run in parallel: m_cues[i] is the resolved form of m_desc.cues[i].
class SoundBankImpl final : public AudioSoundBank {
public:
    const char* GetName() const override { return m_desc.name.c_str(); }
    uint32_t GetCueCount() const override { return uint32_t(m_desc.cues.size()); }
    const char* GetCueName(uint32_t index) const override {
        return index < m_desc.cues.size() ? m_desc.cues[index].name.c_str() : nullptr;
    }

    SoundBankDesc m_desc;
    std::vector<ResolvedCue> m_cues;
};

// A cue moves forward through these and never back. Stopping is the release fade, and a stopped
// cue cannot be played again; a new one has to be prepared.
enum class Phase { Prepared, Playing, Stopping, Stopped };

// One instance of a cue, holding one OpenAL source from PrepareCue until its destruction. Setters
// change the cue's own values and mark the mix; the source hears of them at the next flush. Either
// bank pointer turns null when that bank is destroyed, which also stops the cue.
class CueImpl final : public AudioCue {
public:
    explicit CueImpl(OpenAlEngine& engine) : m_engine(engine) {}
    ~CueImpl() override;

    uint32_t GetState() const override;
    bool Play() override;
    bool Stop(StopMode mode) override;
    bool Pause(bool pause) override;
    uint16_t GetVariableIndex(const char* name) const override;
    bool SetVariable(uint16_t index, float value) override;
    bool GetVariable(uint16_t index, float* value) const override;
    bool SetMatrixCoefficients(uint32_t sourceChannels, uint32_t destinationChannels, const float* matrix) override;

    // Notes that a value the mix is made of changed; the next DoWork, or
    // Play, sends the mix.
    void MarkMix() { m_mixDirty = true; }
    // Gain, pitch and direction onto the source: only those that differ
    // from what the source was last given.
    void ApplyMix();
    // ApplyMix when a value changed since the last.
    void FlushMix() {
        if (m_mixDirty) ApplyMix();
    }
    // Pauses or resumes the source as the cue's and its category's pause say.
    void ApplyPause();
    // Stops the source, lets go of its buffers; the cue is stopped.
    void StopNow();
    // Notes a source that ran out; refills a stream; advances a release.
    void Work(float dt);
    bool Paused() const;
    // Null once the sound bank is gone, so callers have to check it.
    const CueDesc* Desc() const { return m_soundBank ? &m_soundBank->m_desc.cues[m_cueIndex] : nullptr; }

    OpenAlEngine& m_engine;
    SoundBankImpl* m_soundBank = nullptr;
    uint32_t m_cueIndex = 0;
    WaveBankImpl* m_waveBank = nullptr;
    uint32_t m_wave = 0;
    uint16_t m_category = 0;
    // Must equal the cue's place in m_cues; DestroyCue relies on it and keeps it right when it
    // moves a cue.
    size_t m_slot = 0; // in the engine's cue list
    ALuint m_source = 0;
    // Mutable because GetState, a const call, may find that the source has run out and end the
    // cue.
    mutable Phase m_phase = Phase::Prepared;
    // Kept apart from the category's pause: lifting one leaves the cue silent while the other
    // holds.
    bool m_ownPause = false;
    float m_releaseLeft = 0.0f;
    float m_matrixGain = 1.0f;
    float m_direction[3] = {0.0f, 0.0f, -1.0f};
    // What the source was last given; a negative gain means nothing yet.
    bool m_mixDirty = true;
    // Both start values lie outside what the mix can produce for them, a gain below 0 and a
    // direction of length 0, so the first ApplyMix sends those two.
    float m_sentGain = -1.0f;
    float m_sentPitch = 0.0f;
    float m_sentDirection[3] = {};
    // As long as the engine's variable list, global ones included, so that one index serves both;
    // the slots of global variables are not read.
    std::vector<float> m_values; // by variable index (cue variables only used)

    // Streaming.
    WaveDecoder m_decoder;
    StreamSource m_streamSource;
    bool m_streaming = false;
    // No more data will be queued. Buffers already queued still play, and the cue ends when the
    // source has run through them.
    bool m_streamDone = false;
    ALuint m_streamBuffers[kStreamBuffers] = {};
    std::vector<int16_t> m_scratch;

private:
    bool FillStreamBuffer(ALuint buffer);
    bool StartStream();
};

// EFX is an extension, so its functions are fetched at run time. They are used only when every one
// of them was found.
struct EfxFunctions {
    LPALGENEFFECTS genEffects = nullptr;
    LPALDELETEEFFECTS deleteEffects = nullptr;
    LPALEFFECTI effecti = nullptr;
    LPALEFFECTF effectf = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS genSlots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS deleteSlots = nullptr;
    LPALAUXILIARYEFFECTSLOTI sloti = nullptr;
    LPALAUXILIARYEFFECTSLOTF slotf = nullptr;
};

// Owns the device, the context, the banks and the cues. Open comes first, then Initialize, which
// loads the categories and variables that banks and cues refer to by index; banks are refused
// before it. DoWork has to run regularly, since it refills streams, advances release fades and
// sends changed mixes.
class OpenAlEngine final : public AudioEngine {
public:
    ~OpenAlEngine() override;

    bool Open(bool loopback, uint32_t sampleRate, std::string* reason);

    bool Initialize(const void* data, size_t size, const char* fileName) override;
    const char* GetDeviceName() const override { return m_deviceName.c_str(); }
    uint32_t GetMixChannelCount() const override { return 2; }
    uint32_t GetSampleRate() const override { return m_sampleRate; }
    uint32_t GetSourceLimit() const override { return m_sourceLimit; }
    bool HasReverb() const override { return m_slot != 0; }
    bool Render(float* out, uint32_t frames) override;
    void DoWork() override;

    uint16_t GetCategory(const char* name) const override;
    bool SetCategoryVolume(uint16_t category, float volume) override;
    bool PauseCategory(uint16_t category, bool pause) override;
    bool StopCategory(uint16_t category, StopMode mode) override;

    uint16_t GetGlobalVariableIndex(const char* name) const override;
    bool GetGlobalVariable(uint16_t index, float* value) const override;
    bool SetGlobalVariable(uint16_t index, float value) override;

    AudioWaveBank* CreateInMemoryWaveBank(const void* data, size_t size, const char* fileName) override;
    AudioWaveBank* CreateStreamingWaveBank(const char* path) override;
    void DestroyWaveBank(AudioWaveBank* bank) override;
    AudioSoundBank* CreateSoundBank(const void* data, size_t size, const char* fileName) override;
    void DestroySoundBank(AudioSoundBank* bank) override;
    AudioCue* PrepareCue(AudioSoundBank* bank, uint32_t cueIndex) override;
    void DestroyCue(AudioCue* cue) override;

    uint16_t FindVariable(const char* name, VariableScope scope) const;
    float VariableValue(const CueImpl& cue, uint16_t index) const {
        return m_variables[index].scope == VariableScope::Cue ? cue.m_values[index] : m_globals[index];
    }
    WaveBankImpl* FindWaveBank(const std::string& name) const;
    double Now() const;
    uint32_t NextRandom();
    void ApplyReverbMix();

    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    LPALCRENDERSAMPLESSOFT m_renderSamples = nullptr;
    bool m_loopback = false;
    // Set once this engine has taken g_engineOpen, so that one refused because another is open
    // does not clear the other's flag when it is destroyed.
    bool m_ownsOpenFlag = false;
    bool m_loopPoints = false;
    LPALDEFERUPDATESSOFT m_deferUpdates = nullptr; // AL_SOFT_deferred_updates, when present
    LPALPROCESSUPDATESSOFT m_processUpdates = nullptr;
    uint32_t m_sampleRate = 0;
    uint32_t m_sourceLimit = 0;
    std::string m_deviceName;

    EfxFunctions m_efx;
    bool m_hasEfx = false;
    ALuint m_effect = 0;
    ALuint m_slot = 0;

    bool m_initialized = false;
    std::vector<Category> m_categories;
    std::vector<VariableDesc> m_variables;
    // This list and the next run parallel to m_variables whatever the scope, so one index fits all
    // three.
    std::vector<float> m_globals;   // by variable index (global variables only used)
    std::vector<float> m_cueInitial; // by variable index
    uint16_t m_soundVolume = kInvalidIndex, m_pitch = kInvalidIndex, m_doppler = kInvalidIndex;
    uint16_t m_reverbMix = kInvalidIndex;

    // Held by pointer, so a bank's address survives growth of the list; callers and cues keep that
    // address.
    std::vector<std::unique_ptr<WaveBankImpl>> m_waveBanks;
    std::vector<std::unique_ptr<SoundBankImpl>> m_soundBanks;
    // Owned here although the pointers are plain: DestroyCue or the engine's destructor deletes
    // them. The order is not kept when a cue is removed.
    std::vector<CueImpl*> m_cues;

    // The loopback device's clock, counted in frames handed out by Render.
    uint64_t m_renderedFrames = 0;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    double m_lastWork = 0.0;
    // The state of NextRandom. It must not be 0, from which the generator would yield 0 for ever.
    // The seed is fixed, so the sequence of picks repeats from one engine to the next.
    uint32_t m_random = 0x2545F491u;
};

// ---------------------------------------------------------------------------
// Cues

CueImpl::~CueImpl() {
    // The source has to release its buffers first, because OpenAL refuses to delete a buffer that
    // is still attached.
    StopNow();
    if (m_streaming) alDeleteBuffers(ALsizei(kStreamBuffers), m_streamBuffers);
    if (m_source) alDeleteSources(1, &m_source);
}

// True when either the cue or its category is paused.
bool CueImpl::Paused() const {
    return m_ownPause || (m_category < m_engine.m_categories.size() && m_engine.m_categories[m_category].paused);
}

// The end of a cue is noticed here rather than by a callback. Stop, Pause and Work therefore call
// this first, to act on the real phase and not on one that has passed.
uint32_t CueImpl::GetState() const {
    // A source that ran out since the last look has ended its cue.
    if ((m_phase == Phase::Playing || m_phase == Phase::Stopping) && m_source) {
        ALint state = 0;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        // A stopped source with stream data left has merely run dry; Work refills and restarts it,
        // so the cue is not ended.
        if (state == AL_STOPPED && (!m_streaming || m_streamDone)) const_cast<CueImpl*>(this)->StopNow();
    }
    uint32_t bits = 0;
    switch (m_phase) {
    case Phase::Prepared: bits = kCueStatePrepared; break;
    case Phase::Playing: bits = kCueStatePlaying; break;
    case Phase::Stopping: bits = kCueStateStopping; break;
    case Phase::Stopped: bits = kCueStateStopped; break;
    }
    // Paused is an extra bit beside the phase: a paused playing cue reports both, and a prepared
    // cue in a paused category reports prepared and paused.
    if (m_phase != Phase::Stopped && Paused()) bits |= kCueStatePaused;
    return bits;
}

// Decodes up to one chunk and queues it on the source. It returns false when no frame is left; the
// buffer then stays off the queue, and m_streamDone is set, so no later call is needed.
bool CueImpl::FillStreamBuffer(ALuint buffer) {
    const WaveDesc& wave = m_waveBank->m_desc.waves[m_wave];
    const bool loop = Desc() && Desc()->loop;
    // A looping cue turns back at the loop's end, so frames after it are not played; a cue without
    // loop plays the whole wave.
    const uint32_t end = loop ? wave.LoopEnd() : wave.frameCount;
    m_scratch.resize(size_t(kStreamChunkFrames) * wave.channels);
    uint32_t filled = 0;
    while (filled < kStreamChunkFrames && !m_streamDone) {
        const uint32_t position = m_decoder.Position();
        if (position >= end) {
            // A loop is joined inside the chunk, without a gap. With the end at 10000, loopStart 0
            // and the decoder at 8192, the chunk takes 1808 frames, seeks to 0 and takes the
            // remaining 6384. A failed seek ends the stream.
            if (!loop || !m_decoder.Seek(wave.loopStart)) m_streamDone = true;
            continue;
        }
        // Never reads across the end, so that the check above sees the position land exactly on
        // it.
        const uint32_t want = std::min(kStreamChunkFrames - filled, end - position);
        const uint32_t got = m_decoder.Read(m_scratch.data() + size_t(filled) * wave.channels, want);
        filled += got;
        // A stream that ends early, or fails, ends the wave where it is.
        if (got == 0) m_streamDone = true;
    }
    if (filled == 0) return false;
    // The size is in bytes, two for each 16-bit sample: a full stereo chunk is 8192 x 2 x 2 =
    // 32768.
    alBufferData(buffer, wave.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, m_scratch.data(),
                 ALsizei(size_t(filled) * wave.channels * 2), ALsizei(wave.sampleRate));
    alSourceQueueBuffers(m_source, 1, &buffer);
    return true;
}

// Fills the queue before the source starts. A short wave leaves buffers unused: 10000 frames
// without a loop fill one with 8192 and one with 1808, and the other two stay empty. One queued
// buffer is enough to play.
bool CueImpl::StartStream() {
    uint32_t queued = 0;
    for (ALuint buffer : m_streamBuffers)
        if (FillStreamBuffer(buffer)) ++queued;
    return queued > 0;
}

// Works once, from Prepared, and while both banks are still there. A stream's first chunks are
// decoded here, so this call reads the file.
bool CueImpl::Play() {
    if (m_phase != Phase::Prepared || !m_waveBank || !m_soundBank) return false;
    // A stream without a single frame can't play; the cue ends as stopped and can't be tried
    // again.
    if (m_streaming && !StartStream()) {
        StopNow();
        return false;
    }
    m_phase = Phase::Playing;
    // The mix goes out before the source starts, so the first samples already have the right gain
    // and pitch. ApplyPause then does the starting, or leaves the source waiting if the cue or its
    // category is paused.
    FlushMix();
    ApplyPause();
    return true;
}

// May be called in any phase and more than once. The source itself is kept until the cue is
// destroyed, so a stopped cue still counts against the source limit.
void CueImpl::StopNow() {
    if (m_source) {
        // Stopping comes first: OpenAL does not accept a change of AL_BUFFER on a playing or
        // paused source.
        alSourceStop(m_source);
        alSourcei(m_source, AL_BUFFER, 0); // also unqueues a stream's buffers
    }
    m_phase = Phase::Stopped;
}

// False means that the cue had already ended. A stop with release leaves it in Stopping, and Work
// fades it out over the following steps.
bool CueImpl::Stop(StopMode mode) {
    GetState(); // notes a cue that ended by itself
    if (m_phase == Phase::Stopped) return false;
    const CueDesc* desc = Desc();
    // These cases end at once: nothing sounds yet, there is no release to play, or the cue is
    // paused, where the release would not advance and the cue would hang in Stopping.
    if (mode == StopMode::Immediate || m_phase == Phase::Prepared || !desc || desc->releaseTime <= 0.0f || Paused()) {
        StopNow();
        return true;
    }
    // A second stop with release during the fade leaves the fade as it is rather than starting it
    // over.
    if (m_phase == Phase::Playing) {
        m_phase = Phase::Stopping;
        m_releaseLeft = desc->releaseTime;
    }
    return true;
}

bool CueImpl::Pause(bool pause) {
    GetState();
    if (m_phase == Phase::Stopped) return false;
    // Remembered in the Prepared phase too, where ApplyPause does nothing; Play then takes it into
    // account.
    m_ownPause = pause;
    ApplyPause();
    return true;
}

// Brings the source in line with Paused(). Play, Pause and PauseCategory all go through here, so
// it also makes the first start of a source.
void CueImpl::ApplyPause() {
    if ((m_phase != Phase::Playing && m_phase != Phase::Stopping) || !m_source) return;
    ALint state = 0;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    if (Paused()) {
        if (state == AL_PLAYING) alSourcePause(m_source);
    } else if (state == AL_PAUSED || state == AL_INITIAL) {
        // AL_INITIAL is a source not started yet, perhaps because the cue was paused when Play was
        // called. A stopped source is left alone, since playing it would start a finished wave
        // again.
        alSourcePlay(m_source);
    }
}

uint16_t CueImpl::GetVariableIndex(const char* name) const { return m_engine.FindVariable(name, VariableScope::Cue); }

bool CueImpl::SetVariable(uint16_t index, float value) {
    if (index >= m_engine.m_variables.size() || m_engine.m_variables[index].scope != VariableScope::Cue) return false;
    // NaN would slip through the clamp and into the gain or pitch; infinities are simply clamped
    // to the range.
    if (std::isnan(value)) return false;
    const VariableDesc& v = m_engine.m_variables[index];
    const float clamped = std::clamp(value, v.min, v.max);
    // Compared after clamping, so pushing a variable further past its limit costs no new mix.
    if (m_values[index] != clamped) {
        m_values[index] = clamped;
        MarkMix();
    }
    return true;
}

bool CueImpl::GetVariable(uint16_t index, float* value) const {
    if (index >= m_engine.m_variables.size() || m_engine.m_variables[index].scope != VariableScope::Cue) return false;
    *value = m_values[index];
    return true;
}

// Takes the two gains of a mono source, as Calculate3D gives them, and splits them into a gain and
// a direction. Other channel layouts, negative gains and non-finite ones are refused, and the
// previous matrix stays.
bool CueImpl::SetMatrixCoefficients(uint32_t sourceChannels, uint32_t destinationChannels, const float* matrix) {
    if (sourceChannels != 1 || destinationChannels != 2 || !matrix) return false;
    const float left = matrix[0], right = matrix[1];
    if (!std::isfinite(left) || !std::isfinite(right) || left < 0.0f || right < 0.0f) return false;
    // The matrix is an equal-power pan and a gain: the pan becomes a
    // direction in front of the listener, which OpenAL pans itself.
    const float gain = std::sqrt(left * left + right * right);
    m_matrixGain = gain;
    float side = 0.0f;
    // Undoes the pan of Calculate3D: the angle over pi/4, less 1, is the side again. (0, 1) gives
    // pi/2, so side 1; (0.7071, 0.7071) gives pi/4, so side 0. A silent matrix has no angle and
    // counts as centred.
    if (gain > 1e-9f) side = std::clamp(std::atan2(right, left) / 0.78539816f - 1.0f, -1.0f, 1.0f);
    m_direction[0] = side;
    m_direction[1] = 0.0f;
    // Completes a vector of unit length. OpenAL's listener looks along -z by default, hence the
    // minus: side 0.6 gives (0.6, 0, -0.8).
    m_direction[2] = -std::sqrt(std::max(0.0f, 1.0f - side * side));
    MarkMix();
    return true;
}

// Works the whole mix out anew from its parts, so no rounding builds up over many changes. Gains
// multiply: cue, matrix, variable, curves, category and release; pitches do likewise. Without a
// source or a sound bank it does nothing.
void CueImpl::ApplyMix() {
    const CueDesc* desc = Desc();
    if (!m_source || !desc) return;
    const OpenAlEngine& e = m_engine;
    const ResolvedCue& resolved = m_soundBank->m_cues[m_cueIndex];
    float gain = resolved.gain * m_matrixGain;
    float pitch = desc->pitch;
    // The three named variables are optional in the global settings; one that is missing takes no
    // part.
    if (e.m_soundVolume != kInvalidIndex) gain *= m_values[e.m_soundVolume];
    if (e.m_pitch != kInvalidIndex) pitch *= m_values[e.m_pitch];
    if (e.m_doppler != kInvalidIndex) pitch *= m_values[e.m_doppler];
    for (const ResolvedCurve& curve : resolved.curves) {
        // A curve may hang on a cue variable or a global one, which VariableValue tells apart. A
        // volume curve yields decibels and is turned into a gain; other targets yield a pitch
        // factor.
        const float y = curve.desc->Evaluate(e.VariableValue(*this, curve.variable));
        if (curve.desc->target == CurveTarget::VolumeDb) gain *= DbToGain(y);
        else pitch *= y;
    }
    const Category& category = e.m_categories[m_category];
    gain *= category.authored * category.volume;
    // The release is a straight line in gain: with 0.5 s left of 2 s, a quarter of the gain
    // remains.
    if (m_phase == Phase::Stopping && desc->releaseTime > 0.0f)
        gain *= std::clamp(m_releaseLeft / desc->releaseTime, 0.0f, 1.0f);
    // Cleared here and not in FlushMix, because the engine also calls ApplyMix directly; the next
    // DoWork then has nothing to repeat.
    m_mixDirty = false;
    // Each OpenAL set hands the mixer a new copy of the source's properties,
    // so a value the source already has is not sent again.
    gain = std::clamp(gain, 0.0f, kMaxGain);
    pitch = std::clamp(pitch, kMinPitch, kMaxPitch);
    if (gain != m_sentGain) {
        alSourcef(m_source, AL_GAIN, gain);
        m_sentGain = gain;
    }
    if (pitch != m_sentPitch) {
        alSourcef(m_source, AL_PITCH, pitch);
        m_sentPitch = pitch;
    }
    if (std::memcmp(m_direction, m_sentDirection, sizeof m_direction) != 0) {
        alSourcefv(m_source, AL_POSITION, m_direction);
        std::memcpy(m_sentDirection, m_direction, sizeof m_direction);
    }
}

// One step of a sounding cue, dt in seconds since the last. The order matters: a stream is
// refilled and restarted first, so that the check for the end does not take a dry source for a
// finished one.
void CueImpl::Work(float dt) {
    if (m_phase != Phase::Playing && m_phase != Phase::Stopping) return;
    if (m_streaming) {
        ALint processed = 0;
        alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
        // Each played buffer is taken off the queue, refilled and queued again at the back, which
        // keeps the chunks in order. After the last data the buffers are only taken off.
        for (ALint i = 0; i < processed; ++i) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(m_source, 1, &buffer);
            if (!m_streamDone) FillStreamBuffer(buffer);
        }
        ALint state = 0, queued = 0;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
        // A source that ran dry while data is left (a long stall) plays on.
        if (state == AL_STOPPED && queued > 0 && !Paused()) alSourcePlay(m_source);
    }
    if (GetState() & kCueStateStopped) return;
    // A paused cue holds its fade where it is and goes on from there when resumed.
    if (m_phase == Phase::Stopping && !Paused()) {
        m_releaseLeft -= dt;
        if (m_releaseLeft <= 0.0f) StopNow();
        else MarkMix();
    }
}

// ---------------------------------------------------------------------------
// The engine

OpenAlEngine::~OpenAlEngine() {
    // Everything that lives in the context goes before the context, and the context before the
    // device. Cues go first, as their sources hold the banks' buffers. This also cleans up an
    // engine whose Open failed halfway, so each step checks that its object was made.
    for (CueImpl* cue : m_cues) delete cue;
    m_cues.clear();
    while (!m_waveBanks.empty()) DestroyWaveBank(m_waveBanks.back().get());
    m_soundBanks.clear();
    if (m_slot) m_efx.deleteSlots(1, &m_slot);
    if (m_effect) m_efx.deleteEffects(1, &m_effect);
    if (m_context) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_context);
    }
    if (m_device) alcCloseDevice(m_device);
    // Released last, so that a new engine can't open while this one still holds the current
    // context.
    if (m_ownsOpenFlag) g_engineOpen = false;
}

// Opens the device and its context and reads what they offer. On failure it fills in the reason
// and returns at once; what was made so far is left to the destructor, so the engine must then be
// thrown away.
bool OpenAlEngine::Open(bool loopback, uint32_t sampleRate, std::string* reason) {
    auto fail = [&](std::string text) {
        if (reason) *reason = std::move(text);
        return false;
    };
    if (g_engineOpen) return fail("an audio engine is already open in this process");
    g_engineOpen = true;
    m_ownsOpenFlag = true;
    m_loopback = loopback;

    // Pairs of attribute and value. The one auxiliary send is what connects each source to the
    // reverb slot.
    std::vector<ALCint> attributes = {ALC_MONO_SOURCES, kMonoSources, ALC_STEREO_SOURCES, kStereoSources,
                                      ALC_MAX_AUXILIARY_SENDS, 1};
    if (loopback) {
        if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return fail("OpenAL has no ALC_SOFT_loopback");
        auto openLoopback =
            reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        auto supported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
            alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
        m_renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!openLoopback || !supported || !m_renderSamples) return fail("OpenAL lacks the loopback functions");
        m_device = openLoopback(nullptr);
        if (!m_device) return fail("alcLoopbackOpenDeviceSOFT failed");
        // The range is checked before the device is asked, so the conversion to a signed size sees
        // a plausible number.
        if (sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate ||
            !supported(m_device, ALCsizei(sampleRate), ALC_STEREO_SOFT, ALC_FLOAT_SOFT))
            return fail("the loopback device refuses stereo float at " + std::to_string(sampleRate) + " Hz");
        // Exact output for measurement: no HRTF, no limiter.
        attributes.insert(attributes.end(), {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                             ALC_FLOAT_SOFT, ALC_FREQUENCY, ALCint(sampleRate), ALC_HRTF_SOFT,
                                             ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE});
        m_deviceName = "loopback";
    } else {
        m_device = alcOpenDevice(nullptr);
        if (!m_device) {
            const char* drivers = std::getenv("ALSOFT_DRIVERS");
            return fail(std::string("OpenAL opens no output device") +
                        (drivers ? std::string(" (ALSOFT_DRIVERS=") + drivers + ")" : std::string()));
        }
        const ALCchar* name = nullptr;
        // The extension gives the fuller name; without it the plain device name serves.
        if (alcIsExtensionPresent(m_device, "ALC_ENUMERATE_ALL_EXT"))
            name = alcGetString(m_device, ALC_ALL_DEVICES_SPECIFIER);
        if (!name) name = alcGetString(m_device, ALC_DEVICE_SPECIFIER);
        m_deviceName = name ? name : "default";
    }
    // OpenAL reads the attribute pairs up to a terminating zero.
    attributes.push_back(0);
    m_context = alcCreateContext(m_device, attributes.data());
    if (!m_context) return fail("alcCreateContext failed (ALC error " + std::to_string(alcGetError(m_device)) + ")");
    if (!alcMakeContextCurrent(m_context)) return fail("alcMakeContextCurrent failed");

    ALCint value = 0;
    alcGetIntegerv(m_device, ALC_FREQUENCY, 1, &value);
    m_sampleRate = uint32_t(std::max(value, 0));
    ALCint mono = 0, stereo = 0;
    alcGetIntegerv(m_device, ALC_MONO_SOURCES, 1, &mono);
    alcGetIntegerv(m_device, ALC_STEREO_SOURCES, 1, &stereo);
    // Both kinds are added up, as a cue takes one source whether its wave is mono or stereo.
    m_sourceLimit = uint32_t(std::max(mono, 0) + std::max(stereo, 0));

    // The engine does its own distance and Doppler (Audio3D.h): sources
    // sit one unit from the listener in the direction of their pan.
    alDistanceModel(AL_NONE);
    // Switches OpenAL's own Doppler off; the shift arrives as a pitch factor through the cue
    // variable instead and would otherwise be applied twice.
    alDopplerFactor(0.0f);
    m_loopPoints = alIsExtensionPresent("AL_SOFT_loop_points");
    if (alIsExtensionPresent("AL_SOFT_deferred_updates")) {
        m_deferUpdates = reinterpret_cast<LPALDEFERUPDATESSOFT>(alGetProcAddress("alDeferUpdatesSOFT"));
        m_processUpdates = reinterpret_cast<LPALPROCESSUPDATESSOFT>(alGetProcAddress("alProcessUpdatesSOFT"));
        // The two are used as a pair: deferring without a way to process would leave the changes
        // unsent.
        if (!m_deferUpdates || !m_processUpdates) m_deferUpdates = nullptr, m_processUpdates = nullptr;
    }

    if (alcIsExtensionPresent(m_device, "ALC_EXT_EFX")) {
        m_efx.genEffects = reinterpret_cast<LPALGENEFFECTS>(alGetProcAddress("alGenEffects"));
        m_efx.deleteEffects = reinterpret_cast<LPALDELETEEFFECTS>(alGetProcAddress("alDeleteEffects"));
        m_efx.effecti = reinterpret_cast<LPALEFFECTI>(alGetProcAddress("alEffecti"));
        m_efx.effectf = reinterpret_cast<LPALEFFECTF>(alGetProcAddress("alEffectf"));
        m_efx.genSlots = reinterpret_cast<LPALGENAUXILIARYEFFECTSLOTS>(alGetProcAddress("alGenAuxiliaryEffectSlots"));
        m_efx.deleteSlots =
            reinterpret_cast<LPALDELETEAUXILIARYEFFECTSLOTS>(alGetProcAddress("alDeleteAuxiliaryEffectSlots"));
        m_efx.sloti = reinterpret_cast<LPALAUXILIARYEFFECTSLOTI>(alGetProcAddress("alAuxiliaryEffectSloti"));
        m_efx.slotf = reinterpret_cast<LPALAUXILIARYEFFECTSLOTF>(alGetProcAddress("alAuxiliaryEffectSlotf"));
        // With one function missing, EFX counts as absent and the engine runs without reverb.
        m_hasEfx = m_efx.genEffects && m_efx.deleteEffects && m_efx.effecti && m_efx.effectf && m_efx.genSlots &&
                   m_efx.deleteSlots && m_efx.sloti && m_efx.slotf;
    }
    m_start = std::chrono::steady_clock::now();
    return true;
}

// Seconds since the start. For loopback this is the audio rendered so far, not real time, so
// releases follow the output however fast it is produced: 24000 frames at 48000 Hz are 0.5 s.
double OpenAlEngine::Now() const {
    if (m_loopback) return m_sampleRate ? double(m_renderedFrames) / m_sampleRate : 0.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

// A 32-bit xorshift generator: quick and good enough for choosing variations.
uint32_t OpenAlEngine::NextRandom() {
    m_random ^= m_random << 13;
    m_random ^= m_random >> 17;
    m_random ^= m_random << 5;
    return m_random;
}

// Loads the global settings and sets up the reverb. It succeeds once; settings that cannot be read
// leave the engine as it was, so another try is possible. A reverb that fails does not make it
// fail.
bool OpenAlEngine::Initialize(const void* data, size_t size, const char* fileName) {
    if (m_initialized) return false;
    GlobalSettingsDesc settings;
    if (!ReadGlobalSettings(data, size, fileName, &settings)) return false;
    // The user volume is left at its default of 1 and the pause off, so a category starts at its
    // authored level.
    for (const CategoryDesc& c : settings.categories) m_categories.push_back({c.name, DbToGain(c.volumeDb)});
    m_variables = settings.variables;
    m_globals.resize(m_variables.size());
    m_cueInitial.resize(m_variables.size());
    // Global variables start from these values, and each new cue copies m_cueInitial.
    for (size_t i = 0; i < m_variables.size(); ++i) m_globals[i] = m_cueInitial[i] = m_variables[i].initial;
    // Looked up once, as the mix needs them often. A name the settings lack gives kInvalidIndex,
    // which the users of these fields check for.
    m_soundVolume = FindVariable("SoundVolume", VariableScope::Cue);
    m_pitch = FindVariable("Pitch", VariableScope::Cue);
    m_doppler = FindVariable("DopplerPitchScalar", VariableScope::Cue);
    m_reverbMix = FindVariable("ReverbMix", VariableScope::Global);
    m_initialized = true;

    // The reverb takes its parameters before it joins the slot: a slot
    // copies its effect when the effect is attached.
    if (m_hasEfx) {
        // Empties the error state, so that the check after the set-up sees only errors of these
        // calls.
        alGetError();
        m_efx.genEffects(1, &m_effect);
        m_efx.effecti(m_effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
        const ReverbDesc& r = settings.reverb;
        const std::pair<ALenum, float> parameters[] = {
            {AL_REVERB_DENSITY, r.density}, {AL_REVERB_DIFFUSION, r.diffusion}, {AL_REVERB_GAIN, r.gain},
            {AL_REVERB_GAINHF, r.gainHf}, {AL_REVERB_DECAY_TIME, r.decayTime},
            {AL_REVERB_DECAY_HFRATIO, r.decayHfRatio}, {AL_REVERB_REFLECTIONS_GAIN, r.reflectionsGain},
            {AL_REVERB_REFLECTIONS_DELAY, r.reflectionsDelay}, {AL_REVERB_LATE_REVERB_GAIN, r.lateReverbGain},
            {AL_REVERB_LATE_REVERB_DELAY, r.lateReverbDelay}};
        for (const auto& [parameter, value] : parameters) m_efx.effectf(m_effect, parameter, value);
        m_efx.genSlots(1, &m_slot);
        m_efx.sloti(m_slot, AL_EFFECTSLOT_EFFECT, ALint(m_effect));
        if (alGetError() != AL_NO_ERROR) {
            // Without a working reverb ReverbMix has nothing to drive; the
            // rest plays on.
            PlatformLog(PlatformLogLevel::Warning, "Audio: the device's EFX reverb could not be set up; no reverb");
            if (m_slot) m_efx.deleteSlots(1, &m_slot);
            if (m_effect) m_efx.deleteEffects(1, &m_effect);
            // Zero ids tell the rest of the engine that there is no reverb: HasReverb says so,
            // cues set no send, and the destructor deletes nothing twice.
            m_slot = m_effect = 0;
        }
        ApplyReverbMix();
    }
    return true;
}

void OpenAlEngine::ApplyReverbMix() {
    if (!m_slot) return;
    const float mix = m_reverbMix != kInvalidIndex ? m_globals[m_reverbMix] : 0.0f;
    // ReverbMix counts in percent: 25 gives a slot gain of 0.25, and values outside 0 to 100 are
    // cut off. Without the variable the gain is 0, so the reverb is silent.
    m_efx.slotf(m_slot, AL_EFFECTSLOT_GAIN, std::clamp(mix / 100.0f, 0.0f, 1.0f));
}

// Writes interleaved stereo floats, so out needs room for twice as many values as frames. It works
// for a loopback engine only, and it also drives that engine's clock.
bool OpenAlEngine::Render(float* out, uint32_t frames) {
    if (!m_loopback || !out) return false;
    // OpenAL Soft renders in a count of frames that fits an int.
    while (frames > 0) {
        const uint32_t step = std::min<uint32_t>(frames, 1u << 20);
        m_renderSamples(m_device, out, ALCsizei(step));
        out += size_t(step) * 2;
        frames -= step;
        m_renderedFrames += step;
    }
    return true;
}

// The regular step. First every cue refills, ends or fades, then the changed mixes are sent; in
// this order a fade's new gain reaches the source in the same step.
void OpenAlEngine::DoWork() {
    const double now = Now();
    // The whole gap since the last call counts, so after a long pause between calls a release may
    // finish in one step.
    const float dt = float(std::max(0.0, now - m_lastWork));
    m_lastWork = now;
    for (CueImpl* cue : m_cues) cue->Work(dt);
    // The values set since the last step reach the sources now, once each.
    // OpenAL holds the frame's property changes back and hands them to the
    // mixer together rather than one copy of a source's properties a call.
    if (m_deferUpdates) m_deferUpdates();
    for (CueImpl* cue : m_cues)
        if (cue->m_phase != Phase::Stopped) cue->FlushMix();
    if (m_processUpdates) m_processUpdates();
}

// The index returned is the one cues store; categories are not added or removed after Initialize,
// so it stays valid.
uint16_t OpenAlEngine::GetCategory(const char* name) const {
    if (!name) return kInvalidIndex;
    for (size_t i = 0; i < m_categories.size(); ++i)
        if (m_categories[i].name == name) return uint16_t(i);
    return kInvalidIndex;
}

bool OpenAlEngine::SetCategoryVolume(uint16_t category, float volume) {
    if (category >= m_categories.size() || std::isnan(volume)) return false;
    const float clamped = std::clamp(volume, 0.0f, kMaxGain);
    // An unchanged volume ends here, which spares going through every cue when a caller sets it
    // each frame.
    if (m_categories[category].volume == clamped) return true;
    m_categories[category].volume = clamped;
    // A category's volume is heard at once, DoWork or not: the sound
    // system silences a category this way while it runs no work step.
    for (CueImpl* cue : m_cues)
        if (cue->m_category == category && cue->m_phase != Phase::Stopped) cue->ApplyMix();
    return true;
}

// The flag is set before the cues are visited, since each of them reads it through Paused(). Cues
// prepared later find it as well when they are played.
bool OpenAlEngine::PauseCategory(uint16_t category, bool pause) {
    if (category >= m_categories.size()) return false;
    m_categories[category].paused = pause;
    for (CueImpl* cue : m_cues)
        if (cue->m_category == category) cue->ApplyPause();
    return true;
}

// The cues stay in the list, stopped or fading; whoever prepared them still has to destroy them.
bool OpenAlEngine::StopCategory(uint16_t category, StopMode mode) {
    if (category >= m_categories.size()) return false;
    for (CueImpl* cue : m_cues)
        if (cue->m_category == category) cue->Stop(mode);
    return true;
}

// Scope is part of the match, so a cue variable and a global one may share a name without being
// mixed up.
uint16_t OpenAlEngine::FindVariable(const char* name, VariableScope scope) const {
    if (!name) return kInvalidIndex;
    for (size_t i = 0; i < m_variables.size(); ++i)
        if (m_variables[i].scope == scope && m_variables[i].name == name) return uint16_t(i);
    return kInvalidIndex;
}

uint16_t OpenAlEngine::GetGlobalVariableIndex(const char* name) const {
    return FindVariable(name, VariableScope::Global);
}

bool OpenAlEngine::GetGlobalVariable(uint16_t index, float* value) const {
    if (index >= m_variables.size() || m_variables[index].scope != VariableScope::Global) return false;
    *value = m_globals[index];
    return true;
}

bool OpenAlEngine::SetGlobalVariable(uint16_t index, float value) {
    if (index >= m_variables.size() || m_variables[index].scope != VariableScope::Global || std::isnan(value))
        return false;
    const float clamped = std::clamp(value, m_variables[index].min, m_variables[index].max);
    if (m_globals[index] == clamped) return true;
    m_globals[index] = clamped;
    // The reverb follows its variable at once, without waiting for a cue or a work step.
    if (index == m_reverbMix) ApplyReverbMix();
    // Curves may read global variables; like a category's volume, a global
    // variable is heard at once.
    for (CueImpl* cue : m_cues)
        if (cue->m_phase != Phase::Stopped) cue->ApplyMix();
    return true;
}

WaveBankImpl* OpenAlEngine::FindWaveBank(const std::string& name) const {
    for (const auto& bank : m_waveBanks)
        if (bank->m_desc.name == name) return bank.get();
    return nullptr;
}

// Reads, checks and decodes the whole bank, then gives each wave an OpenAL buffer. The bank joins
// the list as the very last step, so a failure leaves the engine unchanged.
AudioWaveBank* OpenAlEngine::CreateInMemoryWaveBank(const void* data, size_t size, const char* fileName) {
    if (!m_initialized) return nullptr;
    auto bank = std::make_unique<WaveBankImpl>();
    bank->m_fileName = fileName ? fileName : "<memory>";
    if (!ReadWaveBank(data, size, size, fileName, &bank->m_desc)) return nullptr;
    // Sound banks refer to wave banks by name, so two with one name would make that reference
    // ambiguous.
    if (FindWaveBank(bank->m_desc.name)) {
        PlatformLog(PlatformLogLevel::Error, "Audio: wave bank '%s' refused: a bank named '%s' is loaded",
                    bank->m_fileName.c_str(), bank->m_desc.name.c_str());
        return nullptr;
    }
    // Decode every wave before making a buffer, so a bad wave leaves nothing.
    std::vector<std::vector<int16_t>> decoded(bank->m_desc.waves.size());
    for (size_t i = 0; i < decoded.size(); ++i)
        if (!DecodeWholeWave(bank->m_desc.waves[i], static_cast<const uint8_t*>(data), size, fileName, &decoded[i]))
            return nullptr;
    // An error left over from earlier calls would otherwise be taken for a failure of this bank.
    alGetError();
    bank->m_buffers.resize(decoded.size());
    alGenBuffers(ALsizei(decoded.size()), bank->m_buffers.data());
    if (alGetError() != AL_NO_ERROR) {
        PlatformLog(PlatformLogLevel::Error, "Audio: wave bank '%s': OpenAL makes no buffers for its %zu waves",
                    bank->m_fileName.c_str(), decoded.size());
        return nullptr;
    }
    for (size_t i = 0; i < decoded.size(); ++i) {
        const WaveDesc& w = bank->m_desc.waves[i];
        alBufferData(bank->m_buffers[i], w.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, decoded[i].data(),
                     ALsizei(decoded[i].size() * 2), ALsizei(w.sampleRate));
        // Loop points are set only where they differ from the whole wave, which AL_LOOPING repeats
        // anyway. This has to happen before a source uses the buffer; the extension refuses it
        // afterwards.
        if (m_loopPoints && (w.loopStart > 0 || w.LoopEnd() < w.frameCount)) {
            const ALint points[2] = {ALint(w.loopStart), ALint(w.LoopEnd())};
            alBufferiv(bank->m_buffers[i], AL_LOOP_POINTS_SOFT, points);
        }
        // Frees each wave's samples as soon as OpenAL has copied them, so the two copies of a
        // large bank do not both stay in memory to the end.
        decoded[i] = {};
    }
    // One check covers the data and the loop points of every wave, as OpenAL keeps the first error
    // until it is read.
    if (alGetError() != AL_NO_ERROR) {
        PlatformLog(PlatformLogLevel::Error, "Audio: wave bank '%s': OpenAL refuses its wave data",
                    bank->m_fileName.c_str());
        alDeleteBuffers(ALsizei(bank->m_buffers.size()), bank->m_buffers.data());
        return nullptr;
    }
    m_waveBanks.push_back(std::move(bank));
    return m_waveBanks.back().get();
}

// Reads just the bank's description and keeps the file open; the wave data is read by the cues as
// they play. Until the descriptor is handed to the bank, each failing path has to close it.
AudioWaveBank* OpenAlEngine::CreateStreamingWaveBank(const char* path) {
    if (!m_initialized || !path) return nullptr;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        PlatformLog(PlatformLogLevel::Error, "Audio: streaming wave bank '%s' does not open (%s)", path,
                    std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    // The head: the header and the largest table there can be.
    const uint64_t fileSize = uint64_t(info.st_size);
    // The size of a smaller file is the limit, so a short bank does not count as a failed read.
    std::vector<uint8_t> head(size_t(std::min<uint64_t>(fileSize, kWaveBankHeaderSize + uint64_t(kMaxWaves) * kWaveEntrySize)));
    const ssize_t got = head.empty() ? 0 : ::pread(fd, head.data(), head.size(), 0);
    auto bank = std::make_unique<WaveBankImpl>();
    bank->m_fileName = path;
    // The reader gets the head's size and the file's real size apart, because the waves lie beyond
    // the bytes that were loaded.
    if (got != ssize_t(head.size()) || !ReadWaveBank(head.data(), head.size(), fileSize, path, &bank->m_desc)) {
        if (got != ssize_t(head.size()))
            PlatformLog(PlatformLogLevel::Error, "Audio: streaming wave bank '%s' cannot be read", path);
        ::close(fd);
        return nullptr;
    }
    if (FindWaveBank(bank->m_desc.name)) {
        PlatformLog(PlatformLogLevel::Error, "Audio: wave bank '%s' refused: a bank named '%s' is loaded", path,
                    bank->m_desc.name.c_str());
        ::close(fd);
        return nullptr;
    }
    // From here on the bank holds the descriptor, and DestroyWaveBank closes it.
    bank->m_fd = fd;
    m_waveBanks.push_back(std::move(bank));
    return m_waveBanks.back().get();
}

// The pointer is looked up in the list before it is used, so null or a bank of another engine is
// ignored. Cues that use the bank are stopped at once, without release, but continue to exist.
void OpenAlEngine::DestroyWaveBank(AudioWaveBank* bank) {
    auto it = std::find_if(m_waveBanks.begin(), m_waveBanks.end(), [&](const auto& b) { return b.get() == bank; });
    if (it == m_waveBanks.end()) return;
    // Sources let go of the buffers before the buffers go.
    for (CueImpl* cue : m_cues) {
        if (cue->m_waveBank != bank) continue;
        cue->StopNow();
        // The cue may outlive the bank, so its pointer must not; a null bank also makes a later
        // Play fail.
        cue->m_waveBank = nullptr;
    }
    WaveBankImpl& b = **it;
    if (!b.m_buffers.empty()) alDeleteBuffers(ALsizei(b.m_buffers.size()), b.m_buffers.data());
    // Safe to close only now: the streaming cues have been stopped, and a stopped cue reads no
    // more.
    if (b.m_fd >= 0) ::close(b.m_fd);
    m_waveBanks.erase(it);
}

// Loads the cue descriptions and turns their category and variable names into indices. A name the
// global settings do not know refuses the whole bank, so playback need not check again. Wave banks
// are not looked up here and may be loaded later.
AudioSoundBank* OpenAlEngine::CreateSoundBank(const void* data, size_t size, const char* fileName) {
    if (!m_initialized) return nullptr;
    auto bank = std::make_unique<SoundBankImpl>();
    if (!ReadSoundBank(data, size, fileName, &bank->m_desc)) return nullptr;
    const char* file = fileName ? fileName : "<memory>";
    for (const auto& other : m_soundBanks) {
        if (other->m_desc.name == bank->m_desc.name) {
            PlatformLog(PlatformLogLevel::Error, "Audio: sound bank '%s' refused: a bank named '%s' is loaded", file,
                        bank->m_desc.name.c_str());
            return nullptr;
        }
    }
    // Sized once and in step with the descriptions, as both are read with the same cue index.
    bank->m_cues.resize(bank->m_desc.cues.size());
    for (size_t i = 0; i < bank->m_cues.size(); ++i) {
        const CueDesc& desc = bank->m_desc.cues[i];
        ResolvedCue& cue = bank->m_cues[i];
        cue.category = GetCategory(desc.category.c_str());
        if (cue.category == kInvalidIndex) {
            PlatformLog(PlatformLogLevel::Error, "Audio: sound bank '%s' refused: cue '%s' names category '%s', which the global settings lack",
                        file, desc.name.c_str(), desc.category.c_str());
            return nullptr;
        }
        cue.gain = DbToGain(desc.volumeDb);
        for (const CurveDesc& curve : desc.curves) {
            // A cue variable wins over a global one of the same name.
            uint16_t variable = FindVariable(curve.variable.c_str(), VariableScope::Cue);
            if (variable == kInvalidIndex) variable = FindVariable(curve.variable.c_str(), VariableScope::Global);
            if (variable == kInvalidIndex) {
                PlatformLog(PlatformLogLevel::Error, "Audio: sound bank '%s' refused: cue '%s' has a curve on '%s', which the global settings lack",
                            file, desc.name.c_str(), curve.variable.c_str());
                return nullptr;
            }
            // The address is that of the curve inside the bank's description. It stays good when
            // the bank pointer moves into the list, because the bank itself does not move.
            cue.curves.push_back({variable, &curve});
        }
    }
    m_soundBanks.push_back(std::move(bank));
    return m_soundBanks.back().get();
}

// As with wave banks, cues are stopped and cut loose but not deleted. This must come before the
// erase, since they read their description through the bank.
void OpenAlEngine::DestroySoundBank(AudioSoundBank* bank) {
    auto it = std::find_if(m_soundBanks.begin(), m_soundBanks.end(), [&](const auto& b) { return b.get() == bank; });
    if (it == m_soundBanks.end()) return;
    for (CueImpl* cue : m_cues) {
        if (cue->m_soundBank != bank) continue;
        cue->StopNow();
        cue->m_soundBank = nullptr;
    }
    m_soundBanks.erase(it);
}

// Picks a variation, takes a source and readies it up to the point where Play has only to start
// it. Null means an unknown bank or index, a wave bank not loaded, no free source, or a stream
// that does not open. An unfinished cue cleans up after itself through its destructor.
AudioCue* OpenAlEngine::PrepareCue(AudioSoundBank* soundBank, uint32_t cueIndex) {
    auto it =
        std::find_if(m_soundBanks.begin(), m_soundBanks.end(), [&](const auto& b) { return b.get() == soundBank; });
    if (it == m_soundBanks.end()) return nullptr;
    SoundBankImpl& bank = **it;
    if (cueIndex >= bank.m_desc.cues.size()) return nullptr;
    const CueDesc& desc = bank.m_desc.cues[cueIndex];
    ResolvedCue& resolved = bank.m_cues[cueIndex];

    uint32_t choice = 0;
    const uint32_t count = uint32_t(desc.variations.size());
    if (desc.variationMode == VariationMode::Ordered) {
        // Counts round: with three variations the picks run 0, 1, 2, 0. The position belongs to
        // the sound bank, so all instances of the cue share it.
        choice = resolved.nextVariation % count;
        resolved.nextVariation = (choice + 1) % count;
    } else if (count > 1) {
        // Random, never the same one twice in a row.
        choice = (resolved.nextVariation + 1 + NextRandom() % (count - 1)) % count;
        resolved.nextVariation = choice;
    }
    const VariationDesc& variation = desc.variations[choice];
    // Looked up by name at each call, so a wave bank that was unloaded and loaded again is found.
    WaveBankImpl* waveBank = FindWaveBank(bank.m_desc.waveBanks[variation.waveBank]);
    if (!waveBank || variation.wave >= waveBank->m_desc.waves.size()) return nullptr;

    auto cue = std::make_unique<CueImpl>(*this);
    cue->m_soundBank = &bank;
    cue->m_cueIndex = cueIndex;
    cue->m_waveBank = waveBank;
    cue->m_wave = variation.wave;
    cue->m_category = resolved.category;
    // Each cue gets its own copy, so setting a variable on one does not touch the others.
    cue->m_values = m_cueInitial;
    alGetError();
    alGenSources(1, &cue->m_source);
    // Running out of sources is an ordinary case under load, so it is not logged.
    if (alGetError() != AL_NO_ERROR) {
        cue->m_source = 0;
        return nullptr; // every source is taken
    }
    const ALuint source = cue->m_source;
    // The position counts from the listener, which makes the pan direction hold wherever the
    // listener is.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(source, AL_MAX_GAIN, kMaxGain);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    // Feeds the source to the reverb slot through send 0, without a filter; the amount is set for
    // all together by the slot's gain.
    if (m_slot) alSource3i(source, AL_AUXILIARY_SEND_FILTER, ALint(m_slot), 0, AL_FILTER_NULL);

    const WaveDesc& wave = waveBank->m_desc.waves[variation.wave];
    if (waveBank->IsStreaming()) {
        cue->m_streaming = true;
        alGenBuffers(ALsizei(kStreamBuffers), cue->m_streamBuffers);
        if (alGetError() != AL_NO_ERROR) {
            // Takes the mark back so that the destructor does not delete buffers that were never
            // made.
            cue->m_streaming = false;
            return nullptr;
        }
        // Filled in before the decoder opens, which is given its address. The cue is on the heap
        // and does not move, so that address holds for the cue's life.
        cue->m_streamSource = {waveBank->m_fd, wave.dataOffset};
        if (!cue->m_decoder.Open(wave, &ReadStreamedWave, &cue->m_streamSource, waveBank->m_fileName.c_str()))
            return nullptr;
    } else {
        alSourcei(source, AL_BUFFER, ALint(waveBank->m_buffers[variation.wave]));
        // OpenAL repeats an in-memory wave by itself. A stream must not set this, since the queue
        // would repeat; FillStreamBuffer does its looping.
        alSourcei(source, AL_LOOPING, desc.loop ? AL_TRUE : AL_FALSE);
    }
    // Sends the first mix, category volume included, while the source is still silent.
    cue->ApplyMix();
    // Joins the list last, once nothing can fail any more, so that the list holds complete cues.
    cue->m_slot = m_cues.size();
    m_cues.push_back(cue.get());
    return cue.release();
}

void OpenAlEngine::DestroyCue(AudioCue* cue) {
    auto* impl = static_cast<CueImpl*>(cue);
    // Null is ignored, and so is a cue that is not found at the place it claims in this engine's
    // list.
    if (!impl || impl->m_slot >= m_cues.size() || m_cues[impl->m_slot] != impl) return;
    // The last cue moves into the gap and learns its new place, so removal takes the same time
    // however long the list is. For the last cue itself this changes nothing, and the pop removes
    // it.
    m_cues[impl->m_slot] = m_cues.back();
    m_cues[impl->m_slot]->m_slot = impl->m_slot;
    m_cues.pop_back();
    delete impl;
}

} // namespace

std::unique_ptr<AudioEngine> AudioEngine::OpenDevice(std::string* reason) {
    auto engine = std::make_unique<OpenAlEngine>();
    // On failure the engine is destroyed on return, which closes whatever Open had made; the
    // reason is already in the caller's string. The rate of 0 is not used for a real device, which
    // chooses its own.
    if (!engine->Open(false, 0, reason)) return nullptr;
    return engine;
}

// An engine without an output device: sound comes out through Render, and time advances only with
// it.
std::unique_ptr<AudioEngine> AudioEngine::OpenLoopback(uint32_t sampleRate, std::string* reason) {
    auto engine = std::make_unique<OpenAlEngine>();
    if (!engine->Open(true, sampleRate, reason)) return nullptr;
    return engine;
}

} // namespace kyv::audio

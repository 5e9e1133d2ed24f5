#pragma once
// The audio engine over OpenAL Soft: categories, global and cue variables,
// wave banks (decoded in memory, or streamed from a file in chunks that
// DoWork refills), sound banks, and cues played through one OpenAL source
// each. The files are those of AudioFormats.h.
//
// A cue's source gain is SoundVolume x its curves' volume x the cue's volume
// x its category's (authored x set) x its release fade x its 3D gain, at
// most 2 (AL_MAX_GAIN); its pitch is Pitch x DopplerPitchScalar x the cue's
// x its curves' pitch. The 3D values come from Calculate3D (Audio3D.h) and
// reach the source as a direction relative to the listener and a gain
// through AudioCue::SetMatrixCoefficients: OpenAL's own distance
// attenuation and Doppler are off. ReverbMix (0 .. 100) sets the level of
// the one reverb every source sends to, when the device has EFX.
//
// A cue's own variable and matrix sets are noted, not sent: its gain, pitch
// and direction reach its source at the next DoWork (or when it starts
// playing), once however many sets changed them, and only those of the
// three that changed. Category volumes and global variables are heard at
// once, as are pauses and stops.
//
// Limits: one engine at a time in a process (it owns the current OpenAL
// context); 1024 mono sources asked of the device (fewer may be granted:
// GetSourceLimit), so at most that many cues exist at once.
//
// Thread rule: main thread only; the engine takes no lock.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kyv::audio {

// An index that names nothing (a category, a variable).
inline constexpr uint16_t kInvalidIndex = 0xFFFF;

// A cue's state bits (AudioCue::GetState). Prepared: made, not yet played.
// Stopping: playing its release after a stop with release.
inline constexpr uint32_t kCueStatePrepared = 0x04;
inline constexpr uint32_t kCueStatePlaying = 0x08;
inline constexpr uint32_t kCueStateStopping = 0x10;
inline constexpr uint32_t kCueStateStopped = 0x20;
inline constexpr uint32_t kCueStatePaused = 0x40;

enum class StopMode { Release, Immediate };

// A loaded wave bank.
class AudioWaveBank {
public:
    virtual ~AudioWaveBank() = default;
    // The name in the bank's header (what sound banks refer to).
    virtual const char* GetName() const = 0;
    virtual uint32_t GetWaveCount() const = 0;
    virtual bool IsStreaming() const = 0;
    // Ready to play: an in-memory bank as soon as it is made, a streaming
    // bank once its file is open and its table read (also at once here).
    virtual bool IsPrepared() const = 0;
};

// A loaded sound bank: its cues by index.
class AudioSoundBank {
public:
    virtual ~AudioSoundBank() = default;
    virtual const char* GetName() const = 0;
    virtual uint32_t GetCueCount() const = 0;
    // Null for an index past the count.
    virtual const char* GetCueName(uint32_t index) const = 0;
};

// One prepared cue. Made by AudioEngine::PrepareCue and kept until
// AudioEngine::DestroyCue, also after it stopped (its state then says so).
class AudioCue {
public:
    virtual ~AudioCue() = default;
    // The kCueState* bits. Paused is set while the cue or its category is
    // paused.
    virtual uint32_t GetState() const = 0;
    // Starts a prepared cue (paused at once when its category is paused).
    // False when it was already played.
    virtual bool Play() = 0;
    // Release: the cue fades out over its release time and then stops (at
    // once when it has none or is paused). Immediate: stops now. False when
    // it has already stopped.
    virtual bool Stop(StopMode mode) = 0;
    // The cue's own pause (its category's is separate). False when stopped.
    virtual bool Pause(bool pause) = 0;
    // The index of a cue variable of the global settings, or kInvalidIndex.
    virtual uint16_t GetVariableIndex(const char* name) const = 0;
    // Set clamps to the variable's range; false for an index that names no
    // cue variable or a value that is not a number.
    virtual bool SetVariable(uint16_t index, float value) = 0;
    virtual bool GetVariable(uint16_t index, float* value) const = 0;
    // The cue's 3D output: sourceChannels (1) x destinationChannels (the
    // mix's, 2) coefficients, row by row as Calculate3D gives them. False
    // for other channel counts or values that are not finite and >= 0.
    virtual bool SetMatrixCoefficients(uint32_t sourceChannels, uint32_t destinationChannels,
                                       const float* matrix) = 0;
};

class AudioEngine {
public:
    // The default output device: one context asking for 1024 mono sources
    // and one auxiliary send. OpenAL Soft's ALSOFT_DRIVERS and ALSOFT_CONF
    // choose the backend. Null, with the reason in *reason, when no device
    // opens.
    static std::unique_ptr<AudioEngine> OpenDevice(std::string* reason);
    // A loopback device (ALC_SOFT_loopback) that mixes stereo 32-bit float
    // at sampleRate only when Render asks: for tests and tools. Null, with a
    // reason, when the library lacks the extension or refuses the format.
    static std::unique_ptr<AudioEngine> OpenLoopback(uint32_t sampleRate, std::string* reason);

    virtual ~AudioEngine() = default;

    // Reads the global settings file (data, size; fileName names it in the
    // ERROR) and sets up categories, variables and reverb. Once; false when
    // the file is refused or settings were already read. Banks and cues
    // need it first.
    virtual bool Initialize(const void* data, size_t size, const char* fileName) = 0;

    virtual const char* GetDeviceName() const = 0;
    // The mix the 3D calculation pans to: 2 (stereo).
    virtual uint32_t GetMixChannelCount() const = 0;
    virtual uint32_t GetSampleRate() const = 0;
    virtual uint32_t GetSourceLimit() const = 0;
    // Whether ReverbMix has a reverb to drive (the device has EFX).
    virtual bool HasReverb() const = 0;
    // Loopback only: mixes frames stereo frames into out (2 x frames
    // floats) and advances the engine's clock by them. False on a device.
    virtual bool Render(float* out, uint32_t frames) = 0;

    // The work step, once a frame: refills streams, advances releases (by
    // the time since the last call: the wall clock, or rendered frames on a
    // loopback device), notes cues that ended and sends the cues' mix
    // values set since the last step.
    virtual void DoWork() = 0;

    // Categories (of the global settings, by name).
    virtual uint16_t GetCategory(const char* name) const = 0;
    // Multiplies the category's authored volume; clamped to 0 .. 2.
    virtual bool SetCategoryVolume(uint16_t category, float volume) = 0;
    virtual bool PauseCategory(uint16_t category, bool pause) = 0;
    // Stops every cue of the category.
    virtual bool StopCategory(uint16_t category, StopMode mode) = 0;

    // Global variables (of the global settings, by name).
    virtual uint16_t GetGlobalVariableIndex(const char* name) const = 0;
    virtual bool GetGlobalVariable(uint16_t index, float* value) const = 0;
    // Clamps to the variable's range; false for an index that names no
    // global variable or a value that is not a number.
    virtual bool SetGlobalVariable(uint16_t index, float value) = 0;

    // Banks. Each reads its file (fileName names it in the ERROR); null when
    // the file is refused, the engine has no settings, or a bank of the same
    // name is loaded. An in-memory bank decodes every wave now and keeps no
    // reference to data.
    virtual AudioWaveBank* CreateInMemoryWaveBank(const void* data, size_t size, const char* fileName) = 0;
    // Opens the file at path and keeps it open; waves are decoded while they
    // play. Null (one ERROR naming the path) when it does not open or its
    // head is refused.
    virtual AudioWaveBank* CreateStreamingWaveBank(const char* path) = 0;
    // Cues playing from the bank stop at once; they stay valid until
    // destroyed.
    virtual void DestroyWaveBank(AudioWaveBank* bank) = 0;
    // The bank's categories and curve variables must be the settings'.
    virtual AudioSoundBank* CreateSoundBank(const void* data, size_t size, const char* fileName) = 0;
    // Cues prepared from the bank stop at once; they stay valid until
    // destroyed.
    virtual void DestroySoundBank(AudioSoundBank* bank) = 0;

    // Makes a cue of the bank, choosing its variation now. Null when the
    // index is past the bank's cues, the variation's wave bank is not loaded
    // or lacks the wave, or no OpenAL source is left.
    virtual AudioCue* PrepareCue(AudioSoundBank* bank, uint32_t cueIndex) = 0;
    // Stops the cue at once and frees it.
    virtual void DestroyCue(AudioCue* cue) = 0;
};

} // namespace kyv::audio

#pragma once
// The audio engine's three file formats and their readers: the global
// settings (categories, variables, reverb), wave banks (the sampled sounds)
// and sound banks (the cues that play them). The writers live in
// tools/soundgen; the engine (AudioEngine.h) reads the files through the
// functions below. Any thread; the readers share no state.
//
// Every format is little-endian and read field by field. Names are fixed
// 32-byte fields: 1 to 31 characters, a NUL, NUL padding to the end (a name
// without its NUL, an empty name or a byte after the NUL that is not NUL
// refuses the file). Floats are IEEE single precision and must be finite.
// Every count, size, offset and length is checked against its limit and the
// file's size before anything is read at it or allocated for it; a refused
// file gives false and one ERROR through the platform log
// (platform/os/PlatformLog.h) that names the file and the failing value.
//
// Global settings (".xgs"):
//   char[4] "KYAG"; u32 version (1)
//   u32 categoryCount (1 .. kMaxCategories)
//   categoryCount x { name[32]; f32 volumeDb (-96 .. 24) }   unique names
//   u32 variableCount (0 .. kMaxVariables)
//   variableCount x { name[32]; u32 scope (0 global, 1 cue);
//                     f32 initial; f32 min; f32 max }        min <= initial <= max,
//                                                            unique names
//   reverb: 10 x f32, EFX reverb parameters in the order of ReverbDesc,
//           each within the range EFX gives it
//   The engine gives meaning to these variable names: the global
//   `SpeedOfSound` (units per second, read by callers for the 3D calculation)
//   and `ReverbMix` (0 .. 100: the gain of the reverb send in percent), and the
//   cue variables `SoundVolume` (a gain factor), `Pitch` and
//   `DopplerPitchScalar` (pitch factors), `Distance` and `OrientationAngle`
//   (degrees; both only feed curves). Any other variable only feeds curves.
//
// Wave bank (".xwb"):
//   char[4] "KYAW"; u32 version (1); name[32]
//   u32 waveCount (1 .. kMaxWaves)
//   waveCount x 64-byte entries {
//     name[32]; u32 codec (0 PCM16, 1 Ogg Vorbis); u32 channels (1 .. 2);
//     u32 sampleRate (kMinSampleRate .. kMaxSampleRate); u32 frameCount (1 ..);
//     u32 loopStart; u32 loopLength (0: to the end);
//     u32 dataOffset; u32 dataLength }
//   then the waves' data, anywhere after the table inside the file.
//   frameCount x channels is at most kMaxWaveSamples, and the bank's sum at
//   most kMaxBankSamples; loopStart < frameCount
//   and loopStart + loopLength <= frameCount. PCM16 data is interleaved
//   signed 16-bit samples, exactly frameCount x channels x 2 bytes. Vorbis
//   data is one complete Ogg Vorbis stream whose channel count and rate equal
//   the entry's and which decodes to exactly frameCount frames (a stream
//   that decodes to more or fewer is refused when the whole wave is decoded;
//   a streamed wave stops at frameCount or at the stream's end).
//   The same file loads in memory (every wave decoded at load) or streams
//   from its path (waves decoded in chunks while they play); the caller
//   chooses.
//
// Sound bank (".xsb"):
//   char[4] "KYAS"; u32 version (1); name[32]
//   u32 waveBankCount (1 .. kMaxWaveBankRefs); waveBankCount x name[32]:
//     the names (from their headers) of the wave banks the cues play from
//   u32 cueCount (0 .. kMaxCues)
//   cueCount x {
//     name[32]; category[32] (a category name of the global settings);
//     f32 volumeDb (-96 .. 24); f32 pitch (a factor, kMinPitch .. kMaxPitch);
//     u32 flags (bit 0: loop; the other bits 0); f32 releaseTime (seconds,
//     0 .. 60; faded out over it when stopped with release);
//     u32 variationMode (0 in order, 1 random);
//     u32 variationCount (1 .. kMaxVariations); u32 curveCount (0 .. kMaxCurves);
//     variationCount x { u32 waveBank (index into the names above); u32 wave }
//     curveCount x { variable[32]; u32 target (0 volume in dB, 1 pitch
//                    factor); u32 pointCount (2 .. kMaxCurvePoints);
//                    kMaxCurvePoints x { f32 x; f32 y } (unused points 0) }
//   }
//   A curve maps its variable's value to its target linearly between points
//   in increasing x (held flat outside them); y lies in -96 .. 24 for volume
//   and kMinPitch .. kMaxPitch for pitch. A cue's wave references are checked
//   when it is prepared, against the wave banks loaded then.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kyv::audio {

inline constexpr uint32_t kFormatVersion = 1;
inline constexpr size_t kNameSize = 32;
inline constexpr uint32_t kMaxCategories = 64;
inline constexpr uint32_t kMaxVariables = 64;
inline constexpr uint32_t kMaxWaves = 4096;
inline constexpr uint32_t kMaxCues = 4096;
inline constexpr uint32_t kMaxWaveBankRefs = 16;
inline constexpr uint32_t kMaxVariations = 16;
inline constexpr uint32_t kMaxCurves = 4;
inline constexpr uint32_t kMaxCurvePoints = 8;
inline constexpr uint32_t kMinSampleRate = 8000;
inline constexpr uint32_t kMaxSampleRate = 192000;
// Decoded samples (frames x channels) of one wave: 128 MiB of 16-bit data.
inline constexpr uint64_t kMaxWaveSamples = uint64_t(1) << 26;
// Decoded samples of all the waves of one bank: 512 MiB of 16-bit data.
inline constexpr uint64_t kMaxBankSamples = uint64_t(1) << 28;
inline constexpr float kMinVolumeDb = -96.0f;
inline constexpr float kMaxVolumeDb = 24.0f;
inline constexpr float kMinPitch = 1.0f / 16.0f;
inline constexpr float kMaxPitch = 16.0f;
inline constexpr float kMaxReleaseTime = 60.0f;

inline constexpr size_t kWaveBankHeaderSize = 44;
inline constexpr size_t kWaveEntrySize = 64;

struct CategoryDesc {
    std::string name;
    float volumeDb = 0.0f;
};

enum class VariableScope : uint32_t { Global = 0, Cue = 1 };

struct VariableDesc {
    std::string name;
    VariableScope scope = VariableScope::Global;
    float initial = 0.0f, min = 0.0f, max = 0.0f;
};

// EFX reverb parameters (AL_REVERB_*), in file order.
struct ReverbDesc {
    float density = 1.0f, diffusion = 1.0f, gain = 0.32f, gainHf = 0.89f;
    float decayTime = 1.49f, decayHfRatio = 0.83f;
    float reflectionsGain = 0.05f, reflectionsDelay = 0.007f;
    float lateReverbGain = 1.26f, lateReverbDelay = 0.011f;
};

struct GlobalSettingsDesc {
    std::vector<CategoryDesc> categories;
    std::vector<VariableDesc> variables;
    ReverbDesc reverb;
};

enum class WaveCodec : uint32_t { Pcm16 = 0, Vorbis = 1 };

struct WaveDesc {
    std::string name;
    WaveCodec codec = WaveCodec::Pcm16;
    uint32_t channels = 1, sampleRate = 44100, frameCount = 0;
    uint32_t loopStart = 0, loopLength = 0;
    uint32_t dataOffset = 0, dataLength = 0;
    // The frame after the loop region.
    uint32_t LoopEnd() const { return loopLength == 0 ? frameCount : loopStart + loopLength; }
};

struct WaveBankDesc {
    std::string name;
    std::vector<WaveDesc> waves;
};

enum class CurveTarget : uint32_t { VolumeDb = 0, Pitch = 1 };

struct CurvePoint {
    float x = 0.0f, y = 0.0f;
};

struct CurveDesc {
    std::string variable;
    CurveTarget target = CurveTarget::VolumeDb;
    std::vector<CurvePoint> points; // 2 .. kMaxCurvePoints, x increasing
    // The curve's value at x (flat outside its points).
    float Evaluate(float x) const;
};

enum class VariationMode : uint32_t { Ordered = 0, Random = 1 };

struct VariationDesc {
    uint32_t waveBank = 0; // index into SoundBankDesc::waveBanks
    uint32_t wave = 0;
};

struct CueDesc {
    std::string name, category;
    float volumeDb = 0.0f, pitch = 1.0f;
    bool loop = false;
    float releaseTime = 0.0f;
    VariationMode variationMode = VariationMode::Ordered;
    std::vector<VariationDesc> variations;
    std::vector<CurveDesc> curves;
};

struct SoundBankDesc {
    std::string name;
    std::vector<std::string> waveBanks;
    std::vector<CueDesc> cues;
};

// Each reads a whole file held in memory; fileName names it in the ERROR.
// False (out unspecified) when the file is refused.
bool ReadGlobalSettings(const void* data, size_t size, const char* fileName, GlobalSettingsDesc* out);
bool ReadSoundBank(const void* data, size_t size, const char* fileName, SoundBankDesc* out);
// Reads a wave bank's header and table from head (the file's first headSize
// bytes, all of it for a bank in memory) and checks every wave's data range
// against fileSize.
bool ReadWaveBank(const void* head, size_t headSize, uint64_t fileSize, const char* fileName, WaveBankDesc* out);

// Reads a range of a wave's data: count bytes at offset (from the start of
// the wave's data) into out; the number of bytes read (0 at the end or on a
// failure).
using WaveDataReadFn = size_t (*)(void* context, uint64_t offset, void* out, size_t count);

// Decodes one wave of a bank into interleaved 16-bit samples, in chunks.
// PCM16 is copied; Vorbis is decoded with libvorbisfile. Never yields more
// than the entry's frameCount frames.
class WaveDecoder {
public:
    WaveDecoder() = default;
    ~WaveDecoder();
    WaveDecoder(const WaveDecoder&) = delete;
    WaveDecoder& operator=(const WaveDecoder&) = delete;

    // False (one ERROR naming fileName and the wave) when the wave's data is
    // not what its entry says (not Vorbis, other channels or rate).
    // seekable = false for a wave read once from start to end: a Vorbis
    // stream is then not scanned to its end first, and Seek fails.
    bool Open(const WaveDesc& wave, WaveDataReadFn read, void* context, const char* fileName,
              bool seekable = true);
    // Up to frames frames into out (frames x channels samples); the number of
    // frames given, 0 at the entry's end or the stream's. A stream error ends
    // the wave (ERROR) and sets Failed().
    uint32_t Read(int16_t* out, uint32_t frames);
    // Continues at frame (< frameCount). False on a failure.
    bool Seek(uint32_t frame);
    uint32_t Position() const { return m_position; }
    // Whether the stream has nothing past the current position (always for
    // PCM16, whose length was checked). Reads on: for the last check only.
    bool EndsHere();
    bool Failed() const { return m_failed; }

private:
    friend struct WaveDecoderAccess;
    struct VorbisState;
    WaveDesc m_wave;
    std::string m_fileName;
    WaveDataReadFn m_read = nullptr;
    void* m_context = nullptr;
    VorbisState* m_vorbis = nullptr;
    uint32_t m_position = 0;
    bool m_failed = false;
};

// Decodes a whole wave whose data is the wave bank file in memory (data,
// size). False (one ERROR) when it does not decode to exactly frameCount
// frames of its channels and rate.
bool DecodeWholeWave(const WaveDesc& wave, const uint8_t* file, size_t size, const char* fileName,
                     std::vector<int16_t>* out);

} // namespace kyv::audio

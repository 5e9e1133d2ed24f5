// The readers of the audio formats (see AudioFormats.h) and the wave decoder.
#include "platform/audio/AudioFormats.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "platform/os/PlatformLog.h"

namespace kyv::audio {

using os::PlatformLog;
using os::PlatformLogLevel;

namespace {

// A cursor over a file in memory: every read checks the bytes left, and the
// first failure is kept with its wording for the one ERROR.
class FormatReader {
public:
    // Null data is given size 0, so the first read fails as a truncated file instead of touching
    // the pointer. The kind and file name are kept as bare pointers and have to outlive the
    // reader, since Report prints them at the end.
    FormatReader(const void* data, size_t size, const char* kind, const char* fileName)
        : m_data(static_cast<const uint8_t*>(data)), m_size(data ? size : 0), m_kind(kind),
          m_fileName(fileName ? fileName : "<memory>") {}

    bool Ok() const { return m_error.empty(); }
    size_t Offset() const { return m_offset; }

    // Records the first failure (the later ones follow from it).
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        // Returns false on every path, so a caller can record the failure and leave in one
        // statement. Text beyond 255 characters is cut by vsnprintf.
        if (!m_error.empty()) return false;
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        m_error = text;
        return false;
    }

    // All reads go through here. After a failure nothing more is consumed, so a chain of reads
    // cannot resume at a wrong offset.
    bool Bytes(void* out, size_t count, const char* what) {
        if (!Ok()) return false;
        // m_offset never passes m_size, so the subtraction cannot wrap. Comparing count with the
        // remainder also avoids the overflow that m_offset + count could have.
        if (count > m_size - m_offset)
            return Fail("%s ends at byte %zu, inside %s (%zu bytes wanted)", m_kind, m_size, what, count);
        std::memcpy(out, m_data + m_offset, count);
        m_offset += count;
        return true;
    }
    // Building the value from single bytes makes the result independent of the host's byte order
    // and alignment: the bytes 44 AC 00 00 (hex) give 44100.
    bool U32(uint32_t* out, const char* what) {
        uint8_t b[4] = {};
        if (!Bytes(b, 4, what)) return false;
        *out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    bool F32(float* out, const char* what, float min, float max) {
        uint32_t bits = 0;
        if (!U32(&bits, what)) return false;
        std::memcpy(out, &bits, 4);
        // The finite test is needed beside the range test, because a NaN compares false with both
        // bounds and would pass them. By this point *out already holds the refused value.
        if (!std::isfinite(*out) || *out < min || *out > max)
            return Fail("%s %g is outside %g .. %g", what, double(*out), double(min), double(max));
        return true;
    }
    // Both bounds are inclusive. Callers also use this for enum and flag fields, where a range of
    // 0 .. 1 is what makes the later cast to the enum valid.
    bool Count(uint32_t* out, const char* what, uint32_t min, uint32_t max) {
        if (!U32(out, what)) return false;
        if (*out < min || *out > max) return Fail("%s %u is outside %u .. %u", what, *out, min, max);
        return true;
    }
    // Consumes the full fixed-size field whatever the name's length, so the next field starts at
    // the right offset. The output is assigned after all the checks have passed.
    bool Name(std::string* out, const char* what) {
        char field[kNameSize];
        if (!Bytes(field, kNameSize, what)) return false;
        const void* nul = std::memchr(field, 0, kNameSize);
        if (!nul) return Fail("%s has no terminating NUL", what);
        const size_t length = size_t(static_cast<const char*>(nul) - field);
        if (length == 0) return Fail("%s is empty", what);
        // Requiring NUL padding gives each name a single valid encoding: "ab", NUL, "c" is refused
        // and not quietly read as "ab".
        for (size_t i = length; i < kNameSize; ++i)
            if (field[i] != 0) return Fail("%s has bytes after its NUL", what);
        out->assign(field, length);
        return true;
    }
    // Checks the version along with the four magic characters, so a reader that gets past this
    // call stands at byte 8, in a layout it knows.
    bool Magic(const char* magic) {
        char field[4] = {};
        if (!Bytes(field, 4, "the magic")) return false;
        // The field has no terminator, hence the compare by length and the %.4s in the message.
        if (std::memcmp(field, magic, 4) != 0) return Fail("the magic is not %.4s", magic);
        uint32_t version = 0;
        if (!U32(&version, "the version")) return false;
        if (version != kFormatVersion) return Fail("version %u is not %u", version, kFormatVersion);
        return true;
    }

    // Logs the kept failure; false.
    bool Report() const {
        // Called once by a reader function on its way out, after some read or Fail has set
        // m_error. Returning false lets the caller write "return r.Report()".
        PlatformLog(PlatformLogLevel::Error, "Audio: %s '%s' refused: %s", m_kind, m_fileName, m_error.c_str());
        return false;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
    const char* m_kind;
    const char* m_fileName;
    std::string m_error;
};

// True the first time a name is seen. The set keeps its own copy, so the name may be moved or
// changed afterwards.
bool Unique(std::unordered_set<std::string>& seen, const std::string& name) { return seen.insert(name).second; }

} // namespace

// Relies on points sorted by strictly increasing x, which ReadSoundBank enforces. That keeps b.x -
// a.x above zero, so the division is defined.
float CurveDesc::Evaluate(float x) const {
    if (points.empty()) return 0.0f;
    if (!(x > points.front().x)) return points.front().y; // NaN reads as the first point
    if (x >= points.back().x) return points.back().y;
    for (size_t i = 1; i < points.size(); ++i) {
        const CurvePoint& a = points[i - 1];
        const CurvePoint& b = points[i];
        // The first segment whose right end reaches x is the one that holds it. With points (0,
        // -96) and (10, 0), x = 5 gives -96 + 96 * 5 / 10 = -48.
        if (x <= b.x) return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
    }
    // With sorted, finite points the loop has already returned, since x is below the last point's
    // x here. This line just gives the function a value on its last path.
    return points.back().y;
}

bool ReadGlobalSettings(const void* data, size_t size, const char* fileName, GlobalSettingsDesc* out) {
    FormatReader r(data, size, "global settings", fileName);
    *out = {};
    uint32_t count = 0;
    // The || chains run left to right and stop at the first failure, so the order of the calls is
    // the file's layout. Swapping two of them changes the format that is read.
    if (!r.Magic("KYAG") || !r.Count(&count, "the category count", 1, kMaxCategories)) return r.Report();
    std::unordered_set<std::string> seen;
    // The count has been limited to kMaxCategories by now, so a damaged file cannot force a large
    // allocation.
    out->categories.resize(count);
    for (CategoryDesc& c : out->categories) {
        if (!r.Name(&c.name, "a category name") || !r.F32(&c.volumeDb, "a category volume", kMinVolumeDb, kMaxVolumeDb))
            return r.Report();
        // Comma expression: Fail records the wording, then Report logs it and its false is what
        // gets returned. The same form is used for the checks below that span several fields.
        if (!Unique(seen, c.name)) return r.Fail("category '%s' appears twice", c.name.c_str()), r.Report();
    }
    if (!r.Count(&count, "the variable count", 0, kMaxVariables)) return r.Report();
    // Categories and variables are separate name spaces, so a variable may share its name with a
    // category.
    seen.clear();
    out->variables.resize(count);
    for (VariableDesc& v : out->variables) {
        uint32_t scope = 0;
        if (!r.Name(&v.name, "a variable name") || !r.Count(&scope, "a variable scope", 0, 1) ||
            !r.F32(&v.initial, "a variable's initial value", -1e9f, 1e9f) ||
            !r.F32(&v.min, "a variable's minimum", -1e9f, 1e9f) || !r.F32(&v.max, "a variable's maximum", -1e9f, 1e9f))
            return r.Report();
        v.scope = VariableScope(scope);
        // This also refuses a minimum above the maximum, as no initial value can then satisfy both
        // halves: with min 10 and max 0, an initial value of 5 fails.
        if (!(v.min <= v.initial && v.initial <= v.max))
            return r.Fail("variable '%s' starts at %g outside %g .. %g", v.name.c_str(), double(v.initial), double(v.min),
                          double(v.max)),
                   r.Report();
        if (!Unique(seen, v.name)) return r.Fail("variable '%s' appears twice", v.name.c_str()), r.Report();
    }
    ReverbDesc& e = out->reverb;
    if (!r.F32(&e.density, "the reverb density", 0, 1) || !r.F32(&e.diffusion, "the reverb diffusion", 0, 1) ||
        !r.F32(&e.gain, "the reverb gain", 0, 1) || !r.F32(&e.gainHf, "the reverb high-frequency gain", 0, 1) ||
        !r.F32(&e.decayTime, "the reverb decay time", 0.1f, 20) ||
        !r.F32(&e.decayHfRatio, "the reverb high-frequency decay ratio", 0.1f, 2) ||
        !r.F32(&e.reflectionsGain, "the reverb reflections gain", 0, 3.16f) ||
        !r.F32(&e.reflectionsDelay, "the reverb reflections delay", 0, 0.3f) ||
        !r.F32(&e.lateReverbGain, "the late reverb gain", 0, 10) ||
        !r.F32(&e.lateReverbDelay, "the late reverb delay", 0, 0.1f))
        return r.Report();
    // The file has to end exactly after its last field. Leftover bytes point to a layout that
    // differs from the one read here.
    if (r.Offset() != size) return r.Fail("%zu bytes follow the reverb", size - r.Offset()), r.Report();
    return true;
}

// Two sizes are at work: the reader is bounded by headSize, the data ranges by fileSize. A
// streaming caller can therefore pass just the front of the file, but it has to include the whole
// table or a read fails partway through.
bool ReadWaveBank(const void* head, size_t headSize, uint64_t fileSize, const char* fileName, WaveBankDesc* out) {
    FormatReader r(head, headSize, "wave bank", fileName);
    *out = {};
    uint32_t count = 0;
    if (!r.Magic("KYAW") || !r.Name(&out->name, "the bank name") ||
        !r.Count(&count, "the wave count", 1, kMaxWaves))
        return r.Report();
    // Computed in 64 bits from a count already limited. Three waves give 44 + 3 * 64 = 236, the
    // first byte at which wave data may start.
    const uint64_t tableEnd = kWaveBankHeaderSize + uint64_t(count) * kWaveEntrySize;
    if (tableEnd > fileSize)
        return r.Fail("the table of %u waves ends at byte %llu, past the file's %llu", count,
                      (unsigned long long)tableEnd, (unsigned long long)fileSize),
               r.Report();
    out->waves.resize(count);
    uint64_t bankSamples = 0;
    for (WaveDesc& w : out->waves) {
        uint32_t codec = 0;
        if (!r.Name(&w.name, "a wave name") || !r.Count(&codec, "a wave codec", 0, 1) ||
            !r.Count(&w.channels, "a wave's channel count", 1, 2) ||
            !r.Count(&w.sampleRate, "a wave's sample rate", kMinSampleRate, kMaxSampleRate) ||
            !r.Count(&w.frameCount, "a wave's frame count", 1, uint32_t(kMaxWaveSamples)) ||
            !r.U32(&w.loopStart, "a wave's loop start") || !r.U32(&w.loopLength, "a wave's loop length") ||
            !r.U32(&w.dataOffset, "a wave's data offset") || !r.U32(&w.dataLength, "a wave's data length"))
            return r.Report();
        w.codec = WaveCodec(codec);
        const char* name = w.name.c_str();
        // The frame count alone was limited to 2^26, so this catches stereo: 40,000,000 frames of
        // 2 channels are 80,000,000 samples, over the 67,108,864 allowed.
        if (uint64_t(w.frameCount) * w.channels > kMaxWaveSamples)
            return r.Fail("wave '%s' holds %u frames of %u channels, over %llu samples", name, w.frameCount, w.channels,
                          (unsigned long long)kMaxWaveSamples),
                   r.Report();
        // Each term is at most 2^26 and there are at most 4096 waves, so the sum stays far below
        // what 64 bits hold.
        bankSamples += uint64_t(w.frameCount) * w.channels;
        if (bankSamples > kMaxBankSamples)
            return r.Fail("wave '%s' takes the bank past %llu samples", name, (unsigned long long)kMaxBankSamples),
                   r.Report();
        // The sum is made in 64 bits because a 32-bit one could wrap: 5 + 4294967295 would become
        // 4 and pass. With 1000 frames, 900 + 100 is accepted and 900 + 101 is not. A length of 0
        // passes and stands for "to the end".
        if (w.loopStart >= w.frameCount || uint64_t(w.loopStart) + w.loopLength > w.frameCount)
            return r.Fail("wave '%s' loops %u + %u frames of %u", name, w.loopStart, w.loopLength, w.frameCount),
                   r.Report();
        const uint64_t dataEnd = uint64_t(w.dataOffset) + w.dataLength;
        // Each wave is tested on its own against the table's end and the file's end. Nothing here
        // asks for the waves' data to be in table order or to be disjoint.
        if (w.dataOffset < tableEnd || dataEnd > fileSize || w.dataLength == 0)
            return r.Fail("wave '%s' data %u + %u lies outside bytes %llu .. %llu", name, w.dataOffset, w.dataLength,
                          (unsigned long long)tableEnd, (unsigned long long)fileSize),
                   r.Report();
        // The size of PCM follows from the frame count, for example 1000 stereo frames take 4000
        // bytes. WaveDecoder::EndsHere relies on this check to answer for PCM without reading. A
        // Vorbis length cannot be predicted this way and is settled by decoding.
        if (w.codec == WaveCodec::Pcm16 && uint64_t(w.dataLength) != uint64_t(w.frameCount) * w.channels * 2)
            return r.Fail("wave '%s' has %u bytes of PCM for %u frames of %u channels", name, w.dataLength,
                          w.frameCount, w.channels),
                   r.Report();
    }
    return true;
}

// Walks the file once, front to back, with nested counts for variations, curves and points.
// Categories, variables and wave numbers refer to other files, so just their form and range are
// checked here.
bool ReadSoundBank(const void* data, size_t size, const char* fileName, SoundBankDesc* out) {
    FormatReader r(data, size, "sound bank", fileName);
    *out = {};
    uint32_t count = 0;
    if (!r.Magic("KYAS") || !r.Name(&out->name, "the bank name") ||
        !r.Count(&count, "the wave bank count", 1, kMaxWaveBankRefs))
        return r.Report();
    out->waveBanks.resize(count);
    for (std::string& name : out->waveBanks)
        if (!r.Name(&name, "a wave bank name")) return r.Report();
    if (!r.Count(&count, "the cue count", 0, kMaxCues)) return r.Report();
    // Each cue takes at least its fixed fields and one variation: the count
    // cannot ask for more than the file holds.
    constexpr size_t kMinCueSize = 2 * kNameSize + 7 * 4 + 8;
    // Two names, seven 4-byte fields and one 8-byte variation make 100 bytes, so with 250 bytes
    // left a count of 3 is refused. Testing this before the resize keeps a tiny file from
    // allocating thousands of cues.
    if (uint64_t(count) * kMinCueSize > size - r.Offset())
        return r.Fail("%u cues cannot fit in the %zu bytes left", count, size - r.Offset()), r.Report();
    std::unordered_set<std::string> seen;
    out->cues.resize(count);
    for (CueDesc& c : out->cues) {
        uint32_t flags = 0, mode = 0, variations = 0, curves = 0;
        if (!r.Name(&c.name, "a cue name") || !r.Name(&c.category, "a cue's category") ||
            !r.F32(&c.volumeDb, "a cue's volume", kMinVolumeDb, kMaxVolumeDb) ||
            !r.F32(&c.pitch, "a cue's pitch", kMinPitch, kMaxPitch) || !r.Count(&flags, "a cue's flags", 0, 1) ||
            !r.F32(&c.releaseTime, "a cue's release time", 0, kMaxReleaseTime) ||
            !r.Count(&mode, "a cue's variation mode", 0, 1) ||
            !r.Count(&variations, "a cue's variation count", 1, kMaxVariations) ||
            !r.Count(&curves, "a cue's curve count", 0, kMaxCurves))
            return r.Report();
        if (!Unique(seen, c.name)) return r.Fail("cue '%s' appears twice", c.name.c_str()), r.Report();
        // The range 0 .. 1 given to Count has already refused a file with any other flag bit set.
        c.loop = (flags & 1) != 0;
        c.variationMode = VariationMode(mode);
        c.variations.resize(variations);
        for (VariationDesc& v : c.variations) {
            // At least one wave bank name was required above, so size() - 1 cannot wrap to a huge
            // limit.
            if (!r.Count(&v.waveBank, "a variation's wave bank", 0, uint32_t(out->waveBanks.size() - 1)) ||
                !r.Count(&v.wave, "a variation's wave", 0, kMaxWaves - 1))
                return r.Report();
        }
        c.curves.resize(curves);
        for (CurveDesc& k : c.curves) {
            uint32_t target = 0, points = 0;
            if (!r.Name(&k.variable, "a curve's variable") || !r.Count(&target, "a curve's target", 0, 1) ||
                !r.Count(&points, "a curve's point count", 2, kMaxCurvePoints))
                return r.Report();
            k.target = CurveTarget(target);
            const bool volume = k.target == CurveTarget::VolumeDb;
            k.points.resize(points);
            // Runs over all kMaxCurvePoints slots, not just the used ones, because the file stores
            // a fixed number of points per curve. Stopping at the used count would leave the
            // cursor inside the curve's padding.
            for (uint32_t i = 0; i < kMaxCurvePoints; ++i) {
                CurvePoint p;
                // Unused slots are range-checked too. For pitch their minimum drops to 0, since a
                // zero filler would otherwise fail against kMinPitch (0.0625); for volume, 0 dB is
                // already in range.
                if (!r.F32(&p.x, "a curve point's x", -1e9f, 1e9f) ||
                    !r.F32(&p.y, "a curve point's y", volume ? kMinVolumeDb : kMinPitch * (i >= points ? 0 : 1),
                           volume ? kMaxVolumeDb : kMaxPitch))
                    return r.Report();
                if (i >= points) continue;
                // Equal x values are refused as well as falling ones: two points at the same x
                // would make CurveDesc::Evaluate divide by zero.
                if (i > 0 && !(p.x > k.points[i - 1].x))
                    return r.Fail("cue '%s' curve on '%s' has x %g after %g", c.name.c_str(), k.variable.c_str(),
                                  double(p.x), double(k.points[i - 1].x)),
                           r.Report();
                k.points[i] = p;
            }
        }
    }
    if (r.Offset() != size) return r.Fail("%zu bytes follow the last cue", size - r.Offset()), r.Report();
    return true;
}

// ---------------------------------------------------------------------------
// Wave decoding

struct WaveDecoder::VorbisState {
    // Lives on the heap with the rest of the state because libvorbisfile keeps the state's address
    // as its data source for later callbacks. The address has to stay the same until ov_clear.
    OggVorbis_File file{};
    uint64_t dataOffset = 0; // libvorbisfile's read position in the wave's data
    // Back pointer for the callbacks. It stays valid because WaveDecoder can be neither copied nor
    // moved.
    WaveDecoder* owner = nullptr;
};

// libvorbisfile's callbacks, reaching the decoder's read function through
// its state.
struct WaveDecoderAccess {
    using State = WaveDecoder::VorbisState;

    // Follows the fread contract: the result counts items of the given size, not bytes. The
    // request is clipped to the wave's own data, so the decoder cannot run on into the next wave
    // of the bank.
    static size_t Read(void* out, size_t size, size_t count, void* source) {
        auto* s = static_cast<State*>(source);
        WaveDecoder& d = *s->owner;
        if (size == 0 || count == 0) return 0;
        const uint64_t left = d.m_wave.dataLength - std::min<uint64_t>(s->dataOffset, d.m_wave.dataLength);
        uint64_t bytes = 0;
        // If the product overflows, the request is larger than any wave, so it becomes "all that
        // is left".
        if (__builtin_mul_overflow(uint64_t(count), uint64_t(size), &bytes)) bytes = left;
        const uint64_t want = std::min(bytes, left);
        const size_t n = d.m_read(d.m_context, s->dataOffset, out, size_t(want));
        s->dataOffset += n;
        return n / size;
    }
    // Moves the stored offset without any I/O; the next Read passes that offset to the caller's
    // function. Returns 0 on success and -1 on refusal, as fseek-style callbacks do.
    static int Seek(void* source, ogg_int64_t offset, int whence) {
        auto* s = static_cast<State*>(source);
        const int64_t length = int64_t(s->owner->m_wave.dataLength);
        int64_t base = 0;
        if (whence == SEEK_CUR) base = int64_t(s->dataOffset);
        else if (whence == SEEK_END) base = length;
        else if (whence != SEEK_SET) return -1;
        // Written so that base + offset is not formed before it is known to lie in 0 .. length.
        // With length 100 and SEEK_END, -10 lands at 90, while +1 is refused.
        if (offset < -base || offset > length - base) return -1;
        s->dataOffset = uint64_t(base + offset);
        return 0;
    }
    static long Tell(void* source) { return long(static_cast<State*>(source)->dataOffset); }
};

WaveDecoder::~WaveDecoder() {
    if (m_vorbis) {
        // No close callback was installed, so this frees the decoder's own memory and leaves the
        // caller's context alone.
        ov_clear(&m_vorbis->file);
        delete m_vorbis;
    }
}

bool WaveDecoder::Open(const WaveDesc& wave, WaveDataReadFn read, void* context, const char* fileName,
                       bool seekable) {
    // The entry and the file name are copied, but the context is kept as a pointer: it has to stay
    // valid for as long as the decoder reads.
    m_wave = wave;
    m_fileName = fileName ? fileName : "<memory>";
    m_read = read;
    m_context = context;
    m_position = 0;
    m_failed = false;
    // PCM needs no setup and is not read here, so a problem with its data shows up in the first
    // Read.
    if (wave.codec != WaveCodec::Vorbis) return true;
    m_vorbis = new VorbisState;
    m_vorbis->owner = this;
    // Without a seek function libvorbisfile reads the stream as it comes;
    // with one it first looks for the stream's end and length.
    const ov_callbacks callbacks = {&WaveDecoderAccess::Read, seekable ? &WaveDecoderAccess::Seek : nullptr, nullptr,
                                    &WaveDecoderAccess::Tell};
    const int opened = ov_open_callbacks(m_vorbis, &m_vorbis->file, nullptr, 0, callbacks);
    if (opened != 0) {
        delete m_vorbis; // ov_open_callbacks clears the file itself when it fails
        m_vorbis = nullptr;
        m_failed = true;
        PlatformLog(PlatformLogLevel::Error, "Audio: wave '%s' of '%s' is not an Ogg Vorbis stream (%d)",
                    wave.name.c_str(), m_fileName.c_str(), opened);
        return false;
    }
    // -1 asks for the stream being decoded now. Callers size their buffers from the entry's
    // channel count, so a mismatch has to stop here, before Read writes samples.
    const vorbis_info* info = ov_info(&m_vorbis->file, -1);
    if (!info || info->channels != int(wave.channels) || info->rate != long(wave.sampleRate)) {
        // Unlike the failure above, the file is open at this point, so m_vorbis is kept and the
        // destructor clears it.
        m_failed = true;
        PlatformLog(PlatformLogLevel::Error, "Audio: wave '%s' of '%s' decodes as %d channels at %ld Hz, not %u at %u",
                    wave.name.c_str(), m_fileName.c_str(), info ? info->channels : 0, info ? info->rate : 0L,
                    wave.channels, wave.sampleRate);
        return false;
    }
    return true;
}

uint32_t WaveDecoder::Read(int16_t* out, uint32_t frames) {
    if (m_failed) return 0;
    // m_position never exceeds frameCount, so the subtraction cannot wrap. This clamp is what ends
    // a stream that is longer than its entry says.
    frames = std::min(frames, m_wave.frameCount - m_position);
    if (frames == 0) return 0;
    const uint32_t frameBytes = m_wave.channels * 2;
    if (m_wave.codec == WaveCodec::Pcm16) {
        const size_t want = size_t(frames) * frameBytes;
        const size_t got = m_read(m_context, uint64_t(m_position) * frameBytes, out, want);
        // A short read counts as an error, because the request was already limited to what the
        // entry declares. The whole frames that did arrive are still handed out, and the next call
        // returns 0.
        if (got != want) {
            m_failed = true;
            PlatformLog(PlatformLogLevel::Error, "Audio: wave '%s' of '%s' could not be read at frame %u",
                        m_wave.name.c_str(), m_fileName.c_str(), m_position);
        }
        // Samples are stored little-endian, as this machine keeps them.
        const uint32_t done = uint32_t(got / frameBytes);
        // Partial frames are dropped: 10 bytes of 4-byte stereo frames count as 2.
        m_position += done;
        return done;
    }
    uint32_t done = 0;
    // ov_read usually returns less than it is asked for, so it is called until the request is
    // filled. The arguments 0, 2, 1 select little-endian, 16-bit, signed samples.
    while (done < frames) {
        int section = 0;
        const long bytes = ov_read(&m_vorbis->file, reinterpret_cast<char*>(out + size_t(done) * m_wave.channels),
                                   int(std::min<uint64_t>(uint64_t(frames - done) * frameBytes, 1 << 20)), 0, 2, 1,
                                   &section);
        // The stream ended early. That is not marked as a failure here; the caller sees a short
        // count, and DecodeWholeWave compares the final position with frameCount.
        if (bytes == 0) break;
        if (bytes < 0 || section != 0) {
            // A hole in the stream, or a second chained stream whose format
            // may differ: the wave ends here.
            if (bytes < 0) {
                m_failed = true;
                PlatformLog(PlatformLogLevel::Error, "Audio: wave '%s' of '%s' fails to decode at frame %u (%ld)",
                            m_wave.name.c_str(), m_fileName.c_str(), m_position + done, bytes);
            }
            break;
        }
        done += uint32_t(bytes) / frameBytes;
    }
    // Also advances past frames decoded before an error, so the position matches what the caller
    // was given.
    m_position += done;
    return done;
}

// The probe consumes samples without moving m_position, so a Read afterwards would be out of step.
// Anything but 0 from ov_read, be it samples or an error code, gives false.
bool WaveDecoder::EndsHere() {
    if (!m_vorbis || m_failed) return true;
    char probe[64];
    int section = 0;
    return ov_read(&m_vorbis->file, probe, int(sizeof probe), 0, 2, 1, &section) == 0;
}

// For PCM this just moves the position, since Read works out its byte offset from it. A frame
// equal to frameCount is refused without harm, but a failed Vorbis seek sets m_failed and ends the
// decoder's use.
bool WaveDecoder::Seek(uint32_t frame) {
    if (m_failed || frame >= m_wave.frameCount) return false;
    if (m_vorbis && ov_pcm_seek(&m_vorbis->file, ogg_int64_t(frame)) != 0) {
        m_failed = true;
        PlatformLog(PlatformLogLevel::Error, "Audio: wave '%s' of '%s' cannot seek to frame %u", m_wave.name.c_str(),
                    m_fileName.c_str(), frame);
        return false;
    }
    m_position = frame;
    return true;
}

namespace {

struct MemoryWave {
    const uint8_t* data;
    uint32_t length;
};

// Serves a wave from memory under the WaveDataReadFn contract. The offset test comes first, so
// that the subtraction below cannot wrap.
size_t ReadMemoryWave(void* context, uint64_t offset, void* out, size_t count) {
    const MemoryWave& w = *static_cast<const MemoryWave*>(context);
    if (offset >= w.length) return 0;
    count = size_t(std::min<uint64_t>(count, w.length - offset));
    std::memcpy(out, w.data + offset, count);
    return count;
}

} // namespace

bool DecodeWholeWave(const WaveDesc& wave, const uint8_t* file, size_t size, const char* fileName,
                     std::vector<int16_t>* out) {
    out->clear();
    // The pointer arithmetic below depends on this range, so it is tested against the buffer
    // really passed in. The sum is 64-bit because two 32-bit values can wrap.
    if (uint64_t(wave.dataOffset) + wave.dataLength > size) {
        PlatformLog(PlatformLogLevel::Error, "Audio: wave '%s' of '%s' lies past the file's end", wave.name.c_str(),
                    fileName ? fileName : "<memory>");
        return false;
    }
    // Declared before the decoder, so it is destroyed after it and the context pointer stays valid
    // throughout.
    MemoryWave source{file + wave.dataOffset, wave.dataLength};
    WaveDecoder decoder;
    if (!decoder.Open(wave, &ReadMemoryWave, &source, fileName, false)) return false;
    // The declared size bounds the buffer: PCM16 data was checked to be that
    // long, and a Vorbis stream gives at most that much. The whole of it is
    // reserved at once when the data could plausibly hold it (Vorbis gives
    // far fewer than 64 samples a byte but for silence); otherwise the
    // buffer grows as the stream decodes, so that a short stream claiming a
    // huge count does not allocate it.
    const uint64_t declared = uint64_t(wave.frameCount) * wave.channels;
    const uint64_t plausible = std::max<uint64_t>(uint64_t(1) << 20, uint64_t(wave.dataLength) * 64);
    // A 1000-byte Vorbis wave that claims 67,108,864 samples reserves 1,048,576, the larger of
    // that floor and 64,000.
    out->reserve(size_t(wave.codec == WaveCodec::Pcm16 ? declared : std::min(declared, plausible)));
    const uint32_t chunk = 1u << 16;
    while (decoder.Position() < wave.frameCount) {
        const size_t start = out->size();
        const uint32_t want = std::min(chunk, wave.frameCount - decoder.Position());
        // Grows the buffer for a full chunk, then trims it to the frames received, so that its
        // size always matches the samples decoded.
        out->resize(start + size_t(want) * wave.channels);
        const uint32_t got = decoder.Read(out->data() + start, want);
        out->resize(start + size_t(got) * wave.channels);
        if (got == 0) break;
    }
    // Tested before the two checks below: Read has already logged this failure, and EndsHere
    // answers true for a failed decoder.
    if (decoder.Failed()) return false;
    if (decoder.Position() != wave.frameCount) {
        PlatformLog(PlatformLogLevel::Error, "Audio: wave '%s' of '%s' decodes to %u frames, not %u", wave.name.c_str(),
                    fileName ? fileName : "<memory>", decoder.Position(), wave.frameCount);
        return false;
    }
    // Read stops at frameCount by itself, so surplus frames can only be found by probing past it.
    // This has to be the last use of the decoder.
    if (!decoder.EndsHere()) {
        PlatformLog(PlatformLogLevel::Error, "Audio: wave '%s' of '%s' decodes to more than its %u frames",
                    wave.name.c_str(), fileName ? fileName : "<memory>", wave.frameCount);
        return false;
    }
    return true;
}

} // namespace kyv::audio

// The audio format writers, the Vorbis encoder, the synthesis and the demo
// sound set (see SoundGen.h).
#include "tools/soundgen/SoundGen.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>

namespace kyv::soundgen {

using namespace kyv::audio;

namespace {

constexpr float kTwoPi = 6.2831853f;
// The demo generators turn seconds into samples with this rate and Wave writes it into the bank
// entry, so length and pitch hold only while both use the same constant.
constexpr uint32_t kRate = 44100;

// Collects a file image in memory for the bank writers. Numbers go out as little-endian bytes
// whatever the host's byte order, and names take a fixed width, so a reader can step over them
// without a length.
class Writer {
public:
    // Lowest byte first: 0x01020304 gives 04 03 02 01.
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) m_bytes.push_back(uint8_t(v >> (8 * i)));
    }
    // The float's bit pattern goes through U32, so it gets the same byte order; memcpy reads the
    // bits without breaking the aliasing rules.
    void F32(float v) {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    // The field starts as zeros and at most kNameSize - 1 bytes are copied in, so a zero ends even
    // a name that had to be cut.
    void Name(const std::string& name) {
        char field[kNameSize] = {};
        std::memcpy(field, name.data(), std::min(name.size(), kNameSize - 1));
        m_bytes.insert(m_bytes.end(), field, field + kNameSize);
    }
    void Raw(const char* text, size_t size) { m_bytes.insert(m_bytes.end(), text, text + size); }
    void Append(const Bytes& bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
    // Hands out the buffer itself. The writers move it out as their last step, after which the
    // Writer holds nothing useful.
    Bytes& Data() { return m_bytes; }

private:
    Bytes m_bytes;
};

// The clamp makes a mix that goes past full scale flatten instead of wrapping to the other sign.
// The scale is the same both ways: 1.0 gives 32767, -1.0 gives -32767, and 0.5 gives 16383.5,
// rounded to 16384.
int16_t ToSample(float v) { return int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)); }

} // namespace

// Each list is preceded by its count; the reverb block at the end has neither count nor names, so
// the order of its values is the format.
Bytes WriteGlobalSettings(const GlobalSettingsDesc& settings) {
    Writer w;
    w.Raw("KYAG", 4);
    w.U32(kFormatVersion);
    w.U32(uint32_t(settings.categories.size()));
    for (const CategoryDesc& c : settings.categories) {
        w.Name(c.name);
        w.F32(c.volumeDb);
    }
    w.U32(uint32_t(settings.variables.size()));
    for (const VariableDesc& v : settings.variables) {
        w.Name(v.name);
        w.U32(uint32_t(v.scope));
        w.F32(v.initial);
        w.F32(v.min);
        w.F32(v.max);
    }
    const ReverbDesc& r = settings.reverb;
    for (float value : {r.density, r.diffusion, r.gain, r.gainHf, r.decayTime, r.decayHfRatio, r.reflectionsGain,
                        r.reflectionsDelay, r.lateReverbGain, r.lateReverbDelay})
        w.F32(value);
    // Data() returns a reference, so without the move this would copy the whole buffer.
    return std::move(w.Data());
}

// Works in two passes: every wave is turned into its stored bytes first, because the entry table
// comes before the data and must give each wave's size and offset.
Bytes WriteWaveBank(const std::string& name, const std::vector<WaveSource>& waves) {
    std::vector<Bytes> data;
    for (const WaveSource& wave : waves) {
        if (wave.codec == WaveCodec::Vorbis) {
            data.push_back(EncodeVorbis(wave.samples, wave.channels, wave.sampleRate, wave.vorbisQuality));
            // One wave that fails to encode empties the whole bank, which WriteFile then reports
            // as an error.
            if (data.back().empty()) return {};
        } else {
            Bytes pcm(wave.samples.size() * 2);
            for (size_t i = 0; i < wave.samples.size(); ++i) {
                // Going through uint16_t keeps the sign bits out of the shift: -2 is 0xFFFE and is
                // stored as FE FF.
                pcm[2 * i] = uint8_t(uint16_t(wave.samples[i]));
                pcm[2 * i + 1] = uint8_t(uint16_t(wave.samples[i]) >> 8);
            }
            data.push_back(std::move(pcm));
        }
    }
    Writer w;
    w.Raw("KYAW", 4);
    w.U32(kFormatVersion);
    w.Name(name);
    w.U32(uint32_t(waves.size()));
    // Offsets count from the start of the bank, past the header and all entries, and the data
    // follows without padding: if the first wave takes 100 bytes, the second starts 100 further
    // on. The two size constants must match what is written here; an entry is a name and eight
    // 32-bit values.
    uint64_t offset = kWaveBankHeaderSize + waves.size() * kWaveEntrySize;
    for (size_t i = 0; i < waves.size(); ++i) {
        const WaveSource& wave = waves[i];
        w.Name(wave.name);
        w.U32(uint32_t(wave.codec));
        w.U32(wave.channels);
        w.U32(wave.sampleRate);
        // The length is in frames, not samples: 88200 stereo samples are 44100 frames. A wave with
        // no channels gets 0 instead of a division by zero.
        w.U32(wave.channels ? uint32_t(wave.samples.size() / wave.channels) : 0);
        w.U32(wave.loopStart);
        w.U32(wave.loopLength);
        w.U32(uint32_t(offset));
        w.U32(uint32_t(data[i].size()));
        offset += data[i].size();
    }
    // Must follow the order of the entry table, since the offsets were added up in that order.
    for (const Bytes& bytes : data) w.Append(bytes);
    return std::move(w.Data());
}

// Cues vary in size, so they can only be read from the first one on: both counts of a cue come
// before its variations and curves.
Bytes WriteSoundBank(const SoundBankDesc& bank) {
    Writer w;
    w.Raw("KYAS", 4);
    w.U32(kFormatVersion);
    w.Name(bank.name);
    w.U32(uint32_t(bank.waveBanks.size()));
    for (const std::string& name : bank.waveBanks) w.Name(name);
    w.U32(uint32_t(bank.cues.size()));
    for (const CueDesc& cue : bank.cues) {
        w.Name(cue.name);
        w.Name(cue.category);
        w.F32(cue.volumeDb);
        w.F32(cue.pitch);
        w.U32(cue.loop ? 1 : 0);
        w.F32(cue.releaseTime);
        w.U32(uint32_t(cue.variationMode));
        w.U32(uint32_t(cue.variations.size()));
        w.U32(uint32_t(cue.curves.size()));
        for (const VariationDesc& v : cue.variations) {
            w.U32(v.waveBank);
            w.U32(v.wave);
        }
        for (const CurveDesc& curve : cue.curves) {
            w.Name(curve.variable);
            w.U32(uint32_t(curve.target));
            w.U32(uint32_t(curve.points.size()));
            // Every curve takes the room of kMaxCurvePoints points. Slots without a point of their
            // own get a default one, and the count written before tells filler from real points.
            for (uint32_t i = 0; i < kMaxCurvePoints; ++i) {
                const CurvePoint p = i < curve.points.size() ? curve.points[i] : CurvePoint{};
                w.F32(p.x);
                w.F32(p.y);
            }
        }
    }
    return std::move(w.Data());
}

// Takes interleaved samples and returns a complete Ogg Vorbis stream, or nothing when the samples
// do not divide into whole frames or the encoder refuses the settings. The order is fixed by the
// library: set up, three header packets, audio in chunks, then a zero-length write that marks the
// end.
Bytes EncodeVorbis(const std::vector<int16_t>& samples, uint32_t channels, uint32_t sampleRate, float quality) {
    if (channels == 0 || samples.size() % channels != 0) return {};
    vorbis_info info;
    vorbis_info_init(&info);
    // The info structure has been initialised by now, so it must be cleared on this way out too.
    if (vorbis_encode_init_vbr(&info, long(channels), long(sampleRate), quality) != 0) {
        vorbis_info_clear(&info);
        return {};
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x4B594157); // fixed: the same input gives the same bytes

    Bytes out;
    // A page only points into the stream's own buffers, which later calls on the stream may reuse,
    // so its bytes are copied out at once.
    auto take = [&](const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet header, commentPacket, codePacket;
    // A decoder needs these three packets, in this order, before any audio: identification,
    // comment, codebooks.
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codePacket);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codePacket);
    // Flushing pushes the headers out even though they do not fill a page, so that the first audio
    // packet starts on a fresh page, as Ogg Vorbis requires.
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) take(page);

    const size_t frames = samples.size() / channels;
    const size_t chunk = 4096;
    bool ended = false;
    // Feeds the encoder until the stream has ended, not just until the samples run out: 10000
    // frames go in as 4096, 4096 and 1808, and one more pass with n = 0 closes the stream.
    for (size_t at = 0; !ended;) {
        const size_t n = std::min(chunk, frames - at);
        if (n > 0) {
            // The library wants one float array per channel, so the interleaved samples are split
            // up here. Dividing by 32768 keeps even -32768 within -1.
            float** buffer = vorbis_analysis_buffer(&dsp, int(n));
            for (size_t i = 0; i < n; ++i)
                for (uint32_t c = 0; c < channels; ++c)
                    buffer[c][i] = float(samples[(at + i) * channels + c]) / 32768.0f;
            vorbis_analysis_wrote(&dsp, int(n));
            at += n;
        } else {
            vorbis_analysis_wrote(&dsp, 0); // the end of the stream
        }
        // The encoder holds samples back until it has enough for a block, so one chunk may give no
        // block or several.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            // No packet is asked for here, because the bitrate manager takes the block and hands
            // out the finished packets below.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                // Gives a page only once enough packets have gathered, which keeps the page
                // overhead low; the rest waits in the stream.
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    take(page);
                    // The page carrying the last packet bears the end mark, and that is what
                    // normally stops the outer loop.
                    if (ogg_page_eos(&page)) ended = true;
                }
            }
        }
        // If no end page came out after the closing write, whatever is left is flushed and the
        // loop is stopped by hand; otherwise it would go on with n = 0.
        if (n == 0 && !ended) {
            while (ogg_stream_flush(&stream, &page) != 0) take(page);
            ended = true;
        }
    }
    // Taken down in the reverse order of the set-up. The info goes last because the encoder state
    // refers to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// The length is rounded to the nearest sample, so a value such as 0.1 s, which a float cannot hold
// exactly, does not lose its last sample.
std::vector<int16_t> Sine(float frequency, float seconds, uint32_t sampleRate, float amplitude) {
    std::vector<int16_t> out(size_t(std::lround(seconds * float(sampleRate))));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = ToSample(amplitude * std::sin(kTwoPi * frequency * float(double(i) / sampleRate)));
    return out;
}

// The samples depend on the seed alone, so the same call gives the same noise on every run and the
// demo banks can be reproduced.
std::vector<int16_t> Noise(float seconds, uint32_t sampleRate, float amplitude, uint32_t seed) {
    std::vector<int16_t> out(size_t(std::lround(seconds * float(sampleRate))));
    // Spreads neighbouring seeds far apart. The + 1 makes seed 0 start from 1, since the xorshift
    // steps below would turn a zero state into zeros for good.
    uint32_t x = seed * 2654435761u + 1;
    for (int16_t& s : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The upper 24 bits fit a float exactly. They are scaled to 0..1 and then to -1..1:
        // 8388608 is half of 2^24 and gives 0.
        s = ToSample(amplitude * (float(x >> 8) / float(1 << 24) * 2.0f - 1.0f));
    }
    return out;
}

GlobalSettingsDesc DemoGlobalSettings() {
    GlobalSettingsDesc s;
    // The banks refer to categories and variables by name, so the category passed to DemoCue and
    // the "Distance" of DistanceCurve must be spelled as they are here.
    for (const char* name : {"Default", "Music", "movies", "Voiceover", "UI", "UI_Music"}) s.categories.push_back({name, 0.0f});
    s.variables = {
        {"SpeedOfSound", VariableScope::Global, 343.5f, 1.0f, 1000000.0f},
        {"ReverbMix", VariableScope::Global, 0.0f, 0.0f, 100.0f},
        {"SoundVolume", VariableScope::Cue, 1.0f, 0.0f, 2.0f},
        {"Pitch", VariableScope::Cue, 1.0f, kMinPitch, kMaxPitch},
        {"DopplerPitchScalar", VariableScope::Cue, 1.0f, kMinPitch, kMaxPitch},
        {"Distance", VariableScope::Cue, 0.0f, 0.0f, 1000000.0f},
        {"OrientationAngle", VariableScope::Cue, 0.0f, 0.0f, 180.0f},
    };
    return s;
}

namespace {

// An exponential decay after a short attack, applied in place.
void Envelope(std::vector<int16_t>& samples, uint32_t channels, float attack, float decayPerSecond) {
    const size_t frames = samples.size() / channels;
    for (size_t i = 0; i < frames; ++i) {
        // Time is counted at kRate, so the attack and decay hold only for samples made at that
        // rate.
        const float t = float(i) / kRate;
        // The ramp starts from zero, so the sound opens without a click; attack must be above
        // zero, as it divides. With Chime's 0.01 and 2.5 the gain is about 0.98 after 10 ms and
        // 0.08 after one second.
        const float gain = std::min(1.0f, t / attack) * std::exp(-decayPerSecond * t);
        for (uint32_t c = 0; c < channels; ++c)
            samples[i * channels + c] = ToSample(float(samples[i * channels + c]) / 32767.0f * gain);
    }
}

std::vector<int16_t> Chime() {
    // 660 Hz with a quiet octave: the loudest second holds 660 Hz.
    std::vector<int16_t> out(size_t(1.5f * kRate));
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = float(i) / kRate;
        // The two partials peak at 0.58 together, so the sum stays clear of the clamp.
        out[i] = ToSample(0.5f * std::sin(kTwoPi * 660.0f * t) + 0.08f * std::sin(kTwoPi * 1320.0f * t));
    }
    Envelope(out, 1, 0.01f, 2.5f);
    return out;
}

std::vector<int16_t> Click() {
    // A 60 ms tick of 2 kHz over a little noise, gone almost at once.
    std::vector<int16_t> out = Noise(0.06f, kRate, 0.15f, 11);
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = float(i) / kRate;
        out[i] = ToSample(float(out[i]) / 32767.0f + 0.5f * std::sin(kTwoPi * 2000.0f * t));
    }
    // At 60 per second the gain is down to about 0.03 when the 60 ms are over.
    Envelope(out, 1, 0.001f, 60.0f);
    return out;
}

std::vector<int16_t> Blip() {
    // A soft 40 ms blip of 1.2 kHz: the focus moving to another button.
    std::vector<int16_t> out(size_t(0.04f * kRate));
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = float(i) / kRate;
        out[i] = ToSample(0.3f * std::sin(kTwoPi * 1200.0f * t));
    }
    Envelope(out, 1, 0.003f, 40.0f);
    return out;
}

std::vector<int16_t> EngineHum() {
    // Whole cycles of every partial and of the wobble in 2 s: it loops
    // without a seam.
    std::vector<int16_t> out(size_t(2 * kRate));
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = float(i) / kRate;
        const float wobble = 1.0f + 0.15f * std::sin(kTwoPi * 3.0f * t);
        // Over the two seconds the partials make 110, 220 and 330 cycles and the wobble 6. A
        // changed frequency has to remain a multiple of 0.5 Hz, or the loop clicks where it wraps.
        out[i] = ToSample(wobble * (0.3f * std::sin(kTwoPi * 55.0f * t) + 0.2f * std::sin(kTwoPi * 110.0f * t) +
                                    0.1f * std::sin(kTwoPi * 165.0f * t)));
    }
    return out;
}

// The seed picks the burst, so two calls with different seeds give variations of one sound with
// the same length and shape.
std::vector<int16_t> Impact(uint32_t seed) {
    std::vector<int16_t> out = Noise(0.4f, kRate, 0.7f, seed);
    // A one-pole low-pass darkens the burst.
    float state = 0.0f;
    for (int16_t& s : out) {
        state += 0.35f * (float(s) / 32767.0f - state);
        // The factor makes up for the level the low-pass takes away; the few peaks that pass full
        // scale are clamped.
        s = ToSample(state * 1.6f);
    }
    Envelope(out, 1, 0.002f, 12.0f);
    return out;
}

std::vector<int16_t> WindLoop() {
    // Low-passed noise swelling twice in 4 s; its last quarter second fades
    // into its first, so the loop has no seam.
    const size_t length = 4 * kRate, fade = kRate / 4;
    // A quarter second more than the loop needs is generated, 187425 samples for a loop of 176400,
    // because the crossfade reads past the loop's end.
    const std::vector<int16_t> noise = Noise(float(length + fade) / kRate, kRate, 0.8f, 7);
    std::vector<float> soft(noise.size());
    float state = 0.0f;
    for (size_t i = 0; i < noise.size(); ++i) {
        state += 0.05f * (float(noise[i]) / 32767.0f - state);
        // The swell moves between 0.4 and 1.0 and makes two whole cycles in the 4 s, so the extra
        // samples past the end swell just like those at the start they are blended with.
        soft[i] = state * (0.7f + 0.3f * std::sin(kTwoPi * 0.5f * float(i) / kRate)) * 2.5f;
    }
    std::vector<int16_t> out(length);
    for (size_t i = 0; i < length; ++i) {
        float v = soft[i];
        if (i < fade) {
            // At i = 0 the output is soft[length], the sample that follows the loop's last one, so
            // the wrap is continuous. The weight then moves over to the start's own samples until
            // k reaches 1 at the end of the fade.
            const float k = float(i) / fade;
            v = soft[i] * k + soft[length + i] * (1.0f - k);
        }
        out[i] = ToSample(v);
    }
    return out;
}

// Rain on a wide area: bright hiss (noise less its low-passed part) under
// soft random drop ticks, 3 s whose last quarter second fades into the
// first, so the loop has no seam.
std::vector<int16_t> RainLoop() {
    // 132300 samples of loop plus 11025 that only the crossfade reads.
    const size_t length = 3 * kRate, fade = kRate / 4;
    const std::vector<int16_t> noise = Noise(float(length + fade) / kRate, kRate, 0.8f, 11);
    std::vector<float> hiss(noise.size());
    float low = 0.0f;
    uint32_t seed = 0x2545F491u;
    float tick = 0.0f;
    for (size_t i = 0; i < noise.size(); ++i) {
        const float x = float(noise[i]) / 32767.0f;
        // low follows the slow part of the noise, so x - low leaves the bright part used for the
        // hiss.
        low += 0.2f * (x - low);
        // A second generator with a fixed start decides when drops fall, wrapping at 32 bits. Its
        // lowest bits repeat after a few steps, which is why the test drops eight of them. kRate /
        // 40 is 1102, so about one sample in 1102 starts a drop.
        seed = seed * 1664525u + 1013904223u;
        // About forty drops a second, each a short decaying click.
        if ((seed >> 8) % (kRate / 40) == 0) tick = 0.6f;
        // Halves the drop about every 138 samples, some 3 ms.
        tick *= 0.995f;
        // The drop scales the unfiltered noise, so it sounds as a short burst and not as a tone.
        hiss[i] = (x - low) * 0.5f + tick * x;
    }
    std::vector<int16_t> out(length);
    for (size_t i = 0; i < length; ++i) {
        float v = hiss[i];
        // The same wrap as in WindLoop: the first output sample continues from the last one.
        if (i < fade) {
            const float k = float(i) / fade;
            v = hiss[i] * k + hiss[length + i] * (1.0f - k);
        }
        out[i] = ToSample(v);
    }
    return out;
}

// A loop of one second (or a whole number of seconds) holding only whole
// cycles: every partial is a whole number of hertz, so it loops without a
// seam. Harmonics of the firing frequency fall off as 1/n, with a slow
// throb at 4 Hz: an engine at one speed.
std::vector<int16_t> EngineLoop(float firing, float amplitude) {
    // Braces are needed: with size_t(kRate) the line would declare a function named out.
    std::vector<int16_t> out(size_t{kRate});
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = float(i) / kRate;
        float v = 0.0f;
        // The offset of 0.7 per harmonic keeps the partials from starting in step. The six weights
        // add up to 2.45; with the 0.45 and the throb's 1.1 below, an amplitude of 0.8 stays under
        // 0.98, so the loop is not clipped.
        for (int n = 1; n <= 6; ++n) v += std::sin(kTwoPi * firing * float(n) * t + 0.7f * float(n)) / float(n);
        const float throb = 1.0f + 0.1f * std::sin(kTwoPi * 4.0f * t);
        out[i] = ToSample(amplitude * 0.45f * throb * v);
    }
    return out;
}

// Low-passed noise of the given length whose last tenth fades into its
// first, so that it loops without a seam. pole: the low-pass coefficient.
std::vector<int16_t> NoiseLoop(float seconds, float pole, float gain, uint32_t seed) {
    // One second gives a loop of 44100 samples and a fade of 4410. Single sounds such as the
    // splash use this too, simply as a source of filtered noise.
    const size_t length = size_t(seconds * kRate), fade = length / 10;
    const std::vector<int16_t> noise = Noise(float(length + fade) / kRate, kRate, 0.8f, seed);
    std::vector<float> soft(noise.size());
    float state = 0.0f;
    for (size_t i = 0; i < noise.size(); ++i) {
        // A larger pole lets more of the highs through: 0.05 gives the dull thud of bonus_land,
        // 0.6 the crackle of paralyze.
        state += pole * (float(noise[i]) / 32767.0f - state);
        soft[i] = state * gain;
    }
    std::vector<int16_t> out(length);
    for (size_t i = 0; i < length; ++i) {
        // k is 1 past the fade, so soft[length + i] is read only for i below fade, which is as far
        // as the extra noise reaches.
        const float k = i < fade ? float(i) / float(fade) : 1.0f;
        out[i] = ToSample(soft[i] * k + (i < fade ? soft[length + i] * (1.0f - k) : 0.0f));
    }
    return out;
}

// A sum of tones (whole hertz for a loop) over seconds at amplitude.
std::vector<int16_t> Tones(std::initializer_list<float> frequencies, float seconds, float amplitude) {
    std::vector<int16_t> out(size_t(seconds * kRate));
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = float(i) / kRate;
        float v = 0.0f;
        for (float f : frequencies) v += std::sin(kTwoPi * f * t);
        // Dividing by the number of tones keeps the peak within amplitude however many are given.
        // The list must hold at least one.
        out[i] = ToSample(amplitude * v / float(frequencies.size()));
    }
    return out;
}

// Adds b into a, sample by sample (a keeps its length).
std::vector<int16_t> Mix(std::vector<int16_t> a, const std::vector<int16_t>& b) {
    // The sum is clamped, not wrapped: 20000 + 20000 comes out as 32767. Where b is shorter, the
    // rest of a is left as it was.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] = ToSample((float(a[i]) + float(b[i])) / 32767.0f);
    return a;
}

// A linear fade in over attack seconds and out over release seconds.
void Shape(std::vector<int16_t>& samples, float attack, float release) {
    const float total = float(samples.size()) / kRate;
    for (size_t i = 0; i < samples.size(); ++i) {
        const float t = float(i) / kRate;
        // The lowest of the three limits wins, so a sound shorter than attack plus release does
        // not reach full level. Both times must be above zero. For the horn, 0.6 s with 0.01 and
        // 0.05, the gain is 0.5 at 5 ms and again at 575 ms.
        const float gain = std::min({1.0f, t / attack, (total - t) / release});
        samples[i] = ToSample(float(samples[i]) / 32767.0f * std::max(gain, 0.0f));
    }
}

// The vehicle cues: the engine loops at their natural speeds (a four-stroke
// four fires twice a turn: rpm / 30 Hz), then the horn, alarm, squeal,
// boost, thump, pop, paralysis, splash, skidding and scraping.
std::vector<int16_t> VehicleSound(const std::string& name) {
    if (name == "engine_idle") return EngineLoop(33.0f, 0.8f);
    if (name == "engine_1500") return EngineLoop(50.0f, 0.8f);
    if (name == "engine_3000") return EngineLoop(100.0f, 0.7f);
    // 5000 / 30 is 166.7; it is rounded to 167 because EngineLoop needs whole hertz to close its
    // loop.
    if (name == "engine_5000") return EngineLoop(167.0f, 0.6f);
    if (name == "horn") {
        std::vector<int16_t> out = Tones({392.0f, 494.0f, 784.0f}, 0.6f, 0.6f);
        Shape(out, 0.01f, 0.05f);
        return out;
    }
    if (name == "alarm") {
        // Two tones alternating every quarter second.
        std::vector<int16_t> out(size_t{kRate});
        for (size_t i = 0; i < out.size(); ++i) {
            const float t = float(i) / kRate;
            // Starts with 880 Hz. A quarter second holds 220 cycles of it or 165 of 660 Hz, so
            // each change falls on a zero crossing and does not click.
            const float f = (int(t * 4.0f) % 2) ? 660.0f : 880.0f;
            out[i] = ToSample(0.5f * std::sin(kTwoPi * f * t));
        }
        Shape(out, 0.005f, 0.02f);
        return out;
    }
    if (name == "brake_squeal") {
        std::vector<int16_t> out(size_t(0.5f * kRate));
        for (size_t i = 0; i < out.size(); ++i) {
            const float t = float(i) / kRate;
            // The inner sine shifts the phase by up to 3 radians seven times a second, which bends
            // the pitch by about 3 * 7 = 21 Hz either way.
            out[i] = ToSample(0.35f * std::sin(kTwoPi * 2400.0f * t + 3.0f * std::sin(kTwoPi * 7.0f * t)));
        }
        Shape(out, 0.03f, 0.15f);
        return out;
    }
    if (name == "boost_start" || name == "boost_stop") {
        // A rising (or falling) whoosh: noise under a sweeping tone.
        const bool rising = name == "boost_start";
        std::vector<int16_t> out = NoiseLoop(0.4f, 0.25f, 1.2f, rising ? 11 : 12);
        float phase = 0.0f;
        for (size_t i = 0; i < out.size(); ++i) {
            const float k = float(i) / float(out.size());
            // The phase is added up sample by sample because the frequency changes on the way;
            // multiplying the current frequency by the time would sweep too far. It goes from 150
            // to 500 Hz, or back.
            phase += kTwoPi * (rising ? 150.0f + 350.0f * k : 500.0f - 350.0f * k) / kRate;
            out[i] = ToSample(float(out[i]) / 32767.0f + 0.25f * std::sin(phase));
        }
        // The start swells for half its length and stops short, the stop does the reverse.
        Shape(out, rising ? 0.2f : 0.01f, rising ? 0.05f : 0.3f);
        return out;
    }
    // Both parts last one second and the tones are whole hertz, so the mix loops as cleanly as its
    // parts.
    if (name == "boost_loop") return Mix(NoiseLoop(1.0f, 0.2f, 1.4f, 13), Tones({120.0f, 240.0f}, 1.0f, 0.2f));
    if (name == "suspension_thump") {
        std::vector<int16_t> out = Tones({55.0f, 82.0f}, 0.25f, 0.8f);
        Envelope(out, 1, 0.003f, 18.0f);
        return out;
    }
    if (name == "exhaust_pop") {
        std::vector<int16_t> out = Impact(14);
        // Cuts the 0.4 s burst down to its loud beginning.
        out.resize(size_t(0.15f * kRate));
        return out;
    }
    if (name == "paralyze") {
        // An electric buzz: odd harmonics of 120 Hz, crackling noise above.
        std::vector<int16_t> buzz(size_t{kRate});
        for (size_t i = 0; i < buzz.size(); ++i) {
            const float t = float(i) / kRate;
            float v = 0.0f;
            // Odd harmonics falling off as 1/n approach a square wave, hence the buzz. Whole hertz
            // over one second keep it a loop.
            for (int n = 1; n <= 9; n += 2) v += std::sin(kTwoPi * 120.0f * float(n) * t) / float(n);
            buzz[i] = ToSample(0.35f * v);
        }
        return Mix(buzz, NoiseLoop(1.0f, 0.6f, 0.25f, 15));
    }
    if (name == "water_splash") {
        std::vector<int16_t> out = NoiseLoop(0.6f, 0.3f, 1.5f, 16);
        Envelope(out, 1, 0.01f, 6.0f);
        return out;
    }
    if (name == "skid_gravel") return NoiseLoop(1.0f, 0.12f, 2.0f, 17);
    if (name == "scrape_metal") return Mix(NoiseLoop(1.0f, 0.5f, 0.6f, 18), Tones({1310.0f, 2170.0f}, 1.0f, 0.15f));
    // An unlisted name yields no samples, so a new entry in vehicleCues needs its own branch
    // above.
    return {};
}

// The gameplay objects' cues: a bonus taken (three bell notes rising, each
// ringing on under the next), a bonus landing (a soft low thud, its pitch
// dropping under a little dark noise) and a flag in the wind (a 2 s loop of
// soft noise fluttering at whole hertz, so the loop has no seam).
std::vector<int16_t> GameplaySound(const std::string& name) {
    if (name == "bonus_pickup") {
        std::vector<int16_t> out(size_t(0.7f * kRate));
        const float notes[] = {784.0f, 1047.0f, 1568.0f};
        for (size_t i = 0; i < out.size(); ++i) {
            const float t = float(i) / kRate;
            float v = 0.0f;
            for (int n = 0; n < 3; ++n) {
                // Time since this note began. The notes start at 0, 0.08 and 0.16 s, and one that
                // has not started yet adds nothing.
                const float local = t - 0.08f * float(n);
                if (local < 0.0f) continue;
                const float ring = std::min(1.0f, local / 0.004f) * std::exp(-7.0f * local);
                const float phase = kTwoPi * notes[n] * local;
                v += ring * (0.28f * std::sin(phase) + 0.06f * std::sin(2.0f * phase));
            }
            out[i] = ToSample(v);
        }
        Shape(out, 0.001f, 0.05f);
        return out;
    }
    if (name == "bonus_land") {
        std::vector<int16_t> out = NoiseLoop(0.35f, 0.05f, 2.0f, 19);
        float phase = 0.0f;
        for (size_t i = 0; i < out.size(); ++i) {
            const float t = float(i) / kRate;
            // The pitch falls from 85 Hz towards 45 and is near 60 after 50 ms. As it keeps
            // changing, the phase is summed step by step.
            phase += kTwoPi * (45.0f + 40.0f * std::exp(-20.0f * t)) / kRate;
            out[i] = ToSample(0.3f * float(out[i]) / 32767.0f + 0.7f * std::sin(phase));
        }
        Envelope(out, 1, 0.004f, 12.0f);
        return out;
    }
    // flag_wind
    std::vector<int16_t> out = NoiseLoop(2.0f, 0.2f, 1.6f, 20);
    // Reached by every name other than the two above. The flutter stays between 0.1 and 1.0 and
    // makes 14 and 26 whole cycles in the 2 s.
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = float(i) / kRate;
        const float flutter =
            0.55f + 0.3f * std::sin(kTwoPi * 7.0f * t) + 0.15f * std::sin(kTwoPi * 13.0f * t);
        out[i] = ToSample(float(out[i]) / 32767.0f * flutter);
    }
    return out;
}

// Taking the chord as a reference to four floats lets the compiler refuse an array of another
// length, which the note % 4 below relies on.
std::vector<int16_t> Music(const float (&chord)[4], float seconds) {
    // Stereo arpeggio: one note of the chord every quarter second, the notes
    // leaning left and right in turn, over a soft low root.
    const size_t frames = size_t(seconds * kRate);
    // Left and right samples alternate, the order EncodeVorbis expects for two channels.
    std::vector<int16_t> out(frames * 2);
    const float step = 0.25f;
    for (size_t i = 0; i < frames; ++i) {
        const float t = float(i) / kRate;
        const int note = int(t / step);
        const float local = t - float(note) * step;
        // The notes sound an octave above the chord. Their sine runs on t and not on local, so a
        // note may begin in mid-wave; the 5 ms ramp keeps that from clicking.
        const float tone = 0.3f * std::sin(kTwoPi * chord[note % 4] * 2.0f * t) * std::exp(-6.0f * local) *
                           std::min(1.0f, local / 0.005f);
        const float bass = 0.15f * std::sin(kTwoPi * chord[0] * 0.5f * t);
        // Even notes lean left with 0.7 against 0.3, odd ones right. The bass goes to both sides
        // alike.
        const float pan = (note % 2) ? 0.7f : 0.3f;
        // Stays at 1 until the last half second, then falls to zero.
        const float fadeOut = std::min(1.0f, (seconds - t) / 0.5f);
        out[2 * i] = ToSample((bass + tone * (1.0f - pan)) * fadeOut);
        out[2 * i + 1] = ToSample((bass + tone * pan) * fadeOut);
    }
    return out;
}

// The gameplay notifications' short tones: beeps for the start lights, a
// rising pair for good news, a falling pair for bad news, an alternating
// alert, a quick arpeggio for a bonus, a tick and a repair hum.
std::vector<int16_t> NotifyTone(float frequency, float seconds) {
    std::vector<int16_t> out = Tones({frequency}, seconds, 0.5f);
    Shape(out, 0.005f, 0.03f);
    return out;
}

// Each note arrives already faded in and out by NotifyTone, so they can be joined end to end
// without clicks. The total is the note length times their number: the alert lasts 0.4 s.
std::vector<int16_t> NotifyNotes(std::initializer_list<float> frequencies, float noteSeconds) {
    std::vector<int16_t> out;
    for (float f : frequencies) {
        const std::vector<int16_t> note = NotifyTone(f, noteSeconds);
        out.insert(out.end(), note.begin(), note.end());
    }
    return out;
}

std::vector<int16_t> NotifySound(const std::string& name) {
    if (name == "notify_count") return NotifyTone(440.0f, 0.2f);
    if (name == "notify_go") return NotifyTone(880.0f, 0.5f);
    if (name == "notify_good") return NotifyNotes({660.0f, 880.0f}, 0.12f);
    if (name == "notify_bad") return NotifyNotes({392.0f, 294.0f}, 0.15f);
    if (name == "notify_alert") return NotifyNotes({740.0f, 587.0f, 740.0f, 587.0f}, 0.1f);
    if (name == "notify_bonus") return NotifyNotes({523.0f, 659.0f, 784.0f, 1047.0f}, 0.06f);
    if (name == "notify_tick") return NotifyTone(1000.0f, 0.06f);
    // Any name not matched above ends up here as well, so a new notification without a branch gets
    // the repair hum.
    std::vector<int16_t> out = Tones({220.0f, 330.0f}, 0.4f, 0.5f); // notify_repair
    Shape(out, 0.02f, 0.1f);
    return out;
}

// Sets only what every demo cue needs; looping, release, volume and curves keep CueDesc's defaults
// until the caller changes them.
CueDesc DemoCue(const char* name, const char* category, std::vector<VariationDesc> variations) {
    CueDesc cue;
    cue.name = name;
    cue.category = category;
    cue.variations = std::move(variations);
    return cue;
}

// Distance attenuation of the world's sounds, in the bank: full up to 5
// units, -20 dB at 60, silent from 300.
CurveDesc DistanceCurve() {
    CurveDesc curve;
    curve.variable = "Distance";
    curve.target = CurveTarget::VolumeDb;
    // Points go in order of rising distance and must not exceed kMaxCurvePoints. A level of -96 dB
    // is a factor of about 0.000016, less than one step of a 16-bit sample.
    curve.points = {{5.0f, 0.0f}, {60.0f, -20.0f}, {300.0f, -96.0f}};
    return curve;
}

// Empty bytes count as a failure, since that is how WriteWaveBank reports a wave it could not
// encode. The error pointer may be null.
bool WriteFile(const std::filesystem::path& path, const Bytes& bytes, std::string* error) {
    std::error_code code;
    // The result is not looked at here: if the folder cannot be made, the write below fails and
    // reports the path.
    std::filesystem::create_directories(path.parent_path(), code);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (bytes.empty() || !file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()))) {
        if (error) *error = "cannot write '" + path.string() + "'";
        return false;
    }
    return true;
}

// For two channels the samples must be interleaved already. Loop points and Vorbis quality keep
// WaveSource's defaults; the callers lower the quality where size matters.
WaveSource Wave(const char* name, WaveCodec codec, uint32_t channels, std::vector<int16_t> samples) {
    WaveSource wave;
    wave.name = name;
    wave.codec = codec;
    wave.channels = channels;
    wave.sampleRate = kRate;
    wave.samples = std::move(samples);
    return wave;
}

} // namespace

// Writes the settings, then the common, music and notify banks, and stops at the first failure;
// files written before it stay on disk.
bool WriteDemoData(const std::string& dataFolder, std::string* error) {
    const std::filesystem::path sounds = std::filesystem::path(dataFolder) / "sounds";
    if (!WriteFile(sounds / "Win" / "boulderwagon_sounds.xgs", WriteGlobalSettings(DemoGlobalSettings()), error))
        return false;

    // Common: short sounds decoded at load. The impacts stay PCM16.
    std::vector<WaveSource> common = {
        Wave("logo_chime", WaveCodec::Vorbis, 1, Chime()),
        Wave("engine_hum", WaveCodec::Vorbis, 1, EngineHum()),
        Wave("impact_a", WaveCodec::Pcm16, 1, Impact(1)),
        Wave("impact_b", WaveCodec::Pcm16, 1, Impact(2)),
        Wave("wind_loop", WaveCodec::Vorbis, 1, WindLoop()),
        Wave("click", WaveCodec::Pcm16, 1, Click()),
        Wave("focus", WaveCodec::Pcm16, 1, Blip()),
    };
    SoundBankDesc commonCues;
    commonCues.name = "common";
    commonCues.waveBanks = {"common"};
    // A pair is a wave bank, as an index into waveBanks, and a wave in that bank. The fixed
    // numbers up to the focus cue follow the list above, so a wave inserted there shifts them; new
    // ones belong at the end.
    commonCues.cues.push_back(DemoCue("logo_chime", "UI", {{0, 0}}));
    CueDesc hum = DemoCue("engine_hum", "Default", {{0, 1}});
    hum.loop = true;
    hum.releaseTime = 0.3f;
    hum.curves = {DistanceCurve()};
    commonCues.cues.push_back(hum);
    CueDesc impact = DemoCue("impact", "Default", {{0, 2}, {0, 3}});
    // One cue with two waves: the choice between impact_a and impact_b is left to playback.
    impact.variationMode = VariationMode::Random;
    impact.curves = {DistanceCurve()};
    commonCues.cues.push_back(impact);
    CueDesc wind = DemoCue("wind_loop", "Default", {{0, 4}});
    wind.loop = true;
    wind.releaseTime = 1.0f;
    wind.volumeDb = -6.0f;
    // Has no distance curve, unlike the hum and the impact, so its level does not depend on how
    // far away it is.
    commonCues.cues.push_back(wind);
    // The UI's button click, and the focus reaching a button.
    commonCues.cues.push_back(DemoCue("click", "UI", {{0, 5}}));
    commonCues.cues.push_back(DemoCue("focus", "UI", {{0, 6}}));
    // The vehicles' cues, small Vorbis waves after the ones above.
    const struct {
        const char* name;
        bool loop;
    } vehicleCues[] = {
        {"engine_idle", true},      {"engine_1500", true},   {"engine_3000", true},     {"engine_5000", true},
        {"horn", false},            {"alarm", false},        {"brake_squeal", false},   {"boost_start", false},
        {"boost_loop", true},       {"boost_stop", false},   {"suspension_thump", false}, {"exhaust_pop", false},
        {"paralyze", true},         {"water_splash", false}, {"skid_gravel", true},     {"scrape_metal", true},
    };
    // The wave is added first and the cue then points at the last one, so the numbers follow the
    // list by themselves: engine_idle becomes 7, after the seven waves above, and scrape_metal 22.
    for (const auto& entry : vehicleCues) {
        WaveSource wave = Wave(entry.name, WaveCodec::Vorbis, 1, VehicleSound(entry.name));
        wave.vorbisQuality = 0.1f;
        common.push_back(std::move(wave));
        CueDesc cue = DemoCue(entry.name, "Default", {{0, uint32_t(common.size() - 1)}});
        cue.loop = entry.loop;
        // Only loops get a release, as they are cut off while sounding; the others run to their
        // own end.
        cue.releaseTime = entry.loop ? 0.1f : 0.0f;
        cue.curves = {DistanceCurve()};
        commonCues.cues.push_back(cue);
    }
    // The gameplay objects' cues, after the vehicles'.
    const struct {
        const char* name;
        bool loop;
        float volumeDb;
    } gameplayCues[] = {
        {"bonus_pickup", false, 0.0f}, {"bonus_land", false, 0.0f}, {"flag_wind", true, -3.0f}};
    // Continues the numbering at 23. The names must match those GameplaySound tests for.
    for (const auto& entry : gameplayCues) {
        WaveSource wave = Wave(entry.name, WaveCodec::Vorbis, 1, GameplaySound(entry.name));
        wave.vorbisQuality = 0.1f;
        common.push_back(std::move(wave));
        CueDesc cue = DemoCue(entry.name, "Default", {{0, uint32_t(common.size() - 1)}});
        cue.loop = entry.loop;
        cue.releaseTime = entry.loop ? 0.5f : 0.0f;
        cue.volumeDb = entry.volumeDb;
        cue.curves = {DistanceCurve()};
        commonCues.cues.push_back(cue);
    }
    // The level's rain, looped around the listener by the environment
    // settings (heard alike at any distance).
    WaveSource rain = Wave("rain_loop", WaveCodec::Vorbis, 1, RainLoop());
    rain.vorbisQuality = 0.1f;
    common.push_back(std::move(rain));
    CueDesc rainCue = DemoCue("rain_loop", "Default", {{0, uint32_t(common.size() - 1)}});
    rainCue.loop = true;
    rainCue.releaseTime = 1.0f;
    rainCue.volumeDb = -6.0f;
    commonCues.cues.push_back(rainCue);
    // The Vorbis waves are encoded inside this call, so an encoder failure shows up as a failed
    // write of common.xwb, and the sound bank is then not written.
    if (!WriteFile(sounds / "common.xwb", WriteWaveBank("common", common), error) ||
        !WriteFile(sounds / "common.xsb", WriteSoundBank(commonCues), error))
        return false;

    // Music: stereo tracks streamed while they play.
    const float chordA[4] = {220.0f, 261.63f, 329.63f, 392.0f};
    const float chordB[4] = {196.0f, 246.94f, 293.66f, 369.99f};
    std::vector<WaveSource> music = {Wave("music_a", WaveCodec::Vorbis, 2, Music(chordA, 12.0f)),
                                     Wave("music_b", WaveCodec::Vorbis, 2, Music(chordB, 12.0f))};
    for (WaveSource& track : music) track.vorbisQuality = 0.2f;
    SoundBankDesc musicCues;
    musicCues.name = "music";
    musicCues.waveBanks = {"music"};
    // i is both the cue's number and its wave's, so the names here must keep the order of the
    // music list.
    for (uint32_t i = 0; i < 2; ++i) {
        CueDesc track = DemoCue(i == 0 ? "music_a" : "music_b", "Music", {{0, i}});
        track.releaseTime = 0.5f;
        musicCues.cues.push_back(track);
    }
    if (!WriteFile(sounds / "music.xwb", WriteWaveBank("music", music), error) ||
        !WriteFile(sounds / "music.xsb", WriteSoundBank(musicCues), error))
        return false;

    // Notify: the gameplay notifications, 2-D and short.
    std::vector<WaveSource> notify;
    SoundBankDesc notifyCues;
    notifyCues.name = "notify";
    notifyCues.waveBanks = {"notify"};
    // Wave and cue share the name, which also selects the branch of NotifySound.
    for (const char* name : {"notify_count", "notify_go", "notify_good", "notify_bad", "notify_alert", "notify_bonus",
                             "notify_tick", "notify_repair"}) {
        notify.push_back(Wave(name, WaveCodec::Pcm16, 1, NotifySound(name)));
        notifyCues.cues.push_back(DemoCue(name, "Default", {{0, uint32_t(notify.size() - 1)}}));
    }
    // The sound bank is written only after its wave bank, so it does not appear next to one that
    // failed.
    return WriteFile(sounds / "notify.xwb", WriteWaveBank("notify", notify), error) &&
           WriteFile(sounds / "notify.xsb", WriteSoundBank(notifyCues), error);
}

} // namespace kyv::soundgen

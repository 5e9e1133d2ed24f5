#pragma once
// Reading what OpenAL Soft's wave backend wrote: the mono mix of a WAV file
// and the power of one frequency in it, for the end-to-end runs that listen
// to the game.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kyv::test {

// The mono mix of a WAV file the wave backend wrote (16-bit integer, or
// 32-bit float or integer, plain or extensible): empty when it is not one.
struct WaveSamples {
    uint32_t rate = 0;
    std::vector<double> mono;
};

inline WaveSamples ReadWaveMix(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> d((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    WaveSamples out;
    auto u16 = [&](size_t at) { return uint32_t(d[at] | (d[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0) return out;
    uint32_t format = 0, channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= d.size();) {
        const uint32_t size = u32(at + 4);
        if (size > d.size() - at - 8) break;
        if (std::memcmp(&d[at], "fmt ", 4) == 0 && size >= 16) {
            format = u16(at + 8);
            channels = u16(at + 10);
            out.rate = u32(at + 12);
            bits = u16(at + 22);
            if (format == 0xFFFE && size >= 26) format = u16(at + 8 + 24); // the sub-format's code
        } else if (std::memcmp(&d[at], "data", 4) == 0 && channels > 0) {
            const size_t bytes = bits / 8, frame = bytes * channels;
            for (size_t f = at + 8; f + frame <= at + 8 + size; f += frame) {
                double sum = 0.0;
                for (uint32_t c = 0; c < channels; ++c) {
                    const size_t s = f + c * bytes;
                    if (bits == 16) sum += int16_t(u16(s)) / 32768.0;
                    else if (bits == 32 && format == 3) {
                        float v;
                        const uint32_t raw = u32(s);
                        std::memcpy(&v, &raw, 4);
                        sum += v;
                    } else if (bits == 32) sum += int32_t(u32(s)) / 2147483648.0;
                }
                out.mono.push_back(sum / channels);
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

// The power of one frequency over samples (Goertzel).
inline double PowerAt(const std::vector<double>& samples, size_t first, size_t count, double frequency, uint32_t rate) {
    const double c = 2.0 * std::cos(2.0 * M_PI * frequency / rate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = first; i < first + count; ++i) {
        const double s0 = samples[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The start of the loudest second of samples (searched in steps of a tenth),
// or -1 when there is no full second or only silence.
inline long LoudestSecond(const WaveSamples& wave) {
    long loudest = -1;
    double best = 0.0;
    if (wave.rate == 0) return -1;
    for (size_t at = 0; at + wave.rate <= wave.mono.size(); at += wave.rate / 10) {
        double energy = 0.0;
        for (size_t i = at; i < at + wave.rate; ++i) energy += wave.mono[i] * wave.mono[i];
        if (energy > best) {
            best = energy;
            loudest = long(at);
        }
    }
    return loudest;
}

} // namespace kyv::test

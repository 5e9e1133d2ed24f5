#pragma once
// Shared by the audio engine's tests: a platform log handler that keeps the
// messages, a loopback engine with the demo settings, test banks of pure
// tones, and measurements of rendered stereo output. Main thread only.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioEngine.h"
#include "platform/os/PlatformLog.h"
#include "tools/soundgen/SoundGen.h"

namespace kyv::test {

inline constexpr uint32_t kAudioRate = 44100;

inline std::vector<std::string>& AudioMessages() {
    static std::vector<std::string> messages;
    return messages;
}

// Keeps every platform ERROR while it lives.
class AudioLogCapture {
public:
    AudioLogCapture() : m_previous(os::GetPlatformLogHandler()) {
        AudioMessages().clear();
        os::SetPlatformLogHandler([](os::PlatformLogLevel level, const char* text) {
            if (level == os::PlatformLogLevel::Error) AudioMessages().push_back(text);
        });
    }
    ~AudioLogCapture() { os::SetPlatformLogHandler(m_previous); }
    AudioLogCapture(const AudioLogCapture&) = delete;
    AudioLogCapture& operator=(const AudioLogCapture&) = delete;

private:
    os::PlatformLogFn m_previous;
};

// Samples of a stereo render, with the measurements the tests make.
struct StereoBuffer {
    std::vector<float> samples; // interleaved left, right

    size_t Frames() const { return samples.size() / 2; }
    // Root mean square of one channel over frames [first, first + count).
    double Rms(int channel, size_t first = 0, size_t count = SIZE_MAX) const {
        count = std::min(count, Frames() - std::min(first, Frames()));
        if (count == 0) return 0.0;
        double sum = 0.0;
        for (size_t i = first; i < first + count; ++i) sum += double(samples[2 * i + channel]) * samples[2 * i + channel];
        return std::sqrt(sum / double(count));
    }
    // The frequency of a tone from its rising zero crossings (the left channel).
    double Frequency() const {
        size_t firstCrossing = 0, lastCrossing = 0, crossings = 0;
        for (size_t i = 1; i < Frames(); ++i) {
            if (samples[2 * (i - 1)] < 0.0f && samples[2 * i] >= 0.0f) {
                if (crossings == 0) firstCrossing = i;
                lastCrossing = i;
                ++crossings;
            }
        }
        if (crossings < 2) return 0.0;
        return double(crossings - 1) * kAudioRate / double(lastCrossing - firstCrossing);
    }
};

// A loopback engine with the demo settings; Render runs DoWork every 10 ms
// of output, as a frame loop would.
class AudioLoopback {
public:
    bool Open() {
        std::string reason;
        m_engine = audio::AudioEngine::OpenLoopback(kAudioRate, &reason);
        if (!m_engine) {
            ADD_FAILURE() << "no loopback engine: " << reason;
            return false;
        }
        const soundgen::Bytes settings = soundgen::WriteGlobalSettings(soundgen::DemoGlobalSettings());
        return m_engine->Initialize(settings.data(), settings.size(), "test.xgs");
    }
    audio::AudioEngine& Engine() { return *m_engine; }
    void Close() { m_engine.reset(); }

    StereoBuffer Render(double seconds) {
        StereoBuffer out;
        const size_t frames = size_t(std::lround(seconds * kAudioRate));
        out.samples.resize(frames * 2);
        const size_t block = kAudioRate / 100;
        for (size_t at = 0; at < frames; at += block) {
            const size_t n = std::min(block, frames - at);
            m_engine->Render(out.samples.data() + 2 * at, uint32_t(n));
            m_engine->DoWork();
        }
        return out;
    }

private:
    std::unique_ptr<audio::AudioEngine> m_engine;
};

// A wave of a pure tone (amplitude 0.25).
inline soundgen::WaveSource ToneWave(const char* name, float frequency, float seconds,
                                     audio::WaveCodec codec = audio::WaveCodec::Pcm16) {
    soundgen::WaveSource wave;
    wave.name = name;
    wave.codec = codec;
    wave.sampleRate = kAudioRate;
    wave.samples = soundgen::Sine(frequency, seconds, kAudioRate, 0.25f);
    return wave;
}

inline audio::CueDesc TestCue(const char* name, const char* category, uint32_t wave) {
    audio::CueDesc cue;
    cue.name = name;
    cue.category = category;
    cue.variations = {{0, wave}};
    return cue;
}

// A temporary folder removed with the object.
class AudioTempFolder {
public:
    AudioTempFolder() {
        char pattern[] = "/tmp/kyv-audio-XXXXXX";
        if (const char* made = mkdtemp(pattern)) m_path = made;
    }
    ~AudioTempFolder() {
        std::error_code error;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, error);
    }
    AudioTempFolder(const AudioTempFolder&) = delete;
    AudioTempFolder& operator=(const AudioTempFolder&) = delete;

    // Writes bytes as the file name inside; its path.
    std::string Write(const std::string& name, const soundgen::Bytes& bytes) const {
        const std::string path = m_path + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace kyv::test

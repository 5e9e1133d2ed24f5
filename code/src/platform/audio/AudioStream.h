#pragma once
// A streaming voice: 16-bit interleaved stereo that its owner hands over in
// chunks while it plays (a video's sound), on one OpenAL source of the audio
// engine's device. The voice lives on the context the open engine made
// current (AudioEngine.h), beside its cues, and is mixed with them (on a
// loopback engine when Render asks); it bypasses categories and reverb.
//
// Limits: kStreamVoiceBuffers chunks queued at once, each of at most
// kMaxStreamChunkFrames frames; Queue takes what fits.
//
// Thread rule: main thread only, as the engine; destroy the voice before the
// engine.
#include <cstdint>
#include <memory>

namespace kyv::audio {

inline constexpr uint32_t kStreamVoiceBuffers = 8;
inline constexpr uint32_t kMaxStreamChunkFrames = 8192;

class AudioStream {
public:
    // Null when no engine is open (no current context), the rate is outside
    // kMinSampleRate .. kMaxSampleRate or the device has no source left.
    static std::unique_ptr<AudioStream> Create(uint32_t sampleRate);

    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    uint32_t GetSampleRate() const { return m_rate; }
    // Takes back the chunks that have been played; the number of chunks that
    // can be queued now.
    uint32_t Reclaim();
    // Queues one chunk of frames stereo frames (2 x frames samples, at most
    // kMaxStreamChunkFrames); false when no buffer is free or frames is 0.
    // A voice that is not paused plays (again, after it ran dry).
    bool Queue(const int16_t* samples, uint32_t frames);
    // Frames queued and not yet played.
    uint32_t GetQueuedFrames() const;
    // A gain factor, 0 .. 1 (clamped).
    void SetGain(float gain);
    float GetGain() const { return m_gain; }
    void Pause(bool pause);
    bool IsPlaying() const;

private:
    AudioStream() = default;
    uint32_t m_source = 0;
    uint32_t m_buffers[kStreamVoiceBuffers] = {};
    uint32_t m_bufferFrames[kStreamVoiceBuffers] = {};
    uint32_t m_free[kStreamVoiceBuffers] = {};
    uint32_t m_freeCount = 0;
    uint32_t m_queuedFrames = 0;
    uint32_t m_rate = 0;
    float m_gain = 1.0f;
    bool m_paused = false;
};

} // namespace kyv::audio

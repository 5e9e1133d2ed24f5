// The streaming voice (see AudioStream.h).
#include "platform/audio/AudioStream.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>

#include "platform/audio/AudioFormats.h"

namespace kyv::audio {

// Records each object in the stream as soon as it is generated, so that an early return hands the
// destructor just what exists. All buffers start out in the free list.
std::unique_ptr<AudioStream> AudioStream::Create(uint32_t sampleRate) {
    if (!alcGetCurrentContext() || sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate) return nullptr;
    std::unique_ptr<AudioStream> stream(new AudioStream());
    // Clears an error left by earlier calls; the checks below would otherwise blame this voice for
    // it.
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) return nullptr;
    stream->m_source = source;
    ALuint buffers[kStreamVoiceBuffers] = {};
    alGenBuffers(ALsizei(kStreamVoiceBuffers), buffers);
    if (alGetError() != AL_NO_ERROR) return nullptr; // the destructor lets the source go
    for (uint32_t i = 0; i < kStreamVoiceBuffers; ++i) {
        stream->m_buffers[i] = buffers[i];
        stream->m_free[i] = buffers[i];
    }
    stream->m_freeCount = kStreamVoiceBuffers;
    stream->m_rate = sampleRate;
    // Heard as it is: beside the listener, no distance, no reverb send.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(source, AL_GAIN, 1.0f);
    return stream;
}

AudioStream::~AudioStream() {
    if (!alcGetCurrentContext()) return; // the engine is gone and took everything along
    if (m_source) {
        alSourceStop(m_source);
        // A buffer still attached to a source can't be deleted, so the queue is detached before
        // the buffers go.
        alSourcei(m_source, AL_BUFFER, 0);
        const ALuint source = m_source;
        alDeleteSources(1, &source);
    }
    ALuint buffers[kStreamVoiceBuffers];
    uint32_t count = 0;
    for (uint32_t buffer : m_buffers)
        if (buffer) buffers[count++] = buffer;
    if (count) alDeleteBuffers(ALsizei(count), buffers);
}

// Moves played buffers from the source's queue to the free list. A chunk counts in full in
// m_queuedFrames until it has played to its end.
uint32_t AudioStream::Reclaim() {
    ALint processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0 && m_freeCount < kStreamVoiceBuffers) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_source, 1, &buffer);
        // The lengths are kept by buffer slot, so the slot is looked up first; std::min keeps the
        // unsigned count from wrapping below 0.
        for (uint32_t i = 0; i < kStreamVoiceBuffers; ++i)
            if (m_buffers[i] == buffer) m_queuedFrames -= std::min(m_queuedFrames, m_bufferFrames[i]);
        m_free[m_freeCount++] = buffer;
    }
    return m_freeCount;
}

bool AudioStream::Queue(const int16_t* samples, uint32_t frames) {
    if (!samples || frames == 0 || frames > kMaxStreamChunkFrames) return false;
    // A voice that ran dry would play its played chunks again on restart.
    if (Reclaim() == 0) return false;
    const ALuint buffer = m_free[--m_freeCount];
    alGetError();
    // A frame is two 16-bit samples, 4 bytes: a full chunk of 8192 frames is 32768 bytes.
    alBufferData(buffer, AL_FORMAT_STEREO16, samples, ALsizei(frames * 4), ALsizei(m_rate));
    if (alGetError() != AL_NO_ERROR) {
        // The buffer was never queued, so it goes straight back and the free count is as before.
        m_free[m_freeCount++] = buffer;
        return false;
    }
    alSourceQueueBuffers(m_source, 1, &buffer);
    for (uint32_t i = 0; i < kStreamVoiceBuffers; ++i)
        if (m_buffers[i] == buffer) m_bufferFrames[i] = frames;
    m_queuedFrames += frames;
    // A source that ran dry has stopped and needs a new play call; a paused voice just collects
    // chunks until Pause(false).
    if (!m_paused && !IsPlaying()) alSourcePlay(m_source);
    return true;
}

uint32_t AudioStream::GetQueuedFrames() const { return m_queuedFrames; }

void AudioStream::SetGain(float gain) {
    m_gain = std::clamp(gain, 0.0f, 1.0f);
    alSourcef(m_source, AL_GAIN, m_gain);
}

void AudioStream::Pause(bool pause) {
    if (pause == m_paused) return;
    m_paused = pause;
    if (pause) {
        if (IsPlaying()) alSourcePause(m_source);
    } else {
        // With an empty queue there is nothing to start; the next Queue call does it, as m_paused
        // is already false.
        ALint queued = 0;
        alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
        if (queued > 0) alSourcePlay(m_source);
    }
}

bool AudioStream::IsPlaying() const {
    // Preset so that a query that fails reads as not playing.
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

} // namespace kyv::audio

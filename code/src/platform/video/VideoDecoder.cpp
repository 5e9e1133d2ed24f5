// The playback graph of one video file (see VideoDecoder.h).
#include "platform/video/VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/os/PlatformLog.h"
#include "platform/os/Sync.h"
#include "platform/os/Thread.h"

namespace kyv::video {

// The source's position is not known to it: the reader keeps it.
struct SourceCursor {
    // Set by Open for one file and cleared by Close. CursorRead and CursorSeek receive a pointer
    // to the whole cursor as their opaque argument.
    VideoSource* source = nullptr;
    // Bytes from the start of the source. It must follow each successful read and seek, because a
    // relative seek is computed from it.
    int64_t position = 0;
};

namespace {

constexpr int kIoBufferSize = 32768;
// Video packets read ahead of the frame being decoded (while the sound is
// read ahead of the clock); beyond that the sound waits.
constexpr size_t kMaxQueuedPackets = 64;
// The sound limits are applied to the container's values, to the opened decoder's values and again
// to each decoded frame in PushSound.
constexpr uint32_t kMinSoundRate = 8000;
constexpr uint32_t kMaxSoundRate = 192000;
constexpr int kMaxSoundChannels = 8;
// Decoded sound kept for ReadSound: four seconds.
constexpr uint32_t kSoundBufferSeconds = 4;
// The longest the thread sleeps before it looks at the clock again.
constexpr int kMaxSleepMs = 10;
// The frame step of a stream that does not tell its rate.
constexpr double kDefaultFrameStep = 0.04;
// The only containers opened: those of the video generator and the common
// files of the same codecs. Playlists and scripts that name other files
// (HLS, concat and the like) are not among them.
constexpr const char* kFormatWhitelist = "matroska,webm,mov,mp4,m4a,3gp,3g2,mj2,avi,ogg";
// The bytes come through the caller's callbacks only: no protocol is
// needed, and "none" names none.
constexpr const char* kProtocolWhitelist = "none";

// The steady clock does not move when the system time is set, so such a change cannot make
// playback jump or stall.
int64_t WallNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A demuxer that wants to open another file or address (a playlist's
// entries, a reference) is refused: a video plays from its own bytes.
int RefuseNestedOpen(AVFormatContext*, AVIOContext** pb, const char*, int, AVDictionary**) {
    // The caller must not be left holding a stale context pointer next to the error.
    if (pb) *pb = nullptr;
    return AVERROR(EPERM);
}

// Translates the source's convention into libavformat's: 0 bytes becomes AVERROR_EOF and a
// negative count becomes an I/O error. A count above size is cut to size, so the library is not
// told of more bytes than its buffer holds.
int ReadCallback(void* opaque, uint8_t* buffer, int size) {
    auto* source = static_cast<VideoSource*>(opaque);
    const int32_t read = source->Read(buffer, size);
    if (read < 0) return AVERROR(EIO);
    if (read == 0) return AVERROR_EOF;
    return std::min(read, int32_t(size));
}

int CursorRead(void* opaque, uint8_t* buffer, int size) {
    auto* cursor = static_cast<SourceCursor*>(opaque);
    const int result = ReadCallback(cursor->source, buffer, size);
    // Errors and the end of the file are negative here, so they leave the position where it was.
    if (result > 0) cursor->position += result;
    return result;
}

// Resolves the request to an absolute target, since the source only seeks from the start. With a
// size of 1000, SEEK_END and offset -100 give 900.
int64_t CursorSeek(void* opaque, int64_t offset, int whence) {
    auto* cursor = static_cast<SourceCursor*>(opaque);
    const int64_t size = cursor->source->GetSize();
    whence &= ~AVSEEK_FORCE;
    // This is a question about the size, not a move: the position stays as it is.
    if (whence == AVSEEK_SIZE) return size >= 0 ? size : AVERROR(ENOSYS);
    int64_t target = -1;
    if (whence == SEEK_SET) target = offset;
    else if (whence == SEEK_CUR) target = cursor->position + offset;
    else if (whence == SEEK_END && size >= 0) target = size + offset;
    // The -1 also remains for an unknown whence and for SEEK_END without a known size, so those
    // end here. A target equal to the size is allowed and the next read there reports the end.
    if (target < 0 || (size >= 0 && target > size)) return AVERROR(EINVAL);
    if (!cursor->source->Seek(target)) return AVERROR(EIO);
    // Updated after the source has moved, so a failed seek leaves the cursor at its old place.
    cursor->position = target;
    return target;
}

} // namespace

// 25 frames per second give a step of 0.04 s. A duration that is unknown or not finite becomes 0,
// which switches off the end-of-file test in Place.
FrameTimeline::FrameTimeline(double framesPerSecond, double durationSeconds)
    : m_step(framesPerSecond > 0.0 && std::isfinite(framesPerSecond) ? 1.0 / framesPerSecond : kDefaultFrameStep),
      m_duration(durationSeconds > 0.0 && std::isfinite(durationSeconds) ? durationSeconds : 0.0) {}

// With a 0.04 s step and a time base of 0.001, stamps 5000 and 5040 give 0 and 0.04. If the next
// stamp is 15040, it would land at 10.04 where 0.08 is expected, so the frame is put at 0.08 and
// the shift becomes -9.96. Stamp 15080 then gives 0.12.
double FrameTimeline::Place(bool hasStamp, int64_t stamp, double timeBaseSeconds) {
    const double expected = m_last < 0.0 ? 0.0 : m_last + m_step;
    double at = expected;
    if (hasStamp && timeBaseSeconds > 0.0 && std::isfinite(timeBaseSeconds)) {
        if (!m_haveFirst) {
            // Frames without stamps before it keep their places.
            m_haveFirst = true;
            m_firstStamp = stamp;
            m_shift = expected;
        }
        const double stamped = (double(stamp) - double(m_firstStamp)) * timeBaseSeconds + m_shift;
        if (std::isfinite(stamped)) {
            // The distance is measured both ways, so a large step backwards is bridged too.
            // Smaller steps, in either direction, are taken as stamped.
            const bool jump = m_last >= 0.0 && std::abs(stamped - expected) > kMaxTimeJumpSeconds;
            const bool beyondEnd = m_duration > 0.0 && stamped > m_duration + kDurationSlackSeconds;
            if (jump || beyondEnd) m_shift += expected - stamped;
            else at = stamped;
        }
    }
    // Stored for stamped and unstamped frames alike, so the next expected time continues from
    // whichever kind came last.
    m_last = at;
    return at;
}

// The added millisecond makes up for the fraction lost in the conversion: a wait of 2.5 ms becomes
// 3.5 and then 3, so the sleep does not end just short of the frame.
int SleepBeforeFrameMs(double frameTime, double now, int maxMs) {
    const double wait = frameTime - now;
    // Written as a negated comparison so that a NaN, which compares false with everything, also
    // returns 0.
    if (!(wait > 0.0)) return 0;
    // Clamped as a double: a wait of any size converts safely.
    return int(std::clamp(wait * 1000.0 + 1.0, 1.0, double(std::max(maxMs, 1))));
}

void PlaybackClock::Start() {
    m_startNs = WallNs();
    m_pausedNs = -1;
    m_started = true;
}

// Resuming moves the start forward by the length of the pause. Started at 0 s, paused at 5 s and
// resumed at 8 s, the start becomes 3 s, so at 9 s the position is 6 s. A repeated pause keeps the
// first pause time, and a pause before Start has no effect.
void PlaybackClock::Pause(bool pause) {
    if (!m_started) return;
    if (pause && m_pausedNs < 0) m_pausedNs = WallNs();
    if (!pause && m_pausedNs >= 0) {
        m_startNs += WallNs() - m_pausedNs;
        m_pausedNs = -1;
    }
}

bool PlaybackClock::IsPaused() const { return m_pausedNs >= 0; }

double PlaybackClock::Now() const {
    if (!m_started) return 0.0;
    // While paused the moment of the pause stands in for the present, which freezes the position.
    const int64_t now = m_pausedNs >= 0 ? m_pausedNs : WallNs();
    return double(now - m_startNs) * 1e-9;
}

int32_t FileNotFoundCode() { return AVERROR(ENOENT); }

int32_t NameTooLongCode() { return AVERROR(ENAMETOOLONG); }

// The text is written into the caller's buffer and the returned pointer refers to it, so it lives
// as long as that buffer. A code av_strerror does not know is printed as a number.
const char* ErrorText(int32_t code, char* buffer, size_t size) {
    if (!buffer || size == 0) return "";
    if (av_strerror(code, buffer, size) < 0) std::snprintf(buffer, size, "error %d", code);
    return buffer;
}

// Shared between the owner and the decoding thread. The clock is guarded by clockLock, the ring
// and its indices by soundLock, and the flags and the frame count are atomic. The libav objects
// have no lock: Open builds them before the thread starts, the thread alone works with them while
// it runs, and Close frees them after joining it.
struct VideoDecoder::Impl {
    SourceCursor cursor;
    VideoFrameSink* sink = nullptr;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* sound = nullptr;
    int videoIndex = -1, soundIndex = -1;
    SwsContext* scale = nullptr;
    SwrContext* resample = nullptr;
    // One frame serves both decoders. That works because a picture is converted into pixels and
    // unreferenced before any more sound is decoded.
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    VideoFormat info;
    // A single BGRA picture, overwritten by the next conversion. The pointer a sink receives
    // refers to this buffer.
    std::vector<uint8_t> pixels;
    FrameTimeline timeline{0.0, 0.0};
    // The queue owns its packets: they are freed after being sent to the decoder, or in Close.
    std::deque<AVPacket*> videoPackets;
    // The end comes in two stages: readEnded means no more packets can be read, videoFlushed that
    // the video decoder has been told so and is giving out its last frames.
    bool readEnded = false, videoFlushed = false;

    // The clock, read by the thread and changed by the owner.
    mutable std::mutex clockLock;
    PlaybackClock clock;
    os::Event wake{os::Event::Reset::Auto, false};
    os::Thread thread;
    std::atomic<bool> stop{false}, ended{false}, fault{false};
    std::atomic<uint32_t> framesHandedOver{0};

    // Decoded sound: a ring of stereo frames.
    mutable std::mutex soundLock;
    std::vector<int16_t> ring;
    // ringHead is the oldest unread frame and ringCount the number waiting. The write place
    // follows from the two, so a full ring and an empty one cannot be confused.
    size_t ringHead = 0, ringCount = 0; // in frames
    uint64_t soundFramesDecoded = 0;    // thread only
    std::vector<int16_t> converted;     // thread only
    // The input format the resampler was built for, taken from the first usable sound frame.
    int resampleRate = 0, resampleFormat = -1, resampleChannels = 0;

    ~Impl() { Close(); }

    double Now() const {
        std::lock_guard<std::mutex> lock(clockLock);
        return clock.Now();
    }

    // The thread must be joined before anything is freed, since it uses all of it. The libav
    // release calls accept null, so this also cleans up after an Open that failed halfway, and it
    // can be called twice.
    void Close() {
        if (thread.IsRunning()) {
            stop = true;
            // Ends a sleep in Run at once; otherwise the join would wait for the timeout.
            wake.Set();
            thread.Join();
        }
        for (AVPacket* queued : videoPackets) av_packet_free(&queued);
        videoPackets.clear();
        sws_freeContext(scale);
        scale = nullptr;
        swr_free(&resample);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&sound);
        avformat_close_input(&format);
        // With custom I/O, closing the format leaves the I/O context to its owner, so it is freed
        // here, after the format that used it. The buffer is taken from the context because
        // libavformat may have replaced the one Open allocated.
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        pixels = {};
        ring = {};
        converted = {};
        ringHead = ringCount = 0;
        soundFramesDecoded = 0;
        resampleRate = resampleChannels = 0;
        resampleFormat = -1;
        timeline = FrameTimeline(0.0, 0.0);
        readEnded = videoFlushed = false;
        videoIndex = soundIndex = -1;
        info = {};
        sink = nullptr;
        cursor = {};
        // Cleared after the join. Left set, it would end the next playback before its first frame.
        stop = false;
        ended = false;
        fault = false;
        framesHandedOver = 0;
        clock = PlaybackClock{};
    }

    bool Fail(VideoError* error, VideoStep step, int code) {
        if (error) *error = {step, code};
        Close();
        return false;
    }

    static bool SoundFormatFits(uint32_t rate, int channels) {
        return rate >= kMinSoundRate && rate <= kMaxSoundRate && channels >= 1 && channels <= kMaxSoundChannels;
    }

    // Returns an opened decoder owned by the caller, or null with the reason in code. After a
    // failure avcodec_free_context sets the pointer to null, so the common return at the end
    // serves both outcomes.
    static AVCodecContext* OpenDecoder(const AVStream* stream, int* code) {
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) {
            *code = AVERROR_DECODER_NOT_FOUND;
            return nullptr;
        }
        AVCodecContext* context = avcodec_alloc_context3(codec);
        if (!context) {
            *code = AVERROR(ENOMEM);
            return nullptr;
        }
        // One thread keeps libavcodec from starting workers of its own; decoding stays on the
        // thread that calls it.
        context->thread_count = 1;
        // Bounds the area, 16777216 pixels, and not the sides: 8192x2048 has the same area. The
        // sides are checked in Open and TakeFrame.
        context->max_pixels = int64_t(kMaxFrameWidth) * kMaxFrameHeight;
        *code = avcodec_parameters_to_context(context, stream->codecpar);
        if (*code >= 0) *code = avcodec_open2(context, codec, nullptr);
        if (*code < 0) avcodec_free_context(&context);
        return context;
    }

    // Any earlier file is closed first, and each failure goes through Fail, which closes again, so
    // the decoder ends up either fully open or empty. The thread is not started here.
    bool Open(VideoSource* source, VideoFrameSink* frameSink, VideoError* error) {
        Close();
        if (!source || !frameSink) return Fail(error, VideoStep::Open, AVERROR(EINVAL));
        cursor.source = source;
        sink = frameSink;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
        if (!buffer) return Fail(error, VideoStep::Open, AVERROR(ENOMEM));
        // The zero and the null callback make the context read-only. From here on the buffer
        // belongs to the context; if the allocation fails it is still ours to free.
        io = avio_alloc_context(buffer, kIoBufferSize, 0, &cursor, &CursorRead, nullptr, &CursorSeek);
        if (!io) {
            av_free(buffer);
            return Fail(error, VideoStep::Open, AVERROR(ENOMEM));
        }
        format = avformat_alloc_context();
        if (!format) return Fail(error, VideoStep::Open, AVERROR(ENOMEM));
        format->pb = io;
        // Tells libavformat that the I/O context is the caller's, which is why Close frees it
        // separately.
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->probesize = kMaxProbeBytes;
        format->format_probesize = int(std::min<int64_t>(kMaxProbeBytes, 1 << 20));
        // Five seconds, in AV_TIME_BASE units.
        format->max_analyze_duration = 5 * int64_t(AV_TIME_BASE);
        format->max_streams = int(kMaxStreams);
        format->io_open = &RefuseNestedOpen;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
        av_dict_set(&options, "protocol_whitelist", kProtocolWhitelist, 0);
        int code = avformat_open_input(&format, nullptr, nullptr, &options);
        // The open call leaves the options it did not use in the dictionary, so it has to be freed
        // on success and on failure.
        av_dict_free(&options);
        if (code < 0) {
            format = nullptr; // freed by the failed open
            return Fail(error, VideoStep::Open, code);
        }
        code = avformat_find_stream_info(format, nullptr);
        if (code < 0) return Fail(error, VideoStep::Open, code);
        if (format->nb_streams > kMaxStreams) return Fail(error, VideoStep::Streams, AVERROR_INVALIDDATA);

        // The first stream of each kind wins; further video or sound streams are ignored.
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVCodecParameters* p = format->streams[i]->codecpar;
            if (p->codec_type == AVMEDIA_TYPE_VIDEO && videoIndex < 0) videoIndex = int(i);
            if (p->codec_type == AVMEDIA_TYPE_AUDIO && soundIndex < 0) soundIndex = int(i);
        }
        if (videoIndex < 0) return Fail(error, VideoStep::Streams, AVERROR_STREAM_NOT_FOUND);
        const AVStream* stream = format->streams[videoIndex];
        const int32_t width = stream->codecpar->width, height = stream->codecpar->height;
        // Checked before a decoder is opened and before the pixel buffer is sized from these
        // numbers.
        if (width <= 0 || height <= 0 || width > kMaxFrameWidth || height > kMaxFrameHeight)
            return Fail(error, VideoStep::Streams, AVERROR_INVALIDDATA);

        video = OpenDecoder(stream, &code);
        if (!video) return Fail(error, VideoStep::Decoders, code);
        if (soundIndex >= 0) {
            const AVCodecParameters* p = format->streams[soundIndex]->codecpar;
            const uint32_t rate = p->sample_rate > 0 ? uint32_t(p->sample_rate) : 0;
            const int channels = p->ch_layout.nb_channels;
            // Sound is optional: if its format is out of bounds or its decoder does not open, the
            // file still plays as video alone.
            if (SoundFormatFits(rate, channels)) sound = OpenDecoder(format->streams[soundIndex], &code);
            // The decoder reads its own headers: what it settled on is held
            // to the same bounds as the container's word.
            if (sound && !SoundFormatFits(sound->sample_rate > 0 ? uint32_t(sound->sample_rate) : 0,
                                          sound->ch_layout.nb_channels)) {
                os::PlatformLog(os::PlatformLogLevel::Warning,
                                "Video: the sound decoder settled on %d Hz, %d channels; the sound is not played",
                                sound->sample_rate, sound->ch_layout.nb_channels);
                avcodec_free_context(&sound);
            }
            if (!sound) {
                os::PlatformLog(os::PlatformLogLevel::Warning,
                                "Video: the sound stream (codec %d, %u Hz, %d channels) is not played",
                                int(p->codec_id), rate, channels);
                soundIndex = -1;
            }
        }

        info.width = width;
        info.height = height;
        // The average rate is preferred and r_frame_rate is the fallback. A rate of 30000/1001
        // gives about 29.97; with no usable rate the timeline takes its default step.
        const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        info.framesPerSecond = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
        info.durationSeconds = format->duration > 0 ? double(format->duration) / AV_TIME_BASE : 0.0;
        info.hasSound = sound != nullptr;
        info.soundRate = sound ? uint32_t(sound->sample_rate) : 0;
        timeline = FrameTimeline(info.framesPerSecond, info.durationSeconds);
        // The sink can refuse here before the picture and sound buffers are allocated. SetFormat
        // comes last, so the sink prepares only once everything else has succeeded.
        if (!sink->CheckFormat(info)) return Fail(error, VideoStep::Format, AVERROR(EINVAL));

        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!frame || !packet) return Fail(error, VideoStep::Decoders, AVERROR(ENOMEM));
        pixels.assign(size_t(width) * size_t(height) * 4u, 0);
        // Two samples per stereo frame: at 48000 Hz this is 384000 samples, or 192000 frames.
        if (sound) ring.assign(size_t(info.soundRate) * kSoundBufferSeconds * 2u, 0);
        if (!sink->SetFormat(info)) return Fail(error, VideoStep::Format, AVERROR(EINVAL));
        if (error) *error = {};
        return true;
    }

    // Sound decoded from one packet (null: the decoder is drained) into the ring.
    void DecodeSound(const AVPacket* from) {
        // A packet may yield no frame or several, so frames are taken until the decoder has none
        // left. A packet it rejects is skipped.
        if (avcodec_send_packet(sound, from) < 0) return;
        while (avcodec_receive_frame(sound, frame) == 0) {
            PushSound();
            av_frame_unref(frame);
        }
    }

    void PushSound() {
        const int channels = frame->ch_layout.nb_channels;
        if (frame->nb_samples <= 0 || channels < 1 || channels > kMaxSoundChannels ||
            frame->sample_rate < int(kMinSoundRate) || frame->sample_rate > int(kMaxSoundRate))
            return;
        // Built from the first decoded frame, which tells the real sample format and layout. The
        // output rate stays info.soundRate, the rate reported to the sink and the owner.
        if (!resample) {
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (swr_alloc_set_opts2(&resample, &stereo, AV_SAMPLE_FMT_S16, int(info.soundRate), &frame->ch_layout,
                                    AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
                swr_init(resample) < 0) {
                // Freeing sets the pointer to null, so the next sound frame tries again.
                swr_free(&resample);
                return;
            }
            resampleRate = frame->sample_rate;
            resampleFormat = frame->format;
            resampleChannels = channels;
        }
        // A stream that changes its sound format on the way is not followed.
        if (frame->sample_rate != resampleRate || frame->format != resampleFormat || channels != resampleChannels)
            return;
        // An upper bound that includes samples the resampler still holds back, so the output may
        // be larger than this frame alone would give.
        const int capacity = swr_get_out_samples(resample, frame->nb_samples);
        if (capacity <= 0) return;
        converted.resize(size_t(capacity) * 2u);
        uint8_t* out = reinterpret_cast<uint8_t*>(converted.data());
        const int made = swr_convert(resample, &out, capacity, const_cast<const uint8_t**>(frame->extended_data),
                                     frame->nb_samples);
        if (made <= 0) return;
        // Counts frames before the ring can drop any. If nobody calls ReadSound, the count still
        // advances with the stream and ReadAhead still knows when it is far enough ahead.
        soundFramesDecoded += uint64_t(made);
        // Taken after the conversion, so a caller of ReadSound waits for the copy at most and not
        // for the decoding.
        std::lock_guard<std::mutex> lock(soundLock);
        const size_t ringFrames = ring.size() / 2;
        // What does not fit is dropped: the reader is more than the buffer behind.
        const size_t take = std::min(size_t(made), ringFrames - ringCount);
        // With 192000 frames in the ring, 191500 waiting and 1024 made, 500 are copied and 524
        // dropped. The write place wraps: head 191990, count 5 and i 10 give frame 5, which is
        // sample 10.
        for (size_t i = 0; i < take; ++i) {
            const size_t at = ((ringHead + ringCount + i) % ringFrames) * 2;
            ring[at] = converted[i * 2];
            ring[at + 1] = converted[i * 2 + 1];
        }
        ringCount += take;
    }

    // Reads one packet: video packets wait in the queue, sound is decoded
    // now. False at the end of the file (or a read failure).
    bool ReadPacket() {
        if (readEnded) return false;
        const int code = av_read_frame(format, packet);
        if (code < 0) {
            // Remembered so that the demuxer is not asked again; a read error is treated like the
            // end of the file.
            readEnded = true;
            // The sound decoder may still hold frames, and the null packet brings them out.
            if (sound) DecodeSound(nullptr);
            return false;
        }
        if (packet->stream_index == videoIndex) {
            if (AVPacket* queued = av_packet_alloc()) {
                // Moves the data into the queued packet and leaves the shared one blank for the
                // next read. If the allocation failed, the packet is dropped by the unref below.
                av_packet_move_ref(queued, packet);
                videoPackets.push_back(queued);
            }
        } else if (sound && packet->stream_index == soundIndex) {
            DecodeSound(packet);
        }
        av_packet_unref(packet);
        return true;
    }

    double SoundDecodedSeconds() const {
        return info.soundRate ? double(soundFramesDecoded) / double(info.soundRate) : 0.0;
    }

    // While a frame waits for its time: more sound when it runs short.
    bool ReadAhead() {
        // The queue limit matters in files where much video lies between two sound packets:
        // looking for sound would otherwise pile up video without bound.
        if (!sound || readEnded || videoPackets.size() >= kMaxQueuedPackets) return false;
        // At 48000 Hz, 60000 decoded frames are 1.25 s; with the clock at 0.7 s the goal is 1.2 s,
        // so nothing is read.
        if (SoundDecodedSeconds() >= Now() + kSoundAheadSeconds) return false;
        // The result can be ignored: after a failed read readEnded is set and the next call
        // returns false.
        ReadPacket();
        return true;
    }

    // Frame means the picture is in pixels and its time is set; End and Fault both stop Run, and
    // Fault is also reported through EndedByFault.
    enum class Next { Frame, End, Fault };

    // Asks the decoder for a frame first and feeds it only when it wants input: from the queue,
    // then from the file, and at the end of the file with one flush. Frames the decoder holds back
    // for reordering come out after that flush.
    Next NextVideoFrame(double* time) {
        for (;;) {
            if (stop) return Next::End;
            const int code = avcodec_receive_frame(video, frame);
            if (code == 0) {
                const Next result = TakeFrame(time);
                av_frame_unref(frame);
                return result;
            }
            if (code != AVERROR(EAGAIN)) return Next::End; // drained, or the decoder gave up
            if (!videoPackets.empty()) {
                AVPacket* next = videoPackets.front();
                videoPackets.pop_front();
                // The decoder has just answered EAGAIN, so it is ready to take a packet.
                avcodec_send_packet(video, next); // a damaged packet is skipped
                av_packet_free(&next);
                continue;
            }
            if (readEnded) {
                if (videoFlushed) return Next::End;
                avcodec_send_packet(video, nullptr);
                videoFlushed = true;
                continue;
            }
            ReadPacket();
        }
    }

    Next TakeFrame(double* time) {
        // The scaler and the pixel buffer are sized for the stream's format, so a frame of another
        // size must not reach them.
        if (frame->width != info.width || frame->height != info.height) {
            os::PlatformLog(os::PlatformLogLevel::Error,
                            "Video: a decoded frame of %dx%d in a stream of %dx%d ends playback", frame->width,
                            frame->height, info.width, info.height);
            return Next::Fault;
        }
        // The context is reused while the pixel format stays the same and rebuilt when it changes.
        // Source and target have the same size, so this converts colours and scales nothing.
        scale = sws_getCachedContext(scale, info.width, info.height, AVPixelFormat(frame->format), info.width,
                                     info.height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        if (!scale) return Next::End;
        // Bottom row first: the first row written is the buffer's last.
        const int stride = info.width * 4;
        // For 1920x1080 the stride is 7680 and the first row goes to byte 8286720; the negative
        // stride then walks back to byte 0.
        uint8_t* rows[4] = {pixels.data() + size_t(info.height - 1) * size_t(stride), nullptr, nullptr, nullptr};
        const int strides[4] = {-stride, 0, 0, 0};
        sws_scale(scale, frame->data, frame->linesize, 0, info.height, rows, strides);

        const AVStream* stream = format->streams[videoIndex];
        // The decoder's best guess at the presentation time, which can exist even where the frame
        // itself carries no stamp.
        const int64_t pts = frame->best_effort_timestamp;
        *time = timeline.Place(pts != AV_NOPTS_VALUE, pts, av_q2d(stream->time_base));
        return Next::Frame;
    }

    // Holds at most one converted frame at a time and hands it over when due, or at once if not
    // paced. maxFrames is compared with the total since Open, not with the frames of this call.
    void Run(bool paced, uint32_t maxFrames) {
        bool haveFrame = false;
        double frameTime = 0.0;
        while (!stop && framesHandedOver < maxFrames) {
            if (!haveFrame) {
                const Next next = NextVideoFrame(&frameTime);
                if (next == Next::Fault) fault = true;
                if (next != Next::Frame) break;
                haveFrame = true;
            }
            if (paced) {
                const int sleepMs = SleepBeforeFrameMs(frameTime, Now(), kMaxSleepMs);
                if (sleepMs > 0) {
                    // Reads one packet and then looks at the clock again, so catching up on sound
                    // delays a due frame by little. The thread sleeps only when there is nothing
                    // to read ahead.
                    if (ReadAhead()) continue;
                    wake.Wait(sleepMs);
                    continue;
                }
            }
            sink->RenderSample(pixels.data(), pixels.size());
            framesHandedOver.fetch_add(1);
            haveFrame = false;
        }
        // Set on each way out, including a stop and a reached frame limit, so Start and RunUnpaced
        // refuse until the file is opened again.
        ended = true;
    }

    static void ThreadMain(void* argument) {
        static_cast<Impl*>(argument)->Run(true, UINT32_MAX);
    }
};

VideoDecoder::VideoDecoder() : m_impl(std::make_unique<Impl>()) {
    // The library's own chatter about damaged input stays out of stderr: the
    // failures that matter come back as codes and are logged by the callers.
    static std::once_flag quiet;
    // The log level belongs to the whole process, so it is set once, by the first decoder made.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
VideoDecoder::~VideoDecoder() = default;

bool VideoDecoder::Open(VideoSource* source, VideoFrameSink* sink, VideoError* error) {
    return m_impl->Open(source, sink, error);
}

// The reference stays valid as long as the decoder, but its contents are reset by Close and by the
// next Open.
const VideoFormat& VideoDecoder::GetFormat() const { return m_impl->info; }

bool VideoDecoder::Start(VideoError* error) {
    Impl& d = *m_impl;
    if (!d.format || d.thread.IsRunning() || d.ended) {
        if (error) *error = {VideoStep::Start, AVERROR(EINVAL)};
        return false;
    }
    {
        // The clock starts before the thread, so the first look at it already finds it running.
        std::lock_guard<std::mutex> lock(d.clockLock);
        d.clock.Start();
    }
    if (!d.thread.Start(&Impl::ThreadMain, &d)) {
        if (error) *error = {VideoStep::Start, AVERROR(EAGAIN)};
        return false;
    }
    if (error) *error = {};
    return true;
}

void VideoDecoder::Pause(bool pause) {
    {
        std::lock_guard<std::mutex> lock(m_impl->clockLock);
        m_impl->clock.Pause(pause);
    }
    // The thread may be asleep on a wait computed before the change; waking it makes it read the
    // clock again.
    m_impl->wake.Set();
}

bool VideoDecoder::IsPaused() const {
    std::lock_guard<std::mutex> lock(m_impl->clockLock);
    return m_impl->clock.IsPaused();
}

void VideoDecoder::Close() { m_impl->Close(); }

bool VideoDecoder::IsOpen() const { return m_impl->format != nullptr; }

bool VideoDecoder::IsEnded() const { return m_impl->ended; }

bool VideoDecoder::EndedByFault() const { return m_impl->fault; }

double VideoDecoder::GetPosition() const { return m_impl->Now(); }

uint32_t VideoDecoder::GetFramesHandedOver() const { return m_impl->framesHandedOver; }

// Gives what is there without waiting for more; the caller has to fill any shortfall itself. The
// out buffer must hold 2 x frames samples.
uint32_t VideoDecoder::ReadSound(int16_t* out, uint32_t frames) {
    Impl& d = *m_impl;
    if (!out) return 0;
    std::lock_guard<std::mutex> lock(d.soundLock);
    const size_t ringFrames = d.ring.size() / 2;
    const size_t take = std::min(size_t(frames), d.ringCount);
    for (size_t i = 0; i < take; ++i) {
        const size_t at = ((d.ringHead + i) % ringFrames) * 2;
        out[i * 2] = d.ring[at];
        out[i * 2 + 1] = d.ring[at + 1];
    }
    // Without sound the ring is empty and ringFrames is 0, so the modulo is done only when
    // something was taken.
    if (take > 0) d.ringHead = (d.ringHead + take) % ringFrames;
    d.ringCount -= take;
    return uint32_t(take);
}

uint32_t VideoDecoder::GetBufferedSoundFrames() const {
    std::lock_guard<std::mutex> lock(m_impl->soundLock);
    return uint32_t(m_impl->ringCount);
}

uint32_t VideoDecoder::RunUnpaced(uint32_t maxFrames) {
    Impl& d = *m_impl;
    if (!d.format || d.thread.IsRunning() || d.ended) return 0;
    const uint32_t before = d.framesHandedOver;
    // Run expects a total, so the frames already handed over are added. The minimum keeps the sum
    // from wrapping: with 10 before and a limit of UINT32_MAX, the total is UINT32_MAX.
    d.Run(false, before + std::min(maxFrames, UINT32_MAX - before));
    return d.framesHandedOver - before;
}

} // namespace kyv::video

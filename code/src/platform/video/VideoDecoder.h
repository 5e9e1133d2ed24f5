#pragma once
// Video files over libavformat, libavcodec, libswscale and libswresample: the
// playback graph of one file. The bytes come through the caller's source
// (read and seek), so a file plays from a folder or a package alike.
//
// Open probes the file, takes its first video stream and its first sound
// stream, opens their decoders and asks the frame sink whether it takes the
// frame size (the sink also prepares for it there). Start runs a decoding
// thread that turns every frame into 32-bit BGRA rows, bottom row first and
// without padding (width x 4 bytes a row), waits until the playback clock
// reaches the frame's time and hands the frame to the sink's RenderSample.
// The clock starts with Start, runs on the wall clock and stands still while
// paused. The sound is decoded on the same thread into 16-bit interleaved
// stereo at the stream's rate (at most kSoundAheadSeconds ahead of the
// clock); ReadSound takes it out. When every frame was handed over (or a
// frame could not be), IsEnded answers true and the thread ends.
//
// Only Matroska/WebM, MP4/MOV, AVI and Ogg files open, and a file never
// opens another file or address (a playlist or a concat script is refused at
// Open, step Open).
//
// Limits checked before anything is allocated for them: at most
// kMaxProbeBytes are probed, at most kMaxStreams streams, frames of at most
// kMaxFrameWidth x kMaxFrameHeight (a sink may ask less); a decoded frame of
// another size than the stream's ends playback with one ERROR.
//
// Threads: Open, Start, Pause, Stop and the queries run on one thread (the
// owner's); RenderSample runs on the decoding thread; ReadSound may run on
// any thread. The source is read from the owner's thread during Open and
// from the decoding thread afterwards, never from both at once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace kyv::video {

inline constexpr int64_t kMaxProbeBytes = int64_t(1) << 20;
inline constexpr uint32_t kMaxStreams = 16;
inline constexpr int32_t kMaxFrameWidth = 4096;
inline constexpr int32_t kMaxFrameHeight = 4096;
inline constexpr double kSoundAheadSeconds = 0.5;

// The bytes of a video file.
class VideoSource {
public:
    virtual ~VideoSource() = default;
    // Up to size bytes at the current position into buffer: the count read,
    // 0 at the end, negative on a failure.
    virtual int32_t Read(uint8_t* buffer, int32_t size) = 0;
    // Moves to position (from the start); false when it cannot.
    virtual bool Seek(int64_t position) = 0;
    virtual int64_t GetSize() = 0;
};

// The bytes of a video file held in memory by the caller (tests, fuzzing,
// benchmarks); they must outlive the source.
class MemoryVideoSource : public VideoSource {
public:
    MemoryVideoSource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    int32_t Read(uint8_t* buffer, int32_t size) override {
        if (size < 0) return -1;
        const size_t n = std::min(size_t(size), m_size - m_position);
        if (n > 0) std::memcpy(buffer, m_data + m_position, n);
        m_position += n;
        return int32_t(n);
    }
    bool Seek(int64_t position) override {
        if (position < 0 || uint64_t(position) > m_size) return false;
        m_position = size_t(position);
        return true;
    }
    int64_t GetSize() override { return int64_t(m_size); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

struct VideoFormat {
    int32_t width = 0, height = 0;
    double framesPerSecond = 0.0; // 0 when the file does not say
    double durationSeconds = 0.0; // 0 when the file does not say
    bool hasSound = false;
    uint32_t soundRate = 0; // of the stereo 16-bit sound ReadSound gives
};

// What receives the frames.
class VideoFrameSink {
public:
    virtual ~VideoFrameSink() = default;
    // During Open, on the owner's thread: false refuses the stream.
    virtual bool CheckFormat(const VideoFormat& format) = 0;
    // During Open after the check: prepares for frames of the format; false
    // fails the open.
    virtual bool SetFormat(const VideoFormat& format) = 0;
    // On the decoding thread: one frame of the format's size, size bytes.
    virtual void RenderSample(const uint8_t* pixels, size_t size) = 0;
};

// Where Open or Start failed.
enum class VideoStep : uint32_t {
    None = 0,
    Open,     // the file cannot be read as a video file (probe, stream info)
    Streams,  // no video stream, too many streams, or a frame size out of bounds
    Decoders, // no decoder for the video stream, or it does not open
    Format,   // the sink refused the format or could not prepare for it
    Start,    // the decoding thread did not start
};

struct VideoError {
    VideoStep step = VideoStep::None;
    int32_t code = 0; // libav's error code (negative), 0 where it gave none
};

// Where the frames sit on the playback clock. A frame's time comes from its
// timestamp (counted from the first frame's, in double so that no pair of
// stamps overflows) or, without one, one frame step after the previous
// frame. A stamp further than kMaxTimeJumpSeconds past the previous frame's
// time, or beyond the file's duration by kDurationSlackSeconds, is not
// waited for: the frame follows the previous one by a step and the frames
// after it keep their distance to it.
inline constexpr double kMaxTimeJumpSeconds = 3.0;
inline constexpr double kDurationSlackSeconds = 1.0;

class FrameTimeline {
public:
    // A rate or duration of 0 (or less) is not known.
    FrameTimeline(double framesPerSecond, double durationSeconds);
    // The clock time of the next frame; hasStamp false when it has no
    // timestamp.
    double Place(bool hasStamp, int64_t stamp, double timeBaseSeconds);

private:
    double m_step;
    double m_duration;
    bool m_haveFirst = false;
    int64_t m_firstStamp = 0;
    double m_shift = 0.0; // added to the stamps' times after a jump
    double m_last = -1.0; // the previous frame's time, -1 before the first
};

// How long the decoding thread sleeps before it looks at the clock again
// for a frame due at frameTime: 0 when the frame is due (or either time is
// not a number), else at most maxMs milliseconds.
int SleepBeforeFrameMs(double frameTime, double now, int maxMs);

// The playback clock: seconds since Start, standing still while paused.
class PlaybackClock {
public:
    void Start();
    void Pause(bool pause);
    bool IsPaused() const;
    double Now() const;

private:
    int64_t m_startNs = 0;   // the wall-clock time of position 0
    int64_t m_pausedNs = -1; // the wall-clock time the pause began, -1 running
    bool m_started = false;
};

class VideoDecoder {
public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Source and sink must outlive the decoder (or the next Close).
    bool Open(VideoSource* source, VideoFrameSink* sink, VideoError* error);
    const VideoFormat& GetFormat() const;
    // Starts the clock and the decoding thread.
    bool Start(VideoError* error);
    void Pause(bool pause);
    bool IsPaused() const;
    // Ends the thread and frees everything Open made; the decoder can open
    // again afterwards.
    void Close();

    bool IsOpen() const;
    bool IsEnded() const;
    // A decoded frame did not fit the stream's size (and ended playback).
    bool EndedByFault() const;
    double GetPosition() const;
    uint32_t GetFramesHandedOver() const;

    // Up to frames stereo frames (2 x frames samples) of decoded sound, in
    // order; the number taken.
    uint32_t ReadSound(int16_t* out, uint32_t frames);
    uint32_t GetBufferedSoundFrames() const;

    // Without the thread or the clock: decodes and hands over up to
    // maxFrames frames on the calling thread as fast as they come (tools,
    // benchmarks, fuzzing); the number handed over. Not while started; the
    // decoder is ended afterwards.
    uint32_t RunUnpaced(uint32_t maxFrames);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// libav's code for a file that is not there (the callers' own open failed).
int32_t FileNotFoundCode();
// libav's code for a name too long to open.
int32_t NameTooLongCode();

// The text of a libav error code ("End of file" ...).
const char* ErrorText(int32_t code, char* buffer, size_t size);

} // namespace kyv::video

// Video playback (see VideoPlayer.h).
#include "sound/VideoPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "core/Stream.h"
#include "platform/audio/AudioStream.h"
#include "platform/gfx/GfxDevice.h"
#include "render/CommandStream.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "text/DebugText.h"

namespace kyv {

// These three feed ComputeVideoVolume, which Advance evaluates again each frame through
// ApplyVolume, so a changed setting is heard while a clip runs.
extern Cvar s_soundEnable;
extern Cvar s_masterVolume;
extern Cvar s_fxVolume;

namespace {

Cvar s_debugVideoPlayback("cl_debugVideoPlayback", "0", nullptr, CVAR_NOSAVE, 0, 1);

constexpr const char* kTextureName = "videoPlaybackFrame";
// Room for the largest frame and the heap's own records.
constexpr uint32_t kHeapBudget = 8u << 20;
constexpr uint32_t kClearTarget = 0;
constexpr uint32_t kClearBlack = 0xFF000000u;
constexpr uint32_t kDebugBlendMode = 2;
constexpr float kDebugX = 2.0f;
constexpr float kDebugBottom = 42.0f;
constexpr float kDebugLineStep = 14.0f;
// Sound is handed to the voice in chunks of a twentieth of a second.
constexpr uint32_t kChunksPerSecond = 20;
// Rectangle corners are signed 16-bit values.
constexpr int32_t kMaxRectCoordinate = 32767;

// Takes 64 bits because std::llround returns a long long; clamping before the cast keeps a huge
// coordinate from wrapping to the other side of the screen.
int32_t ClampCoordinate(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, -kMaxRectCoordinate, kMaxRectCoordinate));
}

// Minutes are not folded into hours: 3725.9 seconds gives "62:05". The cap of 359999 gives
// "5999:59", which still fits the 16-byte buffers of DrawDebugView. Zero, negative and NaN times
// give "00:00".
const char* ClockText(double seconds, char* buffer, size_t size) {
    const int32_t whole = seconds > 0.0 ? int32_t(std::min(seconds, 359999.0)) : 0;
    std::snprintf(buffer, size, "%02d:%02d", whole / 60, whole % 60);
    return buffer;
}

} // namespace

// The file through the file server: a read stream from a folder or a package.
class DShowVideoDecoder::FileSource final : public video::VideoSource {
public:
    // Without a file server m_file stays unopened, so IsOpen answers false and Play reports the
    // file as not found.
    explicit FileSource(const char* path) {
        if (FileServer* files = GetFileServer()) m_file = files->Open(path, 0);
    }
    bool IsOpen() const { return m_file.GetStream() != nullptr; }
    // Answers the bytes read, 0 at the end of the file and -1 on failure. A read that got some
    // bytes counts as a success even if the stream has an error; only an empty read looks at
    // HasError.
    int32_t Read(uint8_t* buffer, int32_t size) override {
        Stream* stream = m_file.GetStream();
        if (!stream || size < 0) return -1;
        const uint32_t read = stream->Read(buffer, uint32_t(size));
        if (read == 0 && stream->HasError()) return -1;
        return int32_t(std::min<uint32_t>(read, uint32_t(size)));
    }
    bool Seek(int64_t position) override {
        Stream* stream = m_file.GetStream();
        // A position equal to the size is allowed: it is the end of the file, where the next read
        // gets nothing.
        if (!stream || position < 0 || position > int64_t(stream->GetSize())) return false;
        return stream->Seek(int32_t(position), STREAM_SEEK_BEGIN) == 0;
    }
    int64_t GetSize() override {
        Stream* stream = m_file.GetStream();
        return stream ? int64_t(stream->GetSize()) : -1;
    }

private:
    TextFileWriter m_file;
};

// Each halving of the product takes off 1000, that is 10 dB. With both volumes at 0.5 the product
// is 0.25, log2 gives -2 and the result is -2000, which VideoVolumeToGain turns into a gain of
// 0.1. A product above 1 is held at 0, so the cvars cannot amplify the clip.
int32_t ComputeVideoVolume() {
    if (s_soundEnable.GetInt() == 0) return kVideoVolumeSilent;
    const double v = double(s_masterVolume.GetFloat()) * double(s_fxVolume.GetFloat());
    // Written as a negated comparison so that NaN is caught along with zero and negative products,
    // before log2 sees them.
    if (!(v > 0.0)) return kVideoVolumeSilent;
    const double volume = std::round(1000.0 * std::log2(v));
    return int32_t(std::clamp(volume, double(kVideoVolumeSilent), 0.0));
}

float VideoVolumeToGain(int32_t volume) {
    // The formula alone would give 0.00001 at -10000; the early return makes silence exact.
    if (volume <= kVideoVolumeSilent) return 0.0f;
    return float(std::pow(10.0, double(std::min(volume, 0)) / 2000.0));
}

// The smaller of the two scale factors wins, so the whole texture stays visible. A 1280x720
// texture on a 1024x768 screen has factors 0.8 and about 1.07; 0.8 gives 1024x576, so the
// rectangle is (0, 96) to (1024, 672) with bars of 96 pixels above and below. A small texture is
// scaled up in the same way.
VideoRect ComputeVideoRect(int32_t screenWidth, int32_t screenHeight, uint32_t textureWidth,
                           uint32_t textureHeight) {
    VideoRect rect;
    // An empty screen or texture gives the all-zero rectangle and keeps the divisions below away
    // from zero.
    if (screenWidth <= 0 || screenHeight <= 0 || textureWidth == 0 || textureHeight == 0) return rect;
    const double w = screenWidth, h = screenHeight, tw = textureWidth, th = textureHeight;
    const double s = std::min(w / tw, h / th);
    rect.x0 = ClampCoordinate(std::llround(w / 2.0 - s * tw / 2.0));
    rect.y0 = ClampCoordinate(std::llround(h / 2.0 - s * th / 2.0));
    rect.x1 = ClampCoordinate(std::llround(w / 2.0 + s * tw / 2.0));
    rect.y1 = ClampCoordinate(std::llround(h / 2.0 + s * th / 2.0));
    return rect;
}

// Row y of dest comes from source row height - 1 - y: with 720 rows, the first one written is
// source row 719. Only width x 4 bytes of a row are written, so padding up to pitch keeps its old
// bytes. The caller must make sure that pitch is at least that wide.
void CopyVideoRows(uint8_t* dest, size_t pitch, const uint8_t* bottomUp, uint32_t width, uint32_t height) {
    const size_t row = size_t(width) * 4u;
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(dest + size_t(y) * pitch, bottomUp + size_t(height - 1 - y) * row, row);
}

// --- The renderer filter ---------------------------------------------------------------

TextureRenderer::TextureRenderer(UnlockedHeap& heap, os::Event& frameReady, os::Event& frameConsumed)
    : m_heap(heap), m_frameReady(frameReady), m_frameConsumed(frameConsumed) {}

// The decoding thread must be done with this sink before the buffer goes; ReleaseGraph closes the
// graph before it resets the renderer.
TextureRenderer::~TextureRenderer() {
    if (m_texture) {
        // The device texture goes in the device's context.
        if (rend::Globals().device) rend::TakeDeviceForChange();
        rend::AssignTexture(m_texture, nullptr);
    }
    if (m_buffer) m_heap.Free(m_buffer);
}

bool TextureRenderer::CheckFormat(const video::VideoFormat& format) {
    // Refusing sizes of zero or less here is what lets SetFormat cast width and height to unsigned
    // without a negative value becoming huge.
    if (format.width <= 0 || format.height <= 0) return false;
    if (format.width > kMaxVideoWidth || format.height > kMaxVideoHeight) {
        KYV_LOG_ERROR("Video resolution (%dx%d) is too big, maximum %dx%d allowed", format.width, format.height,
                      kMaxVideoWidth, kMaxVideoHeight);
        return false;
    }
    return true;
}

bool TextureRenderer::SetFormat(const video::VideoFormat& format) {
    // A renderer takes one format in its life: once the buffer exists a second call fails. Play
    // makes a new renderer for each video.
    if (!CheckFormat(format) || m_buffer) return false;
    // The largest frame allowed, 1280 x 720 x 4, is 3686400 bytes, which is what kHeapBudget has
    // to hold.
    const size_t size = size_t(uint32_t(format.width)) * size_t(uint32_t(format.height)) * 4u;
    m_buffer = static_cast<uint8_t*>(KYV_HEAP_ALLOC(&m_heap, size));
    if (!m_buffer) {
        KYV_LOG_ERROR("Video: no room for a frame buffer of %zu bytes", size);
        return false;
    }
    // After a resume the game may draw before a sample has arrived; it then shows zeroed pixels
    // and not leftover heap bytes.
    std::memset(m_buffer, 0, size);
    m_bufferSize = size;
    m_width = format.width;
    m_height = format.height;
    // Without a render device frames are still taken and let go, unseen.
    if (rend::Globals().device) {
        rend::TakeDeviceForChange();
        rend::AssignTexture(m_texture, rend::CreateDynamicTexture(kTextureName, uint32_t(m_width), uint32_t(m_height),
                                                                  rend::DYNTEX_A8R8G8B8, false));
        // A missing texture is logged but does not fail the format: the clip still runs with its
        // sound, and DrawFrame goes on signalling without drawing.
        if (!m_texture) KYV_LOG_ERROR("Video: cannot create the texture %s of %dx%d", kTextureName, m_width, m_height);
    }
    return true;
}

// Runs on the decoding thread. A successful wait uses up the frame-consumed signal, so the next
// sample has to wait for another DrawFrame. A dropped frame leaves the buffer and frame-ready as
// they were.
void TextureRenderer::RenderSample(const uint8_t* pixels, size_t size) {
    if (!m_frameConsumed.Wait(kHandOffWaitMs)) {
        m_dropped.fetch_add(1);
        return;
    }
    // A sample without pixels skips the copy but is still counted and signalled, so the hand-off
    // keeps going. A sample shorter than the buffer leaves the rest of the previous frame in
    // place; a longer one is cut.
    if (pixels && m_buffer) {
        std::lock_guard<std::mutex> lock(m_bufferLock);
        std::memcpy(m_buffer, pixels, std::min(size, m_bufferSize));
    }
    m_received.fetch_add(1);
    // Signalled after the copy and outside the lock, so a game thread woken by it finds a complete
    // frame and does not block on the mutex.
    m_frameReady.Set();
}

void TextureRenderer::CopyFrame(uint8_t* dest, size_t pitch) {
    if (!dest || !m_buffer || pitch < size_t(m_width) * 4u) return;
    std::lock_guard<std::mutex> lock(m_bufferLock);
    CopyVideoRows(dest, pitch, m_buffer, uint32_t(m_width), uint32_t(m_height));
}

// --- The player ----------------------------------------------------------------------------

DShowVideoDecoder::DShowVideoDecoder() : m_heap("DShow", kHeapBudget) {}

DShowVideoDecoder::~DShowVideoDecoder() { Shutdown(); }

// May be called again: it drops a playing video without telling the listener, and joins the kernel
// only while no slot is held. It also forgets the listener, so SetListener has to come after it.
bool DShowVideoDecoder::Init() {
    ReleaseGraph();
    m_paused = false;
    m_resumed = false;
    m_listener = nullptr;
    m_listenerValue = 0;
    m_playTime = 0.0f;
    if (m_moduleSlot < 0) {
        if (Kernel* kernel = GetKernel()) m_moduleSlot = kernel->AddModule(this);
        RegisterHeap(&m_heap);
    }
    return true;
}

void DShowVideoDecoder::Shutdown() {
    ReleaseGraph();
    // The slot doubles as the mark of being registered; setting it to -1 makes a second Shutdown,
    // such as the destructor's, skip this part.
    if (m_moduleSlot >= 0) {
        if (Kernel* kernel = GetKernel()) kernel->RemoveModule(m_moduleSlot);
        m_moduleSlot = -1;
        UnregisterHeap(&m_heap);
    }
}

bool DShowVideoDecoder::Play(const char* path, int32_t value) {
    const char* name = path ? path : "";
    // A listener that plays from OnFinished while the step below stops the
    // previous video would build a graph this Play then builds over.
    if (m_stoppingForPlay) {
        KYV_LOG_ERROR("Video: '%s' is not played: another video is starting", name);
        return false;
    }
    m_stoppingForPlay = true;
    // Poll goes first so that a clip already at its end is reported as finished, with
    // stoppedByUser false; Stop is left for one still playing.
    if (Poll()) Stop();
    m_stoppingForPlay = false;
    ReleaseGraph();
    // Set only after the step above, because the previous video's OnFinished must still get its
    // own value and its log line its own frame count.
    m_listenerValue = value;
    m_framesShown = 0;
    // A cut name could open another file.
    if (std::strlen(name) > kMaxVideoPathLength) {
        m_fileName = "";
        KYV_LOG_ERROR("DShowVideoDecoder::Play: Could not load specified video file: %s (hr = %X)", name,
                      uint32_t(video::NameTooLongCode()));
        return false;
    }
    m_fileName = name;

    m_source = std::make_unique<FileSource>(m_fileName.c_str());
    if (!m_source->IsOpen()) {
        KYV_LOG_ERROR("DShowVideoDecoder::Play: Could not load specified video file: %s (hr = %X)",
                      m_fileName.c_str(), uint32_t(video::FileNotFoundCode()));
        ReleaseGraph();
        return false;
    }
    m_frameReady = std::make_unique<os::Event>(os::Event::Reset::Auto, false);
    // Starts signalled because the buffer is free at first: the first sample goes through without
    // waiting for a DrawFrame that has not happened yet.
    m_frameConsumed = std::make_unique<os::Event>(os::Event::Reset::Auto, true);
    if (!m_frameReady->IsValid() || !m_frameConsumed->IsValid()) {
        KYV_LOG_ERROR("DShowVideoDecoder::Play: Could not create the frame events for %s", m_fileName.c_str());
        ReleaseGraph();
        return false;
    }
    m_renderer = std::make_unique<TextureRenderer>(m_heap, *m_frameReady, *m_frameConsumed);

    video::VideoError error;
    // The graph gets bare pointers to the source and the renderer, so both must stay alive until
    // m_graph.Close has run.
    if (!m_graph.Open(m_source.get(), m_renderer.get(), &error)) {
        char text[128];
        video::ErrorText(error.code, text, sizeof text);
        if (error.step == video::VideoStep::Open) {
            KYV_LOG_ERROR("DShowVideoDecoder::Play: Could not load specified video file: %s (hr = %X)",
                          m_fileName.c_str(), uint32_t(error.code));
        } else {
            if (error.step == video::VideoStep::Streams)
                KYV_LOG_ERROR("Video: '%s' has no video stream that can play (%s)", m_fileName.c_str(), text);
            else if (error.step == video::VideoStep::Decoders)
                KYV_LOG_ERROR("Video: no decoder opens the video stream of '%s' (%s)", m_fileName.c_str(), text);
            KYV_LOG_ERROR("DShowVideoDecoder::Play: Couldn't set output pins");
        }
        ReleaseGraph();
        return false;
    }

    const video::VideoFormat& format = m_graph.GetFormat();
    if (format.hasSound) {
        m_voice = audio::AudioStream::Create(format.soundRate);
        // At 48000 frames a second a chunk is 2400 frames, or kMaxStreamChunkFrames if that is
        // less, with two 16-bit samples to a frame. FeedSound works out its chunk by the same
        // formula from the voice's rate; change both together, or ReadSound could be asked for
        // more than this buffer holds.
        const uint32_t chunk = std::min(format.soundRate / kChunksPerSecond, audio::kMaxStreamChunkFrames);
        if (m_voice) m_soundChunk = std::make_unique<int16_t[]>(size_t(chunk) * 2u);
    }
    ApplyVolume();

    if (!m_graph.Start(&error)) {
        KYV_LOG_ERROR("DShowVideoDecoder::Play: Could not run the DirectShow graph (hr = %x)", uint32_t(error.code));
        ReleaseGraph();
        return false;
    }
    // m_paused outlives ReleaseGraph, so a video started during a pause is halted here and the
    // resume event sets it going.
    if (m_paused) {
        m_graph.Pause(true);
        if (m_voice) m_voice->Pause(true);
    }
    KYV_LOG_INFO("Video: playing '%s' (%dx%d)", m_fileName.c_str(), format.width, format.height);
    // Told last, once the graph runs, so a Play that fails does not produce an OnStarted.
    if (m_listener) m_listener->OnStarted(m_listenerValue);
    return true;
}

bool DShowVideoDecoder::Update(float frameTime) {
    Advance(frameTime);
    return WaitForFrame();
}

void DShowVideoDecoder::Advance(float frameTime) {
    if (!m_renderer) return;
    m_playTime += frameTime;
    ApplyVolume();
    FeedSound();
}

bool DShowVideoDecoder::WaitForFrame() {
    if (!m_renderer) return true;
    // HandleEvent left both events unsignalled. Without this answer the decoding thread would wait
    // for frame-consumed and the game for frame-ready, each timing out again and again. Answering
    // true once leads to a DrawFrame, whose signal starts the exchange again.
    if (m_resumed) {
        m_resumed = false;
        m_frameReady->ResetEvent();
        m_frameConsumed->ResetEvent();
        return true;
    }
    // A successful wait takes the signal, so the caller must follow true with DrawFrame; otherwise
    // frame-consumed stays unset and the following samples are dropped.
    return m_frameReady->Wait(kHandOffWaitMs);
}

void DShowVideoDecoder::DrawFrame() {
    // A draw sets frame-consumed itself; were the flag still up, the next WaitForFrame would reset
    // that signal again.
    m_resumed = false;
    if (!m_renderer) return;
    if (rend::Texture* texture = m_renderer->GetTexture(); texture && rend::Globals().device) {
        rend::Clear(kClearTarget, kClearBlack);
        bool copied = false;
        rend::TexMap* map = texture->map;
        if (map && map->texture && map->texture->GetType() == gfx::ResourceType::Texture) {
            auto* device = static_cast<gfx::Texture*>(map->texture);
            gfx::SurfaceDesc level;
            const uint32_t width = uint32_t(m_renderer->GetWidth()), height = uint32_t(m_renderer->GetHeight());
            // The level may be larger than the frame but not smaller, since CopyFrame writes the
            // full width and height without knowing the size of the surface.
            const bool fits = gfx::Succeeded(device->GetLevelDesc(0, &level)) && level.width >= width &&
                              level.height >= height;
            gfx::LockedRect locked;
            const uint32_t flags = map->pool == gfx::Pool::Default ? gfx::kLockDiscard : 0u;
            if (fits && gfx::Succeeded(device->LockRect(0, &locked, nullptr, flags))) {
                // The sign is tested before the cast, as a negative pitch would turn into a huge
                // unsigned one and pass the width test.
                if (locked.bits && locked.pitch >= 0 && size_t(locked.pitch) >= size_t(width) * 4u) {
                    m_renderer->CopyFrame(static_cast<uint8_t*>(locked.bits), size_t(locked.pitch));
                    copied = true;
                }
                device->UnlockRect(0);
            }
        }
        // Not fatal: the texture is still drawn below, with whatever it held before.
        if (!copied) KYV_LOG_ERROR("cannot lock texture surface");
        uint32_t tw = 0, th = 0;
        rend::Texture::GetSize(texture, &tw, &th);
        const VideoRect rect =
            ComputeVideoRect(rend::g_cvarWidth.GetInt(), rend::g_cvarHeight.GetInt(), tw, th);
        rend::DrawTexturedRect(texture, rect.x0, rect.y0, rect.x1, rect.y1, 1.0f);
        if (s_debugVideoPlayback.GetInt() != 0) DrawDebugView();
    }
    ++m_framesShown;
    // Also reached when there is no texture or device, so that decoding keeps its pace. It comes
    // after the copy, which leaves the buffer free for the next sample.
    m_frameConsumed->Set();
}

void DShowVideoDecoder::Stop() {
    // Nothing plays: nothing ends, and the listener hears nothing.
    if (!m_renderer) return;
    LogEnd("stopped");
    ReleaseGraph();
    // The graph is already released here, so outside of Play's own stopping step the listener can
    // start the next video from this call.
    if (m_listener) m_listener->OnFinished(m_listenerValue, true);
}

bool DShowVideoDecoder::Poll() {
    if (!m_renderer) return false;
    if (!m_graph.IsEnded() || !EndPlayedOut()) return true;
    LogEnd("finished");
    ReleaseGraph();
    if (m_listener) m_listener->OnFinished(m_listenerValue, false);
    return false;
}

bool DShowVideoDecoder::HandleEvent(const KernelEvent& event) {
    if (event.id == EV_PAUSE) {
        // Repeated events change nothing. The flag is kept even while no video plays, for the sake
        // of a later Play.
        if (m_paused) return true;
        m_paused = true;
        if (m_renderer) {
            m_graph.Pause(true);
            if (m_voice) m_voice->Pause(true);
        }
        return true;
    }
    if (event.id == EV_RESUME) {
        if (!m_paused) return true;
        m_paused = false;
        if (m_renderer) {
            // Reset while the clock still stands, so no signal from before
            // the pause meets the decoding thread's next frame.
            m_frameReady->ResetEvent();
            m_frameConsumed->ResetEvent();
            m_resumed = true;
            m_graph.Pause(false);
            if (m_voice) m_voice->Pause(false);
        }
        return true;
    }
    return false;
}

float DShowVideoDecoder::GetSoundGain() const { return m_voice ? m_voice->GetGain() : 0.0f; }

void DShowVideoDecoder::ReleaseGraph() {
    // The decoding thread ends first: it is the renderer's and the events' other user.
    m_graph.Close();
    m_voice.reset();
    m_soundChunk.reset();
    // The renderer holds references to both events, so it goes before them. The listener, its
    // value and the pause flag are kept, because Stop and Poll call the listener after this.
    m_renderer.reset();
    m_frameReady.reset();
    m_frameConsumed.reset();
    m_source.reset();
    m_playTime = 0.0f;
    m_resumed = false;
    m_endSeen = false;
}

bool DShowVideoDecoder::EndPlayedOut() {
    const auto now = std::chrono::steady_clock::now();
    // The wait runs only while not paused.
    if (!m_endSeen || m_paused) {
        m_endSeen = true;
        m_endSeenAt = now;
    }
    if (std::chrono::duration<double>(now - m_endSeenAt).count() >= kEndPlayOutSeconds) return true;
    // The decoding thread has ended: looking at frame-ready races nobody.
    // A frame that cannot be shown (no texture) is not waited for.
    if (m_renderer->GetTexture() && m_frameReady->Wait(0)) {
        m_frameReady->Set();
        return false;
    }
    if (m_voice) {
        // Sound drains in two stages: FeedSound moves it from the graph to the voice, then the
        // voice plays its queue. If Advance is not called the first stage stands still, and only
        // the time limit above ends the clip.
        if (m_graph.GetBufferedSoundFrames() > 0) return false;
        m_voice->Reclaim();
        if (m_voice->GetQueuedFrames() > 0) return false;
    }
    return true;
}

void DShowVideoDecoder::ApplyVolume() {
    if (m_voice) m_voice->SetGain(VideoVolumeToGain(ComputeVideoVolume()));
}

void DShowVideoDecoder::FeedSound() {
    if (!m_voice || !m_soundChunk) return;
    const uint32_t chunk = std::min(m_voice->GetSampleRate() / kChunksPerSecond, audio::kMaxStreamChunkFrames);
    // Each pass fills one free place in the voice's queue, so a late game frame can catch up with
    // several chunks at once.
    for (uint32_t free = m_voice->Reclaim(); free > 0; --free) {
        const uint32_t available = m_graph.GetBufferedSoundFrames();
        // Whole chunks while more comes; the rest at the end.
        if (available == 0 || (available < chunk && !m_graph.IsEnded())) break;
        const uint32_t frames = m_graph.ReadSound(m_soundChunk.get(), std::min(available, chunk));
        if (frames == 0 || !m_voice->Queue(m_soundChunk.get(), frames)) break;
    }
}

void DShowVideoDecoder::DrawDebugView() {
    char position[16], duration[16];
    const float top = float(rend::g_cvarHeight.GetInt()) - kDebugBottom;
    rend::PushBlendMode(kDebugBlendMode);
    DebugText_SetFont(DebugText_Font8);
    DebugText_Printf(kDebugX, top, "Video: ^3%s", m_fileName.c_str());
    DebugText_Printf(kDebugX, top + kDebugLineStep, "Time:  ^2%s/%s",
                     ClockText(m_graph.GetPosition(), position, sizeof position),
                     ClockText(m_graph.GetFormat().durationSeconds, duration, sizeof duration));
    const double seconds = m_graph.GetPosition();
    // Counts frames accepted by RenderSample, so dropped ones lower the average: 300 frames at
    // position 10 s print 30.0.
    const uint32_t received = m_renderer ? m_renderer->GetFramesReceived() : 0;
    DebugText_Printf(kDebugX, top + 2.0f * kDebugLineStep, "Average fps: %.1f",
                     seconds > 0.0 ? double(received) / seconds : 0.0);
    DebugText_Flush();
}

// Must be called before ReleaseGraph, which sets the play time back to zero.
void DShowVideoDecoder::LogEnd(const char* how) {
    KYV_LOG_INFO("Video: '%s' %s after %.2f s, %u frames shown", m_fileName.c_str(), how, double(m_playTime),
                 m_framesShown);
}

VideoPlayer& GetVideoPlayer() {
    // Built on the first call and destroyed at program exit, where the destructor runs Shutdown;
    // that is why Shutdown checks for a kernel that is already gone.
    static DShowVideoDecoder player;
    return player;
}

} // namespace kyv

// The slideshow player: reading a slideshow file, the fades and crossfades,
// the pictures' lifetime and the cues.
#include "app/LogoSlideshow.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "app/GameApp.h"
#include "app/Services.h"
#include "app/ToolModes.h"

#include "render/CommandStream.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

namespace kyv {

namespace {

// DrawSlide reads this on each call, so the lines appear even for a slide whose picture did not
// load.
Cvar s_debugSlideshow("cl_debugSlideshow", "0", "Shows the slideshow's time and slide", CVAR_NOSAVE, 0, 1);

constexpr const char* kTableName = "LogoSlideshow";
constexpr uint32_t kDebugTextColour = 0x00FFFFFFu;
// Pad keys that skip the show: xinput start, back, a, b; cell start, cross,
// circle; joy1 to joy32.
constexpr uint32_t kSkipPadKeys[] = {235, 236, 243, 244, 268, 276, 277};
// Both ends count: 326 - 295 + 1 gives the 32 joystick buttons.
constexpr uint32_t kFirstJoyKey = 295;
constexpr uint32_t kLastJoyKey = 326;
// A pad press is refused only while the show is under both limits, so the smaller one decides: a 5
// second show can be skipped from 0.5 second, a 20 second show from 1 second.
constexpr float kPadSkipSeconds = 1.0f;
constexpr float kPadSkipShare = 0.1f;

// The texture code's flag for slide pictures.
constexpr uint32_t kPictureFlags = 16;
// Rectangle corners are signed 16-bit values.
constexpr int32_t kMaxRectCoordinate = 32767;

// Cuts a coordinate to -32767..32767, so that a corner far off the screen stays at the edge of the
// 16-bit range instead of wrapping to the other side.
int32_t ClampCoordinate(int32_t value) {
    if (value > kMaxRectCoordinate) return kMaxRectCoordinate;
    if (value < -kMaxRectCoordinate) return -kMaxRectCoordinate;
    return value;
}

// Pictures are texture handles with one reference of the player's.
class RenderSlideshowCanvas final : public SlideshowCanvas {
public:
    // Null without a device. The player accepts that: the slide keeps its place in the timing and
    // just draws no picture.
    void* LoadPicture(const char* name) override {
        if (!rend::Globals().device) return nullptr;
        rend::Texture* held = nullptr;
        rend::AssignTexture(held, rend::LoadTexture(name, kPictureFlags));
        return held;
    }
    void ReleasePicture(void* picture) override {
        if (picture) rend::ReleaseTexture(static_cast<rend::Texture*>(picture));
    }
    // The sizes are zeroed first, so a caller that ignores a false result still gets 0 by 0, which
    // FitSlide turns into an empty rectangle.
    bool GetPictureSize(const void* picture, uint32_t& width, uint32_t& height) const override {
        width = 0;
        height = 0;
        if (!picture) return false;
        rend::Texture::GetSize(static_cast<const rend::Texture*>(picture), &width, &height);
        return width > 0 && height > 0;
    }
    void GetScreenSize(uint32_t& width, uint32_t& height) const override {
        // A negative setting becomes 0 here; cast directly to unsigned it would be a huge screen
        // size.
        const int32_t w = rend::g_cvarWidth.GetInt();
        const int32_t h = rend::g_cvarHeight.GetInt();
        width = w > 0 ? uint32_t(w) : 0;
        height = h > 0 ? uint32_t(h) : 0;
    }
    void DrawPicture(void* picture, int32_t x0, int32_t y0, int32_t x1, int32_t y1, float alpha) override {
        if (!picture) return;
        rend::DrawTexturedRect(static_cast<rend::Texture*>(picture), ClampCoordinate(x0), ClampCoordinate(y0),
                               ClampCoordinate(x1), ClampCoordinate(y1), alpha);
    }
};
RenderSlideshowCanvas s_canvas;

float Clamp01(float value) {
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

} // namespace

SlideshowCanvas& GetDefaultSlideshowCanvas() {
    return s_canvas;
}

// Scales by the smaller of the two ratios, so that the whole picture fits and the other direction
// keeps bars. A 1024x512 picture on a 1280x1024 screen has ratios 1.25 and 2; 1.25 gives 1280x640,
// placed at y = (1024 - 640) / 2 = 192, so the rectangle is 0, 192, 1280, 832.
SlideRect FitSlide(uint32_t pictureWidth, uint32_t pictureHeight, uint32_t screenWidth,
                   uint32_t screenHeight) {
    SlideRect rect;
    if (pictureWidth == 0 || pictureHeight == 0 || screenWidth == 0 || screenHeight == 0) return rect;
    const double sx = double(screenWidth) / double(pictureWidth);
    const double sy = double(screenHeight) / double(pictureHeight);
    const double factor = sx < sy ? sx : sy;
    const double width = double(pictureWidth) * factor;
    const double height = double(pictureHeight) * factor;
    const double x0 = (double(screenWidth) - width) * 0.5;
    const double y0 = (double(screenHeight) - height) * 0.5;
    rect.x0 = int32_t(std::lround(x0));
    rect.y0 = int32_t(std::lround(y0));
    rect.x1 = int32_t(std::lround(x0 + width));
    rect.y1 = int32_t(std::lround(y0 + height));
    return rect;
}

LogoSlideshow::LogoSlideshow(const GameServices* services, SlideshowCanvas* canvas)
    : m_services(services), m_canvas(canvas) {}

// Stop goes through the canvas and the sound service, so both must outlive a player that still
// holds pictures or cues.
LogoSlideshow::~LogoSlideshow() {
    Stop();
}

const GameServices& LogoSlideshow::Services() const {
    return m_services ? *m_services : GetGameServices();
}

SlideshowCanvas& LogoSlideshow::Canvas() const {
    return m_canvas ? *m_canvas : GetDefaultSlideshowCanvas();
}

// Only the slides of an earlier show are dropped here. Its music cue and a pending skip are ended
// by Stop alone, so call Stop first; otherwise Start may overwrite the handle of music that still
// plays.
bool LogoSlideshow::LoadConfig(const char* file, int32_t value) {
    // A show that is loaded over another lets the old one's pictures go.
    FreeSlides();
    m_current = -1.0f;
    m_total = 0.0f;
    m_value = value;
    m_music.Clear();
    m_stopPrevSound = true;
    m_file = file;

    ScriptServer& server = GetScriptServer();
    if (!file || !server.IsStarted()) {
        KYV_LOG_ERROR("Failed loading LogoSlideshow from '%s': %s", file ? file : "(null)",
                      "the script server is not running");
        return false;
    }
    // The table of an earlier show must not stand in for a file that has none.
    ScriptDict globals = server.GetGlobals();
    globals.SetNil(kTableName);
    if (!server.ExecuteFile(file)) {
        KYV_LOG_ERROR("Failed loading LogoSlideshow from '%s': %s", file, server.GetLastMessage());
        return false;
    }
    ScriptDict table;
    if (!globals.GetTable(kTableName, table)) {
        KYV_LOG_ERROR("LogoSlideshow::LoadConfig: Failed to find LogoSlideshow table in '%s'", file);
        return false;
    }
    const char* music = nullptr;
    // An empty cue name counts as no music.
    if (table.GetString("music", music) && music && music[0] != '\0') {
        if (std::strlen(music) > m_music.Capacity())
            KYV_LOG_WARNING("LogoSlideshow: music cue name '%s' cut to %u characters", music,
                            m_music.Capacity());
        m_music = music;
    }
    m_stopPrevSound = table.GetBoolDef("stop_prev_sound", true);

    int32_t size = table.GetSize();
    // Must come before the unsigned comparison below, where a negative size would look like a huge
    // one and be cut to kMaxSlides.
    if (size < 0) size = 0;
    if (uint32_t(size) > kMaxSlides) {
        KYV_LOG_WARNING("LogoSlideshow: '%s' has %d slides, only the first %u are shown", file, size,
                        kMaxSlides);
        size = int32_t(kMaxSlides);
    }
    if (size == 0) {
        m_music.Clear();
        return false;
    }
    // Sized for the whole table, while m_count grows only with the slides really read. Entries
    // from m_count on stay at their defaults and are not used.
    m_slides = new Slide[uint32_t(size)];
    for (int32_t i = 0; i < size; ++i) {
        ScriptDict element;
        // A skipped element leaves no gap: if the second of three is no table, the third lands in
        // m_slides[1] and m_count ends at 2. The log counts elements from 1, as the script does.
        if (!table.GetTableAt(i, element)) {
            KYV_LOG_WARNING("LogoSlideshow: element %d of '%s' is no slide table, skipped", i + 1, file);
            continue;
        }
        Slide& slide = m_slides[m_count];
        const char* picture = element.GetStringDef("pic", kBadPicture);
        const char* sound = element.GetStringDef("snd", "");
        if (std::strlen(picture) > slide.picture.Capacity() || std::strlen(sound) > slide.sound.Capacity())
            KYV_LOG_WARNING("LogoSlideshow: names of slide %d of '%s' cut to %u and %u characters", i + 1,
                            file, slide.picture.Capacity(), slide.sound.Capacity());
        slide.picture = picture;
        slide.sound = sound;
        float time = element.GetFloatDef("time_to_show", kDefaultShowTime);
        // A NaN would make m_total NaN, and no comparison with the current time would hold; an
        // infinite time would give a show that never ends by itself.
        if (!std::isfinite(time)) time = kDefaultShowTime;
        // The minimum of 1.875 seconds leaves 0.375 second at full alpha between two fades of
        // 0.75. That phase loads the next picture, and a step of at most kMaxStep (0.1) cannot
        // jump over it.
        slide.showTime = time < kMinShowTime ? kMinShowTime : time;
        m_total += slide.showTime;
        ++m_count;
    }
    // No element was a slide table. The array is still allocated, so it is freed here before the
    // load is reported as failed.
    if (m_count == 0) {
        FreeSlides();
        m_music.Clear();
        return false;
    }
    return true;
}

void LogoSlideshow::Start(bool crossfade) {
    if (m_count == 0) return;
    m_crossfade = crossfade;
    m_current = 0.0f;
    m_finished = false;
    // The first picture has no earlier slide during which it could be loaded; each later one is
    // loaded while the slide before it is at full alpha.
    LoadPicture(0);
    if (!m_music.IsEmpty()) m_musicHandle = Services().sound->PlayCue(m_music.c_str(), 0, 1.0f);
    KYV_LOG_INFO("Slideshow: '%s' started, %u slides, %.2f seconds", m_file.c_str(), m_count,
                 double(m_total));
    // Called last, so the listener finds the show already playing.
    if (m_listener) m_listener->OnStarted(m_value);
}

// A stopped show has the time -1, which fails the first test. The end itself still counts as
// playing, which matches Update: it stops only when the time is past m_total.
bool LogoSlideshow::IsPlaying() const {
    return m_current >= 0.0f && m_current <= m_total;
}

// Draws at the current time and then advances, so the first frame shows time 0. Call it only while
// IsPlaying: on a stopped show the end test holds again and sets the finished mark once more.
void LogoSlideshow::Update(float delta) {
    if (!(delta > 0.0f)) delta = 0.0f; // NaN too
    // A long stall slows the show instead of cutting it: a frame of 0.5 second advances it by 0.1.
    if (delta > kMaxStep) delta = kMaxStep;
    // Copied because Stop clears m_skip.
    const bool skipped = m_skip;
    if (m_skip) {
        m_current = -1.0f;
    } else {
        if (m_crossfade)
            DrawCrossfade();
        else
            DrawPlain();
        m_current += delta;
    }
    if (m_current < 0.0f || m_current > m_total) {
        KYV_LOG_INFO("Slideshow: '%s' %s", m_file.c_str(), skipped ? "skipped" : "ended");
        Stop();
        m_finished = true;
    }
}

// Finds the slide whose span s..e holds the current time, then picks its phase. With 5 seconds a
// slide, the first fades in until 0.75, is full until 4.25 and fades out until 5; the second
// starts at 5 and has alpha 0.375 * 1.3333 = 0.5 at 5.375.
void LogoSlideshow::DrawPlain() {
    const float t = m_current;
    float s = 0.0f;
    for (uint32_t i = 0; i < m_count; ++i) {
        const float e = s + m_slides[i].showTime;
        if (t >= s && t <= e) {
            if (t < s + kFadeTime) {
                DrawSlide(i, (t - s) * kFadeSlope);
                Slide& slide = m_slides[i];
                // This branch runs on each frame of the fade-in, so soundStarted keeps the cue
                // from starting again. The handle cannot serve for that, as it may be negative
                // after the call.
                if (!slide.sound.IsEmpty() && !slide.soundStarted) {
                    slide.soundHandle = Services().sound->PlayCue(slide.sound.c_str(), 0, 1.0f);
                    slide.soundStarted = true;
                }
                // Repeated on each fade-in frame, but only the first call finds something to
                // release.
                if (i > 0) ReleaseSlide(i - 1);
            } else if (t < e - kFadeTime) {
                DrawSlide(i, 1.0f);
                // Loading here hides the cost behind a still picture. Later calls return at once
                // when the picture is already held.
                if (i + 1 < m_count) LoadPicture(i + 1);
            } else if (t < e) {
                DrawSlide(i, (e - t) * kFadeSlope);
            }
            return;
        }
        s = e;
    }
}

// Neighbouring slides overlap for kCrossfadeTime, centred on the boundary d. With 5 seconds a
// slide, slide 0 is full from 0.75 to 4.25, slide 1 comes in from 4.25 to 5.75 and is full from
// 5.75. Only the first slide fades in from nothing and only the last fades out. This path starts
// no slide cues; DrawPlain does that.
void LogoSlideshow::DrawCrossfade() {
    const float t = m_current;
    float s = 0.0f;
    for (uint32_t i = 0; i < m_count; ++i) {
        const float d = s + m_slides[i].showTime;
        // A slide stays the current one until kFadeTime past its end, because it is still needed
        // under the next one.
        if (t > d + kFadeTime) {
            s = d;
            continue;
        }
        const bool last = i + 1 == m_count;
        if (t >= s + kFadeTime && t < d - kFadeTime) {
            DrawSlide(i, 1.0f);
            if (!last) LoadPicture(i + 1);
            // The previous picture may go only now: until the crossfade ended it was still drawn
            // underneath.
            if (i > 0) ReleaseSlide(i - 1);
        } else if (i == 0 && t >= s && t < s + kFadeTime) {
            DrawSlide(0, (t - s) * kFadeSlope);
        } else if (last && t >= d - kFadeTime && t < d) {
            DrawSlide(i, (d - t) * kFadeSlope);
        } else if (!last && t >= d - kFadeTime && t < d + kFadeTime) {
            // The old slide stays at full alpha and the new one is laid over it, so the order of
            // the two calls matters. At t = d the new one has alpha 1 - 0.75 / 1.5 = 0.5.
            DrawSlide(i, 1.0f);
            DrawSlide(i + 1, 1.0f - (d + kFadeTime - t) / kCrossfadeTime);
        }
        return;
    }
}

void LogoSlideshow::DrawSlide(uint32_t index, float alpha) {
    if (index >= m_count) return;
    alpha = Clamp01(alpha);
    Slide& slide = m_slides[index];
    SlideshowCanvas& canvas = Canvas();
    uint32_t pictureWidth = 0;
    uint32_t pictureHeight = 0;
    uint32_t screenWidth = 0;
    uint32_t screenHeight = 0;
    canvas.GetScreenSize(screenWidth, screenHeight);
    if (slide.texture && canvas.GetPictureSize(slide.texture, pictureWidth, pictureHeight)) {
        const SlideRect rect = FitSlide(pictureWidth, pictureHeight, screenWidth, screenHeight);
        canvas.DrawPicture(slide.texture, rect.x0, rect.y0, rect.x1, rect.y1, alpha);
    }
    if (s_debugSlideshow.GetInt() != 0) DrawDebug(index, alpha);
}

void LogoSlideshow::DrawDebug(uint32_t index, float alpha) const {
    if (index >= m_count) return;
    const Slide& slide = m_slides[index];
    TextService& text = *Services().text;
    // The alpha goes into the top byte: 0.5 becomes 128, which gives 0x80FFFFFF. It is clamped
    // again because this method is public and can be called with other values than DrawSlide's.
    const uint32_t colour = kDebugTextColour | (uint32_t(std::lround(Clamp01(alpha) * 255.0f)) << 24);
    char line[400];
    text.BeginDebugText();
    std::snprintf(line, sizeof line, "Time: %.2f of %.2f", double(m_current), double(m_total));
    text.DrawDebugText(2.0f, 2.0f, colour, line);
    std::snprintf(line, sizeof line, "Slide %d of %d, time_to_show = %.2f: ^2%s", int(index + 1),
                  int(m_count), double(slide.showTime), slide.picture.c_str());
    text.DrawDebugText(2.0f, 14.0f, colour, line);
    text.FlushDebugText();
}

void LogoSlideshow::LoadPicture(uint32_t index) {
    if (index >= m_count) return;
    Slide& slide = m_slides[index];
    // Makes repeated calls cheap and keeps one reference per slide, which ReleaseSlide gives back
    // once.
    if (slide.texture) return;
    slide.texture = Canvas().LoadPicture(slide.picture.c_str());
}

// May be repeated: the texture and the handle are reset after their release. With m_stopPrevSound
// false the cue plays on, but its handle is forgotten, so Stop cannot end it later.
void LogoSlideshow::ReleaseSlide(uint32_t index) {
    if (index >= m_count) return;
    Slide& slide = m_slides[index];
    if (slide.texture) {
        Canvas().ReleasePicture(slide.texture);
        slide.texture = nullptr;
    }
    if (slide.soundHandle >= 0) {
        SoundService& sound = *Services().sound;
        if (m_stopPrevSound && sound.IsCuePlaying(slide.soundHandle)) sound.StopCue(slide.soundHandle);
        slide.soundHandle = -1;
    }
}

// The releases need the array and m_count, so they come first. The pointer and the count are then
// reset together, since the index checks look at m_count alone.
void LogoSlideshow::FreeSlides() {
    for (uint32_t i = 0; i < m_count; ++i) ReleaseSlide(i);
    delete[] m_slides;
    m_slides = nullptr;
    m_count = 0;
}

void LogoSlideshow::Stop() {
    m_current = -1.0f;
    // Set before FreeSlides, so that cues still held are silenced even in a show that lets them
    // play on between slides.
    m_stopPrevSound = true;
    m_skip = false;
    FreeSlides();
    if (m_musicHandle >= 0) {
        Services().sound->StopCue(m_musicHandle);
        m_musicHandle = -1;
    }
}

bool LogoSlideshow::IsSkipPadKey(uint32_t key) {
    for (uint32_t k : kSkipPadKeys)
        if (k == key) return true;
    return key >= kFirstJoyKey && key <= kLastJoyKey;
}

// Only sets the flag; the next Update ends the show. True means that the press was used up.
bool LogoSlideshow::HandlePadButton(uint32_t key, bool press) {
    if (!press || !IsPlaying()) return false;
    if (m_current < kPadSkipSeconds && m_current < kPadSkipShare * m_total) return false;
    if (!IsSkipPadKey(key)) return false;
    m_skip = true;
    return true;
}

bool LogoSlideshow::TakeFinished() {
    const bool finished = m_finished;
    m_finished = false;
    return finished;
}

// --- The game application's part ---------------------------------------------

void GameSlideshowListener::OnFinished(int32_t value, bool skipped) {
    StartToolModes(m_app, value, skipped);
}

bool StartSlideshow(GameApp& app, const char* file, int32_t value, bool crossfade) {
    LogoSlideshow& show = app.GetSlideshow();
    if (show.IsPlaying()) return false;
    if (Kernel* kernel = GetKernel())
        kernel->Send(Kernel::kAllSubscribers, KernelEvent{EV_RENDER_SYNC, 0, 0});
    // Clears a leftover skip request, which would end the new show at its first Update, and stops
    // old music.
    show.Stop();
    // Set before Start, which calls OnStarted.
    show.SetListener(&app.GetSlideshowListener());
    // On failure the console and the control mode stay as they were, but the slides of the earlier
    // show are already gone.
    if (!show.LoadConfig(file, value)) return false;
    app.GetServices().console->SetOpen(false);
    show.Start(crossfade);
    app.UpdateControlMode();
    return true;
}

} // namespace kyv

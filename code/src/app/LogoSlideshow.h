#pragma once
// The slideshow player: full-screen pictures with fades, optional per-slide
// sound cues and a music cue, for the start-up logos and the credits. A
// slideshow file is a script that defines the global table LogoSlideshow:
// "music" (cue name), "stop_prev_sound" (boolean, default true) and an array
// of slides {pic = texture, snd = cue, time_to_show = seconds}.
//
// Limits: at most kMaxSlides slides (the rest are ignored with a WARNING);
// picture names of at most 250 characters, cue names of at most 63 (longer
// ones are cut with a WARNING). A slide shows at least kMinShowTime seconds;
// an update advances the show by at most kMaxStep seconds.
//
// Thread rule: main thread only (it loads textures and records drawing into
// the command stream of the frame).
#include <cstdint>

#include "core/FixedString.h"

namespace kyv {

class GameApp;
struct GameServices;

// Told when a slideshow starts and when it has finished (value: 0 logos,
// 1 credits, 2 final credits; skipped: the skip flag, which the stop has
// already cleared when the listener hears it).
class SlideshowListener {
public:
    virtual ~SlideshowListener() = default;
    virtual void OnStarted(int32_t value) { (void)value; }
    virtual void OnFinished(int32_t value, bool skipped) {
        (void)value;
        (void)skipped;
    }
};

// Where the player's pictures come from and go to. The base class is a
// program without a render device: no picture loads and nothing is drawn.
// The render system's canvas loads pictures with rend::LoadTexture (flag 16)
// and records textured rectangles into the frame's command stream.
class SlideshowCanvas {
public:
    virtual ~SlideshowCanvas() = default;
    // A new reference to the picture; null when it cannot be loaded.
    virtual void* LoadPicture(const char* name) {
        (void)name;
        return nullptr;
    }
    // Drops a reference LoadPicture gave.
    virtual void ReleasePicture(void* picture) { (void)picture; }
    // The picture's size in pixels; false when it has none.
    virtual bool GetPictureSize(const void* picture, uint32_t& width, uint32_t& height) const {
        (void)picture;
        width = 0;
        height = 0;
        return false;
    }
    // The screen size (r_width by r_height).
    virtual void GetScreenSize(uint32_t& width, uint32_t& height) const {
        width = 0;
        height = 0;
    }
    // Records the picture over the rectangle with the alpha.
    virtual void DrawPicture(void* picture, int32_t x0, int32_t y0, int32_t x1, int32_t y1, float alpha) {
        (void)picture;
        (void)x0;
        (void)y0;
        (void)x1;
        (void)y1;
        (void)alpha;
    }
};

// The program's canvas: the render system's.
SlideshowCanvas& GetDefaultSlideshowCanvas();

// A picture fitted into the screen keeping its aspect and centred; all zero
// when either size is zero.
struct SlideRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
SlideRect FitSlide(uint32_t pictureWidth, uint32_t pictureHeight, uint32_t screenWidth,
                   uint32_t screenHeight);

class LogoSlideshow {
public:
    static constexpr float kFadeTime = 0.75f;
    static constexpr float kFadeSlope = 1.3333334f;
    static constexpr float kCrossfadeTime = 1.5f;
    static constexpr float kMinShowTime = 1.875f;
    static constexpr float kDefaultShowTime = 5.0f;
    static constexpr float kMaxStep = 0.1f;
    static constexpr uint32_t kMaxSlides = 256;
    static constexpr const char* kBadPicture = "<bad slide pic>";

    struct Slide {
        FixedString<251> picture;
        FixedString<64> sound;
        float showTime = kDefaultShowTime;
        void* texture = nullptr;
        int32_t soundHandle = -1;
        bool soundStarted = false;
    };

    // Null services: the program's (GetGameServices at each use). Null
    // canvas: the program's (GetDefaultSlideshowCanvas).
    explicit LogoSlideshow(const GameServices* services = nullptr, SlideshowCanvas* canvas = nullptr);
    ~LogoSlideshow();
    LogoSlideshow(const LogoSlideshow&) = delete;
    LogoSlideshow& operator=(const LogoSlideshow&) = delete;

    void SetServices(const GameServices* services) { m_services = services; }
    void SetCanvas(SlideshowCanvas* canvas) { m_canvas = canvas; }
    void SetListener(SlideshowListener* listener) { m_listener = listener; }
    SlideshowListener* GetListener() const { return m_listener; }

    // Runs the slideshow file and reads its table; true when at least one
    // slide was read. Logs an ERROR when the file fails or has no table.
    bool LoadConfig(const char* file, int32_t value);
    // Starts the loaded show (nothing without slides): first picture, music,
    // the listener's OnStarted.
    void Start(bool crossfade);
    // Draws the frame's slides and advances the show by delta (clamped to
    // 0..kMaxStep). A skip, or the end, stops it and marks it finished.
    void Update(float delta);
    // Releases every picture and sound and empties the show.
    void Stop();
    // 0 <= current time <= total time.
    bool IsPlaying() const;

    // Escape's release, or a pad button (see HandlePadButton).
    void RequestSkip() { m_skip = true; }
    bool IsSkipRequested() const { return m_skip; }
    // A pad press skips once 10 % of the show or 1 second has passed, with
    // the start, back, face, cross/circle and joystick buttons.
    bool HandlePadButton(uint32_t key, bool press);
    static bool IsSkipPadKey(uint32_t key);
    // True once after the show has finished (the mark is cleared).
    bool TakeFinished();
    bool IsFinished() const { return m_finished; }

    // The debug lines of cl_debugSlideshow for the slide and its alpha.
    void DrawDebug(uint32_t index, float alpha) const;

    int32_t GetValue() const { return m_value; }
    float GetCurrentTime() const { return m_current; }
    float GetTotalTime() const { return m_total; }
    uint32_t GetSlideCount() const { return m_count; }
    // Null outside 0 .. count - 1.
    const Slide* GetSlide(uint32_t index) const { return index < m_count ? &m_slides[index] : nullptr; }
    bool IsCrossfade() const { return m_crossfade; }
    bool HasMusic() const { return !m_music.IsEmpty(); }
    const char* GetMusic() const { return m_music.c_str(); }
    bool StopsPreviousSound() const { return m_stopPrevSound; }

private:
    const GameServices& Services() const;
    SlideshowCanvas& Canvas() const;
    void DrawPlain();
    void DrawCrossfade();
    void DrawSlide(uint32_t index, float alpha);
    void LoadPicture(uint32_t index);
    void ReleaseSlide(uint32_t index);
    void FreeSlides();

    const GameServices* m_services;
    SlideshowCanvas* m_canvas;
    SlideshowListener* m_listener = nullptr;
    Slide* m_slides = nullptr;
    uint32_t m_count = 0;
    float m_total = 0.0f;
    float m_current = -1.0f;
    int32_t m_value = 0;
    FixedString<64> m_music;
    PathString m_file;
    int32_t m_musicHandle = -1;
    bool m_crossfade = false;
    bool m_skip = false;
    bool m_finished = false;
    bool m_stopPrevSound = true;
};

// The game application's slideshow listener: OnFinished runs the tool modes
// (value 0) or tells the subscribers that the credits ended (1, 2).
class GameSlideshowListener final : public SlideshowListener {
public:
    explicit GameSlideshowListener(GameApp& app) : m_app(app) {}
    void OnFinished(int32_t value, bool skipped) override;

private:
    GameApp& m_app;
};

// The start-up logos.
constexpr const char* kLogoSlidesFile = "gamedata/LogoSlides.lua";

// GameApp::StartSlideshow: false while a slideshow plays. Otherwise sends
// event 121, stops the player, sets the game application's listener and
// loads the file; when it loads, closes the console, starts the show and
// chooses the control mode anew. Returns the load's result.
bool StartSlideshow(GameApp& app, const char* file, int32_t value, bool crossfade);

// GameApp::SlideshowFrame: the frame while the slideshow plays (after the
// sound update). Advances and draws the show, presents the frame where there
// is a render device, polls the input, and calls the listener's OnFinished
// once when the show has just finished.
void RunSlideshowFrame(GameApp& app, float realDelta);

} // namespace kyv

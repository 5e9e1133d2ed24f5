// The slideshow player: reading slideshow files, the fade and crossfade
// alphas, the pictures' and cues' lifetime, the skip rules, the fitting of a
// picture to the screen, and the slideshow frames of the game application.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Timer.h"
#include "script/ScriptServer.h"
#include "app/GameApp.h"
#include "app/LogoSlideshow.h"
#include "app/Services.h"
#include "platform/gfx/GfxDevice.h"
#include "render/CommandStream.h"
#include "render/GlTestSupport.h"
#include "render/RenderDevice.h"
#include "support/GameRun.h"
#include "support/GameTestSupport.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"

#include "GlGameFixture.h"
#include "QuietServices.h"

namespace kyv {
namespace {

// Pictures are numbered handles; every load and release is counted.
class RecordingCanvas : public SlideshowCanvas {
public:
    // One recorded DrawPicture call. The picture is kept as a number so that it compares directly
    // with what Handle returns.
    struct Draw {
        uintptr_t picture;
        int32_t x0, y0, x1, y1;
        float alpha;
    };
    // The handle is the name's position in the list counted from 1, so it is not null and differs
    // for each load, even when a name is loaded twice. No file is looked for: a load here cannot
    // fail.
    void* LoadPicture(const char* name) override {
        loaded.push_back(name);
        ++live;
        return reinterpret_cast<void*>(uintptr_t(loaded.size()));
    }
    // Null is not counted, so live stays the number of pictures loaded and not yet given back.
    void ReleasePicture(void* picture) override {
        if (picture) --live;
    }
    // Writes the same size for any handle, and tells a null picture apart by the result alone.
    bool GetPictureSize(const void* picture, uint32_t& width, uint32_t& height) const override {
        width = 256;
        height = 128;
        return picture != nullptr;
    }
    void GetScreenSize(uint32_t& width, uint32_t& height) const override {
        width = 800;
        height = 600;
    }
    void DrawPicture(void* picture, int32_t x0, int32_t y0, int32_t x1, int32_t y1, float alpha) override {
        draws.push_back(Draw{reinterpret_cast<uintptr_t>(picture), x0, y0, x1, y1, alpha});
    }
    // The picture handle of a slide's name (0: never loaded).
    uintptr_t Handle(const std::string& name) const {
        // Searches from the newest load back, so a name loaded again gives the handle now in use
        // and not an earlier one.
        for (size_t i = loaded.size(); i > 0; --i)
            if (loaded[i - 1] == name) return uintptr_t(i);
        return 0;
    }

    std::vector<std::string> loaded;
    std::vector<Draw> draws;
    int live = 0;
};

// Hands out cue handles from 10 upwards and logs plays by name but stops by handle. With music
// started first, it gets 10 and the first slide's cue 11, so "stop 11" in the log means that cue.
class RecordingSound : public test::QuietSound {
public:
    int32_t PlayCue(const char* name, uint32_t, float) override {
        calls.push_back(std::string("play ") + name);
        return next++;
    }
    void StopCue(int32_t handle) override { calls.push_back("stop " + std::to_string(handle)); }
    // A cue does not run out by itself here, so a cue is still playing when the show comes to
    // decide about stopping it.
    bool IsCuePlaying(int32_t) const override { return true; }
    std::vector<std::string> calls;
    int32_t next = 10;
};

// Logs the calls that start a level. An empty list means the tool modes have not run yet;
// "prepare" then "start" means they ran once, without a save.
class RecordingWorld : public test::QuietWorld {
public:
    bool PrepareLevelPhysics() override {
        calls.push_back("prepare");
        return true;
    }
    void Start(bool fromSave) override { calls.push_back(fromSave ? "start save" : "start"); }
    std::vector<std::string> calls;
};

// Turns each debug text call into one line: position, colour as eight hex digits with alpha first,
// then the text. Begin and flush are logged too, so the tests can check that they enclose the
// text.
class RecordingText : public test::QuietText {
public:
    void BeginDebugText() override { lines.push_back("begin"); }
    void DrawDebugText(float x, float y, uint32_t colour, const char* text) override {
        char line[512];
        std::snprintf(line, sizeof line, "%g,%g %08X %s", double(x), double(y), colour, text);
        lines.push_back(line);
    }
    void FlushDebugText() override { lines.push_back("flush"); }
    std::vector<std::string> lines;
};

// Keeps the value given to LoadConfig as it comes back with each notice, which lets a test see
// both that a notice came and for which show.
class RecordingListener : public SlideshowListener {
public:
    void OnStarted(int32_t value) override { started.push_back(value); }
    void OnFinished(int32_t value, bool skipped) override {
        finished.push_back(value);
        lastSkipped = skipped;
    }
    std::vector<int32_t> started;
    std::vector<int32_t> finished;
    bool lastSkipped = true;
};

// Sixteen steps make a second and the times the fade tests choose are whole multiples (0.375 is 6
// steps), so a show lands on them exactly. It is also below the 0.1 second limit on a step, so no
// update is cut short.
constexpr float kStep = 0.0625f; // exact in binary: times stay exact

// The real delta the next game frames read.
class FrameDeltaScope {
public:
    // Changes the frame delta alone and leaves the rest of the clock as it was saved.
    explicit FrameDeltaScope(float delta) : m_saved(Timer::SaveClock()) {
        Timer::ClockState state = m_saved;
        state.frameDelta = delta;
        Timer::RestoreClock(state);
    }
    // Puts back the whole saved clock state, not just the delta, so later tests start from the
    // clock they would have had.
    ~FrameDeltaScope() { Timer::RestoreClock(m_saved); }

private:
    Timer::ClockState m_saved;
};

class LogoSlideshowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_documents = test::PrepareGameTestProcess("/tmp/kyv-slideshow-XXXXXX"); }
    static void TearDownTestSuite() { test::RemoveTestDocuments(s_documents); }

    // The services are pointers to this fixture's members, so TearDown has to reset them before
    // the members go.
    void SetUp() override {
        ASSERT_TRUE(m_data.Create("kyv-slideshow"));
        GameServices s;
        s.render = &m_render;
        s.sound = &m_sound;
        s.world = &m_world;
        s.text = &m_text;
        SetGameServices(s);
        m_show.SetListener(&m_listener);
    }
    void TearDown() override {
        // The show ends first, while the recording services are still registered, because ending
        // it gives back pictures and may stop cues. The script and file servers close before their
        // folder is removed.
        m_show.Stop();
        ResetGameServices();
        GetScriptServer().Shutdown();
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    // Writes the files, indexes the folder and starts the script server.
    void Lay(const std::vector<std::pair<std::string, std::string>>& files) {
        // The files must be written before the folder is indexed, and the script server starts
        // last. A failed assert leaves only this helper, not the test that called it.
        for (const auto& [name, text] : files) m_data.Put(name, text);
        ASSERT_TRUE(m_data.Index());
        ASSERT_TRUE(GetScriptServer().Init()) << GetScriptServer().GetLastMessage();
    }
    // Runs updates of kStep until the show's time is `time`, then one more
    // whose drawing is the result.
    std::vector<RecordingCanvas::Draw> DrawsAt(float time) {
        while (m_show.GetCurrentTime() < time) m_show.Update(kStep);
        // Earlier draws are dropped so that the result holds one update's worth. An update draws
        // at the time it finds and then moves on: DrawsAt(0) shows time 0 and leaves the show at
        // 0.0625. Times must therefore rise from call to call, and lie before the show's end, as a
        // stopped show's time reads -1.
        m_canvas.draws.clear();
        m_show.Update(kStep);
        return m_canvas.draws;
    }
    // The frame at time draws these pictures (by name) at these alphas, in
    // this order.
    void ExpectDrawsAt(float time, const std::vector<std::pair<const char*, float>>& expected) {
        SCOPED_TRACE(time);
        const std::vector<RecordingCanvas::Draw> draws = DrawsAt(time);
        // The sizes must match before the loop indexes both lists. This assert returns from the
        // helper only, which is why the callers look at HasFatalFailure after each time.
        ASSERT_EQ(draws.size(), expected.size());
        for (size_t i = 0; i < draws.size(); ++i) {
            // The handle is looked up after the update, since a picture may have been loaded
            // during it.
            EXPECT_EQ(draws[i].picture, m_canvas.Handle(expected[i].first));
            EXPECT_NEAR(draws[i].alpha, expected[i].second, 1e-5f);
        }
    }

    static inline std::string s_documents;
    test::TempDataFolder m_data;
    RecordingCanvas m_canvas;
    RecordingSound m_sound;
    RecordingWorld m_world;
    RecordingListener m_listener;
    test::QuietRender m_render; // no device
    RecordingText m_text;
    // Declared after the canvas it points to, so it is destroyed before it.
    LogoSlideshow m_show{nullptr, &m_canvas};
};

// Slide a covers 0 to 2 seconds and slide b 2 to 4. Only a has a cue, and the show has music.
const char* const kTwoSlides = "LogoSlideshow = {\n"
                               "  music = 'theme',\n"
                               "  { pic = 'slides/a', snd = 'cue_a', time_to_show = 2 },\n"
                               "  { pic = 'slides/b', time_to_show = 2 },\n"
                               "}\n";
// Six seconds without music or cues, so a sound call in a test using it would come from the player
// itself.
const char* const kThreeSlides = "LogoSlideshow = {\n"
                                 "  { pic = 'slides/a', time_to_show = 2 },\n"
                                 "  { pic = 'slides/b', time_to_show = 2 },\n"
                                 "  { pic = 'slides/c', time_to_show = 2 },\n"
                                 "}\n";

TEST_F(LogoSlideshowTest, ConfigValuesAndDefaults) {
    Lay({{"shows/one.lua", "LogoSlideshow = { music = 'm', stop_prev_sound = false,\n"
                           "  { pic = 'p1', snd = 's1', time_to_show = 1 },\n"
                           "  { time_to_show = 3 },\n"
                           "  { pic = 'p3' },\n"
                           "  'not a slide',\n"
                           "}\n"}});
    ASSERT_TRUE(m_show.LoadConfig("shows/one.lua", 2));
    EXPECT_EQ(m_show.GetValue(), 2);
    EXPECT_STREQ(m_show.GetMusic(), "m");
    EXPECT_FALSE(m_show.StopsPreviousSound());
    EXPECT_FALSE(m_show.IsPlaying());
    ASSERT_EQ(m_show.GetSlideCount(), 3u);
    struct Case {
        const char* picture;
        const char* sound;
        float time;
    };
    const Case cases[] = {{"p1", "s1", LogoSlideshow::kMinShowTime},
                          {LogoSlideshow::kBadPicture, "", 3.0f},
                          {"p3", "", LogoSlideshow::kDefaultShowTime}};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const LogoSlideshow::Slide* slide = m_show.GetSlide(i);
        ASSERT_NE(slide, nullptr);
        EXPECT_STREQ(slide->picture.c_str(), cases[i].picture);
        EXPECT_STREQ(slide->sound.c_str(), cases[i].sound);
        EXPECT_FLOAT_EQ(slide->showTime, cases[i].time);
    }
    // Three slides have indices 0 to 2; the first index past them gives null.
    EXPECT_EQ(m_show.GetSlide(3), nullptr);
    // The total uses the corrected times, 1.875 for the first slide and 5 for the last, not those
    // in the file.
    EXPECT_FLOAT_EQ(m_show.GetTotalTime(), 1.875f + 3.0f + 5.0f);
}

TEST_F(LogoSlideshowTest, FilesThatDoNotLoad) {
    Lay({{"shows/empty.lua", "LogoSlideshow = { music = 'm' }"},
         {"shows/none.lua", "Something = {}"},
         {"shows/broken.lua", "LogoSlideshow = {"},
         {"shows/good.lua", kTwoSlides}});
    struct Case {
        const char* file;
        const char* error; // prefix of the ERROR line; null: none
    };
    // A table without slides is refused without an error line, while a missing table, a syntax
    // error and a missing file are each refused with exactly one.
    const Case cases[] = {
        {"shows/empty.lua", nullptr},
        {"shows/none.lua",
         "LogoSlideshow::LoadConfig: Failed to find LogoSlideshow table in 'shows/none.lua'"},
        {"shows/broken.lua", "Failed loading LogoSlideshow from 'shows/broken.lua': "},
        {"shows/missing.lua", "Failed loading LogoSlideshow from 'shows/missing.lua': "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A good show loaded before leaves nothing behind: not its slides,
        // not its table, not its music.
        ASSERT_TRUE(m_show.LoadConfig("shows/good.lua", 0));
        // Starts after the good file has loaded, so that the errors counted belong to the refused
        // file alone.
        test::LogCapture log(LOG_ERROR);
        EXPECT_FALSE(m_show.LoadConfig(c.file, 0));
        EXPECT_EQ(m_show.GetSlideCount(), 0u);
        EXPECT_FALSE(m_show.HasMusic());
        const std::vector<std::string> errors = log.Texts(LOG_ERROR);
        if (!c.error) {
            EXPECT_TRUE(errors.empty());
        } else {
            ASSERT_EQ(errors.size(), 1u);
            // A search backwards from position 0 can match at the very start only, so this checks
            // a prefix. The rest of the line may be the script library's own wording.
            EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
        }
        // Starting a show with no slides has no effect, so a caller that ignores the failed load
        // does not end up with a playing show.
        m_show.Start(false);
        EXPECT_FALSE(m_show.IsPlaying());
    }
    EXPECT_EQ(m_canvas.live, 0);
}

TEST_F(LogoSlideshowTest, PlainFadesAtChosenTimes) {
    Lay({{"shows/two.lua", kTwoSlides}});
    ASSERT_TRUE(m_show.LoadConfig("shows/two.lua", 0));
    m_show.Start(false);
    EXPECT_EQ(m_listener.started, std::vector<int32_t>{0});
    // The first picture is already loaded when Start returns, before any update.
    const uintptr_t a = m_canvas.Handle("slides/a");
    ASSERT_NE(a, 0u);
    struct Case {
        float time;
        std::vector<std::pair<const char*, float>> draws;
    };
    // Each slide fades in over its first 0.75 seconds and out over its last 0.75. At 0.375 that
    // gives 0.375 / 0.75 = 0.5; at 3.8125 slide b has 0.1875 left, so 0.1875 / 0.75 = 0.25. At
    // exactly 2 one slide has gone and the next has not begun to show, so nothing is drawn.
    const Case cases[] = {
        {0.0f, {{"slides/a", 0.0f}}},
        {0.375f, {{"slides/a", 0.5f}}},
        {1.0f, {{"slides/a", 1.0f}}},
        {1.625f, {{"slides/a", 0.5f}}},
        {2.0f, {}},
        {2.375f, {{"slides/b", 0.5f}}},
        {3.0f, {{"slides/b", 1.0f}}},
        {3.8125f, {{"slides/b", 0.25f}}},
    };
    for (const Case& c : cases) {
        ExpectDrawsAt(c.time, c.draws);
        if (HasFatalFailure()) return;
    }
    // The first slide's picture went when the second faded in.
    EXPECT_EQ(m_canvas.live, 1);
    // Music at the start, the slide's cue once as it fades in.
    EXPECT_EQ(m_sound.calls, (std::vector<std::string>{"play theme", "play cue_a", "stop 11"}));
    while (m_show.IsPlaying()) m_show.Update(kStep);
    // The finished mark is cleared by reading it, so the frame that asks can act on the end of a
    // show once.
    EXPECT_TRUE(m_show.TakeFinished());
    EXPECT_FALSE(m_show.TakeFinished());
    EXPECT_EQ(m_canvas.live, 0);
    // The music took the first handle, 10, and is stopped last, when the whole show ends.
    EXPECT_EQ(m_sound.calls.back(), "stop 10");
    // The player tells the frame; the frame tells the listener.
    EXPECT_TRUE(m_listener.finished.empty());
}

TEST_F(LogoSlideshowTest, CrossfadeAtChosenTimes) {
    Lay({{"shows/three.lua", kThreeSlides}});
    ASSERT_TRUE(m_show.LoadConfig("shows/three.lua", 1));
    m_show.Start(true);
    struct Case {
        float time;
        std::vector<std::pair<const char*, float>> draws;
    };
    // The change from a to b takes 1.5 seconds centred on the boundary at 2, from 1.25 to 2.75: at
    // 1.625 b has (1.625 - 1.25) / 1.5 = 0.25. The older picture is drawn first and stays at full
    // alpha, so the black behind does not shine through. The first slide's fade in and the last
    // one's fade out still take 0.75: at 5.625 c has 0.375 / 0.75 = 0.5.
    const Case cases[] = {
        {0.375f, {{"slides/a", 0.5f}}},
        {1.0f, {{"slides/a", 1.0f}}},
        {1.625f, {{"slides/a", 1.0f}, {"slides/b", 0.25f}}},
        {2.375f, {{"slides/a", 1.0f}, {"slides/b", 0.75f}}},
        {3.0f, {{"slides/b", 1.0f}}},
        {5.625f, {{"slides/c", 0.5f}}},
    };
    for (const Case& c : cases) {
        ExpectDrawsAt(c.time, c.draws);
        if (HasFatalFailure()) return;
    }
    // No per-slide cues in this mode; only one picture is held at the end.
    EXPECT_TRUE(m_sound.calls.empty());
    // Handles were taken for three pictures by now, so the first two have been given back along
    // the way.
    EXPECT_EQ(m_canvas.live, 1);
}

TEST_F(LogoSlideshowTest, StepsAreClampedAndASkipEndsTheShow) {
    Lay({{"shows/two.lua", kTwoSlides}});
    ASSERT_TRUE(m_show.LoadConfig("shows/two.lua", 0));
    m_show.Start(false);
    struct Case {
        float delta;
        float advance;
    };
    // A step is held between 0 and 0.1 seconds, and NaN counts as 0, so a long stall cannot jump
    // over a slide and a bad delta cannot spoil the time. The five together advance 0.25 seconds,
    // well inside the four-second show.
    const Case cases[] = {{0.5f, 0.1f}, {-1.0f, 0.0f}, {NAN, 0.0f}, {0.05f, 0.05f}, {INFINITY, 0.1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        const float before = m_show.GetCurrentTime();
        m_show.Update(c.delta);
        EXPECT_NEAR(m_show.GetCurrentTime() - before, c.advance, 1e-6f);
    }
    EXPECT_TRUE(m_show.IsPlaying());
    // The request only sets a mark. The next update ends the show, clears the mark, sets the time
    // to -1 and gives the pictures back.
    m_show.RequestSkip();
    m_show.Update(kStep);
    EXPECT_FALSE(m_show.IsPlaying());
    EXPECT_FLOAT_EQ(m_show.GetCurrentTime(), -1.0f);
    EXPECT_FALSE(m_show.IsSkipRequested());
    // A skipped show is reported as finished in the same way as one that ran out.
    EXPECT_TRUE(m_show.TakeFinished());
    EXPECT_EQ(m_canvas.live, 0);
}

TEST_F(LogoSlideshowTest, PadButtonsSkipAfterASecondOrATenth) {
    Lay({{"shows/long.lua", "LogoSlideshow = { { pic = 'a', time_to_show = 20 } }"},
         {"shows/short.lua", "LogoSlideshow = { { pic = 'a', time_to_show = 4 } }"}});
    struct Case {
        const char* file;
        float time;
        uint32_t key;
        bool press;
        bool skips;
    };
    // A press skips once the show has run for one second or a tenth of its length, whichever is
    // less. For 20 seconds the tenth would be 2, so the limit is 1; for 4 seconds it is 0.4, so
    // 0.4375 skips and 0.375 does not. Releases do not skip, nor do keys 100 and 327, although 326
    // does.
    const Case cases[] = {
        {"shows/long.lua", 0.5f, 243, true, false},    {"shows/long.lua", 1.0f, 243, true, true},
        {"shows/short.lua", 0.4375f, 235, true, true}, {"shows/short.lua", 0.375f, 235, true, false},
        {"shows/short.lua", 1.0f, 243, false, false},  {"shows/short.lua", 1.0f, 100, true, false},
        {"shows/short.lua", 1.0f, 295, true, true},    {"shows/short.lua", 1.0f, 326, true, true},
        {"shows/short.lua", 1.0f, 327, true, false},   {"shows/short.lua", 1.0f, 277, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.time) + " key " + std::to_string(c.key));
        ASSERT_TRUE(m_show.LoadConfig(c.file, 0));
        m_show.Start(false);
        while (m_show.GetCurrentTime() < c.time) m_show.Update(kStep);
        // The result and the skip mark must agree: the call returns true just when it has asked
        // for the skip. No update runs here, so the show itself is still playing.
        EXPECT_EQ(m_show.HandlePadButton(c.key, c.press), c.skips);
        EXPECT_EQ(m_show.IsSkipRequested(), c.skips);
        // Ends this case's show, so the next one loads and starts from a stopped player.
        m_show.Stop();
    }
}

TEST_F(LogoSlideshowTest, TheDebugLinesFollowTheSlide) {
    Lay({{"shows/two.lua", kTwoSlides}});
    ASSERT_TRUE(m_show.LoadConfig("shows/two.lua", 0));
    m_show.Start(false);
    DrawsAt(1.0f);
    EXPECT_TRUE(m_text.lines.empty());
    test::CvarScope debug("cl_debugSlideshow", "1");
    // The first DrawsAt left the time at 1.0625, so this call makes no steps before its update,
    // and the line reads 1.06. One update gives exactly the four recorded lines.
    DrawsAt(1.0f);
    EXPECT_EQ(m_text.lines, (std::vector<std::string>{
                                "begin", "2,2 FFFFFFFF Time: 1.06 of 4.00",
                                "2,14 FFFFFFFF Slide 1 of 2, time_to_show = 2.00: ^2slides/a", "flush"}));
    // Lines pile up over all the updates on the way to 2.375, so the last four are the ones that
    // belong to it. The slide's text takes its alpha: 0.5 becomes 80 in the colour's top byte.
    DrawsAt(2.375f);
    // The last update's lines: the second slide fading in at alpha 0.5.
    ASSERT_GE(m_text.lines.size(), 4u);
    EXPECT_EQ(m_text.lines[m_text.lines.size() - 2],
              "2,14 80FFFFFF Slide 2 of 2, time_to_show = 2.00: ^2slides/b");
}

TEST_F(LogoSlideshowTest, StopPrevSoundFalseLeavesTheCuePlaying) {
    Lay({{"shows/keep.lua",
          "LogoSlideshow = { stop_prev_sound = false,\n"
          "  { pic = 'a', snd = 'one', time_to_show = 2 }, { pic = 'b', time_to_show = 2 } }"}});
    ASSERT_TRUE(m_show.LoadConfig("shows/keep.lua", 0));
    m_show.Start(false);
    // At 2.5 the second slide is showing, the point by which the cue would have been stopped under
    // the default setting.
    DrawsAt(2.5f);
    EXPECT_EQ(m_sound.calls, std::vector<std::string>{"play one"});
    // The setting concerns sound alone: the first picture has still been given back.
    EXPECT_EQ(m_canvas.live, 1);
    m_show.Stop();
    EXPECT_EQ(m_canvas.live, 0);
}

TEST(FitSlideTest, PicturesKeepTheirAspectAndAreCentred) {
    struct Case {
        uint32_t pw, ph, sw, sh;
        SlideRect expected;
    };
    // The scale is the smaller of the two ratios. For 256x128 on 800x600 it is 800 / 256 = 3.125,
    // so the height is 400 and (600 - 400) / 2 = 100 is left above and below. The right and bottom
    // values lie one past the last pixel. A zero size on either side gives an empty rectangle
    // instead of a division by zero.
    const Case cases[] = {
        {256, 128, 800, 600, {0, 100, 800, 500}}, // wide: bars above and below
        {128, 256, 800, 600, {250, 0, 550, 600}}, // tall: bars left and right
        {1024, 768, 800, 600, {0, 0, 800, 600}},  // same aspect: the whole screen
        {64, 64, 64, 64, {0, 0, 64, 64}},         {0, 128, 800, 600, {0, 0, 0, 0}},
        {256, 128, 0, 600, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pw) + "x" + std::to_string(c.ph) + " on " + std::to_string(c.sw) + "x" +
                     std::to_string(c.sh));
        const SlideRect r = FitSlide(c.pw, c.ph, c.sw, c.sh);
        EXPECT_EQ(r.x0, c.expected.x0);
        EXPECT_EQ(r.y0, c.expected.y0);
        EXPECT_EQ(r.x1, c.expected.x1);
        EXPECT_EQ(r.y1, c.expected.y1);
    }
}

// --- The game application's slideshow ---------------------------------------

class GameSlideshowTest : public LogoSlideshowTest {
protected:
    void SetUp() override {
        // The base registers the recording services before the application can use them. The
        // application has a slideshow of its own, which is given the same canvas; m_show stays
        // idle in these tests.
        LogoSlideshowTest::SetUp();
        m_app.GetSlideshow().SetCanvas(&m_canvas);
        SetGameApp(&m_app);
    }
    void TearDown() override {
        // The application's show must end while the canvas and the services still exist, so this
        // comes before the base's TearDown.
        m_app.GetSlideshow().Stop();
        SetGameApp(nullptr);
        LogoSlideshowTest::TearDown();
    }
    GameApp m_app{nullptr, nullptr};
};

TEST_F(GameSlideshowTest, EscapeSkipsAndTheToolModesFollowInThatFrame) {
    Lay({{"shows/two.lua", kTwoSlides}});
    ASSERT_TRUE(StartSlideshow(m_app, "shows/two.lua", 0, false));
    EXPECT_TRUE(m_app.IsSlideshowPlaying());
    // While a show plays the game is in the cinematic control mode.
    EXPECT_EQ(m_app.GetControlMode(), uint32_t(CONTROL_CINEMATIC));
    // A second show cannot start over a playing one.
    EXPECT_FALSE(StartSlideshow(m_app, "shows/two.lua", 1, true));
    m_app.Frame();
    EXPECT_TRUE(m_app.IsSlideshowPlaying());
    // A frame during the show moves the show on but starts no level.
    EXPECT_TRUE(m_world.calls.empty());

    // The press does nothing; the release skips.
    m_app.OnKey(KernelEvent{EV_GAME_KEY_DOWN, 27, 0});
    EXPECT_FALSE(m_app.GetSlideshow().IsSkipRequested());
    m_app.OnKey(KernelEvent{EV_GAME_KEY_UP, 27, 0});
    EXPECT_TRUE(m_app.GetSlideshow().IsSkipRequested());
    // One frame both ends the show and goes on to what follows it, so no empty frame comes
    // between.
    m_app.Frame();
    EXPECT_FALSE(m_app.IsSlideshowPlaying());
    // The tool modes (value 0) ran in the same frame: the empty world started.
    EXPECT_EQ(m_world.calls, (std::vector<std::string>{"prepare", "start"}));
    EXPECT_EQ(m_canvas.live, 0);
}

TEST_F(GameSlideshowTest, AShowWithoutSlidesRunsTheToolModesAtOnce) {
    // The logo file is there but has no slides, so the load is refused and Init goes straight on,
    // without a Frame call.
    Lay({{"gamedata/LogoSlides.lua", "LogoSlideshow = {}"}, {"scripts/Gamepad.lua", ""}});
    m_app.Init();
    EXPECT_FALSE(m_app.IsSlideshowPlaying());
    EXPECT_EQ(m_world.calls, (std::vector<std::string>{"prepare", "start"}));
    m_app.Shutdown();
}

TEST_F(GameSlideshowTest, TheLogosPlayBeforeTheToolModes) {
    Lay({{"gamedata/LogoSlides.lua", kTwoSlides}, {"scripts/Gamepad.lua", ""}});
    m_app.Init();
    EXPECT_TRUE(m_app.IsSlideshowPlaying());
    EXPECT_TRUE(m_world.calls.empty());
    // 4 seconds of slides at 0.1 second a frame at most.
    FrameDeltaScope delta(0.5f);
    // The bound of 100 ends the loop should the show fail to finish. The delta of 0.5 is cut to
    // 0.1 by the player, so four seconds need at least 40 frames; fewer would mean that the cut
    // was not applied.
    int frames = 0;
    while (m_app.IsSlideshowPlaying() && frames < 100) {
        m_app.Frame();
        ++frames;
    }
    EXPECT_FALSE(m_app.IsSlideshowPlaying());
    EXPECT_GE(frames, 40);
    EXPECT_EQ(m_world.calls, (std::vector<std::string>{"prepare", "start"}));
    m_app.Shutdown();
}

// --- A slide on the OpenGL layer (headless, the laid-out data) ---------------

constexpr int32_t kGlWidth = 640;
constexpr int32_t kGlHeight = 480;

// Draws a slide with the application's real canvas on a hidden window, where the tests above stop
// at recorded calls.
class SlideshowGlTest : public test::GlGameFixture {
protected:
    static void SetUpTestSuite() { StartSuite("/tmp/kyv-slideshow-gl-XXXXXX"); }

    void SetUp() override {
        OpenDevice("slides", kGlWidth, kGlHeight);
        // Without a device neither the script server nor the application is set up, and TearDown
        // finds no window.
        if (DeviceMissing()) return;
        ASSERT_TRUE(GetScriptServer().Init()) << GetScriptServer().GetLastMessage();
        SetGameApp(&m_app);
    }
    void TearDown() override {
        SetGameApp(nullptr);
        if (m_window) {
            // The device is bound first because stopping the show releases real pictures. The
            // renderer then shuts down while its window still exists, and the window goes last.
            rend::BindDeviceToCurrentThread();
            m_app.GetSlideshow().Stop();
            m_render->Shutdown();
            rend::SetMainWindow(nullptr);
            SDL_DestroyWindow(m_window);
        }
        GetScriptServer().Shutdown();
    }

    // The screen variables match the window, so the fitted rectangle can be read off in window
    // pixels.
    test::CvarScope m_screenWidth{"r_width", "640"};
    test::CvarScope m_screenHeight{"r_height", "480"};
    GameApp m_app{nullptr, nullptr};
};

// The bundled logos: 256x128 pictures blending from the top-left colour to
// the bottom-right one. On a 4:3 screen the picture fills the width and
// leaves black bars above and below.
TEST_F(SlideshowGlTest, AWideSlideIsFittedAndCentred) {
    ASSERT_TRUE(StartSlideshow(m_app, kLogoSlidesFile, 0, false));
    {
        FrameDeltaScope delta(0.1f);
        // The game's frames until the first slide shows fully (0.75 s).
        for (int i = 0; i < 9; ++i) m_app.Frame();
    }
    ASSERT_TRUE(m_app.IsSlideshowPlaying());
    // Nine frames of 0.1 give about 0.9 seconds, past the 0.75 second fade in, so the colours
    // below are not dimmed.
    ASSERT_GE(m_app.GetSlideshow().GetCurrentTime(), 0.75f);

    // One more frame as the slideshow frame draws it, read before the present.
    ASSERT_TRUE(rend::BindDeviceToCurrentThread());
    // The slide has to be drawn before the command buffers are swapped, so that its commands are
    // among those executed here. The clear to black happens ahead of them and leaves the bars. The
    // pixels are read before Present, after which OpenGL does not promise the back buffer's
    // contents.
    m_app.GetSlideshow().Update(0.1f);
    rend::BeginScene();
    rend::ClearNow(0xFF000000u, 6);
    rend::SwapCommandBuffers();
    rend::ExecuteCommands();
    const std::vector<uint32_t> px = rend::test::ReadBackRenderTarget();
    rend::EndFrame();
    rend::Present();
    rend::ReleaseDeviceFromCurrentThread();
    ASSERT_EQ(px.size(), size_t(kGlWidth) * kGlHeight);

    // Scale 2.5: 640x320 from y 80 to 400.
    const auto at = [&](int x, int y) { return px[size_t(y) * kGlWidth + size_t(x)]; };
    // Allows 4 steps a channel for filtering and rounding. The expected middle is the mean of the
    // two corner colours: for red (0x1A + 0xB2) / 2 = 0x66.
    const auto near = [](uint32_t got, int r, int g, int b) {
        const int gr = int((got >> 16) & 255), gg = int((got >> 8) & 255), gb = int(got & 255);
        return std::abs(gr - r) <= 4 && std::abs(gg - g) <= 4 && std::abs(gb - b) <= 4;
    };
    // The bars cover rows 0 to 79 and 400 to 479. Rows 77 and 403 stay a few pixels clear of the
    // picture's filtered edge, so exact black can be asked for.
    for (int y : {0, 40, 77, 403, 440, 479}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(at(320, y), 0u);
        EXPECT_EQ(at(5, y), 0u);
    }
    // The middle is halfway between 0x1A2A6C and 0xB21F1F.
    EXPECT_TRUE(near(at(320, 240), 0x66, 0x24, 0x45)) << std::hex << at(320, 240);
    // Inside the picture near its top-left and bottom-right corners.
    EXPECT_TRUE(near(at(2, 82), 0x1A, 0x2A, 0x6C)) << std::hex << at(2, 82);
    // The picture's last pixel is at (639, 399). Two pixels inside it the blend has barely moved
    // from the corner's colour.
    EXPECT_TRUE(near(at(637, 397), 0xB2, 0x1F, 0x1F)) << std::hex << at(637, 397);
}

// --- End to end, headless ----------------------------------------------------

class SlideshowRun : public test::GameRun {};

TEST_F(SlideshowRun, ASceneThatDoesNotLoadIsLoggedAndTheGameGoesOn) {
    // The exit code must still be 0: the failed scene is logged, the game runs on, and the queued
    // quit ends it in the ordinary way.
    ASSERT_EQ(Run({"-skiplogos", "-s", "nosuchmap", "-concmd", "wait 5; quit", "-logFull"}), 0) << Stderr();
    const std::string log = GameLog();
    EXPECT_NE(log.find("Failed to load and initialize scene!!!!!"), std::string::npos) << log;
    // With the logos skipped not even a start line may appear.
    EXPECT_EQ(log.find("Slideshow: "), std::string::npos) << log;
}

TEST_F(SlideshowRun, TheLogosPlayBeforeTheCommandLinesWaitRuns) {
    // The command buffer does not run while the slideshow plays, so the
    // quit comes five game frames after the logos and the tool modes.
    ASSERT_EQ(Run({"-concmd", "wait 5; quit", "-logFull"}), 0) << Stderr();
    const std::string log = GameLog();
    const size_t started = log.find("Slideshow: 'gamedata/LogoSlides.lua' started, 2 slides");
    const size_t ended = log.find("Slideshow: 'gamedata/LogoSlides.lua' ended");
    const size_t tools = log.find("Tool modes: start screen");
    // All three must be found before they are compared, since npos is the largest value and a
    // missing line would pass as a later one.
    ASSERT_NE(started, std::string::npos) << log;
    ASSERT_NE(ended, std::string::npos) << log;
    ASSERT_NE(tools, std::string::npos) << log;
    EXPECT_LT(started, ended);
    EXPECT_LT(ended, tools);
}

} // namespace
} // namespace kyv

// The video player over files the video generator writes, served by the file
// server from a folder of the test's own, without a render device: Play's
// failures and their lines, the hand-off of frames between the decoding
// thread and the game thread, the volume of the sound cvars, and what the
// listener hears.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/LogCapture.h"
#include "../support/TempDataFolder.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "platform/audio/AudioEngine.h"
#include "sound/VideoPlayer.h"
#include "tools/videogen/VideoGen.h"

namespace kyv {
extern Cvar s_soundEnable;
extern Cvar s_masterVolume;
extern Cvar s_fxVolume;
} // namespace kyv

namespace {

using namespace kyv;
using namespace kyv::test;

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Keeps clips small and quick to write. At the 25 frames a second these tests count on, 3 frames
// last 0.12 s and 50 last 2 s. Tests that need a sound voice pass a tone.
videogen::VideoRecipe SmallLossless(int32_t width, int32_t height, int32_t frames, double toneHz = 0.0) {
    videogen::VideoRecipe recipe;
    recipe.codec = videogen::VideoCodec::Ffv1;
    recipe.width = width;
    recipe.height = height;
    recipe.frameCount = frames;
    recipe.movingSquare = false;
    recipe.toneHz = toneHz;
    return recipe;
}

// Turns each callback into a line of text, so a test compares the whole sequence, order included,
// with one vector.
class RecordingListener final : public VideoPlayerListener {
public:
    void OnStarted(int32_t value) override { heard.push_back("started " + std::to_string(value)); }
    void OnFinished(int32_t value, bool stoppedByUser) override {
        heard.push_back("finished " + std::to_string(value) + (stoppedByUser ? " by user" : " at end"));
        // Runs after the line is recorded and still inside the player's callback, so a test can
        // call back into the player from there.
        if (onFinished) onFinished();
    }
    std::vector<std::string> heard;
    std::function<void()> onFinished;
};

class VideoPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<LogCapture>();
        ASSERT_TRUE(m_folder.Create("kyv-video"));
        m_folder.Put("videos/short.mkv", videogen::WriteVideo(SmallLossless(32, 24, 3), nullptr));
        m_folder.Put("videos/long.mkv", videogen::WriteVideo(SmallLossless(32, 24, 50, 440.0), nullptr));
        ASSERT_TRUE(m_folder.Index());
        m_player.Init();
        m_player.SetListener(&m_listener);
    }
    void TearDown() override {
        // The player stops before the file server and the folder go, since a clip left playing may
        // still be reading its file.
        m_player.Shutdown();
        GetFileServer()->Shutdown();
        m_folder.Remove();
        SetCvar("s_soundEnable", "1");
        SetCvar("s_masterVolume", "0.75");
        SetCvar("s_fxVolume", "0.75");
    }
    static void SetCvar(const char* name, const char* value) {
        // A name other than the first two falls through to s_fxVolume, so a misspelt one would
        // quietly change the effects volume.
        Cvar* cvar = std::string(name) == "s_soundEnable"    ? &s_soundEnable
                     : std::string(name) == "s_masterVolume" ? &s_masterVolume
                                                              : &s_fxVolume;
        ASSERT_TRUE(cvar->SetFromString(value)) << name;
    }
    // Updates until a frame is ready (at most two seconds).
    bool WaitForFrame() {
        // The loop needs no sleep, because Update itself waits a short while for the decoding
        // thread. The 0.01 is the frame time it is told, not the time it takes.
        for (int i = 0; i < 60; ++i)
            if (m_player.Update(0.01f)) return true;
        return false;
    }
    // Searches the lines of every level captured since the last Clear, so a test that checks one
    // step at a time has to clear first.
    bool Logged(const std::string& text) const {
        for (const std::string& line : m_log->Texts())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    std::unique_ptr<LogCapture> m_log;
    TempDataFolder m_folder;
    DShowVideoDecoder m_player;
    RecordingListener m_listener;
};

TEST_F(VideoPlayerTest, PlayFailuresLogTheirStepAndPlayNothing) {
    videogen::Bytes cut = videogen::WriteVideo(SmallLossless(32, 24, 3), nullptr);
    // 64 bytes leave no more than the beginning of the container, so the file is found but cannot
    // be opened as a video.
    cut.resize(64);
    m_folder.Put("videos/cut.mkv", cut);
    m_folder.Put("videos/wide.mkv", videogen::WriteVideo(SmallLossless(1281, 720, 1), nullptr));
    videogen::VideoRecipe soundOnly = SmallLossless(32, 24, 3, 440.0);
    soundOnly.withVideo = false;
    m_folder.Put("videos/tone.mkv", videogen::WriteVideo(soundOnly, nullptr));
    // Data files that would have the reader open other files.
    const std::string real = m_folder.DataPath("videos/short.mkv");
    // The list names an existing, playable file by its full path, so a reader that followed it
    // would succeed. The failure expected below therefore shows that the list itself is refused.
    m_folder.Put("videos/list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + real +
                                         "\n#EXT-X-ENDLIST\n");
    // The concat script's name is taken from the working folder, the
    // executable folder after Index.
    const videogen::Bytes shortVideo = videogen::WriteVideo(SmallLossless(32, 24, 3), nullptr);
    // With this copy in place the name in the script resolves, so the refusal cannot come from a
    // missing file. The temporary stream is closed at the end of the statement, before anything
    // reads the file.
    std::ofstream(m_folder.Root() + "/exe/short.mkv", std::ios::binary)
        .write(reinterpret_cast<const char*>(shortVideo.data()), std::streamsize(shortVideo.size()));
    m_folder.Put("videos/joined.txt", "ffconcat version 1.0\nfile 'short.mkv'\n");
    // A name one character too long; the file its first kMaxVideoPathLength
    // characters name is there and plays.
    const std::string cutName = "videos/" + std::string(kMaxVideoPathLength - 7, 'n');
    m_folder.Put(cutName, videogen::WriteVideo(SmallLossless(32, 24, 3), nullptr));
    const std::string longName = cutName + "x";
    ASSERT_TRUE(m_folder.Index());
    // Without this check the long name could fail below merely because the shortened one does not
    // play either.
    ASSERT_TRUE(m_player.Play(cutName.c_str(), 1)); // the file the long name would be cut to
    m_player.Shutdown();
    m_player.Init();
    m_player.SetListener(&m_listener);
    // The Play above was heard as a start; cleared, the list must stay empty through the failing
    // cases.
    m_listener.heard.clear();

    struct Case {
        const char* file;
        std::vector<std::string> lines;
    };
    // The lines stop at "(hr = " because the code that follows is not part of what is tested.
    // Where two lines are expected, the first gives the cause and the second the step of Play that
    // failed.
    const Case cases[] = {
        {"videos/missing.mkv", {"DShowVideoDecoder::Play: Could not load specified video file: videos/missing.mkv (hr = "}},
        {"videos/wide.mkv",
         {"Video resolution (1281x720) is too big, maximum 1280x720 allowed",
          "DShowVideoDecoder::Play: Couldn't set output pins"}},
        {"videos/tone.mkv",
         {"Video: 'videos/tone.mkv' has no video stream", "DShowVideoDecoder::Play: Couldn't set output pins"}},
        {"videos/cut.mkv", {"DShowVideoDecoder::Play: Could not load specified video file: videos/cut.mkv (hr = "}},
        {"videos/list.m3u8", {"DShowVideoDecoder::Play: Could not load specified video file: videos/list.m3u8 (hr = "}},
        {"videos/joined.txt", {"DShowVideoDecoder::Play: Could not load specified video file: videos/joined.txt (hr = "}},
        {longName.c_str(), {"DShowVideoDecoder::Play: Could not load specified video file: " + longName + " (hr = "}},
    };
    for (const Case& c : cases) {
        m_log->Clear();
        EXPECT_FALSE(m_player.Play(c.file, 1)) << c.file;
        for (const std::string& line : c.lines) EXPECT_TRUE(Logged(line)) << c.file << ": " << line;
        // The exact count also catches an error logged twice, or an extra one the list does not
        // name.
        EXPECT_EQ(m_log->Texts(LOG_ERROR).size(), c.lines.size()) << c.file;
        EXPECT_FALSE(Logged("Video: playing")) << c.file;
        EXPECT_FALSE(m_player.Poll()) << c.file;
    }
    EXPECT_TRUE(m_listener.heard.empty());
    // The largest size plays.
    m_folder.Put("videos/largest.mkv", videogen::WriteVideo(SmallLossless(1280, 720, 1), nullptr));
    // The file was added after the last Index, so the folder is indexed again before Play looks
    // for it.
    ASSERT_TRUE(m_folder.Index());
    EXPECT_TRUE(m_player.Play("videos/largest.mkv", 1));
    EXPECT_TRUE(Logged("Video: playing 'videos/largest.mkv' (1280x720)"));
}

TEST_F(VideoPlayerTest, AFrameTheGameDoesNotTakeWithin30MsIsDropped) {
    UnlockedHeap heap("test", 1u << 20);
    // consumed begins set, as if an earlier frame had been taken, so the first RenderSample need
    // not wait. Both events reset themselves when a wait succeeds, so one Set lets one frame
    // through.
    os::Event ready(os::Event::Reset::Auto, false), consumed(os::Event::Reset::Auto, true);
    TextureRenderer renderer(heap, ready, consumed);
    video::VideoFormat format;
    format.width = 4;
    format.height = 2;
    ASSERT_TRUE(renderer.SetFormat(format));
    // 4 x 2 pixels of 4 bytes each.
    ASSERT_EQ(renderer.GetFrameBufferSize(), 32u);
    std::vector<uint8_t> frame(64, 0xAB); // larger than the buffer: only the buffer's size is copied
    renderer.RenderSample(frame.data(), frame.size());
    EXPECT_TRUE(ready.Wait(0));
    const Clock::time_point start = Clock::now();
    frame.assign(64, 0xCD);
    renderer.RenderSample(frame.data(), frame.size()); // nobody consumed the first
    // The dropped frame costs the decoding thread the full wait; the 1 ms allows for the clock's
    // rounding.
    EXPECT_GE(MillisecondsSince(start), kHandOffWaitMs - 1.0);
    EXPECT_EQ(renderer.GetFramesDropped(), 1u);
    // The drop left the buffer alone: it still holds the first frame, not part of the second.
    EXPECT_EQ(renderer.GetFrameBuffer()[0], 0xAB);
    consumed.Set();
    renderer.RenderSample(frame.data(), frame.size());
    // Two and not three: the dropped frame does not count as received. Byte 31 is the last of the
    // 32, so the new frame was copied to its end.
    EXPECT_EQ(renderer.GetFramesReceived(), 2u);
    EXPECT_EQ(renderer.GetFrameBuffer()[31], 0xCD);
}

TEST_F(VideoPlayerTest, ACopyOfTheFrameBufferNeverMixesTwoFrames) {
    // After a resume the game copies without waiting for frame-ready, so the
    // decoding thread may be writing the buffer at that moment.
    UnlockedHeap heap("test", 1u << 20);
    os::Event ready(os::Event::Reset::Auto, false), consumed(os::Event::Reset::Auto, true);
    TextureRenderer renderer(heap, ready, consumed);
    video::VideoFormat format;
    format.width = 256;
    format.height = 256;
    ASSERT_TRUE(renderer.SetFormat(format));
    const size_t size = renderer.GetFrameBufferSize();
    std::atomic<bool> done{false};
    std::thread decoding([&] {
        // Each frame is one byte value throughout, so a copy that holds two different bytes must
        // come from two frames.
        const std::vector<uint8_t> even(size, 0x11), odd(size, 0x22);
        for (int i = 0; i < 300; ++i) {
            // Stands in for the game taking the frame. Without it nearly all of the 300 calls
            // would wait and then drop their frame, and the buffer would hardly be written while
            // it is copied.
            consumed.Set();
            renderer.RenderSample((i & 1 ? odd : even).data(), size);
        }
        done = true;
    });
    std::vector<uint8_t> copy(size);
    uint32_t copies = 0, mixed = 0;
    // The second condition makes sure of at least one copy, even when the decoding thread is done
    // before this loop begins.
    while (!done || copies == 0) {
        renderer.CopyFrame(copy.data(), size_t(format.width) * 4u);
        ++copies;
        // Comparing with the first byte is enough, since a whole frame has a single value; the
        // bool adds 0 or 1.
        mixed += std::any_of(copy.begin(), copy.end(), [&](uint8_t b) { return b != copy.front(); });
    }
    decoding.join();
    EXPECT_EQ(mixed, 0u) << "of " << copies << " copies";
}

TEST_F(VideoPlayerTest, TheClipEndsOnlyAfterItsSoundHasPlayed) {
    std::string reason;
    std::unique_ptr<audio::AudioEngine> engine = audio::AudioEngine::OpenLoopback(44100, &reason);
    ASSERT_NE(engine, nullptr) << reason;
    m_folder.Put("videos/tone.mkv", videogen::WriteVideo(SmallLossless(32, 24, 10, 440.0), nullptr)); // 0.4 s
    ASSERT_TRUE(m_folder.Index());
    // Full volume keeps the tone well above the threshold that counts a sample as sounding.
    SetCvar("s_soundEnable", "1");
    SetCvar("s_masterVolume", "1");
    SetCvar("s_fxVolume", "1");
    ASSERT_TRUE(m_player.Play("videos/tone.mkv", 1));
    ASSERT_TRUE(m_player.HasSoundVoice());
    // A mixer at half the wall clock's pace: at the last frame's hand-over
    // most of the sound is still decoded or queued, not yet played.
    const Clock::time_point start = Clock::now();
    uint64_t mixed = 0, sounding = 0;
    std::vector<float> out;
    // The bound keeps a clip that never ends from hanging the test; the check after the loop then
    // fails.
    for (int i = 0; i < 5000 && m_player.Poll(); ++i) {
        if (m_player.Update(0.01f)) m_player.DrawFrame();
        // 22.05 frames per millisecond is half of 44100 a second, so the 0.4 s of sound take about
        // 0.8 s to play.
        const uint64_t due = uint64_t(MillisecondsSince(start) * 22.05);
        if (due <= mixed) continue;
        // A long stall is made up over several rounds: 8820 frames due become 4096, 4096 and 628,
        // less than what falls due meanwhile.
        const uint32_t frames = uint32_t(std::min<uint64_t>(due - mixed, 4096));
        out.assign(size_t(frames) * 2, 0.0f);
        ASSERT_TRUE(engine->Render(out.data(), frames));
        mixed += frames;
        // Looks at the left channel. A sine passes through zero, so a few samples of the tone
        // itself stay under the threshold.
        for (uint32_t f = 0; f < frames; ++f) sounding += std::abs(out[f * 2]) > 1e-3f;
    }
    EXPECT_FALSE(m_player.Poll());
    EXPECT_TRUE(Logged("Video: 'videos/tone.mkv' finished after "));
    // The clip holds 0.4 x 44100 = 17640 frames of sound, of which 14994 must be heard. The 15%
    // margin covers the samples near zero, while an end at the last picture would lose far more.
    EXPECT_GE(sounding, uint64_t(0.85 * 0.4 * 44100)) << "of " << mixed << " frames mixed";
}

TEST_F(VideoPlayerTest, PauseStopsTheClockAndTheFirstUpdateAfterResumeAnswersAtOnce) {
    ASSERT_TRUE(m_player.Play("videos/long.mkv", 1));
    ASSERT_TRUE(WaitForFrame());
    // The frame was not drawn: the decoding thread cannot hand over another.
    EXPECT_FALSE(m_player.Update(0.01f));

    m_player.HandleEvent(KernelEvent{EV_PAUSE, 0, 0});
    EXPECT_TRUE(m_player.IsPaused());
    const double position = m_player.GetGraph().GetPosition();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // Exact equality is meant: a stopped clock gives the same value twice, and 60 ms is longer
    // than one 40 ms frame.
    EXPECT_EQ(m_player.GetGraph().GetPosition(), position);

    m_player.HandleEvent(KernelEvent{EV_RESUME, 0, 0});
    const Clock::time_point start = Clock::now();
    // No new frame can have been handed over, so the answer stands for the one still in the
    // buffer.
    EXPECT_TRUE(m_player.Update(0.01f));
    // Being clearly under the hand-off wait shows that Update did not wait for a signal and time
    // out.
    EXPECT_LT(MillisecondsSince(start), kHandOffWaitMs - 10.0);
    EXPECT_GE(m_player.GetGraph().GetPosition(), position);
    // Drawing releases the buffer, without which the decoding thread could not deliver the frame
    // awaited next.
    m_player.DrawFrame();
    EXPECT_TRUE(WaitForFrame()); // frames flow again
    EXPECT_TRUE(m_player.Poll());
}

TEST_F(VideoPlayerTest, TheVolumeFollowsTheSoundCvars) {
    std::string reason;
    std::unique_ptr<audio::AudioEngine> engine = audio::AudioEngine::OpenLoopback(44100, &reason);
    ASSERT_NE(engine, nullptr) << reason;
    ASSERT_TRUE(m_player.Play("videos/long.mkv", 1));
    ASSERT_TRUE(m_player.HasSoundVoice());
    struct Case {
        const char *enable, *master, *fx;
        int32_t volume;
    };
    // The volume is 1000 x log2(master x fx), kept at -10000 or above. 0.001 x 0.001 would give
    // about -19932 and so lands on the floor, and a zero takes the floor as well, having no
    // logarithm.
    const Case cases[] = {
        {"0", "0.75", "0.75", -10000}, // sound off
        {"1", "0.75", "0.75", -830},   // 1000 x log2(0.5625)
        {"1", "0", "0.75", -10000},
        {"1", "0.75", "0", -10000},
        {"1", "1", "1", 0},
        {"1", "0.001", "0.001", -10000}, // below the floor
    };
    for (const Case& c : cases) {
        SetCvar("s_soundEnable", c.enable);
        SetCvar("s_masterVolume", c.master);
        SetCvar("s_fxVolume", c.fx);
        EXPECT_EQ(ComputeVideoVolume(), c.volume) << c.enable << " " << c.master << " " << c.fx;
        // The voice takes up the new volume during Update, so the gain is read after it.
        m_player.Update(0.0f);
        // The volume counts hundredths of a decibel: -830 is -8.3 dB, and 10^(-830 / 2000) is a
        // gain of about 0.385. The floor is taken as full silence, not as the tiny gain the
        // formula would give.
        const float gain = c.volume <= kVideoVolumeSilent ? 0.0f : float(std::pow(10.0, c.volume / 2000.0));
        EXPECT_NEAR(m_player.GetSoundGain(), gain, 1e-4f) << c.volume;
    }
    m_player.Stop(); // the voice goes before the engine
}

TEST_F(VideoPlayerTest, TheListenerHearsTheStartAndHowTheVideoEnded) {
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures, which is why the player
        // and the listener come in as arguments.
        void (*run)(DShowVideoDecoder& player, RecordingListener& listener);
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"start", [](DShowVideoDecoder& player, RecordingListener&) { player.Play("videos/long.mkv", 7); }, {"started 7"}},
        {"user stop",
         [](DShowVideoDecoder& player, RecordingListener&) {
             player.Play("videos/long.mkv", 7);
             player.Stop();
             player.Stop(); // nothing plays any more: nothing more to hear
         },
         {"started 7", "finished 7 by user"}},
        {"end",
         [](DShowVideoDecoder& player, RecordingListener&) {
             // The negative number shows that the value reaches the listener unchanged, whatever
             // its sign.
             player.Play("videos/short.mkv", -1);
             for (int i = 0; i < 200 && player.Poll(); ++i)
                 if (player.Update(0.01f)) player.DrawFrame();
         },
         {"started -1", "finished -1 at end"}},
        {"play over a playing video",
         [](DShowVideoDecoder& player, RecordingListener&) {
             player.Play("videos/long.mkv", 7);
             // The old video's end must be heard before the new one's start, and it counts as
             // stopped by the user.
             player.Play("videos/short.mkv", 8);
         },
         {"started 7", "finished 7 by user", "started 8"}},
        {"stop without a video", [](DShowVideoDecoder& player, RecordingListener&) { player.Stop(); }, {}},
        {"a listener that plays while Play stops the video before",
         [](DShowVideoDecoder& player, RecordingListener& listener) {
             player.Play("videos/long.mkv", 7);
             // This runs inside the second Play, while it stops the first video. The nested Play
             // is refused and leaves no "started 9", and the outer one goes on to start its own
             // clip.
             listener.onFinished = [&] { EXPECT_FALSE(player.Play("videos/long.mkv", 9)); };
             player.Play("videos/short.mkv", 8);
             // Left in place, it would run again at the next finish that is heard.
             listener.onFinished = nullptr;
         },
         {"started 7", "finished 7 by user", "started 8"}},
    };
    for (const Case& c : cases) {
        m_listener.heard.clear();
        c.run(m_player, m_listener);
        EXPECT_EQ(m_listener.heard, c.heard) << c.name;
        m_player.Shutdown(); // ends what a case left playing, unheard
        m_player.Init();
        // Set again for each case, because the player does not keep its listener through Shutdown
        // and Init.
        m_player.SetListener(&m_listener);
    }
    // The log is not cleared between cases, so these lines may come from any of them. They differ
    // by how the clip ended: "finished" at its end, "stopped" when cut short.
    EXPECT_TRUE(Logged("Video: 'videos/short.mkv' finished after "));
    EXPECT_TRUE(Logged("Video: 'videos/long.mkv' stopped after "));
}

} // namespace

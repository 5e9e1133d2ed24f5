// The game's video frame without a render device: nothing is drawn, but the
// video's play time and its sound go on.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/VideoFrame.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "platform/audio/AudioEngine.h"
#include "render/RenderDevice.h"
#include "sound/VideoPlayer.h"
#include "support/TempDataFolder.h"
#include "tools/videogen/VideoGen.h"

namespace kyv {
// Declared outside the unnamed namespace below: inside it these would name separate internal
// variables and fail to link.
extern Cvar s_soundEnable;
extern Cvar s_masterVolume;
extern Cvar s_fxVolume;
namespace {

TEST(VideoFrameWithoutDevice, ThePlayTimeAndTheSoundGoOn) {
    ASSERT_EQ(rend::Globals().device, nullptr);
    if (!GetLogDispatcher()) CreateLogDispatcher();
    test::TempDataFolder folder;
    ASSERT_TRUE(folder.Create("kyv-video-frame"));
    videogen::VideoRecipe recipe;
    recipe.codec = videogen::VideoCodec::Ffv1;
    recipe.width = 32;
    recipe.height = 24;
    recipe.frameCount = 25;
    // The recipe's tone setting stays at its default, and the loudness check at the end depends on
    // that default being audible.
    recipe.movingSquare = false;
    folder.Put("videos/tone.mkv", videogen::WriteVideo(recipe, nullptr));
    ASSERT_TRUE(folder.Index());
    std::string reason;
    std::unique_ptr<audio::AudioEngine> engine = audio::AudioEngine::OpenLoopback(44100, &reason);
    ASSERT_NE(engine, nullptr) << reason;

    ASSERT_TRUE(s_soundEnable.SetFromString("1"));
    ASSERT_TRUE(s_masterVolume.SetFromString("1"));
    ASSERT_TRUE(s_fxVolume.SetFromString("1"));
    VideoPlayer& player = GetVideoPlayer();
    player.Init();
    ASSERT_TRUE(player.Play("videos/tone.mkv", 0));
    // Ten steps of 0.02 s make the 0.2 s expected below. The sleeps give the decoding thread real
    // time to deliver sound; they last at least 200 ms and usually overrun, so the tight 1e-4
    // tolerance holds only if play time adds up the steps passed in.
    for (int i = 0; i < 10; ++i) {
        RunVideoFrame(0.02f);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NEAR(player.GetPlayTime(), 0.2f, 1e-4f);
    // Two floats per sample frame for stereo: 4096 frames at 44100 Hz are about 93 ms of mix.
    std::vector<float> out(4096 * 2);
    ASSERT_TRUE(engine->Render(out.data(), 4096));
    float loudest = 0.0f;
    for (float sample : out) loudest = std::max(loudest, std::abs(sample));
    EXPECT_GT(loudest, 0.01f) << "the sound did not reach the mix";

    player.Shutdown(); // the voice goes before the engine
    // The cvars are global, so full volume would otherwise carry over into later tests of the same
    // process.
    s_masterVolume.SetFromString("0.75");
    s_fxVolume.SetFromString("0.75");
    engine.reset();
    GetFileServer()->Shutdown();
    folder.Remove();
}

} // namespace
} // namespace kyv

// The bundled demo video played by the game, run headless: the log tells its
// size, its length and its frames, and with OpenAL Soft's wave backend its
// 440 Hz tone reaches the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "../support/GameRun.h"
#include "../support/WaveAnalysis.h"

namespace {

using namespace kyv;
using namespace kyv::test;

class VideoEndToEnd : public GameRun {};

// The seconds and frames of the log's line "Video: '<name>' finished after
// S s, N frames shown"; -1 and 0 without one.
struct VideoEnd {
    double seconds = -1.0;
    unsigned frames = 0;
};

VideoEnd ReadVideoEnd(const std::string& log, const std::string& name) {
    VideoEnd end;
    const std::string marker = "Video: '" + name + "' finished after ";
    const size_t at = log.find(marker);
    if (at != std::string::npos)
        std::sscanf(log.c_str() + at + marker.size(), "%lf s, %u frames shown", &end.seconds, &end.frames);
    return end;
}

TEST_F(VideoEndToEnd, TheDemoVideoPlaysToItsEndWithItsTone) {
    const std::string wav = m_root + "/out.wav";
    const std::string conf = m_root + "/alsoft.conf";
    std::ofstream(conf) << "[general]\ndrivers = wave\n[wave]\nfile = " << wav << "\n";
    m_soundEnvironment = {"ALSOFT_CONF=" + conf};
    ASSERT_EQ(Run({"-multiCopies", "-logFull", "-skiplogos", "-concmd",
                   "wait 2; playVideo videos/demo.webm; wait 5; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_NE(log.find("Video: playing 'videos/demo.webm' (640x360)"), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed to play"), std::string::npos) << log;
    const VideoEnd end = ReadVideoEnd(log, "videos/demo.webm");
    EXPECT_GE(end.seconds, 2.8) << log;
    EXPECT_GE(end.frames, 40u) << log;

    const WaveSamples out = ReadWaveMix(wav);
    const long loudest = LoudestSecond(out);
    ASSERT_GE(loudest, 0) << "no sound in " << wav;
    const double tone = PowerAt(out.mono, size_t(loudest), out.rate, 440.0, out.rate);
    EXPECT_GE(tone, 10.0 * PowerAt(out.mono, size_t(loudest), out.rate, 300.0, out.rate));
    EXPECT_GE(tone, 10.0 * PowerAt(out.mono, size_t(loudest), out.rate, 600.0, out.rate));
}

} // namespace

// The game's particle service: the program's service is the storage's, and
// the real program opens the demo level with every bundled effect loaded,
// the beams started and no particle error.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/GameParticles.h"
#include "app/Services.h"
#include "support/GameRun.h"

namespace kyv {
namespace {

TEST(ParticlesService, TheProgramsParticleServiceIsTheStorages) {
    ParticleService& service = *GetGameServices().particles;
    EXPECT_EQ(&service, &GetGameParticles());
    // Nothing started: no storage, and the frame's calls do nothing.
    EXPECT_FALSE(service.Exists());
    service.UpdateOneShotEffects(0.1f);
    service.ClearOneShotEffects();
    service.Draw();
    EXPECT_FALSE(service.Reload("demo/fountain"));
}

using ParticlesRun = test::GameRun;

TEST_F(ParticlesRun, TheDemoLevelRunsWithEveryEffectLoadedAndNoParticleError) {
    ASSERT_EQ(Run({"-logFull", "-skiplogos", "-s", "levels\\demo\\demo", "-concmd", "set r_width 320; set r_height 240; set r_fullscreen 0; " "wait 30; quit"}), 0)
        << Stderr();
    const std::string log = GameLog();
    ASSERT_FALSE(log.empty());
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(log, counts, std::regex("Particles: (\\d+) effects loaded, (\\d+) failed")))
        << log;
    // The default effect and the four demo effects at least.
    EXPECT_GE(std::stoul(counts[1].str()), 5u) << counts[0];
    EXPECT_EQ(counts[2].str(), "0") << log;
    EXPECT_EQ(test::ProblemLinesWith(log, {"article", "psys", "beam", "Beam", "Effect"}),
              std::vector<std::string>{});
}

} // namespace
} // namespace kyv

// The render dump commands in the real program, headless: the command line
// asks for the loaded-textures log and a render-queue dump, a few frames
// later both logs are in the user folder; on the demo level the frame-cost
// dump lists the frame's parts with their counts and times.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/GameRun.h"

namespace {

using kyv::test::GameRun;
using kyv::test::ReadFile;

class RenderDumpRun : public GameRun {};

TEST_F(RenderDumpRun, CommandLineDumpsLeaveBothLogsInTheUserFolder) {
    ASSERT_EQ(
        Run({"-logFull", "-concmd", "r_dumpTexturesStats t.log; r_dumpRenderQueue q.log; wait 5; quit"}), 0)
        << Stderr();
    const std::string log = GameLog();
    const std::string textures = ReadFile(m_userFolder + "/t.log");
    const std::string queue = ReadFile(m_userFolder + "/q.log");
    EXPECT_NE(textures.find("-== Log category  : Loaded textures info\n"), std::string::npos)
        << textures << log;
    EXPECT_NE(textures.find("Total ApproxSize for all textures: "), std::string::npos) << textures;
    EXPECT_NE(queue.find("-== Log category  : Render queue dumping\n"), std::string::npos) << queue << log;
    EXPECT_NE(queue.find("Total render objects: "), std::string::npos) << queue;
    EXPECT_EQ(log.find("failed to write"), std::string::npos) << log;
    // Each dump answers once: the textures at once, the queue after its frame.
    size_t answers = 0;
    for (size_t at = log.find("Dump complete"); at != std::string::npos;
         at = log.find("Dump complete", at + 1))
        ++answers;
    EXPECT_EQ(answers, 2u) << log;
}

TEST_F(RenderDumpRun, DumpNamesOutsideTheUserFolderAreRefusedAndTheProgramGoesOn) {
    ASSERT_EQ(
        Run({"-logFull", "-concmd", "r_dumpVbStats ../escape.log; r_dumpRenderQueue /tmp/escape.log; quit"}),
        0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_NE(log.find("refused to write '../escape.log'"), std::string::npos) << log;
    EXPECT_NE(log.find("refused to write '/tmp/escape.log'"), std::string::npos) << log;
    EXPECT_TRUE(ReadFile(m_root + "/Documents/My Games/escape.log").empty());
}

// One part line of the frame-cost log: a name of several words, then runs,
// draws, triangles, samples ("-" when not counted), ms, cpu ms and device ms.
struct CostLine {
    uint64_t runs = 0, draws = 0, tris = 0, samples = 0;
    bool samplesKnown = false;
    double ms = -1.0;
};

// The lines between the column heading's rule and the rule before Total,
// by name; the Total line under "Total".
std::map<std::string, CostLine> ParseCostLog(const std::string& text, std::string& error) {
    std::map<std::string, CostLine> lines;
    std::istringstream in(text);
    std::string row;
    bool inTable = false;
    while (std::getline(in, row)) {
        if (row.rfind("Part ", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable || row.empty() || row[0] == '-') continue;
        std::istringstream words(row);
        std::vector<std::string> fields;
        for (std::string w; words >> w;) fields.push_back(w);
        if (fields.size() < 8) {
            error = "short line: " + row;
            continue;
        }
        std::string name = fields[0];
        for (size_t i = 1; i + 7 < fields.size(); ++i) name += " " + fields[i];
        const size_t n = fields.size();
        CostLine line;
        char* end = nullptr;
        line.runs = std::strtoull(fields[n - 7].c_str(), &end, 10);
        line.draws = std::strtoull(fields[n - 6].c_str(), &end, 10);
        line.tris = std::strtoull(fields[n - 5].c_str(), &end, 10);
        line.samplesKnown = fields[n - 4] != "-";
        line.samples = std::strtoull(fields[n - 4].c_str(), &end, 10);
        line.ms = std::strtod(fields[n - 3].c_str(), &end);
        if (*end != '\0') error = "ms not a number: " + row;
        if (lines.count(name)) error = "part listed twice: " + name;
        lines[name] = line;
    }
    return lines;
}

class FrameCostRun : public GameRun {};

TEST_F(FrameCostRun, TheDumpListsEveryPartOfTheDemoFrameWithSaneFields) {
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-s", "levels\\demo\\demo", "-concmd",
                   "set g_drawGrass 0; wait 10; r_dumpFrameCost cost.txt; wait 5; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    const std::string text = ReadFile(m_userFolder + "/cost.txt");
    ASSERT_NE(text.find("-== Log category  : Frame cost\n"), std::string::npos) << text << log;
    EXPECT_NE(text.find("Frame "), std::string::npos) << text;
    std::string error;
    const std::map<std::string, CostLine> lines = ParseCostLog(text, error);
    EXPECT_TRUE(error.empty()) << error << "\n" << text;
    // Every pass of the queue runs once (the cube map once per face), then
    // the command stream (once more after each of its top-level markers)
    // with the post effects' marker, and the present.
    const char* const passes[] = {"ShadowMap generation pass", "Cubemap pass", "Image processing pass",
                                  "SkyDome pass", "Depth pass", "Opacity pass", "Occlusion tests pass",
                                  "Land details pass", "Projectors pass", "Decals pass", "Occluders pass",
                                  "Transparency pass", "HeatHaze pass", "Command stream",
                                  "Applying post effects", "Present"};
    for (const char* pass : passes) {
        SCOPED_TRACE(pass);
        const auto it = lines.find(pass);
        ASSERT_NE(it, lines.end()) << text;
        if (std::string(pass) == "Command stream")
            EXPECT_GE(it->second.runs, 1u) << text;
        else
            EXPECT_EQ(it->second.runs, std::string(pass) == "Cubemap pass" ? 6u : 1u) << text;
    }
    ASSERT_TRUE(lines.count("Total")) << text;
    // The zones and the landscape base draw in the opacity pass and write at
    // most a few screens of samples (4 per pixel multisampled, overdraw).
    const CostLine& opacity = lines.at("Opacity pass");
    EXPECT_GT(opacity.draws, 0u);
    EXPECT_GE(opacity.tris, opacity.draws);
    ASSERT_TRUE(opacity.samplesKnown);
    EXPECT_GT(opacity.samples, 0u);
    EXPECT_LT(opacity.samples, 1024u * 768u * 4u * 8u);
    // The post effects draw the exposure over the whole screen.
    const CostLine& post = lines.at("Applying post effects");
    EXPECT_GT(post.draws, 0u);
    EXPECT_GE(post.samples, 1024u * 768u);
    uint64_t draws = 0, tris = 0;
    double ms = 0.0;
    for (const auto& [name, line] : lines) {
        if (name == "Total") continue;
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::isfinite(line.ms) && line.ms >= 0.0 && line.ms < 60000.0) << line.ms;
        EXPECT_GE(line.tris, line.draws); // every draw has a primitive
        draws += line.draws;
        tris += line.tris;
        ms += line.ms;
    }
    EXPECT_EQ(lines.at("Total").draws, draws);
    EXPECT_EQ(lines.at("Total").tris, tris);
    EXPECT_NEAR(lines.at("Total").ms, ms, 0.01 * double(lines.size()));
    EXPECT_NE(log.find("Dump complete"), std::string::npos) << log;
}

} // namespace

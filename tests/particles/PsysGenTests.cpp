// The effect generator: the whole-effect writer's layout, and the demo
// effects the build lays out: written as the library makes them, their
// emitter and attractor blocks read without a message, and every pattern,
// texture and model they name present in the laid-out data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "EffectTextReader.h"
#include "core/Lexan.h"
#include "particles/Attractor.h"
#include "particles/Emitter.h"
#include "support/LogCapture.h"
#include "tools/psysgen/PsysDemo.h"

namespace kyv {
namespace {

using test::LogCapture;

// Checks the effect generator from two sides: the exact text its writer and block helpers produce,
// and the demo effects built with them. The demo effects are written again and compared with the
// files laid out by the build, and the names in their text are looked up in that data. Their
// emitter and attractor blocks also go through the real readers, one block at a time. Two helpers
// serve these checks, one loading a file whole and the other collecting the word that follows a
// given key.
TEST(PsysGenTest, WriteEffectTextLaysOutEveryMemberOfASmallEffect) {
    psysgen::PsysEffect e;
    psysgen::PsysSystem flame;
    flame.name = "flame";
    // Keys are written one to a line, in the order of this list.
    flame.keys = {{"lifetime", "1.5"}, {"move_type", "free"}};
    flame.visualizerKind = "sprites";
    flame.visualizerBlock = psysgen::VisualizerBlock("particles/Default", "textures/particles/puff.dds");
    flame.trailsBlock = psysgen::TrailsBlock(0.5f, "free", "particles/trail");
    e.systems.push_back(flame);
    psysgen::PsysSystem bare;
    bare.name = "bare";
    e.systems.push_back(bare);
    e.emitters.push_back({"omni_emitter", "spout", "{ rate 10 }"});
    // An empty block takes the kind's sample block; a kind without one is
    // written with an empty block.
    e.attractors = {
        {"gravity", "fall", ""}, {"scaleX_value", "half", "{ value 0.5 }"}, {"no_such_kind", "odd", ""}};
    // The third value marks a binding that applies on creation. It adds on_creation to the line,
    // and a binding without it is written as just the two names.
    e.bindings = {{"spout", "flame"}, {"fall", "flame"}, {"half", "bare", true}};
    e.looped = false;
    e.cycleTime = 2.5f;
    // The six numbers are written in this order into effect_bound, a block of its own behind the
    // effect.
    e.bounds = {{-1.0f, -2.0f, -3.0f, 1.0f, 2.0f, 3.25f}};

    // The comparison is exact, so tabs, line ends and the short form of numbers, such as -1 and
    // 3.25, are part of the layout.
    EXPECT_EQ(psysgen::WriteEffectText(e),
              "effect\n"
              "{\n"
              "\tsystem flame\n"
              "\t{\n"
              "\t\tlifetime 1.5\n"
              "\t\tmove_type free\n"
              "\t\ttype sprites { material particles/Default { param DiffuseSampler { sampler { texture "
              "\"textures/particles/puff.dds\" } } } }\n"
              "\t\ttrails { segment_length 0.5 move_type free material particles/trail }\n"
              "\t}\n"
              "\tsystem bare\n"
              "\t{\n"
              "\t}\n"
              "\tomni_emitter spout\n"
              "\t{ rate 10 }\n"
              "\tgravity fall\n"
              "\t{\n"
              "\t\tspatial_type global\n"
              "\t\tdirection ( 0 -1 0 )\n"
              "\t\tposition ( 0 0 0 )\n"
              "\t\tforce 9.8\n"
              "\t}\n"
              "\tscaleX_value half\n"
              "\t{ value 0.5 }\n"
              "\tno_such_kind odd\n"
              "\t{ }\n"
              "\tbinders\n"
              "\t{\n"
              "\t\tspout flame\n"
              "\t\tfall flame\n"
              "\t\thalf bare on_creation\n"
              "\t}\n"
              "\tplayback_mode once\n"
              "\tcycle_time 2.5\n"
              "}\n"
              "effect_bound\n"
              "{\n"
              "\t( -1 -2 -3 1 2 3.25 )\n"
              "}\n");

    // Looped, no bindings and no bounds leave those parts out.
    psysgen::PsysEffect empty;
    // This also fixes the defaults of a new PsysEffect: looped, with a cycle time of 1.
    EXPECT_EQ(psysgen::WriteEffectText(empty), "effect\n{\n\tplayback_mode looped\n\tcycle_time 1\n}\n");
}

TEST(PsysGenTest, BlockHelpersWriteTheirKeysInReadingOrder) {
    EXPECT_EQ(psysgen::VisualizerBlock("particles/Models", "", "model_name models/particles/debris"),
              "{ material particles/Models model_name models/particles/debris }");
    // num_points is counted from the list: three values give 3. The ramp table below counts pairs,
    // so its four numbers give num_points 2.
    EXPECT_EQ(psysgen::TableBlock({0.0f, 0.25f, 1.0f}), "{ num_points 3 { 0 0.25 1 } }");
    EXPECT_EQ(psysgen::RampTableBlock(0.5f, 2.0f, {{0.0f, 0.0f}, {1.0f, 0.75f}}),
              "{ min_value 0.5 max_value 2 num_points 2 { 0 0 1 0.75 } }");
}

std::string PsysGenReadFile(const std::filesystem::path& path) {
    // Binary mode keeps line ends as they are on disk, so the text can be compared byte for byte.
    // A file that cannot be opened gives an empty string instead of an exception, and the caller's
    // comparison then fails.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names an effect's text gives after the word key (quotes dropped).
std::vector<std::string> PsysGenNamesAfter(const std::string& text, const char* key) {
    Lexan lexan;
    // Read in this mode, an unquoted path such as models/particles/debris comes back as one token,
    // which the callers need to build file names.
    EXPECT_TRUE(lexan.LoadMemory(text.data(), text.size(), "demo.psys", LEXAN_PATH_NAMES));
    std::vector<std::string> names;
    LexanToken token;
    while (lexan.ReadToken(token)) {
        // The key is matched at any depth, so a texture inside a sampler block is found without
        // following the braces.
        if (!token.Equals(key)) continue;
        LexanToken name;
        // A key that is the last word of the text has no name after it and ends the search.
        if (!lexan.ReadToken(name)) break;
        std::string value = name.ToString().c_str();
        // The length check keeps a lone quote, which is both first and last character, from being
        // cut. A quoted name loses one character at each end.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        names.push_back(value);
    }
    return names;
}

TEST(PsysGenTest, DemoEffectsAreLaidOutAndNameOnlyLaidOutData) {
    const std::filesystem::path data = KYV_LAID_OUT_DATA;
    const std::vector<psysgen::DemoEffect> demos = psysgen::DemoEffects();
    // The names the game's definitions use, and whether each plays on or once.
    const struct {
        const char* name;
        bool looped;
    } expected[] = {{"demo/fountain", true},    {"demo/sparks", true},       {"demo/debris", true},
                    {"demo/smoke", true},       {"demo/wheel_dust", true},   {"demo/wheel_dust_r", true},
                    {"demo/boost_flame", true}, {"demo/exhaust_pop", false}, {"demo/bonus_pickup", false},
                    {"demo/bonus_land", true},  {"demo/rain", true},         {"demo/rain_fast", true},
                    {"demo/lightning", false},  {"demo/funnel", true},       {"demo/sparks_hit", false},
                    {"demo/dust_puff", false}};
    // Fatal, because the loop walks both lists by the same index. The order of the demo effects is
    // therefore checked too, and a new effect needs its entry at the matching place.
    ASSERT_EQ(demos.size(), std::size(expected));
    for (size_t i = 0; i < demos.size(); ++i) {
        EXPECT_STREQ(demos[i].name, expected[i].name);
        EXPECT_EQ(demos[i].effect.looped, expected[i].looped) << expected[i].name;
    }
    for (const psysgen::DemoEffect& demo : demos) {
        SCOPED_TRACE(demo.name);
        const std::string text = psysgen::WriteEffectText(demo.effect);
        // The laid-out file must match what the writer produces now, so a change to the writer or
        // to a demo effect fails here until the data is laid out again.
        EXPECT_EQ(PsysGenReadFile(data / "particles" / (std::string(demo.name) + ".psys")), text);

        const std::vector<std::string> patterns = PsysGenNamesAfter(text, "material");
        EXPECT_FALSE(patterns.empty());
        // Names in the text carry no folder or extension of the data: a pattern gets materials/
        // and .mmp, and a model gets .mdl below. A texture name is already a full path within the
        // data.
        for (const std::string& pattern : patterns)
            EXPECT_TRUE(std::filesystem::is_regular_file(data / "materials" / (pattern + ".mmp"))) << pattern;
        for (const std::string& texture : PsysGenNamesAfter(text, "texture"))
            EXPECT_TRUE(std::filesystem::is_regular_file(data / texture)) << texture;
        for (const std::string& model : PsysGenNamesAfter(text, "model_name"))
            EXPECT_TRUE(std::filesystem::is_regular_file(data / (model + ".mdl"))) << model;
        // Every system is drawn and every emitter and attractor bound.
        for (const psysgen::PsysSystem& system : demo.effect.systems)
            EXPECT_FALSE(system.visualizerKind.empty());
        // Emitters and attractors are lists of the same member type, so one loop covers both.
        for (const auto* members : {&demo.effect.emitters, &demo.effect.attractors})
            for (const psysgen::PsysMember& member : *members) {
                bool bound = false;
                // A member counts as bound when at least one binding has its name as the source;
                // the system at the other end is not looked up here.
                for (const psysgen::PsysBinding& binding : demo.effect.bindings)
                    bound = bound || binding.source == member.name;
                EXPECT_TRUE(bound) << member.name;
            }
    }
    // Index 2 is demo/debris, as the expected list above has established. at() throws when no name
    // was found, which fails the test instead of reading past the end.
    const std::string models =
        PsysGenNamesAfter(psysgen::WriteEffectText(demos[2].effect), "model_name").at(0);
    EXPECT_EQ(models, "models/particles/debris");
    // Textures are written in quotes, so this also shows that the helper drops them.
    EXPECT_EQ(PsysGenNamesAfter(psysgen::WriteEffectText(demos[0].effect), "texture").at(0),
              "textures/particles/frames4.dds");
}

TEST(PsysGenTest, DemoEmitterAndAttractorBlocksReadWithoutAMessage) {
    LogCapture log{LOG_ALL, LogCapture::Dispatcher::Create};
    // One reader serves all the blocks, and each Load gives it the next text.
    test::EffectTextReader text;
    for (const psysgen::DemoEffect& demo : psysgen::DemoEffects()) {
        for (const psysgen::PsysMember& member : demo.effect.emitters) {
            std::unique_ptr<Emitter> emitter(Emitter::Create(member.kind.c_str()));
            // Fatal, since the next line uses the pointer; an unknown kind ends the test here.
            ASSERT_NE(emitter, nullptr) << member.kind;
            EXPECT_TRUE(emitter->Read(text.Load(member.block))) << demo.name << ' ' << member.name;
            EXPECT_EQ(text.Rest(), "") << demo.name << ' ' << member.name;
        }
        for (const psysgen::PsysMember& member : demo.effect.attractors) {
            std::unique_ptr<Attractor> attractor(Attractor::Create(member.kind.c_str()));
            ASSERT_NE(attractor, nullptr) << member.kind;
            // The block is read as the effect holds it, not as WriteEffectText would write it with
            // a sample block filled in.
            EXPECT_TRUE(attractor->Read(text.Load(member.block))) << demo.name << ' ' << member.name;
            EXPECT_EQ(text.Rest(), "") << demo.name << ' ' << member.name;
        }
    }
    // Checked once for all effects. Everything is captured, but only warnings and errors of either
    // level count, and a failure prints the captured lines.
    EXPECT_EQ(log.Count(LOG_WARNING | LOG_ERROR | LOG_FATAL), 0) << ::testing::PrintToString(log.Lines());
}

} // namespace
} // namespace kyv

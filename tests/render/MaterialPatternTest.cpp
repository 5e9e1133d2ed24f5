// Material patterns: the .mmp reader with its messages and limits, slot
// maps, conditions, technique selection, reloads and destruction.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Lexan.h"
#include "core/Log.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialPattern.h"
#include "render/VertexFormats.h"
#include "support/LogCapture.h"

namespace kyv::rend::test {
namespace {

using kyv::test::LogCapture;

// Gives the tests a material manager, a log capture and helpers that read patterns from strings
// through Lexan, so no material files are needed. A manager that already exists is used and left
// alone; one created in SetUp is destroyed again in TearDown.
class MaterialPatternTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GetMaterialManager()) {
            CreateMaterialManager();
            // Set only when this fixture made the manager, so that TearDown never destroys one
            // that belongs to somebody else.
            m_ownManager = true;
        }
    }
    void TearDown() override {
        if (m_ownManager)
            DestroyMaterialManager();
    }

    // Parses text as the pattern "p" (the Lexan source "p.mmp").
    static bool ParseText(MaterialPattern& pattern, const std::string& text, const char* name = "p") {
        Lexan lexan;
        // A failed load returns false just as a refused pattern does, so a test that expects false
        // should also check the log message to know which one it got.
        if (!lexan.LoadMemory(text.data(), text.size(), "p.mmp"))
            return false;
        return MaterialPattern::Parse(name, &pattern, lexan);
    }
    // Reads text into a pattern that has already been parsed. The same source name "p.mmp" is used
    // as in ParseText.
    static bool ReloadText(MaterialPattern& pattern, const std::string& text) {
        Lexan lexan;
        if (!lexan.LoadMemory(text.data(), text.size(), "p.mmp"))
            return false;
        return MaterialPattern::Reload(lexan, &pattern);
    }
    // Returns the selected technique indices as a vector cut to the reported count, so tests can
    // compare both content and order with one EXPECT_EQ.
    static std::vector<uint16_t> Select(MaterialPattern& pattern, uint32_t pins) {
        uint16_t out[kMaxSelectedTechniques] = {};
        const uint32_t n = MaterialPattern::SelectTechniques(&pattern, pins, out);
        return std::vector<uint16_t>(out, out + n);
    }
    // Builds a pins word with a single field set. SetPinBits takes the value before the pin, the
    // reverse of this helper's order. Results for different pins can be joined with |, as
    // Pin(PIN_Light, 2) gives 2 << 9 and leaves the other bits zero.
    static uint32_t Pin(uint32_t pin, uint32_t value) {
        uint32_t pins = 0;
        SetPinBits(value, pin, pins);
        return pins;
    }

    // Constructed with the fixture, before SetUp runs, and kept for the whole test. Counts on it
    // therefore add up over the cases of a loop; tests that need a count per case open their own
    // LogCapture.
    LogCapture m_log{LOG_ALL, LogCapture::Dispatcher::Create};
    bool m_ownManager = false;
};

TEST_F(MaterialPatternTest, ParsesParametersTechniquesAndVertexFormats) {
    // A raw string, so the backslash in "misc\rect2d" reaches the reader as a backslash and an r,
    // not as a carriage return. The line breaks matter too: they end the unbraced conditions list
    // of the second vertex statement.
    const std::string text = R"(
// a pattern as the materials folder holds them
vertex XNT
vertex XT conditions Light 2
params 3
param DiffuseSampler { perMaterial }
param UserParam0_Float4 { float4 perInstance default (1 2 3 4) }
param SpecPower { float default 8 }
maxInstances 40
technique lit {
    pass depth
    conditions { Transparent 0 }
    vertex_states { shader misc/rect2d define SKIN 4 }
    pixel_states {
        shader "misc\rect2d"
        defines { B 2 A }
    }
    state Blend Alpha
    states { ZbState Disable Cull CW }
}
technique { }
)";
    MaterialPattern p;
    ASSERT_TRUE(ParseText(p, text)) << ::testing::PrintToString(m_log.Lines());
    EXPECT_EQ(p.name, "p");
    EXPECT_EQ(p.vertexFormat, ParseVertexFormat("XNT"));
    ASSERT_EQ(p.vertexConditionCount, 1u);
    EXPECT_EQ(p.vertexConditions[0].format, ParseVertexFormat("XT"));
    // Light is a three-bit field starting at bit 9, so "Light 2" gives value 0x400 under mask
    // 0xE00. Unlike a technique's condition, the mask of a vertex condition does not get the
    // Invisible bit added.
    EXPECT_EQ(p.vertexConditions[0].value, 2u << 9);
    EXPECT_EQ(p.vertexConditions[0].mask, 7u << 9);
    EXPECT_EQ(p.maxInstances, 40);

    // Slots: the sampler per material, the float4 per material and instance,
    // SpecPower the pattern's own.
    ASSERT_EQ(p.descriptionCount, 3);
    EXPECT_EQ(p.materialSlotCount, 2);
    EXPECT_EQ(p.instanceSlotCount, 1);
    EXPECT_EQ(p.materialSlots, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(p.instanceSlots, (std::vector<uint8_t>{1}));
    EXPECT_EQ(p.DescriptionOf(PARAM_DiffuseSampler), 0);
    EXPECT_EQ(p.MaterialSlotOf(PARAM_DiffuseSampler), 0);
    EXPECT_EQ(p.InstanceSlotOf(PARAM_DiffuseSampler), kNoSlot);
    EXPECT_EQ(p.MaterialSlotOf(PARAM_UserParam0_Float4), 1);
    EXPECT_EQ(p.InstanceSlotOf(PARAM_UserParam0_Float4), 0);
    EXPECT_EQ(p.DescriptionOf(PARAM_SpecPower), 2);
    EXPECT_EQ(p.MaterialSlotOf(PARAM_SpecPower), kNoSlot);
    EXPECT_EQ(p.DescriptionOf(PARAM_NormalSampler), kNoSlot);
    // The count itself is one past the last named id and must answer kNoSlot like a parameter that
    // is not described.
    EXPECT_EQ(p.DescriptionOf(kNamedParamCount), kNoSlot);

    ASSERT_EQ(p.techniqueCount, 2);
    const Technique& t = *p.techniques[0];
    EXPECT_EQ(t.pattern, &p);
    EXPECT_EQ(t.renderPass, 4u);
    EXPECT_EQ(p.conditions[0].value, 0u);
    // "Transparent 0" puts bit 6 in the mask and leaves it clear in the value, so the technique
    // requires the pin to be off. Leaving the name out would mean the pin is ignored. The
    // Invisible bit is in the mask although the file does not mention it.
    EXPECT_EQ(p.conditions[0].mask, kInvisiblePinMask | (1u << 6));
    EXPECT_EQ(t.vertexShaderName, "misc/rect2d");
    // The backslash is kept as written: neither taken as an escape nor turned into a slash.
    EXPECT_EQ(t.pixelShaderName, "misc\\rect2d");
    ASSERT_EQ(t.vertexDefines.size(), 1u);
    EXPECT_EQ(t.vertexDefines[0].name, "SKIN");
    EXPECT_EQ(t.vertexDefines[0].value, "4");
    ASSERT_EQ(t.pixelDefines.size(), 2u);
    EXPECT_EQ(t.pixelDefines[1].name, "A");
    // A define with no number after it gets the value "1". The word A after "B 2" starts a new
    // define because a value has to be a number.
    EXPECT_EQ(t.pixelDefines[1].value, "1");
    // SKIN 4: 4 + 1 + 4; B 2: 1 + 1 + 4; A: 1 + 6.
    EXPECT_EQ(t.defineBytes, 22u);
    // The single state statement and the states block fill the same table. Three states were
    // written, so three bits are set, 1 + 4 + 8 = 13, and bit 1 stays clear. The table is indexed
    // by the state's slot, not by the order in the file.
    EXPECT_EQ(t.stateMask, (1u << 0) | (1u << 2) | (1u << 3));
    EXPECT_EQ(t.states[3].slot, 3u);
    EXPECT_EQ(t.states[3].value, 1u);
    EXPECT_FALSE(t.valid);

    // The second technique: defaults, and its own technique id.
    const Technique& u = *p.techniques[1];
    EXPECT_EQ(u.renderPass, kDefaultRenderPass);
    EXPECT_EQ(p.conditions[1].mask, kInvisiblePinMask);
    EXPECT_NE(u.techniqueId, t.techniqueId);
    // Levels are bit flags and can be joined in one count. Lines of lower levels are allowed here.
    EXPECT_EQ(m_log.Count(LOG_ERROR | LOG_FATAL), 0);
}

// Errors come in two kinds. Some make Parse return false; others log a line, stop the reading
// there and still return true with what was read so far. A true result is therefore no proof that
// the whole text was read.
TEST_F(MaterialPatternTest, StatementErrorsFailOrKeepThePatternAsTheirMessageSays) {
    struct Case {
        const char* text;
        bool ok;
        const char* message; // a part of the one ERROR line, or null for none
        uint16_t techniques; // kept when ok
    };
    // In the cases that return true with an error, the technique count shows where reading
    // stopped. "vertex QQQ" leaves 0, because technique a after it is not reached. "pass nowhere"
    // leaves 2, namely a and the faulty t itself, while c is not read. Unknown words in the global
    // section are different: they are skipped silently and technique a is still read.
    const Case cases[] = {
        {"params 1 params 1", false, "Doubling of 'params'", 0},
        {"technique t { shader x }", false, "Unexpected 'shader' in global section", 0},
        {"technique t { define X }", false, "Unexpected 'define' in global section", 0},
        {"technique t { defines { X } }", false, "Unexpected 'defines' in global section", 0},
        {"technique t pass opacity }", false, "Expected '{' ", 0},
        {"technique t { pixel_states shader x }", false, "Expected '{' ", 0},
        {"technique t { states Blend Alpha }", false, "Expected '{' ", 0},
        {"technique t { conditions { Nope } }", false, "Unknown pin or CVar name 'Nope'", 0},
        {"technique t { conditions Textured Bogus }", false, "Unknown pin or CVar name 'Bogus'", 0},
        {"technique t { state Blendz Alpha }", false, "Undeclared identifier 'Blendz'", 0},
        {"technique t { pass opacity", false, "Unexpected end of file", 0},
        {"technique a { } technique t { pass nowhere } technique c { }", true, "Unknown render pass 'nowhere'", 2},
        {"technique a { } technique b { bogus } technique c { }", true, "Undeclared identifier 'bogus'", 2},
        {"vertex QQQ technique a { }", true, "Unknown vertex type 'QQQ'", 0},
        {"params 0 param DiffuseSampler { sampler } technique a { }", true, "Too many param descriptions", 0},
        {"params 1 param Nonsense { float } technique a { }", false, "Nonsense", 0},
        {"these words 12 are passed over technique a { }", true, nullptr, 1},
        {"vertex XT conditions { Light 9 } technique a { }", true, nullptr, 1},
        {"vertex XT conditions { Lite } technique a { }", false, "Unknown pin or CVar name 'Lite'", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new capture for each case keeps the counts below from including the errors of earlier
        // cases.
        LogCapture log;
        MaterialPattern p;
        EXPECT_EQ(ParseText(p, c.text), c.ok);
        if (c.message) {
            EXPECT_EQ(log.CountContaining(LOG_ERROR, c.message), 1) << ::testing::PrintToString(log.Lines());
            // The message must be the only error, so one mistake may not set off a chain of
            // further lines.
            EXPECT_EQ(log.Count(LOG_ERROR), 1) << ::testing::PrintToString(log.Lines());
        } else {
            EXPECT_EQ(log.Count(LOG_ERROR), 0) << ::testing::PrintToString(log.Lines());
        }
        // After a refusal the contents of the pattern are not part of the contract, so the count
        // is compared only on success.
        if (c.ok) {
            EXPECT_EQ(p.techniqueCount, c.techniques);
        }
    }
}

// The capital O makes "Opacity" unknown. Pass 4 is depth and the default is 5, so a 4 here shows
// that the bad name neither matched opacity nor reset the pass. It also shows that the technique
// stays in the pattern.
TEST_F(MaterialPatternTest, AnUnknownPassKeepsThePassItHad) {
    MaterialPattern p;
    ASSERT_TRUE(ParseText(p, "technique t { pass depth pass Opacity }"));
    ASSERT_EQ(p.techniqueCount, 1);
    EXPECT_EQ(p.techniques[0]->renderPass, 4u);
}

// Past each limit the file is refused: at the limit it reads.
TEST_F(MaterialPatternTest, LimitsRefuseThePatternOnlyPastThem) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    // Short names keep this clear of the byte limit: 17 defines come to 10 * 7 + 7 * 8 = 126
    // bytes, so only the number of defines can cause the refusal.
    auto defines = [](int n) {
        std::string out = "technique t { pixel_states { defines { ";
        for (int i = 0; i < n; ++i)
            out += "D" + std::to_string(i) + " 1 ";
        return out + "} } }";
    };
    // Ten defines without number: name length + 6 bytes each.
    auto defineText = [](size_t lastNameLength) {
        // Nine names of 58 characters cost 64 bytes each, 576 in all. A last name of 58 brings the
        // sum to 640 and one of 59 to 641. The last define sits in pixel_states, which proves that
        // both shaders share the limit, and ten defines stay below the limit of 16.
        std::string out = "technique t { vertex_states { ";
        for (int i = 0; i < 9; ++i)
            out += "define " + std::string(57, char('A' + i)) + "X ";
        return out + "} pixel_states { define " + std::string(lastNameLength, 'Z') + " } }";
    };
    // Walks consecutive parameter ids from PARAM_InstanceData, so the names are distinct and none
    // is dropped as a repeat. For 24 the bare "params 24" is enough, as the declared count alone
    // is refused.
    auto params = [](int n) {
        std::string out = "params " + std::to_string(n) + "\n";
        for (int i = 0; i < n; ++i)
            out += "param " + std::string(GetParamInfo(PARAM_InstanceData + i).name) + " { perMaterial }\n";
        return out;
    };
    auto shader = [](size_t length) { return "technique t { pixel_states { shader " + std::string(length, 's') + " } }"; };
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"16 vertex conditions", repeat("vertex XT conditions Light 1\n", 16), true},
        {"17 vertex conditions", repeat("vertex XT conditions Light 1\n", 17), false},
        {"16 defines", defines(16), true},
        {"17 defines", defines(17), false},
        {"640 define bytes", defineText(58), true},
        {"641 define bytes", defineText(59), false},
        {"23 descriptions", params(23), true},
        {"24 descriptions", "params 24", false},
        {"31-character shader name", shader(31), true},
        {"32-character shader name", shader(32), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        MaterialPattern p;
        EXPECT_EQ(ParseText(p, c.text), c.ok);
        // A refusal names the source and line as every reader error does.
        EXPECT_EQ(log.CountContaining(LOG_ERROR, "p.mmp("), c.ok ? 0 : 1) << ::testing::PrintToString(log.Lines());
    }
}

// Without braces a conditions list ends at the line break or at the technique's closing brace;
// with braces it may span lines. A name without a number means 1, and a number belongs to the name
// before it.
TEST_F(MaterialPatternTest, ConditionsBuildValueAndMaskAndEndAtTheLineBreak) {
    struct Case {
        const char* body;
        uint32_t value;
        uint32_t mask;
        uint32_t pass;
    };
    // A number too large for its field is cut to the field's width and does not spill into the
    // next one: InfluenceBones has three bits from bit 1, so 9 (binary 1001) becomes 1 and the
    // value is 2 under mask 14. An empty list followed by a line break leaves "pass depth" to be
    // read as a statement of its own, hence pass 4. Pass 5 is the default where the body names
    // none.
    const Case cases[] = {
        {"", 0, kInvisiblePinMask, 5},
        {"conditions { Invisible 1 }", kInvisiblePinMask, kInvisiblePinMask, 5},
        {"conditions Textured", 1, 1 | kInvisiblePinMask, 5},
        {"conditions InfluenceBones 5", 5u << 1, (7u << 1) | kInvisiblePinMask, 5},
        {"conditions InfluenceBones 9", 1u << 1, (7u << 1) | kInvisiblePinMask, 5}, // cut to 3 bits
        {"conditions Light 2\npass depth", 2u << 9, (7u << 9) | kInvisiblePinMask, 4},
        {"conditions\npass depth", 0, kInvisiblePinMask, 4},
        {"conditions\n{\n User2 3\n Cubepass\n}", (3u << 24) | (1u << 31), (3u << 24) | (1u << 31) | kInvisiblePinMask,
         5},
        {"condition Transparent 0 ShadowCast", 1u << 7, (1u << 6) | (1u << 7) | kInvisiblePinMask, 5},
        {"pass depth conditions Morph }", 1u << 4, (1u << 4) | kInvisiblePinMask, 4}, // closed on its line
        {"conditions Light 1\nconditions Light 3", 3u << 9, (7u << 9) | kInvisiblePinMask, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        MaterialPattern p;
        // The body that already closes the technique leaves the brace added here in the global
        // section, where it must be passed over without failing the parse.
        ASSERT_TRUE(ParseText(p, std::string("technique t {\n") + c.body + "\n}"))
            << ::testing::PrintToString(m_log.Lines());
        ASSERT_EQ(p.techniqueCount, 1);
        EXPECT_EQ(p.conditions[0].value, c.value);
        EXPECT_EQ(p.conditions[0].mask, c.mask);
        EXPECT_EQ(p.techniques[0]->renderPass, c.pass);
    }
}

// The first description of a parameter wins. A repeat logs an error but, unlike an unknown pass or
// vertex type, does not stop the reading: DiffuseSampler after it is still taken.
TEST_F(MaterialPatternTest, RepeatedAndGlobalDescriptionsAreDropped) {
    MaterialPattern p;
    ASSERT_TRUE(ParseText(p, R"(params 4
param UserParam0_Float4 { float4 perInstance }
param ViewProjMatrix { }
param UserParam0_Float4 { float4 perMaterial }
param DiffuseSampler { perMaterial }
)")) << ::testing::PrintToString(m_log.Lines());
    EXPECT_EQ(m_log.Count(LOG_ERROR, "Parameter 'UserParam0_Float4' in 'p' pattern describe more than once"), 1)
        << ::testing::PrintToString(m_log.Lines());
    // The number after params is room, not an exact count: four were declared and two are kept.
    // The global ViewProjMatrix and the repeat leave no gap, so DiffuseSampler is description 1.
    ASSERT_EQ(p.descriptionCount, 2);
    EXPECT_EQ(p.descriptions[0]->id, uint32_t(PARAM_UserParam0_Float4));
    EXPECT_EQ(p.descriptions[0]->storage, uint32_t(STORAGE_PerInstance));
    EXPECT_EQ(p.descriptions[1]->id, uint32_t(PARAM_DiffuseSampler));
    // Two, because the perInstance float4 also takes a material slot.
    EXPECT_EQ(p.materialSlotCount, 2);
    EXPECT_EQ(p.instanceSlotCount, 1);
    EXPECT_EQ(p.DescriptionOf(PARAM_ViewProjMatrix), kNoSlot);
}

// A technique matches when the pins under its mask equal its value. Since Invisible is in each
// mask, techniques that do not name it are out as soon as the pin is set, and only b is left.
TEST_F(MaterialPatternTest, TechniquesAreSelectedByPinsInFileOrder) {
    MaterialPattern p;
    ASSERT_TRUE(ParseText(p, R"(
technique a { }
technique b { conditions { Invisible 1 } }
technique c { conditions Transparent }
technique d { }
technique e { conditions { Invisible 0 Light 2 } }
)"));
    struct Case {
        const char* name;
        uint32_t pins;
        std::vector<uint16_t> selected;
    };
    // With Transparent set, a and d still match because they do not look at that pin, c now
    // matches, and e fails on Light. Light is compared as a whole field: 3 contains the bit of 2
    // but is not equal to it, so e is not selected for three lights.
    const Case cases[] = {
        {"no pins", 0, {0, 3}},
        {"invisible", Pin(PIN_Invisible, 1), {1}},
        {"transparent", Pin(PIN_Transparent, 1), {0, 2, 3}},
        {"invisible and transparent", Pin(PIN_Invisible, 1) | Pin(PIN_Transparent, 1), {1}},
        {"two lights", Pin(PIN_Light, 2), {0, 3, 4}},
        {"three lights", Pin(PIN_Light, 3), {0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Select(p, c.pins), c.selected);
    }
}

// Techniques a to f match any visible pins, one more than the five that can be selected. The ones
// first in the file are kept.
TEST_F(MaterialPatternTest, ASixthMatchingTechniqueIsDroppedWithOneErrorLine) {
    MaterialPattern p;
    ASSERT_TRUE(ParseText(p, "technique a { } technique b { } technique c { } technique d { } "
                             "technique e { } technique f { } technique g { conditions Textured }"));
    LogCapture log;
    EXPECT_EQ(Select(p, 0), (std::vector<uint16_t>{0, 1, 2, 3, 4}));
    // Pin 1 is Textured, so g matches too and two techniques are dropped. The error is still
    // logged once for both calls together, which keeps a selection that runs often from flooding
    // the log.
    EXPECT_EQ(Select(p, 1), (std::vector<uint16_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(log.CountContaining(LOG_ERROR, "dropped"), 1) << ::testing::PrintToString(log.Lines());
}

// Conditions are tried in file order and the plain vertex statement is the fallback. Morph meets
// both X and XC and gets X; with two influence bones as well, XT comes first and wins.
TEST_F(MaterialPatternTest, VertexFormatForTakesTheFirstConditionMet) {
    MaterialPattern p;
    ASSERT_TRUE(ParseText(p, "vertex XNT\nvertex XT conditions InfluenceBones 2\nvertex X conditions { Morph }\n"
                             "vertex XC conditions Morph"));
    EXPECT_EQ(p.VertexFormatFor(0), ParseVertexFormat("XNT"));
    EXPECT_EQ(p.VertexFormatFor(Pin(PIN_InfluenceBones, 2)), ParseVertexFormat("XT"));
    EXPECT_EQ(p.VertexFormatFor(Pin(PIN_Morph, 1)), ParseVertexFormat("X"));
    EXPECT_EQ(p.VertexFormatFor(Pin(PIN_Morph, 1) | Pin(PIN_InfluenceBones, 2)), ParseVertexFormat("XT"));
}

// Format names are one word; those that start with a stream digit would read
// as numbers, so files quote them.
TEST_F(MaterialPatternTest, VertexFormatsReadAsOneWord) {
    struct Case {
        const char* written;
        const char* format;
    };
    const Case cases[] = {
        {"XNT", "XNT"}, {"XNpApBpTTn", "XNpApBpTTn"}, {"\"0XNT\"", "0XNT"}, {"\"0X_1NpAp\"", "0X_1NpAp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        // Guards the comparison below: a name unknown to ParseVertexFormat would give 0, and the
        // test would then compare against a failure value.
        ASSERT_NE(ParseVertexFormat(c.format), 0u);
        MaterialPattern p;
        ASSERT_TRUE(ParseText(p, std::string("vertex ") + c.written + "\ntechnique a { }"));
        EXPECT_EQ(p.vertexFormat, ParseVertexFormat(c.format));
        // The technique after the format shows that the reader took exactly one word and carried
        // on with the next statement.
        EXPECT_EQ(p.techniqueCount, 1);
        EXPECT_EQ(m_log.Count(LOG_ERROR), 0) << ::testing::PrintToString(m_log.Lines());
    }
}

// Technique objects are reused by position, so pointers and ids held elsewhere stay good over a
// reload. Techniques past the end of the new text go away: b is gone after the first reload.
TEST_F(MaterialPatternTest, ReloadReadsTechniquesInPlaceAndKeepsDescriptions) {
    MaterialPattern p;
    ASSERT_TRUE(ParseText(p, "params 1 param UserParam0_Float4 { float4 perInstance }\n"
                             "technique a { pass depth } technique b { }"));
    Technique* first = p.techniques[0];
    const uint32_t firstId = first->techniqueId;
    ASSERT_TRUE(ReloadText(p, "params 1 param UserParam0_Float { float perMaterial }\nvertex XT\n"
                              "technique a { pass transparency conditions Transparent }\nmaxInstances 9"))
        << ::testing::PrintToString(m_log.Lines());
    ASSERT_EQ(p.techniqueCount, 1);
    EXPECT_EQ(p.techniques[0], first);
    EXPECT_EQ(first->techniqueId, firstId);
    EXPECT_EQ(first->renderPass, 11u);
    EXPECT_EQ(p.conditions[0].mask, (1u << 6) | kInvisiblePinMask);
    EXPECT_EQ(p.maxInstances, 9);
    ASSERT_EQ(p.descriptionCount, 1);
    // The new text describes another parameter under the same count. The description from the
    // first parse stays, because only the number is compared.
    EXPECT_EQ(p.descriptions[0]->id, uint32_t(PARAM_UserParam0_Float4));
    EXPECT_EQ(p.vertexFormat, 1u); // vertex statements are read and ignored

    // A further technique block gets a technique of its own.
    ASSERT_TRUE(ReloadText(p, "params 1 technique a { } technique b { pass decals }"));
    ASSERT_EQ(p.techniqueCount, 2);
    EXPECT_EQ(p.techniques[0], first);
    EXPECT_EQ(p.techniques[1]->renderPass, 9u);
    // conditions runs parallel to techniques, entry i belonging to technique i, so both must grow
    // and shrink together.
    EXPECT_EQ(p.conditions.size(), 2u);
}

// The params statement comes before the techniques in the text, so the reload fails before it has
// touched any of them and the count stays 1.
TEST_F(MaterialPatternTest, ReloadWithAnotherParamsCountFailsAndKeepsTheDescriptions) {
    MaterialPattern p;
    ASSERT_TRUE(ParseText(p, "params 1 param UserParam0_Float4 { float4 perInstance } technique a { }"));
    LogCapture log;
    EXPECT_FALSE(ReloadText(p, "params 2 technique a { } technique b { }"));
    EXPECT_TRUE(log.Has(LOG_ERROR, "You cannot change number of parameters while reloading pattern p"))
        << ::testing::PrintToString(log.Lines());
    EXPECT_EQ(p.descriptionCount, 1);
    EXPECT_EQ(p.techniqueCount, 1);
    EXPECT_EQ(p.instanceSlotCount, 1);
}

// A material holds one key per technique of its pattern. Reload has to reach the materials already
// created, give them the new number of keys and reset the old key as well, since it may no longer
// fit the technique that was read again.
TEST_F(MaterialPatternTest, ReloadResizesTheKeysOfMaterials) {
    MaterialPattern p;
    ASSERT_TRUE(ParseText(p, "technique a { }"));
    Material* m = MaterialPattern::CreateMaterial(&p);
    ASSERT_EQ(m->keys.size(), 1u);
    ASSERT_TRUE(ReloadText(p, "technique a { } technique b { } technique c { }"));
    EXPECT_EQ(m->techniqueCount, 3);
    EXPECT_EQ(m->keys, std::vector<uint64_t>(3, kResetMaterialKey));
    // Destroy takes the material off the pattern's list but does not free the object, so the
    // delete is needed as well.
    Material::Destroy(m);
    delete m;
    EXPECT_TRUE(p.materials.empty());
}

TEST_F(MaterialPatternTest, DestroyWarnsAboutMaterialsLeftAndEmptiesThePattern) {
    auto p = std::make_unique<MaterialPattern>();
    ASSERT_TRUE(ParseText(*p, "params 1 param UserParam0_Float4 { float4 perInstance } technique a { }"));
    Material* m = MaterialPattern::CreateMaterial(p.get());
    MaterialInstance* i = CreateMaterialInstance(m);
    // This reference keeps the instance alive past the pattern and is given back by
    // ReleaseInstance at the end of the test.
    AddRefInstance(i);
    LogCapture log;
    MaterialPattern::Destroy(p.get());
    EXPECT_TRUE(log.Has(LOG_ERROR, "Not all materials or material instances of pattern 'p' released"));
    EXPECT_TRUE(p->materials.empty());
    EXPECT_TRUE(p->descriptions.empty());
    EXPECT_TRUE(p->techniques.empty());
    EXPECT_EQ(p->DescriptionOf(PARAM_UserParam0_Float4), kNoSlot);
    // The material is cut loose from its pattern, which is what lets it outlive the pattern
    // without holding a dangling pointer.
    EXPECT_EQ(m->pattern, nullptr);

    LogCapture quiet;
    MaterialPattern::Destroy(p.get()); // twice is harmless and, without materials, silent
    EXPECT_EQ(quiet.Count(LOG_ERROR), 0);

    // The instance outlives the pattern: it finds nothing, selects nothing,
    // and its last release frees the material without touching the pattern.
    p.reset();
    // The pattern is freed by now, so these calls must cope with the material's null pattern and
    // give an empty result.
    EXPECT_EQ(MaterialInstance::FindParam(PARAM_UserParam0_Float4, i), nullptr);
    i->generation = 255;
    MaterialInstance::RefreshTechniques(i);
    EXPECT_EQ(i->techniqueCount, 0);
    // There is no delete of m here, unlike in the reload test: the last release frees it, and a
    // delete would free it twice.
    ReleaseInstance(i);
}

TEST_F(MaterialPatternTest, PassKeywordsAreExactAndCaseSensitive) {
    // Name and index must map back to each other for each pass, so the numbers that other tests
    // expect, such as 4 for depth, hold in both directions.
    for (uint32_t i = 0; i < kRenderPassCount; ++i)
        EXPECT_EQ(FindRenderPass(RenderPassName(i)), int32_t(i)) << i;
    EXPECT_STREQ(RenderPassName(kDefaultRenderPass), "opacity");
    EXPECT_STREQ(RenderPassName(12), "heathaze");
    EXPECT_EQ(RenderPassName(kRenderPassCount), nullptr);
    EXPECT_EQ(FindRenderPass("Opacity"), -1);
    // A prefix is not enough; the whole word has to match. Not found is -1, which is why the
    // result is signed, and a null name gives the same answer.
    EXPECT_EQ(FindRenderPass("opacit"), -1);
    EXPECT_EQ(FindRenderPass(nullptr), -1);
}

} // namespace
} // namespace kyv::rend::test

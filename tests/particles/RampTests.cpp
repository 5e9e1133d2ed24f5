// The ramps: the keyed table, its reader and its lookup, and the ten ramp
// attractors writing their field from the particle's age.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EffectTextReader.h"
#include "particles/AttractorKinds.h"
#include "particles/RampTable.h"
#include "support/LogCapture.h"
#include "tools/psysgen/PsysBlocks.h"

namespace kyv {
namespace {

using test::LogCapture;

// Checks ramp tables from parsed text through to particle fields. The fixture turns block text
// into either a bare RampTable or a complete ramp attractor, then runs the attractor over a block
// holding one live particle with known starting values. The first tests cover lookup, scaling and
// refusal of malformed tables, and the later ones cover which field a ramp writes and in what
// number format. The keyword list links the names used in effect text to targets, both for
// building ramps and for walking the generated sample blocks. Parsing always comes before
// applying, and the log capture shows what the parser reported.
struct RampKind {
    const char* keyword;
    RampTarget target;
};
// Two keywords may share a target: scale_ramp and scaleX_ramp both map to ScaleX, so a lookup from
// target back to keyword would be ambiguous.
const RampKind kRampKinds[] = {
    {"color_ramp", RampTarget::Color},        {"opacity_ramp", RampTarget::Opacity},
    {"scale_ramp", RampTarget::ScaleX},       {"scaleX_ramp", RampTarget::ScaleX},
    {"scaleY_ramp", RampTarget::ScaleY},      {"twist_ramp", RampTarget::Twist},
    {"rotation_ramp", RampTarget::Rotation},  {"frameIdx_ramp", RampTarget::FrameIdx},
    {"position_ramp", RampTarget::Position},  {"velocity_ramp", RampTarget::Velocity},
};

// The match is exact, including case. An unknown keyword marks the test as failed but does not
// stop it, so a usable target still has to be returned.
RampTarget RampTargetOf(const std::string& keyword) {
    for (const RampKind& kind : kRampKinds)
        if (keyword == kind.keyword) return kind.target;
    ADD_FAILURE() << keyword;
    return RampTarget::Opacity;
}

// A table block whose one point holds value.
std::string ConstantTable(const char* value) {
    // The value is pasted in as text, so the parser sees exactly the spelling given. With its one
    // key at 0, the table yields that value at every age, because lookup holds the last value.
    return std::string("{ num_points 1 { 0 ") + value + " } }";
}

class RampTest : public ::testing::Test {
protected:
    bool ReadTable(RampTable& table, const std::string& text) {
        EffectReader& reader = m_text.Load(text);
        return table.Read(*reader.lexan, *reader.tables);
    }
    // Takes ownership of the new attractor. A failed read is only an EXPECT, since the ASSERT
    // macros need a function returning void; the caller then still gets the ramp.
    std::unique_ptr<Attractor> MakeRamp(const std::string& keyword, const std::string& text) {
        std::unique_ptr<Attractor> ramp(NewRampAttractor(RampTargetOf(keyword)));
        EXPECT_TRUE(ramp->Read(m_text.Load(text))) << keyword << " " << text;
        return ramp;
    }
    // The particle after the ramp ran over it once.
    Particle ApplyAtAge(const Attractor& ramp, uint16_t age, const Matrix4& transform = Matrix4::Identity()) {
        Particle block[kParticlesPerBlock];
        // Only slot 0 is prepared, matching the count of 1 in the entry. The half alpha and the
        // sevens are markers: a ramp that touches a field outside its own changes them visibly.
        block[0].age = age;
        block[0].color = 0x80FFFFFFu;
        block[0].position = Vec3{7, 7, 7};
        block[0].velocity = Vec3{7, 7, 7};
        ParticleBlockEntry entry{1, block};
        ramp.Apply(entry, transform, 0, 1, 0.5f, 1234, 15.0f);
        // Returned by value, because the block is local to this call.
        return block[0];
    }

    // Declared before m_text, so it is constructed first and destroyed last.
    LogCapture m_log{LOG_ALL, LogCapture::Dispatcher::Create};
    test::EffectTextReader m_text;
};

TEST_F(RampTest, LookupHoldsTheEndValuesAndInterpolatesBetweenKeys) {
    RampTable table;
    ASSERT_TRUE(ReadTable(table, "{ num_points 3 { 0.25 10 0.5 30 0.75 20 } }"));
    struct Case {
        uint16_t input;
        float value;
    };
    // Keys become 16-bit positions: 0.25 is 16384, 0.5 is 32768 and 0.75 is 49152. Input 24576
    // lies halfway between the first two, giving (10 + 30) / 2 = 20; 40960 lies halfway between
    // the last two, giving 25.
    const Case cases[] = {
        {0, 10.0f},      {16384, 10.0f}, // up to the first key
        {24576, 20.0f},  {32768, 30.0f}, {40960, 25.0f},
        {49152, 20.0f},  {65535, 20.0f}, // from the last key on
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(table.Lookup(c.input), c.value) << c.input;
    EXPECT_EQ(RampTable().Lookup(30000), 0.0f); // a table without points
}

TEST_F(RampTest, ReadScalesValuesAndStoresKeysInSixteenBits) {
    RampTable table;
    ASSERT_TRUE(ReadTable(table, "{ min_value 2 max_value 4 num_points 4 { -0.5 0 0.5 1 1 0.5 2 2 } }"));
    ASSERT_EQ(table.GetCount(), 4u);
    const uint16_t keys[] = {0, 32768, 65535, 65535}; // below 0 clamps to 0; 1 or more is 65535
    // Each value is min + v * (max - min), here 2 + 2v, so 0.5 gives 3. Values are not clamped as
    // keys are: 2 gives 6, above max_value.
    const float values[] = {2.0f, 4.0f, 3.0f, 6.0f};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(table.GetKeys()[i], keys[i]) << i;
        EXPECT_EQ(table.GetValues()[i], values[i]) << i;
    }
    // The scale applies to the points read after it; a points block that
    // closes early keeps the points it gave.
    RampTable scaled;
    // Three points are announced and two given, so the count is 2. min_value is left out and acts
    // as 0, so 1 and 0.5 become 10 and 5.
    ASSERT_TRUE(ReadTable(scaled, "{ num_points 3 max_value 10 { 0 1 1 0.5 } }"));
    ASSERT_EQ(scaled.GetCount(), 2u);
    EXPECT_EQ(scaled.GetValues()[0], 10.0f);
    EXPECT_EQ(scaled.GetValues()[1], 5.0f);
    // 1022 points fit one piece of table memory.
    std::string points;
    // All points share the key 0.5, so equal keys are accepted; the rising values show that the
    // points keep their order.
    for (int i = 0; i < 1022; ++i) points += " 0.5 " + std::to_string(i);
    RampTable full;
    ASSERT_TRUE(ReadTable(full, "{ num_points 1022 {" + points + " } }"));
    EXPECT_EQ(full.GetCount(), 1022u);
    EXPECT_EQ(full.GetValues()[1021], 1021.0f);
}

TEST_F(RampTest, TableReaderRefusesMalformedBlocksWithOneMessage) {
    struct Case {
        const char* text;
        bool result;
        const char* error; // null: none
    };
    // The announced count is a limit in both directions: 0, -2 and 1023 are refused outright, and
    // with num_points 1 a second point is an unknown token. A missing num_points counts as 0.
    const Case cases[] = {
        {"num_points 1 { 0 1 } }", false, "test.psys(1)Parser: Expected '{'"},
        {"{ num_points 0 { } }", false, "Particles: ramp of 0 points in 'test.psys' refused (1 to 1022)"},
        {"{ { 0 1 } }", false, "Particles: ramp of 0 points in 'test.psys' refused (1 to 1022)"},
        {"{ num_points -2 { 0 1 } }", false, "Particles: ramp of -2 points in 'test.psys' refused (1 to 1022)"},
        {"{ num_points 1023 { 0 1 } }", false, "Particles: ramp of 1023 points in 'test.psys' refused (1 to 1022)"},
        {"{ num_points 1 { 0 1 0.5 2 } }", false, "Unknown token '0.5'"},
        {"{ num_points 2 { 0 x } }", false, "Particles: ramp point 1 in 'test.psys' is not two numbers (at 'x')"},
        {"{ num_points 2 { 0 1 0.5 } }", false,
         "Particles: ramp point 2 in 'test.psys' is not two numbers (at '}')"},
        {"{ min_value { 0 1 } }", false, "Particles: ramp key 'min_value' in 'test.psys' without its number"},
        {"{ num_points 2 }", false, "Particles: ramp table in 'test.psys' without a points block"},
        {"{ colour 1 }", false, "Unknown token 'colour'"},
        // The end of the text closes the table and the points block.
        {"{ num_points 2 { 0 1", true, nullptr},
        {"{ num_points 1 { 0 1 } }", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_log.Clear();
        RampTable table;
        EXPECT_EQ(ReadTable(table, c.text), c.result);
        const std::vector<std::string> expected = c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{};
        // Comparing the whole list also catches a second message for the same fault, or any error
        // on a block that reads well.
        EXPECT_EQ(m_log.Texts(LOG_ERROR), expected);
        if (!c.result) {
            // A refused table must end up empty even when some points were good, as in '0 1 0.5',
            // where point 1 reads before point 2 fails.
            EXPECT_EQ(table.GetCount(), 0u);
        }
    }
}

TEST_F(RampTest, ThreeTableReaderTakesComponentsAndRefusesOtherWords) {
    struct Case {
        const char* text;
        bool result;
        const char* error;
    };
    // Components are optional, so x and z without y is accepted. A fault inside a component's
    // table fails the whole ramp, with the table's own message and no second one.
    const Case cases[] = {
        {"{ x { num_points 1 { 0 1 } } z { num_points 1 { 0 2 } } }", true, nullptr},
        {"{ w { num_points 1 { 0 1 } } }", false, "Unknown token 'w'"},
        {"{ x { num_points 0 { } } }", false, "Particles: ramp of 0 points in 'test.psys' refused (1 to 1022)"},
        {"x { num_points 1 { 0 1 } }", false, "test.psys(1)Parser: Expected '{'"},
        {"{ y { num_points 1 { 0 1 } }", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_log.Clear();
        std::unique_ptr<Attractor> ramp(NewRampAttractor(RampTarget::Color));
        EXPECT_EQ(ramp->Read(m_text.Load(c.text)), c.result);
        const std::vector<std::string> expected = c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{};
        EXPECT_EQ(m_log.Texts(LOG_ERROR), expected);
    }
}

TEST_F(RampTest, RampsWriteTheirFieldFromTheAge) {
    const auto color = MakeRamp("color_ramp", "{ x " + ConstantTable("1.0") + " y " + ConstantTable("1.5") +
                                                  " z " + ConstantTable("0.5") + " }");
    // 1.5 gives 382.5, stored as 382 modulo 256; 0.5 gives 127.5, rounded to
    // even; the alpha byte stays.
    EXPECT_EQ(ApplyAtAge(*color, 100).color, 0x80FF7E80u);
    // A component never given yields 0.
    const auto redOnly = MakeRamp("color_ramp", "{ x " + ConstantTable("1") + " }");
    EXPECT_EQ(ApplyAtAge(*redOnly, 100).color, 0x80FF0000u);
    EXPECT_EQ(ApplyAtAge(*MakeRamp("opacity_ramp", ConstantTable("0.25")), 9).color, 0x40FFFFFFu);

    // Age 32768 is about half of 65535, so the value is about 1 + 2 * 0.5 = 2, stored as 2 * 1024
    // = 2048.
    const auto scale = MakeRamp("scale_ramp", "{ num_points 2 { 0 1 1 3 } }");
    EXPECT_EQ(ApplyAtAge(*scale, 32768).scaleX, 2048);
    EXPECT_EQ(ApplyAtAge(*MakeRamp("scaleX_ramp", ConstantTable("0.5")), 0).scaleX, 512);
    EXPECT_EQ(ApplyAtAge(*MakeRamp("scaleY_ramp", ConstantTable("1.25")), 0).scaleY, 1280);
    EXPECT_EQ(ApplyAtAge(*MakeRamp("twist_ramp", ConstantTable("-0.5")), 0).twist, -512);
    // 1.0 gives 65536, which does not fit 16 bits.
    EXPECT_EQ(ApplyAtAge(*MakeRamp("frameIdx_ramp", ConstantTable("1.0")), 0).frame, 0);
    // The frame ramp multiplies by 65536, unlike the factor of 1024 for scale and twist: 0.25
    // gives 16384.
    EXPECT_EQ(ApplyAtAge(*MakeRamp("frameIdx_ramp", ConstantTable("0.25")), 0).frame, 16384);

    const std::string xyz = "{ x " + ConstantTable("1") + " y " + ConstantTable("2") + " z " + ConstantTable("-3") + " }";
    // The x, y and z tables go to twist, frame and rotZ, each times 1024. So the same frame field
    // holds 2048 for a value of 2 here, on another scale than under frameIdx_ramp.
    const Particle turned = ApplyAtAge(*MakeRamp("rotation_ramp", xyz), 0);
    EXPECT_EQ(turned.twist, 1024);
    EXPECT_EQ(turned.frame, 2048);
    EXPECT_EQ(turned.rotZ, -3072);
    // Position takes the whole transform, velocity only its rotation.
    Matrix4 owner = Matrix4::RotationY(kHalfPi);
    owner.SetTranslation({10, 0, 0});
    const Particle placed = ApplyAtAge(*MakeRamp("position_ramp", xyz), 0, owner);
    const Vec3 expectedPlace = owner.TransformPoint({1, 2, -3});
    EXPECT_TRUE(Vec3::IsNear(placed.position, expectedPlace, 1e-5f));
    // The position ramp replaces the old position and must leave the velocity at its marker; the
    // velocity ramp is checked the other way round below.
    EXPECT_EQ(placed.velocity, Vec3(7, 7, 7));
    const Particle pushed = ApplyAtAge(*MakeRamp("velocity_ramp", xyz), 0, owner);
    EXPECT_TRUE(Vec3::IsNear(pushed.velocity, owner.TransformVector({1, 2, -3}), 1e-5f));
    EXPECT_EQ(pushed.position, Vec3(7, 7, 7));
}

TEST_F(RampTest, SampleBlocksReadWholeAndWithoutMessages) {
    for (const RampKind& kind : kRampKinds) {
        SCOPED_TRACE(kind.keyword);
        // The trailing word shows where reading stops: the ramp must consume its block up to the
        // closing brace and leave what follows to the enclosing reader.
        const std::string text = psysgen::SamplePhysicalAttractorBlock(kind.keyword) + " next";
        std::unique_ptr<Attractor> ramp(NewRampAttractor(kind.target));
        EXPECT_TRUE(ramp->Read(m_text.Load(text)));
        EXPECT_EQ(m_text.Rest(), "next");
    }
    EXPECT_TRUE(m_log.Texts(LOG_ERROR).empty());
}

} // namespace
} // namespace kyv

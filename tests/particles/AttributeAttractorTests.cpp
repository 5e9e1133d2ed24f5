// The attribute attractors: their source blocks and lookups, the reader's
// limits and messages, and what each kind of target, mode and frame writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Lexan.h"
#include "core/Math.h"
#include "core/Rand.h"
#include "particles/AttributeSources.h"
#include "particles/ParticlePool.h"
#include "support/LogCapture.h"

namespace {

using namespace kyv;
using kyv::test::LogCapture;

// A particle with every field set to something no sample block writes.
Particle AttributeFixtureParticle() {
    // The starting values matter as much as the expected ones: age 20000 is what a lifetime input
    // looks up, and the top byte of color, 0x80, is the opacity that the colour cases expect to
    // survive. Cases that add or multiply start from these numbers, such as scaleX 1000 halved to
    // 500, so changing one here changes expected results further down.
    Particle p;
    p.position = Vec3{10.0f, -20.0f, 30.0f};
    p.velocity = Vec3{-7.0f, -8.0f, -9.0f};
    p.ageRate = 1.5f;
    p.age = 20000;
    p.propPP = 60000;
    p.color = 0x80FFFFFFu;
    p.scaleX = 1000;
    p.scaleY = 1000;
    p.twist = -3000;
    p.frame = 1000;
    p.rotZ = 3333;
    return p;
}

// Turning about three axes at once keeps the effect's axes away from the world's, so a result
// computed in the wrong frame differs from the expected one. The translation goes in after the
// rotation because the rotation call builds a whole new matrix.
Matrix4 AttributeTurnedTransform(const Vec3& t) {
    Matrix4 m = Matrix4::FromEulerAngles(0.3f, 0.5f, 0.7f);
    m.SetTranslation(t);
    return m;
}

class AttributeAttractorTest : public ::testing::Test {
protected:
    // Each test gets a fresh fixture, so the random sequence restarts from the same seed whatever
    // ran before it.
    void SetUp() override { SRand(1234); }

    // Makes the text the reader's source.
    void Load(const std::string& text) {
        // The text is copied into the fixture so that the pointer given to the lexer stays valid
        // until the next load, even when the caller passed a temporary. The assertion below leaves
        // only this helper on failure; the calling test goes on.
        m_text = text;
        ASSERT_TRUE(m_lexan.LoadMemory(m_text.data(), m_text.size(), "test.psys"));
    }

    // The attractor of keyword after reading block; fails the test when the
    // keyword is unknown or the block does not read.
    std::unique_ptr<Attractor> ReadMember(const char* keyword, const std::string& block) {
        // The checks here are EXPECT, not ASSERT, because ASSERT needs a function returning void.
        // An unknown keyword therefore comes back as null, which callers must test before use,
        // while a block that fails to read still returns its attractor.
        std::unique_ptr<Attractor> attractor(Attractor::Create(keyword));
        EXPECT_NE(attractor, nullptr) << keyword;
        if (attractor == nullptr) return nullptr;
        Load(block);
        EXPECT_TRUE(attractor->Read(m_reader)) << keyword << " " << block;
        return attractor;
    }

    // Runs one pass over the first count particles of the block. A frameScale of 1 stands for a
    // thirtieth of a second, so dividing it by about 30 gives the same step in seconds; both are
    // passed so that they agree.
    void Apply(const Attractor& attractor, uint32_t count, float frameScale, uint16_t effectTime = 0,
               const Matrix4& transform = Matrix4::Identity()) {
        // The count is narrowed to a byte here, and it must not exceed kParticlesPerBlock, the
        // size of the array behind the entry.
        m_entry.count = uint8_t(count);
        attractor.Apply(m_entry, transform, 0, count, frameScale / 29.999998f, effectTime, frameScale);
    }

    LogCapture m_log{LOG_ALL, LogCapture::Dispatcher::Create};
    Lexan m_lexan;
    // Table points are allocated here, and the arena lives as long as the fixture, so it outlasts
    // the tables and attractors local to a test.
    TableArena m_tables;
    // Keeps pointers to the lexer and the arena, which are declared above it so that they are
    // built before the reader and destroyed after it.
    EffectReader m_reader{&m_lexan, &m_tables};
    std::string m_text;
    Particle m_particles[kParticlesPerBlock];
    // Points at the fixture's own array for good; Apply sets the count again before every pass.
    ParticleBlockEntry m_entry{1, m_particles};
};

// ---------------------------------------------------------------------------
// Tables

TEST_F(AttributeAttractorTest, Table1dInterpolatesEvenlySpacedPoints) {
    Load("{ num_points 3 { 0 1 0 } }");
    Table1d table;
    ASSERT_TRUE(table.Read(m_reader));
    // The last index is one less than the number of points, and lookups scale by it: an input is
    // taken as a fraction of 65536 and multiplied by the index.
    EXPECT_EQ(table.GetLastIndex(), 2);
    EXPECT_EQ(table.Lookup(0), 0.0f);
    // 16384 / 65536 x 2 = 0.5, halfway between points 0 and 1, which hold 0 and 1.
    EXPECT_EQ(table.Lookup(16384), 0.5f);
    EXPECT_EQ(table.Lookup(32768), 1.0f);
    // The largest input falls just short of the last point: 65535 / 65536 x 2 is about 1.99997, so
    // the result is still 1/32768 above 0.
    EXPECT_NEAR(table.Lookup(65535), 0.0f, 1.0f / 32768.0f);

    // Points the block leaves out are 0; a count after the points block does
    // not stretch the table over memory it never took.
    Load("{ num_points 3 { 4 } num_points 900 }");
    ASSERT_TRUE(table.Read(m_reader));
    EXPECT_EQ(table.GetLastIndex(), 2);
    EXPECT_EQ(table.Lookup(0), 4.0f);
    EXPECT_EQ(table.Lookup(32768), 0.0f);
    EXPECT_EQ(table.Lookup(65535), 0.0f);
}

TEST_F(AttributeAttractorTest, TablesWithoutPointsYieldZero) {
    // Each pair holds the text for the one-dimensional table and then for the two-dimensional one.
    // Sizes without a points block are accepted and leave the table empty, and so does text that
    // ends right after the opening brace.
    const char* const blocks[][2] = {
        {"{ }", "{ }"}, {"{ num_points 5 }", "{ num_rows 2 num_columns 3 }"}, {"{", "{"}};
    for (const auto& block : blocks) {
        SCOPED_TRACE(block[0]);
        Table1d one;
        Table2d two;
        Load(block[0]);
        ASSERT_TRUE(one.Read(m_reader));
        Load(block[1]);
        ASSERT_TRUE(two.Read(m_reader));
        EXPECT_EQ(one.GetLastIndex(), 0);
        EXPECT_EQ(two.GetLastRow(), 0);
        EXPECT_EQ(two.GetLastColumn(), 0);
        // The second input runs opposite to the first, so the two-dimensional lookup meets both
        // far corners, (0, 65535) and (65535, 0), as well as a point between them.
        for (uint16_t u : {0, 40000, 65535}) {
            EXPECT_EQ(one.Lookup(u), 0.0f);
            EXPECT_EQ(two.Lookup(u, uint16_t(65535 - u)), 0.0f);
        }
    }
}

// Each table is read right before an infinite word of the table memory: a
// lookup that touched the neighbour beyond its last point would come out NaN.
TEST_F(AttributeAttractorTest, OnePointOneRowAndOneColumnTablesReadNoNeighbour) {
    // Must be called right after a table is read, before anything else is taken from the arena.
    // Infinity is used because even a weight of 0 turns it into NaN, whereas a finite neighbour
    // multiplied by 0 would go unnoticed.
    auto tripwireAfter = [this](const float* points, uint32_t count) {
        float* word = m_tables.AllocArray<float>(1);
        // The trap works only if the new word lies directly behind the last point, so that is
        // checked before it is filled.
        ASSERT_EQ(word, points + count);
        *word = INFINITY;
    };
    Table1d onePoint;
    Load("{ num_points 1 { 5 } }");
    ASSERT_TRUE(onePoint.Read(m_reader));
    tripwireAfter(onePoint.GetPoints(), 1);
    for (uint16_t u : {0, 1, 32768, 65535}) EXPECT_EQ(onePoint.Lookup(u), 5.0f) << u;

    Table2d oneRow;
    Load("{ num_rows 1 num_columns 3 { 0 1 2 } }");
    ASSERT_TRUE(oneRow.Read(m_reader));
    tripwireAfter(oneRow.GetPoints(), 3);
    // With one row the time input has nothing to interpolate, so even 65535 must stay on row 0.
    // The column input gives 32768 / 65536 x 2 = 1, exactly the middle point.
    EXPECT_EQ(oneRow.Lookup(65535, 32768), 1.0f);
    EXPECT_EQ(oneRow.Lookup(0, 16384), 0.5f);

    Table2d oneColumn;
    Load("{ num_rows 3 num_columns 1 { 0 1 2 } }");
    ASSERT_TRUE(oneColumn.Read(m_reader));
    tripwireAfter(oneColumn.GetPoints(), 3);
    // The mirror case: the column input is at its maximum but there is only column 0, and the row
    // input lands exactly on row 1.
    EXPECT_EQ(oneColumn.Lookup(32768, 65535), 1.0f);
    // The row position is about 1.99997, so the result misses 2 by roughly 0.00003, inside the
    // tolerance.
    EXPECT_NEAR(oneColumn.Lookup(65535, 65535), 2.0f, 1e-4f);
}

// Rows follow the first input (the effect time), columns the second (propPP).
TEST_F(AttributeAttractorTest, Table2dOverTimeAndPropPPInterpolatesRowsThenColumns) {
    auto member = ReadMember("scaleX_table2d_time_propPP", "{ num_rows 2 num_columns 3 { 0 1 2 10 11 12 } }");
    ASSERT_NE(member, nullptr);
    struct Case {
        uint16_t time;
        uint16_t propPP;
        float value;
    };
    // For {32768, 49152} the row position is 0.5 and the column position 0.75 x 2 = 1.5. Row 0
    // gives 1.5 and row 1 gives 11.5, and halfway between them is 6.5. Swapping the two inputs
    // would give a different value.
    const Case cases[] = {{0, 0, 0.0f},         {0, 32768, 1.0f},     {32768, 0, 5.0f},
                          {32768, 49152, 6.5f}, {16384, 16384, 3.0f}, {49152, 0, 7.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.time << " " << c.propPP);
        m_particles[0] = AttributeFixtureParticle();
        m_particles[0].propPP = c.propPP;
        Apply(*member, 1, 1.0f, c.time);
        // scaleX is stored with 1024 standing for 1.0, so 6.5 is expected as 6656.
        EXPECT_EQ(m_particles[0].scaleX, uint16_t(c.value * 1024.0f));
    }
}

// ---------------------------------------------------------------------------
// Reading: limits and messages

TEST_F(AttributeAttractorTest, MalformedBlocksFailWithTheirMessages) {
    const std::string kExpected = "test.psys(1)Parser: Expected '{'";
    // Builds a table of exactly 1022 points, the largest size the reader accepts.
    std::string longTable = "{ num_points 1022 {";
    for (int i = 0; i < 1022; ++i) longTable += " 1";
    longTable += " } }";
    // The errors are listed in the order they are logged. An empty list with read set to false
    // means the block fails silently, as "{ value }" does.
    struct Case {
        const char* keyword;
        std::string block;
        bool read;
        std::vector<std::string> errors;
    };
    // The sizes sit on both sides of the limit: 2 x 511 = 1022 points are read, while 32 x 32 =
    // 1024 and 1023 are refused. 65537 would wrap to 1 in sixteen bits, so its row fails if the
    // count is narrowed before it is checked. A bad word among the points logs an error yet the
    // read still succeeds, and a missing closing brace at the end of the text is accepted without
    // a message.
    const Case cases[] = {
        {"scaleX_value", "value 1", false, {kExpected}},
        {"scaleX_value", "", false, {kExpected}},
        {"scaleX_value", "{ val 1 }", false, {"Unknown token 'val'"}},
        {"scaleX_value", "{ value }", false, {}},
        {"scaleX_value", "{ value 1", true, {}},
        {"scaleX_table1d_lifetime", "{ num_points 2 0 1 }", false, {"Unknown token '0'"}},
        {"scaleX_table1d_lifetime",
         "{ num_points 2 { 0 1 2 } }",
         false,
         {"Too many points in Table", "Unknown token '2'"}},
        // The points block ends at the word; its "}" then closes the table.
        {"scaleX_table1d_lifetime", "{ num_points 2 { 0 x } }", true, {"Can't read point in Table"}},
        {"scaleX_table1d_lifetime",
         "{ num_points { 1 } }",
         false,
         {"Particles: 'num_points' in a table is not followed by a number"}},
        {"scaleX_table1d_lifetime", "{ { 1 } }", false, {"Particles: a table of 0 points (1 to 1022)"}},
        {"scaleX_table1d_lifetime",
         "{ num_points 0 { } }",
         false,
         {"Particles: a table of 0 points (1 to 1022)"}},
        {"scaleX_table1d_lifetime",
         "{ num_points -3 { 1 } }",
         false,
         {"Particles: a table of -3 points (1 to 1022)"}},
        {"scaleX_table1d_lifetime",
         "{ num_points 1023 { 1 } }",
         false,
         {"Particles: a table of 1023 points (1 to 1022)"}},
        {"scaleX_table1d_lifetime",
         "{ num_points 65537 { 1 } }",
         false,
         {"Particles: a table of 65537 points (1 to 1022)"}},
        {"scaleX_table1d_lifetime", longTable, true, {}},
        {"scaleX_table2d_time_rand", "{ num_rows 1 num_columns 2 { 0 1 2 } }", false, {"Unknown token '2'"}},
        {"scaleX_table2d_time_rand",
         "{ num_rows 1 num_columns 2 { 0 y } }",
         true,
         {"Can't read point in Table"}},
        {"scaleX_table2d_time_rand",
         "{ num_rows 2 { 1 2 } }",
         false,
         {"Particles: a table of 2 rows by 0 columns (1 to 1022 points)"}},
        {"scaleX_table2d_time_rand",
         "{ num_rows -1 num_columns 2 { 1 } }",
         false,
         {"Particles: a table of -1 rows by 2 columns (1 to 1022 points)"}},
        {"scaleX_table2d_time_rand",
         "{ num_rows 32 num_columns 32 { 1 } }",
         false,
         {"Particles: a table of 32 rows by 32 columns (1 to 1022 points)"}},
        {"scaleX_table2d_time_rand", "{ num_rows 2 num_columns 511 { 1 } }", true, {}},
        {"scaleX_table2d_time_rand", "{ num_points 2 }", false, {"Unknown token 'num_points'"}},
        {"color_value_value_value", "{ w { value 1 } }", false, {"Unknown token 'w'"}},
        {"color_value_value_value", "{ x value 1 }", false, {kExpected}},
        {"color_value_value_value", "{ x { value 1 } y { value } }", false, {}},
        {"position_table1d_rand_table1d_rand_table1d_rand",
         "{ z { num_points 1 { 1 2 } } }",
         false,
         {"Too many points in Table", "Unknown token '2'"}},
        {"velocity_value_mult", "{ x { value 1 } }", false, {"Unknown token 'x'"}},
    };
    for (const Case& c : cases) {
        // Only the first 60 characters go into the trace, which keeps the 1022-point block from
        // flooding the output.
        SCOPED_TRACE(c.keyword + (" " + c.block.substr(0, 60)));
        // Created directly and not through ReadMember, which would report a failure for each block
        // that is meant not to read.
        std::unique_ptr<Attractor> member(Attractor::Create(c.keyword));
        ASSERT_NE(member, nullptr);
        // Drops the messages of the previous case, since the lists below are compared whole.
        m_log.Clear();
        m_text = c.block;
        // An empty text cannot be loaded; reading then meets the end at once.
        if (!m_text.empty())
            ASSERT_TRUE(m_lexan.LoadMemory(m_text.data(), m_text.size(), "test.psys"));
        else
            ASSERT_TRUE(m_lexan.LoadMemory(" ", 1, "test.psys"));
        EXPECT_EQ(member->Read(m_reader), c.read);
        // Comparing the complete list catches extra, missing and reordered messages alike.
        EXPECT_EQ(m_log.Texts(LOG_ERROR), c.errors);
        // Nothing may be logged at another level either, so a message that changes from error to
        // warning fails here too.
        EXPECT_EQ(m_log.Count(LOG_ALL & ~LOG_ERROR), 0);
    }
}

// ---------------------------------------------------------------------------
// Scalar, colour and rotation targets

TEST_F(AttributeAttractorTest, MembersWriteTheirFieldsByModeAndConversion) {
    // prepare changes the starting particle before the pass, and expect then edits a copy of it,
    // touching just the fields the attractor should write.
    struct Case {
        const char* keyword;
        const char* block;
        float frameScale;
        uint16_t effectTime;
        void (*prepare)(Particle&);
        void (*expect)(Particle&);
    };
    // Half a step. Added values are multiplied by it, so 1 x 0.5 x 1024 = 512 for scaleX, while
    // multipliers are raised to it as a power.
    const float sixtieth = FrameScale(1.0f / 60.0f);
    // Comes out a hair under 1.5, and the conversion drops the fraction, so the case below adds
    // 1535 and not 1536.
    const float twentieth = FrameScale(0.05f);
    auto nothing = [](Particle&) {};
    // Out-of-range results wrap and are not clamped. A scale of 64 gives 65536, stored as 0; 60000
    // x 3 = 180000 is stored as 48928; twist -32768 - 512 = -33280 becomes 32256. One unit is
    // 65536 for frameIdx and propPP but 1024 for rotation, which writes x, y and z to twist, frame
    // and rotZ. A component left out of the block counts as 0, and a repeated value keeps the last
    // one. Colour rounds to even: 0.5 x 255 = 127.5 becomes 128, or 0x80.
    const Case cases[] = {
        {"opacity_table1d_time", "{ num_points 1 { 1 } }", 1.0f, 0,
         [](Particle& p) { p.color = 0x12345678u; }, [](Particle& p) { p.color = 0xFF345678u; }},
        {"frameIdx_value", "{ value 1 }", 1.0f, 0, nothing, [](Particle& p) { p.frame = 0; }},
        {"frameIdx_value", "{ value 0.5 }", 1.0f, 0, nothing, [](Particle& p) { p.frame = int16_t(-32768); }},
        {"frameIdx_value_add", "{ value 0.25 }", 0.5f, 0, nothing,
         [](Particle& p) { p.frame = 1000 + 8192; }},
        {"scaleX_value_add", "{ value 1 }", sixtieth, 0, nothing, [](Particle& p) { p.scaleX = 1000 + 512; }},
        {"scaleX_value_add", "{ value 1 }", twentieth, 0, nothing,
         [](Particle& p) { p.scaleX = 1000 + 1535; }},
        {"scaleX_value_add", "{ value 1 }", 1.0f, 0, nothing, [](Particle& p) { p.scaleX = 1000 + 1024; }},
        {"scaleY_value_mult", "{ value 0.5 }", 1.0f, 0, nothing, [](Particle& p) { p.scaleY = 500; }},
        // 0.5 ^ (30 x 1/60) = 0.7071...
        {"scaleY_value_mult", "{ value 0.5 }", sixtieth, 0, nothing, [](Particle& p) { p.scaleY = 707; }},
        {"scaleX_table1d_lifetime_mult", "{ num_points 2 { 2 4 } }", 1.0f, 0,
         [](Particle& p) { p.age = 32768, p.scaleX = 60000; },
         [](Particle& p) { p.scaleX = uint16_t(180000); }},
        {"color_value_value_value", "{ x { value 1 } y { value 0.5 } z { value 0 } }", 1.0f, 0, nothing,
         [](Particle& p) { p.color = 0x80FF8000u; }},
        // 1.5 x 255 = 382.5, to even 382, stored 126; no limiting.
        {"color_value_value_value", "{ x { value 1.5 } }", 1.0f, 0, nothing,
         [](Particle& p) { p.color = 0x807E0000u; }},
        {"rotation_value_value_value", "{ x { value 0.5 } y { value 0.25 } z { value -1 } }", 1.0f, 0,
         nothing, [](Particle& p) { p.twist = 512, p.frame = 256, p.rotZ = -1024; }},
        {"rotation_value_add_value_add_value_add", "{ x { value -1 } y { value 0.5 } z { value 2 } }", 0.5f,
         0, [](Particle& p) { p.twist = -32768; },
         [](Particle& p) { p.twist = int16_t(32256), p.frame = 1000 + 256, p.rotZ = 3333 + 1024; }},
        {"twist_value", "{ value -0.5 }", 1.0f, 0, nothing, [](Particle& p) { p.twist = -512; }},
        {"scaleX_value", "{ value 1 value 2 }", 1.0f, 0, nothing, [](Particle& p) { p.scaleX = 2048; }},
        {"scaleX_value", "{ value 64 }", 1.0f, 0, nothing, [](Particle& p) { p.scaleX = 0; }},
        {"scaleX_value", "{ }", 1.0f, 0, nothing, [](Particle& p) { p.scaleX = 0; }},
        {"scale_value", "{ value 0.5 }", 1.0f, 0, nothing, [](Particle& p) { p.scaleX = 512; }},
        {"propPP_table1d_time", "{ num_points 2 { 0 1 } }", 1.0f, 32768, nothing,
         [](Particle& p) { p.propPP = 32768; }},
        {"propPP_table1d_lifetime", "{ num_points 2 { 0 1 } }", 1.0f, 0, nothing,
         [](Particle& p) { p.propPP = 20000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keyword << " " << c.block << " at " << c.frameScale);
        auto member = ReadMember(c.keyword, c.block);
        ASSERT_NE(member, nullptr);
        Particle before = AttributeFixtureParticle();
        c.prepare(before);
        // Starting from a copy of the prepared particle means that all fields the case does not
        // mention are expected to stay as they were.
        Particle expected = before;
        c.expect(expected);
        m_particles[0] = before;
        Apply(*member, 1, c.frameScale, c.effectTime);
        // The whole particle is compared byte by byte, so a write to a field outside the case
        // fails as well. The message lists the likely fields because a raw comparison does not say
        // which one differs.
        EXPECT_EQ(std::memcmp(&m_particles[0], &expected, sizeof(Particle)), 0)
            << "color " << std::hex << m_particles[0].color << std::dec << " scaleX " << m_particles[0].scaleX
            << " scaleY " << m_particles[0].scaleY << " twist " << m_particles[0].twist << " frame "
            << m_particles[0].frame << " rotZ " << m_particles[0].rotZ << " propPP " << m_particles[0].propPP;
    }
}

// Every lookup over "rand" takes its own draw: x, y, z of one particle, then
// the next particle.
TEST_F(AttributeAttractorTest, RandomInputsDrawOncePerLookupInComponentOrder) {
    auto member =
        ReadMember("velocity_table1d_rand_table1d_rand_table1d_rand_global",
                   "{ x { num_points 2 { 0 1 } } y { num_points 2 { 0 2 } } z { num_points 2 { 0 4 } } }");
    ASSERT_NE(member, nullptr);
    // The expected values come from replaying the generator: seed, draw six inputs, then seed
    // again so the pass sees the same sequence. The block must be read before this, so that
    // nothing comes between the second seeding and the pass except plain assignments.
    SRand(99);
    float expected[6];
    // A table from 0 to k returns the draw's fraction times k, and 1 << (i % 3) gives k as 1, 2, 4
    // for x, y, z. A draw of 32768 for z would give 0.5 x 4 = 2. The factors are powers of two, so
    // exact comparison is possible.
    for (int i = 0; i < 6; ++i) expected[i] = float(RandInput()) / 65536.0f * float(1 << (i % 3));
    SRand(99);
    m_particles[0] = m_particles[1] = AttributeFixtureParticle();
    Apply(*member, 2, 1.0f);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m_particles[i].velocity, (Vec3{expected[3 * i], expected[3 * i + 1], expected[3 * i + 2]}))
            << i;
    }
    // Guards against both particles sharing one set of draws.
    EXPECT_NE(m_particles[0].velocity, m_particles[1].velocity);
}

// ---------------------------------------------------------------------------
// Position and velocity

TEST_F(AttributeAttractorTest, PositionsFollowTheEffectFrameOrTheWorldAxes) {
    const Vec3 t{10.0f, 20.0f, 30.0f};
    // A quarter turn about y sends the effect's x axis along the world's z axis, so local and
    // world placement give clearly different positions.
    Matrix4 turned = Matrix4::RotationY(kHalfPi);
    turned.SetTranslation(t);

    auto local = ReadMember("position_value_value_value", "{ x { value 1 } y { value 0 } z { value 0 } }");
    ASSERT_NE(local, nullptr);
    m_particles[0] = AttributeFixtureParticle();
    Apply(*local, 1, 1.0f, 0, turned);
    // The local point (1, 0, 0) becomes the matrix's first row, added to the effect's origin. The
    // particle's earlier position plays no part.
    EXPECT_EQ(m_particles[0].position, t + turned.GetRow(0));
    EXPECT_GT(std::fabs(turned.GetRow(0).z), 0.99f); // the turn moved the x axis

    auto world = ReadMember("position_value_table1d_rand_value_global",
                            "{ x { value 1 } y { num_points 2 { 0 2 } } z { value 0 } }");
    ASSERT_NE(world, nullptr);
    SRand(5);
    // The expected y uses the first draw after seeding, which also shows that the constant x,
    // handled before it, takes no draw.
    const float y = float(RandInput()) / 65536.0f * 2.0f;
    SRand(5);
    m_particles[0] = AttributeFixtureParticle();
    Apply(*world, 1, 1.0f, 0, turned);
    // A name ending in _global ignores the turn but not the translation: the offset follows the
    // world axes and still starts at the effect's origin.
    EXPECT_EQ(m_particles[0].position, t + Vec3(1.0f, y, 0.0f));
}

// The added velocity is given in the effect's own axes, turned by the transform, and then scaled
// by the step. A half step therefore adds half the amount, which keeps the acceleration the same
// at either frame rate.
TEST_F(AttributeAttractorTest, AddedVelocityIsARatePerThirtiethOfASecond) {
    auto member = ReadMember("velocity_value_add_value_add_value_add",
                             "{ x { value 0 } y { value -1 } z { value 0 } }");
    ASSERT_NE(member, nullptr);
    const Matrix4 turned = AttributeTurnedTransform(Vec3{5.0f, 6.0f, 7.0f});
    // The block's (0, -1, 0) picks out the second row of the matrix, negated.
    const Vec3 down = -turned.GetRow(1);
    // A thirtieth of a second, a sixtieth, and the on-creation pass.
    for (float frameScale : {FrameScale(1.0f / 30.0f), FrameScale(1.0f / 60.0f), 1.0f}) {
        SCOPED_TRACE(frameScale);
        m_particles[0] = AttributeFixtureParticle();
        Apply(*member, 1, frameScale, 0, turned);
        EXPECT_TRUE(Vec3::IsNear(m_particles[0].velocity,
                                 AttributeFixtureParticle().velocity + down * frameScale, 1e-6f));
    }
    // Pins the scale itself, since the loop above uses the same function for both the pass and the
    // expected value and would not notice if it were off.
    EXPECT_EQ(FrameScale(1.0f / 30.0f), 1.0f);
    EXPECT_EQ(FrameScale(1.0f / 60.0f), 0.5f);
}

// Multipliers are raised to the power of the step, so two half steps equal one full step: 2 to the
// power 0.5 is about 1.414, and applied twice it gives 2. Velocity is scaled as it stands, but a
// position is scaled about the effect's origin, not the world's.
TEST_F(AttributeAttractorTest, MultipliersScaleVelocityAndTheOffsetFromTheEffectOrigin) {
    const Vec3 t{5.0f, 6.0f, 7.0f};
    const Matrix4 turned = AttributeTurnedTransform(t);
    auto velocity = ReadMember("velocity_value_mult", "{ value 0.5 }");
    auto position = ReadMember("position_value_mult", "{ value 2 }");
    ASSERT_TRUE(velocity && position);
    const Particle start = AttributeFixtureParticle();
    for (float frameScale : {1.0f, FrameScale(1.0f / 60.0f)}) {
        SCOPED_TRACE(frameScale);
        m_particles[0] = start;
        Apply(*velocity, 1, frameScale, 0, turned);
        EXPECT_TRUE(
            Vec3::IsNear(m_particles[0].velocity, start.velocity * std::pow(0.5f, frameScale), 1e-5f));
        // Needed by the next step as well: the position pass runs on this same particle and its
        // expected offset is computed from the untouched starting position.
        EXPECT_EQ(m_particles[0].position, start.position);

        Apply(*position, 1, frameScale, 0, turned);
        const Vec3 offset = (start.position - t) * std::pow(2.0f, frameScale);
        EXPECT_TRUE(Vec3::IsNear(m_particles[0].position - t, offset, 1e-4f));
    }
}

// These names look up y and z by the effect time too, as x does.
TEST_F(AttributeAttractorTest, TimeNamesLookUpEveryComponentByTheEffectTime) {
    const char* const names[] = {"position_table1d_time_table1d_lifetime_table1d_lifetime",
                                 "position_table1d_time_add_table1d_lifetime_add_table1d_lifetime_add",
                                 "velocity_table1d_time_table1d_lifetime_table1d_lifetime",
                                 "velocity_table1d_time_add_table1d_lifetime_add_table1d_lifetime_add"};
    // 32768 is half of the input range, so the tables ending at 10, 20 and 30 give 5, 10 and 15.
    const Vec3 atHalfTime{5.0f, 10.0f, 15.0f};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        auto member = ReadMember(
            name, "{ x { num_points 2 { 0 10 } } y { num_points 2 { 0 20 } } z { num_points 2 { 0 30 } } }");
        ASSERT_NE(member, nullptr);
        m_particles[0] = m_particles[1] = AttributeFixtureParticle();
        // The two ages lie far apart and neither is at half life. Looking y up by age would give 0
        // for the first particle and about 15.3 for the second, not 10 for both.
        m_particles[0].age = 0;
        m_particles[1].age = 50000;
        Apply(*member, 2, 1.0f, 32768);
        const bool add = std::strstr(name, "_add") != nullptr;
        for (int i = 0; i < 2; ++i) {
            const Particle start = AttributeFixtureParticle();
            // The first letter of the name tells position from velocity. The pass uses the
            // identity transform and a full step, so the looked-up values reach the particle
            // unturned and unscaled.
            const Vec3 base = name[0] == 'p' ? start.position : start.velocity;
            const Vec3 got = name[0] == 'p' ? m_particles[i].position : m_particles[i].velocity;
            EXPECT_EQ(got, add ? base + atHalfTime : atHalfTime) << i;
        }
    }
}

// Age counts up from 0 at birth over a range of 65536, so 32768 is half life and gives 0.5 x 10 =
// 5. The block leaves out y and z, which then count as 0 and overwrite the starting -8 and -9.
TEST_F(AttributeAttractorTest, LifetimeTableGivesItsFirstPointAtBirthAndTheMiddleAtHalfLife) {
    auto member = ReadMember("velocity_table1d_lifetime_value_value", "{ x { num_points 2 { 0 10 } } }");
    ASSERT_NE(member, nullptr);
    m_particles[0] = m_particles[1] = AttributeFixtureParticle();
    m_particles[0].age = 0;
    m_particles[1].age = 32768;
    Apply(*member, 2, 1.0f);
    EXPECT_EQ(m_particles[0].velocity, Vec3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(m_particles[1].velocity, Vec3(5.0f, 0.0f, 0.0f));
}

} // namespace

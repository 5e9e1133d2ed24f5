// Material parameter slots: descriptions, value blocks, value tables, table
// bindings, the sharing rule of copied slots, the setter on the recording
// device, and the render-state keywords of patterns.
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "render/MaterialParams.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"

namespace kyv::rend::test {
namespace {

// Gives the float's raw bit pattern, so float-valued render states can be compared as exact
// integers: Bits(2.0f) is 0x40000000, not 2.
uint32_t Bits(float f) {
    return __builtin_bit_cast(uint32_t, f);
}

// Tables the bindings of these tests find (no material manager).
std::map<std::string, ValueTable>& Tables() {
    // Built on first use and then kept for the whole process, so tables of one test would reach
    // the next if SetUp did not clear them. Map nodes stay in place, so a pointer to one table
    // survives the adding of others but not a clear.
    static std::map<std::string, ValueTable> tables;
    return tables;
}
// The lookup handed to SetValueTableFinder. Null for an unknown name is what drives the "Can't
// find value table" cases.
const ValueTable* FindTestTable(const char* name) {
    auto it = Tables().find(name);
    return it == Tables().end() ? nullptr : &it->second;
}

// Builds a table in the layout the parser cases below expect: the values plus one more entry
// repeating the last. {0, 10, 20} gives count 3 and stored values {0, 10, 20, 20}, so count is one
// less than the vector's size. An empty list gives count 0 and no stored values.
ValueTable MakeTable(std::vector<float> values, uint32_t flags = 0) {
    ValueTable t;
    t.count = uint32_t(values.size());
    t.flags = flags;
    t.values = values;
    // back() on an empty vector is undefined, so an empty table gets no repeated entry.
    if (!values.empty())
        t.values.push_back(values.back());
    return t;
}

// Starts each test with a fresh device, no tables, render time zero, and empty call and error
// logs. Tests may therefore count calls, messages and textures without subtracting what the set-up
// caused, except for textures, where the base count is kept.
class MaterialParamsTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        ASSERT_TRUE(CreateDevice(640, 480, false));
        // The map is static, so tables left by an earlier test are dropped before the finder can
        // hand them out.
        Tables().clear();
        SetValueTableFinder(&FindTestTable);
        SetRenderTime(0.0f);
        // Must follow CreateDevice, whose own device calls would otherwise be counted by the
        // setter tests.
        Rec()->ClearCalls();
        m_log.Clear();
        m_baseTextures = GetTextureCount(); // the render targets' handles
    }
    void TearDown() override {
        // The finder and the render time are set through free functions, not held by the fixture,
        // so they are put back by hand before the base class tears down.
        SetValueTableFinder(nullptr);
        SetRenderTime(0.0f);
        RenderFixture::TearDown();
    }

    // Loads a text as the source "test.mmp"; the text must outlive the reads.
    Lexan& Load(const std::string& text, const char* name = "test.mmp") {
        // LoadMemory gets only a pointer and a size, while callers mostly pass literals that
        // become temporary strings. The member copy keeps the characters alive after the call. The
        // next Load overwrites it, so only one text can be read at a time.
        m_text = text;
        // EXPECT rather than ASSERT, since a fatal assertion returns void and this function
        // returns a reference.
        EXPECT_TRUE(m_lexan.LoadMemory(m_text.data(), m_text.size(), name));
        return m_lexan;
    }

    // Includes the repeated end entry, so a table of count 3 is compared with four numbers.
    static std::vector<float> Values(const ValueTable& t) { return t.values; }

    // Texture handles made by the test and still alive.
    uint32_t TestTextures() const { return GetTextureCount() - m_baseTextures; }

    Lexan m_lexan;
    std::string m_text;
    // The texture count after device creation; TestTextures subtracts it, so zero means the test
    // released all it made.
    uint32_t m_baseTextures = 0;
};

// ---------------------------------------------------------------------------
// Render-state keywords

TEST_F(MaterialParamsTest, RenderStateKeywordsGiveTheirSlotAndValue) {
    struct Case {
        const char* text;
        uint32_t slot, value;
    };
    // An unknown word still parses and takes a fallback that depends on the keyword: "Blend
    // Sparkle" gives 0, but "zFunc Whatever" and "MSAA whatever" give 1. StencilEnable accepts
    // "true", while "yes" reads as 0. The two bias states hold float bits, the others plain
    // integers. The ColorWrite values are masks: rgb is 7 and a is 8.
    const Case cases[] = {
        {"Blend ColorAdd", 0, 1},
        {"Blend Sparkle", 0, 0},
        {"BlendAlpha Zero", 1, 8},
        {"ZbState NoWrite", 2, 2},
        {"ZbState WriteOnly", 2, 3},
        {"ZbState Maybe", 2, 0},
        {"Cull CW", 3, 1},
        {"Cull CCW", 3, 2},
        {"Cull None", 3, 0},
        {"zFunc Never", 4, 0},
        {"zFunc Whatever", 4, 1},
        {"FillMode Wireframe", 5, 1},
        {"FillMode Point", 5, 0},
        {"zBias -0.5", 6, Bits(-0.5f)},
        {"zBiasSlopeScale 2", 7, Bits(2.0f)},
        {"ColorWrite rgb", 9, 7},
        {"ColorWrite a", 9, 8},
        {"ColorWrite NullShader", 9, 16},
        {"MSAA off", 10, 0},
        {"MSAA whatever", 10, 1},
        {"StencilEnable true", 11, 1},
        {"StencilEnable yes", 11, 0},
        {"StencilRef 7", 13, 7},
        {"StencilWriteMask 255", 14, 255},
        {"StencilFunc GreaterEqual", 15, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RenderStatePair pair;
        ASSERT_TRUE(RenderStates::ParseState(Load(c.text), &pair));
        EXPECT_EQ(pair.slot, c.slot);
        EXPECT_EQ(pair.value, c.value);
    }
}

TEST_F(MaterialParamsTest, UnknownStateKeywordIsALexanError) {
    for (const char* text : {"Sparkle On", "PointSize 3"}) {
        SCOPED_TRACE(text);
        m_log.Clear();
        RenderStatePair pair;
        // Filled with a usable slot and a nonzero value first, so the checks prove that a failed
        // parse overwrites both, rather than leaving a stale state that a caller could apply.
        pair.slot = 3;
        pair.value = 9;
        EXPECT_FALSE(RenderStates::ParseState(Load(text), &pair));
        // The slot count is one past the last valid slot index and so stands for no slot.
        EXPECT_EQ(pair.slot, kRenderStateSlotCount);
        EXPECT_EQ(pair.value, 0u);
        // Takes the text up to its first space as the keyword. Each text of the loop therefore
        // needs a space, as strchr would otherwise return null and make a bad range.
        const std::string word(text, std::strchr(text, ' '));
        EXPECT_TRUE(m_log.Contains(LOG_ERROR, "Undeclared identifier '" + word + "'"));
    }
}

// ---------------------------------------------------------------------------
// Value tables

TEST_F(MaterialParamsTest, TableSamplesInterpolateWrapClampAndSnap) {
    struct Case {
        uint32_t flags;
        float x, expected;
    };
    const ValueTable base = MakeTable({0, 10, 20});
    // The position in the table is x * (count - 1), here x * 2. So x 0.25 falls at 0.5, halfway
    // between 0 and 10, and gives 5. Without clamp, 1.25 wraps to 0.25 and 1.0 wraps to the first
    // value; with clamp, 1.0 reaches the last. Snap drops the fraction: 0.99 falls at 1.98 and
    // gives entry 1, which is 10.
    const Case cases[] = {
        {0, 0.25f, 5.0f},
        {0, 1.0f, 0.0f}, // wraps
        {0, 1.25f, 5.0f},
        {kTableClamp, 1.0f, 20.0f},
        {kTableClamp, 7.0f, 20.0f},
        {kTableClamp, -3.0f, 0.0f},
        {kTableSnap, 0.75f, 10.0f},
        {kTableSnap | kTableClamp, 0.99f, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << c.flags << " x " << c.x);
        // A fresh copy per case, so flags never carry over into the shared base table.
        ValueTable t = base;
        t.flags = c.flags;
        EXPECT_FLOAT_EQ(ValueTable::Sample(&t, c.x), c.expected);
    }
}

TEST_F(MaterialParamsTest, TablesOfCountZeroOrOneAndOddInputsSampleFinitely) {
    // Differs from the next table only in how it is made: default construction here, the helper
    // there. Both must read as zero without touching the missing values.
    const ValueTable empty;                  // no values at all
    const ValueTable zero = MakeTable({});   // count 0
    // With one value, count - 1 is 0, so x has no influence and the single value comes back under
    // each flag.
    ValueTable one = MakeTable({7});         // count 1: a constant
    const ValueTable three = MakeTable({0, 10, 20});
    for (float x : {0.0f, 0.5f, 1.0f, 3.7f, -2.0f}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(ValueTable::Sample(&empty, x), 0.0f);
        EXPECT_EQ(ValueTable::Sample(&zero, x), 0.0f);
        for (uint32_t flags : {0u, kTableClamp, kTableSnap}) {
            one.flags = flags;
            EXPECT_EQ(ValueTable::Sample(&one, x), 7.0f);
        }
    }
    // Only finiteness is asked for, not a particular value. The large inputs are finite
    // themselves, but 3.0e38 times the scale of 2 exceeds the largest float, so they test overflow
    // inside the sampling as well as bad input.
    for (float x : {NAN, INFINITY, -INFINITY, 3.0e38f, -3.0e38f})
        EXPECT_TRUE(std::isfinite(ValueTable::Sample(&three, x))) << x;
    EXPECT_EQ(ValueTable::Sample(nullptr, 0.5f), 0.0f);
}

TEST_F(MaterialParamsTest, TableBlocksParseWithTheirMessages) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t count, flags;
        std::vector<float> values;
        const char* error; // "" for none
    };
    // Except where the opening brace is missing, errors are logged and still leave a usable table.
    // Surplus numbers are dropped. A word among the numbers ends the reading, so "5 x 9" fills the
    // table with 5. A value block ahead of the count finds a count of 0, so its numbers are
    // surplus and the later count 2 yields zeros. A count out of range becomes 0 with a single
    // stored zero.
    const Case cases[] = {
        {"Fade { 3 snap clamp { 0 -10 20 } }", true, 3, kTableSnap | kTableClamp, {0, -10, 20, 20}, ""},
        {"Fade { 3 { 0 10 20 30 } }", true, 3, 0, {0, 10, 20, 20},
         "Table Fade contain more data then specified 3 from test.mmt"},
        {"Fade { 3 { 5 x 9 } }", true, 3, 0, {5, 5, 5, 5}, "Expected number in table Fade from test.mmt"},
        {"Fade { 4 { 1 2 } }", true, 4, 0, {1, 2, 2, 2, 2}, ""}, // a short block repeats its last number
        {"Fade { 2 }", true, 2, 0, {0, 0, 0}, ""},
        {"Fade { { 1 2 } 2 }", true, 2, 0, {0, 0, 0}, "Table Fade contain more data then specified 0 from test.mmt"},
        {"Fade { 2 wobble { 1 2 } }", true, 2, 0, {1, 2, 2},
         "Unexpected token 'wobble' while table parsing from 'test.mmt'"},
        {"Fade { 99999 { 1 } }", true, 0, 0, {0}, "Table Fade count 99999 out of range"},
        {"Fade 3 { 1 2 3 }", false, 0, 0, {}, "Expected '{' in table Fade from test.mmt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_log.Clear();
        ValueTable t;
        EXPECT_EQ(ValueTable::Parse(&t, Load(c.text, "test.mmt")), c.ok);
        // Checked for the failing case too: the name is read before the brace is looked for.
        EXPECT_EQ(t.name, "Fade");
        // After a failed parse the rest of the table is not specified here, so only the name and
        // message are checked.
        if (c.ok) {
            EXPECT_EQ(t.count, c.count);
            EXPECT_EQ(t.flags, c.flags);
            EXPECT_EQ(Values(t), c.values);
        }
        if (c.error[0])
            EXPECT_TRUE(m_log.Contains(LOG_ERROR, c.error)) << ::testing::PrintToString(m_log.Lines());
        else
            EXPECT_FALSE(m_log.Contains(LOG_ERROR, "")) << ::testing::PrintToString(m_log.Lines());
    }
}

// ---------------------------------------------------------------------------
// Descriptions and defaults

TEST_F(MaterialParamsTest, DescriptionsSetTypeClassAndDefault) {
    struct Case {
        const char* text;
        uint32_t id, type, storage;
        Vector4 value; // float4 (or x of a float, bool, int)
    };
    // A bare name takes its type and storage from the parameter itself. Storage words apply to
    // pattern parameters, but ViewerPos stays global despite perMaterial. A type word in the block
    // overrides the type suggested by the name, and the default is then converted to it: as a
    // bool, 2 becomes 1.
    const Case cases[] = {
        {"DiffuseSampler", PARAM_DiffuseSampler, PARAM_Sampler, STORAGE_Pattern, {}},
        {"ViewProjMatrix", PARAM_ViewProjMatrix, PARAM_Float4Array, STORAGE_Global, {}},
        {"ViewerPos { perMaterial }", PARAM_ViewerPos, PARAM_Float4, STORAGE_Global, {}},
        {"UserParam0_Float4 { perInstance default (1 2 -3 4) }", PARAM_UserParam0_Float4, PARAM_Float4,
         STORAGE_PerInstance, {1, 2, -3, 4}},
        {"SpecPower { perMaterial default (0.5 0 0 1) }", PARAM_SpecPower, PARAM_Float4, STORAGE_PerMaterial,
         {0.5f, 0, 0, 1}},
        {"Transparency { default 0.25 }", PARAM_Transparency, PARAM_Float, STORAGE_Pattern, {0.25f, 0, 0, 0}},
        {"UserParam1_Float { bool default 2 }", PARAM_UserParam0_Float + 1, PARAM_Bool, STORAGE_Pattern, {1, 0, 0, 0}},
        {"UserParam2_Float { int default -7 }", PARAM_UserParam0_Float + 2, PARAM_Int, STORAGE_Pattern, {-7, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MaterialParam slot;
        ASSERT_TRUE(MaterialParams::ParseDesc(&slot, Load(c.text)));
        EXPECT_EQ(slot.id, c.id);
        EXPECT_EQ(slot.type, c.type);
        EXPECT_EQ(slot.storage, c.storage);
        // A float4 is compared by component. Types up to PARAM_Float are read back through
        // GetFloat, so the int -7 has to return as -7.0. Samplers and arrays have no single value
        // to compare.
        if (c.type == PARAM_Float4) {
            const Vector4 v = slot.GetFloat4();
            EXPECT_EQ(v.x, c.value.x);
            EXPECT_EQ(v.y, c.value.y);
            EXPECT_EQ(v.z, c.value.z);
            EXPECT_EQ(v.w, c.value.w);
        } else if (c.type <= PARAM_Float) {
            EXPECT_EQ(slot.GetFloat(), c.value.x);
        }
    }
}

TEST_F(MaterialParamsTest, ArrayDefaultsFillTheDeclaredRowsWithZeroRowsAfterTheGivenOnes) {
    MaterialParam slot;
    // The declared float4x3 means three rows of four floats. Only two are given, so row 2 has to
    // be filled with zeros rather than left out.
    ASSERT_TRUE(MaterialParams::ParseDesc(&slot, Load("InstanceData { float4x3 default ((1 2 3 4) (5 6 7 8)) }")));
    EXPECT_EQ(slot.type, uint32_t(PARAM_Float4Array));
    EXPECT_EQ(slot.GetDeclaredRows(), 3u);
    // Fatal on purpose, because the code below reads rows[2].
    ASSERT_EQ(slot.GetArrayCount(), 3u);
    const Vector4* rows = slot.GetRows();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows[1].x, 5.0f);
    EXPECT_EQ(rows[1].w, 8.0f);
    EXPECT_EQ(rows[2].x, 0.0f);
    EXPECT_EQ(rows[2].w, 0.0f);
}

TEST_F(MaterialParamsTest, BadDescriptionsFailWithTheirMessages) {
    struct Case {
        const char* text;
        const char* error;
    };
    // A row count out of range, such as 0 or 9999, makes the whole type word unknown instead of
    // being clamped. A default with more rows than declared is an error, while one with fewer is
    // accepted, as the previous test shows.
    const Case cases[] = {
        {"Nonsense", "Can't find common name for constant parameter 'Nonsense' in 'test.mmp'"},
        {"UNDEF_PARAM", "Can't find common name for constant parameter 'UNDEF_PARAM' in 'test.mmp'"},
        {"Transparency { sparkle }", "Undeclared identifier 'sparkle'"},
        {"Transparency { default 1", "Unexpected end of file"},
        {"InstanceData { float4x0 }", "Undeclared identifier 'float4x0'"},
        {"InstanceData { float4x9999 }", "Undeclared identifier 'float4x9999'"},
        {"InstanceData { float4x2 default ((1 1 1 1) (2 2 2 2) (3 3 3 3)) }", "Too many rows"},
        {"Transparency { default table Missing [ time ] }", "Can't find value table Missing from Transparency param"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_log.Clear();
        MaterialParam slot;
        EXPECT_FALSE(MaterialParams::ParseDesc(&slot, Load(c.text)));
        EXPECT_TRUE(m_log.Contains(LOG_ERROR, c.error)) << ::testing::PrintToString(m_log.Lines());
    }
}

TEST_F(MaterialParamsTest, ValueBlocksSetValuesAndSkipOtherWords) {
    MaterialParam slot;
    ASSERT_TRUE(MaterialParams::ParseDesc(&slot, Load("UserParam3_Float4 { perMaterial default (1 1 1 1) }")));
    // The unknown word "colour" is passed over without failing the block, and the default after it
    // still replaces the 1s set by the description.
    EXPECT_TRUE(MaterialParams::ParseValue(Load("{ colour default (0.5 0.25 0 1) }"), &slot));
    EXPECT_EQ(slot.GetFloat4().x, 0.5f);
    EXPECT_EQ(slot.GetFloat4().y, 0.25f);

    m_log.Clear();
    // The missing brace is found before a value is taken, so the slot keeps 0.5 from the block
    // above.
    EXPECT_FALSE(MaterialParams::ParseValue(Load("default (1 2 3 4)"), &slot));
    EXPECT_TRUE(m_log.Contains(LOG_ERROR, "Expected '{'"));
    EXPECT_EQ(slot.GetFloat4().x, 0.5f) << "a refused block changes nothing";
}

// ---------------------------------------------------------------------------
// Table bindings

TEST_F(MaterialParamsTest, TableBindingSamplesAtScaledAndShiftedTime) {
    Tables()["Pulse"] = MakeTable({0, 10, 20, 30, 40}); // n = 4
    // Has to come before ParseDesc, since the binding records the render time at parsing as its
    // start.
    SetRenderTime(10.0f);
    MaterialParam slot;
    ASSERT_TRUE(MaterialParams::ParseDesc(&slot, Load("Transparency { default table Pulse [ time * 0.5 + 0.125 ] }")));
    EXPECT_EQ(slot.type, uint32_t(PARAM_Table));
    EXPECT_EQ(slot.GetTableStart(), 10.0f);
    // Two values at two times: x = (t - 10) * 0.5 + 0.125.
    EXPECT_FLOAT_EQ(slot.GetFloat(), 5.0f);    // x 0.125
    // x is (10.5 - 10) * 0.5 + 0.125 = 0.375, and times n = 4 that is position 1.5, halfway
    // between 10 and 20.
    SetRenderTime(10.5f);
    EXPECT_FLOAT_EQ(slot.GetFloat(), 15.0f);   // x 0.375
    SetRenderTime(11.0f);
    EXPECT_FLOAT_EQ(slot.GetFloat4().x, 25.0f); // x 0.625

    MaterialParam minus;
    ASSERT_TRUE(MaterialParams::ParseDesc(&minus, Load("Transparency { default table Pulse [ time - 0.25 ] }")));
    // A subtraction is stored as a negative addend, and an absent factor as 1.
    EXPECT_EQ(minus.GetTableAddend(), -0.25f);
    EXPECT_EQ(minus.GetTableMultiplier(), 1.0f);
}

TEST_F(MaterialParamsTest, BrokenTableBindingsFailAndAMissingTableLeavesAZeroFloat) {
    Tables()["Pulse"] = MakeTable({0, 10});
    struct Case {
        const char* text;
        const char* error;
        uint32_t type;
    };
    // The type left behind shows how far parsing got. An unknown table is refused before the slot
    // changes, so it stays a float. The two syntax errors come after the table was found, when the
    // slot is already a table binding. Either way it reads as 0.
    const Case cases[] = {
        {"Transparency { default table Missing [ time * 2 ] }", "Can't find value table Missing from Transparency param",
         PARAM_Float},
        {"Transparency { default table Pulse time }", "Expect '[' in default table param Transparency", PARAM_Table},
        {"Transparency { default table Pulse [ time / 2 ] }", "Expect '+' or '*' in default table param Transparency",
         PARAM_Table},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_log.Clear();
        MaterialParam slot;
        EXPECT_FALSE(MaterialParams::ParseDesc(&slot, Load(c.text)));
        EXPECT_TRUE(m_log.Contains(LOG_ERROR, c.error)) << ::testing::PrintToString(m_log.Lines());
        EXPECT_EQ(slot.type, c.type);
        EXPECT_EQ(slot.GetFloat(), 0.0f);
    }
}

// ---------------------------------------------------------------------------
// Sharing

TEST_F(MaterialParamsTest, CopiedSlotFollowsItsSourceUntilItSetsItsOwnValue) {
    MaterialParam material;
    ASSERT_TRUE(MaterialParams::ParseDesc(&material, Load("UserParam0_Float4 { perInstance }")));
    MaterialParam::SetFloat4(Vector4{1, 2, 3, 4}, &material);
    MaterialParam instance;
    // The copy takes over id and storage, but reads its value through the source until it is given
    // one.
    MaterialParam::Copy(&instance, &material);
    EXPECT_EQ(instance.id, uint32_t(PARAM_UserParam0_Float4));
    EXPECT_EQ(instance.storage, uint32_t(STORAGE_PerInstance));
    EXPECT_EQ(instance.GetFloat4().y, 2.0f);

    MaterialParam::SetFloat4(Vector4{5, 6, 7, 8}, &material);
    EXPECT_EQ(instance.GetFloat4().y, 6.0f) << "the material's later value shows through";

    MaterialParam::SetFloat4(Vector4{9, 9, 9, 9}, &instance);
    // Zeroing the material last proves the link is cut: an instance still following it would read
    // 0 instead of 9.
    MaterialParam::SetFloat4(Vector4{0, 0, 0, 0}, &material);
    EXPECT_EQ(instance.GetFloat4().y, 9.0f);
}

TEST_F(MaterialParamsTest, CopiedArrayStaysValidWhenItsSourceRegrows) {
    MaterialParam source;
    source.ResetTo(PARAM_Float4Array);
    const Vector4 two[2] = {{1, 1, 1, 1}, {2, 2, 2, 2}};
    MaterialParam::SetFloat4Array(2, &source, two);
    MaterialParam copy;
    MaterialParam::Copy(&copy, &source);
    ASSERT_EQ(copy.GetArrayCount(), 2u);

    // Growing from 2 to 40 rows replaces the storage. A copy that had kept the row pointer or
    // count would now be stale, so it has to ask the source slot each time. The source is declared
    // first and thus destroyed after the slots that read through it.
    std::vector<Vector4> many(40, Vector4{3, 3, 3, 3});
    MaterialParam::SetFloat4Array(40, &source, many.data()); // frees the old rows
    EXPECT_EQ(copy.GetArrayCount(), 40u);
    EXPECT_EQ(copy.GetRows()[39].x, 3.0f);

    // A copy of a copy reads the slot that holds the rows.
    MaterialParam second;
    MaterialParam::Copy(&second, &copy);
    // Equal addresses show that no rows were duplicated along the chain of copies.
    EXPECT_EQ(second.GetRows(), source.GetRows());
}

TEST_F(MaterialParamsTest, ExternalRowsAreReadInPlaceAndNeverFreed) {
    // The rows live on the stack: freeing them would be caught by the
    // sanitizer. Each step starts from a slot of the given type.
    Vector4 rows[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    // The start types differ in what the slot holds when it takes the external rows: a scalar, a
    // vector, or an array of its own that has to be given up.
    const struct {
        uint32_t startType;
        bool ownRowsFirst; // the slot held rows of its own before
    } cases[] = {{PARAM_Float, false}, {PARAM_Float4, false}, {PARAM_Float4Array, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startType);
        MaterialParam slot;
        slot.ResetTo(c.startType);
        // Null data still makes an array of five rows, so the slot owns storage when the external
        // rows replace it.
        if (c.ownRowsFirst) MaterialParam::SetFloat4Array(5, &slot, nullptr);
        MaterialParam::SetExternalRows(&slot, rows, 3);
        EXPECT_EQ(slot.type, uint32_t(PARAM_Float4Array));
        EXPECT_EQ(slot.GetRows(), rows);
        EXPECT_EQ(slot.GetArrayCount(), 3u);
        MaterialParam copy;
        MaterialParam::Copy(&copy, &slot);
        // Written straight into the local array without a setter, which only shows through the
        // copy if the rows are read in place. It is put back below so that each pass starts from
        // the same values.
        rows[1].y = 60.0f; // a change is seen at once, through copies too
        EXPECT_EQ(copy.GetRows()[1].y, 60.0f);
        rows[1].y = 6.0f;
        // Own rows again afterwards; the external ones stay untouched.
        MaterialParam::SetFloat4Array(2, &slot, nullptr);
        EXPECT_NE(slot.GetRows(), rows);
        EXPECT_EQ(slot.GetArrayCount(), 2u);
        MaterialParam::SetExternalRows(&slot, rows, 3);
        MaterialParam::Clear(&slot);
        EXPECT_EQ(slot.GetRows(), nullptr);
        // Leaves the slot holding external rows as it goes out of scope at the end of this pass.
        MaterialParam::SetExternalRows(&slot, rows, 3); // the destructor must not free them
    }
    EXPECT_EQ(rows[2].w, 12.0f);
}

TEST_F(MaterialParamsTest, CopiedTableRestartsItsClockAndCopiedSamplerHoldsAReference) {
    Tables()["Pulse"] = MakeTable({0, 10, 20});
    SetRenderTime(1.0f);
    MaterialParam table;
    ASSERT_TRUE(MaterialParams::ParseDesc(&table, Load("Transparency { default table Pulse [ time * 2 ] }")));
    SetRenderTime(4.0f);
    MaterialParam copy;
    MaterialParam::Copy(&copy, &table);
    // The copy starts at the time of copying, 4, not at the source's 1, but keeps the factor. Its
    // x is (4 - 4) * 2 = 0, which gives the first value.
    EXPECT_EQ(copy.GetTableStart(), 4.0f);
    EXPECT_EQ(copy.GetTableMultiplier(), 2.0f);
    EXPECT_EQ(copy.GetFloat(), 0.0f);

    Texture* texture = CreateEmptyTexture();
    ASSERT_NE(texture, nullptr);
    {
        MaterialParam sampler;
        sampler.ResetTo(PARAM_Sampler);
        MaterialParam::SetTexture(texture, &sampler);
        MaterialParam held;
        MaterialParam::Copy(&held, &sampler);
        EXPECT_EQ(held.GetTexture(), texture);
        // One reference for each slot; the local pointer holds none. The texture goes with the
        // last slot at the end of this scope, so the pointer must not be used afterwards.
        EXPECT_EQ(texture->refs.load(), 2);
    }
    EXPECT_EQ(TestTextures(), 0u) << "both slots let go";
}

TEST_F(MaterialParamsTest, SamplerArrayKeepsTenBlocksAndDropsTheRest) {
    std::string text = "ProjLightsSamplers { samplers_array { size 2";
    // Twelve blocks against a limit of ten. The written "size 2" does not limit the array, which
    // ends with ten entries, and each of the two surplus blocks logs its own error.
    for (int i = 0; i < 12; ++i)
        text += " sampler { texture \"textures/t" + std::to_string(i) + "\" }";
    text += " } }";
    MaterialParam slot;
    ASSERT_TRUE(MaterialParams::ParseDesc(&slot, Load(text)));
    EXPECT_EQ(slot.type, uint32_t(PARAM_SamplerArray));
    ASSERT_EQ(slot.GetArrayCount(), kMaxSamplerArrayBlocks);
    for (uint32_t i = 0; i < kMaxSamplerArrayBlocks; ++i) {
        ASSERT_NE(slot.GetTextureAt(i), nullptr);
        // The slot is the only owner of each texture, so the Clear below brings the texture count
        // back to zero.
        EXPECT_EQ(slot.GetTextureAt(i)->refs.load(), 1);
    }
    EXPECT_EQ(slot.GetTextureAt(kMaxSamplerArrayBlocks), nullptr);
    EXPECT_EQ(m_log.CountContaining(LOG_ERROR, "MaterialParams: samplers_array of 'ProjLightsSamplers' holds 10 samplers; a "
                                     "later one is dropped"),
              2);
    MaterialParam::Clear(&slot);
    EXPECT_EQ(TestTextures(), 0u);
}

TEST_F(MaterialParamsTest, SetTextureAtGrowsKeepsAndRefusesPastTheLimit) {
    Texture* a = CreateEmptyTexture();
    Texture* b = CreateEmptyTexture();
    MaterialParam slot;
    slot.ResetTo(PARAM_SamplerArray);
    MaterialParam::SetTextureAt(&slot, a, 0);
    // Setting index 3 grows the array from one entry to four. The skipped entries 1 and 2 read as
    // null, and entry 0 is kept.
    MaterialParam::SetTextureAt(&slot, b, 3);
    ASSERT_EQ(slot.GetArrayCount(), 4u);
    EXPECT_EQ(slot.GetTextureAt(0), a);
    EXPECT_EQ(slot.GetTextureAt(1), nullptr);
    EXPECT_EQ(slot.GetTextureAt(3), b);
    // Now b sits at 0 and 3 and has two references. The slot held the only reference to a, so that
    // pointer is dead from here on.
    MaterialParam::SetTextureAt(&slot, b, 0); // replaces a, which goes
    EXPECT_EQ(b->refs.load(), 2);
    EXPECT_EQ(TestTextures(), 1u);

    // The limit itself is the first index refused. This limit, 16, applies to setting by index and
    // is separate from the ten blocks the parser keeps. A reference taken by the refused call
    // would keep b alive past the Clear below.
    MaterialParam::SetTextureAt(&slot, b, kMaxSamplerArrayElements);
    EXPECT_EQ(slot.GetArrayCount(), 4u);
    EXPECT_TRUE(m_log.Contains(LOG_ERROR, "MaterialParam: texture index 16"));
    MaterialParam::Clear(&slot);
    EXPECT_EQ(TestTextures(), 0u);
}

// ---------------------------------------------------------------------------
// The setter

TEST_F(MaterialParamsTest, SetterWritesTheRowsOfTheBlock) {
    // Each row carries its own index in x, so a register read back tells which row was written to
    // it.
    std::vector<Vector4> rows(64);
    for (uint32_t i = 0; i < rows.size(); ++i)
        rows[i] = Vector4{float(i), 0, 0, 1};
    MaterialParam slot;
    slot.ResetTo(PARAM_Float4Array);
    MaterialParam::SetFloat4Array(64, &slot, rows.data());
    // Block 1 then starts at row 32, and the 64 rows make exactly two blocks.
    slot.SetRowsPerBlock(32);

    struct Case {
        uint32_t count, block;
        bool written;
        uint32_t firstRow, rows;
    };
    // The number of rows written is the smaller of the register count and the rows left from the
    // block's start: block 1 with 40 registers has 64 - 32 = 32 left. In the last case the block
    // times 32 does not fit 32 bits, and the result must still count as past the array.
    const Case cases[] = {
        {3, 1, true, 32, 3},   // the Part's float4x4 in three registers, block 1
        {3, 0, true, 0, 3},
        {40, 1, true, 32, 32}, // no more rows than the array has
        {3, 2, false, 0, 0},   // past the array: nothing
        {3, 0x7FFFFFFF, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "count " << c.count << " block " << c.block);
        Rec()->ClearCalls();
        // The arguments of MakeBinding are the pixel register and count, then the vertex register
        // and count. Only the vertex stage is bound here, at register 10.
        MaterialParams::SetConstants(&slot, MakeBinding(kNoRegister, 0, 10, c.count), c.block);
        ASSERT_EQ(Rec()->CountCalls(Call::SetVertexShaderConstantF), c.written ? 1u : 0u);
        EXPECT_EQ(Rec()->CountCalls(Call::SetPixelShaderConstantF), 0u);
        if (!c.written)
            continue;
        // back() needs at least one call, which the fatal count check above ensures for written
        // cases.
        const RecordedCall& call = Rec()->Calls().back();
        EXPECT_EQ(call.a, 10u);
        EXPECT_EQ(call.b, c.rows);
        float first[4] = {}, last[4] = {};
        ASSERT_EQ(Dev()->GetVertexShaderConstantF(10, first, 1), kOk);
        // Checks the last register as well as the first, so a wrong stride or length shows. For 40
        // registers in block 1, register 41 must hold row 63.
        ASSERT_EQ(Dev()->GetVertexShaderConstantF(10 + c.rows - 1, last, 1), kOk);
        EXPECT_EQ(first[0], float(c.firstRow));
        EXPECT_EQ(last[0], float(c.firstRow + c.rows - 1));
    }
}

TEST_F(MaterialParamsTest, SetterWritesEachTypeToTheStagesOfItsWord) {
    MaterialParam flag, number, scalar, vector;
    flag.ResetTo(PARAM_Bool);
    MaterialParam::SetBool(true, &flag);
    number.ResetTo(PARAM_Int);
    MaterialParam::SetInt(5, &number);
    scalar.ResetTo(PARAM_Float);
    MaterialParam::SetFloat(0.5f, &scalar);
    vector.ResetTo(PARAM_Float4);
    MaterialParam::SetFloat4(Vector4{1, 2, 3, 4}, &vector);

    struct Case {
        const char* name;
        const MaterialParam* slot;
        uint32_t binding;
        std::vector<Call> calls;
    };
    // Each type has its own device call, and a stage without a register gets none. Where both
    // stages are bound, the list also fixes the order: vertex before pixel.
    const Case cases[] = {
        {"bool, both", &flag, MakeBinding(2, 1, 3, 1), {Call::SetVertexShaderConstantB, Call::SetPixelShaderConstantB}},
        {"int, pixel", &number, MakeBinding(4, 1, kNoRegister, 0), {Call::SetPixelShaderConstantI}},
        {"float, vertex", &scalar, MakeBinding(kNoRegister, 0, 7, 1), {Call::SetVertexShaderConstantF}},
        {"float4, both", &vector, MakeBinding(6, 1, 8, 1),
         {Call::SetVertexShaderConstantF, Call::SetPixelShaderConstantF}},
        {"unbound", &vector, kUnboundBinding, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rec()->ClearCalls();
        MaterialParams::SetConstants(c.slot, c.binding, 0);
        std::vector<Call> calls;
        for (const RecordedCall& r : Rec()->Calls())
            calls.push_back(r.call);
        EXPECT_EQ(calls, c.calls);
    }
    // The registers keep what the cases above wrote, each having used its own. The scalar arrives
    // as x with y filled with 0, and the vector's w reaches the pixel stage.
    float v[4] = {};
    ASSERT_EQ(Dev()->GetVertexShaderConstantF(7, v, 1), kOk);
    EXPECT_EQ(v[0], 0.5f);
    EXPECT_EQ(v[1], 0.0f);
    ASSERT_EQ(Dev()->GetPixelShaderConstantF(6, v, 1), kOk);
    EXPECT_EQ(v[3], 4.0f);
}

TEST_F(MaterialParamsTest, SetterAppliesSamplersAtTheirRegister) {
    Texture* texture = CreateEmptyTexture();
    ASSERT_TRUE(Texture::CreateDynamic(texture, "setter", 4, 4, DYNTEX_A8R8G8B8, false));
    MaterialParam slot;
    ASSERT_TRUE(MaterialParams::ParseDesc(&slot, Load("DiffuseSampler")));
    MaterialParam::SetTexture(texture, &slot);
    // Drops the calls made while creating the texture, so that the count below belongs to the
    // setter alone.
    Rec()->ClearCalls();
    MaterialParams::SetConstants(&slot, MakeBinding(3, 1, kNoRegister, 0), 0);
    ASSERT_EQ(Rec()->CountCalls(Call::SetTexture), 1u);
    // Other calls may be recorded beside SetTexture, so the loop picks it out instead of relying
    // on its position. The count check above makes sure there is one to find. Its first argument
    // is the pixel register of the binding.
    for (const RecordedCall& r : Rec()->Calls()) {
        if (r.call == Call::SetTexture) {
            EXPECT_EQ(r.a, 3u);
        }
    }
    MaterialParam::Clear(&slot);
}

} // namespace
} // namespace kyv::rend::test

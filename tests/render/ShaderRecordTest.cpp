// Shader records on the recording device: creation and sort ids, constant
// tables, and the binding of a technique's shaders and constants to its
// pattern's descriptions.
#include <cstring>

#include "MaterialManagerTestSupport.h"

namespace kyv::rend::test {
namespace {

using gfx::RegisterSet;
using gfx::ShaderStage;

class ShaderRecordTest : public MaterialDataFixture {
protected:
    // All eight slots are released, filled or not, and before the base fixture takes down what it
    // set up. Release therefore has to accept a record that never got a shader.
    void TearDown() override {
        for (ShaderRecord& r : m_records)
            Hlsl_shader::Release(&r);
        MaterialDataFixture::TearDown();
    }

    // Fills the next slot of m_records and returns a pointer into that array, valid until the slot
    // is released. There is no bounds check, so a test can make at most eight records unless it
    // sets m_used back. The image is a local that ends with the call.
    ShaderRecord* Make(ShaderStage stage, const std::vector<gfx::ShaderConstant>& constants) {
        const std::vector<uint8_t> code = ShaderImage(stage, constants);
        ShaderRecord* r = &m_records[m_used++];
        Hlsl_shader::Create(stage == ShaderStage::Vertex, uint32_t(code.size()), code.data(), r, "key");
        return r;
    }

    // The manager over the data folder, with one pattern of no technique.
    bool InitManager() {
        Put("materials/plain.mmp", "vertex XT\n");
        return Manager()->Init() == 1;
    }

    // A pattern that describes the given ids, in order.
    void Describe(std::initializer_list<uint32_t> ids) {
        // The fill wipes the ids of an earlier Describe, so a test can call it again for each
        // case. Slots are then dealt in list order: {S, U, B, T} gives S slot 0, U slot 1, B slot
        // 2 and T slot 3, with a description count of 4.
        std::memset(m_pattern.paramMap, kNoSlot, sizeof m_pattern.paramMap);
        uint8_t j = 0;
        for (uint32_t id : ids)
            m_pattern.paramMap[id][0] = j++;
        m_pattern.descriptionCount = j;
        // The technique points at the member pattern itself, so a later Describe changes what the
        // technique sees.
        m_technique.pattern = &m_pattern;
    }

    ShaderRecord m_records[8];
    uint32_t m_used = 0;
    MaterialPattern m_pattern;
    Technique m_technique;
};

TEST_F(ShaderRecordTest, PixelShadersTakeConsecutiveSortIdsAndVertexShadersNone) {
    ResetShaderSortIdCounter(40);
    // The vertex shader is made first on purpose: had it used up a sort id, the first pixel shader
    // would read 41 instead of 40. Its sort word carries the top bit alone.
    ShaderRecord* vs = Make(ShaderStage::Vertex, {});
    ShaderRecord* ps1 = Make(ShaderStage::Pixel, {});
    ShaderRecord* ps2 = Make(ShaderStage::Pixel, {});
    ASSERT_TRUE(vs->shader && ps1->shader && ps2->shader);
    EXPECT_EQ(vs->sortWord, 0x80000000u);
    EXPECT_TRUE(vs->IsVertex());
    EXPECT_EQ(ps1->sortWord, 40u);
    EXPECT_EQ(ps2->sortWord, 41u);
    EXPECT_EQ(Rec()->CountCalls(Call::CreateVertexShader), 1u);
    EXPECT_EQ(Rec()->CountCalls(Call::CreatePixelShader), 2u);
}

TEST_F(ShaderRecordTest, AFullSortIdCounterRenumbersInsteadOfGivingAnId) {
    PutShaderData();
    ASSERT_TRUE(InitManager());
    // 65536 is one more than sixteen bits can hold, so the next pixel shader can't simply take the
    // counter's value. The reset comes after Init and before GetShader, which makes the default
    // pixel shader and so is the call that meets the full counter.
    ResetShaderSortIdCounter(65536);
    ShaderRecord* ps = Manager()->GetShader("default", nullptr, 0, false);
    ASSERT_NE(ps, nullptr);
    // The only pixel shader made so far: id 0 from the renumbering.
    EXPECT_EQ(ps->SortId(), 0u);
    EXPECT_EQ(NextShaderSortId(), 1u);
}

TEST_F(ShaderRecordTest, ARefusedImageLeavesTheRecordWithoutShader) {
    const uint8_t junk[] = {'K', 'Y', 'V', 'S', 9, 9, 9};
    // This record lives outside m_records, so TearDown never sees it. Nothing is left to release,
    // because the refused image gives it no shader.
    ShaderRecord r;
    Hlsl_shader::Create(false, sizeof junk, junk, &r, "junk A=1");
    EXPECT_EQ(r.shader, nullptr);
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "Can't create shader junk A=1"));
    ShaderConstantDesc out[kMaxShaderConstants];
    // A record without a shader reports no constants rather than failing, so callers can ask
    // without checking first.
    EXPECT_EQ(Hlsl_shader::GetConstants(&r, out, kMaxShaderConstants), 0);
}

TEST_F(ShaderRecordTest, ConstantsNameTheirParametersAndRegisters) {
    ShaderRecord* r = Make(ShaderStage::Pixel, {Constant("DiffuseSampler", 0, 1, RegisterSet::Sampler),
                                                Constant("UserParam0_Float4", 5), Constant("myOwnValue", 7, 2)});
    ShaderConstantDesc out[kMaxShaderConstants];
    ASSERT_EQ(Hlsl_shader::GetConstants(r, out, kMaxShaderConstants), 3);
    EXPECT_EQ(out[0].paramId, uint32_t(PARAM_DiffuseSampler));
    EXPECT_EQ(out[0].registerIndex, 0u);
    EXPECT_EQ(out[1].paramId, uint32_t(PARAM_UserParam0_Float4));
    EXPECT_EQ(out[1].registerIndex, 5u);
    // An unknown name does not drop the constant. It stays in the list with its registers and only
    // its id is PARAM_UNDEF, which is why the count above is 3; the error in the log is the other
    // trace of it.
    EXPECT_EQ(out[2].paramId, uint32_t(PARAM_UNDEF));
    EXPECT_EQ(out[2].registerIndex, 7u);
    EXPECT_EQ(out[2].registerCount, 2u);
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "Can't bind name 'myOwnValue' to material parameter"));
}

TEST_F(ShaderRecordTest, BindingWordsTakeEachStagesRegisters) {
    const uint32_t S = uint32_t(PARAM_DiffuseSampler), U = uint32_t(PARAM_UserParam0_Float4),
                   B = uint32_t(PARAM_BonesTransform), T = uint32_t(PARAM_Transparency);
    Describe({S, U, B, T});
    // ViewProjMatrix is a global that the pattern does not describe. It neither fails the binding
    // nor gets a word of its own.
    m_technique.vertexShader =
        Make(ShaderStage::Vertex, {Constant("ViewProjMatrix", 0, 4), Constant("BonesTransform", 30, 3),
                                   Constant("UserParam0_Float4", 9)});
    m_technique.pixelShader = Make(ShaderStage::Pixel, {Constant("DiffuseSampler", 0, 1, RegisterSet::Sampler),
                                                        Constant("UserParam0_Float4", 2)});
    EXPECT_TRUE(Technique::BindConstants(&m_technique));
    // The count follows the four descriptions, not the five constants of the two shaders. Word i
    // belongs to slot i, so the cases below are in the order given to Describe. UserParam0_Float4
    // sits on pixel register 2 and vertex register 9, and both land in the one word of slot 1.
    EXPECT_EQ(m_technique.bindingCount, 4u);
    const struct {
        const char* what;
        uint32_t word;
    } cases[] = {
        {"sampler s0 in the pixel stage only", MakeBinding(0, 1, kNoRegister, 0)},
        {"float4 in both stages", MakeBinding(2, 1, 9, 1)},
        {"rows of the vertex stage", MakeBinding(kNoRegister, 0, 30, 3)},
        {"described but read by no stage", kUnboundBinding},
    };
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(m_technique.bindings[i], cases[i].word);
    }
}

TEST_F(ShaderRecordTest, BindingFailsForWhatThePatternCannotFeed) {
    std::vector<gfx::ShaderConstant> many;
    // All 39 use a described name and registers 0 to 38, so only their number can make the binding
    // fail. It is one more than the 38 the shader tool lets a stage declare.
    for (uint16_t i = 0; i < 39; ++i)
        many.push_back(Constant("UserParam0_Float4", i));
    const struct {
        const char* what;
        std::vector<gfx::ShaderConstant> pixel;
        bool bound;
    } cases[] = {
        {"undescribed global", {Constant("ViewProjMatrix", 0, 4), Constant("FogColor", 6)}, true},
        {"undescribed material parameter", {Constant("UserParam1_Float4", 1)}, false},
        {"name that is no parameter", {Constant("unknownName", 1)}, false},
        {"39 constants", many, false},
        {"register past the binding word", {Constant("UserParam0_Float4", 300)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Describe({uint32_t(PARAM_UserParam0_Float4)});
        // With no vertex shader the result depends on the pixel constants alone, and BindConstants
        // has to cope with the null stage.
        m_technique.vertexShader = nullptr;
        m_technique.pixelShader = Make(ShaderStage::Pixel, c.pixel);
        EXPECT_EQ(Technique::BindConstants(&m_technique), c.bound);
        // Each round uses slot 0 again, so the record is released before the next Make writes over
        // it.
        m_used = 0;
        Hlsl_shader::Release(&m_records[0]);
    }
}

TEST_F(ShaderRecordTest, BindShadersFindsTheKeyOfSortedDefines) {
    FixtureShader vs;
    vs.stage = ShaderStage::Vertex;
    vs.keys = {"lit_v C=1"};
    FixtureShader ps;
    ps.constants = {Constant("UserParam0_Float4", 3)};
    ps.keys = {"lit A=1 B=2"};
    PutShaderData({vs, ps}, {"lit.fx"});
    Describe({uint32_t(PARAM_UserParam0_Float4)});
    m_technique.vertexShaderName = "lit";
    m_technique.vertexDefines = {{"C", "1"}};
    // The technique says "Lit" and lists B before A, while the cached key is "lit A=1 B=2". It is
    // found only if the name is lowered and the defines are sorted first.
    m_technique.pixelShaderName = "Lit";
    m_technique.pixelDefines = {{"B", "2"}, {"A", "1"}};
    // A value other than zero, so that the check for 0 after binding proves the count was cleared.
    m_technique.defineBytes = 12;
    m_technique.techniqueId = 77;
    ASSERT_TRUE(InitManager());

    EXPECT_TRUE(Technique::BindShaders(&m_technique));
    EXPECT_TRUE(m_technique.valid);
    ASSERT_NE(m_technique.pixelShader, nullptr);
    const ShaderDefine sorted[] = {{"A", "1"}, {"B", "2"}};
    // Asking the manager with defines already in order must return the same record, not a second
    // one for the same key.
    EXPECT_EQ(m_technique.pixelShader, Manager()->GetShader("lit", sorted, 2, false));
    EXPECT_EQ(m_technique.pixelShaderSortId, m_technique.pixelShader->SortId());
    EXPECT_EQ(m_technique.techniqueIdCopy, 77u);
    EXPECT_TRUE(m_technique.pixelDefines.empty());
    EXPECT_TRUE(m_technique.vertexDefines.empty());
    EXPECT_EQ(m_technique.defineBytes, 0u);
    EXPECT_EQ(m_technique.bindings[0], MakeBinding(3, 1, kNoRegister, 0));
    EXPECT_FALSE(m_log.Contains(LOG_ERROR | LOG_FATAL, ""));
}

TEST_F(ShaderRecordTest, MissingShadersFallBackToTheDefaultRecords) {
    PutShaderData();
    ASSERT_TRUE(InitManager());
    Describe({});
    m_technique.vertexShaderName = "test";
    // Both stages use one name, and the log tells them apart: the vertex key gets "_v" appended,
    // the pixel key stays bare.
    m_technique.pixelShaderName = "test";
    // The result reports that something was missing, while the valid flag says whether the
    // technique can be drawn. Code that treats false as "do not draw" would lose the fallback.
    EXPECT_FALSE(Technique::BindShaders(&m_technique));
    EXPECT_TRUE(m_technique.valid); // still drawn, with the default shaders
    EXPECT_EQ(m_technique.vertexShader, Manager()->DefaultVertexShader());
    EXPECT_EQ(m_technique.pixelShader, Manager()->DefaultPixelShader());
    EXPECT_NE(Manager()->DefaultVertexShader()->shader, nullptr);
    EXPECT_NE(Manager()->DefaultPixelShader()->shader, nullptr);
    EXPECT_TRUE(m_log.Has(LOG_FATAL, "Try to compile shader test_v"));
    EXPECT_TRUE(m_log.Has(LOG_FATAL, "Try to compile shader test"));
    EXPECT_EQ(m_technique.pixelShaderSortId, Manager()->DefaultPixelShader()->SortId());
}

} // namespace
} // namespace kyv::rend::test

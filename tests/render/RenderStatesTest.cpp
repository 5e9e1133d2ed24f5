// The render-state cache, the 16 render-state slots with their stacks, the
// immediate matrix stacks and the defaults after creation and reset.
#include <cstring>
#include <string>
#include <vector>

#include "RenderTestSupport.h"

namespace kyv::rend::test {
namespace {

// Float render states travel as raw 32-bit patterns in a uint32_t, so the bits are kept instead of
// the number: 0.25f becomes 0x3E800000, where an ordinary conversion would give 0.
constexpr uint32_t StateBits(float f) {
    return __builtin_bit_cast(uint32_t, f);
}

// Gives each test its own 640 by 480 device and an empty call record. A fatal failure in SetUp
// keeps the test body from running, so the tests can use the device without checking it again.
class RenderStatesTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        ASSERT_TRUE(CreateDevice(640, 480, false));
        // Creating the device writes defaults too. Without this clear they would be counted in
        // tests that expect an exact number of writes, or none at all.
        Rec()->ClearCalls();
    }
};

TEST_F(RenderStatesTest, CacheDropsWritesOfTheValueAlreadySet) {
    // Blending is off by default, so the first 1 is a change, the second 1 is dropped and the 0 is
    // a change again: two writes.
    SetRenderStateCached(1, RS_AlphaBlendEnable);
    SetRenderStateCached(1, RS_AlphaBlendEnable);
    SetRenderStateCached(0, RS_AlphaBlendEnable);
    EXPECT_EQ(CountStateWrites(RS_AlphaBlendEnable), 2u);

    // Blend mode 2 twice: each of the three states reaches the device once.
    Rec()->ClearCalls();
    // Blending was just left at 0 and both factors still hold their defaults, so all three values
    // differ and must be sent. The total of 3 also proves that the repeat sent nothing and that no
    // fourth state was written.
    ASSERT_TRUE(ApplyRenderStateSlot(uint32_t(RenderStateSlot::Blend), 2));
    ASSERT_TRUE(ApplyRenderStateSlot(uint32_t(RenderStateSlot::Blend), 2));
    EXPECT_EQ(Rec()->CountCalls(Call::SetRenderState), 3u);
    EXPECT_EQ(State(RS_AlphaBlendEnable), 1u);
    EXPECT_EQ(State(RS_SrcBlend), uint32_t(BLEND_SrcAlpha));
    EXPECT_EQ(State(RS_DestBlend), uint32_t(BLEND_InvSrcAlpha));

    // Sampler states go through their own cache.
    Rec()->ClearCalls();
    // The default filter is point, so linear, linear, point gives two changes.
    SetSamplerStateCached(2, SS_MinFilter, TEXF_Linear);
    SetSamplerStateCached(2, SS_MinFilter, TEXF_Linear);
    SetSamplerStateCached(2, SS_MinFilter, TEXF_Point);
    EXPECT_EQ(Rec()->CountCalls(Call::SetSamplerState), 2u);

    // A state id beyond the table is refused with a log line.
    Rec()->ClearCalls();
    // Valid ids end at kRenderStateCount - 1, which makes this the first id out of range.
    SetRenderStateCached(1, kRenderStateCount);
    EXPECT_EQ(Rec()->CountCalls(Call::SetRenderState), 0u);
    const std::string refused = "Render state " + std::to_string(kRenderStateCount) + " does not exist";
    EXPECT_TRUE(m_log.Contains(LOG_ERROR, refused));
}

TEST_F(RenderStatesTest, SlotValuesMapToDeviceStates) {
    struct Expect {
        uint32_t state, value;
    };
    // Only the states listed in a case are compared. A row that leaves one out, such as depth mode
    // 0 without RS_ZFunc, makes no claim about it.
    struct Case {
        RenderStateSlot slot;
        uint32_t value;
        std::vector<Expect> states;
    };
    // The rows run in order on one device, so each starts from the states the previous one left.
    // Comparison slots count from 0 and device values from 1: zFunc 5 becomes 6, CMP_NotEqual.
    // ColorWrite passes on just the low four bits, so 0x1F gives 15 and 16 gives 0.
    const Case cases[] = {
        {RenderStateSlot::Blend, 1, {{RS_AlphaBlendEnable, 1}, {RS_SrcBlend, BLEND_One}, {RS_DestBlend, BLEND_One}}},
        {RenderStateSlot::Blend, 3, {{RS_SrcBlend, BLEND_One}, {RS_DestBlend, BLEND_InvSrcAlpha}}},
        {RenderStateSlot::Blend, 4, {{RS_SrcBlend, BLEND_DestColor}, {RS_DestBlend, BLEND_Zero}}},
        {RenderStateSlot::Blend, 5, {{RS_SrcBlend, BLEND_DestColor}, {RS_DestBlend, BLEND_SrcColor}}},
        {RenderStateSlot::Blend, 6, {{RS_SrcBlend, BLEND_One}, {RS_DestBlend, BLEND_SrcColor}}},
        {RenderStateSlot::Blend, 7, {{RS_SrcBlend, BLEND_SrcColor}, {RS_DestBlend, BLEND_InvSrcAlpha}}},
        {RenderStateSlot::Blend, 0, {{RS_AlphaBlendEnable, 0}}},
        {RenderStateSlot::BlendAlpha,
         3,
         {{RS_SeparateAlphaBlendEnable, 1}, {RS_SrcBlendAlpha, BLEND_One}, {RS_DestBlendAlpha, BLEND_InvSrcAlpha}}},
        {RenderStateSlot::BlendAlpha, 0, {{RS_SeparateAlphaBlendEnable, 0}}},
        {RenderStateSlot::ZbState, 0, {{RS_ZEnable, 0}, {RS_ZWriteEnable, 0}}},
        {RenderStateSlot::ZbState, 1, {{RS_ZEnable, 1}, {RS_ZWriteEnable, 1}, {RS_ZFunc, CMP_LessEqual}}},
        {RenderStateSlot::ZbState, 2, {{RS_ZEnable, 1}, {RS_ZWriteEnable, 0}, {RS_ZFunc, CMP_LessEqual}}},
        {RenderStateSlot::ZbState, 3, {{RS_ZEnable, 1}, {RS_ZWriteEnable, 1}, {RS_ZFunc, CMP_Always}}},
        {RenderStateSlot::Cull, 0, {{RS_CullMode, CULL_None}}},
        {RenderStateSlot::Cull, 1, {{RS_CullMode, CULL_Cw}}},
        {RenderStateSlot::Cull, 2, {{RS_CullMode, CULL_Ccw}}},
        {RenderStateSlot::zFunc, 0, {{RS_ZFunc, CMP_Never}}},
        {RenderStateSlot::zFunc, 5, {{RS_ZFunc, CMP_NotEqual}}},
        {RenderStateSlot::FillMode, 0, {{RS_FillMode, FILL_Point}}},
        {RenderStateSlot::FillMode, 1, {{RS_FillMode, FILL_Wireframe}}},
        {RenderStateSlot::zBias, StateBits(0.25f), {{RS_DepthBias, StateBits(0.25f)}}},
        {RenderStateSlot::zBiasSlopeScale, StateBits(2.0f), {{RS_SlopeScaleDepthBias, StateBits(2.0f)}}},
        {RenderStateSlot::PointSize, 77, {{RS_PointSize, 77}}},
        {RenderStateSlot::ColorWrite, 0x1F, {{RS_ColorWriteEnable, 15}}},
        {RenderStateSlot::ColorWrite, 16, {{RS_ColorWriteEnable, 0}}}, // the null shader writes no channel
        {RenderStateSlot::MSAA, 1, {{RS_MultisampleAntialias, 1}}},
        {RenderStateSlot::StencilEnable, 1, {{RS_StencilEnable, 1}}},
        {RenderStateSlot::StencilMask, 0xF0, {{RS_StencilMask, 0xF0}}},
        {RenderStateSlot::StencilRef, 9, {{RS_StencilRef, 9}}},
        {RenderStateSlot::StencilWriteMask, 0x0F, {{RS_StencilWriteMask, 0x0F}}},
        {RenderStateSlot::StencilFunc, 2, {{RS_StencilFunc, CMP_Equal}}},
    };
    for (const Case& c : cases) {
        // A refused value ends the test here, since the states read afterwards would belong to an
        // earlier row.
        ASSERT_TRUE(ApplyRenderStateSlot(uint32_t(c.slot), c.value)) << RenderStateSlotName(uint32_t(c.slot));
        for (const Expect& e : c.states)
            EXPECT_EQ(State(e.state), e.value)
                << RenderStateSlotName(uint32_t(c.slot)) << " " << c.value << " state " << e.state;
    }
}

TEST_F(RenderStatesTest, DepthSlotReplacesTheComparisonOnTopOfItsStack) {
    const uint32_t zb = uint32_t(RenderStateSlot::ZbState);
    const uint32_t zf = uint32_t(RenderStateSlot::zFunc);
    // Pushing 0 gives the comparison stack two levels, the default 3 below and 0 on top, so the
    // checks can tell which one the depth slot changes.
    ASSERT_TRUE(PushRenderStateSlot(zf, 0));
    ASSERT_TRUE(SetRenderStateSlotNow(zb, 3));
    // Depth mode 3 implies the comparison "always", slot value 7. It replaces the pushed 0 in
    // place, so the depth stays 1 and one pop is still enough.
    EXPECT_EQ(GetRenderStateSlot(zf), 7u);
    EXPECT_EQ(GetRenderStateSlotDepth(zf), 1u);
    ASSERT_TRUE(PopRenderStateSlot(zf));
    EXPECT_EQ(GetRenderStateSlot(zf), 3u); // the value below was not touched
    // Popping sends the uncovered value to the device as well, even though the depth slot was last
    // set to mode 3.
    EXPECT_EQ(State(RS_ZFunc), uint32_t(CMP_LessEqual));
    // Depth off leaves the comparison alone.
    ASSERT_TRUE(SetRenderStateSlotNow(zb, 0));
    EXPECT_EQ(GetRenderStateSlot(zf), 3u);
}

TEST_F(RenderStatesTest, OutOfRangeValuesAndSlotsAreRefused) {
    // Except for BlendAlpha's 100, each value is one past the highest its slot takes, for example
    // 8 for Blend, which takes 0 to 7. The last pair has a valid value but a slot number that is
    // out of range.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {uint32_t(RenderStateSlot::Blend), 8},    {uint32_t(RenderStateSlot::BlendAlpha), 100},
        {uint32_t(RenderStateSlot::ZbState), 4},  {uint32_t(RenderStateSlot::Cull), 3},
        {uint32_t(RenderStateSlot::zFunc), 8},    {uint32_t(RenderStateSlot::FillMode), 3},
        {uint32_t(RenderStateSlot::StencilFunc), 8}, {kRenderStateSlotCount, 0},
    };
    for (const auto& c : cases) {
        // The getters are also called with slot 16, so they have to accept a bad index: the value
        // must read the same twice and the depth must be 0.
        const uint32_t before = GetRenderStateSlot(c.first);
        EXPECT_FALSE(SetRenderStateSlotNow(c.first, c.second)) << c.first;
        EXPECT_FALSE(PushRenderStateSlot(c.first, c.second)) << c.first;
        EXPECT_EQ(GetRenderStateSlot(c.first), before);
        EXPECT_EQ(GetRenderStateSlotDepth(c.first), 0u);
    }
    // Refusal has to come before any device write, for all pairs and for both setting and pushing.
    EXPECT_EQ(Rec()->CountCalls(Call::SetRenderState), 0u);
    EXPECT_TRUE(m_log.Contains(LOG_ERROR, "refuses value 8"));
    EXPECT_TRUE(m_log.Contains(LOG_ERROR, "render-state slot 16 does not exist"));
}

TEST_F(RenderStatesTest, StacksHoldEightLevelsAndRefuseOverflowAndUnderflow) {
    const uint32_t slot = uint32_t(RenderStateSlot::StencilRef);
    // The base value takes one of the eight levels, so seven pushes, 101 to 107, fill the stack.
    // Distinct values show which level is on top.
    for (uint32_t i = 1; i < kSlotStackSize; ++i) {
        ASSERT_TRUE(PushRenderStateSlot(slot, 100 + i));
        EXPECT_EQ(State(RS_StencilRef), 100 + i);
    }
    EXPECT_EQ(GetRenderStateSlotDepth(slot), 7u);
    // A push onto a full stack changes neither the top nor the device, unlike the world matrix
    // stack, which overwrites its top entry.
    EXPECT_FALSE(PushRenderStateSlot(slot, 999));
    EXPECT_TRUE(m_log.Contains(LOG_ERROR, "stack full"));
    EXPECT_EQ(GetRenderStateSlot(slot), 107u);
    EXPECT_EQ(State(RS_StencilRef), 107u);

    // The condition tests i and then decrements it, so the body sees 6 down to 0 and the unsigned
    // counter ends the loop before it can wrap in the body. After the first pop 106 is on top;
    // after the seventh it is the default 0.
    for (uint32_t i = kSlotStackSize - 1; i-- > 0;) {
        ASSERT_TRUE(PopRenderStateSlot(slot));
        EXPECT_EQ(State(RS_StencilRef), i == 0 ? 0u : 100 + i);
    }
    EXPECT_EQ(GetRenderStateSlotDepth(slot), 0u);
    EXPECT_FALSE(PopRenderStateSlot(slot));
    EXPECT_TRUE(m_log.Contains(LOG_ERROR, "stack empty"));
    // The depth is unsigned, so a failed pop must leave it at 0 and not wrap it round.
    EXPECT_EQ(GetRenderStateSlotDepth(slot), 0u);
}

TEST_F(RenderStatesTest, NamedPushesAndPops) {
    // The named push has the effect of blend mode 2, and its pop uncovers the default mode 0,
    // which turns blending off.
    ASSERT_TRUE(PushAlphaBlendNow());
    EXPECT_EQ(State(RS_AlphaBlendEnable), 1u);
    EXPECT_EQ(State(RS_SrcBlend), uint32_t(BLEND_SrcAlpha));
    ASSERT_TRUE(PopBlendModeNow());
    EXPECT_EQ(State(RS_AlphaBlendEnable), 0u);

    ASSERT_TRUE(PushDepthOffNow());
    EXPECT_EQ(State(RS_ZEnable), 0u);
    // Both the depth test and depth writes must return, because the default below is mode 1.
    ASSERT_TRUE(PopDepthNow());
    EXPECT_EQ(State(RS_ZEnable), 1u);
    EXPECT_EQ(State(RS_ZWriteEnable), 1u);

    // Setting the base to 1 first makes the result independent of r_msaa; with a base of 0 the
    // push and pop would show no difference.
    ASSERT_TRUE(SetRenderStateSlotNow(uint32_t(RenderStateSlot::MSAA), 1));
    ASSERT_TRUE(PushMsaaOffNow());
    EXPECT_EQ(State(RS_MultisampleAntialias), 0u);
    ASSERT_TRUE(PopMsaaNow());
    EXPECT_EQ(State(RS_MultisampleAntialias), 1u);
}

TEST_F(RenderStatesTest, SlotNamesAreTheMaterialKeywords) {
    EXPECT_STREQ(RenderStateSlotName(0), "Blend");
    EXPECT_STREQ(RenderStateSlotName(4), "zFunc");
    EXPECT_STREQ(RenderStateSlotName(8), "");
    EXPECT_STREQ(RenderStateSlotName(15), "StencilFunc");
    EXPECT_STREQ(RenderStateSlotName(16), "");
    EXPECT_EQ(FindRenderStateSlot("zBiasSlopeScale"), 7);
    EXPECT_EQ(FindRenderStateSlot("MSAA"), 10);
    // The lookup is case-sensitive: slot 4 is "zFunc", so "zfunc" finds nothing. Failure is -1
    // because 0 is a valid slot.
    EXPECT_EQ(FindRenderStateSlot("zfunc"), -1);
    EXPECT_EQ(FindRenderStateSlot(""), -1);
    EXPECT_EQ(FindRenderStateSlot(nullptr), -1);
}

// Every slot's default and a sample of device defaults, render and sampler.
void ExpectDefaults(RenderStatesTest& t, Device* device, uint32_t msaa) {
    // Indexed by slot number. The multisample entry comes from the caller because its default
    // follows r_msaa. If the slot count grows, the new entries here are silently 0 until they are
    // filled in.
    const uint32_t slots[kRenderStateSlotCount] = {0, 0, 1, 1, 3, 2, 0, 0, 1, 7, msaa, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 7};
    for (uint32_t i = 0; i < kRenderStateSlotCount; ++i) {
        EXPECT_EQ(GetRenderStateSlot(i), slots[i]) << RenderStateSlotName(i);
        EXPECT_EQ(GetRenderStateSlotDepth(i), 0u);
    }
    struct Expect {
        uint32_t state, value;
    };
    const Expect states[] = {
        {RS_ZEnable, 1},          {RS_ZWriteEnable, 1},       {RS_ZFunc, CMP_LessEqual},
        {RS_CullMode, CULL_Cw},   {RS_FillMode, FILL_Solid},  {RS_ColorWriteEnable, 7},
        {RS_StencilFunc, 8},      {RS_AlphaBlendEnable, 0},   {RS_SrcBlend, 2},
        {RS_DestBlend, 1},        {RS_AlphaFunc, 8},          {RS_FogDensity, StateBits(1.0f)},
        {RS_PointSize, 1},        {RS_PointSizeMax, StateBits(10.0f)}, {RS_Ambient, 0xFFFFFFFF},
        {RS_ColorWriteEnable3, 15}, {RS_BlendFactor, 0xFFFFFFFF}, {RS_Wrap0 + 3, 0},
        {RS_SrcBlendAlpha, 2},    {RS_DestBlendAlpha, 1},     {RS_BlendOpAlpha, 1},
        {RS_MultisampleAntialias, msaa}, {RS_MultisampleMask, 0xFFFFFFFF},
        {RS_AdaptiveTessZ, StateBits(1.0f)},
    };
    for (const Expect& e : states) {
        // The value is read from the device and not from the cache, so a default that was cached
        // but never sent shows up as a mismatch.
        uint32_t v = 0;
        device->GetRenderState(e.state, &v);
        EXPECT_EQ(v, e.value) << "state " << e.state;
    }
    const Expect samplers[] = {
        {SS_AddressU, TADDRESS_Wrap}, {SS_AddressW, TADDRESS_Wrap}, {SS_MagFilter, TEXF_Point},
        {SS_MinFilter, TEXF_Point},   {SS_MipFilter, TEXF_None},    {SS_MaxAnisotropy, 1},
        {SS_DMapOffset, 256},
    };
    for (uint32_t stage = 0; stage < kCachedSamplerStages; ++stage)
        for (const Expect& e : samplers) {
            uint32_t v = 0;
            device->GetSamplerState(stage, e.state, &v);
            EXPECT_EQ(v, e.value) << "stage " << stage << " sampler state " << e.state;
        }
    (void)t;
}

TEST_F(RenderStatesTest, DefaultsAfterCreationAndAfterReset) {
    // r_msaa is on by the medium preset.
    ExpectDefaults(*this, Dev(), 1);

    // Push and change things, then reset: stacks and states come back.
    ASSERT_TRUE(PushAlphaBlendNow());
    // The pushed 0 covers the default cull value 1, so the reset has to undo both the depth and
    // the device state.
    ASSERT_TRUE(PushRenderStateSlot(uint32_t(RenderStateSlot::Cull), 0));
    // This state and the sampler filter below are changed without a slot, so resetting the slot
    // stacks alone would not restore them.
    SetRenderStateCached(7, RS_AlphaRef);
    SetSamplerStateCached(4, SS_MinFilter, TEXF_Linear);
    g_cvarMsaa.m_value.i = 0; // read by the slot reset, no device change here
    Rec()->ClearCalls();
    ASSERT_TRUE(ResetDevice());
    ExpectDefaults(*this, Dev(), 0);

    // The cache was unknown after the reset, so every default reached the
    // device, even ones the cache held already before.
    EXPECT_EQ(CountStateWrites(RS_ZEnable), 1u);  // the depth slot's value equals the default
    // Defaults are written first and slots applied after them through the cache. A slot value
    // equal to the default is dropped, giving one write; a different one, as with culling, gives
    // two.
    EXPECT_EQ(CountStateWrites(RS_CullMode), 2u); // the default, then the cull slot's
    EXPECT_EQ(CountStateWrites(RS_AlphaRef), 1u);
    EXPECT_EQ(CountStateWrites(RS_Lighting), 1u);
    // The product allows exactly one write for each of 13 states on each cached stage, whether or
    // not its value had changed.
    EXPECT_EQ(Rec()->CountCalls(Call::SetSamplerState), size_t(kCachedSamplerStages) * 13u);
}

TEST_F(RenderStatesTest, ImmediateMatrixStacks) {
    // Starting from 0 means the bits checked below were raised by these pushes.
    Globals().globalParamsDirty = 0;
    Matrix4 m[9];
    // The number in the translation row tags each matrix: m[7] carries 8 and m[8] carries 9, so
    // the top of a stack can be recognised.
    for (int i = 0; i < 9; ++i)
        m[i].m[3][0] = float(i + 1);
    for (int i = 0; i < 8; ++i)
        PushWorldMatrixNow(m[i]);
    // Entry 0 stays identity, so seven pushes fill entries 1 to 7. The eighth has no room and
    // leaves the depth at 7.
    EXPECT_EQ(Globals().states.world.depth, 7u);
    EXPECT_EQ(GetWorldMatrix().m[3][0], 8.0f); // the eighth push overwrote entry 7
    EXPECT_EQ(Globals().globalParamsDirty, 0x7u);
    EXPECT_TRUE(Globals().states.world.entries[0] == Matrix4::Identity());

    PushViewProjMatrixNow(m[8]);
    // World pushes raise the low three bits. The view-projection push adds bits 4 and 9, which
    // makes 0x217 in total.
    EXPECT_EQ(Globals().globalParamsDirty, 0x7u | (1u << 4) | (1u << 9));
    EXPECT_EQ(GetViewProjMatrix().m[3][0], 9.0f);
    ASSERT_TRUE(PopViewProjMatrixNow());
    EXPECT_TRUE(GetViewProjMatrix() == Matrix4::Identity());
    // The identity at the bottom cannot be popped; the call reports failure instead.
    EXPECT_FALSE(PopViewProjMatrixNow());
    EXPECT_TRUE(m_log.Contains(LOG_ERROR, "view-projection matrix stack is empty"));

    // The world stack is still seven deep here, so the reset must empty it without matching pops.
    ResetImmediateMatrixStacks();
    EXPECT_EQ(Globals().states.world.depth, 0u);
    EXPECT_TRUE(GetWorldMatrix() == Matrix4::Identity());
}

TEST_F(RenderStatesTest, ShaderConstantsKeepTheLastResult) {
    const float c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The count is in registers of four floats, so the eight values fill registers 4 and 5.
    EXPECT_EQ(SetVertexShaderConstants(c, 4, 2), kOk);
    EXPECT_EQ(SetPixelShaderConstants(c, 0, 1), kOk);
    float back[8] = {};
    Dev()->GetVertexShaderConstantF(4, back, 2);
    EXPECT_EQ(std::memcmp(back, c, sizeof c), 0);
    // Registers 255 and 256 are asked for, and the second is past the end, so the call fails.
    EXPECT_TRUE(Failed(SetVertexShaderConstants(c, 255, 2)));
    // The stored result follows the latest call, so the failure replaces the success of the
    // earlier ones.
    EXPECT_TRUE(Failed(Globals().lastResult));
}

} // namespace
} // namespace kyv::rend::test

// The render command stream over the recording device: buffer growth, the
// swap and the mark, the executor's render-state and matrix steps, material
// value commands, texture references, and the device calls of one frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuffersTestSupport.h"
#include "render/CommandStream.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialPattern.h"
#include "render/RenderStates.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

namespace kyv::rend::test {
namespace {

constexpr uint32_t kBlend = uint32_t(RenderStateSlot::Blend);
constexpr uint32_t kCull = uint32_t(RenderStateSlot::Cull);
// Pixel shader registers used by the bindings in SetUp. The frame test also looks for the tint's
// register among the recorded calls.
constexpr uint32_t kTintRegister = 2;
constexpr uint32_t kRowsRegister = 4;

// Starts from zero, so the result holds the Transparent field alone. It serves both as a
// technique's condition and as the override pins of an immediate draw.
uint32_t TransparentPins(uint32_t value) {
    uint32_t pins = 0;
    SetPinBits(value, PIN_Transparent, pins);
    return pins;
}

// A pattern made in memory: a perInstance tint (pixel register 2), a
// perInstance float4 array (pixel registers 4-7), a perInstance sampler, and
// two techniques picked by the Transparent pin: "opaque" sets Cull 0 with
// pixel shader A, "see through" sets Blend 1 with pixel shader B.
class CommandStreamTest : public BuffersTest {
protected:
    // The order matters: descriptions come first, because BuildSlotMaps and AddTechnique read what
    // AddDescription has gathered, and the instance comes after the techniques it chooses from.
    // Technique 0 is the opaque one and technique 1 the see-through one, and tests compare against
    // these indexes.
    void SetUp() override {
        BuffersTest::SetUp();
        ASSERT_NE(GetCommandStreamStats().writeCommands, nullptr);
        // A second shader object lets the recorded calls tell which technique drew.
        m_psB = MakePixelShader("void main() { kyv_Color0 = vec4(0.5); }");
        m_vsRecord = {m_vs, 0x80000000u};
        m_psRecordA = {m_ps, 1};
        m_psRecordB = {m_psB, 2};

        // The first pair given to MakeBinding is the pixel register and its count, the second pair
        // the vertex one. These parameters have no vertex register.
        AddDescription(PARAM_UserParam0_Float4, PARAM_Float4, MakeBinding(kTintRegister, 1, kNoRegister, 0));
        AddDescription(PARAM_LightsPos, PARAM_Float4Array, MakeBinding(kRowsRegister, 4, kNoRegister, 0));
        AddDescription(PARAM_DiffuseSampler, PARAM_Sampler, MakeBinding(0, 1, kNoRegister, 0));
        MaterialPattern::BuildSlotMaps(&m_pattern);
        m_pattern.name = "test\\stream";
        AddTechnique(&m_psRecordA, kCull, 0, TransparentPins(0));
        AddTechnique(&m_psRecordB, kBlend, 1, TransparentPins(1));
        m_instance = CreateMaterialInstance(MaterialPattern::CreateMaterial(&m_pattern));
        ASSERT_NE(m_instance, nullptr);
        // This is the test's own reference, given back in TearDown. Recorded commands add theirs
        // on top of it.
        AddRefInstance(m_instance);

        m_geometry = CreateGeometry(4, 6, kPrimTriangleList, kXT);
        ASSERT_NE(m_geometry, nullptr);
        Fill(m_geometry, -1, 0.0f);
        GeometryWriter* w = m_geometry->Lock(0, -1, 0, -1, 0);
        ASSERT_NE(w, nullptr);
        // Two triangles, 0 1 2 and 2 3 0, share an edge and use the four vertices.
        for (uint16_t i : {0, 1, 2, 2, 3, 0}) w->WriteIndex(i);
        m_geometry->Unlock();
        // Creating the shaders and the geometry also reaches the device, so the log is emptied to
        // leave a test with its own calls.
        Rec()->ClearCalls();
    }

    void TearDown() override {
        ReleaseCommandBuffers(); // references of commands a test left unrun
        if (m_instance) ReleaseInstance(m_instance);
        // The pattern goes after the instance, which uses its material. The instance in turn goes
        // after the command buffers, whose commands may still hold it.
        MaterialPattern::Destroy(&m_pattern);
        if (m_geometry) DestroyGeometry(m_geometry);
        for (Texture* t : m_textures) ReleaseTexture(t);
        SafeRelease(m_psB);
        BuffersTest::TearDown();
    }

    // The encoded bytes are what the recording device takes as shader code. The result is checked
    // with EXPECT, because ASSERT cannot be used in a function that returns a value.
    Shader* MakePixelShader(const char* source) {
        ShaderCode ps;
        ps.stage = ShaderStage::Pixel;
        ps.source = source;
        const std::vector<uint8_t> bytes = EncodeShaderCode(ps);
        Shader* shader = nullptr;
        EXPECT_EQ(Dev()->CreatePixelShader(bytes.data(), bytes.size(), &shader), kOk);
        return shader;
    }

    // Appends to two lists in step: entry j of m_bindings belongs to description j of the pattern.
    // AddTechnique copies the bindings by that index.
    void AddDescription(uint32_t id, uint32_t type, uint32_t binding) {
        auto* d = new MaterialParam;
        d->id = id;
        d->ResetTo(type);
        d->storage = STORAGE_PerInstance;
        m_pattern.descriptions.push_back(d);
        m_bindings.push_back(binding);
    }

    // Builds a technique that sets a single render state. The technique and its condition are
    // appended together, so they share an index, and techniqueCount is brought up to date after
    // each addition.
    void AddTechnique(ShaderRecord* pixel, uint32_t slot, uint32_t value, uint32_t pins) {
        auto* t = new Technique;
        Technique::Init(t);
        t->pattern = &m_pattern;
        t->valid = true;
        t->vertexShader = &m_vsRecord;
        t->pixelShader = pixel;
        t->states[slot] = {slot, value};
        // The mask has one bit for each slot the technique sets. For slot 3 it would be 8.
        t->stateMask = 1u << slot;
        for (size_t j = 0; j < m_bindings.size(); ++j) t->bindings[j] = m_bindings[j];
        t->bindingCount = uint16_t(m_bindings.size());
        m_pattern.techniques.push_back(t);
        // The mask takes in the invisible pins besides Transparent. The wanted pins have zeros
        // there, so a technique does not match while an invisible pin is set.
        m_pattern.conditions.push_back({pins, PinFieldMask(PIN_Transparent) | kInvisiblePinMask});
        m_pattern.techniqueCount = uint16_t(m_pattern.techniques.size());
    }

    // Does the work of both sides in turn: the swap hands over what was recorded, then the
    // executor runs it. Until this call, value commands have not touched their instance.
    void RunFrame() {
        SwapCommandBuffers();
        ExecuteCommands();
    }

    // The reference taken here is held by m_textures until TearDown, so a texture that nothing
    // else holds has a count of 1. The reference tests count from that.
    Texture* NewTexture() {
        Texture* t = nullptr;
        AssignTexture(t, CreateEmptyTexture());
        EXPECT_NE(t, nullptr);
        m_textures.push_back(t);
        return t;
    }

    MaterialParam* Slot(uint32_t id) { return MaterialInstance::FindParam(id, m_instance); }

    MaterialPattern m_pattern;
    std::vector<uint32_t> m_bindings;
    Shader* m_psB = nullptr;
    ShaderRecord m_vsRecord, m_psRecordA, m_psRecordB;
    MaterialInstance* m_instance = nullptr;
    Geometry* m_geometry = nullptr;
    std::vector<Texture*> m_textures;
};

TEST_F(CommandStreamTest, AnEmptyFrameExecutesNothingAndKeepsTheSlots) {
    // These pushes act at once and are not recorded, so the frame that follows has no commands.
    // They give the slots values and depths that a stray reset would change.
    ASSERT_TRUE(PushRenderState(kBlend, 3));
    ASSERT_TRUE(PushRenderState(kCull, 2));
    uint32_t before[kRenderStateSlotCount], depths[kRenderStateSlotCount];
    for (uint32_t s = 0; s < kRenderStateSlotCount; ++s) {
        before[s] = GetRenderStateSlot(s);
        depths[s] = GetRenderStateSlotDepth(s);
    }
    Rec()->ClearCalls();
    RunFrame();
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(Rec()->Calls().empty()) << CallName(Rec()->Calls().front().call);
    for (uint32_t s = 0; s < kRenderStateSlotCount; ++s) {
        SCOPED_TRACE(RenderStateSlotName(s));
        EXPECT_EQ(GetRenderStateSlot(s), before[s]);
        EXPECT_EQ(GetRenderStateSlotDepth(s), depths[s]);
    }
}

TEST_F(CommandStreamTest, The513thRecordGrowsTheBufferAndTheSwapHandsItToTheExecutor) {
    // The first 512 records fill the initial buffer. The next one makes it grow by half, 512 + 256
    // = 768.
    for (uint32_t i = 0; i < 513; ++i) RecordNop();
    CommandStreamStats s = GetCommandStreamStats();
    EXPECT_EQ(s.writeCount, 513u);
    EXPECT_EQ(s.writeCapacity, 768u);
    // The address identifies the array, so the later checks can follow it from the recorder to the
    // executor and back.
    const RenderCommand* grown = s.writeCommands;

    // Cleared so that the flags seen after the swap must come from the swap itself.
    Globals().globalParamsDirty = 0;
    SwapCommandBuffers();
    s = GetCommandStreamStats();
    EXPECT_EQ(s.readCommands, grown);
    EXPECT_EQ(s.readCount, 513u);
    EXPECT_EQ(s.readCapacity, 768u);
    EXPECT_EQ(s.writeCount, 0u);
    // The recorder now has the other array, which has not grown. The two sizes are independent.
    EXPECT_EQ(s.writeCapacity, 512u);
    EXPECT_NE(s.writeCommands, grown);
    EXPECT_EQ(Globals().globalParamsDirty, kAllGlobalsDirty);

    // The next swap gives the grown array back to the recorder, at its size.
    ExecuteCommands();
    SwapCommandBuffers();
    s = GetCommandStreamStats();
    EXPECT_EQ(s.writeCommands, grown);
    EXPECT_EQ(s.writeCapacity, 768u);
    EXPECT_EQ(s.readCount, 0u);
}

TEST_F(CommandStreamTest, SideUnitsGrowUntilALargeRequestFits) {
    struct Case {
        uint32_t before; // units taken first
        uint32_t n;
        uint32_t capacity;
    };
    // The capacity grows by half until count + n is below it; being equal is not enough. For 10 +
    // 2300 = 2310 units, 2304 is still too small, so it goes on to 3456.
    const Case cases[] = {
        {0, 1023, 1024},   // count + n stays below the capacity
        {0, 1024, 1536},   // reaching it grows once
        {10, 2300, 3456},  // more than one growth: 1536, 2304, 3456
        {1000, 0, 1024},   // nothing asked, nothing grown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.before << " + " << c.n);
        ReleaseCommandBuffers(); // fresh buffers of the first size

        ASSERT_TRUE(AllocCommandBuffers());
        if (c.before) {
            const uint32_t first = AllocCommandData(c.before);
            ASSERT_EQ(first, 0u);
            // Marks the last unit taken before the request. Growth may move the array, so the unit
            // is looked up again by index afterwards instead of through a kept pointer.
            GetCommandData(c.before - 1)->u[0] = 0xC0FFEE;
        }
        const uint32_t first = AllocCommandData(c.n);
        // The result is the index of the first new unit, which equals the old count. That holds
        // for a request of zero units too.
        EXPECT_EQ(first, c.before);
        const CommandStreamStats s = GetCommandStreamStats();
        EXPECT_EQ(s.writeUnitCount, c.before + c.n);
        EXPECT_EQ(s.writeUnitCapacity, c.capacity);
        if (c.before) {
            EXPECT_EQ(GetCommandData(c.before - 1)->u[0], 0xC0FFEEu); // kept through the growth
        }
    }
}

TEST_F(CommandStreamTest, MoveMarkedCommandsToEndPutsTheMarkedHeadBehindTheRest) {
    struct Case {
        uint32_t recorded, mark;
        std::vector<uint32_t> order; // p1 of each record afterwards
    };
    // Moving is a rotation that keeps the order inside both parts: with mark 3 of 10, records 3 to
    // 9 come first, then 0 to 2. A mark equal to the count leaves the order as it was.
    const Case cases[] = {
        {10, 3, {3, 4, 5, 6, 7, 8, 9, 0, 1, 2}},
        {10, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {10, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {4, 9, {0, 1, 2, 3}}, // a mark past the count moves nothing
        {1, 1, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mark " << c.mark << " of " << c.recorded);
        // The swap in here leaves the recorder with an empty buffer, so the records of the
        // previous case do not count in this one.
        RunFrame();
        for (uint32_t i = 0; i < c.recorded; ++i) AppendCommand(RenderOp::Nop)->p1 = i;
        SetCommandMark(c.mark);
        MoveMarkedCommandsToEnd();
        const CommandStreamStats s = GetCommandStreamStats();
        ASSERT_EQ(s.writeCount, c.order.size());
        for (size_t i = 0; i < c.order.size(); ++i) EXPECT_EQ(s.writeCommands[i].p1, c.order[i]) << "record " << i;
        // The mark goes back to 0 even in the cases where no record moved.
        EXPECT_EQ(GetCommandMark(), 0u);
    }
}

TEST_F(CommandStreamTest, MovingMarkedCommandsOfAFullBufferGrowsItFirst) {
    for (uint32_t i = 0; i < 512; ++i) AppendCommand(RenderOp::Nop)->p1 = i;
    ASSERT_EQ(GetCommandStreamStats().writeCapacity, 512u);
    SetCommandMark(100);
    MoveMarkedCommandsToEnd();
    const CommandStreamStats s = GetCommandStreamStats();
    // Moving 100 records behind 512 needs room for 612 for a moment, though the count ends at 512
    // again. Record 100 is then first, and old record 0 sits at 512 - 100 = 412.
    EXPECT_GE(s.writeCapacity, 612u);
    ASSERT_EQ(s.writeCount, 512u);
    EXPECT_EQ(s.writeCommands[0].p1, 100u);
    EXPECT_EQ(s.writeCommands[411].p1, 511u);
    EXPECT_EQ(s.writeCommands[412].p1, 0u);
    EXPECT_EQ(s.writeCommands[511].p1, 99u);
}

TEST_F(CommandStreamTest, AWorldPushAtDepthSevenOverwritesTheTop) {
    ResetImmediateMatrixStacks();
    // Starting from depth 0, pushes 1 to 7 fill entries 1 to 7. The eighth finds the stack full
    // and replaces entry 7, so entry 6 still holds 6 and the value 7 is gone.
    for (int i = 1; i <= 8; ++i) {
        Matrix4 m;
        m.m[3][0] = float(i);
        PushWorldMatrix(m);
    }
    Globals().globalParamsDirty = 0;
    SwapCommandBuffers();
    // Cleared a second time because the swap marks every global dirty. What is set after the run
    // then comes from the matrix commands.
    Globals().globalParamsDirty = 0;
    ExecuteCommands();
    EXPECT_EQ(Globals().states.world.depth, 7u);
    EXPECT_EQ(GetWorldMatrix().m[3][0], 8.0f);
    EXPECT_EQ(Globals().states.world.entries[6].m[3][0], 6.0f);
    EXPECT_EQ(Globals().globalParamsDirty & 0x7u, 0x7u);

    PopWorldMatrix();
    Matrix4 vp;
    vp.m[0][0] = 2.0f;
    PushViewProjMatrix(vp);
    Globals().globalParamsDirty = 0;
    SwapCommandBuffers();
    Globals().globalParamsDirty = 0;
    ExecuteCommands();
    EXPECT_EQ(Globals().states.world.depth, 6u);
    // The pop goes from entry 7 to entry 6, so the value falls from 8 straight to 6.
    EXPECT_EQ(GetWorldMatrix().m[3][0], 6.0f);
    EXPECT_EQ(GetViewProjMatrix().m[0][0], 2.0f);
    // The world pop marks 0x7 and the view-projection push marks 0x212. They share bit 0x2, so
    // together they make 0x217, and no other flag may be set.
    EXPECT_EQ(Globals().globalParamsDirty, 0x7u | 0x212u);
}

TEST_F(CommandStreamTest, APushOverAPassOverrideRestoresTheBaseAndThePopReturnsToIt) {
    const uint32_t pins = TransparentPins(1), mask = PinFieldMask(PIN_Transparent);
    ASSERT_EQ(GetRenderStateSlot(kBlend), 0u);
    // Draws at once, without the command stream. The pins and mask force Transparent to 1 for this
    // draw, which selects the technique that sets Blend to 1.
    ASSERT_EQ(DrawObjectNow(m_geometry, m_instance, 0, 0, kPrimOwn, pins, mask), 1u);
    EXPECT_EQ(GetRenderStateSlot(kBlend), 1u); // the pass's value, stored at the level
    // A bit in this mask says that the slot's current level holds a value written by a pass. The
    // value it covered is kept as the base.
    EXPECT_EQ(GetPassOverrideMask(), 1u << kBlend);
    EXPECT_EQ(GetRenderStateBase(kBlend), 0u);

    ASSERT_TRUE(PushRenderState(kBlend, 3));
    EXPECT_EQ(GetRenderStateSlotDepth(kBlend), 1u);
    EXPECT_EQ(Globals().states.slots[kBlend].values[0], 0u); // the base put back below the push
    EXPECT_EQ(GetRenderStateSlot(kBlend), 3u);
    EXPECT_EQ(GetPassOverrideMask(), 0u);

    // The pop returns to 0, the base. Had the push left the pass's 1 in the level below, blending
    // would stay on after the pop.
    ASSERT_TRUE(PopRenderState(kBlend));
    EXPECT_EQ(GetRenderStateSlot(kBlend), 0u);
    EXPECT_EQ(State(RS_AlphaBlendEnable), 0u);
}

TEST_F(CommandStreamTest, ThePassStatesGiveWayToTheBaseValuesWhenTheNextPassDoesNotSetThem) {
    const uint32_t mask = PinFieldMask(PIN_Transparent);
    ASSERT_TRUE(PushRenderState(kCull, 2));
    // This technique sets Cull to 0 over the pushed 2. The next one sets Blend and leaves Cull
    // alone, so the pushed value has to come back.
    ASSERT_EQ(DrawObjectNow(m_geometry, m_instance, 0, 0, kPrimOwn, TransparentPins(0), mask), 1u);
    EXPECT_EQ(GetRenderStateSlot(kCull), 0u);
    ASSERT_EQ(DrawObjectNow(m_geometry, m_instance, 0, 0, kPrimOwn, TransparentPins(1), mask), 1u);
    EXPECT_EQ(GetRenderStateSlot(kCull), 2u); // the base value again
    EXPECT_EQ(GetRenderStateSlot(kBlend), 1u);
    EXPECT_EQ(GetPassOverrideMask(), 1u << kBlend);
    // The end of the frame puts the base values back on the device.
    ForgetCurrentPass();
    EXPECT_EQ(GetRenderStateSlot(kBlend), 0u);
    EXPECT_EQ(GetPassOverrideMask(), 0u);
}

TEST_F(CommandStreamTest, ADrawAfterTheRunSetsThePassAgain) {
    // The run ends by putting the slots back, which undoes the pass's states.
    DrawGeometry(m_geometry, m_instance, 0, 0);
    RunFrame();
    const uint32_t none = 0;
    Rec()->ClearCalls();
    // With pins and mask both 0 the instance's own pins choose the technique, the opaque one here.
    ASSERT_EQ(DrawObjectNow(m_geometry, m_instance, 0, 0, kPrimOwn, none, none), 1u);
    // The pass, the geometry and the instance are the same as in the run. Setting the shader again
    // shows that the executor did not leave the old pass marked as current, which would have left
    // Cull at its base value.
    EXPECT_EQ(Rec()->CountCalls(Call::SetPixelShader), 1u);
    EXPECT_EQ(GetRenderStateSlot(kCull), 0u);
    EXPECT_EQ(GetPassOverrideMask(), 1u << kCull);
}

TEST_F(CommandStreamTest, AnImmediateDrawIsNotShiftedByTheWrapCopyTheQueueLeft) {
    // WrapOffset on vertex register 14; the queue's last object drew wrap
    // copy 3, whose offset stays in the register after it.
    constexpr uint32_t kWrapRegister = 14;
    ASSERT_NE(GetGlobalParamSlot(PARAM_WrapOffset), nullptr);
    // The binding is global and outlives the test, so it is saved here and put back at the end.
    const uint32_t binding = GetGlobalParamBinding(PARAM_WrapOffset);
    SetGlobalParamBinding(PARAM_WrapOffset, MakeBinding(kNoRegister, 0, kWrapRegister, 1));
    std::vector<Vector4> offsets(kWrapOffsetCount);
    offsets[3] = Vector4{900.0f, 5.0f, -900.0f, 0.0f};
    SetWrapOffsets(offsets.data());
    UpdateGlobalConstants();
    ApplyWrapOffsetBlock(3);
    float row[4] = {};
    ASSERT_EQ(Dev()->GetVertexShaderConstantF(kWrapRegister, row, 1), kOk);
    // Makes sure that the offset really is in the register before the draw. Otherwise the zeros
    // checked later would prove nothing.
    ASSERT_EQ(row[0], 900.0f);

    const uint32_t none = 0;
    ASSERT_EQ(DrawObjectNow(m_geometry, m_instance, 0, 0, kPrimOwn, none, none), 1u);
    ASSERT_EQ(Dev()->GetVertexShaderConstantF(kWrapRegister, row, 1), kOk);
    EXPECT_EQ(row[0], 0.0f);
    EXPECT_EQ(row[1], 0.0f);
    EXPECT_EQ(row[2], 0.0f);

    // The table is taken away before the local vector is destroyed.
    SetWrapOffsets(nullptr);
    SetGlobalParamBinding(PARAM_WrapOffset, binding);
}

TEST_F(CommandStreamTest, APinCommandInvalidatesThePassListOnlyWhenThePinChanges) {
    const uint32_t none = 0;
    ASSERT_EQ(DrawObjectNow(m_geometry, m_instance, 0, 0, kPrimOwn, none, none), 1u);
    const uint8_t generation = m_instance->generation;
    // Rules out 0xFF as the starting value, since the later checks compare the generation with it.
    ASSERT_NE(generation, 0xFF);
    ASSERT_EQ(m_instance->techniques[0], 0u);

    // The pin is already 0, so running the command must leave the instance's choice of techniques
    // valid.
    SetMaterialPin(m_instance, PIN_Transparent, 0);
    RunFrame();
    EXPECT_EQ(m_instance->generation, generation);

    SetMaterialPin(m_instance, PIN_Transparent, 1);
    DrawGeometry(m_geometry, m_instance, 0, 0);
    Rec()->ClearCalls();
    RunFrame();
    EXPECT_EQ(GetPinBits(m_instance->pins, PIN_Transparent), 1u);
    EXPECT_EQ(m_instance->techniques[0], 1u); // selected again for the new pin
    // The pin change invalidates the list, and the draw after it selects again. By the end of the
    // run the generation is current once more, so the proof of a new selection is the technique
    // index and shader B.
    EXPECT_EQ(m_instance->generation, generation);
    bool drewWithB = false;
    for (const RecordedCall& c : Rec()->Calls())
        drewWithB |= c.call == Call::SetPixelShader && c.object == m_psB;
    EXPECT_TRUE(drewWithB);
}

TEST_F(CommandStreamTest, ClearCommandsMapTheirIndexToFlagsWithDepthOneAndStencilZero) {
    const uint32_t T = kClearTarget, Z = kClearZBuffer, S = kClearStencil;
    // Position in this table is the index given to Clear. Index 5, used by the frame tests, clears
    // the target and the depth buffer and leaves the stencil alone.
    const uint32_t flags[7] = {T, Z, S, Z | S, T | S, T | Z, T | Z | S};
    for (uint32_t index = 0; index < 7; ++index) Clear(index, 0xFF112233u + index);
    Clear(7, 0); // no such index: nothing recorded
    EXPECT_EQ(GetCommandStreamStats().writeCount, 7u);
    RunFrame();
    std::vector<RecordedCall> clears;
    for (const RecordedCall& c : Rec()->Calls())
        if (c.call == Call::Clear) clears.push_back(c);
    ASSERT_EQ(clears.size(), 7u);
    for (uint32_t index = 0; index < 7; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(clears[index].a, 0u);
        EXPECT_EQ(clears[index].b, flags[index]);
        EXPECT_EQ(clears[index].c, 0xFF112233u + index);
        EXPECT_EQ(clears[index].d, 0u);
        const float one = 1.0f;
        uint32_t oneBits = 0;
        // The recorded call keeps its arguments as 32-bit integers, so the depth of 1.0 is
        // compared by its bit pattern.
        std::memcpy(&oneBits, &one, sizeof oneBits);
        EXPECT_EQ(clears[index].e, oneBits);
    }
}

TEST_F(CommandStreamTest, ValueCommandsWriteTheInstanceSlots) {
    Texture* texture = NewTexture();
    const Vector4 rows[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    SetMaterialFloat4(m_instance, PARAM_UserParam0_Float4, {0.25f, 0.5f, 0.75f, 1.0f});
    SetMaterialFloat4Array(m_instance, PARAM_LightsPos, rows, 3);
    SetMaterialTexture(m_instance, PARAM_DiffuseSampler, texture);
    // One reference is held by m_textures and one by the command that has not run yet.
    EXPECT_EQ(texture->refs.load(), 2);
    RunFrame();
    EXPECT_EQ(Slot(PARAM_UserParam0_Float4)->GetFloat4().z, 0.75f);
    EXPECT_EQ(Slot(PARAM_DiffuseSampler)->GetTexture(), texture);
    EXPECT_EQ(texture->refs.load(), 2); // the command's reference went, the slot's came

    const MaterialParam* slot = Slot(PARAM_LightsPos);
    // The count is that of the rows sent, 3, although the binding has room for 4 registers.
    ASSERT_EQ(slot->GetArrayCount(), 3u);
    EXPECT_EQ(slot->GetRows()[2].w, 12.0f);
}

TEST_F(CommandStreamTest, ARowArrayOutlivesTheSideBufferItCameFrom) {
    const Vector4 rows[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    SetMaterialFloat4Array(m_instance, PARAM_LightsPos, rows, 2);
    RunFrame();
    // Two frames later the same side array records other units.
    RunFrame();
    // With two buffers, the second swap brings back the side array the rows were recorded in.
    // Eight units overwrite more than the two rows took, so a slot that pointed into the array
    // would now read -7.
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t unit = AllocCommandData(1);
        ASSERT_NE(unit, kNoCommandData);
        for (float& f : GetCommandData(unit)->f) f = -7.0f;
    }
    const MaterialParam* slot = Slot(PARAM_LightsPos);
    ASSERT_EQ(slot->GetArrayCount(), 2u);
    EXPECT_EQ(slot->GetRows()[0].x, 1.0f);
    EXPECT_EQ(slot->GetRows()[1].w, 8.0f);
}

TEST_F(CommandStreamTest, ValueCommandsOnAParameterThePatternLacksAreSkippedAndLogged) {
    Texture* texture = NewTexture();
    // Each of these five commands names a parameter that the pattern does not describe. They are
    // still recorded; the lookup fails when they run.
    SetMaterialTexture(m_instance, PARAM_NormalSampler, texture);
    SetMaterialTextureAt(m_instance, PARAM_ProjLightsSamplers, texture, 1);
    SetMaterialFloat(m_instance, PARAM_UserParam0_Float + 2, 1.0f);
    SetMaterialFloat4(m_instance, PARAM_UserParam0_Float4 + 3, {});
    SetMaterialFloat4Array(m_instance, PARAM_LightsColors, nullptr, 0);
    // One reference from m_textures and one from each of the two texture commands. Being skipped
    // must not keep a command from dropping its reference.
    EXPECT_EQ(texture->refs.load(), 3);
    const size_t logged = m_log.Texts(LOG_WARNING).size();
    RunFrame();
    EXPECT_EQ(texture->refs.load(), 1);
    size_t warnings = 0;
    const std::vector<std::string> texts = m_log.Texts(LOG_WARNING);
    // Starts after the warnings that were there before the run. A message counts if it begins with
    // the stream's prefix and also names the pattern.
    for (size_t i = logged; i < texts.size(); ++i)
        warnings += texts[i].find("CommandStream: opcode") == 0 && texts[i].find("test\\stream") != std::string::npos;
    EXPECT_EQ(warnings, 5u);
}

// Which opcodes hold references, and that each is dropped once: by the
// executor, or by the release of the buffers when the command never ran.
TEST_F(CommandStreamTest, TextureReferencesOfCommandsAreDroppedOnceRunOrNot) {
    Texture* a = NewTexture();
    Texture* b = NewTexture();
    auto recordAll = [&] {
        SetMaterialTexture(m_instance, PARAM_DiffuseSampler, a);
        SetMaterialTextureAt(m_instance, PARAM_AmbOcclSampler, a, 0); // lacked: skipped
        ResolveToTexture(a);
        CopyTexture(b, a);
        DrawTexturedRect(a, 0, 0, 8, 8, 1.0f); // no rectangle material here: only released
        for (uint32_t op : {kDebugTexturedBoxOpcode, kDebugTexture2DOpcode}) {
            RenderCommand* c = AppendCommand(op);
            ASSERT_NE(c, nullptr);
            c->p1 = RenderCommand::FromPointer(b);
            // AppendCommand knows nothing of the pointer stored in the record, so the reference
            // the executor will drop is added by hand.
            b->refs.fetch_add(1);
        }
    };
    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*finish)();
    };
    const Case cases[] = {
        {"executed, twice", [] { SwapCommandBuffers(); ExecuteCommands(); ExecuteCommands(); }},
        {"left in the write buffer", [] { ReleaseCommandBuffers(); AllocCommandBuffers(); }},
        {"swapped, never run", [] { SwapCommandBuffers(); ReleaseCommandBuffers(); AllocCommandBuffers(); }},
        {"swapped over", [] { SwapCommandBuffers(); SwapCommandBuffers(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the slot so that the counts start from 1. The same is done after the case,
        // because an executed command leaves its texture in the slot.
        MaterialParam::SetTexture(nullptr, Slot(PARAM_DiffuseSampler));
        recordAll();
        // Five commands hold a: the two sampler values, the resolve, the copy's source and the
        // rectangle. With the test's own reference that makes 6. For b it is the copy's target and
        // the two debug records, 3 + 1 = 4.
        EXPECT_EQ(a->refs.load(), 6);
        EXPECT_EQ(b->refs.load(), 4);
        c.finish();
        MaterialParam::SetTexture(nullptr, Slot(PARAM_DiffuseSampler));
        EXPECT_EQ(a->refs.load(), 1);
        EXPECT_EQ(b->refs.load(), 1);
    }
}

// An owner may let go of an instance in the frame it recorded commands for
// it (a script draws with a material and destroys it). The commands hold the
// instance, so the executor writes the instance they were recorded for, not
// a new one that took its record.
TEST_F(CommandStreamTest, CommandsRunOnTheirOwnInstanceAfterItsOwnerLetGo) {
    Material* material = m_instance->material;
    MaterialInstance* dropped = CreateMaterialInstance(material);
    ASSERT_NE(dropped, nullptr);
    AddRefInstance(dropped);
    SetMaterialFloat4(dropped, PARAM_UserParam0_Float4, {9.0f, 9.0f, 9.0f, 9.0f});
    SetMaterialPin(dropped, PIN_Transparent, 1);
    DrawGeometry(m_geometry, dropped, 0, 0);
    ReleaseInstance(dropped);
    // The three commands hold one reference each, and the owner's has just gone.
    EXPECT_EQ(dropped->refs.load(), 3);

    MaterialInstance* next = CreateMaterialInstance(material);
    ASSERT_NE(next, nullptr);
    AddRefInstance(next);
    // The dropped instance is still held, so its record cannot be handed out again yet.
    EXPECT_NE(next, dropped);
    RunFrame();
    // Reading the old instance is possible here because the commands keep it until the next swap.
    EXPECT_EQ(MaterialInstance::FindParam(PARAM_UserParam0_Float4, dropped)->GetFloat4().x, 9.0f);
    EXPECT_EQ(GetPinBits(dropped->pins, PIN_Transparent), 1u);
    EXPECT_NE(MaterialInstance::FindParam(PARAM_UserParam0_Float4, next)->GetFloat4().x, 9.0f);
    EXPECT_EQ(GetPinBits(next->pins, PIN_Transparent), 0u);
    // Still held after the run: the swap on the main thread lets go.
    EXPECT_EQ(dropped->refs.load(), 3);
    SwapCommandBuffers();
    MaterialInstance* reused = CreateMaterialInstance(material);
    EXPECT_EQ(reused, dropped); // freed, and its record the next one handed out
    ReleaseInstance(reused);
    ReleaseInstance(next);
}

// The instance reference of each of opcodes 0 to 7 (and of a draw retagged
// for the gamma ramp) is dropped once, whether the command ran or not.
TEST_F(CommandStreamTest, InstanceReferencesOfCommandsAreDroppedOnceRunOrNot) {
    Texture* texture = NewTexture();
    const Vector4 row{1, 2, 3, 4};
    struct Case {
        const char* name;
        void (*finish)();
    };
    const Case cases[] = {
        {"run, twice, then swapped", [] { SwapCommandBuffers(); ExecuteCommands(); ExecuteCommands(); SwapCommandBuffers(); }},
        {"left in the write buffer", [] { ReleaseCommandBuffers(); AllocCommandBuffers(); }},
        {"swapped, never run", [] { SwapCommandBuffers(); ReleaseCommandBuffers(); AllocCommandBuffers(); }},
        {"swapped over", [] { SwapCommandBuffers(); SwapCommandBuffers(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialInstance* instance = CreateMaterialInstance(m_instance->material);
        ASSERT_NE(instance, nullptr);
        AddRefInstance(instance);
        DrawGeometry(m_geometry, instance, 0, 0);
        // The post effects retag their last screen draw: it keeps its hold.
        ASSERT_TRUE(WriteGammaRampInDraw(0));
        DrawGeometry(m_geometry, instance, 0, 0);
        DrawGeometryPinned(m_geometry, instance, 0, 0, 0, 0);
        SetMaterialTexture(instance, PARAM_DiffuseSampler, texture);
        SetMaterialTextureAt(instance, PARAM_AmbOcclSampler, texture, 0); // lacked: skipped
        SetMaterialPin(instance, PIN_User0, 1);
        SetMaterialFloat(instance, PARAM_UserParam0_Float, 1.0f); // lacked: skipped
        SetMaterialFloat4(instance, PARAM_UserParam0_Float4, row);
        SetMaterialFloat4Array(instance, PARAM_LightsPos, &row, 1);
        // Nine commands and the owner make 10. Retagging the first draw changes its opcode and
        // adds no reference.
        EXPECT_EQ(instance->refs.load(), 10);
        ReleaseInstance(instance);
        c.finish();
        MaterialInstance* reused = CreateMaterialInstance(m_instance->material);
        // Getting the same record back shows that the count reached zero. A reference left behind
        // by a command would keep the record in use, and another one would be handed out.
        EXPECT_EQ(reused, instance) << "the commands kept or lost their instance";
        ReleaseInstance(reused);
    }
}

TEST_F(CommandStreamTest, OneFrameMakesItsDeviceCallsInOrder) {
    gfx::Viewport viewport;
    viewport.x = 8;
    viewport.y = 4;
    viewport.width = 64;
    viewport.height = 32;
    BeginEventMarker("frame", 0xFF00FF00u);
    Clear(5, 0xFF102030u);
    SetViewport(viewport);
    SetMaterialFloat4(m_instance, PARAM_UserParam0_Float4, {1, 2, 3, 4});
    DrawGeometry(m_geometry, m_instance, 0, 0);
    // The blend push stands between two equal draws. The second draw must still send the tint, but
    // it does not set the shaders again.
    PushBlendMode(1);
    DrawGeometry(m_geometry, m_instance, 0, 0); // the same pass: no shader or state changes
    PopBlendMode();
    RecordNop();
    // Written as a raw opcode. The executor passes over it, so the expected list has nothing for
    // it.
    RenderCommand* debug = AppendCommand(40u); // a debug shape: skipped
    ASSERT_NE(debug, nullptr);
    EndEventMarker();

    Rec()->ClearCalls();
    RunFrame();
    std::vector<std::string> got;
    for (const RecordedCall& c : Rec()->Calls()) {
        // Calls without a case here, and render states other than the blend switch, leave the line
        // empty and are dropped. The comparison therefore covers the order of the chosen calls,
        // not the whole log.
        std::string line;
        switch (c.call) {
        case Call::BeginEvent: line = "BeginEvent " + c.text; break;
        case Call::EndEvent: line = "EndEvent"; break;
        case Call::Clear: line = "Clear " + std::to_string(c.b) + " " + std::to_string(c.c); break;
        case Call::SetViewport:
            line = "SetViewport " + std::to_string(c.a) + " " + std::to_string(c.b) + " " + std::to_string(c.c) + " " +
                   std::to_string(c.d);
            break;
        case Call::SetVertexShader: line = c.object == m_vs ? "SetVertexShader" : "SetVertexShader ?"; break;
        case Call::SetPixelShader: line = c.object == m_ps ? "SetPixelShader A" : "SetPixelShader ?"; break;
        case Call::SetPixelShaderConstantF: line = "SetPixelShaderConstantF " + std::to_string(c.a); break;
        case Call::DrawIndexedPrimitive: line = "DrawIndexedPrimitive"; break;
        case Call::SetRenderState:
            if (c.a == RS_AlphaBlendEnable) line = "AlphaBlendEnable " + std::to_string(c.b);
            break;
        default: break;
        }
        if (!line.empty()) got.push_back(line);
    }
    const std::vector<std::string> want = {
        "BeginEvent frame",
        "Clear " + std::to_string(kClearTarget | kClearZBuffer) + " " + std::to_string(0xFF102030u),
        "SetViewport 8 4 64 32",
        "SetVertexShader",
        "SetPixelShader A",
        "SetPixelShaderConstantF " + std::to_string(kTintRegister),
        "DrawIndexedPrimitive",
        "AlphaBlendEnable 1",
        "SetPixelShaderConstantF " + std::to_string(kTintRegister),
        "DrawIndexedPrimitive",
        "AlphaBlendEnable 0",
        "EndEvent",
    };
    std::string dump;
    for (const std::string& line : got) dump += line + "\n";
    EXPECT_EQ(got, want) << dump;
}

TEST_F(CommandStreamTest, ADrawMadeToWriteTheGammaRampHasTheDeviceStateOnForItAlone) {
    RecordNop();
    DrawGeometry(m_geometry, m_instance, 0, 0);
    DrawGeometry(m_geometry, m_instance, 0, 0);
    // The records are 0 the nop, 1 and 2 the draws, so 3 is the first index past the end.
    EXPECT_FALSE(WriteGammaRampInDraw(0)); // not a draw
    EXPECT_FALSE(WriteGammaRampInDraw(3)); // past the records
    EXPECT_TRUE(WriteGammaRampInDraw(1));
    EXPECT_FALSE(WriteGammaRampInDraw(1)); // a draw no longer
    EXPECT_EQ(GetCommandStreamStats().writeCommands[1].opcode, uint32_t(RenderOp::DrawGammaRamp));

    Rec()->ClearCalls();
    RunFrame();
    std::vector<std::string> got;
    for (const RecordedCall& c : Rec()->Calls()) {
        if (c.call == Call::DrawIndexedPrimitive) got.push_back("draw");
        if (c.call == Call::SetRenderState && c.a == RS_GammaRampWrite) got.push_back("ramp " + std::to_string(c.b));
    }
    // The state is on for record 1 and off again before record 2 draws.
    const std::vector<std::string> want = {"ramp 1", "draw", "ramp 0", "draw"};
    EXPECT_EQ(got, want);
}

TEST_F(CommandStreamTest, ShapesOutsideTheTablesRecordNothing) {
    // The second argument picks the shape and the third an entry in its table. These three pairs
    // have no entry, so no record is made, not even an empty one.
    DrawShape(m_instance, 0, 3);
    DrawShape(m_instance, 2, 1);
    DrawShape(m_instance, 5, 2);
    EXPECT_EQ(GetCommandStreamStats().writeCount, 0u);
    DrawShape(m_instance, 7, 0); // the index does not matter for the full rectangle
    DrawShape(m_instance, 1, 2);
    EXPECT_EQ(GetCommandStreamStats().writeCount, 2u);
}

TEST_F(CommandStreamTest, TexturedRectCornersKeepTheirSignInSixteenBits) {
    struct Case {
        int32_t x, y;
    };
    // Both values share one word, 16 bits each. In {-1, 5} the sign bits of x must not spill into
    // y. 70000 does not fit and keeps its low 16 bits, 70000 - 65536 = 4464.
    const Case cases[] = {{0, 0}, {-1, 5}, {32767, -32768}, {-300, -2}, {70000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
        const uintptr_t word = RenderCommand::FromShorts(c.x, c.y);
        EXPECT_EQ(RenderCommand::LowShort(word), int16_t(c.x));
        EXPECT_EQ(RenderCommand::HighShort(word), int16_t(c.y));
    }
}

} // namespace
} // namespace kyv::rend::test

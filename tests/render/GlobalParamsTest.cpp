// The global shader parameters: the section of global.fx, the values the
// renderer recomputes from the matrix stacks and the display cvars, the
// upload of dirty ones, wrap offsets, and what ReadGlobalParams sets up.
#include <cmath>
#include <string>
#include <vector>

#include "MaterialManagerTestSupport.h"
#include "RenderTestSupport.h"
#include "render/Buffers.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialParams.h"
#include "render/RenderTargets.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"

namespace kyv::rend::test {
namespace {

// ---------------------------------------------------------------------------
// The section of global.fx

class GlobalSectionTest : public ::testing::Test {
protected:
    // Text goes in as pointer and length, and the results land in the fixture's one m_bindings
    // array, which is not cleared here between calls.
    void Parse(const std::string& text) { ParseGlobalParamsSection(text.data(), text.size(), m_bindings); }

    LogCapture m_log{LOG_ALL, LogCapture::Dispatcher::Create};
    uint32_t m_bindings[kGlobalParamCount] = {};
};

// The three numbers of VSPS_REG and VSPS_SAMP are vertex register, pixel register and count, while
// MakeBinding takes the pixel pair first and the vertex pair second. So VSPS_REG(1024, 5, 2)
// becomes MakeBinding(5, 2, kNoRegister, 2): 1024 stands for no register on that stage, and the
// count goes to both stages.
TEST_F(GlobalSectionTest, DeclarationsFillTheBindingWordsOfTheirIds) {
    struct Case {
        const char* text;
        uint32_t id;
        uint32_t binding;
    };
    // The rows also fix how loose the syntax may be: a leading "uniform", no blanks round the
    // colon, no commas between the numbers and no closing semicolon are accepted. The count of 128
    // for WrapOffset is stored whole on the vertex side and as 0 on the pixel side, which is
    // accepted because that row names no pixel register.
    const Case cases[] = {
        {"float4x4 ViewProjMatrix : VSPS_REG(0, 1024, 4);", PARAM_ViewProjMatrix, MakeBinding(kNoRegister, 4, 0, 4)},
        {"float4 FogColor : VSPS_REG(1024, 5, 2);", PARAM_FogColor, MakeBinding(5, 2, kNoRegister, 2)},
        {"uniform float4 LightDir:VSPS_REG(7,7,1)", PARAM_LightDir, MakeBinding(7, 1, 7, 1)},
        {"float4 WrapOffset[128] : VSPS_REG(100, 1024, 128);", PARAM_WrapOffset, MakeBinding(kNoRegister, 0, 100, 128)},
        {"sampler2D DepthSampler : VSPS_SAMP(1024, 12, 1);", PARAM_DepthSampler, MakeBinding(12, 1, kNoRegister, 1)},
        {"float4 ViewerPos : VSPS_REG(254 1024 1)", PARAM_ViewerPos, MakeBinding(kNoRegister, 1, 254, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Parse(c.text);
        // The loop runs over the whole array, not just the declared id. As m_bindings still holds
        // the previous row's result, this also proves that a parse first sets the ids it does not
        // find to kUnboundBinding: FogColor from the second row must be gone after the third.
        for (uint32_t id = 0; id < kGlobalParamCount; ++id)
            EXPECT_EQ(m_bindings[id], id == c.id ? c.binding : kUnboundBinding) << "id " << id;
    }
    // The Part's example: pixel register 5 with count 2, no vertex register.
    Parse("float4 FogColor : VSPS_REG(1024, 5, 2);");
    // The accessors have to take the packed word apart again into the fields MakeBinding put in,
    // so they are checked against plain numbers and not against another MakeBinding result.
    EXPECT_EQ(BindingPsRegister(m_bindings[PARAM_FogColor]), 5u);
    EXPECT_EQ(BindingPsCount(m_bindings[PARAM_FogColor]), 2u);
    EXPECT_EQ(BindingVsRegister(m_bindings[PARAM_FogColor]), kNoRegister);
}

// A refused declaration costs one binding, not the rest of the section: an error is logged, its id
// stays unbound and parsing goes on with the next declaration.
TEST_F(GlobalSectionTest, BadDeclarationsAreLoggedAndTheRestIsRead) {
    struct Case {
        const char* declaration;
        const char* error;
    };
    // Registers end at 254: the test above accepts 254, while 255, 300 and -1 are refused here,
    // and 1024 passes as the mark for no register. A count of 128 fails once a pixel register is
    // named, though WrapOffset may have it without one. UserParam0_Float4 is a material parameter,
    // and it gets the same message as a name that does not exist.
    const Case cases[] = {
        {"float4 UserParam0_Float4 : VSPS_REG(1, 2, 1);",
         "Parameter 'UserParam0_Float4' from global param section in Global.fx is not global parameter"},
        {"float4 Bogus : VSPS_REG(1, 2, 1);", "Parameter 'Bogus' from global param section in Global.fx is not global parameter"},
        {"float4 ViewerPos : register(c4);", "Expected 'VSPS_REG' or 'VSPS_SAMP' but was 'register'"},
        {"float4 ViewerPos : VSPS_REG(300, 1024, 1);", "Global params: register 300 of 'ViewerPos' out of range"},
        {"float4 ViewerPos : VSPS_REG(1024, 255, 1);", "Global params: register 255 of 'ViewerPos' out of range"},
        {"float4 ViewerPos : VSPS_REG(-1, 1024, 1);", "Global params: register -1 of 'ViewerPos' out of range"},
        {"float4 ViewerPos : VSPS_REG(1024, 3, 128);", "Global params: register count 128 of 'ViewerPos' out of range"},
        {"float4 ViewerPos : VSPS_REG(1, 2);", "Global params: 'ViewerPos' needs three numbers in parentheses"},
        {"float4 ViewerPos : VSPS_REG 1, 2, 3;", "Global params: 'ViewerPos' needs three numbers in parentheses"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        // The captured lines are dropped before each parse, so a message left by the previous row
        // cannot satisfy this row's check.
        m_log.Clear();
        Parse(std::string(c.declaration) + "\nfloat4 LightDir : VSPS_REG(1024, 9, 1);\n");
        EXPECT_TRUE(m_log.Contains(LOG_ERROR, c.error)) << ::testing::PrintToString(m_log.Lines());
        EXPECT_EQ(m_bindings[PARAM_ViewerPos], kUnboundBinding);
        EXPECT_EQ(m_bindings[PARAM_LightDir], MakeBinding(9, 1, kNoRegister, 1)) << "the next line is still read";
    }
}

TEST_F(GlobalSectionTest, TheSectionLiesBetweenTheMarkers) {
    // The two declarations differ only in their side of the end marker: FogTerm is inside and must
    // be bound, FogColor is after it and must not be.
    const std::string whole = std::string("// head\n") + kGlobalParamsBegin + "\nfloat4 FogTerm : VSPS_REG(3, 1024, 1);\n" +
                              kGlobalParamsEnd + "\nfloat4 FogColor : VSPS_REG(4, 1024, 1);\n";
    const char* begin = nullptr;
    size_t length = 0;
    ASSERT_TRUE(FindGlobalParamsSection(whole.data(), whole.size(), &begin, &length));
    // The section is parsed in place inside the larger string. What follows begin + length is the
    // end marker and then a well-formed FogColor line, so a parser that ran past its length would
    // bind FogColor and fail the last check.
    ParseGlobalParamsSection(begin, length, m_bindings);
    EXPECT_EQ(BindingVsRegister(m_bindings[PARAM_FogTerm]), 3u);
    EXPECT_EQ(m_bindings[PARAM_FogColor], kUnboundBinding) << "after the end marker";

    // An opening marker without a closing one gives no section at all, rather than one that runs
    // to the end of the text.
    const std::string openOnly = std::string(kGlobalParamsBegin) + " float4 FogTerm : VSPS_REG(3, 1024, 1);";
    EXPECT_FALSE(FindGlobalParamsSection(openOnly.data(), openOnly.size(), &begin, &length));
    // The text need not end in a terminator: a marker cut at the end is no marker.
    const std::string cut = std::string(kGlobalParamsBegin) + kGlobalParamsEnd;
    // The missing last byte of the marker is still there in memory, just beyond the given size. A
    // search that compared the marker without checking the remaining length would find it and
    // return true.
    EXPECT_FALSE(FindGlobalParamsSection(cut.data(), cut.size() - 1, &begin, &length));
}

// ---------------------------------------------------------------------------
// Values and upload

class GlobalParamsTest : public RenderFixture {
protected:
    // The order matters. The device comes first, then InitGlobalParams unbinds the globals and
    // marks them dirty, then the 640 by 480 viewport supplies the size that ScreenSize is computed
    // from. The recorded calls are cleared last, so the upload counts in the tests do not include
    // set-up work.
    void SetUp() override {
        RenderFixture::SetUp();
        ASSERT_TRUE(CreateDevice(640, 480, false));
        for (const char* name : kCvars)
            if (Cvar* c = FindCvar(name))
                m_saved.push_back(c->GetString());
        InitGlobalParams();
        gfx::Viewport vp;
        vp.width = 640;
        vp.height = 480;
        ApplyViewport(vp);
        Rec()->ClearCalls();
    }
    // The cvars and the render time outlive a single test, so they are put back here, before the
    // base fixture takes its own state down.
    void TearDown() override {
        for (size_t i = 0; i < m_saved.size(); ++i)
            FindCvar(kCvars[i])->SetFromString(m_saved[i].c_str());
        SetRenderTime(0.0f);
        RenderFixture::TearDown();
    }

    // An ASSERT in a helper leaves the helper, not the test that called it: after a failed SetCvar
    // the test is marked as failed but runs on with the old value.
    void SetCvar(const char* name, const char* value) {
        Cvar* c = FindCvar(name);
        ASSERT_NE(c, nullptr) << name;
        ASSERT_TRUE(c->SetFromString(value)) << name;
    }
    // An id without a slot gives NaN in all four components. NaN compares unequal to every number
    // and is not finite, so the caller's checks fail instead of reading through a null pointer. An
    // ASSERT is not possible here because the function returns a value.
    Vector4 Value(uint32_t id) {
        MaterialParam* slot = GetGlobalParamSlot(id);
        return slot ? slot->GetFloat4() : Vector4{NAN, NAN, NAN, NAN};
    }
    // Recomputes every global (without uploading: nothing is bound).
    void Recompute() {
        // Marking everything dirty makes the update recompute the values whether or not a changed
        // cvar or viewport has marked its own globals.
        MarkGlobalParamsDirty(kAllGlobalsDirty);
        UpdateGlobalConstants();
    }

    // A test that changes another cvar has to add its name here, or the new value would carry over
    // into the tests that run after it.
    static constexpr const char* kCvars[] = {
        "g_fogNearDist", "g_fogFarDist", "g_fogColor",   "g_exposure",          "g_exposureAuto",
        "g_lightDir",    "g_lightDirVert", "g_falloffStartDist", "g_falloffDetailDist", "g_specularColor",
    };
    std::vector<std::string> m_saved;
};

TEST_F(GlobalParamsTest, InitGivesIdentityMatricesClearBindingsAndEverythingDirty) {
    // One binding is set before the second InitGlobalParams, so the loop over the bindings further
    // down proves that init resets them and does not merely find them untouched.
    SetGlobalParamBinding(PARAM_FogColor, MakeBinding(1, 1, kNoRegister, 0));
    InitGlobalParams();
    EXPECT_EQ(Globals().globalParamsDirty, kAllGlobalsDirty);
    for (uint32_t id : {PARAM_ViewProjMatrix, PARAM_ShadowMatrix}) {
        SCOPED_TRACE(id);
        const MaterialParam* slot = GetGlobalParamSlot(id);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->id, id);
        ASSERT_EQ(slot->GetArrayCount(), 4u);
        // Row 2 of an identity matrix is (0, 0, 1, 0): z on the diagonal is 1 and x beside it is
        // 0.
        EXPECT_EQ(slot->GetRows()[2].z, 1.0f);
        EXPECT_EQ(slot->GetRows()[2].x, 0.0f);
    }
    // The scene patterns add WrapOffset to their positions: before a scene
    // sets its table, every block is a zero shift.
    const MaterialParam* wrap = GetGlobalParamSlot(PARAM_WrapOffset);
    ASSERT_NE(wrap, nullptr);
    EXPECT_EQ(wrap->id, PARAM_WrapOffset);
    ASSERT_EQ(wrap->GetArrayCount(), 1u);
    // With zero rows per block, block n starts at row n * 0 = 0, so a single stored row serves
    // whatever wrap index a draw asks for.
    EXPECT_EQ(wrap->GetRowsPerBlock(), 0u);
    EXPECT_EQ(wrap->GetRows()[0].x, 0.0f);
    for (uint32_t id = 0; id < kGlobalParamCount; ++id)
        EXPECT_EQ(GetGlobalParamBinding(id), kUnboundBinding) << id;
    // The id equal to the count is the first one past the end. It gives null, as does a valid id
    // after the release below; the globals are then set up again so the fixture's teardown finds
    // them in place.
    EXPECT_EQ(GetGlobalParamSlot(kGlobalParamCount), nullptr);

    ReleaseGlobalParams();
    EXPECT_EQ(GetGlobalParamSlot(0), nullptr);
    InitGlobalParams();
}

TEST_F(GlobalParamsTest, LightAndFogFollowTheirCvars) {
    Recompute();
    // With a = 155 and b = 40 degrees the expected vector is (sin a * sin b, cos a, sin a * cos
    // b): sin 155 is 0.423 and cos 155 is -0.906, which gives 0.423 * 0.643 = 0.272 and 0.423 *
    // 0.766 = 0.324.
    const Vector4 light = Value(PARAM_LightDir); // defaults 155 and 40 degrees
    EXPECT_NEAR(light.x, 0.272f, 1e-3f);
    EXPECT_NEAR(light.y, -0.906f, 1e-3f);
    EXPECT_NEAR(light.z, 0.324f, 1e-3f);
    EXPECT_EQ(light.w, 0.0f);

    SetCvar("g_exposure", "1");
    SetCvar("g_exposureAuto", "1");
    // The colour bytes are divided by 255 and here doubled: 255 becomes 2.0, and 51 becomes 0.2
    // and then 0.4. The w component is not the colour's fourth number, which is 0. It follows the
    // exposure settings instead, moving from 0.2 to 0.25 when g_exposureAuto goes from 1 to 0.
    SetCvar("g_fogColor", "255 0 51 0");
    Recompute();
    EXPECT_FLOAT_EQ(Value(PARAM_FogColor).w, 0.2f);
    EXPECT_FLOAT_EQ(Value(PARAM_FogColor).x, 2.0f);
    EXPECT_FLOAT_EQ(Value(PARAM_FogColor).z, 0.4f);
    SetCvar("g_exposureAuto", "0");
    Recompute();
    EXPECT_FLOAT_EQ(Value(PARAM_FogColor).w, 0.25f);

    // The specular colour is just divided by 255, and its fourth number is kept: 51 / 255 = 0.2.
    // For the fog, x is 110 / (110 - 10) = 1.1 and y is -1 / 100 = -0.01, so x + y * distance is 1
    // at the near distance of 10 and 0 at the far distance of 110.
    SetCvar("g_specularColor", "255 0 0 51");
    SetCvar("g_fogNearDist", "10");
    SetCvar("g_fogFarDist", "110");
    Recompute();
    EXPECT_FLOAT_EQ(Value(PARAM_SpecularColor).x, 1.0f);
    EXPECT_FLOAT_EQ(Value(PARAM_SpecularColor).w, 0.2f);
    EXPECT_FLOAT_EQ(Value(PARAM_FogTerm).x, 1.1f);
    EXPECT_FLOAT_EQ(Value(PARAM_FogTerm).y, -0.01f);
}

// The inputs are picked so that the divisions have nothing to divide by: equal near and far fog
// distances, a viewport of 0 by 0, and an identity projection, whose m[3][2] is 0. A stray
// infinity or NaN would go straight into a shader constant, so zero has to come out instead.
TEST_F(GlobalParamsTest, ZeroDenominatorsGiveZeroNeverInfOrNaN) {
    SetCvar("g_fogNearDist", "50");
    SetCvar("g_fogFarDist", "50");
    SetCvar("g_falloffStartDist", "1");
    SetCvar("g_falloffDetailDist", "150");
    gfx::Viewport empty;
    empty.width = 0;
    empty.height = 0;
    ApplyViewport(empty);
    ResetImmediateMatrixStacks(); // identity projection: no depth terms
    Recompute();
    // The sweep takes in the Float4 globals that have no check of their own below, so a new one
    // that divides by a setting is covered without a change here. Matrices and samplers are passed
    // over.
    for (uint32_t id = 0; id < kGlobalParamCount; ++id) {
        const Vector4 v = Value(id);
        if (GetParamInfo(id).type != PARAM_Float4)
            continue;
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w))
            << GetParamInfo(id).name;
    }
    EXPECT_EQ(Value(PARAM_FogTerm).x, 0.0f);
    EXPECT_EQ(Value(PARAM_FogTerm).y, 0.0f);
    const Vector4 falloff = Value(PARAM_FalloffDist);
    EXPECT_EQ(falloff.x, 0.0f);
    EXPECT_EQ(falloff.y, 0.0f);
    EXPECT_EQ(falloff.z, 0.0f);
    EXPECT_EQ(falloff.w, 1.0f);
    EXPECT_EQ(Value(PARAM_ScreenSize).x, 0.0f);
    EXPECT_EQ(Value(PARAM_ProjectionData).x, 0.0f);
}

// Vectors are rows, so a translation sits in row 3 and the combined matrix is world times
// projection. Row 3 of the product is (1, 2, 3, 1) times the projection: x = 1 * 2 = 2 and z = 3 *
// 0.5 - 4 = -2.5.
TEST_F(GlobalParamsTest, MatricesAndViewerFollowTheStacks) {
    Matrix4 projection;
    projection.m[0][0] = 2.0f;
    projection.m[1][1] = 3.0f;
    projection.m[2][2] = 0.5f;
    projection.m[3][2] = -4.0f;
    PushViewProjMatrixNow(projection);
    PushWorldMatrixNow(Matrix4::FromTranslation(Vec3{1, 2, 3}));
    SetGlobalVector(Vector4{0, 0, 9, 0});
    SetRenderTime(0.5f);
    // No mark is needed before this update, because SetUp left every global dirty.
    UpdateGlobalConstants();

    // The viewer is the point that the world matrix moves to the origin, so a translation by (1,
    // 2, 3) puts it at (-1, -2, -3). Its w carries the third number given to SetGlobalVector,
    // which ties ViewerPos to a second source besides the matrix stack.
    const Vector4 viewer = Value(PARAM_ViewerPos);
    EXPECT_FLOAT_EQ(viewer.x, -1.0f);
    EXPECT_FLOAT_EQ(viewer.z, -3.0f);
    EXPECT_FLOAT_EQ(viewer.w, 9.0f) << "ShadowProps.z";
    const MaterialParam* inverse = GetGlobalParamSlot(PARAM_ViewMatrixInv);
    EXPECT_EQ(inverse->GetArrayCount(), 3u);
    const MaterialParam* wvp = GetGlobalParamSlot(PARAM_ViewProjMatrix);
    ASSERT_EQ(wvp->GetArrayCount(), 4u);
    EXPECT_FLOAT_EQ(wvp->GetRows()[3].x, 2.0f);  // the translation times the projection
    EXPECT_FLOAT_EQ(wvp->GetRows()[3].z, 1.5f - 4.0f);
    // x and y are 1 / width and -1 / height; z and w repeat the projection's two scales, m[0][0]
    // and m[1][1].
    const Vector4 screen = Value(PARAM_ScreenSize);
    EXPECT_FLOAT_EQ(screen.x, 1.0f / 640.0f);
    EXPECT_FLOAT_EQ(screen.y, -1.0f / 480.0f);
    EXPECT_FLOAT_EQ(screen.z, 2.0f);
    EXPECT_FLOAT_EQ(screen.w, 3.0f);
    // x is 1 / m[3][2] = 1 / -4, and y is -m[2][2] / m[3][2] = 0.5 / 4 = 0.125.
    const Vector4 projectionData = Value(PARAM_ProjectionData);
    EXPECT_FLOAT_EQ(projectionData.x, -0.25f);
    EXPECT_FLOAT_EQ(projectionData.y, 0.125f);
    const Vector4 time = Value(PARAM_GlobalTime);
    EXPECT_FLOAT_EQ(time.y, 0.5f);
    EXPECT_FLOAT_EQ(time.z, std::sin(0.5f));
    PopWorldMatrixNow();
    PopViewProjMatrixNow();
}

// Three globals are bound and the others are not. A dirty global without a binding costs no device
// call, which is why the counts below can be exact although init marks everything.
TEST_F(GlobalParamsTest, OnlyDirtyGlobalsAreUploadedAndAnUnchangedDrawUploadsNothing) {
    SetGlobalParamBinding(PARAM_ViewProjMatrix, MakeBinding(kNoRegister, 0, 0, 4));
    SetGlobalParamBinding(PARAM_LightDir, MakeBinding(2, 1, kNoRegister, 0));
    SetGlobalParamBinding(PARAM_ShadowProps, MakeBinding(3, 1, kNoRegister, 0));
    UpdateGlobalConstants(); // everything dirty after init
    // The four rows of the matrix go up in one call. The dirty word is 0 afterwards, so the bits
    // of unbound globals are cleared too and do not linger.
    EXPECT_EQ(Rec()->CountCalls(Call::SetVertexShaderConstantF), 1u);
    EXPECT_EQ(Rec()->CountCalls(Call::SetPixelShaderConstantF), 2u);
    EXPECT_EQ(Globals().globalParamsDirty, 0u);

    Rec()->ClearCalls();
    UpdateGlobalConstants();
    EXPECT_TRUE(Rec()->Calls().empty()) << "a second draw without changes";

    struct Case {
        const char* change;
        void (*apply)();
        size_t vertexUploads, pixelUploads;
    };
    // A world push touches the matrix on the vertex side but neither pixel constant, the shadow
    // vector touches one pixel constant, and a full mark repeats the first upload. The pushed
    // matrix stays on the stack through the later rows and is popped at the end of the test.
    const Case cases[] = {
        {"world push", [] { PushWorldMatrixNow(Matrix4::FromTranslation(Vec3{0, 1, 0})); }, 1, 0},
        {"shadow vector", [] { SetGlobalVector(Vector4{1, 2, 3, 4}); }, 0, 1},
        {"frame swap", [] { MarkGlobalParamsDirty(kAllGlobalsDirty); }, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        c.apply();
        // Cleared after the change is applied, so the counts hold what UpdateGlobalConstants sends
        // and nothing the change itself might have sent.
        Rec()->ClearCalls();
        UpdateGlobalConstants();
        EXPECT_EQ(Rec()->CountCalls(Call::SetVertexShaderConstantF), c.vertexUploads);
        EXPECT_EQ(Rec()->CountCalls(Call::SetPixelShaderConstantF), c.pixelUploads);
    }
    float row[4] = {};
    ASSERT_EQ(Dev()->GetPixelShaderConstantF(3, row, 1), kOk);
    EXPECT_EQ(row[3], 4.0f);
    PopWorldMatrixNow();
}

TEST_F(GlobalParamsTest, WrapOffsetsGiveOneBlockPerWrapIndex) {
    std::vector<Vector4> offsets(kWrapOffsetCount);
    // Block i holds (i, -i, 0, 0), so a row read back tells which block it came from. The index is
    // made signed before it is negated, since minus an unsigned 1 would wrap to 4294967295.
    for (uint32_t i = 0; i < kWrapOffsetCount; ++i)
        offsets[i] = Vector4{float(i), float(-int(i)), 0, 0};
    // The word starts from 0 so that the next check sees exactly the one bit, at the position of
    // the parameter's id, that SetWrapOffsets sets.
    Globals().globalParamsDirty = 0;
    SetWrapOffsets(offsets.data());
    EXPECT_EQ(Globals().globalParamsDirty, 1u << PARAM_WrapOffset);
    offsets.assign(kWrapOffsetCount, Vector4{}); // the slot keeps its copy

    const MaterialParam* slot = GetGlobalParamSlot(PARAM_WrapOffset);
    ASSERT_EQ(slot->GetArrayCount(), kWrapOffsetCount);
    EXPECT_EQ(slot->GetRowsPerBlock(), 1u);
    // The last argument picks the block: with one row per block, block 5 starts at row 5 and lands
    // in vertex register 20 as (5, -5, 0, 0).
    MaterialParams::SetConstants(slot, MakeBinding(kNoRegister, 0, 20, 1), 5);
    float row[4] = {};
    ASSERT_EQ(Dev()->GetVertexShaderConstantF(20, row, 1), kOk);
    EXPECT_EQ(row[0], 5.0f);
    EXPECT_EQ(row[1], -5.0f);

    // Without a table every block, the fifth too, is the zero row.
    SetWrapOffsets(nullptr);
    // The slot pointer fetched earlier is still in use here, so setting or dropping a table has to
    // change the slot's contents and leave the slot where it is.
    ASSERT_EQ(slot->GetArrayCount(), 1u) << "the zero row back";
    MaterialParams::SetConstants(slot, MakeBinding(kNoRegister, 0, 20, 1), 5);
    ASSERT_EQ(Dev()->GetVertexShaderConstantF(20, row, 1), kOk);
    EXPECT_EQ(row[0], 0.0f);
    EXPECT_EQ(row[1], 0.0f);
}

TEST_F(GlobalParamsTest, UnbindTextureStageUnbindsOnlyABoundStage) {
    Texture* texture = CreateEmptyTexture();
    ASSERT_TRUE(Texture::CreateDynamic(texture, "stage", 4, 4, DYNTEX_A8R8G8B8, false));
    // UnbindTextureStage takes no argument. It reads the stage from the shared globals, so this
    // has to name the stage the texture is applied to; it is set back to 0 at the end for later
    // users.
    Globals().samplerStage = 2;
    Texture::Apply(2, texture);
    Rec()->ClearCalls();
    UnbindTextureStage();
    ASSERT_EQ(Rec()->CountCalls(Call::SetTexture), 1u);
    EXPECT_EQ(Rec()->Calls().back().a, 2u);
    EXPECT_EQ(Rec()->Calls().back().object, nullptr);
    Rec()->ClearCalls();
    // The stage is already empty, so this second call must reach the device with nothing.
    UnbindTextureStage();
    EXPECT_EQ(Rec()->CountCalls(Call::SetTexture), 0u);
    Globals().samplerStage = 0;
    AssignTexture(texture, nullptr);
}

// ---------------------------------------------------------------------------
// ReadGlobalParams over a data folder

class ReadGlobalParamsTest : public MaterialDataFixture {};

// One call has to do all of this in turn: parse the section into the bindings, note the screen
// size from the cvars, create the named targets at that size, point the sampler globals at them
// and build the rectangles. The flag is cleared first, so finding it set shows that the call set
// it.
TEST_F(ReadGlobalParamsTest, ReadsTheSectionMarksReadyAndMakesTargetsAndRectangles) {
    Put("shaders/global.fx", std::string("// globals\n") + kGlobalParamsBegin +
                                 "\nfloat4x4 ViewProjMatrix : VSPS_REG(0, 1024, 4);\n"
                                 "sampler2D DepthSampler : VSPS_SAMP(1024, 12, 1);\n" +
                                 kGlobalParamsEnd + "\n");
    ASSERT_TRUE(g_cvarWidth.SetInt(320));
    ASSERT_TRUE(g_cvarHeight.SetInt(200));
    Globals().ready = false;
    ReadGlobalParams();

    EXPECT_TRUE(Globals().ready);
    EXPECT_EQ(GetGlobalParamBinding(PARAM_ViewProjMatrix), MakeBinding(kNoRegister, 4, 0, 4));
    EXPECT_EQ(GetGlobalParamBinding(PARAM_DepthSampler), MakeBinding(12, 1, kNoRegister, 1));
    EXPECT_EQ(GetGlobalParamBinding(PARAM_FogColor), kUnboundBinding);
    int32_t width = 0, height = 0, quality = -1;
    GetGlobalParamsScreenState(&width, &height, &quality);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);

    Texture* back = GetNamedTarget(TARGET_BackBuffer);
    ASSERT_NE(back, nullptr);
    uint32_t w = 0, h = 0;
    Texture::GetSize(back, &w, &h);
    EXPECT_EQ(w, 320u) << "the targets at their real size";
    EXPECT_EQ(GetGlobalParamSlot(PARAM_BackBufferSampler)->GetTexture(), back);
    EXPECT_EQ(GetGlobalParamSlot(PARAM_DepthSampler)->GetTexture(), GetNamedTarget(TARGET_Depth));

    Geometry* full = GetFullScreenRect();
    ASSERT_NE(full, nullptr);
    // Four shared corners and six indices make the two triangles of the rectangle.
    EXPECT_EQ(full->VertexCount(), 4u);
    EXPECT_EQ(full->IndexCount(), 6u);
    EXPECT_EQ(full->FormatWord(), 2u); // XT
    // Table numbers start at 1 and entries at 0, with two of each. Numbers outside those ranges, 0
    // and 3 as tables and 2 as an entry, give null and not a neighbouring rectangle.
    for (uint32_t table : {1u, 2u})
        for (uint32_t entry : {0u, 1u})
            EXPECT_NE(GetHalfRect(table, entry), nullptr) << table << " " << entry;
    EXPECT_EQ(GetHalfRect(0, 0), nullptr);
    EXPECT_EQ(GetHalfRect(3, 0), nullptr);
    EXPECT_EQ(GetHalfRect(1, 2), nullptr);
    // No rect2d pattern in this folder: the manager's default pattern stands
    // in, with the pins the command stream expects.
    EXPECT_TRUE(m_log.Contains(LOG_ERROR, "misc\\rect2d"));
    MaterialInstance* rect = GetRectMaterialInstance();
    ASSERT_NE(rect, nullptr);
    EXPECT_GE(rect->refs.load(), 1);
    EXPECT_EQ(rect->pins & 1u, 1u);
    EXPECT_EQ(rect->pins & 0xF000u, 0u);
}

TEST_F(ReadGlobalParamsTest, RectanglesHoldTheCornersAndTheTextureHalvesOfTheirTables) {
    // An end marker directly after the begin marker is a valid, empty section; the rectangles do
    // not depend on any binding.
    Put("shaders/global.fx", std::string(kGlobalParamsBegin) + kGlobalParamsEnd);
    ReadGlobalParams();
    struct Case {
        const char* name;
        Geometry* geometry;
        float uv[4][2];
    };
    // The texture's v runs against the position's y, so corner (0, 0) has v = 1. Table 1 splits
    // the texture at u = 0.5 into left and right, table 2 at v = 0.5 into upper and lower. The
    // positions are the same unit square in all five, so what a half rectangle narrows is the part
    // of the texture it shows, not the area it covers.
    const Case cases[] = {
        {"full", GetFullScreenRect(), {{0, 1}, {0, 0}, {1, 0}, {1, 1}}},
        {"table 1, entry 0", GetHalfRect(1, 0), {{0, 1}, {0, 0}, {0.5f, 0}, {0.5f, 1}}},
        {"table 1, entry 1", GetHalfRect(1, 1), {{0.5f, 1}, {0.5f, 0}, {1, 0}, {1, 1}}},
        {"table 2, entry 0", GetHalfRect(2, 0), {{0, 0.5f}, {0, 0}, {1, 0}, {1, 0.5f}}},
        {"table 2, entry 1", GetHalfRect(2, 1), {{0, 1}, {0, 0.5f}, {1, 0.5f}, {1, 1}}},
    };
    const float positions[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.geometry, nullptr);
        ASSERT_EQ(c.geometry->VertexCount(), 4u);
        // The geometry does not own a buffer of its own here: its vertices are a range inside a
        // shared one, found through the buffers manager.
        const BufferRange* range = GetBuffersManager()->Range(c.geometry->StreamRange(0));
        ASSERT_NE(range, nullptr);
        void* data = nullptr;
        ASSERT_EQ(range->buffer->Vb()->Lock(0, 0, &data, kLockReadOnly), kOk);
        // A vertex is five floats: position x, y, z, then u, v. That makes 20 bytes, and the
        // range's start counts vertices, so a start of 4 would mean byte 80. The four vertices are
        // copied out before Unlock, since the locked pointer must not be used after it.
        float v[4][5];
        std::memcpy(v, static_cast<uint8_t*>(data) + size_t(range->start) * 20, sizeof v);
        range->buffer->Vb()->Unlock();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(v[i][0], positions[i][0]) << "vertex " << i;
            EXPECT_EQ(v[i][1], positions[i][1]) << "vertex " << i;
            EXPECT_EQ(v[i][3], c.uv[i][0]) << "vertex " << i;
            EXPECT_EQ(v[i][4], c.uv[i][1]) << "vertex " << i;
        }
    }
}

} // namespace
} // namespace kyv::rend::test

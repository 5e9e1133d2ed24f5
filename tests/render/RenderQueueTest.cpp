// The render queue on the recording device, with the bundled solid-colour
// pattern and a fixture pattern that has one technique per render pass (its
// Type pin picks the pass): objects per technique pass and the occlusion
// query, the object bound, list growth inside the store, pass callbacks,
// cube-face sub-passes, pin overrides, the drawing of a view set, the query
// pool and the frame end. Then one frame on the real OpenGL layer, headless:
// the queue draws into the scene target and the command stream shows the
// back-buffer copy on the screen.
#include <SDL.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "GlTestSupport.h"
#include "MaterialTestSupport.h"
#include "RenderTestSupport.h"
#include "core/FileServer.h"
#include "render/CommandStream.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialParams.h"
#include "render/MaterialManager.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/RenderTargets.h"
#include "render/Texture.h"

namespace kyv::rend::test {
namespace {

constexpr uint32_t kQueueFormatX = 1; // position only

// One technique per render pass, picked by the Type pin (the pass number).
std::string PassesPattern() {
    std::string text =
        "vertex X\nparams 1\nparam UserParam0_Float4 { float4 perInstance default (1 1 1 1) }\n";
    for (uint32_t pass = 0; pass < PASS_Count; ++pass) {
        text += "technique t" + std::to_string(pass) + "\n{\n    pass " + RenderPassName(pass) +
                "\n    conditions { Type " + std::to_string(pass) +
                " }\n    vertex_states { shader solid }\n    pixel_states { shader solid }\n}\n";
    }
    return text;
}

// The screen copies' readers: a texture technique in the opacity (5),
// transparency (11) and heat-haze (12) passes, picked by the Type pin; and a
// pattern of two techniques whose shaders sample the global depth (Type 13,
// opacity) or back-buffer sampler (Type 14, heat haze).
std::string ReadersPattern(bool globals) {
    std::string text = "vertex X\nparams 1\n"
                       "param DiffuseSampler { sampler { filter Point } perInstance }\n";
    struct Reader {
        uint32_t type;
        uint32_t pass;
        const char* shader;
    };
    const Reader textures[] = {
        {5, PASS_Opacity, "readtex"}, {11, PASS_Transparency, "readtex"}, {12, PASS_HeatHaze, "readtex"}};
    const Reader samplers[] = {{13, PASS_Opacity, "readdepth"}, {14, PASS_HeatHaze, "readbackbuffer"}};
    for (const Reader& t : globals ? std::vector<Reader>(std::begin(samplers), std::end(samplers))
                                   : std::vector<Reader>(std::begin(textures), std::end(textures)))
        text += "technique r" + std::to_string(t.type) + "\n{\n    pass " + RenderPassName(t.pass) +
                "\n    conditions { Type " + std::to_string(t.type) +
                " }\n    vertex_states { shader solid }\n    pixel_states { shader " + t.shader + " }\n}\n";
    return text;
}
std::string ReaderShader(const char* sampler) {
    return std::string("//@vertex\nparam float4x4 ViewProjMatrix;\n"
                       "void main() { kyv_outPosition = ViewProjMatrix * vec4(kyv_inPosition.xyz, 1.0); }\n"
                       "//@pixel\nparam sampler2D ") +
           sampler + ";\nvoid main() { kyv_Color0 = texture(" + sampler + ", vec2(0.5)); }\n";
}

uint32_t Pins(std::initializer_list<std::pair<uint32_t, uint32_t>> fields, uint32_t* mask = nullptr) {
    uint32_t pins = 0, bits = 0;
    for (const auto& [pin, value] : fields) SetPinField(bits, value, pins, pin);
    if (mask) *mask = bits;
    return pins;
}

std::vector<uint16_t> ListOf(uint32_t list) {
    const PassListView view = GetPassList(list);
    return std::vector<uint16_t>(view.indices, view.indices + view.count);
}

class RenderQueueTest : public RenderFixture {
protected:
    static void SetUpTestSuite() {
        RenderFixture::SetUpTestSuite();
        s_folder = new MaterialDataFolder;
        s_folder->CopyBundled();
        std::filesystem::copy_file(std::string(KYV_LAID_OUT_DATA) + "/materials/misc/solid.mmp",
                                   s_folder->Data() + "/materials/misc/solid.mmp");
        s_folder->Put("materials/test/passes.mmp", PassesPattern());
        s_folder->Put("materials/test/readers.mmp", ReadersPattern(false));
        s_folder->Put("materials/test/globalreaders.mmp", ReadersPattern(true));
        s_folder->Put("shaders/readtex.fx", ReaderShader("DiffuseSampler"));
        s_folder->Put("shaders/readdepth.fx", ReaderShader("DepthSampler"));
        s_folder->Put("shaders/readbackbuffer.fx", ReaderShader("BackBufferSampler"));
        if (!s_folder->Index())
            s_buildError = "the fixture folder is not indexed";
        else
            s_buildError = BuildFixtureCache(*s_folder, /*linkCheck=*/false);
    }
    static void TearDownTestSuite() {
        GetFileServer()->Shutdown();
        ReadBuffers::Create();
        s_folder->RestoreDirectory();
        delete s_folder;
        s_folder = nullptr;
        RenderFixture::TearDownTestSuite();
    }

    void SetUp() override {
        ASSERT_EQ(s_buildError, "");
        RenderFixture::SetUp();
        Lexan::SetFileLoader(nullptr); // patterns come through the file server
        ASSERT_TRUE(CreateDevice(128, 128, false));
        ASSERT_GT(GetMaterialManager()->Init(), 0u);
        InitAfterDevice();
        ASSERT_TRUE(BindDeviceToCurrentThread());
        m_solid = NewInstance("misc\\solid");
        m_passes = NewInstance("test\\passes");
        m_quad = NewQuad(0.0f);
    }

    void TearDown() override {
        ClearPassCallbacks();
        SetRenderQueueDumpWriter(nullptr);
        for (MaterialInstance* instance : m_instances) ReleaseInstance(instance);
        m_instances.clear();
        for (Geometry* geometry : m_geometries) DestroyGeometry(geometry);
        m_geometries.clear();
        RenderFixture::TearDown();
    }

    // g_drawDepthTex set without the target recreation of its callback.
    static void SetDepthTexture(int32_t value) {
        const bool ready = Globals().ready;
        Globals().ready = false;
        g_cvarDrawDepthTex.SetInt(value);
        Globals().ready = ready;
    }

    MaterialInstance* NewInstance(const char* patternName) {
        MaterialPattern* pattern = GetMaterialManager()->FindPattern(patternName);
        EXPECT_EQ(pattern->name, patternName);
        MaterialInstance* instance = CreateMaterialInstance(MaterialPattern::CreateMaterial(pattern));
        EXPECT_NE(instance, nullptr);
        AddRefInstance(instance);
        m_instances.push_back(instance);
        return instance;
    }

    // A quad of its own buffers (so of its own sort id) at depth z.
    Geometry* NewQuad(float z) {
        Geometry* g = CreateGeometry(4, 6, kPrimTriangleList, kQueueFormatX);
        EXPECT_NE(g, nullptr);
        GeometryWriter* w = g->Lock(-1, 0, 0, -1, 0);
        EXPECT_NE(w, nullptr);
        const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        for (const auto& c : corners) w->WriteElement(kSlotPosition, c[0], c[1], z, 1);
        for (uint16_t i : {0, 1, 2, 2, 3, 0}) w->WriteIndex(i);
        g->Unlock();
        m_geometries.push_back(g);
        return g;
    }

    static void Submit(MaterialInstance* instance, Geometry* geometry, float distance = 0.0f,
                       uint32_t pinValues = 0, uint32_t pinMask = 0, uint32_t viewSet = 0,
                       uint32_t wrap = 0) {
        SubmitObject(pinMask, geometry, instance, 0, 0, distance, pinValues, 0, viewSet, wrap);
    }
    // One object into the list of a pass through the fixture pattern.
    void SubmitToPass(uint32_t pass, uint32_t viewSet = 0, float distance = 0.0f,
                      Geometry* geometry = nullptr, uint32_t wrap = 0) {
        uint32_t mask = 0;
        const uint32_t pins = Pins({{PIN_Type, pass}}, &mask);
        Submit(m_passes, geometry ? geometry : m_quad, distance, pins, mask, viewSet, wrap);
    }

    static const Technique* TechniqueOf(const RenderObject& object) {
        return object.instance->material->pattern->techniques[object.techniquePass];
    }

    static MaterialDataFolder* s_folder;
    static std::string s_buildError;
    MaterialInstance* m_solid = nullptr;
    MaterialInstance* m_passes = nullptr;
    Geometry* m_quad = nullptr;
    std::vector<MaterialInstance*> m_instances;
    std::vector<Geometry*> m_geometries;
};

MaterialDataFolder* RenderQueueTest::s_folder = nullptr;
std::string RenderQueueTest::s_buildError;

TEST_F(RenderQueueTest, ThreeTechniquePassesGiveThreeObjectsAndOnlyTheFirstCarriesTheQuery) {
    const uint16_t query = AllocOcclusionQuery();
    ASSERT_NE(query, kNoOcclusionQuery);
    EXPECT_EQ(GetCurrentOcclusionQuery(), query);

    uint32_t mask = 0;
    const uint32_t pins = Pins({{PIN_ShadowCast, 1}, {PIN_Cubepass, 1}}, &mask);
    SubmitObject(mask, m_quad, m_solid, 6, 12, 42.0f, pins, 3, 0, 9);

    ASSERT_EQ(GetRenderObjectCount(), 3u);
    const uint32_t expectedLists[3] = {PassListIndex(PASS_Shadow, 0, 0), PassListIndex(PASS_Cubemap, 0, 0),
                                       PassListIndex(PASS_Opacity, 0, 0)};
    const uint32_t expectedPasses[3] = {PASS_Shadow, PASS_Cubemap, PASS_Opacity};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const RenderObject& object = *GetRenderObject(i);
        EXPECT_EQ(ListOf(expectedLists[i]), std::vector<uint16_t>{uint16_t(i)});
        const Technique* technique = TechniqueOf(object);
        EXPECT_EQ(technique->renderPass, expectedPasses[i]);
        EXPECT_EQ(object.occlusionQuery, i == 0 ? query : kNoOcclusionQuery);
        EXPECT_EQ(object.first, 6u);
        EXPECT_EQ(object.count, 12u);
        EXPECT_EQ(object.blockIndex, 3u);
        EXPECT_EQ(object.wrapIndex, 9u);
        EXPECT_EQ(GetRenderObjectDistance(i), 42.0f);
        const SortKey& key = *GetRenderObjectKey(i);
        const uint64_t materialKey = m_solid->material->keys[object.techniquePass];
        EXPECT_EQ(key.geometry, m_quad->SortId());
        EXPECT_EQ(key.technique, technique->techniqueId);
        EXPECT_EQ(key.keyLow, uint32_t(materialKey));
        EXPECT_EQ(key.keyHigh, uint32_t(materialKey >> 32));
    }
    EXPECT_EQ(GetCurrentOcclusionQuery(), kNoOcclusionQuery);
}

TEST_F(RenderQueueTest, NothingIsSubmittedWithoutGeometryInstanceListsOrAFittingSpan) {
    Submit(nullptr, m_quad);
    Submit(m_solid, nullptr);
    Submit(m_solid, m_quad, 0, 0, 0, 2);
    uint32_t mask = 0;
    const uint32_t invisible = Pins({{PIN_Type, 15}}, &mask); // no technique of the fixture pattern
    Submit(m_passes, m_quad, 0, invisible, mask);
    EXPECT_EQ(GetRenderObjectCount(), 0u);

    // Values the record cannot hold are refused, not cut to another span or block.
    LogCapture errors(LOG_ERROR);
    const uint32_t none = 0;
    SubmitObject(none, m_quad, m_solid, 0, 0x10000, 0, none, 0, 0, 0);
    SubmitObject(none, m_quad, m_solid, 0x10000, 3, 0, none, 0, 0, 0);
    SubmitObject(none, m_quad, m_solid, 0, 0, 0, none, 256, 0, 0);
    SubmitObject(none, m_quad, m_solid, 0, 0, 0, none, 0, 0, 256);
    EXPECT_EQ(GetRenderObjectCount(), 0u);
    EXPECT_EQ(errors.Count(LOG_ERROR), 4);
    SubmitObject(none, m_quad, m_solid, 0xFFFF, 0xFFFF, 0, none, 255, 0, 255);
    EXPECT_EQ(GetRenderObjectCount(), 1u);
}

TEST_F(RenderQueueTest, The8193rdObjectAndLaterOnesOfTheFrameAreDropped) {
    for (uint32_t i = 0; i < kMaxRenderObjects; ++i) Submit(m_solid, m_quad);
    ASSERT_EQ(GetRenderObjectCount(), kMaxRenderObjects);
    const uint32_t opacity = PassListIndex(PASS_Opacity, 0, 0);
    EXPECT_EQ(GetPassList(opacity).count, kMaxRenderObjects);

    Submit(m_solid, m_quad);
    SubmitToPass(PASS_Transparency);
    EXPECT_EQ(GetRenderObjectCount(), kMaxRenderObjects);
    EXPECT_EQ(GetPassList(opacity).count, kMaxRenderObjects);
    EXPECT_EQ(GetPassList(PassListIndex(PASS_Transparency, 0, 0)).count, 0u);

    // The next frame submits again, into the room the list grew to.
    ClearRenderQueue();
    Submit(m_solid, m_quad);
    EXPECT_EQ(GetRenderObjectCount(), 1u);
    EXPECT_EQ(GetPassList(opacity).count, 1u);
    EXPECT_GE(GetPassList(opacity).room, kMaxRenderObjects);
}

TEST_F(RenderQueueTest, AnOverflowingListMovesTheFollowingListsIntact) {
    const uint32_t opacity = PassListIndex(PASS_Opacity, 0, 0);
    const uint32_t watched[] = {PassListIndex(PASS_Transparency, 0, 0), PassListIndex(PASS_HeatHaze, 0, 0),
                                PassListIndex(PASS_Opacity, 0, 1), PassListIndex(PASS_HeatHaze, 0, 1)};
    SubmitToPass(PASS_Transparency);
    SubmitToPass(PASS_HeatHaze);
    SubmitToPass(PASS_Transparency);
    SubmitToPass(PASS_Opacity, 1);
    SubmitToPass(PASS_HeatHaze, 1);
    SubmitToPass(PASS_Opacity, 1);
    std::vector<std::vector<uint16_t>> before;
    std::vector<uint32_t> beginsBefore;
    for (uint32_t list : watched) {
        before.push_back(ListOf(list));
        beginsBefore.push_back(GetPassList(list).begin);
    }
    const uint32_t storeEnd = GetPassListStoreEnd();
    const uint32_t room = GetPassList(opacity).room;
    ASSERT_EQ(room, InitialPassListRoom(opacity));

    for (uint32_t i = 0; i < room; ++i) Submit(m_solid, m_quad);
    EXPECT_EQ(GetPassList(opacity).room, room); // full, not grown yet
    Submit(m_solid, m_quad);

    EXPECT_EQ(GetPassList(opacity).count, room + 1);
    EXPECT_EQ(GetPassList(opacity).room, room + kPassListGrowth);
    EXPECT_EQ(GetPassListStoreEnd(), storeEnd + kPassListGrowth);
    for (size_t i = 0; i < std::size(watched); ++i) {
        SCOPED_TRACE(watched[i]);
        EXPECT_EQ(ListOf(watched[i]), before[i]);
        EXPECT_EQ(GetPassList(watched[i]).begin, beginsBefore[i] + kPassListGrowth);
    }
    // The opacity list holds its objects in submission order.
    const std::vector<uint16_t> list = ListOf(opacity);
    for (size_t i = 1; i < list.size(); ++i) ASSERT_LT(list[i - 1], list[i]);
}

// Rooms keep their size across frames; lists grown in earlier frames use up
// the store. When a list cannot grow, only the object that does not fit is
// left out: the submission's other passes still land.
TEST_F(RenderQueueTest, WhenTheStoreIsFullOnlyTheObjectThatDoesNotFitIsLeftOut) {
    for (const uint32_t pass : {PASS_Opacity, PASS_Depth}) {
        for (uint32_t i = 0; i < kMaxRenderObjects; ++i) SubmitToPass(pass);
        ClearRenderQueue();
    }
    for (uint32_t i = 0; i < kMaxRenderObjects; ++i) SubmitToPass(PASS_Shadow);
    const uint32_t shadow = PassListIndex(PASS_Shadow, 0, 0);
    const PassListView full = GetPassList(shadow);
    EXPECT_EQ(full.count, full.room);
    EXPECT_LT(full.count, kMaxRenderObjects);
    EXPECT_GT(GetPassListStoreEnd() + kPassListGrowth, kPassListStoreSize);
    EXPECT_EQ(GetRenderObjectCount(), full.count); // the left-out objects take no record

    uint32_t mask = 0;
    const uint32_t pins = Pins({{PIN_ShadowCast, 1}}, &mask);
    Submit(m_solid, m_quad, 0, pins, mask);
    EXPECT_EQ(GetPassList(shadow).count, full.count);
    ASSERT_EQ(GetRenderObjectCount(), full.count + 1);
    EXPECT_EQ(ListOf(PassListIndex(PASS_Opacity, 0, 0)), std::vector<uint16_t>{uint16_t(full.count)});
}

TEST_F(RenderQueueTest, ACubeFaceSubmissionLandsInItsFaceListAndOtherPassesInTheirOwn) {
    uint32_t mask = 0;
    const uint32_t pins = Pins({{PIN_Cubepass, 1}}, &mask);
    SetCurrentSubPass(3);
    Submit(m_solid, m_quad, 0, pins, mask);
    ASSERT_EQ(GetRenderObjectCount(), 2u);
    EXPECT_EQ(PassListIndex(PASS_Cubemap, 3, 0), 4u);
    EXPECT_EQ(ListOf(4), std::vector<uint16_t>{0});
    // The opaque technique of the same submission goes to the opacity list,
    // not to the list three further on.
    EXPECT_EQ(ListOf(PassListIndex(PASS_Opacity, 0, 0)), std::vector<uint16_t>{1});
    EXPECT_EQ(GetPassList(PassListIndex(PASS_Opacity, 0, 0) + 3).count, 0u);

    LogCapture errors(LOG_ERROR);
    SetCurrentSubPass(kCubeFaceCount);
    EXPECT_EQ(GetCurrentSubPass(), 3u);
    EXPECT_EQ(errors.Count(LOG_ERROR), 1);
    ClearRenderQueue();
    EXPECT_EQ(GetCurrentSubPass(), 0u);
}

TEST_F(RenderQueueTest, PinValuesCountOnlyWhereTheMaskIsSet) {
    uint32_t transparentMask = 0;
    const uint32_t transparent = Pins({{PIN_Transparent, 1}}, &transparentMask);
    struct Case {
        const char* what;
        uint32_t pinValues, pinMask;
        uint32_t list;
    };
    const Case cases[] = {
        {"mask 0 with non-zero values: the cached selection", transparent, 0,
         PassListIndex(PASS_Opacity, 0, 0)},
        {"the pin overridden", transparent, transparentMask, PassListIndex(PASS_Transparency, 0, 0)},
        {"values outside the mask ignored", transparent, Pins({{PIN_User0, 15}}),
         PassListIndex(PASS_Opacity, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearRenderQueue();
        Submit(m_solid, m_quad, 0, c.pinValues, c.pinMask);
        EXPECT_EQ(ListOf(c.list), std::vector<uint16_t>{0});
        EXPECT_EQ(GetRenderObjectCount(), 1u);
    }
    EXPECT_EQ(GetPinBits(m_solid->pins, PIN_Transparent), 0u); // the instance's pins untouched
}

struct CallbackCall {
    uint32_t pass, subPass, viewSet, phase, count;
    bool operator==(const CallbackCall& o) const {
        return pass == o.pass && subPass == o.subPass && viewSet == o.viewSet && phase == o.phase &&
               count == o.count;
    }
};
void PrintTo(const CallbackCall& c, std::ostream* os) {
    *os << "{pass " << c.pass << ", sub " << c.subPass << ", set " << c.viewSet << ", phase " << c.phase
        << ", count " << c.count << "}";
}

struct CallbackLog {
    std::vector<CallbackCall> calls;
    uint32_t refusePhase1Mask = 0; // passes whose phase 1 answers false
};

uint8_t RecordingCallback(uint32_t pass, uint32_t subPass, uint32_t viewSet, uint32_t phase, uint32_t count,
                          void* userData) {
    CallbackLog* log = static_cast<CallbackLog*>(userData);
    log->calls.push_back({pass, subPass, viewSet, phase, count});
    return phase == 1 && (log->refusePhase1Mask & (1u << pass)) ? 0 : 1;
}

TEST_F(RenderQueueTest, ACallbackThatRefusesAListSkipsItsDrawingAndTheCallAfterIt) {
    CallbackLog log;
    // Opacity refused with two objects, skydome refused while empty.
    log.refusePhase1Mask = (1u << PASS_Opacity) | (1u << PASS_Skydome);
    for (uint32_t pass = 0; pass < PASS_Count; ++pass) SetPassCallback(pass, &RecordingCallback, &log);
    SubmitToPass(PASS_Opacity, 1);
    SubmitToPass(PASS_Opacity, 1);
    SubmitToPass(PASS_Transparency, 1);
    SubmitToPass(PASS_Transparency, 0); // another view set: not drawn here

    Rec()->ClearCalls();
    DrawRenderQueue(1);

    std::vector<CallbackCall> expected;
    for (uint32_t pass = 0; pass < PASS_Count; ++pass) {
        for (uint32_t sub = 0; sub < PassSubPassCount(pass); ++sub) {
            const uint32_t count = pass == PASS_Opacity ? 2 : pass == PASS_Transparency ? 1 : 0;
            expected.push_back({pass, sub, 1, 1, count});
            if (!(log.refusePhase1Mask & (1u << pass))) expected.push_back({pass, sub, 1, 0, count});
        }
    }
    EXPECT_EQ(log.calls, expected);
    EXPECT_EQ(Rec()->CountCalls(Call::DrawIndexedPrimitive), 1u); // the transparency object only
}

TEST_F(RenderQueueTest, OnePassDrawnAloneCallsOnlyItsHandlerAndSwitchesNoTarget) {
    CallbackLog log;
    for (uint32_t pass = 0; pass < PASS_Count; ++pass) SetPassCallback(pass, &RecordingCallback, &log);
    SubmitToPass(PASS_Opacity, 0);
    SubmitToPass(PASS_Opacity, 0);
    SubmitToPass(PASS_Transparency, 0);

    Rec()->ClearCalls();
    DrawQueuedPass(PASS_Opacity, 0, 0);
    EXPECT_EQ(log.calls, (std::vector<CallbackCall>{{PASS_Opacity, 0, 0, 1, 2}, {PASS_Opacity, 0, 0, 0, 2}}));
    EXPECT_EQ(Rec()->CountCalls(Call::DrawIndexedPrimitive), 2u);
    EXPECT_EQ(Rec()->CountCalls(Call::SetRenderTarget), 0u);
    EXPECT_EQ(Rec()->CountCalls(Call::StretchRect), 0u);

    // Out of range: an ERROR line, no handler, no draw.
    log.calls.clear();
    Rec()->ClearCalls();
    DrawQueuedPass(PASS_Count, 0, 0);
    DrawQueuedPass(PASS_Opacity, 1, 0);
    DrawQueuedPass(PASS_Opacity, 0, kViewSetCount);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(Rec()->CountCalls(Call::DrawIndexedPrimitive), 0u);
    EXPECT_EQ(m_log.CountContaining(LOG_ERROR, "has no list"), 3);
}

TEST_F(RenderQueueTest, AViewSetIsDrawnPassByPassInSortedOrderWithTheTargetSwitches) {
    // Geometries of one format share buffers and so their sort id; with
    // equal keys the smaller wrap index draws first in the opacity pass.
    // Transparency draws far first.
    Geometry* near = NewQuad(0.25f);
    Geometry* far = NewQuad(0.5f);
    ASSERT_EQ(near->SortId(), far->SortId());
    SubmitToPass(PASS_Transparency, 0, 1.0f, near);
    SubmitToPass(PASS_Opacity, 0, 0.0f, far, 7);
    SubmitToPass(PASS_Transparency, 0, 9.0f, far);
    SubmitToPass(PASS_Opacity, 0, 0.0f, near, 2);

    // A geometry's draws are told apart by their first index in the shared index buffer.
    auto startIndexOf = [&](Geometry* g) {
        Rec()->ClearCalls();
        g->Draw(kPrimOwn, 0, 0);
        return Rec()->Calls().back().e;
    };
    const uint64_t nearStart = startIndexOf(near), farStart = startIndexOf(far);
    ASSERT_NE(nearStart, farStart);

    Rec()->ClearCalls();
    DrawRenderQueue(0);

    std::vector<std::string> markers;
    std::vector<uint64_t> draws;
    std::vector<const void*> targets;
    uint32_t ends = 0;
    for (const RecordedCall& call : Rec()->Calls()) {
        if (call.call == Call::BeginEvent) markers.push_back(call.text);
        if (call.call == Call::EndEvent) ++ends;
        if (call.call == Call::DrawIndexedPrimitive) draws.push_back(call.e);
        if (call.call == Call::SetRenderTarget) targets.push_back(call.object);
    }
    std::vector<std::string> expectedMarkers;
    for (uint32_t pass = 0; pass < PASS_Count; ++pass)
        for (uint32_t sub = 0; sub < PassSubPassCount(pass); ++sub)
            expectedMarkers.push_back(PassMarkerName(pass));
    EXPECT_EQ(markers, expectedMarkers);
    EXPECT_EQ(ends, expectedMarkers.size());
    EXPECT_EQ(draws, (std::vector<uint64_t>{nearStart, farStart, farStart, nearStart}));
    // The scene colour target before the skydome pass, the back buffer after transparency.
    EXPECT_EQ(targets, (std::vector<const void*>{Globals().sceneColor, Globals().backBuffer}));
}

// The depth copy (after the depth pass) and the back-buffer copy (after
// transparency) are made for a view set only when something drawn after
// them this frame reads them: a later pass's object through a texture slot
// or a technique sampling the global sampler, or any draw of the frame's
// command stream.
TEST_F(RenderQueueTest, EachScreenCopyIsMadeOnlyWhenSomethingDrawnAfterItReadsIt) {
    const int32_t depthTextureBefore = g_cvarDrawDepthTex.GetInt();
    SetDepthTexture(1);
    Texture* depth = GetNamedTarget(TARGET_Depth);
    Texture* backBuffer = GetNamedTarget(TARGET_BackBuffer);
    ASSERT_TRUE(depth && backBuffer);
    enum Reader { kQueueSlot, kQueueTechnique, kStreamRect, kStreamDraw };
    struct Case {
        const char* name;
        Reader reader;
        uint32_t type;     // the readers pattern's Type pin (its pass)
        Texture* texture;  // what the reader holds
        uint32_t viewSet;  // of a queue object
        uint32_t expected; // the copies of view set 0
    };
    const Case cases[] = {
        {"an object that reads nothing", kQueueSlot, 5, nullptr, 0, 0},
        {"opacity samples the depth texture", kQueueSlot, 5, depth, 0, SCREENCOPY_Depth},
        {"opacity samples the back buffer, copied after it", kQueueSlot, 5, backBuffer, 0, 0},
        {"transparency samples the back buffer, copied after it", kQueueSlot, 11, backBuffer, 0, 0},
        {"heat haze samples the back buffer", kQueueSlot, 12, backBuffer, 0, SCREENCOPY_BackBuffer},
        {"heat haze samples the depth texture", kQueueSlot, 12, depth, 0, SCREENCOPY_Depth},
        {"the other view set's object", kQueueSlot, 12, backBuffer, 1, 0},
        {"a technique reads the global depth sampler", kQueueTechnique, 13, nullptr, 0, SCREENCOPY_Depth},
        {"a technique reads the global back-buffer sampler", kQueueTechnique, 14, nullptr, 0,
         SCREENCOPY_BackBuffer},
        {"the stream shows the back buffer", kStreamRect, 0, backBuffer, 0, SCREENCOPY_BackBuffer},
        {"the stream shows the depth texture", kStreamRect, 0, depth, 0, SCREENCOPY_Depth},
        {"the stream draws a material holding the back buffer", kStreamDraw, 5, backBuffer, 0,
         SCREENCOPY_BackBuffer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialInstance* reader = NewInstance(c.reader == kQueueTechnique ? "test\\globalreaders" : "test\\readers");
        if (c.texture)
            MaterialParam::SetTexture(c.texture, MaterialInstance::FindParam(PARAM_DiffuseSampler, reader));
        uint32_t mask = 0;
        const uint32_t pins = Pins({{PIN_Type, c.type}}, &mask);
        SubmitToPass(PASS_Opacity); // something drawn in every frame
        if (c.reader == kQueueSlot || c.reader == kQueueTechnique) Submit(reader, m_quad, 0.0f, pins, mask, c.viewSet);
        if (c.reader == kStreamRect) DrawTexturedRect(c.texture, 0, 0, 16, 16, 1.0f);
        if (c.reader == kStreamDraw) DrawGeometryPinned(m_quad, reader, 0, 0, pins, mask);
        SwapCommandBuffers();

        EXPECT_EQ(ScreenCopiesRead(0), c.expected);
        Rec()->ClearCalls();
        DrawRenderQueue(0);
        EXPECT_EQ(Rec()->CountCalls(Call::StretchRect), size_t(__builtin_popcount(c.expected)));
        // Forced either way, for the benchmarks.
        SetScreenCopyRule(ScreenCopyRule::Always);
        Rec()->ClearCalls();
        DrawRenderQueue(0);
        EXPECT_EQ(Rec()->CountCalls(Call::StretchRect), 2u);
        SetScreenCopyRule(ScreenCopyRule::Never);
        Rec()->ClearCalls();
        DrawRenderQueue(0);
        EXPECT_EQ(Rec()->CountCalls(Call::StretchRect), 0u);
        SetScreenCopyRule(ScreenCopyRule::AsRead);

        ExecuteCommands();
        ClearRenderQueue();
    }
    // Without g_drawDepthTex there is no depth copy to make.
    SetDepthTexture(0);
    DrawTexturedRect(depth, 0, 0, 16, 16, 1.0f);
    SwapCommandBuffers();
    Rec()->ClearCalls();
    DrawRenderQueue(0);
    EXPECT_EQ(Rec()->CountCalls(Call::StretchRect), 0u);
    ExecuteCommands();
    SetDepthTexture(depthTextureBefore);
}

// Without multisampling the scene draws straight into the back-buffer copy's
// texture and no copy is made, unless something the scene draws samples that
// texture or the sky copy for the depth texture's users would write it.
TEST_F(RenderQueueTest, TheSceneDrawsIntoTheBackBufferCopyWhenNothingInItReadsTheCopy) {
    const int32_t depthTextureBefore = g_cvarDrawDepthTex.GetInt();
    struct Case {
        const char* name;
        int32_t msaa;
        int32_t depthTexture;
        uint32_t sceneReaderType; // the pass of an object sampling the copy; 0: none
        bool direct;
    };
    const Case cases[] = {
        {"only the post effects read the copy", 0, 0, 0, true},
        {"the opacity pass samples it", 0, 0, 5, false},
        {"the transparency pass samples it", 0, 0, 11, false},
        {"the sky is copied for the depth texture's users", 0, 1, 0, false},
        {"the scene target is multisampled", 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(g_cvarMsaa.SetInt(c.msaa)); // the targets are made again
        SetDepthTexture(c.depthTexture);
        Texture* backBuffer = GetNamedTarget(TARGET_BackBuffer);
        ASSERT_TRUE(backBuffer);
        SubmitToPass(PASS_Opacity);
        if (c.sceneReaderType != 0) {
            MaterialInstance* reader = NewInstance("test\\readers");
            MaterialParam::SetTexture(backBuffer, MaterialInstance::FindParam(PARAM_DiffuseSampler, reader));
            uint32_t mask = 0;
            const uint32_t pins = Pins({{PIN_Type, c.sceneReaderType}}, &mask);
            Submit(reader, m_quad, 0.0f, pins, mask, 0);
        }
        DrawTexturedRect(backBuffer, 0, 0, 16, 16, 1.0f);
        SwapCommandBuffers();
        Rec()->ClearCalls();
        DrawRenderQueue(0);
        std::vector<const void*> targets;
        for (const RecordedCall& call : Rec()->Calls())
            if (call.call == Call::SetRenderTarget) targets.push_back(call.object);
        ASSERT_EQ(targets.size(), 2u);
        EXPECT_EQ(targets[1], Globals().backBuffer);
        if (c.direct) {
            EXPECT_NE(targets[0], Globals().sceneColor);
            EXPECT_NE(targets[0], nullptr);
            EXPECT_EQ(Rec()->CountCalls(Call::StretchRect), 0u);
        } else {
            EXPECT_EQ(targets[0], Globals().sceneColor);
            EXPECT_EQ(Rec()->CountCalls(Call::StretchRect), 1u);
        }
        ExecuteCommands();
        ClearRenderQueue();
    }
    SetDepthTexture(depthTextureBefore);
}

TEST_F(RenderQueueTest, TechniqueStatesLastUntilAPassThatDoesNotSetThemAndTheSlotsEndAsTheyWere) {
    const uint32_t blend = uint32_t(RenderStateSlot::Blend);
    const uint32_t depth = uint32_t(RenderStateSlot::ZbState);
    ASSERT_TRUE(SetRenderStateSlotNow(blend, 0));
    ASSERT_TRUE(SetRenderStateSlotNow(depth, 1));
    uint32_t before[kRenderStateSlotCount];
    for (uint32_t slot = 0; slot < kRenderStateSlotCount; ++slot) before[slot] = GetRenderStateSlot(slot);

    // The blended technique of the solid pattern sets Blend and ZbState; a
    // fixture technique after it (heat haze) sets neither.
    uint32_t mask = 0;
    const uint32_t transparent = Pins({{PIN_Transparent, 1}}, &mask);
    Submit(m_solid, m_quad, 1.0f, transparent, mask);
    SubmitToPass(PASS_HeatHaze);

    std::vector<uint32_t> blendValues;
    struct Spy {
        static uint8_t Call(uint32_t, uint32_t, uint32_t, uint32_t phase, uint32_t, void* user) {
            if (phase == 0)
                static_cast<std::vector<uint32_t>*>(user)->push_back(
                    GetRenderStateSlot(uint32_t(RenderStateSlot::Blend)));
            return 1;
        }
    };
    SetPassCallback(PASS_Transparency, &Spy::Call, &blendValues);
    SetPassCallback(PASS_HeatHaze, &Spy::Call, &blendValues);
    DrawRenderQueue(0);

    const Technique* blended = TechniqueOf(*GetRenderObject(0));
    ASSERT_TRUE(blended->stateMask & (1u << blend));
    EXPECT_EQ(blendValues, (std::vector<uint32_t>{blended->states[blend].value, 0u}));
    for (uint32_t slot = 0; slot < kRenderStateSlotCount; ++slot) {
        SCOPED_TRACE(RenderStateSlotName(slot));
        EXPECT_EQ(GetRenderStateSlot(slot), before[slot]);
    }
}

TEST_F(RenderQueueTest, TheQueryPoolHandsOutEachIndexOnceAndMakesItsQueriesAgainAfterAReset) {
    std::vector<uint16_t> taken;
    for (uint32_t i = 0; i < kMaxOcclusionQueries; ++i) taken.push_back(AllocOcclusionQuery());
    EXPECT_EQ(taken.back(), kMaxOcclusionQueries - 1);
    EXPECT_EQ(AllocOcclusionQuery(), kNoOcclusionQuery);
    EXPECT_EQ(GetCurrentOcclusionQuery(), taken.back()); // left as it was

    FreeOcclusionQuery(5);
    FreeOcclusionQuery(5);                 // a second free is ignored
    FreeOcclusionQuery(kNoOcclusionQuery); // as is none
    EXPECT_EQ(GetOcclusionQuery(5), nullptr);
    EXPECT_EQ(AllocOcclusionQuery(), 5u);
    EXPECT_EQ(AllocOcclusionQuery(), kNoOcclusionQuery);
    EXPECT_EQ(GetOcclusionQueryCount(), kMaxOcclusionQueries);

    const size_t created = Rec()->CountCalls(Call::CreateQuery);
    ASSERT_TRUE(ResetDevice());
    EXPECT_EQ(Rec()->CountCalls(Call::CreateQuery), created + kMaxOcclusionQueries);
    for (uint16_t index : {uint16_t(0), uint16_t(5), uint16_t(kMaxOcclusionQueries - 1)}) {
        SCOPED_TRACE(index);
        EXPECT_NE(GetOcclusionQuery(index), nullptr);
    }
}

TEST_F(RenderQueueTest, SplitScreenModesDrawTwoViewSetsAndOtherSetsHaveNoLists) {
    struct Case {
        const char* mode;
        uint32_t sets;
    };
    for (const Case& c : {Case{"0", 1}, Case{"1", 2}, Case{"2", 2}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(g_cvarSplitScreenMode.SetFromString(c.mode));
        EXPECT_EQ(ViewSetsInUse(), c.sets);
    }
    g_cvarSplitScreenMode.SetFromString("0");

    SubmitToPass(PASS_Decals, 1);
    EXPECT_EQ(ListOf(PassListIndex(PASS_Decals, 0, 0) + kPassListsPerViewSet), std::vector<uint16_t>{0});
    LogCapture errors(LOG_ERROR);
    Rec()->ClearCalls();
    DrawRenderQueue(2);
    EXPECT_EQ(errors.Count(LOG_ERROR), 1);
    EXPECT_EQ(Rec()->CountCalls(Call::BeginEvent), 0u);
}

TEST_F(RenderQueueTest, TheFrameEndEmptiesTheListsAndKeepsTheirRooms) {
    for (uint32_t i = 0; i < 600; ++i) SubmitToPass(PASS_Shadow);
    SetCurrentSubPass(2);
    const PassListView grown = GetPassList(0);
    ASSERT_EQ(grown.count, 600u);
    BeginScene();
    EndFrame();
    EXPECT_EQ(GetRenderObjectCount(), 0u);
    EXPECT_EQ(GetCurrentSubPass(), 0u);
    for (uint32_t list = 0; list < kPassListCount; ++list) EXPECT_EQ(GetPassList(list).count, 0u) << list;
    EXPECT_EQ(GetPassList(0).room, grown.room);
}

TEST_F(RenderQueueTest, ADumpRequestIsWrittenByTheNextDrawOnly) {
    static std::vector<std::string> written;
    written.clear();
    SetRenderQueueDumpWriter([](const char* name) { written.push_back(name); });
    RequestRenderQueueDump("queue.log");
    EXPECT_TRUE(IsRenderQueueDumpRequested());
    DrawRenderQueue(0);
    DrawRenderQueue(0);
    EXPECT_EQ(written, std::vector<std::string>{"queue.log"});

    RequestRenderQueueDump("other.log");
    RequestRenderQueueDump(nullptr); // withdraws the request
    DrawRenderQueue(0);
    EXPECT_EQ(written.size(), 1u);
}

// ---------------------------------------------------------------------------
// A frame on the OpenGL layer.

class RenderQueueGlTest : public MaterialGlFixture {
protected:
    static constexpr uint32_t kSize = 128;

    static void SetUpTestSuite() {
        OpenMaterialFolder();
        std::filesystem::copy_file(std::string(KYV_LAID_OUT_DATA) + "/materials/misc/solid.mmp",
                                   s_folder->Data() + "/materials/misc/solid.mmp");
        BuildMaterialFolder();
    }

    void SetUp() override {
        ASSERT_TRUE(g_cvarWidth.SetInt(kSize));
        ASSERT_TRUE(g_cvarHeight.SetInt(kSize));
        OpenMaterialDevice("queue", kSize);
    }

    void TearDown() override {
        ClearPassCallbacks();
        for (Geometry* geometry : m_geometries) DestroyGeometry(geometry);
        m_geometries.clear();
        MaterialGlFixture::TearDown();
        ResetDeviceCvars();
    }

    MaterialInstance* Solid(const Vector4& colour) {
        MaterialInstance* instance = NewInstance("misc\\solid");
        MaterialParam::SetFloat4(colour, MaterialInstance::FindParam(PARAM_UserParam0_Float4, instance));
        return instance;
    }

    // A quad in clip space (the matrices are identities).
    Geometry* Quad(float x0, float y0, float x1, float y1, float z) {
        Geometry* g = CreateGeometry(4, 6, kPrimTriangleList, kQueueFormatX);
        EXPECT_NE(g, nullptr);
        GeometryWriter* w = g->Lock(-1, 0, 0, -1, 0);
        EXPECT_NE(w, nullptr);
        const float corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
        for (const auto& c : corners) w->WriteElement(kSlotPosition, c[0], c[1], z, 1);
        for (uint16_t i : {0, 1, 2, 2, 3, 0}) w->WriteIndex(i);
        g->Unlock();
        m_geometries.push_back(g);
        return g;
    }

    std::vector<Geometry*> m_geometries;
};

// What the scene's callback does before the skydome pass: the scene target
// cleared to blue.
uint8_t ClearSceneTarget(uint32_t, uint32_t, uint32_t, uint32_t phase, uint32_t, void*) {
    if (phase == 1) ClearNow(0xFF0000FF, 5);
    return 1;
}

// Multisampled, the scene is copied into the back-buffer texture; without
// multisampling (and without a depth texture) it draws into that texture
// directly.
TEST_F(RenderQueueGlTest, AFrameThroughQueueAndStreamShowsTheSortedScene) {
    for (int32_t msaa : {1, 0}) {
        SCOPED_TRACE(msaa ? "multisampled" : "drawn into the copy");
        ASSERT_TRUE(g_cvarMsaa.SetInt(msaa));
        ASSERT_TRUE(g_cvarDrawDepthTex.SetInt(msaa)); // no sky copy either
        // An opaque red left half, and over the bottom half a half-covering green
        // that the transparency pass blends (nearer, so it passes the depth test).
        uint32_t mask = 0, transparent = 0;
        SetPinField(mask, 1, transparent, PIN_Transparent);
        SetPassCallback(PASS_Skydome, &ClearSceneTarget, nullptr);
        BeginScene();
        SubmitObject(0, Quad(-1, -1, 0, 1, 0.5f), Solid({1, 0, 0, 1}), 0, 0, 10.0f, 0, 0, 0, 0);
        SubmitObject(mask, Quad(-1, -1, 1, 0, 0.25f), Solid({0, 1, 0, 0.5f}), 0, 0, 5.0f, transparent, 0, 0, 0);
        // The stream shows the back-buffer copy the queue made after transparency.
        Clear(6, 0xFF000000);
        DrawTexturedRect(GetNamedTarget(TARGET_BackBuffer), 0, 0, kSize, kSize, 1.0f);
        SwapCommandBuffers();

        DrawRenderQueue(0);
        ExecuteCommands();
        const std::vector<uint32_t> px = ReadBackSurface(Globals().backBuffer);
        UnbindSamplers();
        EndFrame();

        struct Probe {
            uint32_t x, y;
            uint32_t rgb;
        };
        const Probe probes[] = {
            {32, 32, 0xFF0000}, // red
            {96, 32, 0x0000FF}, // the cleared scene
            {32, 96, 0x808000}, // green half over red
            {96, 96, 0x008080}, // green half over blue
        };
        for (const Probe& p : probes) {
            SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
            const uint32_t got = px[size_t(p.y) * kSize + p.x];
            for (uint32_t shift : {16u, 8u, 0u})
                EXPECT_NEAR(int((got >> shift) & 255), int((p.rgb >> shift) & 255), 2) << std::hex << got;
        }
        EXPECT_EQ(GetRenderObjectCount(), 0u); // the frame end emptied the queue
    }
}

} // namespace
} // namespace kyv::rend::test

// The game's debug shapes: the capacity of the queue, kind changes, what a
// frame records and when entries leave; the world text's projection, its
// behind-the-camera and length rules through a recording text output; the
// tool textures with and without a render device.
#include "physics/GameDebugShapes.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "render/Camera.h"
#include "core/Cvar.h"
#include "platform/gfx/GfxImage.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "tests/render/GlTestSupport.h"
#include "tests/support/TempDataFolder.h"
#include "tools/texgen/TexGenTools.h"

// Mesa's software driver keeps allocations the leak checker cannot see.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    // Each line of the string is one suppression: a leak is ignored when the text after "leak:"
    // matches a module, function or source file name in its stack. The function is weak, so a
    // strong definition elsewhere in the same binary replaces this list.
    return "leak:libLLVM\nleak:swrast_dri\nleak:libgallium\nleak:libGLX_mesa\nleak:libEGL_mesa\nleak:"
           "libdrm\n";
}

using namespace kyv;

namespace {

const Vec3 kA{1, 2, 3};
const Vec3 kB{4, 5, 6};

// Fills the queue through one adder; the adder's answer for each call.
using Adder = bool (*)(GameDebugShapes& shapes);
// One row for each way into the queue, so that a single loop can test them all. The lambdas
// capture nothing, which is what lets them convert to the plain function pointer Adder.
const struct {
    const char* name;
    uint32_t kind;
    Adder add;
} kAdders[] = {
    {"line", kDebugShapeLine, [](GameDebugShapes& s) { return DebugDraw_AddLine(kA, kB, 0.0f, &s, 1u); }},
    {"box", kDebugShapeOrientedBox,
     [](GameDebugShapes& s) { return DebugDraw_AddOrientedBox(&s, PhysicsOrientedBox{}, 0.0f, 1u); }},
    {"sphere", kDebugShapeSphere,
     [](GameDebugShapes& s) { return DebugDraw_AddSphere(&s, kA, 0.0f, 2.0f, 1u); }},
    {"point", kDebugShapePoint,
     [](GameDebugShapes& s) {
         // The answer is worked out from the count before and after the call. AddPoint takes no
         // queue and reaches the registered one, so s must be the object given to
         // SetGameDebugShapes, as the fixture arranges.
         const uint32_t before = s.GetCount();
         GameDebugShapes::AddPoint(kA, 1u, 0.0f); // through the game's object
         return s.GetCount() != before;
     }},
};

class GameDebugShapesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_shapes = std::make_unique<GameDebugShapes>();
        SetGameDebugShapes(m_shapes.get());
    }
    void TearDown() override {
        // The queue dies with the fixture, right after this. The camera source and text output are
        // cleared as well because the derived world text fixture registers its own members there,
        // and later tests would otherwise reach destroyed objects.
        SetGameDebugShapes(nullptr);
        SetCurrentCameraSource(nullptr);
        SetWorldTextOutput(nullptr);
    }
    std::unique_ptr<GameDebugShapes> m_shapes;
};

TEST_F(GameDebugShapesTest, TheAddPastTheCapacityLeavesTheQueueUnchanged) {
    for (const auto& adder : kAdders) {
        SCOPED_TRACE(adder.name);
        m_shapes->Clear();
        // Each kind starts from an empty queue and has to fit kCapacity times, so the limit is the
        // same whichever adder is used.
        for (uint32_t i = 0; i < GameDebugShapes::kCapacity; ++i) ASSERT_TRUE(adder.add(*m_shapes));
        const DebugShapeEntry last = *m_shapes->GetEntry(GameDebugShapes::kCapacity - 1);
        EXPECT_EQ(last.m_kind, adder.kind);
        // The refused add must report false, keep the count at kCapacity and leave no entry
        // readable at index kCapacity, the first one past the end.
        EXPECT_FALSE(adder.add(*m_shapes));
        EXPECT_EQ(m_shapes->GetCount(), GameDebugShapes::kCapacity);
        EXPECT_EQ(m_shapes->GetEntry(GameDebugShapes::kCapacity), nullptr);
        // A caller that switches the kind after the refused add changes the
        // 300th entry, as the count says.
        EXPECT_TRUE(m_shapes->SetKind(m_shapes->GetCount() - 1, kDebugShapeSphereNoDepth));
        EXPECT_EQ(m_shapes->GetEntry(GameDebugShapes::kCapacity - 1)->m_kind,
                  uint32_t(kDebugShapeSphereNoDepth));
    }
}

TEST_F(GameDebugShapesTest, AddersWithoutAnObjectAddNothing) {
    // The queue itself still exists but is no longer registered. The first three adders are handed
    // a null object, the other two look for the registered one, and the count at the end shows
    // that none of them reached the old queue.
    SetGameDebugShapes(nullptr);
    EXPECT_FALSE(DebugDraw_AddLine(kA, kB, 0.0f, nullptr, 1u));
    EXPECT_FALSE(DebugDraw_AddOrientedBox(nullptr, PhysicsOrientedBox{}, 0.0f, 1u));
    EXPECT_FALSE(DebugDraw_AddSphere(nullptr, kA, 0.0f, 1.0f, 1u));
    EXPECT_FALSE(DebugDraw_AddTransformedAabb(kA, kB, Matrix4::Identity(), 1u, 0.0f));
    GameDebugShapes::AddPoint(kA, 1u, 0.0f);
    EXPECT_EQ(m_shapes->GetCount(), 0u);
}

TEST_F(GameDebugShapesTest, SetKindRefusesIndicesPastTheCountAndUnknownKinds) {
    ASSERT_TRUE(m_shapes->AddLine(kA, kB, 0.0f, 1u));
    // With one entry, index 1 equals the count and is the first bad index. kDebugShapeKindCount is
    // likewise the first value that is not a kind. Both refusals must leave the entry as it was
    // added.
    EXPECT_FALSE(m_shapes->SetKind(1, kDebugShapeLineNoDepth));
    EXPECT_FALSE(m_shapes->SetKind(0, kDebugShapeKindCount));
    EXPECT_EQ(m_shapes->GetEntry(0)->m_kind, uint32_t(kDebugShapeLine));
    EXPECT_TRUE(m_shapes->SetKind(0, kDebugShapeLineNoDepth));
    EXPECT_EQ(m_shapes->GetEntry(0)->m_kind, uint32_t(kDebugShapeLineNoDepth));
}

TEST_F(GameDebugShapesTest, TransformedBoxKeepsItsSizeAndTakesTheMatrixPlacement) {
    // A turn and a shift together, so that a box which took only one of them from the matrix would
    // fail.
    Matrix4 transform = Matrix4::RotationY(0.5f);
    transform.SetTranslation(Vec3{10, 0, 0});
    ASSERT_TRUE(DebugDraw_AddTransformedAabb(Vec3{0, 0, 0}, Vec3{2, 4, 6}, transform, 7u, 0.0f));
    const DebugShapeEntry& e = *m_shapes->GetEntry(0);
    // The corners (0,0,0) and (2,4,6) have their midpoint at (1,2,3), which is also the half size.
    // The midpoint must go through the whole matrix while the half size stays untouched.
    const Vec3 centre = transform.TransformPoint(Vec3{1, 2, 3});
    EXPECT_NEAR(e.m_box.m_centre.x, centre.x, 1e-5f);
    EXPECT_NEAR(e.m_box.m_centre.y, centre.y, 1e-5f);
    EXPECT_NEAR(e.m_box.m_centre.z, centre.z, 1e-5f);
    EXPECT_EQ(e.m_box.m_halfExtents, (Vec3{1, 2, 3}));
    // Compares the stored rotation with the matrix by turning the X axis with both. A turn about Y
    // leaves the y of that axis at zero, so only x and z are compared.
    const Vec3 turned = e.m_box.m_rotation.RotateVector(Vec3{1, 0, 0});
    const Vec3 expected = transform.TransformVector(Vec3{1, 0, 0});
    EXPECT_NEAR(turned.x, expected.x, 1e-5f);
    EXPECT_NEAR(turned.z, expected.z, 1e-5f);
    EXPECT_EQ(e.m_colour, 7u);
}

TEST_F(GameDebugShapesTest, AFrameRecordsEachKindWithItsDepthState) {
    ASSERT_TRUE(rend::AllocCommandBuffers());
    rend::ResetDebugPoints();
    // Every entry gets its own colour, 0xA0 to 0xA5. The colour comes back as p2 of the recorded
    // command, which shows which entry produced it and in what order.
    ASSERT_TRUE(m_shapes->AddLine(kA, kB, 0.0f, 0xA0u));
    ASSERT_TRUE(m_shapes->AddLine(kA, kB, 0.0f, 0xA1u));
    // A shape without depth is made in two steps: add it, then switch the kind of the newest
    // entry, at count - 1. This works only while nothing else is added in between.
    ASSERT_TRUE(m_shapes->SetKind(m_shapes->GetCount() - 1, kDebugShapeLineNoDepth));
    ASSERT_TRUE(m_shapes->AddOrientedBox(PhysicsOrientedBox{}, 0.0f, 0xA2u));
    ASSERT_TRUE(m_shapes->AddSphere(kA, 2.0f, 0.0f, 0xA3u));
    ASSERT_TRUE(m_shapes->AddSphere(kA, 2.0f, 0.0f, 0xA4u));
    ASSERT_TRUE(m_shapes->SetKind(m_shapes->GetCount() - 1, kDebugShapeSphereNoDepth));
    ASSERT_TRUE(m_shapes->AddPointMarker(kA, 0xA5u, 0.0f));

    // The stream may already hold commands, so the frame's own ones are found from this count on,
    // at index before + i.
    const uint32_t before = rend::GetCommandStreamStats().writeCount;
    m_shapes->RecordFrame(1.0f / 60.0f);
    const rend::CommandStreamStats stats = rend::GetCommandStreamStats();
    struct Expected {
        uint32_t opcode;
        uintptr_t p1; // checked for the state commands only
        uintptr_t p2;
    };
    const uint32_t push = uint32_t(rend::RenderOp::PushState);
    const uint32_t pop = uint32_t(rend::RenderOp::PopState);
    // Six shapes give ten commands, since each of the two without depth is wrapped in its own push
    // and pop. The depth state is therefore back to normal before the box and before the point.
    const std::vector<Expected> expected = {
        {rend::kDebugOpLine, 0, 0xA0u},
        {push, 2, 0},
        {rend::kDebugOpLine, 0, 0xA1u},
        {pop, 2, 0},
        {rend::kDebugOpBox, 0, 0xA2u},
        {rend::kDebugOpSphere, 0, 0xA3u},
        {push, 2, 0},
        {rend::kDebugOpSphere, 0, 0xA4u},
        {pop, 2, 0},
        {rend::kDebugOpPoint, 0, 0xA5u},
    };
    // This has to be an ASSERT: the loop below indexes the recorded commands by the expected size
    // and would read past them if fewer were written.
    ASSERT_EQ(stats.writeCount - before, expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const rend::RenderCommand& c = stats.writeCommands[before + i];
        EXPECT_EQ(c.opcode, expected[i].opcode);
        if (c.opcode == push || c.opcode == pop) { EXPECT_EQ(c.p1, expected[i].p1); }
        if (c.opcode == push) { EXPECT_EQ(c.p2, 0u); }
        if (c.opcode != push && c.opcode != pop) { EXPECT_EQ(c.p2, expected[i].p2); }
    }
    EXPECT_EQ(m_shapes->GetCount(), 0u) << "duration 0 leaves after its frame";
    rend::ReleaseCommandBuffers();
}

TEST_F(GameDebugShapesTest, EntriesLeaveOnceTheirDurationHasPassedAndTheRestKeepOrder) {
    ASSERT_TRUE(rend::AllocCommandBuffers());
    // Colour = the number of 0.25 s frames the entry is drawn in.
    const struct {
        // Each frame takes 0.25 off. 0.5 goes to 0.25 and then 0, so it leaves after two frames;
        // 0.6 goes to 0.35, 0.1 and below zero, so it lasts three. Reaching exactly zero is enough
        // to leave. Negative, NaN and infinite durations last one frame, so infinity cannot be
        // used to keep a shape up.
        float duration;
        uint32_t frames;
    } entries[] = {{0.0f, 1}, {0.5f, 2}, {0.25f, 1}, {0.6f, 3}, {-1.0f, 1}, {NAN, 1}, {INFINITY, 1}};
    for (const auto& e : entries) ASSERT_TRUE(m_shapes->AddLine(kA, kB, e.duration, e.frames));
    for (uint32_t frame = 1; frame <= 4; ++frame) {
        SCOPED_TRACE(frame);
        rend::ResetDebugPoints();
        m_shapes->RecordFrame(0.25f);
        std::vector<uint32_t> left;
        // The colours left in the queue, in order, show which entries survived. After frame 1 they
        // are 2, 3, after frame 2 only 3, and after frames 3 and 4 there are none.
        for (uint32_t i = 0; i < m_shapes->GetCount(); ++i) left.push_back(m_shapes->GetEntry(i)->m_colour);
        std::vector<uint32_t> expected;
        for (const auto& e : entries)
            if (e.frames > frame) expected.push_back(e.frames);
        EXPECT_EQ(left, expected);
    }
    rend::ReleaseCommandBuffers();
}

TEST_F(GameDebugShapesTest, TheCapHoldsWithinAFrameAndFreesWithExpiry) {
    ASSERT_TRUE(rend::AllocCommandBuffers());
    for (uint32_t i = 0; i < GameDebugShapes::kCapacity; ++i)
        ASSERT_TRUE(m_shapes->AddPointMarker(kA, 1u, 0.0f));
    // The queue is full and no frame has run yet, so nothing has made room. The same call succeeds
    // below once RecordFrame has dropped the expired entries.
    EXPECT_FALSE(m_shapes->AddPointMarker(kA, 1u, 0.0f));
    rend::ResetDebugPoints();
    m_shapes->RecordFrame(0.0f); // a zero frame time still ends duration-0 entries
    EXPECT_EQ(m_shapes->GetCount(), 0u);
    EXPECT_TRUE(m_shapes->AddPointMarker(kA, 1u, 0.0f));
    rend::ReleaseCommandBuffers();
}

// ---------------------------------------------------------------------------
// World text

class FixedCamera : public CurrentCameraSource {
public:
    const Camera* GetCurrentCamera() const override { return m_camera; }
    // Borrowed, not owned: the camera must outlive its use through this source. Null until a test
    // sets it.
    const Camera* m_camera = nullptr;
};

// Records the debug text calls as lines of text.
class RecordingText : public WorldTextOutput {
public:
    void Begin() override { m_calls.push_back("begin"); }
    void SetColour(uint32_t colour) override { m_calls.push_back("colour " + std::to_string(colour)); }
    // The expected positions in the tests rest on this 8 by 10 cell: the width sets how far
    // centred text moves left, the height how far each line moves down.
    float GetCellWidth() const override { return 8.0f; }
    float GetCellHeight() const override { return 10.0f; }
    void Print(float x, float y, const char* text) override {
        // Rounded to whole pixels, so that small float errors in the projection do not break the
        // comparison of strings.
        m_calls.push_back("print " + std::to_string(int(std::lround(x))) + " " +
                          std::to_string(int(std::lround(y))));
        // Kept apart from the call list and copied, so a test can compare the text after the
        // caller's buffer is gone. Only the last print is remembered.
        m_text = text;
    }
    void Flush() override { m_calls.push_back("flush"); }
    std::vector<std::string> m_calls;
    std::string m_text;
};

class WorldTextTest : public GameDebugShapesTest {
protected:
    void SetUp() override {
        GameDebugShapesTest::SetUp();
        // Eye at z = -2 looking along +Z, 90 degrees high, 4:3, on an 800 x 600
        // screen: P[0][0] = 0.75, P[1][1] = 1.
        m_camera.m_position = Vec3{0, 0, -2};
        m_camera.m_target = Vec3{0, 0, 1};
        m_camera.m_up = Vec3{0, 1, 0};
        // Half of this angle is 45 degrees, whose tangent is 1, which gives P[1][1] = 1. Dividing
        // by the 4:3 aspect gives P[0][0] = 0.75.
        m_camera.m_fov = 1.5707964f;
        m_camera.m_aspect = 4.0f / 3.0f;
        m_source.m_camera = &m_camera;
        SetCurrentCameraSource(&m_source);
        SetWorldTextOutput(&m_text);
        // The screen size is read by name from the sorted registry.
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        m_width = FindCvar("r_width");
        m_height = FindCvar("r_height");
        ASSERT_TRUE(m_width && m_height);
        // The cvars are global and outlive the test, so the old screen size is saved here and put
        // back in TearDown.
        m_oldWidth = m_width->GetInt();
        m_oldHeight = m_height->GetInt();
        ASSERT_TRUE(m_width->SetInt(800));
        ASSERT_TRUE(m_height->SetInt(600));
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a failed ASSERT in SetUp, so these pointers may
        // still be null.
        if (m_width) m_width->SetInt(m_oldWidth);
        if (m_height) m_height->SetInt(m_oldHeight);
        GameDebugShapesTest::TearDown();
    }
    Camera m_camera;
    FixedCamera m_source;
    RecordingText m_text;
    Cvar* m_width = nullptr;
    Cvar* m_height = nullptr;
    int32_t m_oldWidth = 0;
    int32_t m_oldHeight = 0;
};

TEST_F(WorldTextTest, ProjectionMatchesTheHandComputedPoint) {
    // (1, 2, 4) is at view (1, 2, 6): x = 1 * 800 * 0.75 / 12 + 400 = 450,
    // y = 300 - 2 * 600 * 1 / 12 = 200.
    const Vec3 screen = ProjectToScreenWithCamera(Vec3{1, 2, 4});
    EXPECT_NEAR(screen.x, 450.0f, 1e-3f);
    EXPECT_NEAR(screen.y, 200.0f, 1e-3f);
    // z carries the depth in front of the eye, here 4 - (-2) = 6, not a normalised depth value.
    EXPECT_NEAR(screen.z, 6.0f, 1e-5f);
    // Without a camera the result is the zero vector, whose depth of 0 sets it apart from a point
    // in front of the eye.
    SetCurrentCameraSource(nullptr);
    EXPECT_EQ(ProjectToScreenWithCamera(Vec3{1, 2, 4}), (Vec3{0, 0, 0}));
}

TEST_F(WorldTextTest, TextIsPlacedCutAndSkippedBehindTheCamera) {
    // The length test at the end means something only while 300 is more than kWorldTextMaxLength.
    const std::string longText(300, 'a');
    const struct {
        const char* name;
        Vec3 point;
        float line;
        bool centred;
        const char* format;
        std::vector<std::string> calls;
        std::string text;
    } cases[] = {
        {"in front", {1, 2, 4}, 0.0f, false, "v%d", {"begin", "colour 5", "print 450 200", "flush"}, "v7"},
        {"second line", {1, 2, 4}, 2.0f, false, "v%d", {"begin", "colour 5", "print 450 220", "flush"}, "v7"},
        // Two characters of 8 pixels: 8 to the left.
        {"centred", {1, 2, 4}, 0.0f, true, "v%d", {"begin", "colour 5", "print 442 200", "flush"}, "v7"},
        {"null format", {1, 2, 4}, 0.0f, false, nullptr, {"begin", "colour 5", "print 450 200", "flush"}, ""},
        {"behind", {1, 2, -4}, 0.0f, false, "v%d", {"begin", "colour 5", "flush"}, ""},
        {"at the eye", {0, 0, -2}, 0.0f, false, "v%d", {"begin", "colour 5", "flush"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one recorder, so it is emptied first. Begin, colour and flush are
        // expected even for points that are not drawn; only the print is left out, also at depth
        // 0, where the projection would divide by zero.
        m_text.m_calls.clear();
        m_text.m_text.clear();
        if (c.centred)
            DrawWorldTextCentered(c.point, 5u, c.line, c.format, 7);
        else
            DrawWorldText(c.point, 5u, c.line, c.format, 7);
        EXPECT_EQ(m_text.m_calls, c.calls);
        EXPECT_EQ(m_text.m_text, c.text);
    }

    m_text.m_text.clear();
    DrawWorldText(Vec3{1, 2, 4}, 5u, 0.0f, "%s", longText.c_str());
    EXPECT_EQ(m_text.m_text, longText.substr(0, kWorldTextMaxLength));
}

// ---------------------------------------------------------------------------
// Tool textures

TEST_F(GameDebugShapesTest, ToolTexturesNeedARenderDevice) {
    // A device left over from an earlier test would make the failed load below meaningless, so the
    // test stops here in that case.
    ASSERT_EQ(rend::Globals().device, nullptr);
    EXPECT_FALSE(m_shapes->LoadToolTextures());
    LoadToolTextures();
    for (uint32_t slot = 0; slot < kToolTextureCount; ++slot)
        EXPECT_EQ(m_shapes->GetToolTexture(slot), nullptr);
    EXPECT_EQ(m_shapes->GetToolTexture(kToolTextureCount), nullptr);
    ReleaseToolTextures(); // nothing held: nothing happens
}

TEST(GameDebugShapesTexGen, TheGeneratorWritesOneFileForEachSlot) {
    // The sizes must agree before the loop, which indexes both arrays with one slot number. The
    // order matters too: entry n of the generator has to be the file that slot n loads.
    ASSERT_EQ(std::size(texgen::kToolTextures), size_t(kToolTextureCount));
    for (uint32_t slot = 0; slot < kToolTextureCount; ++slot)
        EXPECT_EQ(std::string("textures/misc/") + texgen::kToolTextures[slot].name, kToolTextureNames[slot]);
}

// On the real OpenGL layer, with the generated files in a data folder of
// the test's own.
class GameDebugShapesGlTest : public ::testing::Test {
protected:
    // Runs once, ahead of the first SetUp, so the headless preparation is done before SDL's video
    // starts.
    static void SetUpTestSuite() { rend::test::PrepareHeadlessGl(); }

    void SetUp() override {
        ASSERT_TRUE(m_folder.Create("kyv-tooltex"));
        for (const texgen::ToolTexture& tool : texgen::kToolTextures) {
            gfx::ImageData image;
            image.info.width = image.info.height = texgen::kToolTextureEdge;
            // The loop below writes each pixel's lowest byte first, whatever the host's byte
            // order: 0x80402010 becomes 10, 20, 40, 80, which is blue, green, red, alpha.
            image.info.format = gfx::Format::A8R8G8B8;
            image.levels.emplace_back();
            for (uint32_t argb : texgen::ToolTexturePixels(tool))
                for (int i = 0; i < 4; ++i) image.levels[0].push_back(uint8_t(argb >> (8 * i)));
            std::vector<uint8_t> bytes;
            ASSERT_EQ(gfx::EncodeImageFile(image, gfx::ImageFileFormat::Tga, &bytes), gfx::kOk);
            m_folder.Put(std::string("textures/misc/") + tool.name + ".tga", bytes);
        }
        // Comes after the last Put, so that the index covers every file written above.
        m_folder.Index();
        // A machine without video or a suitable context skips the test instead of failing it.
        // TearDown still runs then, with m_window and m_shapes null, which is why it checks both.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no SDL video here: " << SDL_GetError();
        rend::SetDeviceKind(gfx::DeviceKind::OpenGL);
        if (!rend::Init()) GTEST_SKIP() << "no OpenGL 3.3 core context here";
        m_window = SDL_CreateWindow("tools", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(m_window, nullptr) << SDL_GetError();
        rend::SetMainWindow(m_window);
        ASSERT_TRUE(rend::CreateDevice(64, 64, false));
        m_shapes = std::make_unique<GameDebugShapes>();
    }

    void TearDown() override {
        // The textures go while the device still exists, then the device, and the window last,
        // because the OpenGL context depends on it.
        if (m_shapes) m_shapes->ReleaseToolTextures();
        if (m_window) {
            rend::Shutdown();
            rend::SetMainWindow(nullptr);
            SDL_DestroyWindow(m_window);
        }
        // The file server is shut down before the folder it serves is deleted.
        GetFileServer()->Shutdown();
        m_folder.Remove();
    }

    test::TempDataFolder m_folder;
    SDL_Window* m_window = nullptr;
    std::unique_ptr<GameDebugShapes> m_shapes;
};

TEST_F(GameDebugShapesGlTest, ToolTexturesAreLoadedHeldAndReleased) {
    ASSERT_TRUE(m_shapes->LoadToolTextures());
    for (uint32_t slot = 0; slot < kToolTextureCount; ++slot) {
        SCOPED_TRACE(kToolTextureNames[slot]);
        rend::Texture* texture = m_shapes->GetToolTexture(slot);
        ASSERT_NE(texture, nullptr);
        // One reference means the queue is the only holder and GetToolTexture adds none, so
        // callers get a borrowed pointer and must not release it.
        EXPECT_EQ(texture->refs.load(), 1);
        uint32_t width = 0, height = 0;
        rend::Texture::GetSize(texture, &width, &height);
        EXPECT_EQ(width, texgen::kToolTextureEdge) << "the generated file, not the default texture";
        EXPECT_EQ(height, texgen::kToolTextureEdge);
    }
    // A second load replaces the handles without keeping the old ones.
    ASSERT_TRUE(m_shapes->LoadToolTextures());
    for (uint32_t slot = 0; slot < kToolTextureCount; ++slot)
        EXPECT_EQ(m_shapes->GetToolTexture(slot)->refs.load(), 1);
    // Releasing empties the slots, and the second call below shows that it may be repeated;
    // TearDown relies on this when it releases once more.
    m_shapes->ReleaseToolTextures();
    for (uint32_t slot = 0; slot < kToolTextureCount; ++slot)
        EXPECT_EQ(m_shapes->GetToolTexture(slot), nullptr);
    m_shapes->ReleaseToolTextures();
}

} // namespace

// Post effects over the recording device and the script server: the script's
// life, the frame step (pick ring, exposure adaptation, motion matrix), the
// natives' recordings, messages and handles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DataFolderFixture.h"
#include "RenderTestSupport.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "script/ScriptServer.h"
#include "render/CommandStream.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/PostEffects.h"
#include "render/RenderTargets.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "support/LogCapture.h"
#include "support/ScriptEval.h"
#include "support/TempDataFolder.h"

namespace kyv::rend::test {
namespace {

using kyv::test::EvalScript;
using kyv::test::LogCapture;

// A script that notes what the engine calls.
constexpr const char* kRecordingScript = R"(
PostEffects = {}
applied = 0
function PostEffects:Initialize() initialised = (initialised or 0) + 1 end
function PostEffects:Shutdown() shutdowns = (shutdowns or 0) + 1 end
function PostEffects:Reset() resets = (resets or 0) + 1 end
function PostEffects:AfterReset() afterResets = (afterResets or 0) + 1 end
function PostEffects:SaveRuntime() end
function PostEffects:LoadRuntime() end
function PostEffects:Apply() applied = applied + 1 end
function PostEffects:SetExposurePickTexture(t) pick = t end
function PostEffects:SetMotionBlurDeltaMatrix(c0, c1, c3, length) blurLength = length end
)";

// Sets a console variable and gives back its former value, so that the fixture can restore it in
// TearDown. It returns a value, and ASSERT_ macros need a void function, so a missing variable is
// reported with EXPECT_NE and answered with 0 before the pointer is used.
float SetFloatCvar(const char* name, float value) {
    Cvar* cvar = FindCvar(name);
    EXPECT_NE(cvar, nullptr) << name;
    if (!cvar) return 0.0f;
    const float old = cvar->GetFloat();
    cvar->SetFloat(value);
    return old;
}

// The pick reader: one luminance for every pick, or a failure; the picks
// asked for are noted.
struct FakePicks {
    // The reader is installed as a plain function pointer and carries no object, so its settings
    // and its record are static. They outlive a test, which is why SetUp puts the three of them
    // back to known values.
    static inline bool readable = true;
    static inline uint32_t pixel = 0;
    static inline std::vector<Texture*> read;
    static bool Read(Texture* pick, uint32_t* pixels, uint32_t width, uint32_t height) {
        // Noted before the failure check, so a refused read counts as an attempt as well. An empty
        // list therefore means that the engine did not ask, not that the asking failed.
        read.push_back(pick);
        if (!readable) return false;
        // Every pixel gets the same value, so an average over the pick has the luminance of that
        // one pixel whatever the size of the pick.
        for (uint32_t i = 0; i < width * height; ++i) pixels[i] = pixel;
        return true;
    }
};

// The camera: a view matrix at a position, turned about Y.
struct FakeCamera {
    // Static for the same reason as the pick reader's fields: the camera source is a bare function
    // pointer. Tests move the camera by writing these between two ApplyFrame calls.
    static inline Vec3 position;
    static inline float yaw = 0.0f;
    static inline Matrix4 projection;
    static bool Get(PostEffects::CameraMatrices& out) {
        // The camera is placed in the world first and then inverted into a view matrix. The
        // translation is set after the rotation, so the position is not itself turned.
        // InverseRigid suffices because the matrix holds a rotation and a translation but no
        // scale.
        Matrix4 world = Matrix4::RotationY(yaw);
        world.SetTranslation(position);
        out.view = world.InverseRigid();
        out.projection = projection;
        return true;
    }
};

// Compares element by element with a tolerance of 1e-5, because a motion matrix made from inverted
// and multiplied matrices need not come out at exactly 0 and 1.
bool IsIdentity(const Matrix4& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(m.m[r][c] - (r == c ? 1.0f : 0.0f)) > 1e-5f) return false;
    return true;
}

// A named array with static storage, since a string literal cannot be passed directly as a
// template argument.
constexpr char kPostEffectsFolder[] = "kyv-post";

// Gives a test a recording device, a material manager, a fake pick reader and a fake camera. The
// script is not loaded by SetUp: a test calls Start with the script it wants, drives frames with
// ApplyFrame, and then looks at the script's globals through Eval and at the recorded commands
// through Recorded.
class PostEffectsTest : public DataFolderFixture<kPostEffectsFolder> {
protected:
    void SetUp() override {
        DataFolderFixture::SetUp();
        // The split-screen test relies on this size: its expected halves are 512 = 1024 / 2 wide
        // and 384 = 768 / 2 high.
        ASSERT_TRUE(CreateDevice(1024, 768, false));
        MaterialManager* manager = CreateMaterialManager();
        ASSERT_NE(manager, nullptr);
        // The built-in pattern stands in for every pattern name.
        manager->CreateDefaultMaterial();
        // The old values are kept here once. Tests that change g_exposureAuto again drop the value
        // SetFloatCvar returns, and TearDown still restores what was in force before the fixture.
        m_oldExposure = SetFloatCvar("g_exposure", 1.0f);
        m_oldAuto = SetFloatCvar("g_exposureAuto", 0.0f);
        FakePicks::readable = true;
        // A luminance of 0.25 asks for an exposure of 2 (0.5 / 0.25), so with adaptation on the
        // exposure has somewhere to go from its starting value of 1.
        FakePicks::pixel = PostEffects::PackLuminance(0.25f);
        FakePicks::read.clear();
        FakeCamera::position = Vec3();
        FakeCamera::yaw = 0.0f;
        FakeCamera::projection = Matrix4{};
        // Installed before Start, so no frame can run with another pick reader or camera source.
        PostEffects::SetPickReader(&FakePicks::Read);
        PostEffects::SetCameraSource(&FakeCamera::Get);
    }

    // Tears down in reverse order of dependence: the post effects go while the script server, the
    // material manager and the device still exist. Destroy also runs after tests that never called
    // Start and after one that already called it, so it has to accept both states.
    void TearDown() override {
        PostEffects::Destroy();
        PostEffects::SetPickReader(nullptr);
        PostEffects::SetCameraSource(nullptr);
        GetScriptServer().Shutdown();
        SetFloatCvar("g_exposure", m_oldExposure);
        SetFloatCvar("g_exposureAuto", m_oldAuto);
        DestroyMaterialManager();
        DataFolderFixture::TearDown();
    }

    // The script (none for an empty text), the server, then the engine side.
    void Start(const char* script = kRecordingScript) {
        // An empty text writes no file, which is how a test gets a missing script. Otherwise the
        // file must be in the folder before Index, and the server must be up before
        // RegisterNatives, which loads the script and calls its Initialize: tests find the state
        // initialised as soon as Start returns.
        if (*script) Folder().Put("scripts/PostEffects.lua", script);
        ASSERT_TRUE(Folder().Index());
        ASSERT_TRUE(GetScriptServer().Init()) << GetScriptServer().GetLastMessage();
        PostEffects::RegisterNatives();
    }

    // Returns the value as text. Handles are numbers in the script, so callers turn the text back
    // with std::stod before looking a handle up.
    std::string Eval(const std::string& expression) { return EvalScript(GetScriptServer(), expression); }

    // Runs a chunk that must fail; its message.
    std::string Failure(const std::string& text) {
        // A chunk that runs without an error fails the test here, and the message returned is then
        // whatever the server last held.
        EXPECT_FALSE(GetScriptServer().ExecuteString(text.c_str(), "case")) << text;
        return GetScriptServer().GetLastMessage();
    }

    // Opcodes recorded since the count `from`.
    std::vector<RenderCommand> Recorded(uint32_t from) {
        // Copies the commands from the write buffer, so the result stays as it was when more are
        // recorded. `from` must be a count taken from the same buffer with no swap in between:
        // with 10 before and 24 now, the 14 commands at indices 10 to 23 come back.
        const CommandStreamStats stats = GetCommandStreamStats();
        return std::vector<RenderCommand>(stats.writeCommands + from, stats.writeCommands + stats.writeCount);
    }
    uint32_t WriteCount() { return GetCommandStreamStats().writeCount; }

    float m_oldExposure = 1.0f;
    float m_oldAuto = 1.0f;
};

// A plain TEST, as packing and unpacking are pure arithmetic and need neither device nor script.
TEST(PostEffectsLuminanceTest, PackedPixelsUnpackToTheLuminance) {
    // One step of the red byte is 2 / 255, about 0.0078, far coarser than the tolerance. For 0.25
    // red would have to be 31.875, so the fraction has to travel in the other channels for the
    // round trip to hold.
    for (float luminance : {0.0f, 0.25f, 0.5f, 1.0f, 1.75f}) {
        SCOPED_TRACE(luminance);
        EXPECT_NEAR(PostEffects::UnpackLuminance(PostEffects::PackLuminance(luminance)), luminance, 1e-6f);
    }
    // R alone: 2 x R / 255.
    EXPECT_FLOAT_EQ(PostEffects::UnpackLuminance(0x00FF0000u), 2.0f);
    // 0x7F is 127, giving about 0.996, just under a luminance of 1: the scale covers 0 to 2 and
    // not 0 to 1.
    EXPECT_FLOAT_EQ(PostEffects::UnpackLuminance(0x007F0000u), 2.0f * 127.0f / 255.0f);
}

TEST_F(PostEffectsTest, ExposureAdaptsTowardTheClampedTarget) {
    struct Case {
        const char* what;
        float luminance, current, seconds, expected;
    };
    // The expected values follow current + 0.8 x (target - current) x seconds, where the target is
    // 0.5 / luminance held within 0.25 to 8 and the time is held within 0 to 0.1 s. Going down is
    // twice as fast: from 4 toward 2 in 0.1 s the change is 2 x 0.8 x -2 x 0.1 = -0.32, giving
    // 3.68. A luminance of 0 has no quotient and counts as the upper limit of 8.
    const Case cases[] = {
        {"target 2, first step at 60 fps", 0.25f, 1.0f, 1.0f / 60.0f, 1.0f + 0.8f * 1.0f / 60.0f},
        {"target 20 clamped to 8", 0.025f, 1.0f, 0.1f, 1.0f + 0.8f * 7.0f * 0.1f},
        {"target 0.1 clamped to 0.25", 5.0f, 0.2f, 0.1f, 0.2f + 0.8f * 0.05f * 0.1f},
        {"a 0.5 s frame adapts as 0.1 s", 0.25f, 1.0f, 0.5f, 1.0f + 0.8f * 1.0f * 0.1f},
        {"above the target at double rate", 0.25f, 4.0f, 0.1f, 4.0f + 2.0f * 0.8f * -2.0f * 0.1f},
        {"a black pick asks for the largest target", 0.0f, 1.0f, 0.1f, 1.0f + 0.8f * 7.0f * 0.1f},
        {"a negative frame time does not move it", 0.25f, 1.0f, -1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(PostEffects::AdaptExposure(c.current, c.luminance, c.seconds), c.expected, 1e-5f);
    }
}

TEST_F(PostEffectsTest, TheFirstApplyAfterInitializeDoesNothing) {
    Start();
    ASSERT_TRUE(PostEffects::GetState().initialised);
    const uint32_t before = WriteCount();
    PostEffects::ApplyFrame(1.0f / 60.0f);
    EXPECT_EQ(Eval("applied"), "0");
    // The skipped frame must leave the command stream untouched too, not merely leave out the
    // script's Apply.
    EXPECT_EQ(WriteCount(), before);
    PostEffects::ApplyFrame(1.0f / 60.0f);
    EXPECT_EQ(Eval("applied"), "1");
    // A reload runs the file again (the counter starts over), initialises
    // and skips the next frame again.
    PostEffects::Reload();
    // Running the file again resets `applied`, which it assigns outright, but `initialised` and
    // `shutdowns` are counted up from their old values. They survive because the reload keeps the
    // same script state, so one Shutdown and two Initialize calls show.
    EXPECT_EQ(Eval("shutdowns .. ' ' .. initialised"), "1 2");
    PostEffects::ApplyFrame(1.0f / 60.0f);
    EXPECT_EQ(Eval("applied"), "0");
    PostEffects::ApplyFrame(1.0f / 60.0f);
    EXPECT_EQ(Eval("applied"), "1");
}

TEST_F(PostEffectsTest, AMissingScriptIsLoggedAndFramesGoOn) {
    // Created before Start, because the message is logged while the natives are registered and the
    // script is loaded.
    LogCapture log;
    Start("");
    EXPECT_TRUE(log.Contains("Can't load post effects script file 'scripts/PostEffects.lua'"));
    EXPECT_FALSE(PostEffects::GetState().initialised);
    const uint32_t before = WriteCount();
    // Five frames are as many as a working script needs for the first pick to be read: one
    // skipped, three that fill the ring, and one that reads. Fewer would leave the list of reads
    // empty in any case.
    for (int frame = 0; frame < 5; ++frame) PostEffects::ApplyFrame(1.0f / 60.0f);
    EXPECT_EQ(WriteCount(), before);
    EXPECT_TRUE(FakePicks::read.empty());
}

// The first frame is skipped and the other two both reach Apply, although SetExposurePickTexture
// raises an error just before. The script also lacks methods that the recording script has, such
// as SetMotionBlurDeltaMatrix, and that must not stop the frame either.
TEST_F(PostEffectsTest, AFailingMethodIsReportedAndTheFrameGoesOn) {
    Start("PostEffects = {}\n"
          "function PostEffects:Initialize() end\n"
          "function PostEffects:SetExposurePickTexture(t) error('pick broke') end\n"
          "function PostEffects:Apply() applied = (applied or 0) + 1 end\n");
    PostEffects::ApplyFrame(0.01f);
    PostEffects::ApplyFrame(0.01f);
    PostEffects::ApplyFrame(0.01f);
    EXPECT_EQ(Eval("applied"), "2");
}

TEST_F(PostEffectsTest, ThePickIsReadThreeFramesAfterTheScriptRenderedIt) {
    // Turned on before the frames run: with the fixture's setting of 0 the picks would be measured
    // but g_exposure would stay as set by hand.
    SetFloatCvar("g_exposureAuto", 1.0f);
    Start();
    PostEffects::ApplyFrame(0.01f); // skipped
    // The handle the script was given in each of the three frames, kept as text to be compared
    // with what later frames hand out.
    std::vector<std::string> handed;
    for (int frame = 0; frame < 3; ++frame) {
        PostEffects::ApplyFrame(0.01f);
        handed.push_back(Eval("pick"));
    }
    // Nothing rendered into the ring yet: nothing read, nothing adapted.
    EXPECT_TRUE(FakePicks::read.empty());
    EXPECT_FLOAT_EQ(PostEffects::GetState().adaptedExposure, 1.0f);
    EXPECT_NE(handed[0], handed[1]);
    EXPECT_NE(handed[1], handed[2]);

    // The fourth frame after the skipped one comes back to the first texture of the ring. It is
    // read before being handed to the script again, otherwise the new rendering would replace the
    // measurement.
    PostEffects::ApplyFrame(0.01f);
    ASSERT_EQ(FakePicks::read.size(), 1u);
    EXPECT_EQ(Eval("pick"), handed[0]); // handed again once read
    // The fake notes texture pointers while the script sees numbers, so the handle is looked up to
    // show that both mean the same texture.
    EXPECT_EQ(FakePicks::read[0], PostEffects::LookupTexture(std::stod(handed[0])));
    EXPECT_NEAR(PostEffects::GetState().luminance, 0.25f, 1e-6f);
    // The target is 0.5 / 0.25 = 2, so one step of 0.01 s from 1 gives 1 + 0.8 x (2 - 1) x 0.01 =
    // 1.008. The same number must appear in the state and in g_exposure, which is what drawing
    // uses.
    const float adapted = 1.0f + 0.8f * 1.0f * 0.01f;
    EXPECT_NEAR(PostEffects::GetState().adaptedExposure, adapted, 1e-5f);
    EXPECT_NEAR(FindCvar("g_exposure")->GetFloat(), adapted, 1e-5f);

    // An unreadable pick keeps the last measurement.
    FakePicks::readable = false;
    // The pixel changes together with the failure, so a reader result used by mistake would show
    // up as a luminance of 1. That would ask for a target of 0.5 and lower the exposure; with the
    // kept 0.25 the target stays 2 and the exposure goes on rising from 1.008.
    FakePicks::pixel = PostEffects::PackLuminance(1.0f);
    PostEffects::ApplyFrame(0.01f);
    EXPECT_NEAR(PostEffects::GetState().luminance, 0.25f, 1e-6f);
    EXPECT_GT(PostEffects::GetState().adaptedExposure, adapted);
}

TEST_F(PostEffectsTest, ACameraCutGivesTheIdentityMotionMatrix) {
    struct Case {
        const char* what;
        Vec3 to;
        float yaw;
        bool identity;
    };
    // The cases lie on either side of the limits for a cut. A jump of 20 units or a turn of 1.5708
    // radians (90 degrees) in one frame counts as a cut, while 2 units or 0.2 radians (about 11
    // degrees) is movement to blur. Standing still gives the identity without being a cut.
    const Case cases[] = {
        {"standing still", Vec3(0, 0, 0), 0.0f, true},
        {"a 20-unit jump", Vec3(20, 0, 0), 0.0f, true},
        {"a 2-unit step", Vec3(2, 0, 0), 0.0f, false},
        {"a quarter turn", Vec3(0, 0, 0), 1.5708f, true},
        {"a small turn", Vec3(0, 0, 0), 0.2f, false},
    };
    Start();
    PostEffects::ApplyFrame(0.02f); // skipped
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case begins with a frame at the same base pose, so the previous camera is known
        // whatever the case before left behind. The return to it may itself be a cut, which is why
        // the matrix is checked after the second frame and not after this one.
        FakeCamera::position = Vec3(5, 1, 5);
        FakeCamera::yaw = 0.0f;
        PostEffects::ApplyFrame(0.02f);
        FakeCamera::position = Vec3(5, 1, 5) + c.to;
        FakeCamera::yaw = c.yaw;
        PostEffects::ApplyFrame(0.02f);
        EXPECT_EQ(IsIdentity(PostEffects::GetState().motionMatrix), c.identity);
    }
    // The length: factor x (1/30) / (the previous frame time + 1e-6).
    EXPECT_NEAR(PostEffects::GetState().motionLength, 1.3f / 30.0f / 0.020001f, 1e-3f);
    // With frames of 0.02 s the length is 0.04333 / 0.020001, about 2.167. The script must be
    // handed the same length as the state holds.
    EXPECT_NEAR(std::stof(Eval("blurLength")), 1.3f / 30.0f / 0.020001f, 1e-3f);
}

TEST_F(PostEffectsTest, TheHistogramCountsThePickAndIsDrawn) {
    Cvar* show = FindCvar("g_showHistogram");
    ASSERT_NE(show, nullptr);
    // Switched on before the script starts, so the first frame that is not skipped already draws
    // the histogram. The loop below expects a drawing from each of those frames.
    show->SetInt(1);
    Start("PostEffects = {}\n"
          "function PostEffects:Initialize() end\n"
          "function PostEffects:SetHistogramPickTexture(draw, pick) drawName = GetTextureName(draw) end\n");
    FakePicks::pixel = 0x00404040u; // grey 64: luminance bin int(63.99) = 63
    for (int frame = 0; frame < 5; ++frame) PostEffects::ApplyFrame(0.01f);
    // Switched off before the checks, because a failed ASSERT leaves the test at once and the
    // fixture does not restore this variable.
    show->SetInt(0);
    EXPECT_EQ(Eval("drawName"), "dyntexture_HistogramDraw");
    Texture* bars = nullptr;
    for (uint32_t i = 0; i < GetTextureCount(); ++i) {
        Texture* t = GetTextureAt(i);
        // The slots of the texture list can be empty, and textures can be without a map, so both
        // are tested before the name is read. The width of 256 gives one column to each possible
        // byte value.
        if (t && t->map && t->map->name == "dyntexture_HistogramDraw" && t->map->desc.width == 256) bars = t;
    }
    ASSERT_NE(bars, nullptr);
    gfx::LockedRect locked;
    auto* texture = static_cast<gfx::Texture*>(bars->map->texture);
    ASSERT_TRUE(gfx::Succeeded(texture->LockRect(0, &locked, nullptr, gfx::kLockReadOnly)));
    const auto* bytes = static_cast<const uint8_t*>(locked.bits);
    uint32_t lit = 0;
    // Counts the non-zero bytes of the first row, 256 columns of 4 bytes. A uniform grey falls
    // into one bin per channel, so four bytes are lit: blue, green and red in column 64 and the
    // luminance in the fourth byte of column 63, where 63.99 is cut down to 63.
    for (uint32_t i = 0; i < 1024; ++i) lit += bytes[i] != 0;
    EXPECT_EQ(lit, 4u);
    EXPECT_EQ(bytes[64 * 4 + 0], 255); // blue
    EXPECT_EQ(bytes[64 * 4 + 1], 255); // green
    EXPECT_EQ(bytes[64 * 4 + 2], 255); // red
    EXPECT_EQ(bytes[63 * 4 + 3], 255); // luminance
    texture->UnlockRect(0);
    // Drawn as a debug texture rectangle with its luminance marker.
    size_t textures = 0, markers = 0;
    // Reads from the start of the write buffer: the buffers are never swapped in this test, so the
    // records of all five frames are still there.
    for (const RenderCommand& c : Recorded(0)) {
        textures += c.opcode == kDebugTexture2DOpcode;
        markers += c.opcode == 57;
    }
    EXPECT_EQ(textures, 4u); // every frame but the skipped one
    EXPECT_EQ(markers, 4u);
}

TEST_F(PostEffectsTest, ADeviceResetCallsAfterResetOnTheNextFrame) {
    Start();
    // One frame is skipped and two hand out a pick, so at the moment of the reset the ring holds
    // two picks not yet read.
    for (int frame = 0; frame < 3; ++frame) PostEffects::ApplyFrame(0.01f); // two picks rendered
    KernelEvent event;
    event.id = kEventDeviceAfterReset;
    // Sent through the kernel as the device would announce it, so the test also covers the
    // subscription. The handler just sets a flag; the script's AfterReset runs in the next
    // ApplyFrame, which clears the flag.
    GetKernel()->Send(Kernel::kAllSubscribers, event);
    EXPECT_TRUE(PostEffects::GetState().deviceResetSeen);
    PostEffects::ApplyFrame(0.01f);
    EXPECT_EQ(Eval("afterResets"), "1");
    EXPECT_FALSE(PostEffects::GetState().deviceResetSeen);
    // The picks rendered before the reset are not read: the reset emptied them.
    PostEffects::ApplyFrame(0.01f);
    // Without the reset, the first of the two earlier picks would have come due one frame before
    // this. Reading stays off until the ring has gone round again: three frames after the reset
    // hand out picks, and the fourth reads.
    PostEffects::ApplyFrame(0.01f);
    EXPECT_TRUE(FakePicks::read.empty());
    PostEffects::ApplyFrame(0.01f);
    EXPECT_EQ(FakePicks::read.size(), 1u);
}

TEST_F(PostEffectsTest, SetPinsTakesBackTheFourteenPinsGetPinsGave) {
    Start();
    ASSERT_EQ(Eval("type(CreateMaterial('anything'))"), "number");
    ASSERT_TRUE(GetScriptServer().ExecuteString("m = CreateMaterial('anything')"));
    MaterialInstance* instance = PostEffects::LookupMaterial(std::stod(Eval("m")));
    ASSERT_NE(instance, nullptr);
    // All bits set, two alternating patterns that are each other's complement, and a sparse one
    // with bits 31 and 8. Together they show a bit that is lost, stuck or moved into a
    // neighbouring field.
    for (uint32_t pins : {0xFFFFFFFFu, 0x5A5A5A5Au, 0xA5A5A5A5u, 0x80000100u}) {
        SCOPED_TRACE(pins);
        instance->pins = pins;
        const uint32_t from = WriteCount();
        // GetPins stands last in the argument list, so Lua passes on all the values it returns. In
        // any other place they would be cut down to the first.
        ASSERT_TRUE(GetScriptServer().ExecuteString("SetPins(m, GetPins(m))"));
        const std::vector<RenderCommand> recorded = Recorded(from);
        ASSERT_EQ(recorded.size(), 14u);
        // Cubepass and NotDraw are not among the fourteen, so their bits are taken over from the
        // start. The others begin at zero and must be filled in by the recorded commands,
        // otherwise the comparison at the end fails.
        uint32_t rebuilt = pins & (PinFieldMask(PIN_Cubepass) | PinFieldMask(PIN_NotDraw));
        for (const RenderCommand& c : recorded) {
            EXPECT_EQ(c.opcode, uint32_t(RenderOp::SetPin));
            EXPECT_EQ(RenderCommand::ToPointer<MaterialInstance>(c.p1), instance);
            EXPECT_NE(c.p2, uintptr_t(PIN_Cubepass));
            EXPECT_NE(c.p2, uintptr_t(PIN_NotDraw));
            // Replays the command on a plain word: P2 names the pin and P3 holds its value. For
            // the pattern with all bits set, equality at the end also shows that the sixteen pins
            // cover all 32 bits.
            SetPinBits(uint32_t(c.p3), uint32_t(c.p2), rebuilt);
        }
        EXPECT_EQ(rebuilt, pins);
    }
}

TEST_F(PostEffectsTest, NativesRefuseMissingArgumentsKindsAndParameterNames) {
    Start();
    // Live handles of both kinds, so that a call below is refused for the argument under test and
    // not for a bad handle.
    ASSERT_TRUE(GetScriptServer().ExecuteString("m = CreateMaterial('anything') t = CreateRtTexture(16, 16)"));
    struct Case {
        const char* call;
        const char* message;
    };
    // The argument numbers in the messages count from zero: in SetTexParam(m, 7, t) the 7 is
    // argument #1. An explicit nil counts as an argument, so it gives a type message and not a
    // count message. A handle is a number, hence "float expected" for 'm'. Handles also carry
    // their kind: a live material is unknown as a texture, and the other way round.
    const Case cases[] = {
        {"DrawFullscreen()", "Not enough arguments: 1 expected, but got just 0"},
        {"CreateRtTexture(16)", "Not enough arguments: 2 expected, but got just 1"},
        {"SetFloat4Param(m, 'UserParam0_Float4', 1, 2, 3)", "Not enough arguments: 6 expected, but got just 5"},
        {"SetTexParam(m, 7, t)", "Bad #1 argument type: string expected"},
        {"SetFloatParam('m', 'UserParam0_Float', 1)", "Bad #0 argument type: float expected"},
        {"CreateFileTexture(nil)", "Bad #0 argument type: string expected"},
        {"SetTexParam(m, 'Nope', t)", "SetTexParam: invalid input parameter name 'Nope'"},
        {"GetTexParam(m, 'Nope')", "GetTexParam: invalid input parameter name 'Nope'"},
        {"SetFloatParam(m, 'Nope', 1)", "SetFloatParam: invalid input parameter name 'Nope'"},
        {"SetFloat3Param(m, 'Nope', 1, 2, 3)", "SetFloat3Param: invalid input parameter name 'Nope'"},
        {"GetFloat3Param(m, 'Nope')", "GetFloat3Param: invalid input parameter name 'Nope'"},
        {"SetFloat4Param(m, 'Nope', 1, 2, 3, 4)", "SetFloat4Param: invalid input parameter name 'Nope'"},
        {"GetFloat4Param(m, 'Nope')", "GetFloat4Param: invalid input parameter name 'Nope'"},
        {"SetColorParam(m, 'Nope', 0)", "SetColorParam: invalid input parameter name 'Nope'"},
        {"SetPin(m, 'Nope', 1)", "SetPin: invalid pin name 'Nope'"},
        {"DrawFullscreen(m, 3)", "DrawFullscreen: invalid player 3"},
        {"SetTextureWrapping(t, 4)", "SetTextureWrapping: invalid wrap mode 4"},
        {"GetTextureName(m)", "GetTextureName: stale or unknown texture handle"},
        {"DrawFullscreen(t)", "DrawFullscreen: stale or unknown material handle"},
        {"GetTextureName(12345.5)", "GetTextureName: stale or unknown texture handle"},
    };
    const uint32_t before = WriteCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_NE(Failure(c.call).find(c.message), std::string::npos) << GetScriptServer().GetLastMessage();
    }
    // A refused call must check its arguments before it records anything, so that no half-finished
    // command reaches the renderer.
    EXPECT_EQ(WriteCount(), before);
}

TEST_F(PostEffectsTest, ADestroyedHandleStaysStaleWhenItsSlotIsReused) {
    Start();
    // The literals join into one chunk, and Lua needs no separator between statements but a blank.
    // Destroying before creating gives `new` the chance to take over the slot of `old`.
    ASSERT_TRUE(GetScriptServer().ExecuteString("old = CreateRtTexture(16, 16) DestroyTexture(old) "
                                                "new = CreateRtTexture(8, 8) "
                                                "m = CreateMaterial('anything') DestroyMaterial(m)"));
    EXPECT_NE(Eval("old"), Eval("new"));
    // The old number must lead to nothing, not to the texture that came later. The script can keep
    // such numbers as long as it likes, so a reused slot has to give a different handle.
    EXPECT_EQ(PostEffects::LookupTexture(std::stod(Eval("old"))), nullptr);
    EXPECT_NE(PostEffects::LookupTexture(std::stod(Eval("new"))), nullptr);
    for (const char* call : {"GetTextureName(old)", "DestroyTexture(old)", "SetTexParam(new, 'DiffuseSampler', old)"}) {
        SCOPED_TRACE(call);
        EXPECT_NE(Failure(call).find("stale or unknown"), std::string::npos);
    }
    EXPECT_NE(Failure("DestroyMaterial(m)").find("DestroyMaterial: stale or unknown material handle"),
              std::string::npos);
}

TEST_F(PostEffectsTest, RenderTargetsComeAtTheirSizeOrAs32By32) {
    Start();
    struct Case {
        const char* create;
        uint32_t width, height;
    };
    // A size that cannot be made falls back to 32 x 32 in both directions: for (0, 16) the valid
    // height of 16 is dropped as well.
    const Case cases[] = {
        {"CreateRtTexture(64, 16)", 64, 16},
        {"CreateRtTexture(128, 64, true)", 128, 64},
        {"CreateRtTexture(0, 16)", 32, 32},
        {"CreateRtTexture(100000, 16)", 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.create);
        // Evaluating the expression creates the target. The handle comes back as text and is put
        // into another expression below, so that text has to give the same number again.
        const std::string handle = Eval(c.create);
        Texture* texture = PostEffects::LookupTexture(std::stod(handle));
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(texture->map, nullptr);
        EXPECT_EQ(texture->map->desc.width, c.width);
        EXPECT_EQ(texture->map->desc.height, c.height);
        EXPECT_EQ(texture->AddressU(), uint32_t(TADDR_Clamp));
        EXPECT_EQ(Eval("GetTextureName(" + handle + ")"), "dyntexture_PostEffect_");
    }
    // Re-creation keeps the handle; shared targets are not re-made.
    ASSERT_TRUE(GetScriptServer().ExecuteString("t = CreateRtTexture(16, 16) RecreateRtTexture(t, 48, 24)"));
    Texture* texture = PostEffects::LookupTexture(std::stod(Eval("t")));
    ASSERT_NE(texture, nullptr);
    // The lookup uses the handle from before the re-creation, so the new size shows that the
    // texture changed behind an unchanged number.
    EXPECT_EQ(texture->map->desc.width, 48u);
    EXPECT_NE(Failure("RecreateRtTexture(GetBackBufferTexture(), 8, 8)").find("not a post-effect render target"),
              std::string::npos);
    EXPECT_EQ(PostEffects::LookupTexture(std::stod(Eval("GetBackBufferTexture()"))), GetNamedTarget(TARGET_BackBuffer));
}

// The heat-haze target is the scene's: the native finds it by name while a
// holder keeps it, and answers nil before it is made and after it is gone.
TEST_F(PostEffectsTest, GetHeatHazeRtAnswersTheHeldHeatHazeTarget) {
    Start();
    EXPECT_EQ(Eval("GetHeatHazeRt()"), "nil");
    Texture* other = nullptr;
    // A decoy whose name begins with the wanted one. It exists before the real target, so a search
    // by prefix would find it first.
    AssignTexture(other, CreateDynamicTexture("HeatHazeX", 32, 32, DYNTEX_TargetA8R8G8B8, false));
    Texture* held = nullptr;
    AssignTexture(held, CreateDynamicTexture("HeatHaze", 64, 32, DYNTEX_TargetA8R8G8B8, false));
    ASSERT_NE(held, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(GetScriptServer().ExecuteString("h = GetHeatHazeRt()"));
    EXPECT_EQ(PostEffects::LookupTexture(std::stod(Eval("h"))), held);
    // The script's handle keeps the target alive past the scene's release.
    AssignTexture(held, nullptr);
    EXPECT_EQ(Eval("GetHeatHazeRt() == h"), "true");
    // The handle was given out twice, at the assignment to `h` and in the comparison, and each of
    // these holds the target. It takes two DestroyTexture calls to let go, after which the name is
    // no longer found.
    ASSERT_TRUE(GetScriptServer().ExecuteString("DestroyTexture(h) DestroyTexture(h)"));
    EXPECT_EQ(Eval("GetHeatHazeRt()"), "nil");
    AssignTexture(other, nullptr);
}

TEST_F(PostEffectsTest, NativesRecordTheirCommands) {
    Start();
    ASSERT_TRUE(GetScriptServer().ExecuteString("m = CreateMaterial('anything') a = CreateRtTexture(16, 16) "
                                                "b = CreateRtTexture(16, 16)"));
    MaterialInstance* instance = PostEffects::LookupMaterial(std::stod(Eval("m")));
    Texture* a = PostEffects::LookupTexture(std::stod(Eval("a")));
    Texture* b = PostEffects::LookupTexture(std::stod(Eval("b")));
    struct Case {
        const char* call;
        std::vector<RenderOp> ops;
    };
    // SetFloat3Param records the same SetFloat4 command as its four-value sibling. Calls that open
    // something are paired with their closing call in the same chunk, so no case leaves a render
    // target or a state pushed for the next one.
    const Case cases[] = {
        {"DrawFullscreen(m)", {RenderOp::Draw}},
        {"SetTexParam(m, 'DiffuseSampler', a)", {RenderOp::SetTexture}},
        {"SetFloatParam(m, 'UserParam0_Float', 0.5)", {RenderOp::SetFloat}},
        {"SetFloat3Param(m, 'UserParam0_Float4', 1, 2, 3)", {RenderOp::SetFloat4}},
        {"SetPin(m, 'Transparent', 1)", {RenderOp::SetPin}},
        {"CopyFromRt(a)", {RenderOp::ResolveToTexture}},
        {"TexCopy(a, b)", {RenderOp::CopyTexture}},
        {"StartRenderToTexture(a) FinishRenderToTexture()", {RenderOp::BeginRenderToTex, RenderOp::EndRenderToTex}},
        {"PushBlendMode(3) PopBlendMode()", {RenderOp::PushState, RenderOp::PopState}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const uint32_t from = WriteCount();
        ASSERT_TRUE(GetScriptServer().ExecuteString(c.call)) << GetScriptServer().GetLastMessage();
        const std::vector<RenderCommand> recorded = Recorded(from);
        ASSERT_EQ(recorded.size(), c.ops.size());
        for (size_t i = 0; i < recorded.size(); ++i) EXPECT_EQ(recorded[i].opcode, uint32_t(c.ops[i]));
        // Draws hold the instance in P2, value changes in P1.
        const uintptr_t held = recorded[0].opcode == uint32_t(RenderOp::Draw) ? recorded[0].p2 : recorded[0].p1;
        // The check stops at SetFloat4 because later commands such as CopyTexture carry textures
        // in these fields, not the material instance.
        if (recorded[0].opcode <= uint32_t(RenderOp::SetFloat4)) {
            EXPECT_EQ(RenderCommand::ToPointer<MaterialInstance>(held), instance);
        }
    }
    // TexCopy(src, dest): source in P1, target in P2.
    uint32_t from = WriteCount();
    ASSERT_TRUE(GetScriptServer().ExecuteString("TexCopy(a, b)"));
    EXPECT_EQ(RenderCommand::ToPointer<Texture>(Recorded(from)[0].p1), a);
    EXPECT_EQ(RenderCommand::ToPointer<Texture>(Recorded(from)[0].p2), b);
    // A colour becomes (R, G, B, A) / 255.
    from = WriteCount();
    // The colour is 0xAARRGGBB, so 0x80FF0033 gives red 1, green 0, blue 51 / 255 = 0.2 and alpha
    // 128 / 255, about 0.502. With its top bit set the number is larger than a signed 32-bit
    // integer holds, so it must be converted as unsigned.
    ASSERT_TRUE(GetScriptServer().ExecuteString("SetColorParam(m, 'UserParam0_Float4', 0x80FF0033)"));
    const RenderCommand colour = Recorded(from)[0];
    // Four floats do not fit into the command itself: P3 holds the index of a data unit, which is
    // looked up here.
    const CommandUnit* unit = GetCommandData(uint32_t(colour.p3));
    ASSERT_NE(unit, nullptr);
    EXPECT_FLOAT_EQ(unit->f[0], 1.0f);
    EXPECT_FLOAT_EQ(unit->f[1], 0.0f);
    EXPECT_FLOAT_EQ(unit->f[2], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(unit->f[3], 0x80 / 255.0f);
}

TEST_F(PostEffectsTest, DrawFullscreenForAPlayerFollowsTheSplitScreenMode) {
    Start();
    ASSERT_TRUE(GetScriptServer().ExecuteString("m = CreateMaterial('anything')"));
    Cvar* mode = FindCvar("r_splitScreenMode");
    ASSERT_NE(mode, nullptr);
    struct Case {
        int32_t mode;
        int player;
        size_t records;
        uint32_t x, y, width, height;
    };
    // Without a split, player 2 gets the whole screen and a single Draw. Mode 1 puts the players
    // side by side, so player 2 starts at x = 512; mode 2 stacks them, so player 2 starts at y =
    // 384. A split draw has three records: viewport, draw, viewport again.
    const Case cases[] = {
        {0, 2, 1, 0, 0, 0, 0},
        {1, 1, 3, 0, 0, 512, 768},
        {1, 2, 3, 512, 0, 512, 768},
        {2, 2, 3, 0, 384, 1024, 384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " player " << c.player);
        mode->SetInt(c.mode);
        const uint32_t from = WriteCount();
        ASSERT_TRUE(GetScriptServer().ExecuteString(("DrawFullscreen(m, " + std::to_string(c.player) + ")").c_str()));
        const std::vector<RenderCommand> recorded = Recorded(from);
        ASSERT_EQ(recorded.size(), c.records);
        if (c.records == 1) continue;
        EXPECT_EQ(recorded[0].opcode, uint32_t(RenderOp::SetViewport));
        const CommandUnit* unit = GetCommandData(uint32_t(recorded[0].p1));
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->u[0], c.x);
        EXPECT_EQ(unit->u[1], c.y);
        EXPECT_EQ(unit->u[2], c.width);
        EXPECT_EQ(unit->u[3], c.height);
        EXPECT_EQ(recorded[1].opcode, uint32_t(RenderOp::Draw));
        EXPECT_EQ(recorded[2].opcode, uint32_t(RenderOp::SetViewport));
    }
    // The fixture does not save this variable, so it is put back here for the tests that follow.
    mode->SetInt(0);
}

TEST_F(PostEffectsTest, DestroyReleasesWhatTheScriptStillHolds) {
    Start();
    ASSERT_TRUE(GetScriptServer().ExecuteString("for i = 1, 5 do CreateRtTexture(16, 16) end "
                                                "CreateMaterial('anything')"));
    // Five targets and one material. The engine's own three picks are not counted here, though
    // they do appear in the texture count below.
    EXPECT_EQ(PostEffects::GetLiveObjectCount(), 6u);
    const uint32_t textures = GetTextureCount();
    PostEffects::Destroy();
    EXPECT_EQ(PostEffects::GetLiveObjectCount(), 0u);
    EXPECT_EQ(GetTextureCount(), textures - 5 - 3); // the five targets and the three picks
}

// The last full-screen draw the script's Apply makes onto the screen writes
// the gamma ramp (opcode 59); draws into a texture do not count, and half the
// screen drawn after it leaves no draw to write it.
TEST_F(PostEffectsTest, TheLastWholeScreenDrawOfApplyWritesTheGammaRamp) {
    // Apply calls the global `body`, which Lua looks up at the time of the call. A case can
    // therefore replace the drawing by defining `body` anew, with no reload and no further skipped
    // frame.
    Start(R"(
PostEffects = {}
function PostEffects:Initialize() m = CreateMaterial('anything') t = CreateRtTexture(16, 16) end
function PostEffects:Shutdown() end
function PostEffects:Apply() body() end
function body() end
)");
    Cvar* split = FindCvar("r_splitScreenMode");
    ASSERT_NE(split, nullptr);
    struct Case {
        const char* body;
        int32_t splitMode;
        std::vector<RenderOp> draws; // the frame's draws in order
    };
    const uint32_t draw = uint32_t(RenderOp::Draw);
    const uint32_t ramp = uint32_t(RenderOp::DrawGammaRamp);
    // In the fourth case the ramp goes to the earlier draw, since the later one fills a texture.
    // In the sixth no draw may write it: the ramp on the first would be covered in one half by the
    // second, and the second reaches one half only. With the order reversed the whole-screen draw
    // comes last and takes it.
    const Case cases[] = {
        {"", 0, {}},
        {"DrawFullscreen(m)", 0, {RenderOp::DrawGammaRamp}},
        {"DrawFullscreen(m) DrawFullscreen(m)", 0, {RenderOp::Draw, RenderOp::DrawGammaRamp}},
        {"DrawFullscreen(m) StartRenderToTexture(t) DrawFullscreen(m) FinishRenderToTexture()", 0,
         {RenderOp::DrawGammaRamp, RenderOp::Draw}},
        {"StartRenderToTexture(t) DrawFullscreen(m) FinishRenderToTexture()", 0, {RenderOp::Draw}},
        {"DrawFullscreen(m) DrawFullscreen(m, 1)", 1, {RenderOp::Draw, RenderOp::Draw}},
        {"DrawFullscreen(m, 1) DrawFullscreen(m)", 1, {RenderOp::Draw, RenderOp::DrawGammaRamp}},
        {"DrawFullscreen(m, 2)", 0, {RenderOp::DrawGammaRamp}}, // whole screen without a split
    };
    PostEffects::ApplyFrame(1.0f / 60.0f); // the first frame after Initialize is skipped
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        split->SetInt(c.splitMode);
        ASSERT_TRUE(GetScriptServer().ExecuteString((std::string("function body() ") + c.body + " end").c_str()));
        const uint32_t from = WriteCount();
        PostEffects::ApplyFrame(1.0f / 60.0f);
        std::vector<RenderOp> draws;
        // Keeps the two kinds of draw and drops the viewport and render-target commands between
        // them, so the table can list draws alone.
        for (const RenderCommand& command : Recorded(from))
            if (command.opcode == draw || command.opcode == ramp) draws.push_back(RenderOp(command.opcode));
        EXPECT_EQ(draws, c.draws);
    }
    split->SetInt(0);
}

} // namespace
} // namespace kyv::rend::test

// The render device over the recording device: creation and presentation
// parameters, formats, multisampling, gamma, the reset protocol, the frame,
// display modes, the cursor and the error texts.
#include <cstring>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "platform/gfx/GfxImage.h"

namespace kyv::rend {
// Declared by hand, so the type and the namespace have to stay those of the definition, or the
// test no longer links to the same cvar.
extern Cvar g_cvarShadersQuality; // RenderTargets.cpp
}

namespace kyv::rend::test {
namespace {

// Cvars that other render parts and the game own; declared here so the
// preset and the format choice have something to read.
Cvar& s_shadersQuality = g_cvarShadersQuality; // owned by the render targets

// Adds nothing to the common fixture but a name of its own, under which these tests are grouped
// and from which DeviceClientTest derives.
class RenderDeviceTest : public RenderFixture {};

TEST_F(RenderDeviceTest, CreatesTheDeviceWithThePresentationParametersOfTheCvars) {
    // 50 x 50 is below the smallest size, so both cvars and the back buffer must come out at 128.
    ASSERT_TRUE(CreateDevice(50, 50, false));
    // The cvars clamp the start-up size.
    EXPECT_EQ(g_cvarWidth.GetInt(), 128);
    EXPECT_EQ(g_cvarHeight.GetInt(), 128);
    const PresentParams& p = m_object->lastParams;
    EXPECT_EQ(p.backBufferWidth, 128u);
    EXPECT_EQ(p.backBufferHeight, 128u);
    EXPECT_EQ(p.backBufferFormat, Format::X8R8G8B8);
    EXPECT_EQ(p.backBufferCount, 1u);
    // The back buffer itself has one sample. Multisampling belongs to the scene targets, whose
    // colour surface is checked for two samples below.
    EXPECT_EQ(p.multiSampleType, 0u);
    EXPECT_EQ(p.multiSampleQuality, 0u);
    EXPECT_EQ(p.swapEffect, SwapEffect::Discard);
    EXPECT_TRUE(p.windowed);
    EXPECT_TRUE(p.enableAutoDepthStencil);
    EXPECT_EQ(p.autoDepthStencilFormat, Format::D24X8);
    EXPECT_EQ(p.flags, 0u);
    EXPECT_EQ(p.fullScreenRefreshRate, 0u);
    EXPECT_EQ(p.presentationInterval, kPresentIntervalImmediate);
    // The recorded flags are compared whole, so an extra creation flag would fail too.
    EXPECT_EQ(m_object->lastFlags, kCreateHardwareVertexProcessing | kCreatePureDevice | kCreateFpuPreserve);
    EXPECT_EQ(m_object->createCalls, 1u);

    // Scene targets at the cvar size, the device's own surfaces fetched.
    ASSERT_NE(Globals().sceneColor, nullptr);
    ASSERT_NE(Globals().sceneDepth, nullptr);
    EXPECT_NE(Globals().backBuffer, nullptr);
    EXPECT_NE(Globals().backBufferDepth, nullptr);
    SurfaceDesc d;
    Globals().sceneColor->GetDesc(&d);
    EXPECT_EQ(d.width, 128u);
    EXPECT_EQ(d.multiSampleType, 2u); // the medium preset's "2xMSAA"
    Globals().sceneDepth->GetDesc(&d);
    EXPECT_EQ(d.format, Format::D24X8);

    // The viewport of the video mode and the render synchronisation before it.
    Viewport vp;
    Dev()->GetViewport(&vp);
    EXPECT_EQ(vp.width, 128u);
    EXPECT_EQ(vp.height, 128u);
    // Masks one bit and leaves the others open, since creation may mark further global parameters
    // dirty.
    EXPECT_EQ(Globals().globalParamsDirty & (1u << 4), 1u << 4);
    // Guards the call of front below, which is undefined on an empty list.
    ASSERT_FALSE(m_spy.ids.empty());
    EXPECT_EQ(m_spy.ids.front(), kEventRenderSync);
}

TEST_F(RenderDeviceTest, FullScreenAndVsyncReachThePresentationParameters) {
    // Set before the device exists, so creation itself has to pick the value up; no cvar reset is
    // involved.
    g_cvarVsync.SetInt(1);
    ASSERT_TRUE(CreateDevice(800, 600, true));
    EXPECT_FALSE(m_object->lastParams.windowed);
    EXPECT_EQ(m_object->lastParams.presentationInterval, kPresentIntervalOne);
    EXPECT_EQ(g_cvarFullscreen.GetInt(), 1);
    // Multisample checks use the window mode of r_fullscreen.
    EXPECT_FALSE(m_object->lastMsaaWindowed);
}

// A pure device needs hardware vertex processing. In the last case the device offers pure without
// hardware transform, and the pure flag must be left out.
TEST_F(RenderDeviceTest, BehaviourFlagsFollowTheTransformCaps) {
    struct Case {
        bool hwTnL, pure;
        uint32_t flags;
    };
    const Case cases[] = {
        {true, true, kCreateHardwareVertexProcessing | kCreatePureDevice | kCreateFpuPreserve},
        {true, false, kCreateHardwareVertexProcessing | kCreateFpuPreserve},
        {false, true, kCreateSoftwareVertexProcessing | kCreateFpuPreserve},
    };
    for (const Case& c : cases) {
        // Each case starts over with a new object, whose caps are filled in before it is handed to
        // InitWithObject.
        Shutdown();
        m_object = new FakeObject;
        m_object->caps.hwTransformAndLight = c.hwTnL;
        m_object->caps.pureDevice = c.pure;
        ASSERT_TRUE(InitWithObject(m_object));
        ASSERT_TRUE(CreateOrResetDevice(256, 256, false));
        EXPECT_EQ(m_object->lastFlags, c.flags) << c.hwTnL << c.pure;
    }
}

// Quality 2 takes the floating point scene format on either kind of device. Below that, ten-bit
// support gives A2R10G10B10; without it quality 1 still takes floating point and quality 0 falls
// to A8R8G8B8.
TEST_F(RenderDeviceTest, FormatTableFollowsTenBitSupportAndShaderQuality) {
    struct Case {
        bool tenBit;
        int quality;
        Format scene;
    };
    const Case cases[] = {
        {true, 2, Format::A16B16G16R16F},  {true, 1, Format::A2R10G10B10},    {true, 0, Format::A2R10G10B10},
        {false, 2, Format::A16B16G16R16F}, {false, 1, Format::A16B16G16R16F}, {false, 0, Format::A8R8G8B8},
    };
    for (const Case& c : cases) {
        m_object->tenBit = c.tenBit;
        s_shadersQuality.SetInt(c.quality);
        // The first case creates the device and the later ones go through the same call with a
        // device present, so the table must be worked out again each time.
        ASSERT_TRUE(CreateOrResetDevice(256, 256, false));
        // Entries 1 and 7 follow the scene format; the others stay the same in all six cases.
        const Format expected[FMT_COUNT] = {Format::X8R8G8B8, c.scene,          Format::D24X8,
                                            Format::D16,      Format::A8R8G8B8, Format::A16B16G16R16,
                                            Format::G16R16,   c.scene,          Format::A8R8G8B8};
        for (uint32_t i = 0; i < FMT_COUNT; ++i)
            EXPECT_EQ(Globals().formats[i], expected[i]) << "entry " << i << " ten-bit " << c.tenBit << " quality "
                                                         << c.quality;
    }
    // The cvar is global and outlives the fixture, so the last value of the loop must not reach
    // the following tests.
    s_shadersQuality.SetInt(0);
}

TEST_F(RenderDeviceTest, MultisampleModeFollowsTheCvarsAndTheDevice) {
    struct Case {
        int msaa;
        const char* mode;
        // Maps a sample count to the number of quality levels the device offers for it. A mode
        // with quality q needs more than q levels; a count not in the map is unsupported.
        std::map<uint32_t, uint32_t> levels;
        uint32_t samples, quality;
    };
    // For example, 8xCSAA asks for 4 samples at quality 2: three levels offer qualities 0 to 2, so
    // it is taken. 2x4 asks for 2 samples at quality 4 and needs five levels. A refused mode falls
    // back to one sample, quality 0.
    const Case cases[] = {
        {1, "4xMSAA", {{4, 1}}, 4, 0},
        {1, "2xm", {{2, 1}}, 2, 0}, // names compare without regard to case
        {1, "8xCSAA", {{4, 3}}, 4, 2},
        {1, "16xC", {{4, 5}}, 4, 4},
        {1, "16xC", {{4, 1}}, 1, 0},          // no coverage mode: "16" and "C" try 16 samples, refused
        {1, "16xC", {{4, 1}, {16, 1}}, 16, 0}, // ... or taken when the device has them
        {1, "2x4", {{2, 5}}, 2, 4},
        {1, "2x4", {{2, 4}}, 1, 0}, // four quality levels are not more than quality 4
        {1, "6xMSAA", {{2, 1}, {4, 1}}, 1, 0},
        {1, "0", {{2, 1}}, 1, 0},
        {1, "0x2", {{2, 3}}, 1, 0}, // a sample count of 0 is never used
        {1, "x", {{2, 1}}, 1, 0},
        {0, "4xMSAA", {{4, 1}}, 1, 0},
    };
    for (const Case& c : cases) {
        m_object->msaaLevels = c.levels;
        g_cvarMsaa.SetInt(c.msaa);
        g_cvarMsaaMode.SetFromString(c.mode);
        // The first case creates the device with its settings already in the cvars. The later ones
        // keep that device and rely on SetupMsaaModes to make the scene targets again.
        if (!Dev()) {
            ASSERT_TRUE(CreateOrResetDevice(256, 256, false));
        }
        ASSERT_TRUE(SetupMsaaModes());
        EXPECT_EQ(Globals().msaa.samples, c.samples) << c.mode;
        EXPECT_EQ(Globals().msaa.quality, c.quality) << c.mode;
        SurfaceDesc d;
        Globals().sceneColor->GetDesc(&d);
        // One sample means no multisampling, which a surface description reports as type 0 rather
        // than 1.
        EXPECT_EQ(d.multiSampleType, c.samples == 1 ? 0u : c.samples) << c.mode;
        EXPECT_EQ(d.multiSampleQuality, c.quality) << c.mode;
    }
}

TEST_F(RenderDeviceTest, GammaRampFormula) {
    GammaRamp ramp;
    // The middle setting of all three values is the neutral ramp. The division drops the fraction:
    // entry 128 is 32767, and entry 255 reaches 65279, not 65535.
    ComputeGammaRamp(0.5f, 0.5f, 0.5f, &ramp);
    for (uint32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(ramp.red[i], uint16_t(i * 65535u / 256u)) << i;
        ASSERT_EQ(ramp.green[i], ramp.red[i]);
        ASSERT_EQ(ramp.blue[i], ramp.red[i]);
    }
    struct Case {
        float gamma, brightness, contrast;
        uint32_t index;
        uint16_t value;
    };
    // An entry starts as index / 256, and the result is cut to a whole number. At full contrast
    // entry 192 gives (0.75 - 0.5) * 2 + 0.5 = 1, so 65535; at no contrast entry 0 gives 0.25, so
    // 16383.
    const Case cases[] = {
        {0.0f, 0.5f, 0.5f, 128, 16383}, // exponent 2: 0.5^2
        {1.0f, 0.5f, 0.5f, 64, 32767},  // exponent 0.5: 0.25^0.5
        {0.5f, 1.0f, 0.5f, 0, 32767},   // offset 0.5
        {0.5f, 0.0f, 0.5f, 64, 0},      // offset -0.5 clamps at 0
        {0.5f, 1.0f, 0.5f, 255, 65535}, // ... and at 1
        {0.5f, 0.5f, 1.0f, 64, 0},      // slope 2 around the middle
        {0.5f, 0.5f, 1.0f, 192, 65535},
        {0.5f, 0.5f, 0.0f, 0, 16383}, // slope 0.5: (0 - 0.5) * 0.5 + 0.5
    };
    for (const Case& c : cases) {
        ComputeGammaRamp(c.gamma, c.brightness, c.contrast, &ramp);
        EXPECT_EQ(ramp.red[c.index], c.value) << c.gamma << " " << c.brightness << " " << c.contrast;
    }
}

TEST_F(RenderDeviceTest, GammaCvarsReapplyTheRampAfterInitAfterDevice) {
    ASSERT_TRUE(CreateDevice(640, 480, false));
    // Calls made during creation are dropped, so the counts that follow are those of
    // InitAfterDevice and of the cvar change.
    Rec()->ClearCalls();
    InitAfterDevice();
    EXPECT_EQ(Rec()->CountCalls(Call::SetGammaRamp), 1u);
    // Setting the cvar must itself send the new ramp to the device: the count goes from one to two
    // without another call here.
    ASSERT_TRUE(g_cvarGamma.SetFloat(0.0f));
    EXPECT_EQ(g_cvarGamma.GetFloat(), 0.0f);
    EXPECT_EQ(Rec()->CountCalls(Call::SetGammaRamp), 2u);
    GammaRamp onDevice, expected;
    Dev()->GetGammaRamp(0, &onDevice);
    ComputeGammaRamp(0.0f, 0.5f, 0.5f, &expected);
    // Compares all three channels in one go, against the ramp computed with brightness and
    // contrast at their middle values.
    EXPECT_EQ(std::memcmp(&onDevice, &expected, sizeof expected), 0);
}

// Each change is made through the cvar alone; no test code asks for the reset. InitAfterDevice has
// to run before that, as in the gamma test.
TEST_F(RenderDeviceTest, DisplayCvarsResetTheDeviceWithTheNewSettings) {
    ASSERT_TRUE(CreateDevice(640, 480, false));
    InitAfterDevice();
    Rec()->ClearCalls();
    m_spy.ids.clear();
    ASSERT_TRUE(g_cvarMsaaMode.SetFromString("8xMSAA"));
    EXPECT_EQ(Rec()->CountCalls(Call::Reset), 1u);
    EXPECT_EQ(Globals().msaa.samples, 8u);
    // A change by cvar sends the render synchronisation before the reset events, so that it comes
    // ahead of the release. ResetDevice called directly sends just the two reset events.
    EXPECT_EQ(m_spy.ids, (std::vector<int32_t>{kEventRenderSync, kEventDeviceBeforeReset, kEventDeviceAfterReset}));

    ASSERT_TRUE(g_cvarVsync.SetInt(1));
    PresentParams p;
    Dev()->GetPresentParams(&p);
    EXPECT_EQ(p.presentationInterval, kPresentIntervalOne);

    ASSERT_TRUE(g_cvarMsaa.SetInt(0));
    EXPECT_EQ(Globals().msaa.samples, 1u);
    // The state must be off on the device and in the renderer's own slot. If the two disagreed, a
    // later change could be judged from the wrong value.
    EXPECT_EQ(State(RS_MultisampleAntialias), 0u);
    EXPECT_EQ(GetRenderStateSlot(uint32_t(RenderStateSlot::MSAA)), 0u);
}

// Records the order in which device clients are called.
std::vector<std::string> g_trace;

// Builds a client whose hooks write fixed words to g_trace. Hooks not set here stay at their
// defaults, so the device must accept clients with some of them missing.
DeviceClient TraceClient(const char* name, int32_t order) {
    DeviceClient c;
    c.name = name;
    c.order = order;
    // Names are string literals; the hooks tell them apart by order only.
    switch (order) {
    case kClientRenderTargets:
        c.onRelease = [] { g_trace.push_back("release targets"); };
        // The targets alone record the changed flag, which lets a test tell a plain reset from one
        // with a new screen size.
        c.onRestore = [](bool changed) { g_trace.push_back(changed ? "restore targets changed" : "restore targets"); };
        break;
    case kClientTextures:
        c.onRelease = [] { g_trace.push_back("release textures"); };
        c.onRestore = [](bool) { g_trace.push_back("restore textures"); };
        c.onEvict = [] { g_trace.push_back("evict textures"); };
        break;
    // Every other order lands here, the 99 of the refusal test included. This client alone has
    // frame hooks, so frame begin and frame end appear once per frame in the trace.
    default:
        c.onRelease = [] { g_trace.push_back("release buffers"); };
        c.onRestore = [](bool) { g_trace.push_back("restore buffers"); };
        c.onFrameBegin = [] { g_trace.push_back("frame begin"); };
        c.onFrameEnd = [] { g_trace.push_back("frame end"); };
        break;
    }
    return c;
}

class DeviceClientTest : public RenderDeviceTest {
protected:
    // The clients are registered before the device is created. The trace is not cleared after
    // creation, yet the reset test compares it whole, so creation must not call the recorded
    // hooks.
    void SetUp() override {
        RenderDeviceTest::SetUp();
        g_trace.clear();
        // Registered out of order on purpose.
        ASSERT_TRUE(RegisterDeviceClient(TraceClient("buffers", kClientBuffers)));
        ASSERT_TRUE(RegisterDeviceClient(TraceClient("targets", kClientRenderTargets)));
        ASSERT_TRUE(RegisterDeviceClient(TraceClient("textures", kClientTextures)));
        ASSERT_TRUE(CreateDevice(640, 480, false));
        m_spy.ids.clear();
        Rec()->ClearCalls();
    }
    // The base goes first, so the clients are still registered while it tears down. They must be
    // removed afterwards because the client table outlives the fixture.
    void TearDown() override {
        RenderDeviceTest::TearDown();
        for (const char* name : {"buffers", "targets", "textures"})
            UnregisterDeviceClient(name);
    }
};

TEST_F(DeviceClientTest, ResetReleasesAndRestoresInOrderBetweenEvents102And103) {
    ASSERT_TRUE(ResetDevice());
    EXPECT_EQ(m_spy.ids, (std::vector<int32_t>{kEventDeviceBeforeReset, kEventDeviceAfterReset}));
    // The release goes targets, textures, buffers and the restore runs backwards, although the
    // fixture registered buffers first. The order value decides, not the time of registration.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"release targets", "release textures", "release buffers",
                                                 "restore buffers", "restore textures", "restore targets"}));
    EXPECT_EQ(Rec()->CountCalls(Call::Reset), 1u);
    EXPECT_FALSE(Globals().releasedForReset);
    EXPECT_NE(Globals().sceneColor, nullptr);

    // A new size tells the targets that the screen changed.
    g_trace.clear();
    // The device stood at 640 x 480, so the size really changes. The targets are restored last,
    // which is why the last trace entry is the one to look at.
    ASSERT_TRUE(SetVideoMode(800, 600, false));
    EXPECT_EQ(g_trace.back(), "restore targets changed");
    SurfaceDesc d;
    Globals().sceneColor->GetDesc(&d);
    EXPECT_EQ(d.width, 800u);
    Viewport vp;
    Dev()->GetViewport(&vp);
    EXPECT_EQ(vp.width, 800u);
}

TEST_F(DeviceClientTest, LostDeviceSkipsFramesUntilItCanBeReset) {
    // While the device is lost a reset is pointless, so TestDevice must answer false without
    // resetting, sending events or releasing anything.
    Rec()->SetCooperativeLevel(kErrDeviceLost);
    for (int frame = 0; frame < 5; ++frame)
        EXPECT_FALSE(TestDevice());
    EXPECT_EQ(Rec()->CountCalls(Call::Reset), 0u);
    EXPECT_TRUE(m_spy.ids.empty());
    EXPECT_TRUE(g_trace.empty());

    Rec()->SetCooperativeLevel(kErrDeviceNotReset);
    // Now a reset is possible. It happens inside this call, which still answers true, so the same
    // frame can be drawn.
    EXPECT_TRUE(TestDevice());
    EXPECT_EQ(Rec()->CountCalls(Call::Reset), 1u);
    EXPECT_EQ(m_spy.ids, (std::vector<int32_t>{kEventDeviceBeforeReset, kEventDeviceAfterReset}));
    EXPECT_EQ(g_trace.back(), "frame begin");
    EXPECT_TRUE(TestDevice());
    // The count stays at one: a device that works again is not reset a second time.
    EXPECT_EQ(Rec()->CountCalls(Call::Reset), 1u);
}

TEST_F(DeviceClientTest, FailedResetIsRetriedEveryFrameWithoutReleasingTwice) {
    // A scene left open on the device makes the reset fail.
    ASSERT_EQ(Dev()->BeginScene(), kOk);
    Rec()->SetCooperativeLevel(kErrDeviceNotReset);
    EXPECT_FALSE(TestDevice());
    EXPECT_TRUE(m_log.Contains(LOG_FATAL, "d3d device reset failed: D3D invalid call"));
    // The flag remembers that the clients have let go already. The next attempt sees it and skips
    // both the before-reset event and the release.
    EXPECT_TRUE(Globals().releasedForReset);
    EXPECT_FALSE(TestDevice());
    // Both attempts reach the device, yet the event list holds a single entry: the reset is
    // retried, its preparation is not.
    EXPECT_EQ(Rec()->CountCalls(Call::Reset), 2u);
    EXPECT_EQ(m_spy.ids, (std::vector<int32_t>{kEventDeviceBeforeReset}));

    ASSERT_EQ(Dev()->EndScene(), kOk);
    // With the scene closed the third attempt succeeds, and the restore, the after-reset event and
    // the frame begin follow within this call.
    EXPECT_TRUE(TestDevice());
    EXPECT_EQ(m_spy.ids, (std::vector<int32_t>{kEventDeviceBeforeReset, kEventDeviceAfterReset}));
    EXPECT_EQ(g_trace, (std::vector<std::string>{"release targets", "release textures", "release buffers",
                                                 "restore buffers", "restore textures", "restore targets",
                                                 "frame begin"}));
    EXPECT_FALSE(Globals().releasedForReset);
}

TEST_F(DeviceClientTest, ResetWhoseSceneTargetsCannotBeMadeFailsAndIsRetried) {
    // Makes the next render target creation fail once. The device's own reset succeeds, so this
    // checks that a reset counts as done when the scene targets exist, not before.
    Rec()->FailRenderTargets(1, kErrOutOfVideoMemory);
    Rec()->SetCooperativeLevel(kErrDeviceNotReset);
    EXPECT_FALSE(TestDevice());
    EXPECT_TRUE(m_log.Contains(LOG_FATAL, "error creating device back buffer, hr = D3D out of video memory"));
    EXPECT_EQ(Globals().lastResult, kErrOutOfVideoMemory);
    // Left set on purpose of the retry: TestDevice resets again on this flag, even when the device
    // reports no trouble.
    EXPECT_TRUE(Globals().releasedForReset);
    EXPECT_EQ(Globals().sceneColor, nullptr);
    // Nothing is restored and the reset is not announced as done.
    EXPECT_EQ(m_spy.ids, (std::vector<int32_t>{kEventDeviceBeforeReset}));
    EXPECT_EQ(g_trace, (std::vector<std::string>{"release targets", "release textures", "release buffers"}));

    // The device now answers operational, yet the next frame still resets.
    EXPECT_TRUE(TestDevice());
    // The second reset came from the flag alone. The event and release lists below show that its
    // preparation was not repeated.
    EXPECT_EQ(Rec()->CountCalls(Call::Reset), 2u);
    EXPECT_FALSE(Globals().releasedForReset);
    EXPECT_NE(Globals().sceneColor, nullptr);
    EXPECT_NE(Globals().sceneDepth, nullptr);
    EXPECT_EQ(m_spy.ids, (std::vector<int32_t>{kEventDeviceBeforeReset, kEventDeviceAfterReset}));
    EXPECT_EQ(g_trace, (std::vector<std::string>{"release targets", "release textures", "release buffers",
                                                 "restore buffers", "restore textures", "restore targets",
                                                 "frame begin"}));
}

TEST_F(DeviceClientTest, VideoModeFailsWhenTheSceneTargetsCannotBeMade) {
    Rec()->FailRenderTargets(1, kErrOutOfVideoMemory);
    EXPECT_FALSE(SetVideoMode(800, 600, false));
    EXPECT_TRUE(Globals().releasedForReset);
    // The failed mode is finished by the next frame without another SetVideoMode. The width of 800
    // checked below shows that the requested size was kept, not the old 640.
    EXPECT_TRUE(TestDevice());
    SurfaceDesc d;
    ASSERT_NE(Globals().sceneColor, nullptr);
    Globals().sceneColor->GetDesc(&d);
    EXPECT_EQ(d.width, 800u);
}

TEST_F(DeviceClientTest, FrameCallsAndEviction) {
    gfx::Texture* texture = nullptr;
    ASSERT_EQ(Dev()->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture), kOk);
    ASSERT_TRUE(TestDevice());
    BeginScene();
    EXPECT_TRUE(Globals().inScene);
    SetTextureCached(3, texture);
    // The same texture on the same stage again: the cache must filter it out, so the device sees
    // one call.
    SetTextureCached(3, texture);
    EXPECT_EQ(Rec()->CountCalls(Call::SetTexture), 1u);
    EndFrame();
    EXPECT_FALSE(Globals().inScene);
    EXPECT_EQ(g_trace.back(), "frame end");
    // The stage bound through the cache is unbound, the others are left alone.
    ASSERT_EQ(Rec()->CountCalls(Call::SetTexture), 2u);
    // EndFrame finishes with three calls: the unbinding, then the vertex shader, then the pixel
    // shader. Counting from the end finds them whatever was recorded earlier; a further call at
    // the end of EndFrame would shift these positions.
    const RecordedCall& unbind = Rec()->Calls()[Rec()->Calls().size() - 3];
    EXPECT_EQ(unbind.call, Call::SetTexture);
    EXPECT_EQ(unbind.a, 3u);
    EXPECT_EQ(unbind.object, nullptr);
    EXPECT_EQ(Rec()->Calls()[Rec()->Calls().size() - 2].call, Call::SetVertexShader);
    EXPECT_EQ(Rec()->Calls().back().call, Call::SetPixelShader);
    Present();
    EXPECT_EQ(Rec()->CountCalls(Call::Present), 1u);
    EXPECT_EQ(Globals().lastResult, kOk);

    EvictTextures();
    EXPECT_EQ(g_trace.back(), "evict textures");
    EXPECT_EQ(Rec()->CountCalls(Call::EvictManagedResources), 1u);
    // Gives back the test's own reference; eviction does not release it.
    texture->Release();
}

TEST_F(DeviceClientTest, SeventeenthClientIsRefused) {
    // The render parts' own clients are registered already: fill the table
    // up to the refusal, however many they are.
    std::vector<std::string> names;
    // The list is completed before any name is handed out. Growing it later could move the strings
    // and leave registered clients with dangling name pointers.
    for (uint32_t i = 0; i < kMaxDeviceClients; ++i)
        names.push_back("extra" + std::to_string(i));
    size_t added = 0;
    for (const std::string& n : names) {
        DeviceClient c;
        c.name = n.c_str();
        if (!RegisterDeviceClient(c))
            break;
        ++added;
    }
    EXPECT_GT(added, 0u);
    // The fixture's three clients already hold places, so at least one of the names must have been
    // refused.
    EXPECT_LT(added, names.size());
    DeviceClient one = TraceClient("one too many", 99);
    EXPECT_FALSE(RegisterDeviceClient(one));
    EXPECT_TRUE(m_log.Contains(LOG_ERROR, "Too many device clients"));
    // Registering a known name again replaces it.
    EXPECT_TRUE(RegisterDeviceClient(TraceClient("buffers", kClientBuffers)));
    // Removes just the names that were accepted, while their strings are still alive. Left in the
    // table they would point to freed memory and fill it for later tests.
    for (size_t i = 0; i < added; ++i)
        UnregisterDeviceClient(names[i].c_str());
}

TEST_F(RenderDeviceTest, CreationRetriesPassingFailuresAndStopsAtFinalOnes) {
    // Two failures and then a success make three calls in all: an internal driver error is worth
    // another try.
    m_object->createFailures = 2;
    m_object->createError = kErrDriverInternal;
    ASSERT_TRUE(CreateOrResetDevice(256, 256, false));
    EXPECT_EQ(m_object->createCalls, 3u);

    Shutdown();
    m_object = new FakeObject;
    ASSERT_TRUE(InitWithObject(m_object));
    // Far more failures than retries could use up, so the single call counted below shows that
    // this error ends creation at once.
    m_object->createFailures = 100;
    m_object->createError = kErrOutOfVideoMemory;
    EXPECT_FALSE(CreateDevice(640, 480, false));
    EXPECT_EQ(m_object->createCalls, 1u);
    EXPECT_TRUE(m_log.Contains(LOG_FATAL, "error creating device, hr = D3D out of video memory"));
    EXPECT_STREQ(LastErrorText(), "D3D out of video memory");
    // The start-up message puts the error text on a second line and adds the full stop;
    // LastErrorText gives it without one.
    EXPECT_STREQ(StartupErrorMessage(false), "Can't initialize renderer.\nD3D out of video memory.");
}

TEST_F(RenderDeviceTest, UnsupportedDeviceEndsCreation) {
    // The object would still create a device; it is the check of the caps that must turn it down,
    // with its own result code.
    m_object->caps.pixelShaderVersion = 0x200;
    EXPECT_FALSE(CreateDevice(640, 480, false));
    EXPECT_EQ(Globals().lastResult, kErrDeviceNotSupported);
    EXPECT_TRUE(m_log.Contains(LOG_FATAL, "Current d3d device not supported by the game"));
    EXPECT_STREQ(StartupErrorMessage(false),
                 "Can't initialize renderer.\nCurrent D3D device is not supported by the game.");
}

TEST_F(RenderDeviceTest, MissingObjectReportsItsOwnCode) {
    // A missing object must leave a result code behind, because the log line and the start-up
    // message are both checked from this one failure.
    EXPECT_FALSE(InitWithObject(nullptr));
    EXPECT_EQ(Globals().lastResult, kErrNoGfxObject);
    EXPECT_TRUE(m_log.Contains(LOG_FATAL, "Can't create D3D object"));
    EXPECT_STREQ(StartupErrorMessage(true), "Can't create renderer device.\nCan't create D3D object.");
    // Later calls must also answer false without an object, rather than use a null pointer.
    EXPECT_FALSE(CreateDevice(640, 480, false));
    EXPECT_FALSE(TestDevice());
}

TEST_F(RenderDeviceTest, TheLayersMessagesReachTheLog) {
    ASSERT_TRUE(CreateDevice(640, 480, false));
    // A DDS image one pixel wider than the recording device's largest texture.
    ImageData image;
    image.info.width = 8193;
    image.info.height = 1;
    image.info.format = Format::A8R8G8B8;
    // One row of 8193 pixels at four bytes each. The file is valid in itself, so encoding succeeds
    // and the refusal comes from loading it.
    image.levels.emplace_back(8193 * 4);
    std::vector<uint8_t> file;
    ASSERT_EQ(EncodeImageFile(image, ImageFileFormat::Dds, &file), kOk);
    gfx::Texture* texture = nullptr;
    EXPECT_EQ(CreateTextureFromFileInMemoryEx(Dev(), file.data(), file.size(), kDefault, kDefault, kFromFile, 0,
                                              Format::Unknown, Pool::Managed, FILTER_None, FILTER_None, 0, nullptr,
                                              &texture),
              kErrOutOfMemory);
    // The layer's own message has to arrive in the renderer's log, under the error channel,
    // besides the result code returned to the caller.
    EXPECT_TRUE(m_log.Contains(LOG_ERROR, "gfx: DDS image of 8193x1x1 refused"));
}

TEST_F(RenderDeviceTest, ErrorTexts) {
    // The numbers are written out rather than taken from the constants, so a changed constant
    // cannot slip through. A code without a text gives unknown, even 0x88760869, which lies
    // between two listed ones.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "D3D OK"},
        {0x8007000E, "D3D out of memory"},
        {0x8876017C, "D3D out of video memory"},
        {0x88760827, "D3D driver internal error"},
        {0x88760868, "D3D device lost"},
        {0x8876086A, "D3D not available"},
        {0x8876086C, "D3D invalid call"},
        {0x88760B55, "D3D invalid mesh"},
        {0x88760B59, "D3D invalid data"},
        {0x88760C1C, "Can't create D3D object"},
        {0x88760C1D, "Current D3D device is not supported by the game"},
        {0x88760869, "unknown"},
        {1, "unknown"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(DeviceErrorText(Result(c.first)), c.second) << std::hex << c.first;
}

TEST_F(RenderDeviceTest, DisplayModesAreDistinctFilteredSortedAndAtMostFifty) {
    m_object->modes = {{1920, 1080, 60, Format::X8R8G8B8}, {800, 600, 60, Format::X8R8G8B8},
                       {1280, 720, 60, Format::X8R8G8B8},  {1280, 720, 75, Format::X8R8G8B8},
                       {1024, 768, 85, Format::X8R8G8B8},  {1024, 768, 60, Format::X8R8G8B8}};
    DisplayModeInfo list[kMaxDisplayModes];
    // The lower limit on the width is inclusive: 800 goes, 1024 stays. Of the five modes left, two
    // repeat a size, which leaves three.
    ASSERT_EQ(EnumDisplayModes(list, 1024), 3u);
    EXPECT_EQ(list[0].width, 1024u);
    EXPECT_EQ(list[0].refreshRate, 85u); // the first refresh rate met
    EXPECT_EQ(list[1].width, 1280u);
    EXPECT_EQ(list[1].refreshRate, 60u);
    EXPECT_EQ(list[2].width, 1920u);

    m_object->modes.clear();
    // Eighty sizes from 2000 x 1000 down to 1210 x 1079, widest first, so the list must be both
    // cut to its limit and turned round.
    for (uint32_t i = 0; i < 80; ++i)
        m_object->modes.push_back({2000 - i * 10, 1000 + i, 60, Format::X8R8G8B8});
    // Repeats 1970 x 1003. Pushing a vector's own element is allowed, even when the vector has to
    // grow.
    m_object->modes.push_back(m_object->modes[3]);
    const uint32_t count = EnumDisplayModes(list, 0);
    ASSERT_EQ(count, kMaxDisplayModes);
    for (uint32_t i = 1; i < count; ++i)
        EXPECT_LE(list[i - 1].width, list[i].width);
    // Compares every pair by width and height. Refresh rates do not matter: one size may appear
    // once.
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t j = i + 1; j < count; ++j)
            EXPECT_FALSE(list[i].width == list[j].width && list[i].height == list[j].height);
}

TEST_F(RenderDeviceTest, CursorTextureAndPlacement) {
    ASSERT_TRUE(CreateDevice(1280, 720, false));
    gfx::Texture* small = nullptr;
    gfx::Texture* large = nullptr;
    ASSERT_EQ(Dev()->CreateTexture(32, 32, 1, 0, Format::A8R8G8B8, Pool::Managed, &small), kOk);
    ASSERT_EQ(Dev()->CreateTexture(64, 64, 1, 0, Format::A8R8G8B8, Pool::Managed, &large), kOk);

    struct Case {
        bool colorCursor;
        int fullscreen;
        gfx::Texture* texture;
        bool needsPlacing;
    };
    // In a window no placing is needed. In full screen it is needed without colour cursor support,
    // for the 64 x 64 texture and for no texture at all.
    const Case cases[] = {
        {true, 1, small, false}, {true, 0, small, false}, {true, 1, large, true},  {true, 0, large, false},
        {false, 1, small, true}, {false, 0, small, false}, {true, 1, nullptr, true},
    };
    for (const Case& c : cases) {
        Globals().caps.colorCursor = c.colorCursor;
        // Writes the value directly instead of through SetInt, which would run the cvar's change
        // handling.
        g_cvarFullscreen.m_value.i = c.fullscreen; // no device change wanted here
        EXPECT_EQ(CursorNeedsPlacing(c.texture), c.needsPlacing)
            << c.colorCursor << " " << c.fullscreen << " " << (c.texture == small);
    }
    g_cvarFullscreen.m_value.i = 0;

    Rec()->ClearCalls();
    // A null texture is refused before the device is reached; the single recorded call below
    // belongs to the second attempt.
    EXPECT_FALSE(SetCursorTexture(nullptr, 0, 0));
    EXPECT_TRUE(SetCursorTexture(small, 3, 5));
    ASSERT_EQ(Rec()->CountCalls(Call::SetCursorProperties), 1u);
    EXPECT_EQ(Rec()->Calls().back().a, 3u);
    EXPECT_EQ(Rec()->Calls().back().b, 5u);

    // The virtual screen is 1024 x 768. On the 1280 x 720 device 512 becomes 512 * 1280 / 1024 =
    // 640, and 384 becomes 384 * 720 / 768 = 360.
    SetCursorPosition(512, 384); // the middle of the virtual screen
    ASSERT_EQ(Rec()->Calls().back().call, Call::SetCursorPosition);
    EXPECT_EQ(Rec()->Calls().back().a, 640u);
    EXPECT_EQ(Rec()->Calls().back().b, 360u);
    small->Release();
    large->Release();
}

TEST_F(RenderDeviceTest, ClearNowFlagsByIndex) {
    ASSERT_TRUE(CreateDevice(640, 480, false));
    // The position in this table is the index passed to ClearNow: 0 to 2 clear one buffer, 3 to 5
    // clear two and 6 clears all three. The order is fixed, as callers pass plain numbers.
    const uint32_t expected[] = {kClearTarget,
                                 kClearZBuffer,
                                 kClearStencil,
                                 kClearZBuffer | kClearStencil,
                                 kClearTarget | kClearStencil,
                                 kClearTarget | kClearZBuffer,
                                 kClearTarget | kClearZBuffer | kClearStencil};
    for (uint32_t i = 0; i < 7; ++i) {
        Rec()->ClearCalls();
        ClearNow(0xFF102030, i);
        ASSERT_EQ(Rec()->CountCalls(Call::Clear), 1u);
        const RecordedCall& c = Rec()->Calls().back();
        EXPECT_EQ(c.b, expected[i]) << i;
        EXPECT_EQ(c.c, 0xFF102030u);
        EXPECT_EQ(c.d, 0u);
        float z = 0;
        const uint32_t bits = uint32_t(c.e);
        // The recorder keeps the depth as raw float bits in an integer field. Copying the bytes
        // gets the value back, where a cast would convert the number.
        std::memcpy(&z, &bits, sizeof z);
        EXPECT_EQ(z, 1.0f);
    }
    Rec()->ClearCalls();
    // Index 7 is the first one past the table. It must not reach the device with made-up flags, so
    // no clear is recorded and the error names the index.
    ClearNow(0, 7);
    EXPECT_EQ(Rec()->CountCalls(Call::Clear), 0u);
    EXPECT_TRUE(m_log.Contains(LOG_ERROR, "clear flags index 7"));
}

} // namespace
} // namespace kyv::rend::test

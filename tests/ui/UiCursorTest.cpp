// The UI manager's cursors on the recording device: which cursor is current,
// the references it holds, when the device cursor takes a new image, where
// the device cursor goes and where the UI draws the cursor itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiCursorTestSupport.h"
#include "UiDrawTestSupport.h"
#include "core/ImpulseSystem.h"
#include "platform/gfx/RecordingDevice.h"
#include "ui/wnd/Wnd.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test::uicursor {

// Works with three cursors of different size and hot spot, so that a reference count, a recorded
// image or a drawn quad can be traced to the cursor it came from.
class UiCursorTest : public UiDrawRecordingFixture {
protected:
    void SetUp() override {
        UiDrawRecordingFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function; without this check
        // the lines below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        AddTextureResource("arrow", NewTexture(8, 8));
        AddTextureResource("hand", NewTexture(8, 8));
        AddTextureResource("spin_01", NewTexture(8, 8));
        AddTextureResource("spin_02", NewTexture(8, 8));
        // The textures come first so that the cursor descriptions can name resources that are
        // already there.
        m_default = AddCursorResource(Resources(), "name default texture arrow size 32 24 spot 2 3");
        m_hand = AddCursorResource(Resources(), "name hand texture hand size 16 16 spot 1 1");
        // Two frames at 2 per second: the frame changes every half second.
        m_spin = AddCursorResource(Resources(), "name spin texture spin numFrames 2 fps 2 size 8 8 spot 5 6");
        // From here on the default cursor carries one reference from the manager, which the counts
        // in the first test allow for.
        Ui().SetDefaultCursor("default");
    }
    void TearDown() override {
        // Tests leave these switches off, so both go back on before the base fixture is torn down.
        Ui().EnableCursor(true);
        Ui().EnableDXCursor(true);
        UiDrawRecordingFixture::TearDown();
    }

    UiManager& Ui() { return *UiManager::Get(); }
    // The handle must belong to a registered resource, because the result is dereferenced
    // unchecked.
    int32_t Refs(int32_t handle) { return Resources().GetResource(handle)->GetRefCount(); }
    gfx::RecordingDevice& Device() { return *gfx::AsRecording(rend::Globals().device); }
    std::vector<gfx::RecordedCall> CallsOf(gfx::Call kind) {
        // The calls are copied out, so the result stays usable after the device records more or is
        // cleared.
        std::vector<gfx::RecordedCall> calls;
        for (const gfx::RecordedCall& call : Device().Calls())
            if (call.call == kind) calls.push_back(call);
        return calls;
    }
    // ShowCursor answers the state before it.
    static bool DeviceCursorShown() {
        gfx::Device* device = rend::Globals().device;
        // The state can be read only by changing it: hide the cursor, keep the answer, then put
        // that state back.
        const bool shown = device->ShowCursor(false);
        device->ShowCursor(shown);
        return shown;
    }
    // The vertices one Draw writes.
    std::vector<ScreenVertex> DrawnVertices() {
        // The recorded vertices pile up over draws, so the count before the Draw marks where its
        // own vertices begin.
        const size_t before = Vertices().size();
        Ui().Draw(0.0f);
        const std::vector<ScreenVertex> all = Vertices();
        return std::vector<ScreenVertex>(all.begin() + std::ptrdiff_t(before), all.end());
    }
    void MoveMouse(float x, float y) {
        Ui().HandleKernelEvent({EV_MOUSE_MOVE, FloatToEventParam(x), FloatToEventParam(y)});
    }

    int32_t m_default = kUiNoResource;
    int32_t m_hand = kUiNoResource;
    int32_t m_spin = kUiNoResource;
};

TEST_F(UiCursorTest, TheCurrentCursorIsTheMouseTargetsOwnOrTheDefault) {
    Wnd* window = Ui().GetWnd(Ui().CreateUiObj("Wnd", kUiNoHandle, true));
    ASSERT_NE(window, nullptr);
    window->SetCursor("hand");
    // Only a window on screen can hold the capture.
    ASSERT_TRUE(Ui().ShowWindow(window->GetHandle()));
    struct Case {
        const char* defaultName; // SetDefaultCursor's argument
        bool uiCursor;           // the application's switch
        bool captured;           // the window is the mouse target
        bool windowCursor;       // the window's cursorEnabled
        const char* current;
    };
    // The window's own cursor counts only while the window is the mouse target and its switch is
    // on: the second row gives "hand", the third falls back to "default". The last row shows the
    // fallback following whichever default is set at the time.
    const Case cases[] = {
        {"default", true, false, true, "default"},
        {"default", true, true, true, "hand"},
        {"default", true, true, false, "default"},
        {"default", false, true, true, ""},
        {"default", false, false, true, ""},
        {"nothing", true, false, true, ""},
        {"", true, true, true, "hand"},
        {"spin", true, true, false, "spin"},
    };
    // Both baselines are read before the first Draw here, while the default cursor already holds
    // the reference taken in SetUp.
    const int32_t handRefs = Refs(m_hand);
    const int32_t defaultRefs = Refs(m_default);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.defaultName) + (c.uiCursor ? " ui" : "") +
                     (c.captured ? " captured" : "") + (c.windowCursor ? " own" : ""));
        // The manager and the window keep their state between rows, so each row sets all four
        // inputs.
        Ui().SetDefaultCursor(c.defaultName);
        Ui().EnableCursor(c.uiCursor);
        Ui().CaptureMouse(c.captured ? window->GetHandle() : kUiNoHandle);
        window->EnableCursor(c.windowCursor);
        // Three frames tell one held reference from one taken per frame, which would add three.
        for (int frame = 0; frame < 3; ++frame) Ui().Draw(0.0f);
        EXPECT_STREQ(Ui().GetCurrentCursorName(), c.current);
        // One reference for the current cursor and one for the default,
        // however many frames drew.
        const int32_t current = Ui().GetCurrentCursor();
        EXPECT_EQ(Refs(m_hand), handRefs + (current == m_hand ? 1 : 0));
        const bool isDefault = std::string(c.defaultName) == "default";
        // The -1 removes the reference from SetUp, which the baseline includes. With "default"
        // both default and current, the count is baseline - 1 + 1 + 1; with "spin" as default it
        // is baseline - 1.
        EXPECT_EQ(Refs(m_default), defaultRefs - 1 + (isDefault ? 1 : 0) + (current == m_default ? 1 : 0));
    }
    // Shutdown gives both references back.
    Ui().SetDefaultCursor("hand");
    Ui().CaptureMouse(kUiNoHandle);
    Ui().Draw(0.0f);
    // With no window captured the default is also the current cursor, so "hand" is held twice.
    EXPECT_EQ(Refs(m_hand), handRefs + 2);
    // The manager object must outlive its Shutdown: the getters below and the switches in TearDown
    // still use it.
    Ui().Shutdown();
    EXPECT_EQ(Ui().GetDefaultCursor(), kUiNoResource);
    EXPECT_EQ(Ui().GetCurrentCursor(), kUiNoResource);
}

TEST_F(UiCursorTest, TheDeviceCursorTakesAnImageWhenTheCursorOrItsFrameChanges) {
    Ui().SetDefaultCursor("spin");
    struct Step {
        const char* what;
        float dt;
        bool uiCursor;
        size_t images; // SetCursorProperties calls so far
        bool shown;
    };
    // The times add up: 0.2 s is still in the first half second, 0.6 s is in the second frame, and
    // 1.1 s has wrapped to the first. Hiding the cursor sends no image, but showing it again sends
    // one even though no time has passed.
    const Step steps[] = {
        {"first frame", 0.0f, true, 1, true},  {"same frame", 0.2f, true, 1, true},
        {"next frame", 0.4f, true, 2, true},   {"wrapped", 0.5f, true, 3, true},
        {"cursor off", 0.0f, false, 3, false}, {"cursor back", 0.0f, true, 4, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Ui().EnableCursor(step.uiCursor);
        Ui().Draw(step.dt);
        const std::vector<gfx::RecordedCall> images = CallsOf(gfx::Call::SetCursorProperties);
        // Fatal, because back() on an empty list would be undefined.
        ASSERT_EQ(images.size(), step.images);
        // The image carries the hot spot of "spin", 5 and 6, in its first two recorded values.
        EXPECT_EQ(images.back().a, 5u);
        EXPECT_EQ(images.back().b, 6u);
        EXPECT_EQ(DeviceCursorShown(), step.shown);
    }
    // The device forgets its cursor in a reset.
    Ui().OnResetDevice();
    // The fifth image comes from the reset handler itself, with no Draw in between.
    EXPECT_EQ(CallsOf(gfx::Call::SetCursorProperties).size(), 5u);
    // The UI draws the cursor: the device's hides and takes no image.
    Ui().EnableDXCursor(false);
    // Half a second is a full frame at 2 per second, so a device cursor still in use would have
    // taken a sixth image.
    Ui().Draw(0.5f);
    EXPECT_FALSE(DeviceCursorShown());
    EXPECT_EQ(CallsOf(gfx::Call::SetCursorProperties).size(), 5u);
}

TEST_F(UiCursorTest, TheSoftwareCursorIsAQuadAtTheMouseLessTheHotSpotClippedToTheScreen) {
    Ui().EnableDXCursor(false);
    struct Case {
        float mouseX, mouseY;
        float left, top, right, bottom; // the quad drawn; right < 0: none
    };
    // The quad starts at the mouse less (2, 3) and is 32 by 24. At (1, 1) it would run from (-1,
    // -2) to (31, 22) and loses its negative part; at (1030, 800) it starts beyond 1024 by 768, so
    // nothing is left to draw.
    const Case cases[] = {
        {100, 200, 98, 197, 130, 221},
        {1, 1, 0, 0, 31, 22},
        {1020, 760, 1018, 757, 1024, 768},
        {1030, 800, 0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mouseX) + ", " + std::to_string(c.mouseY));
        MoveMouse(c.mouseX, c.mouseY);
        const std::vector<ScreenVertex> vertices = DrawnVertices();
        if (c.right < 0) {
            EXPECT_TRUE(vertices.empty());
            continue;
        }
        // Vertices 0 and 2 are opposite corners, top left and bottom right, so these two fix the
        // whole rectangle.
        ASSERT_EQ(vertices.size(), 4u);
        EXPECT_FLOAT_EQ(vertices[0].x, c.left);
        EXPECT_FLOAT_EQ(vertices[0].y, c.top);
        EXPECT_FLOAT_EQ(vertices[2].x, c.right);
        EXPECT_FLOAT_EQ(vertices[2].y, c.bottom);
    }
    // With the device cursor nothing is drawn.
    Ui().EnableDXCursor(true);
    EXPECT_TRUE(DrawnVertices().empty());
}

TEST_F(UiCursorTest, TheDeviceCursorFollowsTheMouseOnlyWhereItNeedsPlacing) {
    MoveMouse(512, 384);
    Ui().Draw(0.0f);
    struct Case {
        int fullScreen;
        bool dxCursor;
        bool moved;
    };
    // Only full screen together with the device cursor calls for placing; the other two rows each
    // lack one of these conditions.
    for (const Case& c : {Case{0, true, false}, Case{1, true, true}, Case{1, false, false}}) {
        SCOPED_TRACE(std::to_string(c.fullScreen) + (c.dxCursor ? " device cursor" : ""));
        rend::g_cvarFullscreen.SetInt(c.fullScreen);
        Ui().EnableDXCursor(c.dxCursor);
        Ui().Draw(0.0f);
        // Drops what Draw recorded, so that the count covers MoveDeviceCursor alone.
        Device().ClearCalls();
        Ui().MoveDeviceCursor();
        EXPECT_EQ(Device().CountCalls(gfx::Call::SetCursorPosition), c.moved ? 1u : 0u);
    }
    // The setting is global and outlives the fixture, so later tests would otherwise run as full
    // screen.
    rend::g_cvarFullscreen.SetInt(0);
}

} // namespace kyv::test::uicursor

#endif

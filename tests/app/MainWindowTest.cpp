/*
 * Checks the window layer at two levels. The mapper tests feed hand-made os::WindowEvent values to
 * a WindowEventMapper, then compare the KernelEvents it wrote to the array given to Begin with the
 * side effects noted by a recording fake. The headless tests push SDL events into a real
 * MainWindow attached to a Kernel on SDL's offscreen driver, and read both the array PumpEvents
 * fills and what a listening module received. The mapper keeps running, cursor and wrap state from
 * one event to the next, so the order of feeds within a test matters.
 */
#include "app/MainWindow.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "core/Cvar.h"
#include "core/ImpulseSystem.h"
#include "platform/os/StopSignals.h"
#include "support/GlLibraries.h"

// The GL driver that SDL loads for the OpenGL window leaks tables from its
// own static initialisers; only the driver libraries are named. Weak, so that
// another definition in this program takes precedence without a clash.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    // LeakSanitizer reads one pattern per line and drops a leak when the pattern matches a
    // function, source file or module name in the stack of its allocation.
    return "leak:libLLVM\nleak:swrast_dri\nleak:libgallium\nleak:libGLX_mesa\nleak:libEGL_mesa\nleak:"
           "libdrm\n";
}

namespace kyv::game {
namespace {

// Records the mapper's side effects; pausing and resuming reach the mapper
// as the kernel's broadcast would.
class FakeActions : public WindowEventActions {
public:
    // While this is null, pausing and resuming are recorded but never reach the mapper, so
    // IsRunning would not follow them.
    WindowEventMapper* mapper = nullptr;
    bool updateWhenInactive = false;
    bool fullScreen = false;
    // -1 equals no virtual key used in these tests, so nothing is swallowed by default.
    int32_t swallowKey = -1;
    int pauses = 0;
    int resumes = 0;
    std::vector<KernelEvent> sent;
    std::vector<bool> confines;
    std::vector<bool> cursorShows;
    std::vector<std::pair<int32_t, int32_t>> warps;
    std::vector<bool> captures;
    std::vector<bool> inputActive;
    int systemKeyUpdates = 0;
    // Order of the calls, one letter each: P pause, R resume, S send, I input.
    std::string order;

    void PauseKernel() override {
        ++pauses;
        order += 'P';
        // This calls back into the mapper while its Process is still on the stack, so the running
        // state has already changed when PauseKernel returns.
        if (mapper) mapper->SetRunning(false);
    }
    void ResumeKernel() override {
        ++resumes;
        order += 'R';
        if (mapper) mapper->SetRunning(true);
    }
    void SendKernelEvent(const KernelEvent& event) override {
        sent.push_back(event);
        order += 'S';
    }
    bool IsUpdateWhenInactive() override { return updateWhenInactive; }
    bool IsFullScreen() override { return fullScreen; }
    void ConfineCursor(bool confine) override { confines.push_back(confine); }
    void ShowSystemCursor(bool show) override { cursorShows.push_back(show); }
    void WarpCursor(int32_t x, int32_t y) override { warps.emplace_back(x, y); }
    void CaptureMouse(bool capture) override { captures.push_back(capture); }
    void SetInputActive(bool active) override {
        inputActive.push_back(active);
        order += 'I';
    }
    void UpdateSystemKeys(bool, bool) override { ++systemKeyUpdates; }
    // The down flag is ignored, so a press and a release of the chosen key are both swallowed.
    bool SwallowKey(bool, int32_t virtualKey) override { return virtualKey == swallowKey; }
};

// Gives each test a fresh mapper wired both ways to its fake: the mapper holds a reference to the
// actions, and the actions hold a pointer back to the mapper.
class MapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        actions.mapper = &mapper;
        // Begin sets the output array and starts the count at zero. Tests that loop over cases
        // call it again for each case, so that events[0] belongs to the case at hand.
        mapper.Begin(events, kCapacity);
    }

    // The client size matters for mouse motion only: positions are scaled by it and the wrap
    // margins are measured from it. Cases that leave it out work on 640 by 480.
    void Feed(const os::WindowEvent& e, int32_t w = 640, int32_t h = 480) { mapper.Process(e, w, h); }

    static os::WindowEvent Of(os::WindowEventKind kind) {
        os::WindowEvent e;
        e.kind = kind;
        return e;
    }
    static os::WindowEvent Key(bool down, int32_t scancode, int32_t keycode) {
        os::WindowEvent e = Of(down ? os::WindowEventKind::KeyDown : os::WindowEventKind::KeyUp);
        e.scancode = scancode;
        e.keycode = keycode;
        return e;
    }
    static os::WindowEvent Move(int32_t x, int32_t y) {
        os::WindowEvent e = Of(os::WindowEventKind::MouseMove);
        e.x = x;
        e.y = y;
        return e;
    }

    static constexpr uint32_t kCapacity = 16;
    KernelEvent events[kCapacity];
    FakeActions actions;
    // Declared after actions because it binds a reference to it; members are built in this order
    // and destroyed in reverse.
    WindowEventMapper mapper{actions};
};

// Each coordinate is cut to 16 bits before packing, so a negative x cannot spill into the y half:
// (-1, 2) gives 0x0002FFFF. The result is not sign-extended either: with a 64-bit intptr_t, (3,
// -2) stays the positive value 0xFFFE0003.
TEST(PackClientPoint, YHighXLow) {
    EXPECT_EQ(PackClientPoint(0, 0), 0);
    EXPECT_EQ(PackClientPoint(0x12, 0x34), intptr_t(0x00340012));
    EXPECT_EQ(PackClientPoint(-1, 2), intptr_t(0x0002FFFF));
    EXPECT_EQ(PackClientPoint(3, -2), intptr_t(0xFFFE0003u));
}

// Letters come out as their upper-case character although SDL's keycode for A is the lower-case
// 'a'. A key with no virtual key yields no event at all, rather than an event with key 0.
TEST_F(MapperTest, KeysBecomeVirtualKeyEvents) {
    struct Case {
        bool down;
        int32_t scancode;
        int32_t keycode;
        int32_t id; // 0: no event
        intptr_t key;
    };
    const Case cases[] = {
        {true, SDL_SCANCODE_A, SDLK_a, EV_KEY_DOWN, 'A'},
        {false, SDL_SCANCODE_A, SDLK_a, EV_KEY_UP, 'A'},
        {true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, EV_KEY_DOWN, 27},
        {true, SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, EV_KEY_DOWN, 192},
        {true, SDL_SCANCODE_RETURN, SDLK_RETURN, EV_KEY_DOWN, 13},
        {true, SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, 0, 0},
    };
    for (const Case& c : cases) {
        mapper.Begin(events, kCapacity);
        Feed(Key(c.down, c.scancode, c.keycode));
        if (c.id == 0) {
            EXPECT_EQ(mapper.GetCount(), 0u) << c.scancode;
            continue;
        }
        ASSERT_EQ(mapper.GetCount(), 1u) << c.scancode;
        EXPECT_EQ(events[0].id, c.id);
        EXPECT_EQ(events[0].param1, c.key);
        EXPECT_EQ(events[0].param2, 0);
    }
}

// The same key is fed twice. The second feed, with swallowing off, shows that the key does map to
// 0x5B, so the empty result of the first comes from SwallowKey and not from an unmapped key.
TEST_F(MapperTest, SwallowedSystemKeyGivesNoEvent) {
    actions.swallowKey = 0x5B;
    Feed(Key(true, SDL_SCANCODE_LGUI, SDLK_LGUI));
    EXPECT_EQ(mapper.GetCount(), 0u);
    actions.swallowKey = -1;
    Feed(Key(true, SDL_SCANCODE_LGUI, SDLK_LGUI));
    ASSERT_EQ(mapper.GetCount(), 1u);
    EXPECT_EQ(events[0].param1, 0x5B);
}

TEST_F(MapperTest, MouseButtonsCaptureAndCarryThePoint) {
    struct Case {
        int32_t button;
        intptr_t expected;
    };
    // Buttons 0 to 4 pass unchanged and anything outside that range becomes 4, so 9 and -1 both
    // give 4.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {9, 4}, {-1, 4}};
    for (const Case& c : cases) {
        mapper.Begin(events, kCapacity);
        os::WindowEvent down = Of(os::WindowEventKind::ButtonDown);
        down.button = c.button;
        down.x = 10;
        down.y = 20;
        Feed(down);
        EXPECT_TRUE(mapper.IsCaptured());
        os::WindowEvent up = down;
        up.kind = os::WindowEventKind::ButtonUp;
        Feed(up);
        EXPECT_FALSE(mapper.IsCaptured());
        ASSERT_EQ(mapper.GetCount(), 2u);
        EXPECT_EQ(events[0].id, EV_MOUSE_DOWN);
        EXPECT_EQ(events[0].param1, c.expected) << c.button;
        EXPECT_EQ(events[0].param2, PackClientPoint(10, 20));
        EXPECT_EQ(events[1].id, EV_MOUSE_UP);
        EXPECT_EQ(events[1].param1, c.expected);
    }
    // The list runs on over all cases, so entries 0 and 1 are the first case's press, which
    // captures the mouse, and its release, which lets it go.
    ASSERT_GE(actions.captures.size(), 2u);
    EXPECT_TRUE(actions.captures[0]);
    EXPECT_FALSE(actions.captures[1]);
}

// The step count goes into param1 as it is, with no scaling to a larger wheel unit, and param2
// holds the packed cursor position.
TEST_F(MapperTest, WheelStepsKeepTheirSign) {
    for (int32_t steps : {1, -1, 3, -4}) {
        mapper.Begin(events, kCapacity);
        os::WindowEvent e = Of(os::WindowEventKind::Wheel);
        e.wheel = steps;
        e.x = 7;
        e.y = 9;
        Feed(e);
        ASSERT_EQ(mapper.GetCount(), 1u);
        EXPECT_EQ(events[0].id, EV_MOUSE_WHEEL);
        EXPECT_EQ(events[0].param1, steps);
        EXPECT_EQ(events[0].param2, PackClientPoint(7, 9));
    }
}

// The virtual screen is 1024 by 768 and each axis is scaled by itself, so the aspect ratio of the
// client is not kept. At 1920 by 1080 the point (960, 540) gives 960 * 1024 / 1920 = 512 and 540 *
// 768 / 1080 = 384. In the zero-sized case the divisor is 1, so 3 * 1024 = 3072 and 4 * 768 =
// 3072.
TEST_F(MapperTest, MouseMoveOnTheVirtualScreen) {
    struct Case {
        int32_t w, h, x, y;
        float vx, vy;
    };
    const Case cases[] = {
        {1024, 768, 512, 384, 512.0f, 384.0f}, {640, 480, 320, 240, 512.0f, 384.0f},
        {800, 600, 0, 0, 0.0f, 0.0f},          {1920, 1080, 960, 540, 512.0f, 384.0f},
        {2048, 1536, 100, 100, 50.0f, 50.0f},  {1280, 720, 1280, 720, 1024.0f, 768.0f},
        {0, 0, 3, 4, 3072.0f, 3072.0f}, // a zero-sized client counts as one pixel
    };
    for (const Case& c : cases) {
        mapper.Begin(events, kCapacity);
        Feed(Move(c.x, c.y), c.w, c.h);
        ASSERT_EQ(mapper.GetCount(), 1u);
        EXPECT_EQ(events[0].id, EV_MOUSE_MOVE);
        // The move event's parameters carry floats and must be read through EventParamToFloat,
        // while GetMouseX and GetMouseY stay in client pixels.
        EXPECT_FLOAT_EQ(EventParamToFloat(events[0].param1), c.vx) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(EventParamToFloat(events[0].param2), c.vy) << c.w << "x" << c.h;
        EXPECT_EQ(mapper.GetMouseX(), c.x);
        EXPECT_EQ(mapper.GetMouseY(), c.y);
    }
    EXPECT_TRUE(actions.warps.empty()); // the cursor is shown: no wrapping
}

// A paused mapper drops the motion entirely: it writes no event and does not update the stored
// position.
TEST_F(MapperTest, MouseMoveIsIgnoredWhilePaused) {
    mapper.SetRunning(false);
    Feed(Move(10, 10));
    EXPECT_EQ(mapper.GetCount(), 0u);
    EXPECT_EQ(mapper.GetMouseX(), 0);
}

TEST_F(MapperTest, HiddenCursorWrapsAtTheEdges) {
    // SetCursorShown only changes the mapper's own state; unlike SetCursorVisible, it makes no
    // call to the actions.
    mapper.SetCursorShown(false);
    struct Case {
        int32_t x, y;
        int32_t wrapX, wrapY;
        int32_t warpX, warpY;
    };
    // 640 by 480: margins at 5 and 635 / 475. Horizontal tests come first.
    const Case cases[] = {
        {637, 100, 1, 0, 5, 100},  {5, 100, 1, 0, -1, -1},   {2, 100, 0, 0, 635, 100},
        {100, 3, 0, -1, 100, 475}, {100, 478, 0, 0, 100, 5}, {1, 1, -1, 0, 635, 1},
    };
    for (const Case& c : cases) {
        actions.warps.clear();
        const int32_t wrapXBefore = mapper.GetWrapX();
        const int32_t wrapYBefore = mapper.GetWrapY();
        Feed(Move(c.x, c.y));
        // The position uses the wrap count from before this event; a new wrap counts only from the
        // next motion on. In row 3, x = 2 with one wrap gives 642 even though that same event
        // takes wrapX back to 0.
        EXPECT_EQ(mapper.GetMouseX(), 640 * wrapXBefore + c.x);
        EXPECT_EQ(mapper.GetMouseY(), 480 * wrapYBefore + c.y);
        EXPECT_EQ(mapper.GetWrapX(), c.wrapX) << c.x << "," << c.y;
        EXPECT_EQ(mapper.GetWrapY(), c.wrapY) << c.x << "," << c.y;
        if (c.warpX < 0) {
            EXPECT_TRUE(actions.warps.empty());
        } else {
            ASSERT_EQ(actions.warps.size(), 1u);
            EXPECT_EQ(actions.warps[0], std::make_pair(c.warpX, c.warpY));
        }
    }
}

// The reported x runs 630, 638, 645, 655. The warp's own motion to 5 reads as 640 + 5, a step of 7
// instead of a jump back by 633, and the total difference is 25.
TEST_F(MapperTest, PassingTheRightEdgeKeepsTheDeltaGrowing) {
    mapper.SetCursorShown(false);
    Feed(Move(630, 200));
    const int32_t before = mapper.GetMouseX();
    Feed(Move(638, 200)); // crosses: cursor to 5, one wrap
    Feed(Move(5, 200));   // the warp's own motion
    Feed(Move(15, 200));
    EXPECT_EQ(mapper.GetMouseX() - before, 640 + 15 - 630);
    // The button release with a shown cursor clears the wraps.
    mapper.SetCursorShown(true);
    os::WindowEvent up = Of(os::WindowEventKind::ButtonUp);
    Feed(up);
    EXPECT_EQ(mapper.GetWrapX(), 0);
}

// The size goes straight to the kernel through SendKernelEvent and not into the array given to
// Begin, and there is no pause and resume around it.
TEST_F(MapperTest, MaximiseSendsTheSizeAtOnce) {
    os::WindowEvent e = Of(os::WindowEventKind::Maximized);
    e.x = 1600;
    e.y = 900;
    Feed(e);
    EXPECT_EQ(mapper.GetCount(), 0u);
    ASSERT_EQ(actions.sent.size(), 1u);
    EXPECT_EQ(actions.sent[0].id, WindowEventMapper::kEventSize);
    EXPECT_EQ(actions.sent[0].param1, 1600);
    EXPECT_EQ(actions.sent[0].param2, 900);
    EXPECT_EQ(actions.pauses + actions.resumes, 0);
}

TEST_F(MapperTest, SizingPausesAndSendsTheNewSizeAfterwards) {
    mapper.SetCursorShown(false);
    Feed(Of(os::WindowEventKind::SizeMoveBegin));
    EXPECT_FALSE(mapper.IsRunning());
    os::WindowEvent end = Of(os::WindowEventKind::SizeMoveEnd);
    end.x = 800;
    end.y = 600;
    Feed(end);
    EXPECT_TRUE(mapper.IsRunning());
    // The resume has to come before the size event, so whoever receives the size is already
    // running again.
    EXPECT_EQ(actions.order, "PRS");
    ASSERT_EQ(actions.sent.size(), 1u);
    // The literal pins the number of the size event itself, where the maximise test goes through
    // the constant.
    EXPECT_EQ(actions.sent[0].id, 104);
    EXPECT_EQ(actions.sent[0].param1, 800);
    EXPECT_EQ(actions.sent[0].param2, 600);
    ASSERT_FALSE(actions.confines.empty());
    EXPECT_TRUE(actions.confines.back()); // the hidden cursor is confined again
}

// There is no SizeMoveBegin here. The end of a resize undoes only the pause its own beginning
// made, so a pause with another cause survives while the size is still reported.
TEST_F(MapperTest, AResizeByTheWindowManagerSendsTheSizeWithoutResuming) {
    mapper.SetRunning(false); // paused for another reason
    os::WindowEvent end = Of(os::WindowEventKind::SizeMoveEnd);
    end.x = 900;
    end.y = 700;
    Feed(end);
    EXPECT_EQ(actions.resumes, 0);
    EXPECT_FALSE(mapper.IsRunning());
    ASSERT_EQ(actions.sent.size(), 1u);
    EXPECT_EQ(actions.sent[0].param1, 900);
}

// The expected size is used up by the first report that matches it. An identical report afterwards
// sends a size event like any other.
TEST_F(MapperTest, TheProgramsOwnResizeSendsNothing) {
    mapper.ExpectOwnSize(1280, 720);
    os::WindowEvent end = Of(os::WindowEventKind::SizeMoveEnd);
    end.x = 1280;
    end.y = 720;
    Feed(end);
    EXPECT_TRUE(actions.sent.empty());
    Feed(end); // a second report is the user's
    EXPECT_EQ(actions.sent.size(), 1u);
}

// Restoring asks for a resume in both cases, even when minimising did not pause, so the resume
// count is 1 each time.
TEST_F(MapperTest, MinimiseAndRestore) {
    struct Case {
        bool updateWhenInactive;
        bool pausedAfterMinimise;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        // Assigning in place keeps the address the mapper refers to, but it also resets the
        // pointer back to the mapper, which must be set again or the pause would not arrive.
        actions = FakeActions{};
        actions.mapper = &mapper;
        actions.updateWhenInactive = c.updateWhenInactive;
        mapper.SetRunning(true);
        Feed(Of(os::WindowEventKind::Minimized));
        EXPECT_EQ(!mapper.IsRunning(), c.pausedAfterMinimise);
        Feed(Of(os::WindowEventKind::Restored));
        EXPECT_TRUE(mapper.IsRunning());
        EXPECT_EQ(actions.resumes, 1);
        EXPECT_TRUE(actions.sent.empty()); // no size event on restore
    }
}

// Losing focus shows and frees the system cursor, yet the mapper remembers that the program wanted
// it hidden. That is why activation can hide and confine it again without being told.
TEST_F(MapperTest, DeactivationSyncsPausesAndFreesTheCursor) {
    mapper.SetCursorShown(false);
    Feed(Of(os::WindowEventKind::Deactivated));
    EXPECT_FALSE(mapper.IsActive());
    EXPECT_FALSE(mapper.IsRunning());
    ASSERT_EQ(actions.sent.size(), 1u);
    EXPECT_EQ(actions.sent[0].id, WindowEventMapper::kEventRenderSync);
    EXPECT_EQ(actions.order, "SIP"); // render sync first, pause last
    ASSERT_EQ(actions.inputActive.size(), 1u);
    EXPECT_FALSE(actions.inputActive[0]);
    ASSERT_FALSE(actions.cursorShows.empty());
    EXPECT_TRUE(actions.cursorShows.back());
    ASSERT_FALSE(actions.confines.empty());
    EXPECT_FALSE(actions.confines.back());
    ASSERT_EQ(mapper.GetCount(), 1u);
    EXPECT_EQ(events[0].id, EV_FOCUS_LOST);

    // The new Begin and the cleared lists leave only the effects of the activation to be counted
    // below.
    mapper.Begin(events, kCapacity);
    actions.cursorShows.clear();
    actions.confines.clear();
    Feed(Of(os::WindowEventKind::Activated));
    EXPECT_TRUE(mapper.IsActive());
    EXPECT_TRUE(mapper.IsRunning());
    ASSERT_EQ(actions.cursorShows.size(), 1u);
    EXPECT_FALSE(actions.cursorShows[0]); // hidden again, and confined
    ASSERT_EQ(actions.confines.size(), 1u);
    EXPECT_TRUE(actions.confines[0]);
    ASSERT_EQ(mapper.GetCount(), 1u);
    EXPECT_EQ(events[0].id, EV_FOCUS_GAINED);
    EXPECT_EQ(actions.inputActive.back(), true);
}

// With updates allowed while inactive, both the pause and the release of the cursor are skipped;
// only the render sync remains.
TEST_F(MapperTest, InactiveUpdateKeepsTheGameRunning) {
    actions.updateWhenInactive = true;
    mapper.SetCursorShown(false);
    Feed(Of(os::WindowEventKind::Deactivated));
    EXPECT_TRUE(mapper.IsRunning());
    EXPECT_EQ(actions.pauses, 0);
    EXPECT_TRUE(actions.cursorShows.empty());
    ASSERT_EQ(actions.sent.size(), 1u); // the render sync is sent all the same
}

TEST_F(MapperTest, CloseResumesAndQuits) {
    mapper.SetRunning(false);
    Feed(Of(os::WindowEventKind::Close));
    EXPECT_TRUE(mapper.IsRunning());
    ASSERT_EQ(mapper.GetCount(), 1u);
    EXPECT_EQ(events[0].id, EV_QUIT);
    EXPECT_EQ(events[0].param1, 0);
    // Begin is not called again, so this quit lands behind the first one, in events[1].
    Feed(Of(os::WindowEventKind::EndSession));
    ASSERT_EQ(mapper.GetCount(), 2u);
    EXPECT_EQ(events[1].id, EV_QUIT);
}

// The cursor is confined only when it is hidden and the mapper is running. The first two feeds
// each miss one of these conditions and the third meets both.
TEST_F(MapperTest, DisplayChangeConfinesAHiddenCursorWhileRunning) {
    Feed(Of(os::WindowEventKind::DisplayChanged));
    EXPECT_TRUE(actions.confines.empty());
    mapper.SetCursorShown(false);
    mapper.SetRunning(false);
    Feed(Of(os::WindowEventKind::DisplayChanged));
    EXPECT_TRUE(actions.confines.empty());
    mapper.SetRunning(true);
    Feed(Of(os::WindowEventKind::DisplayChanged));
    ASSERT_EQ(actions.confines.size(), 1u);
    EXPECT_TRUE(actions.confines[0]);
}

TEST_F(MapperTest, CursorVisibility) {
    struct Case {
        bool fullScreen;
        bool show;
        bool confined;
    };
    // The cursor is left free only when it is shown in a windowed program; full screen or a hidden
    // cursor confines it.
    const Case cases[] = {
        {false, true, false}, {true, true, true}, {false, false, true}, {true, false, true}};
    for (const Case& c : cases) {
        actions.fullScreen = c.fullScreen;
        actions.confines.clear();
        actions.cursorShows.clear();
        mapper.SetCursorShown(false);
        // In a client 640 wide, 637 is past the right margin at 635. The wrap count is therefore
        // nonzero before the call, and the zero checked below is a real reset.
        Feed(Move(637, 100)); // one wrap
        mapper.SetCursorVisible(c.show);
        ASSERT_EQ(actions.confines.size(), 1u);
        EXPECT_EQ(actions.confines[0], c.confined);
        ASSERT_EQ(actions.cursorShows.size(), 1u);
        EXPECT_EQ(actions.cursorShows[0], c.show);
        if (!c.confined) {
            EXPECT_EQ(mapper.GetWrapX(), 0);
        }
        mapper.UnclipCursor();
    }
}

TEST_F(MapperTest, AFullArrayDropsFurtherEvents) {
    KernelEvent small[2];
    mapper.Begin(small, 2);
    // Five presses meet two slots: two are stored and three counted as dropped, with nothing
    // written past the end.
    for (int i = 0; i < 5; ++i) Feed(Key(true, SDL_SCANCODE_B, SDLK_b));
    EXPECT_EQ(mapper.GetCount(), 2u);
    EXPECT_EQ(mapper.GetDropped(), 3u);
    // A null array is treated as having no room, whatever capacity comes with it.
    mapper.Begin(nullptr, 10);
    Feed(Key(true, SDL_SCANCODE_B, SDLK_b));
    EXPECT_EQ(mapper.GetCount(), 0u);
}

// A module that notes what the kernel delivers to it.
class Listener : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        received.push_back(event);
        return true;
    }
    int Count(int32_t id) const {
        int n = 0;
        for (const KernelEvent& e : received) n += e.id == id;
        return n;
    }
    std::vector<KernelEvent> received;
};

// Builds a new kernel and window for each test, while the video system is started once for the
// suite. The listener is a plain member, so it outlives the kernel that holds its address.
class HeadlessMainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Must be set before the video system starts, because SDL picks its driver at that point.
        // The 1 replaces a value already in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // The GL libraries and Mesa's driver stay mapped to the end, so the
        // leak checker still sees their allocations as reachable. They are not
        // loaded through SDL here: a library loaded that way and never
        // unloaded leaves SDL's loader record behind once a later suite's
        // video start and stop runs the video down.
        test::PinGlLibraries();
        ASSERT_TRUE(os::InitVideo());
    }

    void SetUp() override {
        kernel = std::make_unique<Kernel>();
        window = std::make_unique<MainWindow>(kernel.get());
        ASSERT_TRUE(window->Create(512, 384));
        ASSERT_GE(window->GetModuleIndex(), 0);
        listenerSlot = kernel->AddModule(&listener);
        ASSERT_GE(listenerSlot, 0);
        kernel->Subscribe(listenerSlot, WindowEventMapper::kEventRenderSync);
        kernel->Subscribe(listenerSlot, WindowEventMapper::kEventSize);
        // Fixes the client at 640 by 480, the size the expected coordinates rely on. Whatever the
        // creation and this resize cause is drained and cleared below, so a test counts only its
        // own events.
        window->SetDisplayMode(640, 480);
        Drain();
        listener.received.clear();
    }

    void TearDown() override {
        // The window was given a raw pointer to the kernel, so it has to go first.
        window.reset();
        kernel.reset();
    }

    // Pumps until a call yields nothing and throws the events away. Use it only while the kernel
    // is running, since a paused pump waits.
    void Drain() {
        KernelEvent scratch[256];
        while (window->PumpEvents(scratch, 256) > 0) {
        }
    }

    // SDL returns 1 only when the event was queued; 0 means a filter dropped it. A failed ASSERT
    // leaves this helper, not the calling test. The event is taken by value, so a test can change
    // its copy and push it again.
    void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
    SDL_Event WindowEventOf(uint8_t kind, int data1 = 0, int data2 = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = window->GetWindow().GetId();
        e.window.event = kind;
        e.window.data1 = data1;
        e.window.data2 = data2;
        return e;
    }

    std::unique_ptr<Kernel> kernel;
    std::unique_ptr<MainWindow> window;
    Listener listener;
    int32_t listenerSlot = -1;
    KernelEvent events[256];
};

// Six pushed events must come out as six kernel events in the same order. The motion to (320, 120)
// in a 640 by 480 client gives 320 * 1024 / 640 = 512 and 120 * 768 / 480 = 192.
TEST_F(HeadlessMainWindowTest, PumpsInjectedEventsIntoKernelEvents) {
    EXPECT_NE(window->GetNativeHandle(), nullptr);
    EXPECT_TRUE(window->IsRunning());
    const uint32_t id = window->GetWindow().GetId();

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = id;
    key.key.keysym.scancode = SDL_SCANCODE_W;
    key.key.keysym.sym = SDLK_w;
    Push(key);
    key.type = SDL_KEYUP;
    Push(key);

    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.windowID = id;
    button.button.button = SDL_BUTTON_RIGHT;
    button.button.x = 100;
    button.button.y = 50;
    Push(button);

    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = id;
    motion.motion.x = 320;
    motion.motion.y = 120;
    Push(motion);

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = id;
    wheel.wheel.y = -2;
    // With the normal direction the sign of y is taken as it stands; SDL's flipped direction means
    // the opposite sign.
    wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    Push(wheel);

    Push(WindowEventOf(SDL_WINDOWEVENT_CLOSE));

    const uint32_t n = window->PumpEvents(events, 256);
    std::vector<KernelEvent> got(events, events + n);
    // The offscreen driver may add focus events of its own; keep the rest.
    std::vector<KernelEvent> mine;
    for (const KernelEvent& e : got)
        if (e.id != EV_FOCUS_GAINED && e.id != EV_FOCUS_LOST) mine.push_back(e);
    ASSERT_EQ(mine.size(), 6u);
    EXPECT_EQ(mine[0].id, EV_KEY_DOWN);
    EXPECT_EQ(mine[0].param1, 'W');
    EXPECT_EQ(mine[1].id, EV_KEY_UP);
    EXPECT_EQ(mine[2].id, EV_MOUSE_DOWN);
    // SDL numbers the right button 3, while the kernel event carries 1. The mapper passes 1
    // through unchanged, so the renumbering happens before it.
    EXPECT_EQ(mine[2].param1, 1);
    EXPECT_EQ(mine[2].param2, PackClientPoint(100, 50));
    EXPECT_EQ(mine[3].id, EV_MOUSE_MOVE);
    EXPECT_FLOAT_EQ(EventParamToFloat(mine[3].param1), 512.0f);
    EXPECT_FLOAT_EQ(EventParamToFloat(mine[3].param2), 192.0f);
    EXPECT_EQ(mine[4].id, EV_MOUSE_WHEEL);
    EXPECT_EQ(mine[4].param1, -2);
    EXPECT_EQ(mine[5].id, EV_QUIT);
    EXPECT_EQ(window->GetMouseX(), 320);
    EXPECT_EQ(window->PumpEvents(events, 256), 0u);
}

// The second pump starts out paused, and no other thread could end its wait, so the restore has to
// be queued before it is called.
TEST_F(HeadlessMainWindowTest, MinimisePausesAndRestoreResumes) {
    Push(WindowEventOf(SDL_WINDOWEVENT_MINIMIZED));
    window->PumpEvents(events, 256);
    EXPECT_TRUE(kernel->IsPaused());
    EXPECT_FALSE(window->IsRunning());

    // The paused pump sends the render sync, then waits for the restore.
    Push(WindowEventOf(SDL_WINDOWEVENT_RESTORED));
    window->PumpEvents(events, 256);
    EXPECT_FALSE(kernel->IsPaused());
    EXPECT_TRUE(window->IsRunning());
    EXPECT_EQ(listener.Count(WindowEventMapper::kEventRenderSync), 1);
    EXPECT_EQ(listener.Count(WindowEventMapper::kEventSize), 0);
}

TEST_F(HeadlessMainWindowTest, InactiveUpdateKeepsRunningWhenMinimised) {
    ASSERT_TRUE(g_cvarInactiveUpdate.SetInt(1));
    Push(WindowEventOf(SDL_WINDOWEVENT_MINIMIZED));
    window->PumpEvents(events, 256);
    EXPECT_FALSE(kernel->IsPaused());
    // The cvar is global to the program and would change later tests if left at 1. The check above
    // is an EXPECT, so this line runs even when it fails.
    g_cvarInactiveUpdate.SetInt(0);
}

TEST_F(HeadlessMainWindowTest, WakeEndsThePausedWait) {
    kernel->Pause();
    EXPECT_FALSE(window->IsRunning());
    // The wake comes before the pump begins to wait and must not be lost. It ends the wait only:
    // the pump returns without events and the kernel stays paused.
    window->Wake();
    EXPECT_EQ(window->PumpEvents(events, 256), 0u);
    EXPECT_TRUE(kernel->IsPaused());
    kernel->Resume();
    EXPECT_TRUE(window->IsRunning());
}

// The paused pump's empty frame comes after the render sync (the game's
// tasks are done by then) and once per pause, not once per wait slice.
int g_emptyFrames = 0;
// Holds the number of render syncs seen when the last empty frame was shown: 0 would mean the
// frame came too early, and -1 that there has been none.
int g_syncsBeforeFrame = -1;
// The hook is a plain function and cannot capture the fixture, so it finds the listener here. The
// test takes the hook out again before the fixture and its listener are gone.
Listener* g_frameListener = nullptr;
void CountEmptyFrame() {
    ++g_emptyFrames;
    g_syncsBeforeFrame = g_frameListener->Count(WindowEventMapper::kEventRenderSync);
}

TEST_F(HeadlessMainWindowTest, ThePausedPumpShowsOneEmptyFrameAfterTheRenderSync) {
    g_emptyFrames = 0;
    g_frameListener = &listener;
    MainWindow::SetEmptyFrameHook(CountEmptyFrame);
    Push(WindowEventOf(SDL_WINDOWEVENT_MINIMIZED));
    window->PumpEvents(events, 256);
    ASSERT_TRUE(kernel->IsPaused());
    EXPECT_EQ(g_emptyFrames, 0); // the pump that paused runs on

    // Restored only after a few wait slices have passed.
    std::thread restore([this] {
        // Waiting three slices makes the count meaningful: a frame shown per slice would push it
        // above 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * MainWindow::kPausedWaitMs));
        SDL_Event e = WindowEventOf(SDL_WINDOWEVENT_RESTORED);
        // SDL allows events to be pushed from any thread, which lets this one end the wait the
        // main thread is in.
        SDL_PushEvent(&e);
    });
    window->PumpEvents(events, 256);
    restore.join();
    MainWindow::SetEmptyFrameHook(nullptr);
    EXPECT_FALSE(kernel->IsPaused());
    EXPECT_EQ(g_emptyFrames, 1);
    EXPECT_EQ(g_syncsBeforeFrame, 1);
}

TEST_F(HeadlessMainWindowTest, AStopRequestEndsThePausedWait) {
    kernel->Pause();
    os::RequestStop();
    EXPECT_EQ(window->PumpEvents(events, 256), 0u);
    // The request stays set until it is cleared, and would also end the paused waits of later
    // tests. It does not lift the pause, so the resume is still needed.
    os::ClearStopRequest();
    EXPECT_TRUE(kernel->IsPaused());
    kernel->Resume();
}

// Both events report a size, so two arrive. Only the first is checked for its numbers, since the
// maximise event is pushed with no size in it.
TEST_F(HeadlessMainWindowTest, UserResizeSendsTheSize) {
    Push(WindowEventOf(SDL_WINDOWEVENT_RESIZED, 800, 600));
    Push(WindowEventOf(SDL_WINDOWEVENT_MAXIMIZED));
    window->PumpEvents(events, 256);
    ASSERT_EQ(listener.Count(WindowEventMapper::kEventSize), 2);
    EXPECT_EQ(listener.received[0].param1, 800);
    EXPECT_EQ(listener.received[0].param2, 600);
}

TEST(MainWindowCvars, InactiveUpdate) {
    EXPECT_STREQ(g_cvarInactiveUpdate.GetName(), "cl_inactiveUpdate");
    EXPECT_STREQ(g_cvarInactiveUpdate.GetDefault(), "0");
    EXPECT_EQ(g_cvarInactiveUpdate.GetType(), CVAR_INT);
    EXPECT_EQ(g_cvarInactiveUpdate.GetFlags(), 0u);
    EXPECT_EQ(g_cvarInactiveUpdate.m_min.i, 0);
    EXPECT_EQ(g_cvarInactiveUpdate.m_max.i, 1);
}

// Without Create the window has no module index and its calls do nothing visible. Pause and resume
// events handed to it directly still switch its running state, so that state does not depend on a
// window.
TEST(MainWindowWithoutWindow, PumpAndCallsAreHarmless) {
    Kernel kernel;
    MainWindow window(&kernel);
    KernelEvent events[4];
    EXPECT_EQ(window.PumpEvents(events, 4), 0u);
    window.SetDisplayMode(640, 480);
    window.SetCursorVisible(false);
    EXPECT_EQ(window.GetModuleIndex(), -1);
    EXPECT_TRUE(window.HandleEvent(KernelEvent{EV_PAUSE, 0, 0}));
    EXPECT_FALSE(window.IsRunning());
    EXPECT_TRUE(window.HandleEvent(KernelEvent{EV_RESUME, 0, 0}));
    EXPECT_TRUE(window.IsRunning());
}

} // namespace
} // namespace kyv::game

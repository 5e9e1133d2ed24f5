// The screenshot machine against a backend that records its calls: tiles and
// their rectangles, file names, frame spacing, the developer-channel name,
// the other shot kinds, pending requests, name resolution and the commands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/ConsoleCommand.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/UserFolders.h"
#include "app/GameRender.h"
#include "support/GameTestSupport.h"
#include "support/LogCapture.h"

namespace kyv {
namespace {

// One backend call, as text, with the frame it happened in and whether the
// render task's step (Capture) made it.
struct ShotCall {
    // Counts from 1, as RunToIdle numbers the frames. A test that steps the machine by hand
    // without setting the backend's counter gets 0 here.
    int capture;
    // The verb comes first and its arguments follow, as in "copy 64,64 896x640", so the tests can
    // pick out a kind of call with rfind(verb, 0) == 0 or compare the whole text.
    std::string what;
    bool onRenderTask = false;
};

// Success is the default answer; the flags below switch single calls to failure. The two queries,
// for the preview bounds and the main camera, leave no entry in calls, so a shot that ends right
// after asking still shows an empty list.
class RecordingShotBackend : public ShotBackend {
public:
    bool CreateTexture(const char* name, uint32_t width, uint32_t height, uint32_t format) override {
        Add("create " + std::string(name) + " " + Size(width, height) + " " + std::to_string(format));
        ++live;
        return !failCreate;
    }
    // The call and the rectangle are noted before the failure is reported, so a refused copy still
    // shows in calls and rects.
    bool CopyTarget(uint32_t x, uint32_t y, uint32_t width, uint32_t height) override {
        Add("copy " + std::to_string(x) + "," + std::to_string(y) + " " + Size(width, height));
        rects.push_back(current);
        return !failCopy;
    }
    // The game shot gets its picture through this call where the plain shot uses CopyTarget.
    bool ResolveTarget() override {
        Add("resolve");
        return true;
    }
    bool Export(const char* path, uint32_t fileType) override {
        Add("export " + std::string(path) + " " + std::to_string(fileType));
        return true;
    }
    // Balances the count raised by the two create calls: live is 0 at the end of a shot only if
    // its texture was given back exactly once, and a second release would take it to -1.
    void ReleaseTexture() override {
        Add("release");
        --live;
    }
    void SendToDeveloperChannel() override { Add("send"); }
    // The box is centred at (1, 1, 0) with half sides (2, 1, 1). The centre lies off the origin,
    // so a camera that circles the origin instead of the box gives wrong eyes in AllAroundShot.
    bool GetPreviewBounds(Vec3& minimum, Vec3& maximum) override {
        if (!hasPreview) return false;
        minimum = Vec3(-1, 0, -1);
        maximum = Vec3(3, 2, 1);
        return true;
    }
    // Only the eye is kept. Each call adds one entry, so eyes.size() also tells how many views of
    // an all-around shot have been set up.
    void LookAt(const Vec3& eye, const Vec3& target) override {
        (void)target;
        Add("look");
        eyes.push_back(eye);
    }
    // Refuses before anything is recorded or counted, so a cube shot without a cube map must leave
    // calls empty and live at 0.
    bool CreateCubeTexture(const char* name, uint32_t format) override {
        if (!hasCubemap) return false;
        Add("create " + std::string(name) + " " + std::to_string(format));
        ++live;
        return true;
    }
    // The text still starts with "export", so a search by that prefix finds cube exports as well
    // as plain ones.
    bool ExportCubeMap(const char* path) override {
        Add("export cube " + std::string(path));
        return true;
    }
    bool GetMainCamera(Vec3& position, float& farPlane) override {
        position = cameraPosition;
        farPlane = cameraFar;
        return true;
    }

    // The machine's rectangle when a copy happens.
    ShotRect current;
    // Set by whoever drives the frames, never by the backend itself; Add stamps it on each call.
    int capture = 0;
    int live = 0;
    bool failCreate = false;
    bool failCopy = false;
    // RunFrame raises this around Capture only. A test that calls Capture directly has its calls
    // marked as the main thread's unless it sets the flag itself.
    bool onRenderTask = false;
    // Off by default: an all-around shot then ends at its first step, so tests that want its eight
    // views must switch this on.
    bool hasPreview = false;
    bool hasCubemap = false;
    // Three different values, so that swapped components would show in the cube shot's centre.
    Vec3 cameraPosition{4.0f, 5.0f, 6.0f};
    float cameraFar = 750.0f;
    std::vector<ShotCall> calls;
    // One entry per copy in order, which makes rects[k] the rectangle tile k was drawn with.
    std::vector<ShotRect> rects;
    std::vector<Vec3> eyes;

private:
    static std::string Size(uint32_t w, uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }
    void Add(const std::string& what) { calls.push_back({capture, what, onRenderTask}); }
};

// One frame: the main thread's set-up after the wait, then the render task's
// capture.
void RunFrame(ScreenshotMachine& machine, RecordingShotBackend& backend, uint32_t w, uint32_t h) {
    // The order follows the program's frame: set-up on the main thread first, then the capture of
    // what was drawn. PrepareFrame may itself end the shot, for instance when there is no cube
    // map, and then no capture follows.
    backend.onRenderTask = false;
    machine.PrepareFrame(backend, w, h);
    if (!machine.IsActive()) return;
    backend.onRenderTask = true;
    // Read between the two steps, because CopyTarget runs inside Capture and stores this value.
    // After Capture the machine may already hold the next tile's rectangle, or the whole picture
    // once the shot is over.
    backend.current = machine.GetRect();
    machine.Capture(backend, w, h);
    backend.onRenderTask = false;
}

// Runs frames until the machine is idle (at most limit), and one more for
// what the last capture left to the main thread.
void RunToIdle(ScreenshotMachine& machine, RecordingShotBackend& backend, uint32_t w, uint32_t h,
               int limit = 200) {
    // The request must have been taken beforehand: a request that is only pending leaves the
    // machine inactive and the loop does not run. The limit turns a shot that never ends into a
    // failed check instead of a hang.
    for (int i = 1; i <= limit && machine.IsActive(); ++i) {
        backend.capture = i;
        RunFrame(machine, backend, w, h);
    }
    // Runs without a new frame number, so a call made here would be recorded under the last frame
    // and as the main thread's.
    machine.PrepareFrame(backend, w, h);
}

// The tests use a ScreenshotMachine of their own, apart from the command test, whose handlers work
// on the global one. The user folder is set up once for the suite, so files and folders made by
// one test are still there for the next.
class ScreenshotTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_documents = test::PrepareGameTestProcess("/tmp/kyv-screenshots-XXXXXX");
        s_user = GetUserFolder().c_str();
        // Shot and the path tables append straight to s_user, so it must end in a slash. An empty
        // folder stays empty, since adding a slash would turn it into the file system's root.
        if (!s_user.empty() && s_user.back() != '/') s_user += '/';
    }
    static void TearDownTestSuite() { test::RemoveTestDocuments(s_documents); }
    // The global machine outlives a test, and a failed ASSERT leaves the test early, so a request
    // left there is dropped here. No test leaves it holding a texture on purpose, hence no
    // backend.
    void TearDown() override { GetScreenshotMachine().Reset(nullptr); }

    // A bare name lands in Screenshots. Names that carry a folder resolve from the user folder
    // itself, so their expected paths are built from s_user instead.
    static std::string Shot(const std::string& name) { return s_user + "Screenshots/" + name; }

    static inline std::string s_documents;
    static inline std::string s_user;
};

// Each tile is drawn wider than its share, and the margins are cut off by the copy. With 2 tiles,
// width 640 and margin 64, tile 0 covers x from -1.125 to 0.125: pixel 64 is then at -1 and pixel
// 576 at 0, exactly the left half of the picture.
TEST_F(ScreenshotTest, TheInnerPartOfEachTileIsItsShareOfThePicture) {
    struct Case {
        uint32_t tiles, width, height, margin;
    };
    // The last case is the narrowest screen that still has an inner part: 129 less two margins of
    // 64 leaves one pixel of width.
    const Case cases[] = {{1, 640, 480, 0}, {2, 640, 480, 64}, {3, 1024, 768, 64}, {3, 129, 200, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tiles << " tiles of " << c.width << "x" << c.height);
        for (uint32_t k = 0; k < c.tiles * c.tiles; ++k) {
            const ShotRect r = ComputeTileRect(k, c.tiles, c.width, c.height, c.margin);
            // The clip coordinate at pixel p of the rendered tile.
            const auto clipX = [&](float p) { return r.x0 + (r.x1 - r.x0) * p / float(c.width); };
            const auto clipY = [&](float p) { return r.y0 + (r.y1 - r.y0) * p / float(c.height); };
            const float n = float(c.tiles);
            // Tiles run left to right and then upwards, as clip space y does. For 3 tiles a side,
            // k = 5 is column 2, row 1: x from 1/3 to 1 and y from -1/3 to 1/3.
            const float column = float(k % c.tiles);
            const float row = float(k / c.tiles); // from the bottom
            // The right inner edge of one column is the left inner edge of the next by the same
            // formula, so the cut tiles join without a gap or an overlap.
            EXPECT_NEAR(clipX(float(c.margin)), 2 * column / n - 1, 1e-5f) << "tile " << k;
            EXPECT_NEAR(clipX(float(c.width - c.margin)), 2 * (column + 1) / n - 1, 1e-5f) << "tile " << k;
            EXPECT_NEAR(clipY(float(c.margin)), 2 * row / n - 1, 1e-5f) << "tile " << k;
            EXPECT_NEAR(clipY(float(c.height - c.margin)), 2 * (row + 1) / n - 1, 1e-5f) << "tile " << k;
        }
    }
    // No tiles, or a screen the margins eat up: the whole picture.
    for (const ShotRect& r : {ComputeTileRect(0, 0, 640, 480, 64), ComputeTileRect(0, 3, 128, 480, 64),
                              ComputeTileRect(0, 3, 640, 100, 64)}) {
        // A width of 128 leaves 0 pixels between the margins and a height of 100 leaves -28, so
        // there is no inner part to scale by.
        EXPECT_EQ(r.x0, -1.0f);
        EXPECT_EQ(r.y1, 1.0f);
    }
}

TEST_F(ScreenshotTest, TheShotMatrixMapsTheRectangleOntoTheClipSpace) {
    // The rectangle is off centre and not square, so both scale and shift are tested on each axis.
    // In x the scale is 2 / 0.6 and the shift 2/3; in y the scale is 4 and the shift -2: 0.25 * 4
    // - 2 = -1 and 0.75 * 4 - 2 = 1.
    const ShotRect rect{-0.5f, 0.25f, 0.1f, 0.75f};
    const Matrix4 m = ComputeShotMatrix(rect);
    // Row vectors with w = 2: the corners land on (+-1, +-1) after the divide.
    const auto map = [&](float x, float y, float w, int axis) {
        // x and y are multiplied by w, as before the perspective divide. The shift has to grow
        // with w too, which a point with w = 1 could not show.
        const float v[4] = {x * w, y * w, 0.0f, w};
        float out = 0.0f;
        for (int i = 0; i < 4; ++i) out += v[i] * m.m[i][axis];
        float outW = 0.0f;
        for (int i = 0; i < 4; ++i) outW += v[i] * m.m[i][3];
        return out / outW;
    };
    EXPECT_NEAR(map(rect.x0, rect.y0, 2.0f, 0), -1.0f, 1e-5f);
    EXPECT_NEAR(map(rect.x0, rect.y0, 2.0f, 1), -1.0f, 1e-5f);
    EXPECT_NEAR(map(rect.x1, rect.y1, 2.0f, 0), 1.0f, 1e-5f);
    EXPECT_NEAR(map(rect.x1, rect.y1, 2.0f, 1), 1.0f, 1e-5f);
    // A rectangle without width has no scale that would fill the screen, so the matrix falls back
    // to the identity instead of dividing by zero. The default rectangle is the whole picture and
    // needs no change.
    EXPECT_TRUE(ComputeShotMatrix(ShotRect{0.5f, 0.0f, 0.5f, 1.0f}) == Matrix4::Identity());
    EXPECT_TRUE(ComputeShotMatrix(ShotRect()) == Matrix4::Identity());
}

TEST_F(ScreenshotTest, SplitModesGiveOneOrTwoViewports) {
    struct Case {
        int32_t mode;
        uint32_t count;
        uint32_t first[4], second[4];
    };
    // The odd sizes show the rounding: 1025 / 2 gives 512 for both halves, the second starting at
    // 512, and 767 / 2 gives 383 in the same way. A mode outside the known ones, here 7, counts as
    // no split.
    const Case cases[] = {
        {0, 1, {0, 0, 1025, 767}, {0, 0, 1025, 767}},
        {1, 2, {0, 0, 512, 767}, {512, 0, 512, 767}},
        {2, 2, {0, 0, 1025, 383}, {0, 383, 1025, 383}},
        {7, 1, {0, 0, 1025, 767}, {0, 0, 1025, 767}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        uint32_t out[2][4];
        EXPECT_EQ(ComputeSplitViewports(c.mode, 1025, 767, out), c.count);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(out[0][i], c.first[i]) << i;
            // With a single viewport nothing is expected of the second entry of out, which the
            // test does not initialise.
            if (c.count == 2) {
                EXPECT_EQ(out[1][i], c.second[i]) << i;
            }
        }
    }
}

TEST_F(ScreenshotTest, ANineTileShotWritesNineNumberedFilesTwoFramesApart) {
    ScreenshotMachine machine;
    RecordingShotBackend backend;
    // The first argument asks for a picture without overlays, read back through IsNoOverlays; the
    // 3 means three tiles a side, so nine files.
    ASSERT_TRUE(machine.MakeScreenshotName(true, "big", 3));
    machine.TakePendingRequest();
    ASSERT_EQ(machine.GetMode(), SHOT_PLAIN);
    EXPECT_TRUE(machine.IsNoOverlays());
    RunToIdle(machine, backend, 1024, 768);

    std::vector<ShotCall> exports;
    int creates = 0;
    for (const ShotCall& call : backend.calls) {
        if (call.what.rfind("export", 0) == 0) exports.push_back(call);
        if (call.what.rfind("create", 0) == 0) {
            ++creates;
            // The margins come off both sides: 1024 - 128 = 896 and 768 - 128 = 640. One texture
            // made in the first frame serves all nine tiles.
            EXPECT_EQ(call.what, "create Screenshot 896x640 5");
            EXPECT_EQ(call.capture, 1);
        }
        if (call.what.rfind("copy", 0) == 0) {
            EXPECT_EQ(call.what, "copy 64,64 896x640");
        }
    }
    EXPECT_EQ(creates, 1);
    ASSERT_EQ(exports.size(), 9u);
    for (int k = 0; k < 9; ++k) {
        char suffix[32];
        // File numbers start at 1 while tiles start at 0: tile 0 is big-01.tga, exported in frame
        // 3, and tile 8 is big-09.tga, exported in frame 19.
        std::snprintf(suffix, sizeof suffix, "-%02d.tga 2", k + 1);
        EXPECT_EQ(exports[k].what, "export " + Shot("big") + suffix);
        EXPECT_EQ(exports[k].capture, 3 + 2 * k); // two frames apart
        // Ties each copy to its own tile. A rectangle that moved on a frame too early or too late
        // would still write nine files, but with the parts in the wrong places.
        const ShotRect want = ComputeTileRect(uint32_t(k), 3, 1024, 768, 64);
        ASSERT_LT(size_t(k), backend.rects.size());
        EXPECT_EQ(backend.rects[k].x0, want.x0) << "tile " << k;
        EXPECT_EQ(backend.rects[k].y1, want.y1) << "tile " << k;
    }
    EXPECT_EQ(backend.calls.back().what, "release");
    EXPECT_EQ(backend.live, 0);
    EXPECT_FALSE(machine.IsActive());
    EXPECT_FALSE(machine.IsNoOverlays());
    // The rectangle must be the whole picture again, otherwise the game's next frames would be
    // drawn zoomed into the last tile.
    EXPECT_EQ(machine.GetRect().x0, -1.0f);
    EXPECT_EQ(machine.GetRect().x1, 1.0f);
}

TEST_F(ScreenshotTest, OneTileTakesTheWholeScreenAndLanWritesNoFile) {
    {
        ScreenshotMachine machine;
        RecordingShotBackend backend;
        // A tile count of 0 is taken as 1. A single tile needs no margins, so the copy covers the
        // full screen, and its file name carries no number.
        ASSERT_TRUE(machine.MakeScreenshotName(false, "one", 0));
        machine.TakePendingRequest();
        RunToIdle(machine, backend, 800, 600);
        const std::vector<std::string> want = {"create Screenshot 800x600 5", "copy 0,0 800x600",
                                               "export " + Shot("one") + ".tga 2", "release"};
        ASSERT_EQ(backend.calls.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(backend.calls[i].what, want[i]);
        EXPECT_EQ(backend.calls[1].capture, 3);
    }
    {
        ScreenshotMachine machine;
        RecordingShotBackend backend;
        ASSERT_TRUE(machine.MakeScreenshotName(true, "lan", 1));
        machine.TakePendingRequest();
        // The name is special in any letter case and is not turned into a path, so there is no
        // file to export.
        EXPECT_STREQ(machine.GetName(), "LAN");
        RunToIdle(machine, backend, 800, 600);
        for (const ShotCall& call : backend.calls) EXPECT_NE(call.what.rfind("export", 0), 0u) << call.what;
        ASSERT_GE(backend.calls.size(), 2u);
        // The send has to come before the release, as the texture holds the picture being sent.
        EXPECT_EQ(backend.calls[backend.calls.size() - 2].what, "send");
        EXPECT_EQ(backend.calls.back().what, "release");
        EXPECT_FALSE(machine.IsActive());
    }
}

TEST_F(ScreenshotTest, RequestsWaitUntilTakenAndABusyMachineKeepsThemPending) {
    ScreenshotMachine machine;
    RecordingShotBackend backend;
    ASSERT_TRUE(machine.MakeScreenshotName(true, "first", 1));
    // The render task runs before the frame takes the request: nothing moves.
    machine.Capture(backend, 640, 480);
    EXPECT_FALSE(machine.IsActive());
    EXPECT_TRUE(backend.calls.empty());

    machine.TakePendingRequest();
    EXPECT_FALSE(machine.HasPendingRequest());
    // The first shot is armed but not set up here, so this capture must leave it as it is. The
    // second request arrives while it is in progress.
    machine.Capture(backend, 640, 480);
    ASSERT_TRUE(machine.MakeScreenshotName(true, "second", 1));
    machine.TakePendingRequest();
    // Taking a request is refused while a shot is active. The second one waits and the first keeps
    // its name, which its files still need.
    EXPECT_TRUE(machine.HasPendingRequest());
    EXPECT_EQ(machine.GetName(), Shot("first"));

    RunToIdle(machine, backend, 640, 480);
    machine.TakePendingRequest();
    EXPECT_EQ(machine.GetName(), Shot("second"));
    EXPECT_EQ(machine.GetMode(), SHOT_PLAIN);
}

// A video's frames draw no scene: they take only a plain one-tile shot, and
// leave every other request pending for the game's frames.
TEST_F(ScreenshotTest, FramesWithoutTheSceneArmOnlyAPlainOneTileShot) {
    // One row per kind of request. Only the first can be taken from the finished screen; the
    // others need the scene drawn again in a certain way.
    const struct {
        const char* name;
        bool (*request)(ScreenshotMachine&);
        bool armed;
    } cases[] = {
        {"plain", [](ScreenshotMachine& m) { return m.MakeScreenshotName(true, "v", 1); }, true},
        {"tiled", [](ScreenshotMachine& m) { return m.MakeScreenshotName(true, "v", 2); }, false},
        {"game", [](ScreenshotMachine& m) { return m.RequestGameShot("v", 64, 64); }, false},
        {"cube", [](ScreenshotMachine& m) { return m.RequestCubeScreenshot("v"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenshotMachine machine;
        ASSERT_TRUE(c.request(machine));
        // The argument true stands for a frame without the scene.
        machine.TakePendingRequest(true);
        EXPECT_EQ(machine.IsScreenOnly(), c.armed);
        EXPECT_EQ(machine.HasPendingRequest(), !c.armed);
        // An ordinary game frame takes what the video frame left behind. In the first case nothing
        // is left, and the shot already armed must stay active.
        machine.TakePendingRequest();
        EXPECT_TRUE(machine.IsActive());
        EXPECT_FALSE(machine.HasPendingRequest());
    }
}

TEST_F(ScreenshotTest, GameAndCubeShots) {
    {
        ScreenshotMachine machine;
        RecordingShotBackend backend;
        // The size differs from the 640x480 screen on purpose: the texture must follow the
        // request. A size with a zero side is refused when asked for, as the last check of this
        // block shows.
        ASSERT_TRUE(machine.RequestGameShot("game", 256, 128));
        machine.TakePendingRequest();
        RunToIdle(machine, backend, 640, 480);
        const std::vector<std::string> want = {"create Screenshot 256x128 5", "resolve",
                                               "export " + Shot("game") + ".tga 2", "release"};
        ASSERT_EQ(backend.calls.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(backend.calls[i].what, want[i]);
        EXPECT_FALSE(machine.RequestGameShot("game", 0, 128));
    }
    {
        // Without a scene there is no cube map: the shot ends at its set-up
        // with an ERROR, writing nothing.
        ScreenshotMachine machine;
        RecordingShotBackend backend;
        ASSERT_TRUE(machine.RequestCubeScreenshot("cube"));
        machine.TakePendingRequest();
        test::LogCapture log(LOG_ERROR);
        RunToIdle(machine, backend, 640, 480, 5);
        EXPECT_FALSE(machine.IsActive());
        EXPECT_TRUE(backend.calls.empty());
        EXPECT_EQ(log.Texts(),
                  std::vector<std::string>{"Screenshot: no cube map to capture for '" + Shot("cube") + "'"});
        Vec3 centre;
        EXPECT_FALSE(machine.GetCubeShotCentre(centre));
        // At rest is stricter than not active: it also requires that nothing is left to put back.
        // A set-up that failed has changed nothing, so both hold at once.
        EXPECT_TRUE(machine.IsAtRest());
    }
}

// The cube shot draws the scene's cube map around the main camera, as far as
// that camera sees, in the frame after its set-up, and exports that frame's
// faces; then the cube map's far plane and centre are the player's again.
TEST_F(ScreenshotTest, TheCubeShotExportsTheFacesDrawnAroundTheMainCamera) {
    Cvar* farPlane = FindCvar("scene_cubemapFarPlane");
    ASSERT_NE(farPlane, nullptr);
    // The camera manager's far plane where it keeps one, else the camera's.
    const Cvar* camFar = FindCvar("cam_farPlane");
    const float wantFar = camFar ? camFar->GetFloat() : 750.0f;
    // Kept as text, so that the restore is compared with the exact string and not with a rounded
    // number.
    const std::string before = farPlane->GetString();
    ScreenshotMachine machine;
    RecordingShotBackend backend;
    backend.hasCubemap = true;
    ASSERT_TRUE(machine.RequestCubeScreenshot("cube"));
    machine.TakePendingRequest();
    Vec3 centre;
    // Until the set-up has run there is no centre to give, so visibility worked out before it
    // still belongs to the player's camera.
    EXPECT_FALSE(machine.GetCubeShotCentre(centre)) << "before its set-up";

    // Frame 1: set up on the main thread; its visibility was the player's.
    backend.capture = 1;
    // This frame's capture must not export yet, because its faces were drawn around the player's
    // view. The frame numbers checked below prove it: create in frame 1, export in frame 2.
    RunFrame(machine, backend, 640, 480);
    ASSERT_TRUE(machine.GetCubeShotCentre(centre));
    EXPECT_EQ(centre.x, 4.0f);
    EXPECT_EQ(centre.y, 5.0f);
    EXPECT_EQ(centre.z, 6.0f);
    EXPECT_FLOAT_EQ(farPlane->GetFloat(), wantFar);
    // Frame 2: drawn around the camera, exported by its render task.
    backend.capture = 2;
    RunFrame(machine, backend, 640, 480);
    // The render task has exported and released, but it may not touch cvars, so the far plane
    // still holds the shot's value at this point.
    EXPECT_FALSE(machine.IsActive());
    EXPECT_FALSE(machine.IsAtRest()) << "the far plane's restore waits for the main thread";
    // Frame 3's recording restores the far plane and ends the camera's view.
    machine.PrepareFrame(backend, 640, 480);
    EXPECT_FALSE(machine.GetCubeShotCentre(centre));
    EXPECT_EQ(farPlane->GetString(), before);
    EXPECT_TRUE(machine.IsAtRest());

    const std::vector<std::string> want = {"create cubeScreenshot 13", "export cube " + Shot("cube") + ".dds",
                                           "release"};
    ASSERT_EQ(backend.calls.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(backend.calls[i].what, want[i]);
    EXPECT_EQ(backend.calls[0].capture, 1);
    EXPECT_FALSE(backend.calls[0].onRenderTask);
    EXPECT_EQ(backend.calls[1].capture, 2);
    EXPECT_TRUE(backend.calls[1].onRenderTask);
    EXPECT_EQ(backend.live, 0);

    // Cut short by the render shutdown: the far plane is put back at once.
    ASSERT_TRUE(machine.RequestCubeScreenshot("cut"));
    machine.TakePendingRequest();
    machine.PrepareFrame(backend, 640, 480);
    EXPECT_FLOAT_EQ(farPlane->GetFloat(), wantFar);
    // Reset gets the backend so that it can release the texture the set-up just made. Unlike a
    // normal end, it does not wait for another PrepareFrame to restore the far plane, since none
    // may follow.
    machine.Reset(&backend);
    EXPECT_EQ(farPlane->GetString(), before);
    EXPECT_FALSE(machine.GetCubeShotCentre(centre));
    EXPECT_EQ(backend.live, 0);
}

// AroundCvars and RestoreAroundCvars pair names and values by position, so both must go through
// this one list.
constexpr const char* kAroundCvars[] = {"g_exposureAuto", "g_exposure", "g_drawPostEffects",
                                        "g_drawShadows",  "r_msaa",     "r_debugShading"};

// The cvars the all-around shot changes, as text.
std::vector<std::string> AroundCvars() {
    std::vector<std::string> values;
    for (const char* name : kAroundCvars) {
        Cvar* cvar = FindCvar(name);
        // The placeholder keeps later values at their own index when a cvar is not registered. It
        // is never written back, because the restore skips the same missing cvar.
        values.push_back(cvar ? cvar->GetString() : "(none)");
    }
    return values;
}

// Needed after each all-around shot that runs through: it ends with g_drawPostEffects at 1 and
// r_debugShading at 0, which need not be what the process had before, and cvars are shared by the
// tests that follow.
void RestoreAroundCvars(const std::vector<std::string>& values) {
    for (size_t i = 0; i < values.size(); ++i)
        if (Cvar* cvar = FindCvar(kAroundCvars[i])) cvar->SetFromString(values[i].c_str());
}

TEST_F(ScreenshotTest, AllAroundShot) {
    ScreenshotMachine machine;
    // With false as its second argument the request is turned down at once and leaves nothing
    // pending.
    EXPECT_FALSE(machine.RequestAllAroundShot("around", false));
    EXPECT_FALSE(machine.HasPendingRequest());

    // Without the preview entity: over at the first step, nothing changed.
    const std::vector<std::string> before = AroundCvars();
    RecordingShotBackend none;
    ASSERT_TRUE(machine.RequestAllAroundShot("around", true));
    machine.TakePendingRequest();
    // The missing preview is noticed before any cvar is changed or texture made, so there is
    // nothing to undo.
    machine.PrepareFrame(none, 640, 480);
    EXPECT_FALSE(machine.IsActive());
    EXPECT_TRUE(none.calls.empty());
    EXPECT_EQ(AroundCvars(), before);

    RecordingShotBackend backend;
    backend.hasPreview = true;
    ASSERT_TRUE(machine.RequestAllAroundShot("around", true));
    machine.TakePendingRequest();
    RunToIdle(machine, backend, 640, 480);
    std::vector<std::string> exports;
    for (const ShotCall& call : backend.calls)
        if (call.what.rfind("export", 0) == 0) exports.push_back(call.what);
    // The two rounds go around in different orders: the first +x, +z, -x, -z, the second +x, -x,
    // +z, -z. The eye checks below rely on the first.
    const char* suffixes[] = {"_d_+x", "_d_+z", "_d_-x", "_d_-z", "_b_+x", "_b_-x", "_b_+z", "_b_-z"};
    ASSERT_EQ(exports.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(exports[i], "export " + Shot("around") + suffixes[i] + ".tga 2");
    EXPECT_EQ(backend.calls.front().what, "create Screenshot 640x480 4");
    // Centre (1, 1, 0), distance |(2, 1, 1)| x 2.4; first from +x, then +z.
    const float d = std::sqrt(6.0f) * 2.4f;
    ASSERT_EQ(backend.eyes.size(), 8u);
    EXPECT_NEAR(backend.eyes[0].x, 1.0f + d, 1e-4f);
    EXPECT_NEAR(backend.eyes[1].z, d, 1e-4f);
    EXPECT_NEAR(backend.eyes[2].x, 1.0f - d, 1e-4f);
    EXPECT_EQ(backend.live, 0);
    EXPECT_FALSE(machine.IsActive());
    if (Cvar* post = FindCvar("g_drawPostEffects")) {
        EXPECT_EQ(post->GetInt(), 1);
    }
    if (Cvar* shading = FindCvar("r_debugShading")) {
        EXPECT_EQ(shading->GetInt(), 0);
    }
    RestoreAroundCvars(before);
}

TEST_F(ScreenshotTest, TexturesAndCameraMovesAreMadeOnTheMainThreadCopiesOnTheRenderTask) {
    struct Case {
        const char* label;
        int32_t mode;
        uint32_t tiles;
        std::string create;
    };
    // The four-tile texture is 512x352 because the margins take 128 off each side of 640x480. The
    // other shots use the screen's size or the size asked for.
    const Case cases[] = {
        {"one tile", SHOT_PLAIN, 1, "create Screenshot 640x480 5"},
        {"four tiles", SHOT_PLAIN, 2, "create Screenshot 512x352 5"},
        {"game shot", SHOT_GAME, 1, "create Screenshot 320x200 5"},
        {"all around", SHOT_ALL_AROUND, 1, "create Screenshot 640x480 4"},
    };
    const std::vector<std::string> before = AroundCvars();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScreenshotMachine machine;
        RecordingShotBackend backend;
        backend.hasPreview = true;
        if (c.mode == SHOT_PLAIN) {
            ASSERT_TRUE(machine.MakeScreenshotName(true, "thread", c.tiles));
        }
        if (c.mode == SHOT_GAME) {
            ASSERT_TRUE(machine.RequestGameShot("thread", 320, 200));
        }
        if (c.mode == SHOT_ALL_AROUND) {
            ASSERT_TRUE(machine.RequestAllAroundShot("thread", true));
        }
        machine.TakePendingRequest();
        // Before the set-up the render task leaves the armed shot alone.
        machine.Capture(backend, 640, 480);
        EXPECT_TRUE(backend.calls.empty());
        // An early capture must not count as a step or end the shot either; the mode shows that it
        // is still armed.
        EXPECT_EQ(machine.GetMode(), c.mode);

        RunToIdle(machine, backend, 640, 480);
        ASSERT_FALSE(backend.calls.empty());
        EXPECT_EQ(backend.calls.front().what, c.create);
        EXPECT_EQ(backend.calls.front().capture, 1);
        int copies = 0;
        for (const ShotCall& call : backend.calls) {
            // Only creating the texture and moving the camera belong to the main thread. The other
            // calls, copy, resolve, export and release, must come from the render task, which is
            // where the picture exists.
            const bool mainThreadCall = call.what.rfind("create", 0) == 0 || call.what == "look";
            EXPECT_EQ(call.onRenderTask, !mainThreadCall) << call.what << " in frame " << call.capture;
            if (call.what.rfind("copy", 0) == 0 || call.what == "resolve") ++copies;
        }
        // Without this a shot that broke off after its set-up would pass the loop above with
        // nothing to check.
        EXPECT_GT(copies, 0);
        EXPECT_EQ(backend.live, 0);
    }
    RestoreAroundCvars(before);
}

TEST_F(ScreenshotTest, CapturesLeaveCvarsToTheNextFrame) {
    Cvar* post = FindCvar("g_drawPostEffects");
    ASSERT_NE(post, nullptr);
    const std::vector<std::string> before = AroundCvars();
    ScreenshotMachine machine;
    RecordingShotBackend backend;
    backend.hasPreview = true;
    ASSERT_TRUE(machine.RequestAllAroundShot("cvars", true));
    machine.TakePendingRequest();
    // The first PrepareFrame both switches the cvars and places the first of the eight cameras, so
    // the first drawn frame already shows the shot's view.
    machine.PrepareFrame(backend, 640, 480);
    EXPECT_EQ(post->GetInt(), 0);
    ASSERT_EQ(backend.eyes.size(), 1u);

    Cvar* shading = FindCvar("r_debugShading");
    int frames = 0;
    while (machine.IsActive() && frames++ < 100) {
        // Taken right before the capture and compared right after it, so a change made by
        // PrepareFrame cannot be mistaken for one made by the capture.
        const std::vector<std::string> values = AroundCvars();
        const size_t eyes = backend.eyes.size();
        machine.Capture(backend, 640, 480);
        // The render task's step changes no cvar and moves no camera ...
        EXPECT_EQ(AroundCvars(), values) << "capture " << frames;
        EXPECT_EQ(backend.eyes.size(), eyes) << "capture " << frames;
        // ... the next frame's recording applies what it queued.
        machine.PrepareFrame(backend, 640, 480);
        if (shading && machine.IsActive()) {
            // Views 1 to 4 are drawn with 5 and views 5 to 8 with 11. The switch comes in the same
            // PrepareFrame as the fifth camera move, so no view is drawn with the other round's
            // value. After the last view the machine is idle and the value is 0, hence the check
            // for an active machine.
            EXPECT_EQ(shading->GetInt(), backend.eyes.size() >= 5 ? 11 : 5) << "capture " << frames;
        }
    }
    EXPECT_FALSE(machine.IsActive());
    EXPECT_EQ(backend.eyes.size(), 8u);
    EXPECT_EQ(post->GetInt(), 1);
    if (shading) {
        EXPECT_EQ(shading->GetInt(), 0);
    }
    RestoreAroundCvars(before);
}

TEST_F(ScreenshotTest, ATiledShotEndsWhenTheScreenChangesOrTheCopyFails) {
    struct Case {
        const char* label;
        uint32_t width, height; // the screen from the second tile's copy on
        bool failCopy;
        size_t exports;
    };
    // In the first three cases tile 1 is already exported when the screen changes, so one file
    // remains. Larger screens end the shot too, though the copy would fit: the later tiles would
    // not match the first. In the last case the first copy fails, so no file is written.
    const Case cases[] = {
        {"resized", 800, 600, false, 1},
        {"grown", 2048, 1536, false, 1},
        {"shrunk under the margins", 100, 100, false, 1},
        {"copy fails", 1024, 768, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScreenshotMachine machine;
        RecordingShotBackend backend;
        backend.failCopy = c.failCopy;
        ASSERT_TRUE(machine.MakeScreenshotName(true, "resize", 2));
        machine.TakePendingRequest();
        // Three frames at the set-up's size bring the first tile's copy.
        for (int i = 1; i <= 3; ++i) {
            backend.capture = i;
            RunFrame(machine, backend, 1024, 768);
        }
        // The second tile would be copied in frame 5, so the new size is in force before then. The
        // bound keeps a shot that goes on from looping for ever.
        for (int i = 4; i < 40 && machine.IsActive(); ++i) {
            backend.capture = i;
            RunFrame(machine, backend, c.width, c.height);
        }
        EXPECT_FALSE(machine.IsActive());
        EXPECT_EQ(backend.live, 0);
        EXPECT_EQ(backend.calls.back().what, "release");
        size_t exports = 0;
        for (const ShotCall& call : backend.calls) {
            if (call.what.rfind("export", 0) == 0) ++exports;
            if (call.what.rfind("copy", 0) == 0) {
                // Holds after the change of size as well: nothing may be copied in a size the
                // texture was not made for.
                EXPECT_EQ(call.what, "copy 64,64 896x640");
            }
        }
        EXPECT_EQ(exports, c.exports);
    }
}

TEST_F(ScreenshotTest, NamesResolveInsideTheUserFolder) {
    struct Case {
        const char* name;
        bool accepted;
        std::string path;
    };
    static const std::string tooLong(260, 'x');
    // A bare name goes to Screenshots, one with a folder counts from the user folder. Absolute
    // paths, empty names and those that climb out are refused; "a/../../b" shows that the whole
    // path counts, as it starts inside and leaves later. A name of 260 characters is refused, not
    // cut.
    const Case cases[] = {
        {"plain", true, Shot("plain")},
        {"sub/dir/shot", true, s_user + "sub/dir/shot"},
        {"./debugshot", true, s_user + "./debugshot"},
        {"LaN", true, "LAN"},
        {"/tmp/abs", false, ""},
        {"../up", false, ""},
        {"a/../../b", false, ""},
        {"", false, ""},
        {tooLong.c_str(), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenshotMachine::ShotName out;
        EXPECT_EQ(ScreenshotMachine::ResolveShotName(c.name, out), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(out.c_str(), c.path);
        }
    }
    // No shot was taken in this test, so the folders were made while the name was resolved.
    EXPECT_TRUE(std::filesystem::is_directory(s_user + "sub/dir"));
    ScreenshotMachine machine;
    EXPECT_FALSE(machine.MakeScreenshotName(true, "../up", 1));
    // Too many tiles are refused outright, and neither refusal leaves a request behind that a
    // later frame would take.
    EXPECT_FALSE(machine.MakeScreenshotName(true, "ok", ScreenshotMachine::kMaxShotTiles + 1));
    EXPECT_FALSE(machine.HasPendingRequest());
}

TEST_F(ScreenshotTest, CommandsTurnTheirArgumentsIntoRequests) {
    RegisterScreenshotCommands();
    const uint32_t count = GetCommandCount();
    RegisterScreenshotCommands(); // a second start-up step adds nothing
    EXPECT_EQ(GetCommandCount(), count);

    // A command handler gets only its arguments, so its request goes to the global machine and can
    // be checked only there.
    ScreenshotMachine& machine = GetScreenshotMachine();
    struct Case {
        const char* line;
        int32_t mode;
        uint32_t tiles;
        bool noOverlays;
        std::string nameStart;
    };
    // A negative tile count is raised to 1, a missing name gets a time stamp, and g_debugshot
    // writes to the user folder itself and keeps the overlays.
    const Case cases[] = {
        {"g_screenshot named 3", SHOT_PLAIN, 3, true, Shot("named")},
        {"g_screenshot named -2", SHOT_PLAIN, 1, true, Shot("named")},
        {"g_screenshot", SHOT_PLAIN, 1, true, Shot("screenshot-")},
        {"g_debugshot", SHOT_PLAIN, 1, false, s_user + "./debugshot-"},
        {"g_cubeScreenshot", SHOT_CUBE, 1, false, Shot("screenshot-")},
        {"g_gameshot g 0x100 64", SHOT_GAME, 1, false, Shot("g")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const CommandArgs args(c.line);
        ConsoleCommand* command = FindCommand(args[0]);
        ASSERT_NE(command, nullptr);
        command->m_handler(args);
        machine.TakePendingRequest();
        EXPECT_EQ(machine.GetMode(), c.mode);
        EXPECT_EQ(machine.GetTiles(), c.tiles);
        EXPECT_EQ(machine.IsNoOverlays(), c.noOverlays);
        // Only the start is compared, as stamped names end in the current time and tiled ones in a
        // number.
        EXPECT_EQ(std::string(machine.GetName()).rfind(c.nameStart, 0), 0u) << machine.GetName();
        // Frees the machine for the next case, since an active one would leave the next request
        // pending. No frame was prepared, so there is no texture to release.
        machine.Reset(nullptr);
    }
    // The game shot's size takes any base prefix.
    FindCommand("g_gameshot")->m_handler(CommandArgs("g_gameshot g 0x100 64"));
    machine.TakePendingRequest();
    RecordingShotBackend backend;
    machine.PrepareFrame(backend, 640, 480);
    ASSERT_EQ(backend.calls.size(), 1u);
    // 0x100 is read as 256 and the plain 64 as decimal.
    EXPECT_EQ(backend.calls[0].what, "create Screenshot 256x64 5");
    // This time the set-up has made a texture, so Reset needs the backend to give it back.
    machine.Reset(&backend);
    EXPECT_EQ(backend.live, 0);

    // Outside the start screen the all-around shot is refused.
    FindCommand("g_allaroundshot")->m_handler(CommandArgs("g_allaroundshot x"));
    EXPECT_FALSE(machine.HasPendingRequest());
    // The completion offered with the time stamp.
    const std::string completion = MakeShotCompletion("g_screenshot").c_str();
    EXPECT_EQ(completion.rfind("g_screenshot screenshot-", 0), 0u);
    // The time differs from run to run, so only the length is compared: two digits in each field
    // give a stamp of 14 characters at any date.
    EXPECT_EQ(completion.size(), std::string("g_screenshot screenshot-01.02-03.04.05").size());
    // Each shot command offers it as its argument completion.
    for (const char* name : {"g_screenshot", "g_gameshot"}) {
        SCOPED_TRACE(name);
        const ConsoleCommand* command = FindCommand(name);
        ASSERT_NE(command->m_completion, nullptr);
        CompletionList list;
        list.SetPrefix(name);
        command->m_completion(CommandArgs(name), list);
        // One entry is expected, holding the command's name as well as the stamped file name, so
        // it can replace the whole typed line.
        ASSERT_EQ(list.Count(), 1u);
        EXPECT_EQ(std::string(list.Get(0)).rfind(std::string(name) + " screenshot-", 0), 0u);
    }
}

} // namespace
} // namespace kyv

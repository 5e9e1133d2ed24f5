#pragma once
// The game's drawing: what a game frame records on the main thread, the
// render passes the render task executes from that record, and the
// screenshot machine, which spreads a capture over several render tasks.
//
// Limits: a shot name holds up to kShotNameCapacity characters; a tiled shot
// has at most kMaxShotTiles tiles per side. Names resolve inside the user
// folder (MakeUserFilePath): absolute names and ".." parts are refused.
//
// Thread rule: requests (MakeScreenshotName, RequestCubeScreenshot,
// RequestGameShot, RequestAllAroundShot) come from the main thread and wait
// as pending; TakePendingRequest (main thread, after the frame's wait for the
// render task) arms the machine; PrepareFrame (main thread, right after it)
// creates the capture texture of a newly armed shot and applies the cvar
// values and camera moves the last capture queued; only Capture, run by the
// render task, advances the steps, and it only copies and exports. The two
// threads take turns (the frame waits for the render task), so nothing of the
// machine is touched by both at once.
#include <cstdint>
#include <mutex>

#include "core/FixedString.h"
#include "core/Math.h"

namespace kyv {

class Camera;
class Cvar;
class FrameCamera;
class RenderService;

// Cvars of the game's render passes.
extern Cvar g_cvarWireframe;       // "g_wireframe"
extern Cvar g_cvarDrawDynamic;     // "g_drawDynamic"
extern Cvar g_cvarDrawPostEffects; // "g_drawPostEffects"
extern Cvar g_cvarShowCrosshair;   // "g_showCrosshair"
// The render-target previews in the corner, in drawing order.
extern Cvar g_cvarPreviewReflectionTex; // "g_previewReflectionTex"
extern Cvar g_cvarPreviewDepthTex;      // "g_previewDepthTex"
extern Cvar g_cvarPreviewShadowTex;     // "g_previewShadowTex"
extern Cvar g_cvarPreviewCubemapTex;    // "g_previewCubemapTex"
extern Cvar g_cvarPreviewHeathazeTex;   // "g_previewHeathazeTex"
extern Cvar g_cvarPreviewTexSize;       // "g_previewTexSize"
extern Cvar g_cvarPreviewTexTransp;     // "g_previewTexTransp"

// Modes and steps of the screenshot machine (the armed value of each kind).
enum ShotMode : int32_t {
    SHOT_IDLE = 0,
    SHOT_PLAIN = 2,
    SHOT_CUBE = 5,
    SHOT_GAME = 7,
    SHOT_ALL_AROUND = 16,
};

// The projection sub-rectangle a shot renders: [x0, x1] × [y0, y1] of the
// clip space is mapped onto [-1, 1] × [-1, 1]; (-1, -1, 1, 1) is the whole
// picture.
struct ShotRect {
    float x0 = -1.0f, y0 = -1.0f, x1 = 1.0f, y1 = 1.0f;
};

// The rectangle of tile `tile` of an n × n shot of a width × height screen
// with a margin of `margin` pixels that the copy leaves out; rows count from
// the bottom of the picture. n 0 or a screen not larger than twice the
// margin gives the whole picture.
ShotRect ComputeTileRect(uint32_t tile, uint32_t tiles, uint32_t width, uint32_t height, uint32_t margin);
// The matrix that maps the rectangle onto the whole clip space, for row
// vectors (multiplied after the view-projection: VP x M). A degenerate
// rectangle gives the identity.
Matrix4 ComputeShotMatrix(const ShotRect& rect);

// What the screenshot machine asks of the renderer and the game. The GL
// implementation lives with the render service; tests record the calls.
// CreateTexture, CreateCubeTexture, GetPreviewBounds, GetMainCamera and
// LookAt come from the main thread (the texture registry and the cameras are
// the main thread's); the copies, the exports and the developer channel from
// the render task.
class ShotBackend {
public:
    virtual ~ShotBackend() = default;
    // The capture texture (one at a time): texture formats 4 (with alpha)
    // and 5 of the texture code.
    virtual bool CreateTexture(const char* name, uint32_t width, uint32_t height, uint32_t format) = 0;
    // The render target's rectangle into the capture texture's top level.
    virtual bool CopyTarget(uint32_t x, uint32_t y, uint32_t width, uint32_t height) = 0;
    // The whole render target stretched onto the capture texture. The device
    // records that copy into the frame's command stream when the machine asks
    // for it (WantsStreamResolve), so its step only confirms the texture.
    virtual bool ResolveTarget() = 0;
    // The capture texture as a file (export types of the texture code: 2 TGA).
    virtual bool Export(const char* path, uint32_t fileType) = 0;
    virtual void ReleaseTexture() = 0;
    // Hands the capture texture to the developer channel (nothing until the
    // channel is built).
    virtual void SendToDeveloperChannel() {}
    // The cube shot's capture texture: a cube with its mip chain (texture
    // format 13 of the texture code) the size of the scene's dynamic cube
    // map; false when the scene has none.
    virtual bool CreateCubeTexture(const char* name, uint32_t format) {
        (void)name;
        (void)format;
        return false;
    }
    // Every level of the 6 faces of the scene's dynamic cube map into the
    // capture cube, which then goes to a DDS file; false when a copy or the
    // export fails.
    virtual bool ExportCubeMap(const char* path) {
        (void)path;
        return false;
    }
    // Where the main camera is and how far it sees; false when there is no
    // view to take.
    virtual bool GetMainCamera(Vec3& position, float& farPlane) {
        (void)position;
        (void)farPlane;
        return false;
    }
    // The world bounds of the tool modes' "modelPreview" entity; false when
    // it does not exist.
    virtual bool GetPreviewBounds(Vec3& minimum, Vec3& maximum) {
        (void)minimum;
        (void)maximum;
        return false;
    }
    // The camera manager's camera looks at target from eye, up (0, 1, 0).
    virtual void LookAt(const Vec3& eye, const Vec3& target) {
        (void)eye;
        (void)target;
    }
};

class ScreenshotMachine {
public:
    static constexpr uint32_t kShotNameCapacity = 251;
    static constexpr uint32_t kMaxShotTiles = 16;
    static constexpr uint32_t kTileMargin = 64;
    // The game shot's step that takes the copy.
    static constexpr int32_t kGameResolveStep = 9;
    using ShotName = FixedString<kShotNameCapacity>;

    // The file path a shot name writes to, without extension: "LAN" stays as
    // it is; a name without a folder part goes to the user folder's
    // "Screenshots", one with a folder part inside the user folder. False
    // (console message) for an empty, absolute, ".." or too long name.
    static bool ResolveShotName(const char* name, ShotName& out);

    // Requests (main thread). Each answers whether it was accepted; the last
    // one accepted before TakePendingRequest is armed there.
    bool MakeScreenshotName(bool noOverlays, const char* name, uint32_t tiles);
    bool RequestCubeScreenshot(const char* name);
    bool RequestGameShot(const char* name, uint32_t width, uint32_t height);
    // Only while the start screen is shown (the tool modes).
    bool RequestAllAroundShot(const char* name, bool startScreenShown);

    // Main thread, while no render task runs: arms the pending request when
    // the machine is idle (a busy machine keeps it pending). screenOnly: the
    // frames that draw no scene (a video) arm only a plain one-tile shot,
    // which takes the screen as shown; any other request stays pending.
    void TakePendingRequest(bool screenOnly = false);
    bool HasPendingRequest() const;
    // Main thread, after TakePendingRequest, with the device bound: the
    // queued cvar values and camera move are applied (also once the shot has
    // ended), and a newly armed shot gets its capture texture (width × height
    // is the screen now; a plain shot keeps that size to the end). A shot
    // that cannot start ends here with an ERROR.
    void PrepareFrame(ShotBackend& backend, uint32_t width, uint32_t height);

    // The render task's step (GameApp::CaptureScreenshot): width × height is
    // the screen (r_width × r_height). Does nothing while idle or before
    // PrepareFrame has set the armed shot up.
    void Capture(ShotBackend& backend, uint32_t width, uint32_t height);

    // Read by the frame's recording and the render passes (the owner's
    // thread rule above).
    int32_t GetMode() const { return m_mode; }
    bool IsActive() const { return m_mode != SHOT_IDLE; }
    // A plain one-tile shot is under way: a frame without the scene may move
    // it on.
    bool IsScreenOnly() const { return m_kind == SHOT_PLAIN && m_tiles == 1 && IsActive(); }
    bool IsNoOverlays() const { return m_noOverlays; }
    const ShotRect& GetRect() const { return m_rect; }
    const char* GetName() const { return m_name.c_str(); }
    uint32_t GetTiles() const { return m_tiles; }
    uint32_t GetTileCounter() const { return m_tileCounter; }
    // The game shot's copy is due in the frame being recorded: the recording
    // puts it after the post effects, before the user interface and overlays.
    bool WantsStreamResolve() const {
        return m_kind == SHOT_GAME && m_mode == kGameResolveStep - 1 && m_hasTexture;
    }
    // Main thread, the game frame before the scene's visibility: while a
    // cube shot is under way, the centre its cube map is to be drawn around
    // (the main camera's position when the shot was set up), which the frame
    // gives the scene in place of the player's, with one view. False
    // otherwise. Set up and cleared by PrepareFrame only.
    bool GetCubeShotCentre(Vec3& centre) const {
        if (!m_cubeViewDue) return false;
        centre = m_cubeCentre;
        return true;
    }
    // Nothing pending, no shot under way and nothing left for the main
    // thread to apply: the program may end without losing a shot.
    bool IsAtRest() const;
    // Back to idle (shutdown); the backend's texture, if any, is released.
    void Reset(ShotBackend* backend);

private:
    struct Request {
        int32_t mode = SHOT_IDLE;
        bool noOverlays = false;
        ShotName name;
        uint32_t tiles = 1;
        uint32_t width = 0, height = 0;
    };
    bool Post(const Request& request);
    void CapturePlain(ShotBackend& backend, uint32_t width, uint32_t height);
    void CaptureCube(ShotBackend& backend);
    void CaptureGameShot(ShotBackend& backend);
    void CaptureAllAround(ShotBackend& backend, uint32_t width, uint32_t height);
    void Finish(ShotBackend& backend, bool release);
    void SetUp(ShotBackend& backend, uint32_t width, uint32_t height);
    void QueueCvar(const char* name, const char* text);
    void QueueLookAt(const Vec3& eye);

    // A cvar value a capture leaves for the main thread.
    struct QueuedCvar {
        const char* name = nullptr;
        FixedString<32> text;
    };
    static constexpr uint32_t kMaxQueuedCvars = 8;

    mutable std::mutex m_pendingLock;
    Request m_pending;
    bool m_hasPending = false;

    int32_t m_mode = SHOT_IDLE;
    int32_t m_kind = SHOT_IDLE; // the armed value: which machine the steps belong to
    bool m_noOverlays = false;
    bool m_hasTexture = false;
    bool m_needsSetUp = false;                  // armed, the main thread's set-up not done yet
    uint32_t m_shotWidth = 0, m_shotHeight = 0; // the plain shot's screen size
    QueuedCvar m_queuedCvars[kMaxQueuedCvars];
    uint32_t m_queuedCvarCount = 0;
    bool m_cubeViewDue = false; // main thread: the frames draw the cube map at m_cubeCentre
    Vec3 m_cubeCentre;
    bool m_hasQueuedLook = false;
    Vec3 m_queuedEye;
    ShotName m_name;
    uint32_t m_tiles = 1;
    uint32_t m_gameWidth = 0, m_gameHeight = 0;
    uint32_t m_tileCounter = 0;
    ShotRect m_rect;
    Vec3 m_center;
    float m_distance = 0.0f;
    FixedString<32> m_savedFarPlane;
};

// The program's screenshot machine.
ScreenshotMachine& GetScreenshotMachine();

// The game's render service over the render system (GameRenderService.cpp).
RenderService& GetGameRenderService();

// The device side of the game's frame (GameRenderDevice.cpp); both use the
// program's screenshot machine.
// GameApp::RecordFrame (main thread, after the wait for the render task):
// arms a pending shot, tests the device, sets the shot up (PrepareFrame) and
// records the frame into the command stream, then swaps its buffers; false
// (nothing recorded) when the device is not usable.
bool RecordGameFrame();
// GameApp::RenderPasses and GameApp::CaptureScreenshot (the render task):
// the queue's view sets in their viewports, each seen through its render
// camera, the command stream, the shot step, the frame's end and the present.
void RunGameRenderPasses();
// The game's two render cameras: view set 0 (and the whole screen) is drawn
// through camera 0, view set 1 of split screen through camera 1. Each starts
// as a default camera (aspect 4/3, field of view pi/4, planes 1 and 2000)
// and draws orthographically while it copies the top view.
// The main thread assigns them before it records a frame, while no render
// task runs; the render task only reads them. Indices past 1 give camera 1.
FrameCamera& GetRenderCamera(uint32_t view);
// GameApp::DrawDebug2D for the hand-made frames (slideshow, video): the
// developer's 2-D overlays at r_width x r_height, recorded into the stream.
void DrawGameDebug2D();
// The screenshot machine's device calls on the GL layer.
ShotBackend& GetDeviceShotBackend();
// r_width and r_height, 0 for a value below 1.
uint32_t ScreenWidth();
uint32_t ScreenHeight();
// The viewports of view sets 0 and 1 of a width x height screen in split
// mode 0 (one view set), 1 (side by side) or 2 (above and below); the count.
uint32_t ComputeSplitViewports(int32_t splitMode, uint32_t width, uint32_t height, uint32_t out[2][4]);

// Registers g_screenshot, g_debugshot, g_cubeScreenshot, g_gameshot and
// g_allaroundshot (the game-commands start-up step); a name already
// registered is left as it is.
void RegisterScreenshotCommands();
// The time stamp of default shot names: month.day-hour.minute.second.
FixedString<32> MakeShotTimeStamp();
// The completion the screenshot commands offer: "<command> screenshot-<stamp>".
FixedString<64> MakeShotCompletion(const char* command);

} // namespace kyv

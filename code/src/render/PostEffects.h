#pragma once
// Post effects: the full-screen passes after the scene are written in
// scripts/PostEffects.lua (a global table `PostEffects`). The engine loads
// the script, gives it the natives below, and once a frame measures the
// scene's luminance from a ring of three 1 x 1 pick textures (read back from
// the entry the script rendered three frames before), adapts the exposure,
// optionally builds a colour histogram, computes the camera's motion-blur
// matrix and calls the script's methods.
//
// Textures and material instances cross into Lua as numbers holding an
// opaque handle (slot and generation) into the table of live post-effect
// objects, never an address. A handle that is stale, unknown or of the
// other kind raises a script error. A creating native hands the script one
// reference, given back with DestroyTexture / DestroyMaterial.
//
// Natives (global Lua functions; `tex` and `mat` are handles):
//   DrawFullscreen(mat [, player])            GetBackBufferTexture() -> tex
//   CreateFileTexture(fileName) -> tex        CreateRtTexture(w, h [, alpha]) -> tex
//   RecreateRtTexture(tex, w, h [, alpha])    DestroyTexture(tex)
//   CreateMaterial(patternName) -> mat        DestroyMaterial(mat)
//   SetPin(mat, pinName, value)               GetPins(mat) -> pinsWord
//   SetPins(mat, pinsWord)                    SetTexParam(mat, paramName, tex)
//   GetTexParam(mat, paramName) -> tex|nil    GetTextureName(tex) -> string
//   SetFloatParam(mat, paramName, f)          SetFloat3Param(mat, paramName, f1, f2, f3)
//   GetFloat3Param(mat, paramName) -> f1, f2, f3
//   SetFloat4Param(mat, paramName, f1, f2, f3, f4)
//   GetFloat4Param(mat, paramName) -> f1, f2, f3, f4
//   SetColorParam(mat, paramName, argb)       GetCameraProjScales() -> sx, sy
//   CopyFromRt(tex)                           TexCopy(srcTex, destTex)
//   GetHeatHazeRt() -> tex|nil                SetTextureFiltering(tex, filterMode)
//   SetTextureWrapping(tex, wrapMode)         StartRenderToTexture(tex)
//   FinishRenderToTexture()                   PushBlendMode(mode)
//   PopBlendMode()
// Script methods called (each with the table first): Initialize, Shutdown,
// Reset, AfterReset, SaveRuntime, LoadRuntime, Apply, and when defined
// SetExposurePickTexture(tex), SetHistogramPickTexture(drawTex, pickTex),
// SetMotionBlurDeltaMatrix(col0, col1, col3, length) (columns as Quat).
// The pick the script renders holds the luminance L packed over the bytes:
// L = 2 x (R/255 + G/255^2 + B/255^3 + A/255^4).
//
// Failures: a missing or broken script is logged and the post effects stay
// uninitialised (Apply does nothing); a failing script method prints
// "Script error: %s" and the frame goes on; a pick that cannot be read keeps
// the previous luminance / histogram.
//
// Main thread only.
#include <cstdint>

#include "core/Math.h"

namespace kyv::rend {

struct Texture;
struct MaterialInstance;

namespace PostEffects {

// The camera the motion blur compares frame to frame. The cameras are not
// built: the source is injectable, and without one the view and projection
// are identity (so the motion matrix is identity and the projection scales 1).
struct CameraMatrices {
    Matrix4 view;       // world to view, rigid
    Matrix4 projection;
};
using CameraSourceFn = bool (*)(CameraMatrices& out); // false: no camera this frame
void SetCameraSource(CameraSourceFn source);

// Game start: the kernel module (device reset, event 103), the natives, the
// script's Initialize, the three exposure picks; histogram state cleared.
// Needs the script server and the render device.
void RegisterNatives();
// Game shutdown: Shutdown, the module removed, every pick and histogram
// texture and every object the script still holds released.
void Destroy();

void Initialize();
void Shutdown();
void Reload(); // Shutdown then Initialize (r_reloadPostEffects)
void Reset();  // level unload / reload
void AfterReset();
void SaveRuntime();
void LoadRuntime();

// Once a frame from the frame recorder, inside "Applying post effects":
// ApplyFrame with the frame clock's last frame time (GetFrameDelta).
void Apply();
// The frame step with the given frame time in seconds (tests, benchmarks).
void ApplyFrame(float frameSeconds);

// The luminance packed over the bytes of an A8R8G8B8 pixel (as the pick
// holds it) and back. Unpack: 2 x (R/255 + G/255^2 + B/255^3 + A/255^4);
// Pack takes 0 .. 2 (values outside are clamped).
float UnpackLuminance(uint32_t argb);
uint32_t PackLuminance(float luminance);

// How a pick's pixels are read back: the default copies the render target
// into a system-memory texture through the device (GetRenderTargetData) and
// locks that. False: the pick could not be read (measurement skipped).
// pixels holds width x height A8R8G8B8 words, rows top first.
using PickReadFn = bool (*)(Texture* pick, uint32_t* pixels, uint32_t width, uint32_t height);
void SetPickReader(PickReadFn reader); // null: the device read-back

// The kernel event the render device sends after a reset.
constexpr int32_t kDeviceResetEvent = 103;

// State for tests and the statistics.
struct State {
    bool initialised = false;
    bool skipNextApply = false;
    bool deviceResetSeen = false;
    float luminance = 0.0f;       // last measured L
    float adaptedExposure = 1.0f; // E
    uint32_t pickIndex = 0;
    Matrix4 motionMatrix;         // last D x projection
    float motionLength = 0.0f;
};
State GetState();
// Tests: the exposure step alone (step 5 of the frame), with the cvars.
// Returns the new adapted exposure.
float AdaptExposure(float current, float luminance, float frameSeconds);
// The current exposure pick (ring entry) for tests.
Texture* GetExposurePick(uint32_t index);
// Tests: sets E and L (as if measured) and clears the motion history.
void SetStateForTest(float adaptedExposure, float luminance);
// Handle lookups (null for a stale or unknown handle).
Texture* LookupTexture(double handle);
MaterialInstance* LookupMaterial(double handle);
// Live objects in the table (textures, instances).
uint32_t GetLiveObjectCount();

} // namespace PostEffects
} // namespace kyv::rend

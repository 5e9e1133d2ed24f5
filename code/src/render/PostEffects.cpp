// Post effects: the script's life, the frame step (luminance pick, exposure
// adaptation, histogram, motion-blur matrix, the script's Apply) and the
// kernel module that notes device resets. The natives and the handle table
// are in PostEffectsNatives.cpp.
#include "render/PostEffects.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "render/PostEffectsInternal.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

namespace kyv::rend::PostEffects {

namespace {

// Multiplies the blur length worked out in UpdateMotionBlur, which is normalised to a 1/30 s
// frame, so 1.3 is the length handed to the script when the previous frame took 1/30 s.
Cvar s_motionBlurLenFactor("pe_motionBlurLenFactor", "1.3", "Scales the motion-blur length", 0, -FLT_MAX,
                           FLT_MAX);
// Numerator of the target in AdaptExposure: a larger value raises the exposure that a given
// luminance settles at.
Cvar s_exposureScale("g_exposureScale", ".5", "Target brightness of the exposure adaptation", CVAR_SAVED,
                     -FLT_MAX, FLT_MAX);
// Fraction of the remaining gap closed per second when the exposure rises; AdaptExposure doubles
// it when the exposure falls.
Cvar s_exposureAdaptationSpeed("g_exposureAdaptationSpeed", "0.8", "Exposure adaptation rate", CVAR_SAVED,
                               -FLT_MAX, FLT_MAX);
Cvar s_showHistogram("g_showHistogram", "0", "Builds and shows the colour histogram (1, 2: drawing modes)",
                     CVAR_SAVED | CVAR_NOSAVE);

constexpr const char* kScriptFile = "scripts/PostEffects.lua";
constexpr const char* kTableName = "PostEffects";
// Number of textures in both rings, the exposure picks and the histogram picks. The arrays in
// PostState, the index wrap and the bounds check of GetExposurePick all depend on it.
constexpr uint32_t kRingSize = 3;
// Limits of the target exposure, applied to the target and not to the adapted value. The adapted
// value stays inside them as long as it starts inside and a step does not overshoot.
constexpr float kMinTarget = 0.25f;
constexpr float kMaxTarget = 8.0f;
// Longest frame, in seconds, that an adaptation step accounts for, so that a stall does not make
// the exposure jump.
constexpr float kMaxFrameTime = 0.1f;
// Motion blur: a camera that moved this far (squared) or turned this much
// between two frames made a cut.
constexpr float kCutDistanceSquared = 100.0f;
// Cosine of about 21.6 degrees, compared with the cosine between the two view directions.
constexpr float kCutCosine = 0.93f;
constexpr uint32_t kHistogramBins = 256;
constexpr uint32_t kHistogramPickWidth = 80;
constexpr uint32_t kHistogramPickHeight = 45;
constexpr uint32_t kMarkerColour = 0xFF0070;
constexpr uint32_t kEventColour = 0x800080;

// Kernel listener that turns the device-reset event into a flag. The work itself waits for the
// next ApplyFrame, which clears the written marks of both rings and calls the script's AfterReset.
class ResetModule final : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override;
};

// All state of the post effects, kept in one global instance. RegisterNatives fills the exposure
// ring, ApplyFrame advances it, and Destroy releases the textures and puts the adaptation and
// camera history back to their starting values.
struct PostState {
    bool initialised = false;
    // Set by Initialize and consumed by the next ApplyFrame, which then returns before it touches
    // the rings, the exposure or the script's Apply.
    bool skipNextApply = false;
    // Set by ResetModule and cleared by ApplyFrame after the script's AfterReset has run. It stays
    // pending while the script is not initialised.
    bool deviceResetSeen = false;
    // Tells a real measurement from the initial 0.0 in luminance. Without it AdaptExposure would
    // read that zero as a black picture and pull the exposure towards kMaxTarget.
    bool luminanceMeasured = false;
    float luminance = 0.0f;
    float adaptedExposure = 1.0f;
    Texture* picks[kRingSize] = {};
    // True once the script accepted the texture as its draw target. An entry that is still false
    // is not read back, since its contents are undefined.
    bool pickWritten[kRingSize] = {};
    uint32_t pickIndex = 0;
    // Histogram, made on first use.
    Texture* histogramBars = nullptr; // 256 x 1, one byte per bin and channel
    Texture* histogramDraw = nullptr; // 80 x 45 target the script draws into
    Texture* histogramPicks[kRingSize] = {};
    bool histogramWritten[kRingSize] = {};
    // Advances only on frames that build the histogram, so it runs independently of pickIndex.
    uint32_t histogramIndex = 0;
    std::vector<uint16_t> counts; // kHistogramBins x 4 (blue, green, red, luminance)
    // Motion blur.
    Matrix4 previousView;
    float previousFrameTime = -1.0f; // below 0: take the current frame's
    Matrix4 motionMatrix;
    float motionLength = 0.0f;
    // Kernel.
    ResetModule module;
    // Below 0 while the module is not registered; guards against adding it twice and against
    // removing it when it was not added.
    int32_t moduleIndex = -1;
};

PostState g_post;
CameraSourceFn g_cameraSource = nullptr;
PickReadFn g_pickReader = nullptr;

bool ResetModule::HandleEvent(const KernelEvent& event) {
    if (event.id == kEventDeviceAfterReset) g_post.deviceResetSeen = true;
    return true;
}

// The script table; empty when the script defined none.
ScriptDict GetTable() {
    // Looks the table up afresh at every call, so a table replaced by a script reload is picked up
    // and no reference outlives a server restart. Callers must test the result before using it.
    ScriptServer& server = GetScriptServer();
    ScriptDict table;
    if (!server.IsStarted()) return table;
    ScriptDict globals = server.GetGlobals();
    globals.GetTable(kTableName, table);
    return table;
}

bool HasMethod(const ScriptDict& table, const char* name) {
    return table.GetValueType(name) == ScriptValueType::Function;
}

void PrintScriptError() {
    ConsolePrint("Script error: %s", GetScriptServer().GetLastMessage());
}

// Calls table:name() when the method exists. False when it is missing or failed
// (the failure printed).
bool CallMethod(ScriptDict& table, const char* name) {
    if (!HasMethod(table, name) || !table.BeginMethodCall(name)) return false;
    if (table.EndCall()) return true;
    PrintScriptError();
    return false;
}

// Does nothing when the script server is down, the table is absent or the method is undefined, so
// the script's hooks are optional.
void CallNamedMethod(const char* name) {
    ScriptDict table = GetTable();
    if (table) CallMethod(table, name);
}

// The device read-back: the target copied into a system-memory texture of its
// size, which is then locked.
bool ReadTargetPixels(Texture* pick, uint32_t* pixels, uint32_t width, uint32_t height) {
    gfx::Device* device = Globals().device;
    if (!device || !pick || !pick->map || !pick->map->texture) return false;
    // The caller's buffer holds exactly width x height pixels and the copy is made at that size,
    // so a target of another size is refused before anything is created.
    if (pick->map->desc.width != width || pick->map->desc.height != height) return false;
    // GetSurface hands out a reference that must be given back. From here on every path runs down
    // to the releases at the end, with no early return.
    gfx::Surface* source = TexMap::GetSurface(0, pick->map);
    if (!source) return false;
    gfx::Texture* copy = nullptr;
    gfx::Surface* dest = nullptr;
    bool ok = false;
    // The order of the two tests matters: when CreateTexture fails, the || stops before copy is
    // dereferenced. Both pointers started as null, so the shared clean-up below copes with either
    // failure.
    if (gfx::Failed(device->CreateTexture(width, height, 1, 0, pick->map->desc.format, gfx::Pool::SystemMem,
                                             &copy)) ||
        gfx::Failed(copy->GetSurfaceLevel(0, &dest))) {
        KYV_LOG_ERROR("PostEffects: no read-back texture %ux%u", width, height);
    } else if (gfx::Failed(device->GetRenderTargetData(source, dest))) {
        KYV_LOG_ERROR("PostEffects: read-back of '%s' refused", pick->map->name.c_str());
    } else {
        gfx::LockedRect locked;
        if (gfx::Failed(dest->LockRect(&locked, nullptr, gfx::kLockReadOnly))) {
            KYV_LOG_ERROR("cannot lock texture surface");
        } else {
            // Rows are copied one by one because the locked pitch may be larger than width * 4,
            // while the caller's array is tightly packed.
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(pixels + size_t(y) * width,
                            static_cast<const uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch),
                            size_t(width) * 4);
            dest->UnlockRect();
            ok = pick->map->desc.format == gfx::Format::A8R8G8B8 || pick->map->desc.format == gfx::Format::X8R8G8B8;
        }
    }
    gfx::SafeRelease(dest);
    gfx::SafeRelease(copy);
    source->Release();
    return ok;
}

// Single entry for both rings' read-backs. A reader installed with SetPickReader replaces the
// device path completely, including its checks of size and format.
bool ReadPick(Texture* pick, uint32_t* pixels, uint32_t width, uint32_t height) {
    return g_pickReader ? g_pickReader(pick, pixels, width, height) : ReadTargetPixels(pick, pixels, width, height);
}

void ReleaseTextures(Texture** textures, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) AssignTexture(textures[i], nullptr);
}

// Returns the histogram to its unmade state, so the next BuildHistogram creates it again. It also
// serves as clean-up after a partly failed MakeHistogram, when some of the pointers are still
// null.
void ReleaseHistogram() {
    AssignTexture(g_post.histogramBars, nullptr);
    AssignTexture(g_post.histogramDraw, nullptr);
    ReleaseTextures(g_post.histogramPicks, kRingSize);
    std::fill(std::begin(g_post.histogramWritten), std::end(g_post.histogramWritten), false);
    g_post.histogramIndex = 0;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<uint16_t>().swap(g_post.counts);
}

// Holds a new texture (count 0) in holder; false when it could not be made.
bool MakeHeld(Texture*& holder, const char* name, uint32_t width, uint32_t height, uint32_t type) {
    Texture* texture = CreateDynamicTexture(name, width, height, type, false);
    if (!texture) {
        KYV_LOG_ERROR("PostEffects: cannot create '%s' (%ux%u)", name, width, height);
        return false;
    }
    AssignTexture(holder, texture);
    return true;
}

bool MakeHistogram() {
    // The bars texture stands for the whole set. That holds because a failure further down
    // releases everything, bars included, so a half-made set is not taken for a complete one.
    if (g_post.histogramBars) return true;
    // The && and the loop condition stop at the first texture that fails. The caller then skips
    // the histogram for this frame and tries again on the next one that asks for it.
    bool ok = MakeHeld(g_post.histogramBars, "HistogramDraw", kHistogramBins, 1, DYNTEX_A8R8G8B8) &&
              MakeHeld(g_post.histogramDraw, "HistogramDraw", kHistogramPickWidth, kHistogramPickHeight,
                       DYNTEX_TargetA8R8G8B8);
    for (uint32_t i = 0; ok && i < kRingSize; ++i)
        ok = MakeHeld(g_post.histogramPicks[i], "HistogramPick", kHistogramPickWidth, kHistogramPickHeight,
                      DYNTEX_TargetA8R8G8B8);
    if (!ok) {
        ReleaseHistogram();
        return false;
    }
    g_post.counts.assign(size_t(kHistogramBins) * 4, 0);
    return true;
}

// Writes the bars texture from the counters: byte 4i + c is count(i, c)
// scaled to 255 by the largest luminance count (c = 3) or colour count.
void WriteHistogramBars(uint32_t maxColour, uint32_t maxLuminance) {
    TexMap* map = g_post.histogramBars ? g_post.histogramBars->map : nullptr;
    if (!map || !map->texture || map->desc.width != kHistogramBins) return;
    gfx::Texture* texture = static_cast<gfx::Texture*>(map->texture);
    gfx::LockedRect locked;
    if (gfx::Failed(texture->LockRect(0, &locked, nullptr, 0))) {
        KYV_LOG_ERROR("cannot lock texture surface");
        return;
    }
    uint8_t* bytes = static_cast<uint8_t*>(locked.bits);
    for (uint32_t i = 0; i < kHistogramBins; ++i)
        for (uint32_t c = 0; c < 4; ++c) {
            // Colour and luminance are scaled apart, so a tall peak in one does not flatten the
            // other. With a largest count of 3600, a bin of 900 gives 900 * 255 / 3600 = 63. A
            // largest count of 0 writes 0 instead of dividing by it.
            const uint32_t largest = c == 3 ? maxLuminance : maxColour;
            const uint32_t count = g_post.counts[size_t(i) * 4 + c];
            bytes[i * 4 + c] = largest ? uint8_t(std::min<uint32_t>(count * 255u / largest, 255u)) : 0;
        }
    texture->UnlockRect(0);
}

// Runs one step of the histogram ring: reads back the picture drawn when the ring last stood at
// this index, rebuilds the bars from it, then hands the same texture to the script to be drawn
// again. Reading has to come first, as the script's draw overwrites the picture.
void BuildHistogram(ScriptDict& table) {
    if (!MakeHistogram()) return;
    BeginEventMarker("HistogramPick", kEventColour);
    g_post.histogramIndex = (g_post.histogramIndex + 1) % kRingSize;
    const uint32_t index = g_post.histogramIndex;
    static uint32_t pixels[kHistogramPickWidth * kHistogramPickHeight];
    // During the first turns of the ring nothing has been written yet, so the bars keep their
    // contents. The same happens when the read-back fails.
    if (g_post.histogramWritten[index] &&
        ReadPick(g_post.histogramPicks[index], pixels, kHistogramPickWidth, kHistogramPickHeight)) {
        std::fill(g_post.counts.begin(), g_post.counts.end(), uint16_t(0));
        uint32_t maxColour = 0, maxLuminance = 0;
        for (uint32_t pixel : pixels) {
            const uint32_t b = pixel & 0xFF, g = (pixel >> 8) & 0xFF, r = (pixel >> 16) & 0xFF;
            // The weights add up to 0.9998, so white gives 254.9 and falls into bin 254; the
            // result cannot leave the 256 bins.
            const uint32_t l = uint32_t(0.2126f * float(r) + 0.715f * float(g) + 0.0722f * float(b)) & 0xFF;
            const uint32_t channels[4] = {b, g, r, l};
            for (uint32_t c = 0; c < 4; ++c) {
                // Counters are interleaved by bin, four to a bin, in the byte order
                // WriteHistogramBars uses. A red value of 10 goes to element 10 * 4 + 2 = 42.
                uint16_t& count = g_post.counts[size_t(channels[c]) * 4 + c];
                ++count; // at most 3600 pixels: no overflow
                if (c == 3)
                    maxLuminance = std::max<uint32_t>(maxLuminance, count);
                else
                    maxColour = std::max<uint32_t>(maxColour, count);
            }
        }
        WriteHistogramBars(maxColour, maxLuminance);
    }
    EndEventMarker();
    // The script gets the shared draw target and this index's pick as handles. The entry is marked
    // as written only after the call succeeded, so a missing method or a script error does not
    // lead to reading a texture that was not drawn.
    if (HasMethod(table, "SetHistogramPickTexture") && table.BeginMethodCall("SetHistogramPickTexture")) {
        table.PushArgInt(HandleOfTexture(g_post.histogramDraw));
        table.PushArgInt(HandleOfTexture(g_post.histogramPicks[index]));
        if (table.EndCall())
            g_post.histogramWritten[index] = true;
        else
            PrintScriptError();
    }
}

// The camera position of a rigid view matrix and its view direction (the
// view's Z axis in the world).
Vec3 CameraPosition(const Matrix4& view) {
    return view.InverseRigid().GetTranslation();
}
// Vectors are rows here, so the view's axes stand in the columns of its rotation part; the Z axis
// is the third column.
Vec3 ViewDirection(const Matrix4& view) {
    return Vec3(view.m[0][2], view.m[1][2], view.m[2][2]);
}

// Works out how a point seen by the current camera was placed on the previous frame's screen, and
// passes that matrix and a blur length to the script. The camera and frame time are stored even if
// the script call then fails, so the next frame still compares with this one.
void UpdateMotionBlur(ScriptDict& table, float frameSeconds) {
    const CameraMatrices camera = GetActiveCamera();
    const Vec3 moved = CameraPosition(camera.view) - CameraPosition(g_post.previousView);
    const Vec3 a = ViewDirection(camera.view);
    const Vec3 b = ViewDirection(g_post.previousView);
    const float lengths = std::sqrt(Dot(a, a) * Dot(b, b));
    // A view direction of zero length gives cosine 0, which fails the test below and counts as a
    // cut instead of dividing by zero.
    const float cosine = lengths > 0.0f ? Dot(a, b) / lengths : 0.0f;
    Matrix4 delta;
    // Current view space goes back to the world and from there into the previous view. After a cut
    // delta keeps its default value, so the previous camera does not enter the result and the jump
    // causes no long smear.
    if (Dot(moved, moved) < kCutDistanceSquared && std::fabs(cosine) > kCutCosine)
        delta = camera.view.InverseRigid() * g_post.previousView;
    delta = delta * camera.projection;
    g_post.previousView = camera.view;
    if (g_post.previousFrameTime < 0.0f) g_post.previousFrameTime = frameSeconds;
    // Scales the blur to a fixed 1/30 s whatever the frame rate: with the default factor, a
    // previous frame of 1/30 s gives about 1.3 and one of 1/60 s about 2.6. The small addend keeps
    // a zero frame time from dividing by zero.
    const float length =
        s_motionBlurLenFactor.GetFloat() * (1.0f / 30.0f) / (g_post.previousFrameTime + 0.000001f);
    g_post.previousFrameTime = frameSeconds;
    g_post.motionMatrix = delta;
    g_post.motionLength = length;
    if (!table.BeginMethodCall("SetMotionBlurDeltaMatrix")) return;
    // With row vectors, the x, y and w of the projected point come from columns 0, 1 and 3. Depth,
    // column 2, is left out; Quat serves merely as a carrier for four floats.
    for (int column : {0, 1, 3})
        table.PushArgQuat(Quat(delta.m[0][column], delta.m[1][column], delta.m[2][column], delta.m[3][column]));
    table.PushArgFloat(length);
    if (!table.EndCall()) PrintScriptError();
}

// Draws the bars 256 x 128 pixels large, 20 pixels from the right edge and 40 from the bottom, one
// pixel per bin.
void DrawHistogram() {
    const int32_t w = g_cvarWidth.GetInt();
    const int32_t h = g_cvarHeight.GetInt();
    DebugRect bars{float(w - 276), float(h - 168), float(w - 20), float(h - 40)};
    const uint32_t mode = s_showHistogram.GetInt() == 1 ? 3u : 4u;
    DebugDrawTexture2D(g_post.histogramBars, bars, 0x7FFFFFFFu, mode);
    const float luminance = std::clamp(g_post.luminance, 0.0f, 1.0f);
    // Distance of the marker from the right edge of the bars. Luminance 1 gives 0, luminance 0
    // gives 256, the left edge, and 0.25 gives 192, which is 64 pixels from the left.
    const int32_t x = int32_t(256.0f - 256.0f * luminance);
    DebugRect marker{float(w - 19 - x), float(h - 168), float(w - 21 - x), float(h - 40)};
    DebugDrawRect2D(marker, kMarkerColour, 1.0f);
}

} // namespace

// ---------------------------------------------------------------------------

void SetCameraSource(CameraSourceFn source) {
    g_cameraSource = source;
}

CameraMatrices GetActiveCamera() {
    CameraMatrices camera;
    // A source that returns false may have filled in part of the matrices, so they are put back to
    // their defaults as a whole. Without a source the defaults are used as well.
    if (g_cameraSource && !g_cameraSource(camera)) camera = CameraMatrices{};
    return camera;
}

void SetPickReader(PickReadFn reader) {
    g_pickReader = reader;
}

// Reads the four bytes as digits in base 255, most significant first in the order red, green,
// blue, alpha, and doubles the fraction, which gives a range from 0 to just over 2. The sum is
// taken in double because the last digits would be lost in float.
float UnpackLuminance(uint32_t argb) {
    const double r = double((argb >> 16) & 0xFF), g = double((argb >> 8) & 0xFF), b = double(argb & 0xFF),
                 a = double(argb >> 24);
    constexpr double k = 1.0 / 255.0;
    return float(2.0 * (r * k + g * k * k + b * k * k * k + a * k * k * k * k));
}

// Inverse of UnpackLuminance, with the input limited to 0 to 2. Luminance 1 becomes 0.5; 0.5 * 255
// = 127.5 gives digit 127 and leaves 0.5 again, so all four bytes are 127. Luminance 2 gives red
// 255 and zeros, which unpacks to 2 exactly.
uint32_t PackLuminance(float luminance) {
    double rest = std::clamp(double(luminance), 0.0, 2.0) * 0.5;
    uint32_t bytes[4] = {};
    for (uint32_t& byte : bytes) {
        rest *= 255.0;
        const double digit = std::min(std::floor(rest), 255.0);
        byte = uint32_t(digit);
        rest -= digit;
    }
    return bytes[3] << 24 | bytes[0] << 16 | bytes[1] << 8 | bytes[2];
}

float AdaptExposure(float current, float luminance, float frameSeconds) {
    const Cvar* exposureCvar = FindCvar("g_exposure");
    const float exposure = exposureCvar ? exposureCvar->GetFloat() : 1.0f;
    // A black measurement or a non-positive exposure asks for the brightest
    // target; a ratio that is no number for the darkest.
    float target = kMaxTarget;
    if (luminance > 0.0f && exposure > 0.0f) {
        target = s_exposureScale.GetFloat() / luminance / exposure;
        // Written as a negated comparison so that a NaN, which fails every comparison, lands on
        // the minimum too; target < kMinTarget would let it through.
        if (!(target >= kMinTarget)) target = kMinTarget;
        if (target > kMaxTarget) target = kMaxTarget;
    }
    // A negative frame time counts as 0. With steps of at most 0.1 s and the doubled rate, the
    // result does not pass the target while the speed stays below 5.
    const float dt = std::clamp(frameSeconds, 0.0f, kMaxFrameTime);
    const float rate = s_exposureAdaptationSpeed.GetFloat() * (current > target ? 2.0f : 1.0f);
    return current + rate * (target - current) * dt;
}

void RegisterNatives() {
    ScriptServer& server = GetScriptServer();
    // Registers the listener on the first call only; the stored index keeps repeated calls from
    // adding the module again until Destroy resets it.
    if (Kernel* kernel = GetKernel(); kernel && g_post.moduleIndex < 0) {
        g_post.moduleIndex = kernel->AddModule(&g_post.module);
        if (g_post.moduleIndex >= 0) kernel->Subscribe(g_post.moduleIndex, kEventDeviceAfterReset);
    }
    // A name the server holds already is skipped: registering again after
    // a restart of the server is safe.
    if (server.IsStarted()) RegisterNativeFunctions(server);
    // The natives must be registered before this, since the script file runs here and its
    // Initialize may call them.
    Initialize();
    for (uint32_t i = 0; i < kRingSize; ++i)
        if (!g_post.picks[i]) MakeHeld(g_post.picks[i], "ExposurePick", 1, 1, DYNTEX_TargetA8R8G8B8);
    // Picks that exist already are kept, but their contents are no longer trusted: the ring starts
    // over and reads nothing until the script has drawn again.
    std::fill(std::begin(g_post.pickWritten), std::end(g_post.pickWritten), false);
    g_post.pickIndex = 0;
    ReleaseHistogram();
}

void Destroy() {
    // The script's Shutdown runs first, while the textures and the handle table it may refer to
    // still exist. ReleaseAllObjects comes after the calls into the script for the same reason.
    Shutdown();
    if (Kernel* kernel = GetKernel(); kernel && g_post.moduleIndex >= 0) kernel->RemoveModule(g_post.moduleIndex);
    g_post.moduleIndex = -1;
    ReleaseTextures(g_post.picks, kRingSize);
    ReleaseHistogram();
    ReleaseAllObjects();
    g_post.deviceResetSeen = false;
    g_post.luminanceMeasured = false;
    g_post.luminance = 0.0f;
    g_post.adaptedExposure = 1.0f;
    g_post.previousView = Matrix4{};
    g_post.previousFrameTime = -1.0f;
}

// Runs the script file and then its Initialize method. The initialised flag is set only when both
// succeed; after a failure ApplyFrame does nothing, and a later call tries again from the start.
void Initialize() {
    if (g_post.initialised) return;
    ScriptServer& server = GetScriptServer();
    g_post.skipNextApply = true;
    if (!server.IsStarted() || !server.ExecuteFile(kScriptFile)) {
        KYV_LOG_ERROR("Can't load post effects script file '%s'", kScriptFile);
        ConsolePrint("Script error: %s", server.IsStarted() ? server.GetLastMessage() : "no script server");
        return;
    }
    ScriptDict table = GetTable();
    if (!table || !HasMethod(table, "Initialize")) {
        ConsolePrint("Script error: %s", "PostEffects: no table 'PostEffects' with a method 'Initialize'");
        return;
    }
    if (CallMethod(table, "Initialize")) g_post.initialised = true;
}

// The flag is cleared whether or not the script's method succeeded, so a failing Shutdown cannot
// block a later Initialize.
void Shutdown() {
    if (!g_post.initialised) return;
    CallNamedMethod("Shutdown");
    g_post.initialised = false;
}

// Executes the script file again. When the earlier load had failed, Shutdown returns at once and
// this is simply another attempt.
void Reload() {
    Shutdown();
    Initialize();
}

void Reset() {
    if (g_post.initialised) CallNamedMethod("Reset");
}

// Unlike Reset, this and the two runtime hooks below do not ask for a successful Initialize; it is
// enough that the script table and the method exist.
void AfterReset() {
    CallNamedMethod("AfterReset");
}

void SaveRuntime() {
    CallNamedMethod("SaveRuntime");
}

void LoadRuntime() {
    CallNamedMethod("LoadRuntime");
}

void Apply() {
    ApplyFrame(GetFrameDelta());
}

// One frame in fixed order: device reset, luminance read-back, exposure, histogram, exposure pick,
// motion blur, then the script's Apply. The exposure and the matrix are set before Apply so that
// it draws with this frame's values.
void ApplyFrame(float frameSeconds) {
    if (!g_post.initialised) return;
    // Handled before the skip below, so a reset is dealt with even on the frame that draws
    // nothing.
    if (g_post.deviceResetSeen) {
        // The reset emptied the render targets: no pick holds a picture now.
        std::fill(std::begin(g_post.pickWritten), std::end(g_post.pickWritten), false);
        std::fill(std::begin(g_post.histogramWritten), std::end(g_post.histogramWritten), false);
        AfterReset();
        g_post.deviceResetSeen = false;
    }
    if (g_post.skipNextApply) {
        g_post.skipNextApply = false;
        return;
    }
    ScriptDict table = GetTable();
    if (!table) return;

    // The pick at the new index was rendered three frames ago (when the ring
    // last stood there): the frame in flight never wrote it.
    BeginEventMarker("LuminancePick", kEventColour);
    g_post.pickIndex = (g_post.pickIndex + 1) % kRingSize;
    const uint32_t index = g_post.pickIndex;
    uint32_t pixel = 0;
    // A failed read-back keeps the last luminance, and the adaptation goes on towards it.
    if (g_post.pickWritten[index] && ReadPick(g_post.picks[index], &pixel, 1, 1)) {
        g_post.luminance = UnpackLuminance(pixel);
        g_post.luminanceMeasured = true;
    }
    EndEventMarker();

    // Without any measurement yet there is nothing to adapt to.
    if (g_post.luminanceMeasured) {
        g_post.adaptedExposure = AdaptExposure(g_post.adaptedExposure, g_post.luminance, frameSeconds);
        // With g_exposureAuto on, the value written here is the divisor in the next frame's
        // AdaptExposure. At luminance 0.125 and the default scale this settles at 2, where 0.5 /
        // 0.125 / 2 is 2 again.
        if (Cvar* automatic = FindCvar("g_exposureAuto"); automatic && automatic->GetInt() != 0)
            if (Cvar* exposure = FindCvar("g_exposure")) exposure->SetFloat(g_post.adaptedExposure);
    }

    if (s_showHistogram.GetInt() != 0) BuildHistogram(table);

    // Gives the texture that was just read back to the script as its next draw target. This has to
    // follow the read-back, and the mark is set only after a successful call.
    if (HasMethod(table, "SetExposurePickTexture") && g_post.picks[index] &&
        table.BeginMethodCall("SetExposurePickTexture")) {
        table.PushArgInt(HandleOfTexture(g_post.picks[index]));
        if (table.EndCall())
            g_post.pickWritten[index] = true;
        else
            PrintScriptError();
    }

    if (HasMethod(table, "SetMotionBlurDeltaMatrix")) UpdateMotionBlur(table, frameSeconds);

    // The last full-screen draw the script's Apply made onto the screen is
    // the frame's last pass over the whole picture: it writes the gamma ramp,
    // so that showing the frame costs no pass of its own (the device makes
    // the pass at present when that draw does not cover the back buffer).
    if (HasMethod(table, "Apply")) {
        BeginScreenDraws();
        CallMethod(table, "Apply");
        if (uint32_t index = 0; LastScreenDraw(&index)) WriteGammaRampInDraw(index);
    }

    // Drawn after the script's Apply so that it lies on top of the picture. The bars are tested
    // because MakeHistogram may have failed.
    if (s_showHistogram.GetInt() != 0 && g_post.histogramBars) DrawHistogram();
}

State GetState() {
    State state;
    state.initialised = g_post.initialised;
    state.skipNextApply = g_post.skipNextApply;
    state.deviceResetSeen = g_post.deviceResetSeen;
    state.luminance = g_post.luminance;
    state.adaptedExposure = g_post.adaptedExposure;
    state.pickIndex = g_post.pickIndex;
    state.motionMatrix = g_post.motionMatrix;
    state.motionLength = g_post.motionLength;
    return state;
}

// Null for an index outside the ring and for a pick that could not be created. The ring keeps its
// own hold on the texture.
Texture* GetExposurePick(uint32_t index) {
    return index < kRingSize ? g_post.picks[index] : nullptr;
}

// A luminance of 0 or less counts as not measured, so ApplyFrame leaves the exposure alone until a
// pick is read. The camera and frame-time history is dropped, which makes the next blur length
// depend on that frame's own time.
void SetStateForTest(float adaptedExposure, float luminance) {
    g_post.adaptedExposure = adaptedExposure;
    g_post.luminance = luminance;
    g_post.luminanceMeasured = luminance > 0.0f;
    g_post.previousView = Matrix4{};
    g_post.previousFrameTime = -1.0f;
}

} // namespace kyv::rend::PostEffects

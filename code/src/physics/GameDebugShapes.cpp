// The game's debug shape queue, world text and tool textures.
#include "physics/GameDebugShapes.h"

#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "render/Camera.h"
#include "text/DebugText.h"
#include "text/TextDraw.h"
#include "physics/PhysicsQueries.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

namespace kyv {

// Queues debug shapes in a fixed-size array, prints text at projected world points and holds
// references to a set of tool textures. The shape adders go through Append for the common fields
// and then fill in their own geometry; RecordFrame draws the entries, ages them and closes the
// gaps. The free functions work on whichever object SetGameDebugShapes installed and do nothing
// without one, or on the object passed in. World text takes its camera and its output from two
// more installed pointers, and each draw runs from Begin to Flush.
const char* const kToolTextureNames[kToolTextureCount] = {
    "textures/misc/toolstrigger",     "textures/misc/toolstriggerhurt", "textures/misc/toolsclip",
    "textures/misc/toolsplayerclip",  "textures/misc/toolsnpcclip",     "textures/misc/toolsclipallbutlos",
    "textures/misc/toolsphysicsclip", "textures/misc/toolvehicleclip",  "textures/misc/toolscheckpoint",
    "textures/misc/toolsforcefield",  "textures/misc/toolsobstacle",    "textures/misc/toolswater",
};

namespace {

// These three pointers are only stored, never deleted here, so whoever installs an object must
// keep it alive until it is replaced or set to null.
GameDebugShapes* g_gameDebugShapes = nullptr;
const CurrentCameraSource* g_cameraSource = nullptr;
WorldTextOutput* g_worldTextOutput = nullptr;

// The engine's debug text.
class DebugTextOutput final : public WorldTextOutput {
public:
    void Begin() override {
        rend::PushBlendMode(2);
        DebugText_SetFont(DebugText_Font8);
    }
    void SetColour(uint32_t colour) override { DebugText_CurrentColour = colour; }
    float GetCellWidth() const override { return DebugText_GetCellWidth(); }
    float GetCellHeight() const override { return DebugText_GetCellHeight(); }
    // The finished text goes through "%s", so a percent sign in it is not read as a format a
    // second time.
    void Print(float x, float y, const char* text) override { DebugText_Printf(x, y, "%s", text); }
    void Flush() override { DebugText_Flush(); }
};

// The default output is built on the first call and serves whenever none is installed, so
// installing null goes back to the engine's debug text.
WorldTextOutput& TextOutput() {
    static DebugTextOutput s_default;
    return g_worldTextOutput ? *g_worldTextOutput : s_default;
}

} // namespace

// ---------------------------------------------------------------------------
// Queue

DebugShapeEntry* GameDebugShapes::Append(uint32_t kind, float duration, uint32_t colour) {
    // A full queue refuses the new shape and keeps the old ones; the adders turn this null into
    // false.
    if (m_count >= kCapacity) return nullptr;
    DebugShapeEntry& entry = m_entries[m_count];
    // Ages live in an array parallel to the entries. The slot may still hold the age of a dropped
    // shape, so it must start again from zero.
    m_ages[m_count] = 0.0f;
    ++m_count;
    // Only kind, duration and colour are set here. A reused slot keeps the geometry of its former
    // shape, so each adder must write every field that RecordFrame reads for its kind.
    entry.m_kind = kind;
    // A non-finite duration lasts one frame, as 0 does: an infinite one
    // would hold its place in the queue for good.
    entry.m_duration = std::isfinite(duration) ? duration : 0.0f;
    entry.m_colour = colour;
    return &entry;
}

bool GameDebugShapes::AddLine(const Vec3& p0, const Vec3& p1, float duration, uint32_t colour) {
    DebugShapeEntry* entry = Append(kDebugShapeLine, duration, colour);
    if (!entry) return false;
    entry->m_p0 = p0;
    entry->m_p1 = p1;
    return true;
}

bool GameDebugShapes::AddOrientedBox(const PhysicsOrientedBox& box, float duration, uint32_t colour) {
    DebugShapeEntry* entry = Append(kDebugShapeOrientedBox, duration, colour);
    if (!entry) return false;
    entry->m_box = box;
    return true;
}

bool GameDebugShapes::AddSphere(const Vec3& centre, float radius, float duration, uint32_t colour) {
    DebugShapeEntry* entry = Append(kDebugShapeSphere, duration, colour);
    if (!entry) return false;
    entry->m_p0 = centre;
    // A sphere has no field of its own for the radius: it travels in m_p1.x, where RecordFrame
    // reads it back. The y and z of m_p1 stay unset.
    entry->m_p1.x = radius;
    return true;
}

// Colour comes before duration here, unlike in the other adders. Both are numbers that convert
// silently, so swapped arguments still compile.
bool GameDebugShapes::AddPointMarker(const Vec3& position, uint32_t colour, float duration) {
    DebugShapeEntry* entry = Append(kDebugShapePoint, duration, colour);
    if (!entry) return false;
    entry->m_p0 = position;
    return true;
}

// Adds to the installed object, and drops the result, so a full queue goes unnoticed by the
// caller.
void GameDebugShapes::AddPoint(const Vec3& position, uint32_t colour, float duration) {
    if (GameDebugShapes* shapes = GetGameDebugShapes()) shapes->AddPointMarker(position, colour, duration);
}

// The pointer refers to a slot, not to a shape: after the next RecordFrame the slot may hold
// another entry.
const DebugShapeEntry* GameDebugShapes::GetEntry(uint32_t index) const {
    return index < m_count ? &m_entries[index] : nullptr;
}

// Changes the kind and leaves the geometry alone, so it suits kinds that read the same fields,
// such as a line or sphere and its no-depth form. The adders here never choose the no-depth kinds
// themselves.
bool GameDebugShapes::SetKind(uint32_t index, uint32_t kind) {
    if (index >= m_count || kind >= kDebugShapeKindCount) return false;
    m_entries[index].m_kind = kind;
    return true;
}

// Drawing comes before ageing, so even a shape of duration 0 is drawn once. With duration 0.05 and
// steps of 0.02 the age reaches 0.02, 0.04 and 0.06: the shape is drawn three times and leaves at
// the end of the third call.
void GameDebugShapes::RecordFrame(float elapsedSeconds) {
    assert(m_count <= kCapacity); // only a bug gets here
    for (uint32_t i = 0; i < m_count; ++i) {
        const DebugShapeEntry& entry = m_entries[i];
        switch (entry.m_kind) {
        case kDebugShapeLine:
            rend::DebugDrawLine(entry.m_p0, entry.m_p1, entry.m_colour);
            break;
        case kDebugShapeLineNoDepth:
            // The depth state is pushed for this one draw and popped at once, so later entries are
            // not affected.
            rend::PushDepthState(0);
            rend::DebugDrawLine(entry.m_p0, entry.m_p1, entry.m_colour);
            rend::PopDepthState();
            break;
        case kDebugShapeOrientedBox:
            rend::DebugDrawOrientedBox(entry.m_box.m_centre, entry.m_box.m_halfExtents,
                                       entry.m_box.m_rotation.ToMatrix(), entry.m_colour);
            break;
        case kDebugShapeSphere:
            rend::DebugDrawSphere(entry.m_p0, entry.m_p1.x, entry.m_colour);
            break;
        case kDebugShapeSphereNoDepth:
            rend::PushDepthState(0);
            rend::DebugDrawSphere(entry.m_p0, entry.m_p1.x, entry.m_colour);
            rend::PopDepthState();
            break;
        case kDebugShapePoint:
            rend::DebugDrawPoint(entry.m_p0, kPointMarkerSize, entry.m_colour);
            break;
        default: // SetKind refuses other kinds; nothing to draw
            break;
        }
    }

    // Age and drop, keeping the order of what stays. The comparison is
    // written so that a NaN duration leaves at once.
    const float elapsed = (std::isfinite(elapsedSeconds) && elapsedSeconds > 0.0f) ? elapsedSeconds : 0.0f;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        const float age = m_ages[i] + elapsed;
        if (!(age < m_entries[i].m_duration)) continue;
        // kept never exceeds i, so this cannot overwrite an entry still to be read. With A, B, C
        // and B expired, C moves from slot 2 to slot 1 and the count becomes 2.
        if (kept != i) m_entries[kept] = m_entries[i];
        // Written even when the entry did not move, since its age has still grown.
        m_ages[kept] = age;
        ++kept;
    }
    m_count = kept;
}

// ---------------------------------------------------------------------------
// Tool textures

rend::Texture* GameDebugShapes::GetToolTexture(uint32_t slot) const {
    return slot < kToolTextureCount ? m_toolTextures[slot] : nullptr;
}

bool GameDebugShapes::LoadToolTextures() {
    // Without a device the textures already held stay as they are.
    if (!rend::Globals().device) return false;
    for (uint32_t slot = 0; slot < kToolTextureCount; ++slot) {
        rend::Texture* texture = rend::LoadTexture(kToolTextureNames[slot], kToolTextureLoadFlags);
        // The new reference first, then the old one goes: reloading the
        // same handle is safe.
        if (texture) texture->refs.fetch_add(1, std::memory_order_acq_rel);
        if (m_toolTextures[slot]) rend::ReleaseTexture(m_toolTextures[slot]);
        m_toolTextures[slot] = texture;
    }
    // True means that a device was present; a slot whose load gave null is simply empty.
    return true;
}

// Each slot is cleared after its release, so a second call does nothing and LoadToolTextures can
// fill the slots again.
void GameDebugShapes::ReleaseToolTextures() {
    for (rend::Texture*& texture : m_toolTextures) {
        if (!texture) continue;
        rend::ReleaseTexture(texture);
        texture = nullptr;
    }
}

// ---------------------------------------------------------------------------
// The game's object and the adders

GameDebugShapes* GetGameDebugShapes() {
    return g_gameDebugShapes;
}

void SetGameDebugShapes(GameDebugShapes* shapes) {
    g_gameDebugShapes = shapes;
}

// Built on first use. It is not installed by this call; that takes SetGameDebugShapes.
GameDebugShapes& GameDebugShapesStatic() {
    static GameDebugShapes s_shapes;
    return s_shapes;
}

bool DebugDraw_AddLine(const Vec3& p0, const Vec3& p1, float duration, GameDebugShapes* shapes,
                       uint32_t colour) {
    return shapes && shapes->AddLine(p0, p1, duration, colour);
}

bool DebugDraw_AddOrientedBox(GameDebugShapes* shapes, const PhysicsOrientedBox& box, float duration,
                              uint32_t colour) {
    return shapes && shapes->AddOrientedBox(box, duration, colour);
}

// Duration comes before radius here, the reverse of AddSphere. Both are floats, so the compiler
// will not catch a swap.
bool DebugDraw_AddSphere(GameDebugShapes* shapes, const Vec3& centre, float duration, float radius,
                         uint32_t colour) {
    return shapes && shapes->AddSphere(centre, radius, duration, colour);
}

bool DebugDraw_AddTransformedAabb(const Vec3& localMin, const Vec3& localMax, const Matrix4& transform,
                                  uint32_t colour, float duration) {
    GameDebugShapes* shapes = GetGameDebugShapes();
    if (!shapes) return false;
    return DebugDraw_AddOrientedBox(shapes, MakeOrientedBox(BoundingBox{localMin, localMax}, transform), duration,
                                    colour);
}

void LoadToolTextures() {
    if (GameDebugShapes* shapes = GetGameDebugShapes()) shapes->LoadToolTextures();
}

void ReleaseToolTextures() {
    if (GameDebugShapes* shapes = GetGameDebugShapes()) shapes->ReleaseToolTextures();
}

// ---------------------------------------------------------------------------
// World text

void SetCurrentCameraSource(const CurrentCameraSource* source) {
    g_cameraSource = source;
}

void SetWorldTextOutput(WorldTextOutput* output) {
    g_worldTextOutput = output;
}

// Returns pixels in x and y and the view depth in z. At width 1024 with m[0][0] = 1, a view point
// with x = 1 and z = 4 lands at 1024 / 8 + 512 = 640. The y term is subtracted because screen y
// grows downward. Without a camera the result is all zero, and its zero depth makes DrawWorldTextV
// print nothing.
Vec3 ProjectToScreenWithCamera(const Vec3& point) {
    const Camera* camera = g_cameraSource ? g_cameraSource->GetCurrentCamera() : nullptr;
    if (!camera) return Vec3{};
    Matrix4 view;
    Matrix4 projection;
    camera->GetViewMatrix(view);
    camera->GetProjectionMatrix(projection);
    const float width = TextScreenSizeCvar("r_width", 1024.0f);
    const float height = TextScreenSizeCvar("r_height", 768.0f);
    const Vec3 v = view.TransformPoint(point);
    // No test on v.z: callers ignore points with depth <= 0.
    return Vec3{v.x * width * projection.m[0][0] / (2.0f * v.z) + width * 0.5f,
                height * 0.5f - v.y * height * projection.m[1][1] / (2.0f * v.z), v.z};
}

// line is an offset in cell heights, so several texts can be stacked at one point. args may be
// used up here, so a caller must not read it again, only end it.
void DrawWorldTextV(const Vec3& point, uint32_t colour, float line, bool centred, const char* format,
                    va_list args) {
    WorldTextOutput& output = TextOutput();
    output.Begin();
    const Vec3 screen = ProjectToScreenWithCamera(point);
    output.SetColour(colour);
    if (screen.z > 0.0f) {
        // Zero-filled, so a null format prints an empty string. Longer text is cut to
        // kWorldTextMaxLength characters.
        char text[kWorldTextMaxLength + 1] = {};
        if (format) {
            const int written = std::vsnprintf(text, sizeof(text), format, args);
            // After a formatting error the buffer contents cannot be relied on, so the text is
            // emptied.
            if (written < 0) text[0] = '\0';
        }
        float x = screen.x;
        // Measured on the text after cutting: 10 characters in cells 8 wide move the start 40 to
        // the left.
        if (centred) x -= float(std::strlen(text)) * output.GetCellWidth() * 0.5f;
        output.Print(x, screen.y + line * output.GetCellHeight(), text);
    }
    // The flush pops the blend mode Begin pushed, drawn or not.
    output.Flush();
}

void DrawWorldText(const Vec3& point, uint32_t colour, float line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    DrawWorldTextV(point, colour, line, false, format, args);
    va_end(args);
}

void DrawWorldTextCentered(const Vec3& point, uint32_t colour, float line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    DrawWorldTextV(point, colour, line, true, format, args);
    va_end(args);
}

} // namespace kyv

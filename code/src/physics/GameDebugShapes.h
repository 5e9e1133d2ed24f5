#pragma once
// The game's debug shapes, world text and tool textures: developer aids
// around physics and AI that change nothing in the game.
//
// Shape queue: traces, sweeps, AI, creatures, weapons and cameras append
// lines, oriented boxes, spheres and point markers (at most kCapacity per
// frame). Once per recorded frame RecordFrame sends every entry to the render
// system's debug draw commands, in queue order:
//   kind 0 line: DebugDrawLine
//   kind 1 line: DebugDrawLine between PushDepthState(0) and PopDepthState
//   kind 2 oriented box: DebugDrawOrientedBox
//   kind 3 sphere (radius in p1.x): DebugDrawSphere
//   kind 4 sphere: DebugDrawSphere with depth testing off, as kind 1
//   kind 5 point marker: DebugDrawPoint of size kPointMarkerSize
// and then drops the entries whose duration has passed: every entry ages by
// the frame's elapsed time and leaves once its age reaches its duration, so
// an entry of duration 0 (or a negative or non-finite one) is drawn in
// exactly one frame. The remaining entries keep their order. The cap of 300
// therefore holds within a frame; adds past it are ignored until entries
// expire.
//
// World text: DrawWorldText projects a world point through the current
// camera and prints at the screen position with the debug text.
//
// Tool textures: the 12 textures invisible gameplay volumes are drawn with,
// loaded at the game logic's start (only with a render device) and released
// at its shutdown.
//
// Threads: main thread only; nothing here takes a lock.
#include <cstdarg>
#include <cstdint>

#include "core/Math.h"
#include "physics/PhysicsQueries.h"

namespace kyv {

class Camera;

namespace rend {
struct Texture;
} // namespace rend

// Entry kinds (the recorded command of each is listed above).
enum DebugShapeKind : uint32_t {
    kDebugShapeLine = 0,
    kDebugShapeLineNoDepth = 1,
    kDebugShapeOrientedBox = 2,
    kDebugShapeSphere = 3,
    kDebugShapeSphereNoDepth = 4,
    kDebugShapePoint = 5,
    kDebugShapeKindCount = 6,
};

// One queued shape (76 bytes). Fields a kind does not use keep whatever the
// slot held before.
struct DebugShapeEntry {
    uint32_t m_kind = 0;
    float m_duration = 0.0f; // seconds the entry stays drawn (0: one frame)
    Vec3 m_p0;               // line start, sphere centre, point position
    Vec3 m_p1;               // line end; a sphere's radius in x
    PhysicsOrientedBox m_box;
    uint32_t m_colour = 0; // ARGB
};
static_assert(sizeof(DebugShapeEntry) == 76);

// The names of the tool textures by slot.
constexpr uint32_t kToolTextureCount = 12;
extern const char* const kToolTextureNames[kToolTextureCount];
// The load flags of the tool textures.
constexpr uint32_t kToolTextureLoadFlags = 2;

class GameDebugShapes {
public:
    static constexpr uint32_t kCapacity = 300;
    // The size handed to DebugDrawPoint for kind 5.
    static constexpr float kPointMarkerSize = 0.1f;

    // Appenders: false (queue unchanged) when the queue holds kCapacity
    // entries; otherwise the entry goes to index GetCount() and the count
    // rises by one.
    bool AddLine(const Vec3& p0, const Vec3& p1, float duration, uint32_t colour);
    bool AddOrientedBox(const PhysicsOrientedBox& box, float duration, uint32_t colour);
    bool AddSphere(const Vec3& centre, float radius, float duration, uint32_t colour);
    bool AddPointMarker(const Vec3& position, uint32_t colour, float duration);

    // Appends a kind-5 entry to the game's object (GetGameDebugShapes());
    // nothing without one or when it is full.
    static void AddPoint(const Vec3& position, uint32_t colour, float duration);

    uint32_t GetCount() const { return m_count; }
    // The entry at index; null when index >= GetCount().
    const DebugShapeEntry* GetEntry(uint32_t index) const;
    // Changes the kind of the entry at index (a caller's switch to kind 1 or
    // 4 right after a successful add: SetKind(GetCount() - 1, ...)). False,
    // nothing changed, when index >= GetCount() or kind >= kDebugShapeKindCount.
    bool SetKind(uint32_t index, uint32_t kind);

    // Records every entry into the current frame's command stream (see the
    // top of this file), then ages the entries by elapsedSeconds (a negative
    // or non-finite time counts as 0) and drops those whose age reached their
    // duration. Call once per recorded frame, after the frame's debug point
    // array was reset.
    void RecordFrame(float elapsedSeconds);
    // Drops every entry.
    void Clear() { m_count = 0; }

    // The tool texture of a slot; null for a slot >= kToolTextureCount or an
    // unloaded slot.
    rend::Texture* GetToolTexture(uint32_t slot) const;
    // Only when the render device exists: loads every slot in order
    // (rend::LoadTexture with kToolTextureLoadFlags) and holds one reference
    // of each; a missing file gives the texture manager's default texture,
    // and only a load that answers nothing leaves a slot null. A slot that
    // already holds a texture is released first, so loading twice leaks
    // nothing. False without a device (slots unchanged).
    bool LoadToolTextures();
    // Drops the reference of every non-null slot and sets it to null. Safe
    // without a load and on repeated calls.
    void ReleaseToolTextures();

private:
    DebugShapeEntry* Append(uint32_t kind, float duration, uint32_t colour);

    rend::Texture* m_toolTextures[kToolTextureCount] = {};
    uint32_t m_count = 0;
    DebugShapeEntry m_entries[kCapacity] = {};
    float m_ages[kCapacity] = {}; // seconds each entry has been drawn
};

// The game's object: null until the game logic sets it at its start (and
// again null after its shutdown). Adders reached through it do nothing while
// it is null.
GameDebugShapes* GetGameDebugShapes();
void SetGameDebugShapes(GameDebugShapes* shapes);
// The one static object the game logic hands to SetGameDebugShapes.
GameDebugShapes& GameDebugShapesStatic();

// Adders of the game code. A null shapes pointer or a full queue adds
// nothing (false). A caller wanting kind 1 or 4 calls
// shapes->SetKind(shapes->GetCount() - 1, kind) after a true answer.
bool DebugDraw_AddLine(const Vec3& p0, const Vec3& p1, float duration, GameDebugShapes* shapes,
                       uint32_t colour);
bool DebugDraw_AddOrientedBox(GameDebugShapes* shapes, const PhysicsOrientedBox& box, float duration,
                              uint32_t colour);
bool DebugDraw_AddSphere(GameDebugShapes* shapes, const Vec3& centre, float duration, float radius,
                         uint32_t colour);
// The local box under transform as an oriented box (centre: the box centre
// through the whole matrix; half extents: half the box's size; rotation: the
// matrix's rotation), appended to the game's object.
bool DebugDraw_AddTransformedAabb(const Vec3& localMin, const Vec3& localMax, const Matrix4& transform,
                                  uint32_t colour, float duration);

// ---------------------------------------------------------------------------
// World text.

// Where the current camera comes from (the game's camera system). Without a
// source, or when it answers null, no point projects in front of the camera.
class CurrentCameraSource {
public:
    virtual ~CurrentCameraSource() = default;
    // The camera the frame is seen through; null when there is none.
    virtual const Camera* GetCurrentCamera() const = 0;
};
// The source stays the caller's; null removes it.
void SetCurrentCameraSource(const CurrentCameraSource* source);

// The debug text calls the world text makes. The default output (used
// without one set) is the engine's debug text: rend::PushBlendMode,
// DebugText_SetFont(DebugText_Font8), DebugText_CurrentColour,
// DebugText_Printf and DebugText_Flush.
class WorldTextOutput {
public:
    virtual ~WorldTextOutput() = default;
    // Blend mode 2 and the debug font.
    virtual void Begin() = 0;
    virtual void SetColour(uint32_t colour) = 0;
    virtual float GetCellWidth() const = 0;
    virtual float GetCellHeight() const = 0;
    // Draws text (terminated, at most kWorldTextMaxLength characters) as is.
    virtual void Print(float x, float y, const char* text) = 0;
    // Draws the pending text and pops the blend mode Begin pushed.
    virtual void Flush() = 0;
};
// The output stays the caller's; null restores the default.
void SetWorldTextOutput(WorldTextOutput* output);

// The longest text one world text draws; longer ones are cut.
constexpr uint32_t kWorldTextMaxLength = 255;

// (screen x, screen y in pixels, view depth) of a world point seen by the
// current camera, with the screen size from r_width and r_height. Points
// with depth <= 0 lie behind the camera and have meaningless x and y.
// Without a current camera: (0, 0, 0).
Vec3 ProjectToScreenWithCamera(const Vec3& point);
// Prints the formatted text (a null format prints an empty text) at the
// point's screen position, line cells of the font lower. Nothing is printed
// for a point behind the camera, but the colour is set and the debug text is
// flushed either way.
void DrawWorldText(const Vec3& point, uint32_t colour, float line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// As DrawWorldText, with the text centred on the point horizontally.
void DrawWorldTextCentered(const Vec3& point, uint32_t colour, float line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void DrawWorldTextV(const Vec3& point, uint32_t colour, float line, bool centred, const char* format,
                    va_list args) __attribute__((format(printf, 5, 0)));

// The game logic's calls on the game's object: nothing without one.
void LoadToolTextures();
void ReleaseToolTextures();

} // namespace kyv

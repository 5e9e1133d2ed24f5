#pragma once
// Vertex streams: script-filled lists of screen-quad vertices with one
// texture, copied whole into the screen quad batch by the UI drawer
// (UiDrawer::DrawVertexStream). A quad is four consecutive vertices from a
// multiple of four (top-left, top-right, bottom-right, bottom-left); quad k
// covers vertices 4k..4k+3. Positions are virtual-screen units (drawn
// unclipped and unmoved); texture coordinates are fractions of the whole
// texture, stored as value x 2048 truncated into 16 bits.
//
// Indices are checked: an operation on a vertex or quad outside the stream
// writes nothing and a query answers its empty value. The stream holds at
// most kMaxVertices vertices; reservations and sizes are cut to it and pushes
// beyond it are dropped.
//
// Free streams are made and released by scripts through the UI drawer; a
// VertexStreamLayer owns one, which scripts cannot release. Main thread only.
#include <cstdint>
#include <vector>

#include "core/ClassInfo.h"
#include "text/ScreenQuadBatch.h"
#include "ui/UiHelpers.h"
#include "ui/draw/WndLayer.h"

namespace kyv {

class VertexStream : public kyvUnk {
    KYV_DECLARE_CLASS(VertexStream)
public:
    static constexpr uint32_t kMaxVertices = 1u << 20;
    // A stored coordinate read back: the 16-bit value times this.
    static constexpr float kTexCoordRead = 0.00048829615f;

    VertexStream() { SetClass(&s_classInfo); }
    ~VertexStream() override;

    void SetCapacity(uint32_t count);
    uint32_t GetCapacity() const { return uint32_t(m_vertices.capacity()); }
    // Grows with zero vertices or cuts.
    void SetSize(uint32_t count);
    uint32_t GetSize() const { return uint32_t(m_vertices.size()); }
    void Clear() { m_vertices.clear(); }

    void PushVertex(float x, float y, uint32_t colour, float u, float v);
    void PushQuad(const UiRect& rect, uint32_t colour, float u0, float v0, float u1, float v1);
    void PopVertices(uint32_t count);
    void PopQuads(uint32_t count);

    // The setters answer false, nothing written, for an index outside the
    // stream (a quad must lie wholly inside it).
    bool SwapVertices(uint32_t i, uint32_t j);
    bool SwapQuads(uint32_t i, uint32_t j);
    bool SetVertex(uint32_t i, float x, float y, uint32_t colour, float u, float v);
    bool SetQuad(uint32_t quad, const UiRect& rect, uint32_t colour, float u0, float v0, float u1, float v1);
    bool SetPos(uint32_t i, float x, float y);
    bool SetQuadRect(uint32_t quad, const UiRect& rect);
    bool SetColor(uint32_t i, uint32_t colour);
    bool SetQuadColor(uint32_t quad, uint32_t colour);
    // The part of first..first+count-1 inside the stream.
    bool SetColorOnRange(uint32_t first, uint32_t count, uint32_t colour);
    bool SetTcs(uint32_t i, float u, float v);
    bool SetQuadTcs(uint32_t quad, float u0, float v0, float u1, float v1);

    // Queries: (0, 0) / zeros / 0 outside the stream.
    Vec2 GetPos(uint32_t i) const;
    // x, y of vertex 0; x and y of vertex 2 minus them.
    UiRect GetQuadRect(uint32_t quad) const;
    uint32_t GetColor(uint32_t i) const;
    float GetU(uint32_t i) const;
    float GetV(uint32_t i) const;

    // Releases the held texture and takes a reference on the handle when it
    // names a live texture resource; anything else leaves -1.
    void SetTexture(int32_t handle);
    int32_t GetTexture() const { return m_texture; }

    // Adds (dx, dy) to every position.
    void Translate(float dx, float dy);

    const ScreenVertex* GetVertices() const { return m_vertices.data(); }
    bool IsInside(uint32_t i) const { return i < m_vertices.size(); }
    bool IsQuadInside(uint32_t quad) const { return uint64_t(quad) * 4 + 3 < m_vertices.size(); }

    // Set by the layer that owns the stream: scripts may not release it.
    bool IsOwnedByLayer() const { return m_ownedByLayer; }
    void SetOwnedByLayer(bool owned) { m_ownedByLayer = owned; }

private:
    void WriteQuad(ScreenVertex* quad, const UiRect& rect, uint32_t colour, float u0, float v0, float u1,
                   float v1);

    std::vector<ScreenVertex> m_vertices;
    int32_t m_texture = -1;
    bool m_ownedByLayer = false;
};

// A window layer that owns a vertex stream filled from its description and
// kept in screen coordinates: the vertices include the owning window's
// absolute position, and FollowOwner moves them with the window.
class VertexStreamLayer : public WndLayer {
    KYV_DECLARE_CLASS(VertexStreamLayer)
public:
    VertexStreamLayer();
    ~VertexStreamLayer() override;

    // Draws the stream unclipped; the rectangles are not used.
    void Draw(const LayerDrawRects& rects) override;
    // Keys "texture", "capacity", "quads" (else "vertices"; both read from
    // the aspect table first). False for a malformed entry; the others load.
    bool Load(const ScriptDict& desc, bool stretch) override;
    // Another VertexStreamLayer's texture and vertices (coordinates read
    // back and stored again).
    bool CopyFrom(const WndLayer* other) override;

    // Moves the vertices by the owning window's move since the last call
    // (moves of at most 0.001 along both axes are ignored).
    void FollowOwner();

    VertexStream* GetStream() const { return m_stream; }

private:
    Vec2 OwnerPos() const;
    bool LoadQuads(const ScriptDict& quads, bool pixels43, Vec2 origin);
    bool LoadVertices(const ScriptDict& vertices, bool pixels43, Vec2 origin);

    VertexStream* m_stream = nullptr;
    Vec2 m_lastPos{0.0f, 0.0f};
};

} // namespace kyv

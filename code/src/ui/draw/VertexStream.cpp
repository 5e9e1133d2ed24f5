// Vertex streams and the vertex-stream layer (see VertexStream.h).
#include "ui/draw/VertexStream.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "render/Texture.h"
#include "script/ScriptCall.h"
#include "ui/UiResourceManager.h"
#include "ui/UiTypes.h"
#include "ui/draw/LayerInternal.h"
#include "ui/draw/UiDrawer.h"
#include "ui/res/UiResourceKinds.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

namespace {

// Largest owner movement per axis, in virtual-screen units, that FollowOwner leaves unapplied.
constexpr float kFollowTolerance = 0.001f;

// Positions stay floats, while texture coordinates go through the drawer's 16-bit packing: 0.5 is
// stored as 1024, values outside -16 to 16 are clamped and NaN becomes 0.
inline void WriteStreamVertex(ScreenVertex& vertex, float x, float y, uint32_t colour, float u, float v) {
    vertex.x = x;
    vertex.y = y;
    vertex.u = UiDrawer::PackTexCoord(u);
    vertex.v = UiDrawer::PackTexCoord(v);
    vertex.colour = colour;
}

// The cast to int16_t brings the sign back before scaling. A coordinate of -0.5 is stored as
// 0xFC00, which without the cast would read as 64512 instead of -1024.
inline float ReadStreamTexCoord(uint16_t stored) {
    return float(int16_t(stored)) * VertexStream::kTexCoordRead;
}

// The texel size of a live texture handle; false without one.
bool StreamTextureSize(int32_t handle, float& width, float& height) {
    // The outputs are written only on success, so callers must test the result before they divide
    // by the size.
    const UiResourceTexture* resource = handle != kUiNoResource ? UiDrawer::FindTexture(handle) : nullptr;
    if (!resource) return false;
    uint32_t w = 0, h = 0;
    rend::Texture::GetSize(resource->GetTexture(), &w, &h);
    // A zero size counts as no texture because the loaders divide texel coordinates by these
    // values.
    if (w == 0 || h == 0) return false;
    width = float(w);
    height = float(h);
    return true;
}

// Exactly `count` numbers of an array table into out.
bool ReadStreamNumbers(const ScriptDict& table, float* out, int32_t count) {
    // The size must match exactly: a "tcs" table of three or five numbers is refused as a whole,
    // not padded or cut.
    if (table.GetSize() != count) return false;
    // A failure part way leaves the earlier slots of out overwritten, so callers must discard or
    // reset the array when this returns false.
    for (int32_t i = 0; i < count; ++i)
        if (!table.GetFloatAt(i, out[i])) return false;
    return true;
}

} // namespace

// --- VertexStream ---------------------------------------------------------------------------

VertexStream::~VertexStream() {
    // Gives back the reference that SetTexture took.
    ReleaseLayerResource(m_texture);
}

// Counts vertices, not quads. Since reserve does not shrink a vector, a smaller count has no
// effect, and a count above kMaxVertices is cut to it.
void VertexStream::SetCapacity(uint32_t count) {
    m_vertices.reserve(std::min(count, kMaxVertices));
}

// Shrinking drops vertices from the end and keeps the storage; growing appends vertices that the
// caller still has to fill in.
void VertexStream::SetSize(uint32_t count) {
    m_vertices.resize(std::min(count, kMaxVertices));
}

void VertexStream::PushVertex(float x, float y, uint32_t colour, float u, float v) {
    // A full stream drops the vertex without telling the caller.
    if (m_vertices.size() >= kMaxVertices) return;
    m_vertices.emplace_back();
    WriteStreamVertex(m_vertices.back(), x, y, colour, u, v);
}

// Corners run top-left, top-right, bottom-right, bottom-left, the order SetQuadRect, SetQuadTcs
// and GetQuadRect also assume. A rect of left 10, top 20, width 30, height 40 gives (10, 20), (40,
// 20), (40, 60), (10, 60).
void VertexStream::WriteQuad(ScreenVertex* quad, const UiRect& rect, uint32_t colour, float u0, float v0,
                             float u1, float v1) {
    const float right = rect.left + rect.width, bottom = rect.top + rect.height;
    WriteStreamVertex(quad[0], rect.left, rect.top, colour, u0, v0);
    WriteStreamVertex(quad[1], right, rect.top, colour, u1, v0);
    WriteStreamVertex(quad[2], right, bottom, colour, u1, v1);
    WriteStreamVertex(quad[3], rect.left, bottom, colour, u0, v1);
}

// The quad starts at the current end of the stream, whereas quad indices elsewhere mean vertices 4
// x index onward. After two loose vertices the new quad fills vertices 2 to 5 and straddles quads
// 0 and 1, so keep the size a multiple of four when addressing by quad.
void VertexStream::PushQuad(const UiRect& rect, uint32_t colour, float u0, float v0, float u1, float v1) {
    // Adds all four corners or none, so a nearly full stream does not end in a part quad.
    if (m_vertices.size() + 4 > kMaxVertices) return;
    m_vertices.resize(m_vertices.size() + 4);
    // The address is taken after the resize, which may have moved the vertices.
    WriteQuad(&m_vertices[m_vertices.size() - 4], rect, colour, u0, v0, u1, v1);
}

// Removes from the end. Asking for more than there are empties the stream instead of letting the
// subtraction wrap.
void VertexStream::PopVertices(uint32_t count) {
    m_vertices.resize(m_vertices.size() - std::min<size_t>(count, m_vertices.size()));
}

void VertexStream::PopQuads(uint32_t count) {
    // The product is formed in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits
    // and remove nothing. With six vertices, popping one quad leaves two.
    m_vertices.resize(m_vertices.size() - std::min<size_t>(uint64_t(count) * 4, m_vertices.size()));
}

// False with nothing changed when either index is out of range. Vertices are drawn in stream
// order, so a swap can change both shape and overlap.
bool VertexStream::SwapVertices(uint32_t i, uint32_t j) {
    if (!IsInside(i) || !IsInside(j)) return false;
    std::swap(m_vertices[i], m_vertices[j]);
    return true;
}

// Exchanges corner by corner, which changes which quad is drawn later and so lies on top, while
// each quad keeps its own corner order.
bool VertexStream::SwapQuads(uint32_t i, uint32_t j) {
    if (!IsQuadInside(i) || !IsQuadInside(j)) return false;
    for (size_t k = 0; k < 4; ++k) std::swap(m_vertices[size_t(i) * 4 + k], m_vertices[size_t(j) * 4 + k]);
    return true;
}

// Replaces an existing vertex and does not grow the stream; an index past the end returns false.
bool VertexStream::SetVertex(uint32_t i, float x, float y, uint32_t colour, float u, float v) {
    if (!IsInside(i)) return false;
    WriteStreamVertex(m_vertices[i], x, y, colour, u, v);
    return true;
}

bool VertexStream::SetQuad(uint32_t quad, const UiRect& rect, uint32_t colour, float u0, float v0, float u1,
                           float v1) {
    if (!IsQuadInside(quad)) return false;
    // The index is widened before the multiplication, as in the other quad methods, so the offset
    // is computed in size_t.
    WriteQuad(&m_vertices[size_t(quad) * 4], rect, colour, u0, v0, u1, v1);
    return true;
}

bool VertexStream::SetPos(uint32_t i, float x, float y) {
    if (!IsInside(i)) return false;
    m_vertices[i].x = x;
    m_vertices[i].y = y;
    return true;
}

// Moves the four corners in WriteQuad's order and leaves colours and texture coordinates as they
// were, so the picture stretches with the rectangle.
bool VertexStream::SetQuadRect(uint32_t quad, const UiRect& rect) {
    if (!IsQuadInside(quad)) return false;
    ScreenVertex* q = &m_vertices[size_t(quad) * 4];
    const float right = rect.left + rect.width, bottom = rect.top + rect.height;
    const float xs[4] = {rect.left, right, right, rect.left};
    const float ys[4] = {rect.top, rect.top, bottom, bottom};
    for (int k = 0; k < 4; ++k) {
        q[k].x = xs[k];
        q[k].y = ys[k];
    }
    return true;
}

bool VertexStream::SetColor(uint32_t i, uint32_t colour) {
    if (!IsInside(i)) return false;
    m_vertices[i].colour = colour;
    return true;
}

bool VertexStream::SetQuadColor(uint32_t quad, uint32_t colour) {
    if (!IsQuadInside(quad)) return false;
    for (size_t k = 0; k < 4; ++k) m_vertices[size_t(quad) * 4 + k].colour = colour;
    return true;
}

// The first index must be inside, even for a count of zero, but the range may run past the end and
// is cut there: with ten vertices, first 8 and count 5 colour vertices 8 and 9.
bool VertexStream::SetColorOnRange(uint32_t first, uint32_t count, uint32_t colour) {
    if (!IsInside(first)) return false;
    const size_t end = std::min<size_t>(size_t(first) + count, m_vertices.size());
    for (size_t k = first; k < end; ++k) m_vertices[k].colour = colour;
    return true;
}

bool VertexStream::SetTcs(uint32_t i, float u, float v) {
    if (!IsInside(i)) return false;
    m_vertices[i].u = UiDrawer::PackTexCoord(u);
    m_vertices[i].v = UiDrawer::PackTexCoord(v);
    return true;
}

bool VertexStream::SetQuadTcs(uint32_t quad, float u0, float v0, float u1, float v1) {
    if (!IsQuadInside(quad)) return false;
    ScreenVertex* q = &m_vertices[size_t(quad) * 4];
    // Each edge is packed once and shared by two corners, so corners on the same edge hold
    // identical values.
    const uint16_t pu0 = UiDrawer::PackTexCoord(u0), pu1 = UiDrawer::PackTexCoord(u1);
    const uint16_t pv0 = UiDrawer::PackTexCoord(v0), pv1 = UiDrawer::PackTexCoord(v1);
    q[0].u = pu0, q[0].v = pv0;
    q[1].u = pu1, q[1].v = pv0;
    q[2].u = pu1, q[2].v = pv1;
    q[3].u = pu0, q[3].v = pv1;
    return true;
}

Vec2 VertexStream::GetPos(uint32_t i) const {
    return IsInside(i) ? Vec2{m_vertices[i].x, m_vertices[i].y} : Vec2{0.0f, 0.0f};
}

// Built from corners 0 and 2 alone, so it is exact only for an upright quad. If vertices were
// moved singly, corners 1 and 3 are ignored, and a mirrored quad gives a negative width or height.
UiRect VertexStream::GetQuadRect(uint32_t quad) const {
    if (!IsQuadInside(quad)) return UiRect{};
    const ScreenVertex* q = &m_vertices[size_t(quad) * 4];
    return UiRect{q[0].x, q[0].y, q[2].x - q[0].x, q[2].y - q[0].y};
}

// An index out of range gives 0, which a caller cannot tell from a vertex whose colour is 0.
uint32_t VertexStream::GetColor(uint32_t i) const {
    return IsInside(i) ? m_vertices[i].colour : 0u;
}

// Returns the stored value, not the one passed in: 0.3 is packed as 614 and reads back as about
// 0.2998.
float VertexStream::GetU(uint32_t i) const {
    return IsInside(i) ? ReadStreamTexCoord(m_vertices[i].u) : 0.0f;
}

float VertexStream::GetV(uint32_t i) const {
    return IsInside(i) ? ReadStreamTexCoord(m_vertices[i].v) : 0.0f;
}

// The old texture is given up first, even if the new handle is then refused. The new handle is
// stored only once its reference was obtained, so a later release matches a reference this stream
// holds.
void VertexStream::SetTexture(int32_t handle) {
    ReleaseLayerResource(m_texture);
    UiResourceManager* resources = LayerResources();
    // Only a live texture is held: releasing a handle never referenced
    // would take a reference from whatever resource reuses it.
    if (handle != kUiNoResource && resources && UiDrawer::FindTexture(handle) &&
        resources->ReferenceResourceHandle(handle))
        m_texture = handle;
}

// Shifts positions only; texture coordinates stay, so the picture moves along with the geometry.
void VertexStream::Translate(float dx, float dy) {
    for (ScreenVertex& vertex : m_vertices) {
        vertex.x += dx;
        vertex.y += dy;
    }
}

// --- VertexStreamLayer ----------------------------------------------------------------------

VertexStreamLayer::VertexStreamLayer() : WndLayer(kTypeVertexStream), m_stream(new VertexStream()) {
    // CopyFrom compares this class record to recognise a source of the same type.
    SetClass(&s_classInfo);
    // The layer keeps ownership: its destructor destroys the stream.
    if (m_stream) m_stream->SetOwnedByLayer(true);
}

VertexStreamLayer::~VertexStreamLayer() {
    kyvUnk::Destroy(m_stream);
}

// Without an owner window the origin is (0, 0), so loaded positions are then plain screen
// positions.
Vec2 VertexStreamLayer::OwnerPos() const {
    const Wnd* owner = GetOwnerWnd();
    return owner ? owner->GetAbsolutePos() : Vec2{0.0f, 0.0f};
}

// The rectangles are unused because the vertices already hold screen positions, with the owner's
// position added at load and kept current by FollowOwner. The stream is therefore not clipped to
// the layer here.
void VertexStreamLayer::Draw(const LayerDrawRects& rects) {
    (void)rects;
    UiDrawer* drawer = UiDrawer::Get();
    if (!drawer || !m_stream) return;
    // The result is handed to EndBlend so that it knows whether a blend state was pushed for this
    // draw.
    const bool pushed = BeginBlend();
    drawer->DrawVertexStream(*m_stream);
    EndBlend(pushed);
}

// Appends one quad per table entry. "rect" is in pixels of a reference screen and is scaled to
// virtual-screen units, "rectAbs" is taken as units already, and both are relative to origin. A
// bad entry makes the result false, but the remaining entries are still loaded.
bool VertexStreamLayer::LoadQuads(const ScriptDict& quads, bool pixels43, Vec2 origin) {
    bool ok = true;
    const int32_t count = quads.GetSize();
    // Keeps a larger capacity set earlier, and multiplies in 64 bits so that a large count does
    // not overflow before SetCapacity limits it.
    m_stream->SetCapacity(
        std::max(m_stream->GetCapacity(), uint32_t(std::min<int64_t>(int64_t(count) * 4, UINT32_MAX))));
    float texW = 0.0f, texH = 0.0f;
    // Needs the stream's texture to be set already, since "tcs" is given in texels.
    const bool sized = StreamTextureSize(m_stream->GetTexture(), texW, texH);
    float refW = 0.0f, refH = 0.0f;
    // The first argument is a height to width ratio: 0.75 stands for a 4:3 screen.
    NearestReferenceScreen(pixels43 ? 0.75f : DisplayAspectRatio(), refW, refH);
    for (int32_t i = 0; i < count; ++i) {
        ScriptDict entry;
        if (!quads.GetTableAt(i, entry)) {
            ok = false;
            continue;
        }
        UiRect rect;
        Quat value;
        if (entry.GetQuat("rect", value)) {
            rect.left = value.x * kUiScreenWidth / refW;
            rect.top = value.y * kUiScreenHeight / refH;
            // The right edge is scaled and the left subtracted, so quads that share an edge in
            // pixels also meet after scaling. With a reference width of 1280, x 640 and width 320
            // give left 512 and width 768 - 512 = 256.
            rect.width = (value.x + value.z) * kUiScreenWidth / refW - rect.left;
            rect.height = (value.y + value.w) * kUiScreenHeight / refH - rect.top;
        } else if (entry.GetQuat("rectAbs", value)) {
            rect = UiRect{value.x, value.y, value.z, value.w};
        }
        rect.left += origin.x;
        rect.top += origin.y;
        // Without a "tcs" table the quad shows the whole texture, and that is not an error.
        float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
        ScriptDict tcs;
        if (entry.GetTable("tcs", tcs)) {
            float t[4];
            // The four numbers are left, top, width and height in texels. On a 256 x 128 texture,
            // 64, 32, 64, 32 gives u from 0.25 to 0.5 and v from 0.25 to 0.5. Without a texture
            // size the defaults stay and the load reports false.
            if (ReadStreamNumbers(tcs, t, 4) && sized) {
                u0 = t[0] / texW;
                v0 = t[1] / texH;
                u1 = (t[0] + t[2]) / texW;
                v1 = (t[1] + t[3]) / texH;
            } else {
                ok = false;
            }
        }
        double colour = 0.0;
        // Goes through int64_t because a colour such as 0xFFFFFFFF does not fit a signed 32-bit
        // integer, and a negative number such as -1 then wraps to the same bits. Without a "color"
        // the layer's own colour is used.
        const uint32_t c = entry.GetNumber("color", colour) ? uint32_t(int64_t(colour)) : m_color;
        m_stream->PushQuad(rect, c, u0, v0, u1, v1);
    }
    return ok;
}

// Appends one vertex per table entry, under stricter rules than LoadQuads: a missing position or
// missing "tcs" also makes the result false. Such a vertex is still added with zeros in place of
// the bad values, so the grouping into fours holds; only an entry that is not a table adds
// nothing.
bool VertexStreamLayer::LoadVertices(const ScriptDict& vertices, bool pixels43, Vec2 origin) {
    bool ok = true;
    const int32_t count = vertices.GetSize();
    m_stream->SetCapacity(std::max(m_stream->GetCapacity(), uint32_t(std::max(count, 0))));
    float texW = 0.0f, texH = 0.0f;
    const bool sized = StreamTextureSize(m_stream->GetTexture(), texW, texH);
    float refW = 0.0f, refH = 0.0f;
    NearestReferenceScreen(pixels43 ? 0.75f : DisplayAspectRatio(), refW, refH);
    for (int32_t i = 0; i < count; ++i) {
        ScriptDict entry;
        if (!vertices.GetTableAt(i, entry)) {
            ok = false;
            continue;
        }
        float pos[2] = {0.0f, 0.0f};
        ScriptDict table;
        // "pos", in reference-screen pixels, wins over "posAbs" when both are present, even if its
        // numbers turn out unreadable.
        if (entry.GetTable("pos", table)) {
            if (ReadStreamNumbers(table, pos, 2)) {
                pos[0] = pos[0] * kUiScreenWidth / refW;
                pos[1] = pos[1] * kUiScreenHeight / refH;
            } else {
                // Clears what a partly successful read may have left behind.
                pos[0] = pos[1] = 0.0f;
                ok = false;
            }
        } else if (entry.GetTable("posAbs", table)) {
            if (!ReadStreamNumbers(table, pos, 2)) {
                pos[0] = pos[1] = 0.0f;
                ok = false;
            }
        } else {
            ok = false;
        }
        float uv[2] = {0.0f, 0.0f};
        // Texel coordinates are usable only with a known texture size, so a stream without a live
        // texture gets (0, 0) here and the load reports false.
        if (entry.GetTable("tcs", table) && ReadStreamNumbers(table, uv, 2) && sized) {
            uv[0] /= texW;
            uv[1] /= texH;
        } else {
            uv[0] = uv[1] = 0.0f;
            ok = false;
        }
        double colour = 0.0;
        const uint32_t c = entry.GetNumber("color", colour) ? uint32_t(int64_t(colour)) : m_color;
        m_stream->PushVertex(pos[0] + origin.x, pos[1] + origin.y, c, uv[0], uv[1]);
    }
    return ok;
}

// The order matters: the texture is set before the entries are read because their texel
// coordinates are divided by its size. A false result from the entries still leaves those that
// were read in the stream.
bool VertexStreamLayer::Load(const ScriptDict& desc, bool stretch) {
    if (!WndLayer::Load(desc, stretch)) return false;
    if (!m_stream) return false;
    const char* name = nullptr;
    // A missing or empty name leaves the stream's present texture alone, while a name that yields
    // no live texture clears it through SetTexture.
    if (desc.GetString("texture", name) && name[0] != '\0') {
        int32_t handle = kUiNoResource;
        if (UiResourceManager* resources = LayerResources()) {
            const Name copy(name);
            // Looked up without a reference: the stream takes its own.
            handle = resources->GetResourceHandleByName(int32_t(kUiResTexture), copy.c_str(), false);
        }
        m_stream->SetTexture(handle);
    }
    int32_t capacity = 0;
    // Zero and negative values are skipped; cast to unsigned, a negative one would turn into a
    // huge request.
    if (desc.GetInt("capacity", capacity) && capacity > 0) m_stream->SetCapacity(uint32_t(capacity));

    ScriptDict aspect;
    GetAspectTable(desc, aspect);
    // Pixels are laid out as for the layer's own rectangle.
    const bool pixels43 = !aspect.IsValid() && stretch;
    const Vec2 origin = OwnerPos();
    bool ok = true;
    ScriptDict entries;
    // Quads are looked for in both tables before vertices in either, so "quads" in desc win over
    // "vertices" in the aspect table. Only one kind is loaded, and having neither is not a
    // failure.
    if (aspect.GetTable("quads", entries) || desc.GetTable("quads", entries))
        ok = LoadQuads(entries, pixels43, origin);
    else if (aspect.GetTable("vertices", entries) || desc.GetTable("vertices", entries))
        ok = LoadVertices(entries, pixels43, origin);
    // The loaded positions include origin, so FollowOwner must measure the next movement from
    // here.
    m_lastPos = origin;
    return ok;
}

// Replaces this layer's stream with a copy that holds its own texture reference. The copy keeps
// the source's screen positions until FollowOwner shifts them by the difference between the two
// owners' positions.
bool VertexStreamLayer::CopyFrom(const WndLayer* other) {
    if (!WndLayer::CopyFrom(other)) return false;
    // The class must match exactly, a derived class is refused too; the cast below relies on this
    // test.
    if (other->GetClass() != &VertexStreamLayer::s_classInfo) return false;
    const VertexStreamLayer* source = static_cast<const VertexStreamLayer*>(other);
    if (!m_stream || !source->m_stream) return false;
    const VertexStream& from = *source->m_stream;
    m_stream->Clear();
    m_stream->SetCapacity(from.GetCapacity());
    m_stream->SetTexture(from.GetTexture());
    for (uint32_t i = 0; i < from.GetSize(); ++i) {
        const ScreenVertex& v = from.GetVertices()[i];
        // Coordinates are unpacked and packed again without loss, because a 16-bit value divided
        // by 2048 is exact in a float.
        m_stream->PushVertex(v.x, v.y, v.colour, from.GetU(i), from.GetV(i));
    }
    // The copied positions include the source window's position.
    m_lastPos = source->m_lastPos;
    return true;
}

// Moves the vertices by the owner's movement since m_lastPos, which must describe the position
// already contained in them.
void VertexStreamLayer::FollowOwner() {
    if (!m_stream) return;
    const Vec2 pos = OwnerPos();
    const float dx = pos.x - m_lastPos.x, dy = pos.y - m_lastPos.y;
    // A skipped movement leaves m_lastPos unchanged, so slow drift adds up instead of being lost:
    // two steps of 0.0006 make 0.0012 and the second one moves the stream.
    if (std::fabs(dx) <= kFollowTolerance && std::fabs(dy) <= kFollowTolerance) return;
    m_stream->Translate(dx, dy);
    m_lastPos = pos;
}

// --- Script methods -------------------------------------------------------------------------

namespace {

// Argument 0 is the stream itself, so the methods' own arguments start at 1. The methods below
// check for null and then do nothing or push a default.
VertexStream* StreamSelf(IScriptMethodCall& call) {
    return static_cast<VertexStream*>(call.GetObject(0, VertexStream::s_classInfo));
}

// Negative script numbers wrap to large unsigned ones: -1 becomes 4294967295, which as a count
// means as many as possible, so PopVertices(-1) empties the stream.
uint32_t VsUArg(IScriptMethodCall& call, int32_t i) {
    return uint32_t(call.GetInt(i));
}

// A script quaternion carries a rectangle as left, top, width, height; VsGetQuadRect returns it in
// the same order.
UiRect QuatRect(IScriptMethodCall& call, int32_t i) {
    const float* q = call.GetQuat(i);
    return UiRect{q[0], q[1], q[2], q[3]};
}

// The returned int is the number of values pushed for the script: 0 for the changing methods, 1
// for the getters.
int VsSetCapacity(IScriptMethodCall& call) {
    if (VertexStream* self = StreamSelf(call)) self->SetCapacity(VsUArg(call, 1));
    return 0;
}

int VsGetCapacity(IScriptMethodCall& call) {
    VertexStream* self = StreamSelf(call);
    // A value is pushed even without a stream, so that it agrees with the count of 1 returned.
    call.PushUInt(self ? self->GetCapacity() : 0u);
    return 1;
}

int VsSetSize(IScriptMethodCall& call) {
    if (VertexStream* self = StreamSelf(call)) self->SetSize(VsUArg(call, 1));
    return 0;
}

int VsGetSize(IScriptMethodCall& call) {
    VertexStream* self = StreamSelf(call);
    call.PushUInt(self ? self->GetSize() : 0u);
    return 1;
}

int VsClear(IScriptMethodCall& call) {
    if (VertexStream* self = StreamSelf(call)) self->Clear();
    return 0;
}

int VsPushVertex(IScriptMethodCall& call) {
    VertexStream* self = StreamSelf(call);
    if (!self) return 0;
    const float* pos = call.GetVec3(1);
    // Copied out before further arguments are fetched, so the pointer is not used after later
    // calls. The third component is ignored.
    const float x = pos[0], y = pos[1];
    self->PushVertex(x, y, VsUArg(call, 2), call.GetFloat(3), call.GetFloat(4));
    return 0;
}

int VsPushQuad(IScriptMethodCall& call) {
    VertexStream* self = StreamSelf(call);
    if (!self) return 0;
    const UiRect rect = QuatRect(call, 1);
    self->PushQuad(rect, VsUArg(call, 2), call.GetFloat(3), call.GetFloat(4), call.GetFloat(5),
                   call.GetFloat(6));
    return 0;
}

int VsPopVertices(IScriptMethodCall& call) {
    if (VertexStream* self = StreamSelf(call)) self->PopVertices(VsUArg(call, 1));
    return 0;
}

int VsPopQuads(IScriptMethodCall& call) {
    if (VertexStream* self = StreamSelf(call)) self->PopQuads(VsUArg(call, 1));
    return 0;
}

// The success flag is not passed on, here or in the other setters: a script gets no sign that an
// index was out of range.
int VsSwapVertices(IScriptMethodCall& call) {
    if (VertexStream* self = StreamSelf(call)) self->SwapVertices(VsUArg(call, 1), VsUArg(call, 2));
    return 0;
}

int VsSwapQuads(IScriptMethodCall& call) {
    if (VertexStream* self = StreamSelf(call)) self->SwapQuads(VsUArg(call, 1), VsUArg(call, 2));
    return 0;
}

int VsSetVertex(IScriptMethodCall& call) {
    VertexStream* self = StreamSelf(call);
    if (!self) return 0;
    const uint32_t index = VsUArg(call, 1);
    const float* pos = call.GetVec3(2);
    const float x = pos[0], y = pos[1];
    self->SetVertex(index, x, y, VsUArg(call, 3), call.GetFloat(4), call.GetFloat(5));
    return 0;
}

int VsSetQuad(IScriptMethodCall& call) {
    VertexStream* self = StreamSelf(call);
    if (!self) return 0;
    const uint32_t quad = VsUArg(call, 1);
    const UiRect rect = QuatRect(call, 2);
    self->SetQuad(quad, rect, VsUArg(call, 3), call.GetFloat(4), call.GetFloat(5), call.GetFloat(6),
                  call.GetFloat(7));
    return 0;
}

int VsSetPos(IScriptMethodCall& call) {
    VertexStream* self = StreamSelf(call);
    if (!self) return 0;
    const uint32_t index = VsUArg(call, 1);
    const float* pos = call.GetVec3(2);
    self->SetPos(index, pos[0], pos[1]);
    return 0;
}

int VsSetQuadRect(IScriptMethodCall& call) {
    VertexStream* self = StreamSelf(call);
    if (!self) return 0;
    const uint32_t quad = VsUArg(call, 1);
    self->SetQuadRect(quad, QuatRect(call, 2));
    return 0;
}

int VsGetPos(IScriptMethodCall& call) {
    VertexStream* self = StreamSelf(call);
    const Vec2 pos = self ? self->GetPos(VsUArg(call, 1)) : Vec2{0.0f, 0.0f};
    // Positions travel as three-component vectors in both directions, with the third set to 0
    // here.
    call.PushVec3(Vec3{pos.x, pos.y, 0.0f});
    return 1;
}

int VsGetQuadRect(IScriptMethodCall& call) {
    VertexStream* self = StreamSelf(call);
    const UiRect r = self ? self->GetQuadRect(VsUArg(call, 1)) : UiRect{};
    call.PushQuat(Quat{r.left, r.top, r.width, r.height});
    return 1;
}

int VsSetColor(IScriptMethodCall& call) {
    if (VertexStream* self = StreamSelf(call)) self->SetColor(VsUArg(call, 1), VsUArg(call, 2));
    return 0;
}

int VsSetQuadColor(IScriptMethodCall& call) {
    if (VertexStream* self = StreamSelf(call)) self->SetQuadColor(VsUArg(call, 1), VsUArg(call, 2));
    return 0;
}

int VsSetColorOnRange(IScriptMethodCall& call) {
    if (VertexStream* self = StreamSelf(call))
        self->SetColorOnRange(VsUArg(call, 1), VsUArg(call, 2), VsUArg(call, 3));
    return 0;
}

int VsGetColor(IScriptMethodCall& call) {
    VertexStream* self = StreamSelf(call);
    call.PushUInt(self ? self->GetColor(VsUArg(call, 1)) : 0u);
    return 1;
}

int VsSetTcs(IScriptMethodCall& call) {
    if (VertexStream* self = StreamSelf(call))
        self->SetTcs(VsUArg(call, 1), call.GetFloat(2), call.GetFloat(3));
    return 0;
}

int VsSetQuadTcs(IScriptMethodCall& call) {
    VertexStream* self = StreamSelf(call);
    if (!self) return 0;
    self->SetQuadTcs(VsUArg(call, 1), call.GetFloat(2), call.GetFloat(3), call.GetFloat(4), call.GetFloat(5));
    return 0;
}

int VsGetU(IScriptMethodCall& call) {
    VertexStream* self = StreamSelf(call);
    call.PushFloat(self ? self->GetU(VsUArg(call, 1)) : 0.0f);
    return 1;
}

int VsGetV(IScriptMethodCall& call) {
    VertexStream* self = StreamSelf(call);
    call.PushFloat(self ? self->GetV(VsUArg(call, 1)) : 0.0f);
    return 1;
}

int VsSetTexture(IScriptMethodCall& call) {
    if (VertexStream* self = StreamSelf(call)) self->SetTexture(call.GetInt(1));
    return 0;
}

int VsGetTexture(IScriptMethodCall& call) {
    VertexStream* self = StreamSelf(call);
    // Returns the handle without taking a reference for the script.
    call.PushInt(self ? self->GetTexture() : kUiNoResource);
    return 1;
}

// These strings are the names scripts call, so renaming one breaks scripts that use it. The null
// pair marks the end of the table and must stay last.
const ScriptExportEntry s_vertexStreamExports[] = {
    {"SetCapacity", &VsSetCapacity},
    {"GetCapacity", &VsGetCapacity},
    {"SetSize", &VsSetSize},
    {"GetSize", &VsGetSize},
    {"Clear", &VsClear},
    {"PushVertex", &VsPushVertex},
    {"PushQuad", &VsPushQuad},
    {"PopVertices", &VsPopVertices},
    {"PopQuads", &VsPopQuads},
    {"SwapVertices", &VsSwapVertices},
    {"SwapQuads", &VsSwapQuads},
    {"SetVertex", &VsSetVertex},
    {"SetQuad", &VsSetQuad},
    {"SetPos", &VsSetPos},
    {"SetQuadRect", &VsSetQuadRect},
    {"GetPos", &VsGetPos},
    {"GetQuadRect", &VsGetQuadRect},
    {"SetColor", &VsSetColor},
    {"SetQuadColor", &VsSetQuadColor},
    {"SetColorOnRange", &VsSetColorOnRange},
    {"GetColor", &VsGetColor},
    {"SetTcs", &VsSetTcs},
    {"SetQuadTcs", &VsSetQuadTcs},
    {"GetU", &VsGetU},
    {"GetV", &VsGetV},
    {"SetTexture", &VsSetTexture},
    {"GetTexture", &VsGetTexture},
    {nullptr, nullptr},
};

} // namespace

// The layer itself exports no methods of its own here; the geometry is edited through the methods
// of the stream.
KYV_IMPLEMENT_CLASS(VertexStream, kyvUnk, s_vertexStreamExports)
KYV_IMPLEMENT_CLASS(VertexStreamLayer, WndLayer, kNoScriptExports)

} // namespace kyv

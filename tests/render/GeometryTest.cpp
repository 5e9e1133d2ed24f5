// Geometries over the recording device: locks that refill, extend or
// rewrite, the writer's conversions, draws and their primitive counts,
// streams borrowed and indices shared, the list bound and the shutdown report.
#include <cmath>
#include <cstring>
#include <vector>

#include "BuffersTestSupport.h"

namespace kyv::rend::test {
namespace {

// Exercises geometries from the outside: a test creates one, locks it for a writer, fills it,
// unlocks it, then compares counts, recorded device calls or buffer bytes read back through a
// read-only lock. Counts are read after the unlock, which settles them from what was written. Only
// one geometry can be locked at a time, so a lock must be closed before the next one opens. Ranges
// are pieces of larger buffers, so several expected offsets are built from a range's start.
class GeometryTest : public BuffersTest {};

TEST_F(GeometryTest, TheFullScreenRectangleDrawsTwoTriangles) {
    // Without the pad the rectangle's indices could start at 0, and a draw that ignored the
    // range's start would still pass.
    const uint16_t pad = M().AllocIndexRange(9, false); // the rectangle's indices start at 9
    Geometry* g = CreateGeometry(4, 6, kPrimTriangleList, kXT);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->VertexCount(), 0u);
    // The arguments are vertex count, first vertex, stream, index count and element format. -1
    // locks the whole capacity, here 4 vertices and 6 indices; 0 vertices or indices locks none;
    // format 0 keeps the stream's own.
    GeometryWriter* w = g->Lock(-1, 0, 0, -1, 0);
    ASSERT_NE(w, nullptr);
    const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (const auto& c : corners) {
        // Position is stored as three floats, so the fourth value does not reach the buffer. With
        // the 8 bytes of uv that makes 20 bytes a vertex.
        w->WriteElement(kSlotPosition, c[0], c[1], 0, 1);
        w->WriteElement(kSlotTexCoord0, c[0], c[1], 0, 0);
    }
    // Both triangles use corners 0 and 2, the ends of the shared diagonal, so four vertices serve
    // six indices.
    for (uint16_t i : {0, 1, 2, 2, 3, 0})
        EXPECT_TRUE(w->WriteIndex(i));
    EXPECT_FALSE(w->WriteIndex(0)); // past the six locked
    g->Unlock();
    EXPECT_EQ(g->VertexCount(), 4u);
    EXPECT_EQ(g->IndexCount(), 6u);
    EXPECT_FALSE(GeometryLocked());

    Rec()->ClearCalls();
    ASSERT_TRUE(g->Draw(kPrimOwn, 0, 0));
    const RecordedCall& draw = Rec()->Calls().back();
    ASSERT_EQ(draw.call, Call::DrawIndexedPrimitive);
    EXPECT_EQ(draw.a, uint64_t(PrimitiveType::TriangleList));
    EXPECT_EQ(draw.b, 0u); // base vertex: the vertex range's start
    EXPECT_EQ(draw.c, 0u);
    EXPECT_EQ(draw.d, 4u);
    // The start index counts from the beginning of the index buffer, so it is the pad's 9 and not
    // 0. The primitive count below it is 6 indices / 3 = 2.
    EXPECT_EQ(draw.e, 9u);
    EXPECT_EQ(draw.count, 2u);

    // The bytes reached the buffer: vertex 2 is (1, 1, 0) with uv (1, 1).
    DeviceBuffer* vb = M().RangeBuffer(g->StreamRange(0));
    void* data = nullptr;
    ASSERT_EQ(vb->Vb()->Lock(0, 0, &data, kLockReadOnly), kOk);
    float v2[5];
    // Vertex 2 begins at byte 2 * 20 = 40. This counts from the start of the buffer, which holds
    // because the range starts at vertex 0, as the base vertex above shows.
    std::memcpy(v2, static_cast<uint8_t*>(data) + 2 * 20, sizeof v2);
    vb->Vb()->Unlock();
    EXPECT_EQ(std::vector<float>(v2, v2 + 5), (std::vector<float>{1, 1, 0, 1, 1}));
    DestroyGeometry(g);
    M().FreeIndexRange(pad);
}

TEST_F(GeometryTest, StaticLocksRefillInPlaceOrExtendAndDynamicOnesHoldTheLastLock) {
    Geometry* s = CreateGeometry(20, 12, kPrimTriangleList, kX);
    Geometry* d = CreateGeometryRewrite(100, 30, kPrimTriangleList, kX);
    struct Step {
        Geometry* g;
        int32_t vertices;
        uint32_t first;
        uint32_t write; // vertices written
        int32_t indices;
        uint32_t writeIndices;
        uint32_t vertexCount, indexCount; // after the unlock
    };
    // The steps run in order on the same two geometries, so each expected count depends on the
    // rows before it. For the static one, 3 vertices from 2 end at 5, inside the counted 10, and
    // nothing changes; 5 from 8 end at 13, which becomes the count. For the dynamic one the first
    // vertex 7 is ignored, so 20 written vertices give 20 and not 27.
    const Step steps[] = {
        {s, -1, 0, 10, -1, 6, 10, 6}, // a fresh fill
        {s, 3, 2, 3, 0, 0, 10, 6},    // inside the counted vertices: counts stay
        {s, 5, 8, 5, 3, 3, 13, 6},    // reaches past them: first + written
        {s, 4, 0, 0, 12, 9, 13, 9},   // more indices than counted: the index count restarts
        {d, 50, 0, 50, 30, 30, 50, 30},
        {d, 20, 7, 20, 6, 3, 20, 3},  // a dynamic lock always starts at 0
        {d, 0, 0, 0, 4, 4, 20, 4},    // indices only: the vertices stay
    };
    for (const Step& st : steps) {
        // The row number is the distance from the array's start, so the loop must take the step by
        // reference; a copy would lie outside the array.
        SCOPED_TRACE(&st - steps);
        GeometryWriter* w = st.g->Lock(st.vertices, st.first, 0, st.indices, 0);
        ASSERT_NE(w, nullptr);
        // Writing the same slot again moves on to the next vertex, so position alone is enough to
        // count vertices.
        for (uint32_t i = 0; i < st.write; ++i)
            ASSERT_TRUE(w->WriteElement(kSlotPosition, float(i), 0, 0, 1));
        for (uint32_t i = 0; i < st.writeIndices; ++i)
            ASSERT_TRUE(w->WriteIndex(uint16_t(i)));
        // The writer counts what was written, not what was locked: the first step locks 20
        // vertices and writes 10.
        EXPECT_EQ(w->VerticesWritten(), st.write);
        st.g->Unlock();
        EXPECT_EQ(st.g->VertexCount(), st.vertexCount);
        EXPECT_EQ(st.g->IndexCount(), st.indexCount);
    }
    DestroyGeometry(s);
    DestroyGeometry(d);
}

TEST_F(GeometryTest, OneLockAtATimeAndNoneOfAMissingStream) {
    Geometry* a = CreateGeometry(4, 0, kPrimTriangleList, kX);
    Geometry* b = CreateGeometry(4, 0, kPrimTriangleList, kX);
    ASSERT_NE(a->Lock(-1, 0, 0, 0, 0), nullptr);
    EXPECT_TRUE(GeometryLocked());
    // The lock is refused although b itself is not locked: the rule covers all geometries
    // together, not each one by itself.
    EXPECT_EQ(b->Lock(-1, 0, 0, 0, 0), nullptr);
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "Geometry: lock while another geometry is locked"));
    // Destroying the locked geometry closes its lock.
    DestroyGeometry(a);
    EXPECT_FALSE(GeometryLocked());
    // A refused lock returns null and leaves nothing locked, so the next attempts fail for their
    // own reason and not because a lock is still open.
    EXPECT_EQ(b->Lock(-1, 0, 3, 0, 0), nullptr);
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "Geometry: lock of stream 3, which has no vertex range"));
    // An element format must have the stream's vertex size (XT has 20 bytes,
    // X 12); 40 is no format at all.
    for (uint32_t format : {2u, 40u})
        EXPECT_EQ(b->Lock(-1, 0, 0, 0, format), nullptr);
    // The count of 2 shows that the wrong size and the unknown format both end in the same
    // message, with 12 being the vertex size of b's stream.
    EXPECT_EQ(m_log.CountContaining(LOG_ERROR, "whose vertices are not 12 bytes"), 2);
    EXPECT_FALSE(GeometryLocked());
    // Another format of the same size lays the writer out its own way.
    Geometry* c = CreateGeometry(2, 0, kPrimPointList, 31); // X2TpC, 16 bytes
    GeometryWriter* w = c->Lock(-1, 0, 0, 0, 4);             // XC, 16 bytes
    ASSERT_NE(w, nullptr);
    // The slots come from the format given to the lock, not from the one the geometry was created
    // with: colour is present and the first texture coordinate is not. Only the vertex size has to
    // agree, 16 bytes in both.
    EXPECT_EQ(w->SlotAt(kSlotColor0).type, DECLTYPE_Color);
    EXPECT_EQ(w->SlotAt(kSlotTexCoord0).type, DECLTYPE_Unused);
    c->Unlock();
    DestroyGeometry(c);
    DestroyGeometry(b);
}

TEST_F(GeometryTest, WriteElementConvertsAndSaturates) {
    struct Case {
        const char* what;
        uint32_t format;
        uint32_t slot;
        float v[4];
        std::vector<uint8_t> bytes; // at the element's offset
        // Bytes from the start of the vertex to the element, added to the vertex's own place when
        // the buffer is read back.
        uint32_t offset;
    };
    // Low byte first, also for negative values: -32767 is 0x8001 in 16 bits and gives 01 80.
    auto le16 = [](int32_t a, int32_t b) {
        return std::vector<uint8_t>{uint8_t(a), uint8_t(a >> 8), uint8_t(b), uint8_t(b >> 8)};
    };
    auto cat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    auto le32 = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
    float f2[2] = {0.25f, -3.5f};
    std::vector<uint8_t> float2(8);
    // The expected bytes are copied from real floats, so the comparison is bit for bit and needs
    // no tolerance.
    std::memcpy(float2.data(), f2, 8);
    const float one = 0.75f;
    std::vector<uint8_t> float1(4);
    std::memcpy(float1.data(), &one, 4);
    // Normalised bytes are scaled by 255 and rounded: 0.5 gives 127.5 and stores 128, 0.0039 gives
    // 0.99 and stores 1. Normalised shorts are scaled by 32767 and cut towards zero: 0.5 gives
    // 16383, -0.25 gives -8191. -1 stores -32767, and only values below it reach -32768. The plain
    // integer types do not saturate: 256 as a byte keeps its low byte 0, and 70000 as a short
    // keeps 70000 - 65536 = 4464. Colours go in as R, G, B, A and are stored with blue first.
    const Case cases[] = {
        {"colour as B G R A", 4, kSlotColor0, {1, 0.5f, 0, 1}, {0, 128, 255, 255}, 12},
        {"colour saturates", 4, kSlotColor0, {2, -1, 1.01f, 300}, {255, 0, 255, 255}, 12},
        {"ubyte4n", 7, kSlotNormal, {1, 0, 0.5f, -3}, {255, 0, 128, 0}, 12},
        {"ubyte4n saturates above", 7, kSlotNormal, {1.2f, 7, 0.2f, 0.0039f}, {255, 255, 51, 1}, 12},
        {"ubyte4 keeps the low byte", 15, kSlotBlendIndices, {1.9f, 255, 256, 3}, {1, 255, 0, 3}, 28},
        {"short4n truncates and saturates", 14, kSlotNormal, {1, -1, 0.5f, 2},
         cat(le16(32767, -32767), le16(16383, 32767)), 12},
        {"short4n below -1", 14, kSlotNormal, {-2, 0, 0, 0}, cat(le16(-32768, 0), le16(0, 0)), 12},
        {"short2n", 6, kSlotTexCoord0, {0.5f, -0.25f, 9, 9}, le16(16383, -8191), 16},
        {"short2 truncates to 16 bits", 23, kSlotBlendIndices, {-3.7f, 70000, 0, 0}, le16(-3, 70000 & 0xFFFF), 12},
        {"float2", 2, kSlotTexCoord0, {0.25f, -3.5f, 9, 9}, float2, 12},
        {"overlapping float1 of C", 28, kSlotTexCoord0, {0.75f, 0, 0, 0}, float1, 0},
        {"overlapping short2 of C", 28, kSlotTexCoord0 + 1, {5, -2, 0, 0}, le16(5, -2), 0},
        {"short4n weight", 16, kSlotBlendWeight, {0.25f, 0.75f, 0, 0}, cat(le16(8191, 24575), le16(0, 0)), 32},
        {"nan stores 0", 7, kSlotNormal, {std::nanf(""), 1, 1, 1}, {0, 255, 255, 255}, 12},
        {"second colour", 22, kSlotColor0 + 1, {0, 0, 1, 0}, le32(0x000000FF), 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry* g = CreateGeometry(1, 0, kPrimPointList, c.format);
        ASSERT_NE(g, nullptr);
        GeometryWriter* w = g->Lock(-1, 0, 0, 0, 0);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->WriteElement(c.slot, c.v[0], c.v[1], c.v[2], c.v[3]));
        // One vertex locked: a second one is refused.
        EXPECT_FALSE(w->WriteElement(c.slot, 0, 0, 0, 0));
        EXPECT_EQ(w->VerticesWritten(), 1u);
        g->Unlock();
        DeviceBuffer* vb = M().RangeBuffer(g->StreamRange(0));
        const BufferRange& r = R(g->StreamRange(0));
        void* data = nullptr;
        ASSERT_EQ(vb->Vb()->Lock(0, 0, &data, kLockReadOnly), kOk);
        // The range may start anywhere in a buffer shared with other ranges, so its start, counted
        // in vertices, is turned into bytes by the stride before the element's offset is added.
        const uint8_t* at = static_cast<uint8_t*>(data) + r.start * vb->Stride() + c.offset;
        EXPECT_EQ(std::vector<uint8_t>(at, at + c.bytes.size()), c.bytes);
        vb->Vb()->Unlock();
        DestroyGeometry(g);
    }
}

TEST_F(GeometryTest, WriterLayoutAndItsRefusals) {
    Geometry* g = CreateGeometry(2, 0, kPrimPointList, 12); // XNpApBpTTn
    GeometryWriter* w = g->Lock(-1, 0, 0, 0, 0);
    ASSERT_NE(w, nullptr);
    // The sizes in the table below add up to this stride: 12 + 4 + 4 + 4 + 8 + 4 = 36.
    EXPECT_EQ(w->Stride(), 36u);
    struct Slot {
        uint32_t slot;
        uint8_t type;
        uint8_t size;
    };
    // The last two rows are slots this format lacks: they report the unused type and size 0, and a
    // write to one is refused.
    const Slot slots[] = {
        {kSlotPosition, DECLTYPE_Float3, 12}, {kSlotNormal, DECLTYPE_UByte4N, 4},
        {kSlotTangent, DECLTYPE_UByte4N, 4},  {kSlotBinormal, DECLTYPE_UByte4N, 4},
        {kSlotTexCoord0, DECLTYPE_Float2, 8}, {kSlotTexCoord0 + 1, DECLTYPE_Short2N, 4},
        {kSlotColor0, DECLTYPE_Unused, 0},    {kSlotBlendWeight, DECLTYPE_Unused, 0},
    };
    for (const Slot& s : slots) {
        SCOPED_TRACE(s.slot);
        EXPECT_EQ(w->SlotAt(s.slot).type, s.type);
        EXPECT_EQ(w->SlotAt(s.slot).size, s.size);
    }
    EXPECT_FALSE(w->WriteElement(kSlotColor0, 1, 1, 1, 1));
    // The number of slots is itself the first invalid slot number, so this checks the upper bound.
    EXPECT_FALSE(w->WriteElement(kWriterSlots, 1, 1, 1, 1));
    // A vertex counts once, when its first element is written.
    w->WriteElement(kSlotPosition, 0, 0, 0, 0);
    w->WriteElement(kSlotNormal, 0, 0, 0, 0);
    EXPECT_EQ(w->VerticesWritten(), 1u);
    // Whole vertices: only what still fits.
    std::vector<uint8_t> raw(36 * 2, 0xAB);
    // One of the two locked vertices is already counted, so two more do not fit. The call is
    // refused as a whole: the single vertex that follows still finds its place.
    EXPECT_FALSE(w->WriteVertices(raw.data(), 2));
    EXPECT_TRUE(w->WriteVertices(raw.data(), 1));
    EXPECT_EQ(w->VerticesWritten(), 2u);
    g->Unlock();
    EXPECT_EQ(g->VertexCount(), 2u);
    DestroyGeometry(g);
}

TEST_F(GeometryTest, QuadIndicesFollowTheWindingFromTheFirstVertex) {
    Geometry* g = CreateGeometry(8, 18, kPrimTriangleList, kX);
    struct Case {
        bool winding;
        std::vector<uint16_t> indices;
    };
    // Each quad takes four vertices in a row, the first from 0 and the second from 4, and becomes
    // two triangles that share its first and third vertex. Without the winding flag the last two
    // indices of each triangle change places: 0, 1, 2 becomes 0, 2, 1.
    const Case cases[] = {
        {true, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}},
        {false, {0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.winding);
        // Only indices are locked. Quad indices follow from the quad number alone, so the geometry
        // needs no vertices written.
        GeometryWriter* w = g->Lock(0, 0, 0, -1, 0);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(BuildQuadIndices(*w, 2, c.winding));
        // 12 of the 18 indices are used. The 6 left would hold one quad, but two were asked for
        // and none is written, so the count below stays at 12.
        EXPECT_FALSE(BuildQuadIndices(*w, 2, c.winding)); // 6 left
        EXPECT_EQ(w->IndicesWritten(), 12u);
        g->Unlock();
        EXPECT_EQ(g->IndexCount(), 12u);
        DeviceBuffer* ib = M().RangeBuffer(g->IndexRange());
        void* data = nullptr;
        ASSERT_EQ(ib->Ib()->Lock(0, 0, &data, kLockReadOnly), kOk);
        // The cast comes before the addition, so the start advances in 16-bit indices and not in
        // bytes.
        const auto* idx = static_cast<uint16_t*>(data) + R(g->IndexRange()).start;
        EXPECT_EQ(std::vector<uint16_t>(idx, idx + 12), c.indices);
        ib->Ib()->Unlock();
    }
    DestroyGeometry(g);
}

TEST_F(GeometryTest, PrimitiveCountsFollowTheType) {
    Geometry* g = CreateGeometry(7, 0, kPrimTriangleList, kX);
    Fill(g, -1, 0);
    struct Case {
        uint32_t type;
        uint32_t first, count;
        uint32_t primitives; // 0: nothing drawn
        PrimitiveType device;
    };
    // A count of 0 draws all 7 vertices here. Lists divide and drop the remainder: 7 / 2 = 3
    // lines, 7 / 3 = 2 triangles. Strips subtract: 7 - 1 = 6 lines, 7 - 2 = 5 triangles. Two
    // vertices of a triangle strip or one of a line strip leave 0 primitives, and 3 points from 5
    // would end at 8, past the 7 vertices.
    const Case cases[] = {
        {kPrimPointList, 0, 0, 7, PrimitiveType::PointList}, // count, not count / 2
        {kPrimLineList, 0, 0, 3, PrimitiveType::LineList},
        {kPrimLineStrip, 0, 0, 6, PrimitiveType::LineStrip},
        {kPrimTriangleList, 0, 0, 2, PrimitiveType::TriangleList},
        {kPrimTriangleStrip, 0, 0, 5, PrimitiveType::TriangleStrip},
        {kPrimOwn, 1, 6, 2, PrimitiveType::TriangleList},
        {kPrimTriangleStrip, 5, 2, 0, PrimitiveType::TriangleStrip},
        {kPrimLineStrip, 6, 1, 0, PrimitiveType::LineStrip},
        {kPrimPointList, 5, 3, 0, PrimitiveType::PointList}, // past the vertices
        {9, 0, 0, 0, PrimitiveType::PointList},              // no such type
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.first << " " << c.count);
        Rec()->ClearCalls();
        // The return value tells whether anything was drawn, and the device call is counted as
        // well: a refused draw must not reach the device with a count of 0.
        EXPECT_EQ(g->Draw(c.type, c.first, c.count), c.primitives != 0);
        EXPECT_EQ(Count(Call::DrawPrimitive), c.primitives ? 1u : 0u);
        if (c.primitives) {
            const RecordedCall& d = Rec()->Calls().back();
            EXPECT_EQ(d.a, uint64_t(c.device));
            // Without indices the first vertex is added to the range's start; there is no separate
            // base vertex as in the indexed draw.
            EXPECT_EQ(d.b, R(g->StreamRange(0)).start + c.first);
            EXPECT_EQ(d.count, c.primitives);
        }
    }
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "Geometry: draw of 3 from 5 past 7 vertices"));
    DestroyGeometry(g);
}

TEST_F(GeometryTest, GeometriesWithoutRangeOrDeclarationDrawNothing) {
    struct Case {
        const char* what;
        uint32_t vertices;
        uint32_t word;
    };
    // The last row is just over 2^30 bytes: 2^30 / 12 is 89478485 rounded down, and one more
    // vertex makes 89478486 * 12 = 1073741832 bytes, 8 past the limit it aims at.
    const Case cases[] = {
        {"no format", 4, 0},
        {"no vertices", 0, kX},
        {"a refused range", (1u << 30) / 12 + 1, kX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry* g = CreateGeometryRewrite(c.vertices, 0, kPrimPointList, c.word);
        // Creation succeeds even when no vertex range can be had. The geometry then has no
        // streams, and its locks and draws are refused.
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->StreamCount(), 0u);
        EXPECT_EQ(g->Lock(-1, 0, 0, 0, 0), nullptr);
        Rec()->ClearCalls();
        EXPECT_FALSE(g->Draw(kPrimOwn, 0, 0));
        EXPECT_EQ(Count(Call::DrawPrimitive), 0u);
        DestroyGeometry(g);
    }
    EXPECT_EQ(M().RangesInUse(), 0u);
}

TEST_F(GeometryTest, BorrowedStreamsAndSharedIndicesStayWithTheirOwner) {
    Geometry* owner = CreateGeometry(4, 6, kPrimTriangleList, 29);
    // The user gets 3 indices of its own so that sharing has a range to give back.
    Geometry* user = CreateGeometry(4, 3, kPrimTriangleList, kX);
    GeometryWriter* w = owner->Lock(0, 0, 0, -1, 0);
    for (uint16_t i : {0, 1, 2, 0, 2, 3})
        w->WriteIndex(i);
    owner->Unlock();
    const uint32_t rangesBefore = M().RangesInUse();
    ASSERT_TRUE(user->AddStream(*owner, 0));
    // The owner has only stream 0, so there is no stream 1 to borrow.
    EXPECT_FALSE(user->AddStream(*owner, 1));
    user->ShareIndices(*owner);
    EXPECT_EQ(user->IndexRange(), owner->IndexRange());
    EXPECT_EQ(user->IndexCount(), 6u);
    EXPECT_EQ(user->StreamRange(1), owner->StreamRange(0));
    // The low bits mark borrowed streams by number: stream 1 sets bit 1, which is 2. Stream 0 is
    // the user's own and leaves bit 0 clear.
    EXPECT_EQ(user->Flags(), Geometry::kSharedIndices | 2u);
    // Before, both geometries held a vertex and an index range. The borrowed stream adds none, and
    // sharing frees the user's index range.
    EXPECT_EQ(M().RangesInUse(), rangesBefore - 1); // the user's own index range went
    // Sort id: vertex slot, index slot, format code.
    const uint32_t sort = R(user->StreamRange(0)).slot | uint32_t(R(user->IndexRange()).slot) << 8 | kX << 16;
    EXPECT_EQ(user->SortId(), sort);
    ASSERT_TRUE(user->AddNewStream(30, 4));
    EXPECT_EQ(user->StreamCount(), 3u);
    // Locks of an added stream use its own format.
    w = user->Lock(-1, 0, 2, 0, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Stride(), 20u);
    user->Unlock();

    // The user goes first while the owner is still alive, so the checks below can show that
    // borrowed ranges are not freed with the borrower.
    DestroyGeometry(user);
    ASSERT_NE(M().Range(owner->IndexRange()), nullptr);
    ASSERT_NE(M().Range(owner->StreamRange(0)), nullptr);
    EXPECT_FALSE(M().Range(owner->StreamRange(0))->free);
    DestroyGeometry(owner);
    EXPECT_EQ(M().RangesInUse(), 0u);
}

TEST_F(GeometryTest, AGeometryOverAnotherBorrowsItsStreamsAndDrawsThemWithItsOwn) {
    // The owner: XNT in stream 0 plus an added T3T4p stream, 6 indices after
    // a pad so that the shared range does not start at 0.
    const uint16_t pad = M().AllocIndexRange(9, false);
    Geometry* owner = CreateGeometry(4, 6, kPrimTriangleList, 14);
    // The vertices must be written before the copy is made: a source with a vertex count of 0 is
    // refused, as the last row of the refusals shows.
    Fill(owner, -1, 0.0f);
    ASSERT_TRUE(owner->AddNewStream(30, 4));
    GeometryWriter* w = owner->Lock(0, 0, 0, -1, 0);
    for (uint16_t i : {0, 1, 2, 0, 2, 3})
        w->WriteIndex(i);
    owner->Unlock();
    EXPECT_EQ(owner->StreamFormat(0), 14u);
    EXPECT_EQ(owner->StreamFormat(1), 30u);
    EXPECT_EQ(owner->StreamFormat(2), 0u);

    const uint32_t word = PackVertexFormat({14, 30, 28, 0, 0});
    // The 2 is the number of leading streams to borrow. Streams 0 and 1 come from the owner, and
    // the third format in the word gets a new range for the owner's 4 vertices.
    Geometry* copy = CreateGeometryOver(*owner, word, 2);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->FormatWord(), word);
    EXPECT_EQ(copy->SortId(), word);
    EXPECT_EQ(copy->VertexCount(), 4u);
    EXPECT_EQ(copy->StreamCount(), 3u);
    for (uint32_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(copy->StreamOfPart(s), s);
        EXPECT_EQ(copy->StreamFormat(s), StreamFormatCode(word, s));
    }
    EXPECT_EQ(copy->StreamRange(0), owner->StreamRange(0));
    EXPECT_EQ(copy->StreamRange(1), owner->StreamRange(1));
    EXPECT_EQ(R(copy->StreamRange(2)).size, 4u);
    EXPECT_EQ(copy->IndexRange(), owner->IndexRange());
    EXPECT_EQ(copy->IndexCount(), 6u);
    // Bits 0 and 1 mark the two borrowed streams, 1 | 2 = 3. Stream 2 belongs to the copy, so its
    // bit stays clear.
    EXPECT_EQ(copy->Flags(), Geometry::kSharedIndices | 3u);

    // The own stream refills in place: the counts stay.
    w = copy->Lock(4, 0, 2, 0, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Stride(), 4u);
    const uint32_t channel[4] = {1, 2, 3, 4};
    EXPECT_TRUE(w->WriteVertices(channel, 4));
    copy->Unlock();
    EXPECT_EQ(copy->VertexCount(), 4u);

    // The draw binds each stream at its range start with its own stride, the
    // declaration numbers the colour of stream 2 as colour 0, and the start
    // index is the shared range's.
    Rec()->ClearCalls();
    ASSERT_TRUE(copy->Draw(kPrimOwn, 0, 0));
    std::vector<RecordedCall> streams;
    for (const RecordedCall& c : Rec()->Calls())
        if (c.call == Call::SetStreamSource)
            streams.push_back(c);
    ASSERT_EQ(streams.size(), 3u);
    const uint32_t strides[3] = {28, 20, 4};
    for (uint32_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(streams[s].a, s);
        // The offset is in bytes, stride times range start. The streams can start at different
        // vertices, which a single base vertex could not express; that is why the base vertex of
        // the draw below is 0.
        EXPECT_EQ(streams[s].b, uint64_t(strides[s]) * R(copy->StreamRange(s)).start);
        EXPECT_EQ(streams[s].c, strides[s]);
    }
    const RecordedCall& draw = Rec()->Calls().back();
    ASSERT_EQ(draw.call, Call::DrawIndexedPrimitive);
    EXPECT_EQ(draw.b, 0u);
    EXPECT_EQ(draw.d, 4u);
    EXPECT_EQ(draw.e, R(owner->IndexRange()).start);
    EXPECT_EQ(draw.count, 2u);
    const VertexDeclarationEntry* decl = M().GetVertexDeclaration(word);
    ASSERT_NE(decl, nullptr);
    // Counting the colours keeps the loop from passing with none found, and shows that only one
    // stream supplies a colour.
    uint32_t colors = 0;
    for (const VertexElement& e : decl->decl->Elements())
        if (e.usage == DECLUSAGE_Color) {
            ++colors;
            EXPECT_EQ(e.stream, 2u);
            EXPECT_EQ(e.offset, 0u);
            EXPECT_EQ(e.usageIndex, 0u);
        }
    EXPECT_EQ(colors, 1u);
    DeviceBuffer* vb = M().RangeBuffer(copy->StreamRange(2));
    void* data = nullptr;
    ASSERT_EQ(vb->Vb()->Lock(0, 0, &data, kLockReadOnly), kOk);
    uint32_t read[4];
    // The stream has 4 bytes a vertex, so the range's start times 4 gives its first byte.
    std::memcpy(read, static_cast<uint8_t*>(data) + 4 * R(copy->StreamRange(2)).start, sizeof read);
    vb->Vb()->Unlock();
    EXPECT_EQ(std::vector<uint32_t>(read, read + 4), std::vector<uint32_t>(channel, channel + 4));

    // Destroying the copy frees only its own stream.
    const uint16_t own = copy->StreamRange(2);
    DestroyGeometry(copy);
    // A freed range may have lost its record or only be marked free, and either counts as
    // released.
    EXPECT_TRUE(!M().Range(own) || M().Range(own)->free);
    EXPECT_FALSE(R(owner->StreamRange(0)).free);
    EXPECT_FALSE(R(owner->StreamRange(1)).free);
    EXPECT_FALSE(R(owner->IndexRange()).free);

    // Refusals leave nothing behind.
    Geometry* empty = CreateGeometry(4, 0, kPrimTriangleList, 14);
    // Room for 4 vertices but none written, so its vertex count is 0.
    const struct {
        const Geometry* source;
        uint32_t word;
        uint32_t borrow;
    } refused[] = {
        {owner, 14, 1},                                // a single-stream word
        {owner, PackVertexFormat({14, 29, 28, 0, 0}), 2}, // stream 1 is not of format 29
        {owner, PackVertexFormat({14, 28, 0, 0, 0}), 3},  // three to borrow, two streams
        {empty, PackVertexFormat({14, 28, 0, 0, 0}), 1},  // a source without vertices
    };
    // Taken after every setup allocation, so a refused creation that left a list entry or a range
    // behind would change one of the two numbers.
    const uint32_t geometries = GeometryCount(), ranges = M().RangesInUse();
    for (const auto& r : refused) {
        SCOPED_TRACE(&r - refused);
        EXPECT_EQ(CreateGeometryOver(*r.source, r.word, r.borrow), nullptr);
        EXPECT_EQ(GeometryCount(), geometries);
        EXPECT_EQ(M().RangesInUse(), ranges);
    }
    DestroyGeometry(empty);
    DestroyGeometry(owner);
    M().FreeIndexRange(pad);
    EXPECT_EQ(M().RangesInUse(), 0u);
}

TEST_F(GeometryTest, TheListHolds4096AndShutdownReportsWhatIsLeft) {
    std::vector<Geometry*> all;
    for (uint32_t i = 0; i < kMaxGeometries; ++i) {
        // With no vertices and no indices the geometries take list places but no buffer ranges, so
        // the list is the limit that is reached.
        Geometry* g = CreateGeometry(0, 0, kPrimPointList, kX);
        ASSERT_NE(g, nullptr) << i;
        all.push_back(g);
    }
    EXPECT_EQ(CreateGeometry(4, 0, kPrimPointList, kX), nullptr);
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "Geometry: the list holds 4096 geometries; one of 4 vertices refused"));
    // Removal moves the last entry into the freed place.
    DestroyGeometry(all[5]);
    // Drops the pointer just destroyed, so that the loop below does not destroy it a second time.
    // The order of this vector does not matter.
    all[5] = all.back();
    all.pop_back();
    Geometry* again = CreateGeometry(1, 0, kPrimPointList, kX);
    ASSERT_NE(again, nullptr);
    all.push_back(again);
    for (Geometry* g : all)
        DestroyGeometry(g);
    EXPECT_EQ(GeometryCount(), 0u);

    Geometry* kept = CreateGeometry(3, 3, kPrimTriangleList, kX);
    // A new geometry starts with no references: below, two AddRefs followed by one Release leave
    // 1. This reference is held on purpose so that the shutdown finds a leftover.
    kept->AddRef();
    Geometry* counted = CreateGeometry(3, 0, kPrimTriangleList, kX);
    counted->AddRef();
    counted->AddRef();
    EXPECT_EQ(counted->Release(), 1u);
    EXPECT_EQ(counted->Release(), 0u); // destroyed
    EXPECT_EQ(GeometryCount(), 1u);
    // Only the kept geometry is still listed, because the counted one went with its last Release.
    // The report must therefore appear once.
    Shutdown();
    EXPECT_EQ(m_log.Count(LOG_ERROR, "Geometry '' in geometry list not released"), 1);
    // The leftover no longer points into the buffers that went.
    EXPECT_EQ(kept->StreamRange(0), kNoRange);
    EXPECT_EQ(kept->IndexRange(), kNoRange);
    // The shutdown reports the leftover but does not delete it, so the test can still read it and
    // has to destroy it itself.
    DestroyGeometry(kept);
}

} // namespace
} // namespace kyv::rend::test

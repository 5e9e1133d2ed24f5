// The buffers manager over the recording device: first-fit static ranges
// with split and merge, dynamic rings, the pool and list bounds, buffers the
// device refuses, declarations, the binding cache and device resets.
#include <string>
#include <vector>

#include "BuffersTestSupport.h"

namespace kyv::rend::test {
namespace {

TEST_F(BuffersTest, StaticRangesShareABufferUntilTheyNoLongerFit) {
    // A shared static buffer holds 65,536 vertices, so two ranges of 40,000 cannot sit in one and
    // the second has to open another.
    const uint16_t a = M().AllocVertexRange(kXT, 40000, false);
    const uint16_t b = M().AllocVertexRange(kXT, 40000, false);
    ASSERT_NE(a, kNoRange);
    ASSERT_NE(b, kNoRange);
    EXPECT_NE(R(a).buffer, R(b).buffer); // 25,536 vertices were left in the first
    EXPECT_EQ(R(b).start, 0u);
    ASSERT_EQ(Count(Call::CreateVertexBuffer), 2u);
    // The first recorded call is the creation for range a. Its size is in bytes: 65,536 vertices
    // of 20 bytes, the whole shared buffer and not just the 40,000 asked for.
    const RecordedCall& create = Rec()->Calls().front();
    EXPECT_EQ(create.a, 65536u * 20);
    EXPECT_EQ(create.b, kUsageWriteOnly);

    // The scan runs from the last slot: the newer buffer's rest comes first.
    const uint16_t c = M().AllocVertexRange(kXT, 25536, false);
    EXPECT_EQ(R(c).buffer, R(b).buffer);
    EXPECT_EQ(R(c).start, 40000u);
    const uint16_t d = M().AllocVertexRange(kXT, 25536, false);
    EXPECT_EQ(R(d).buffer, R(a).buffer);
    // Another stride never shares these buffers.
    const uint16_t e = M().AllocVertexRange(kX, 1, false);
    EXPECT_NE(R(e).buffer, R(a).buffer);
    EXPECT_NE(R(e).buffer, R(b).buffer);
    EXPECT_EQ(Count(Call::CreateVertexBuffer), 3u);
    // A range larger than a shared buffer gets a buffer of its own size.
    const uint16_t big = M().AllocVertexRange(kX, 70000, false);
    ASSERT_NE(big, kNoRange);
    EXPECT_EQ(R(big).buffer->Capacity(), 70000u);
    // Indices: 131,072 a buffer, 2 bytes each.
    const uint16_t i = M().AllocIndexRange(6, false);
    ASSERT_NE(i, kNoRange);
    EXPECT_EQ(R(i).buffer->Capacity(), kStaticIndexCapacity);
    EXPECT_EQ(Rec()->Calls().back().call, Call::CreateIndexBuffer);
    EXPECT_EQ(Rec()->Calls().back().a, kStaticIndexCapacity * 2);
    EXPECT_EQ(Rec()->Calls().back().c, uint64_t(Format::Index16));
    for (uint16_t h : {a, b, c, d, e, big})
        M().FreeVertexRange(h);
    M().FreeIndexRange(i);
    // Zero also counts the free ranges: they have been merged and given up with their buffers,
    // whatever the order of the frees above.
    EXPECT_EQ(M().RangesInUse(), 0u);
}

TEST_F(BuffersTest, FirstFitSplitsAndFreeingMergesUntilTheBufferIsReleased) {
    const uint16_t a = M().AllocVertexRange(kX, 10, false);
    const uint16_t b = M().AllocVertexRange(kX, 20, false);
    const uint16_t c = M().AllocVertexRange(kX, 10, false);
    EXPECT_EQ(R(a).start, 0u);
    EXPECT_EQ(R(b).start, 10u);
    EXPECT_EQ(R(c).start, 30u);
    // The unused rest of a buffer takes a record too, here the range from vertex 40 to the end.
    EXPECT_EQ(M().RangesInUse(), 4u); // three taken, the rest free

    M().FreeVertexRange(b);
    // A hole of 20: 5 fits at its start and splits it, 20 no longer fits.
    const uint16_t d = M().AllocVertexRange(kX, 5, false);
    EXPECT_EQ(R(d).start, 10u);
    const uint16_t e = M().AllocVertexRange(kX, 20, false);
    EXPECT_EQ(R(e).start, 40u);
    // After d the hole covers vertices 15 to 29. An exact fit uses up the free range instead of
    // splitting it.
    const uint16_t f = M().AllocVertexRange(kX, 15, false);
    EXPECT_EQ(R(f).start, 15u); // the hole's rest, exactly
    // Freeing d leaves a hole at 10 to 14, e rejoins the rest from 40 on, and f joins d's hole, so
    // 10 to 29 is free again and a and c alone keep the buffer alive.
    for (uint16_t h : {d, e, f})
        M().FreeVertexRange(h);

    // The middle one, then both neighbours: one free range covers the
    // buffer, which goes back to the device.
    DeviceBuffer* buffer = R(a).buffer;
    EXPECT_EQ(M().VertexBufferAt(0), buffer);
    // Merges with the hole behind it into 0 to 29. Range c still stands between that and the free
    // tail, so the buffer has to stay.
    M().FreeVertexRange(a);
    EXPECT_EQ(M().VertexBufferAt(0), buffer);
    // Now there are free ranges on both sides, and all three become one that spans the buffer. A
    // merge with one side only would leave the buffer allocated.
    M().FreeVertexRange(c);
    EXPECT_EQ(M().VertexBufferSlots(), 0u);
    EXPECT_EQ(M().RangesInUse(), 0u);
    EXPECT_EQ(M().Range(a), nullptr);

    // Freeing again, or with the wrong kind, is refused.
    M().FreeVertexRange(a);
    const uint16_t g = M().AllocIndexRange(3, false);
    M().FreeVertexRange(g);
    EXPECT_EQ(m_log.CountContaining(LOG_ERROR, "Buffers: free of vertex range"), 2);
    // A free through the wrong function must not take the index range away from its owner.
    EXPECT_NE(M().Range(g), nullptr);
    M().FreeIndexRange(g);
}

TEST_F(BuffersTest, ADynamicRangeRunsAsARingAndDiscardsWhenItWraps) {
    const uint16_t h = M().AllocVertexRange(kX, 100, true);
    ASSERT_NE(h, kNoRange);
    DeviceBuffer* b = M().RangeBuffer(h);
    EXPECT_TRUE(b->IsDynamic());
    // A dynamic buffer is made exactly as large as its range, 100 vertices of 12 bytes, and not at
    // the shared static capacity.
    EXPECT_EQ(Rec()->Calls().back().a, 100u * 12);
    EXPECT_EQ(Rec()->Calls().back().b, kUsageDynamic | kUsageWriteOnly);
    struct Step {
        int32_t count;
        uint32_t start;
        uint32_t flags;
    };
    // The position runs 0, 60, 90; 20 more would reach 110, so the lock wraps to 0 and discards.
    // Then 20 + 80 = 100 still fits, as ending on the last vertex is no overrun, and the next
    // single vertex wraps. The final -1 asks for all 100, which do not fit behind vertex 1.
    const Step steps[] = {
        {60, 0, kLockNoOverwrite | kLockNoSysLock},
        {30, 60, kLockNoOverwrite | kLockNoSysLock},
        {20, 0, kLockDiscard | kLockNoSysLock},
        {80, 20, kLockNoOverwrite | kLockNoSysLock}, // ends on the last vertex
        {1, 0, kLockDiscard | kLockNoSysLock},
        {-1, 0, kLockDiscard | kLockNoSysLock}, // the whole buffer
    };
    uint8_t* base = nullptr;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.count);
        // Lock moves the range's start to where this piece begins, so the start has to be read
        // after the lock and belongs to the latest one.
        auto* data = static_cast<uint8_t*>(b->Lock(h, s.count, 0));
        ASSERT_NE(data, nullptr);
        if (!base)
            base = data;
        EXPECT_EQ(R(h).start, s.start);
        EXPECT_EQ(b->LastLockFlags(), s.flags);
        b->Unlock();
    }
    // More than the buffer holds is refused and leaves the ring alone.
    EXPECT_EQ(b->Lock(h, 101, 0), nullptr);
    EXPECT_EQ(R(h).start, 0u);
    EXPECT_EQ(R(h).size, 100u);
    M().FreeVertexRange(h);
    EXPECT_EQ(M().VertexBufferSlots(), 0u);
}

TEST_F(BuffersTest, StaticLocksStayInsideTheirRange) {
    // These three vertices push the next range to vertex 3, so an offset taken from the buffer's
    // start instead of the range's would be found out.
    const uint16_t before = M().AllocVertexRange(kX, 3, false);
    const uint16_t h = M().AllocVertexRange(kX, 10, false);
    DeviceBuffer* b = M().RangeBuffer(h);
    // The address of vertex 0, kept as the base for the distances below. The pointer is compared
    // after the unlock but not read through.
    auto* whole = static_cast<uint8_t*>(b->Lock(before, -1, 0));
    ASSERT_NE(whole, nullptr);
    b->Unlock();
    struct Case {
        int32_t count;
        uint32_t first;
        bool ok;
        uint32_t offsetVertices; // from the buffer's first vertex
    };
    // The range has 10 vertices and starts at vertex 3. A first vertex of 4 leaves 6 and lands on
    // vertex 7 of the buffer; 7 from there would end at 11. Starting at 10 leaves nothing, and
    // starting at 11 lies past the end, where an unsigned 10 - 11 would wrap to a huge remainder.
    const Case cases[] = {
        {-1, 4, true, 7}, // six vertices
        {6, 4, true, 7},  {7, 4, false, 0}, {-1, 10, false, 0}, {0, 0, false, 0}, {1, 11, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " from " << c.first);
        auto* data = static_cast<uint8_t*>(b->Lock(h, c.count, c.first));
        EXPECT_EQ(data != nullptr, c.ok);
        if (data) {
            EXPECT_EQ(data - whole, ptrdiff_t(c.offsetVertices * 12));
            // No discard here: static buffers are shared, and discarding would throw away the
            // neighbouring ranges as well.
            EXPECT_EQ(b->LastLockFlags(), kLockNoSysLock);
            b->Unlock();
        }
    }
    M().FreeVertexRange(h);
    M().FreeVertexRange(before);
}

TEST_F(BuffersTest, TheRangePoolAndTheBufferListsRefuseWhenFull) {
    std::vector<uint16_t> ranges;
    // Each one-vertex range splits the buffer's rest, one record each.
    for (uint32_t i = 0; i + 1 < kMaxBufferRanges; ++i) {
        const uint16_t h = M().AllocVertexRange(kX, 1, false);
        ASSERT_NE(h, kNoRange) << i;
        ranges.push_back(h);
    }
    EXPECT_EQ(M().RangesInUse(), kMaxBufferRanges);
    // The buffer still has room, but splitting its rest would need one more record. The index
    // request fails as well, since both kinds draw on the same pool.
    EXPECT_EQ(M().AllocVertexRange(kX, 1, false), kNoRange);
    EXPECT_EQ(M().AllocIndexRange(1, true), kNoRange);
    EXPECT_EQ(m_log.Count(LOG_ERROR, "Buffers: all 16384 range records are in use"), 2);
    // The rest of the buffer fits exactly, which needs no new record.
    const uint16_t rest = M().AllocVertexRange(kX, kStaticVertexCapacity - (kMaxBufferRanges - 1), false);
    EXPECT_NE(rest, kNoRange);
    ranges.push_back(rest);
    for (uint16_t h : ranges)
        M().FreeVertexRange(h);
    EXPECT_EQ(M().RangesInUse(), 0u);
    // The high-water mark keeps its peak after everything is freed.
    EXPECT_EQ(M().RangesHighWater(), kMaxBufferRanges);

    ranges.clear();
    // Dynamic ranges don't share buffers, so each of these takes a slot of its own, even at four
    // vertices.
    for (uint32_t i = 0; i < kMaxBuffersPerList; ++i)
        ranges.push_back(M().AllocVertexRange(kX, 4, true));
    EXPECT_EQ(M().VertexBufferSlots(), kMaxBuffersPerList);
    EXPECT_EQ(M().AllocVertexRange(kX, 4, true), kNoRange);
    // A static range of a stride that no buffer has yet needs a new buffer too, and so runs into
    // the same limit.
    EXPECT_EQ(M().AllocVertexRange(kXT, 4, false), kNoRange);
    EXPECT_EQ(m_log.Count(LOG_ERROR, "Buffers: all 256 vertex buffer slots are taken"), 2);
    // A freed slot is taken again: dynamic buffers from the start.
    M().FreeVertexRange(ranges[7]);
    // Every other slot is still taken, so the new buffer can only go into the one just freed.
    ranges[7] = M().AllocVertexRange(kX, 4, true);
    EXPECT_EQ(M().Range(ranges[7])->slot, 7u);
    for (uint16_t h : ranges)
        M().FreeVertexRange(h);
}

TEST_F(BuffersTest, NoRangeComesFromABufferTheDeviceRefused) {
    // Past the device's largest buffer.
    EXPECT_EQ(M().AllocVertexRange(kX, (1u << 30) / 12 + 1, true), kNoRange);
    EXPECT_EQ(M().AllocIndexRange((1u << 29) + 1, false), kNoRange);
    EXPECT_EQ(m_log.CountContaining(LOG_FATAL, "Can't create vertex buffer :"), 1);
    EXPECT_EQ(m_log.CountContaining(LOG_FATAL, "Can't create index buffer :"), 1);
    // A refused buffer must leave neither a range record nor a list slot behind; otherwise
    // repeated failures would use up the limits tested above.
    EXPECT_EQ(M().RangesInUse(), 0u);
    EXPECT_EQ(M().VertexBufferSlots(), 0u);
    EXPECT_EQ(M().IndexBufferSlots(), 0u);
    EXPECT_EQ(M().AllocVertexRange(0, 4, false), kNoRange);
    EXPECT_EQ(M().AllocVertexRange(32, 4, false), kNoRange);
    EXPECT_EQ(M().AllocVertexRange(kX, 0, false), kNoRange);
}

TEST_F(BuffersTest, AVertexBufferRefusedForMemoryIsRetriedOnceAfterEviction) {
    struct Case {
        Result failure;
        bool retried;
    };
    const Case cases[] = {
        {kErrOutOfVideoMemory, true},
        {kErrOutOfMemory, true},
        {kErrDriverInternal, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DeviceErrorText(c.failure));
        // Calls and log lines are cleared for each case, since the counts below are meant for a
        // single allocation.
        Rec()->ClearCalls();
        m_log.Clear();
        // One creation fails and the following one works, so a single retry is enough to succeed.
        Rec()->FailNextCreate(c.failure);
        const uint16_t h = M().AllocVertexRange(kXT, 16, false);
        EXPECT_EQ(Count(Call::EvictManagedResources), c.retried ? 1u : 0u);
        // The refused attempt is recorded as well: two creations mean one failure and one retry.
        EXPECT_EQ(Count(Call::CreateVertexBuffer), c.retried ? 2u : 1u);
        if (c.retried) {
            ASSERT_NE(h, kNoRange);
            EXPECT_NE(R(h).buffer->Vb(), nullptr);
            EXPECT_EQ(m_log.CountContaining(LOG_FATAL, "Can't create vertex buffer :"), 0);
            M().FreeVertexRange(h);
        } else {
            EXPECT_EQ(h, kNoRange);
            // This error doesn't speak of missing memory, so nothing is evicted and the failure is
            // reported at once with the device's error text.
            EXPECT_TRUE(m_log.Has(LOG_FATAL, std::string("Can't create vertex buffer :") +
                                                 DeviceErrorText(kErrDriverInternal)));
        }
    }
    EXPECT_EQ(M().RangesInUse(), 0u);
}

TEST_F(BuffersTest, DeclarationsNumberTexCoordsAndColoursAcrossStreams) {
    struct Expect {
        uint16_t stream, offset;
        uint8_t type, usage, usageIndex;
    };
    struct Case {
        const char* text;
        uint8_t stride;
        std::vector<Expect> elements;
    };
    // A digit after an underscore or at the start names the stream; without one it is stream 0.
    // Usage indices run on across streams: the third text has texture coordinate 0 in stream 0, 1
    // and 2 in stream 2, 3 and 4 in stream 3. A colour alone in its stream is also declared as two
    // texture coordinates at the same offset, while the colour beside X and T is not.
    const Case cases[] = {
        {"XT", 20, {{0, 0, DECLTYPE_Float3, DECLUSAGE_Position, 0}, {0, 12, DECLTYPE_Float2, DECLUSAGE_TexCoord, 0}}},
        {"C",
         4,
         {{0, 0, DECLTYPE_Color, DECLUSAGE_Color, 0},
          {0, 0, DECLTYPE_Float1, DECLUSAGE_TexCoord, 0},
          {0, 0, DECLTYPE_Short2, DECLUSAGE_TexCoord, 1}}},
        {"0XCT_2T3T4p_3C",
         4,
         {{0, 0, DECLTYPE_Float3, DECLUSAGE_Position, 0},
          {0, 12, DECLTYPE_Color, DECLUSAGE_Color, 0},
          {0, 16, DECLTYPE_Float2, DECLUSAGE_TexCoord, 0},
          {2, 0, DECLTYPE_Float3, DECLUSAGE_TexCoord, 1},
          {2, 12, DECLTYPE_Short4N, DECLUSAGE_TexCoord, 2},
          {3, 0, DECLTYPE_Color, DECLUSAGE_Color, 1},
          {3, 0, DECLTYPE_Float1, DECLUSAGE_TexCoord, 3},
          {3, 0, DECLTYPE_Short2, DECLUSAGE_TexCoord, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const VertexDeclarationEntry* e = M().GetVertexDeclaration(ParseVertexFormat(c.text));
        ASSERT_NE(e, nullptr);
        // With several streams the expected stride of 4 is that of the last one, 3C; stream 0
        // would be 12 + 4 + 8 = 24.
        EXPECT_EQ(e->stride, c.stride);
        const std::vector<VertexElement>& got = e->decl->Elements();
        ASSERT_EQ(got.size(), c.elements.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].stream, c.elements[i].stream);
            EXPECT_EQ(got[i].offset, c.elements[i].offset);
            EXPECT_EQ(got[i].type, c.elements[i].type);
            EXPECT_EQ(got[i].usage, c.elements[i].usage);
            EXPECT_EQ(got[i].usageIndex, c.elements[i].usageIndex);
            EXPECT_EQ(got[i].method, kDeclMethodDefault);
        }
    }
    // Made once a word.
    const size_t made = Count(Call::CreateVertexDeclaration);
    EXPECT_NE(M().GetVertexDeclaration(ParseVertexFormat("0XCT_2T3T4p_3C")), nullptr);
    EXPECT_EQ(Count(Call::CreateVertexDeclaration), made);
    EXPECT_EQ(M().GetVertexDeclaration(0), nullptr);
}

TEST_F(BuffersTest, The257thMultiStreamDeclarationIsRefused) {
    std::vector<uint32_t> words;
    // Collects one word more than the limit of 256. Both codes are nonzero, so all of these words
    // use two streams; the last comes from the codes 9 and 9, as 8 * 31 + 9 = 257.
    for (uint32_t a = 1; a < 32 && words.size() < kMaxMultiStreamDeclarations + 1; ++a)
        for (uint32_t b = 1; b < 32 && words.size() < kMaxMultiStreamDeclarations + 1; ++b) {
            const uint32_t codes[kMaxVertexStreams] = {a, b, 0, 0, 0};
            words.push_back(PackVertexFormat(codes));
        }
    // Made in an order that is not the word order: lookups still find each.
    for (size_t i = 0; i < kMaxMultiStreamDeclarations; ++i)
        ASSERT_NE(M().GetVertexDeclaration(words[(i * 97) % kMaxMultiStreamDeclarations]), nullptr) << i;
    EXPECT_EQ(M().MultiStreamDeclarationCount(), kMaxMultiStreamDeclarations);
    const size_t made = Count(Call::CreateVertexDeclaration);
    // Comparing the word catches a lookup that lands on a neighbouring entry, which a test for
    // null would let pass.
    for (size_t i = 0; i < kMaxMultiStreamDeclarations; ++i)
        EXPECT_EQ(M().GetVertexDeclaration(words[i])->word, words[i]);
    EXPECT_EQ(Count(Call::CreateVertexDeclaration), made);
    EXPECT_EQ(M().GetVertexDeclaration(words.back()), nullptr);
    EXPECT_EQ(m_log.Count(LOG_ERROR, "Not enouth space in extended vertex format buffer"), 1);

    // A geometry of that word draws nothing.
    Geometry* g = CreateGeometry(3, 0, kPrimTriangleList, words.back());
    ASSERT_NE(g, nullptr);
    GeometryWriter* w = g->Lock(-1, 0, 0, 0, 0);
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < 3; ++i)
        w->WriteElement(kSlotPosition, 0, 0, 0, 0);
    g->Unlock();
    Rec()->ClearCalls();
    EXPECT_FALSE(g->Draw(kPrimOwn, 0, 0));
    EXPECT_EQ(Count(Call::DrawPrimitive), 0u);
    EXPECT_EQ(Count(Call::SetStreamSource), 0u);
    DestroyGeometry(g);
}

TEST_F(BuffersTest, TheBindingCacheSkipsWhatIsBound) {
    Geometry* a = CreateGeometry(6, 6, kPrimTriangleList, kX);
    Geometry* b = CreateGeometry(6, 6, kPrimTriangleList, kX);
    Geometry* t = CreateGeometry(6, 0, kPrimTriangleList, kXT);
    for (Geometry* g : {a, b, t}) {
        GeometryWriter* w = g->Lock(-1, 0, 0, -1, 0);
        ASSERT_NE(w, nullptr);
        for (uint32_t i = 0; i < 6; ++i) {
            w->WriteElement(kSlotPosition, float(i), 0, 0, 1);
            w->WriteIndex(uint16_t(i));
        }
        g->Unlock();
    }
    // The fills above are dropped from the record, and each step below clears it again, so the
    // counts belong to one draw.
    Rec()->ClearCalls();
    struct Step {
        Geometry* g;
        size_t indices, streams, decls;
        uint64_t baseOrStart;
    };
    // Static geometries of equal stride share a buffer: b's vertices lie behind a's six, hence
    // base 6. Geometry t has no indices and leaves the index buffer bound, so going back to a sets
    // the stream and declaration but not the indices.
    const Step steps[] = {
        {a, 1, 1, 1, 0},
        {a, 0, 0, 0, 0}, // the same geometry twice: no device call
        {b, 0, 0, 0, 6}, // the same buffers: only the base vertex moves
        {t, 0, 1, 1, 0}, // another stride's buffer and declaration
        {a, 0, 1, 1, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(&s - steps);
        Rec()->ClearCalls();
        ASSERT_TRUE(s.g->Draw(kPrimOwn, 0, 0));
        EXPECT_EQ(Count(Call::SetIndices), s.indices);
        EXPECT_EQ(Count(Call::SetStreamSource), s.streams);
        EXPECT_EQ(Count(Call::SetVertexDeclaration), s.decls);
        // The draw is the last call recorded. Its second value is the base vertex for an indexed
        // draw and the start vertex for t.
        const RecordedCall& draw = Rec()->Calls().back();
        EXPECT_EQ(draw.b, s.baseOrStart);
    }
    // After the cache is dropped the same geometry must bind everything again, although the step
    // before has just drawn it.
    M().ResetBindings();
    Rec()->ClearCalls();
    ASSERT_TRUE(a->Draw(kPrimOwn, 0, 0));
    EXPECT_EQ(Count(Call::SetIndices), 1u);
    EXPECT_EQ(Count(Call::SetStreamSource), 1u);
    EXPECT_EQ(Count(Call::SetVertexDeclaration), 1u);
    for (Geometry* g : {a, b, t})
        DestroyGeometry(g);
}

TEST_F(BuffersTest, MultiStreamBindingsUseByteOffsetsAndBaseVertexZero) {
    // Its five vertices of 8 bytes take the front of the buffer that g's second stream will share,
    // so that stream starts at a nonzero offset.
    Geometry* pad = CreateGeometry(5, 0, kPrimTriangleList, 29);
    Geometry* g = CreateGeometry(3, 0, kPrimTriangleList, ParseVertexFormat("0X_1NpAp"));
    ASSERT_EQ(g->StreamCount(), 2u);
    Fill(g, -1, 1);
    // The third argument picks the stream. A lock covers a single stream, so stream 1 is written
    // through a second one after Fill.
    GeometryWriter* w = g->Lock(-1, 0, 1, 0, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Stride(), 8u);
    for (int i = 0; i < 3; ++i) {
        w->WriteElement(kSlotNormal, 0, 0, 1, 0);
        w->WriteElement(kSlotTangent, 1, 0, 0, 0);
    }
    g->Unlock();
    Rec()->ClearCalls();
    ASSERT_TRUE(g->Draw(kPrimOwn, 0, 0));
    std::vector<RecordedCall> sources;
    for (const RecordedCall& c : Rec()->Calls())
        if (c.call == Call::SetStreamSource)
            sources.push_back(c);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].a, 0u);
    EXPECT_EQ(sources[0].b, 0u);
    EXPECT_EQ(sources[0].c, 12u);
    EXPECT_EQ(sources[1].a, 1u);
    // The streams start at different vertices, 0 and 5. One base vertex can't serve both, so the
    // start goes into each binding as bytes, 5 * 8 = 40, and the draw itself begins at vertex 0.
    EXPECT_EQ(sources[1].b, 5u * 8); // behind the pad geometry's five vertices
    EXPECT_EQ(sources[1].c, 8u);
    EXPECT_EQ(Rec()->Calls().back().call, Call::DrawPrimitive);
    EXPECT_EQ(Rec()->Calls().back().b, 0u);
    EXPECT_EQ(g->SortId(), g->FormatWord());
    DestroyGeometry(g);
    DestroyGeometry(pad);
}

TEST_F(BuffersTest, DynamicBuffersAreMadeAgainAfterAResetAndKeepTheirRing) {
    Geometry* s = CreateGeometry(4, 0, kPrimPointList, kX);
    Geometry* d = CreateGeometryRewrite(10, 0, kPrimPointList, kX);
    Fill(s, -1, 1);
    Fill(d, 6, 2);
    DeviceBuffer* db = M().RangeBuffer(d->StreamRange(0));
    DeviceBuffer* sb = M().RangeBuffer(s->StreamRange(0));
    // Kept to show that the static buffer is the same object after the reset and has not been made
    // again.
    const void* staticVb = sb->Vb();
    ASSERT_TRUE(d->Draw(kPrimOwn, 0, 0));
    Rec()->ClearCalls();

    ASSERT_TRUE(ResetDevice());
    BindShaders(); // a reset returns every device state to its default
    EXPECT_EQ(Count(Call::CreateVertexBuffer), 1u); // the dynamic one only
    EXPECT_EQ(sb->Vb(), staticVb);
    ASSERT_TRUE(db->HasDeviceBuffer());
    EXPECT_EQ(M().Range(d->StreamRange(0))->start, 0u);
    // The next lock goes on behind the last one; the cache was forgotten.
    Fill(d, 3, 3);
    EXPECT_EQ(M().Range(d->StreamRange(0))->start, 6u);
    Rec()->ClearCalls();
    ASSERT_TRUE(d->Draw(kPrimOwn, 0, 0));
    // The device lost its bindings in the reset. A cache that still took them as set would skip
    // these calls and draw with nothing bound.
    EXPECT_EQ(Count(Call::SetStreamSource), 1u);
    EXPECT_EQ(Count(Call::SetVertexDeclaration), 1u);
    // The draw starts at vertex 6, where the last lock began, and draws 3 points, as many as were
    // written.
    EXPECT_EQ(Rec()->Calls().back().b, 6u);
    EXPECT_EQ(Rec()->Calls().back().c, 3u);

    // Without its device buffer a dynamic geometry neither locks nor draws.
    M().ReleaseDynamicBuffers();
    EXPECT_EQ(d->Lock(2, 0, 0, 0, 0), nullptr);
    // A lock that fails must not stay registered as open, since no Unlock will follow it.
    EXPECT_FALSE(GeometryLocked());
    EXPECT_FALSE(d->Draw(kPrimOwn, 0, 0));
    // Static geometry has its own buffer and goes on drawing while the dynamic ones are released.
    EXPECT_TRUE(s->Draw(kPrimOwn, 0, 0));
    M().RestoreDynamicBuffers();
    EXPECT_TRUE(d->Draw(kPrimOwn, 0, 0));
    DestroyGeometry(d);
    DestroyGeometry(s);
}

} // namespace
} // namespace kyv::rend::test

// The AI stimulus record: positions that follow their source, the 40-byte
// save record with short reads, and the linked list of the level's stimuli.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "core/BinaryBuffer.h"
#include "tests/world/EntityTestSupport.h"
#include "world/ai/AiStimulus.h"

namespace kyv::ai::entitytest {
namespace {

class AiStimulusTest : public ContainerFixture {};

TEST_F(AiStimulusTest, FollowingKindsReportTheirSourceUntilItIsGone) {
    const auto def = MakeDef("noise_maker", JournalEntity::s_classInfo);
    BaseEntity* source = Spawn(*def, "horn");
    ASSERT_NE(source, nullptr);
    const Vec3 heard{1.0f, 2.0f, 3.0f};
    const Vec3 there{40.0f, -5.0f, 12.5f};
    source->SetTransform(Matrix4::FromTranslation(there));

    const struct {
        int32_t kind;
        bool follows;
    } kinds[] = {{6, true}, {3, true}, {5, false}, {0, false}, {7, false}};
    const auto check = [&](bool sourceAlive) {
        for (const auto& k : kinds) {
            SCOPED_TRACE(testing::Message()
                         << "kind " << k.kind << (sourceAlive ? ", source alive" : ", gone"));
            AiStimulus stimulus;
            stimulus.sourceId = source->m_id.value;
            stimulus.kind = k.kind;
            stimulus.position = heard;
            const Vec3 expected = k.follows && sourceAlive ? there : heard;
            const Vec3 got = stimulus.GetPosition();
            EXPECT_EQ(got.x, expected.x);
            EXPECT_EQ(got.y, expected.y);
            EXPECT_EQ(got.z, expected.z);
        }
    };
    check(true);

    // A record without a source keeps its own position whatever its kind.
    AiStimulus none;
    none.kind = 6;
    none.position = heard;
    EXPECT_EQ(none.GetPosition().x, heard.x);

    const int32_t sourceId = source->m_id.value;
    source->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    ASSERT_EQ(EntityId::Get(EntityId(sourceId)), nullptr);
    for (const auto& k : kinds) {
        AiStimulus stimulus;
        stimulus.sourceId = sourceId;
        stimulus.kind = k.kind;
        stimulus.position = heard;
        EXPECT_EQ(stimulus.GetPosition().x, heard.x) << "kind " << k.kind;
    }
}

// A record whose floats carry a NaN payload, a negative zero, an infinity and
// a denormal, so a save through any conversion would show.
AiStimulus OddRecord() {
    AiStimulus r;
    r.sourceId = 0x01020304;
    r.secondId = -1;
    r.radius = std::bit_cast<float>(0x7FC01234u); // quiet NaN with a payload
    r.category = 4;
    r.kind = 6;
    r.expiry = -0.0f;
    r.position = Vec3{std::bit_cast<float>(0xFF800000u), std::bit_cast<float>(0x00000001u), 1.5f};
    r.next = 0x7FFFFFFE;
    return r;
}

const uint8_t kOddRecordBytes[AiStimulus::kRecordSize] = {
    0x04, 0x03, 0x02, 0x01, // sourceId
    0xFF, 0xFF, 0xFF, 0xFF, // secondId
    0x34, 0x12, 0xC0, 0x7F, // radius
    0x04, 0x00, 0x00, 0x00, // category
    0x06, 0x00, 0x00, 0x00, // kind
    0x00, 0x00, 0x00, 0x80, // expiry
    0x00, 0x00, 0x80, 0xFF, // position.x
    0x01, 0x00, 0x00, 0x00, // position.y
    0x00, 0x00, 0xC0, 0x3F, // position.z
    0xFE, 0xFF, 0xFF, 0x7F, // next
};

// The record's ten fields as their bits, in file order.
void FieldBits(const AiStimulus& r, uint32_t (&bits)[10]) {
    const uint32_t values[10] = {uint32_t(r.sourceId),
                                 uint32_t(r.secondId),
                                 std::bit_cast<uint32_t>(r.radius),
                                 uint32_t(r.category),
                                 uint32_t(r.kind),
                                 std::bit_cast<uint32_t>(r.expiry),
                                 std::bit_cast<uint32_t>(r.position.x),
                                 std::bit_cast<uint32_t>(r.position.y),
                                 std::bit_cast<uint32_t>(r.position.z),
                                 uint32_t(r.next)};
    std::memcpy(bits, values, sizeof(bits));
}

TEST_F(AiStimulusTest, SavesFortyBytesAndRestoresEveryFieldBitForBit) {
    BinaryBuffer image;
    image.WriteValue(uint8_t(0xAB)); // what came before in the image stays
    ASSERT_TRUE(OddRecord().Save(image));
    ASSERT_EQ(image.GetSize(), 1u + AiStimulus::kRecordSize);
    EXPECT_EQ(image.GetData()[0], 0xAB);
    EXPECT_EQ(std::memcmp(image.GetData() + 1, kOddRecordBytes, sizeof(kOddRecordBytes)), 0);

    ASSERT_TRUE(image.SetReadPos(1));
    AiStimulus restored;
    ASSERT_TRUE(restored.Restore(image));
    EXPECT_EQ(image.GetRemaining(), 0u);
    uint32_t want[10];
    uint32_t got[10];
    FieldBits(OddRecord(), want);
    FieldBits(restored, got);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], want[i]) << "field " << i;
}

TEST_F(AiStimulusTest, ShortReadsTakeOnlyTheFieldsThatAreWhole) {
    AiStimulus old;
    old.sourceId = 77;
    old.secondId = 78;
    old.radius = 9.0f;
    old.category = 2;
    old.kind = 3;
    old.expiry = 120.0f;
    old.position = Vec3{-1.0f, -2.0f, -3.0f};
    old.next = 5;
    uint32_t oldBits[10];
    uint32_t savedBits[10];
    FieldBits(old, oldBits);
    FieldBits(OddRecord(), savedBits);
    constexpr int kKindField = 4;

    for (uint32_t size : {0u, 3u, 4u, 15u, 16u, 19u, 20u, 26u, 36u, 39u, 40u}) {
        SCOPED_TRACE(testing::Message() << size << " bytes");
        BinaryBuffer image;
        ASSERT_TRUE(image.Write(kOddRecordBytes, size));
        AiStimulus record = old;
        EXPECT_EQ(record.Restore(image), size == AiStimulus::kRecordSize);
        EXPECT_EQ(image.GetReadPos(), size / 4 * 4);
        uint32_t got[10];
        FieldBits(record, got);
        for (uint32_t i = 0; i < 10; ++i) {
            const bool whole = (i + 1) * 4 <= size;
            const uint32_t expected = whole ? savedBits[i] : (i == kKindField ? 0u : oldBits[i]);
            EXPECT_EQ(got[i], expected) << "field " << i;
        }
    }
}

// The slots in the order a walk from the head visits those in use at now.
std::vector<float> WalkRadii(float now) {
    std::vector<float> radii;
    int32_t slot = AiStimuli::Head();
    for (int32_t steps = 0; slot != -1 && steps < AiStimuli::kSlots; ++steps) {
        const AiStimulus& stimulus = AiStimuli::Get(slot);
        if (AiStimuli::IsActive(stimulus, now)) radii.push_back(stimulus.radius);
        slot = stimulus.next;
    }
    EXPECT_EQ(slot, -1) << "the list does not end";
    return radii;
}

TEST_F(AiStimulusTest, TheListWalksNewestFirstKeepsARefreshedPlaceAndDropsExpiredSlots) {
    AiStimuli::Clear();
    const auto def = MakeDef("noise_maker", JournalEntity::s_classInfo);
    BaseEntity* a = Spawn(*def, "a");
    BaseEntity* b = Spawn(*def, "b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(AiStimuli::Head(), -1);

    ASSERT_TRUE(AiStimuli::Add(a, Vec3{}, 1.0f, 1, 2.0f, 2, 10.0f));
    ASSERT_TRUE(AiStimuli::Add(b, Vec3{}, 2.0f, 1, 5.0f, 2, 10.0f));
    ASSERT_TRUE(AiStimuli::Add(nullptr, Vec3{}, 3.0f, 4, 5.0f, 0, 10.5f));
    EXPECT_EQ(WalkRadii(10.5f), (std::vector<float>{3.0f, 2.0f, 1.0f}));

    // The same source and kind again: the slot and its place are reused.
    ASSERT_TRUE(AiStimuli::Add(a, Vec3{}, 4.0f, 1, 2.0f, 2, 11.0f));
    EXPECT_EQ(WalkRadii(11.0f), (std::vector<float>{3.0f, 2.0f, 4.0f}));
    const AiStimulus* found = AiStimuli::FindForSource(a->m_id.value, 2, 11.0f);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->radius, 4.0f);
    EXPECT_EQ(AiStimuli::FindForSource(a->m_id.value, 3, 11.0f), nullptr); // another kind
    EXPECT_EQ(AiStimuli::FindForSource(-1, 0, 11.0f), nullptr);           // no source never matches
    EXPECT_EQ(AiStimuli::FindOrAllocate(a->m_id.value, 2, 11.0f), int32_t(found - &AiStimuli::Get(0)));

    // At 13.5 a's stimulus has expired: no longer found, skipped by the walk,
    // and unlinked when the next one is recorded.
    EXPECT_EQ(AiStimuli::FindForSource(a->m_id.value, 2, 13.5f), nullptr);
    EXPECT_EQ(WalkRadii(13.5f), (std::vector<float>{3.0f, 2.0f}));
    ASSERT_TRUE(AiStimuli::Add(a, Vec3{}, 5.0f, 1, 2.0f, 2, 13.5f));
    int32_t linked = 0;
    for (int32_t slot = AiStimuli::Head(); slot != -1 && linked <= AiStimuli::kSlots;
         slot = AiStimuli::Get(slot).next)
        ++linked;
    EXPECT_EQ(linked, 3);
    EXPECT_EQ(WalkRadii(13.5f), (std::vector<float>{5.0f, 3.0f, 2.0f}));

    // A full list: no slot for a new pair, the slot of a recorded pair still.
    while (AiStimuli::CountActive(13.5f) < AiStimuli::kSlots)
        ASSERT_TRUE(AiStimuli::Add(nullptr, Vec3{}, 9.0f, 1, 1.0f, 0, 13.5f));
    EXPECT_EQ(AiStimuli::FindOrAllocate(-1, 0, 13.5f), -1);
    EXPECT_EQ(AiStimuli::FindOrAllocate(a->m_id.value, 1, 13.5f), -1);
    EXPECT_NE(AiStimuli::FindOrAllocate(a->m_id.value, 2, 13.5f), -1);
    EXPECT_EQ(WalkRadii(13.5f).size(), size_t(AiStimuli::kSlots));

    AiStimuli::Clear();
    EXPECT_EQ(AiStimuli::Head(), -1);
    EXPECT_EQ(AiStimuli::CountActive(0.0f), 0);
}

} // namespace
} // namespace kyv::ai::entitytest

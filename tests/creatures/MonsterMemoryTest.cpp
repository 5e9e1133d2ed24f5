// The creature memories over plain entities of the test world: the entity
// memory's capacity, forgetting, tracking and second-hand reports, the sound
// ring's overwrite and expiry, the attention list's overwrite and blend, and
// the three save layouts byte for byte with the refused and cut records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CreatureTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Timer.h"
#include "creatures/monsters/MonsterMemory.h"
#include "world/entity/BaseEntity.h"

namespace kyv::game {
namespace {

// Exercises three memories that a creature keeps: entities it knows, sounds it heard and points
// that draw its attention. Each test sets the global game clock, feeds a memory held on the stack
// with entities spawned from this one definition, and reads the entries back by entity or by
// index. Times are absolute, so expected expiries and notice times follow from the clock at the
// moment of the call. The save tests write into a byte buffer, check fields at fixed offsets and
// restore into a second object, which pins the layout as well as the round trip.
constexpr const char* kMemoryDefs = R"(
Def = {
  thing = { class = "BaseEntity" },
}
)";

// Helpers shared by the tests: spawning, clock setting and reading of saved bytes. Several tests
// rely on entities spawned later having higher ids, since the entity memory keeps its entries
// sorted by id.
class MonsterMemoryTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kMemoryDefs; }

    // Uses EXPECT, as a fatal assertion cannot stand in a function that returns a value; a failed
    // spawn is reported and comes back as null.
    ai::BaseEntity* Thing(const Vec3& position = Vec3{}) {
        ai::BaseEntity* entity = m_container->SpawnEntityByDefName(nullptr, "thing");
        EXPECT_NE(entity, nullptr);
        if (entity != nullptr) entity->SetPos(position);
        return entity;
    }
    static void At(float time) { GetGameTimer().SetGameTime(time); }

    // The little-endian value of type T at offset of the image.
    template <class T> static T ValueAt(const BinaryBuffer& image, uint32_t offset) {
        // Copied with memcpy because saved fields may sit at unaligned offsets, such as a float at
        // offset 6. A read past the end fails the test and yields zero instead of touching memory
        // outside the image.
        T value{};
        EXPECT_LE(offset + sizeof(T), image.GetSize());
        if (offset + sizeof(T) <= image.GetSize()) std::memcpy(&value, image.GetData() + offset, sizeof(T));
        return value;
    }
    // Three floats packed at +0, +4 and +8, compared exactly: the values used are stored and
    // loaded without arithmetic.
    static void ExpectVec3At(const BinaryBuffer& image, uint32_t offset, const Vec3& v) {
        EXPECT_EQ(ValueAt<float>(image, offset), v.x) << offset;
        EXPECT_EQ(ValueAt<float>(image, offset + 4), v.y) << offset;
        EXPECT_EQ(ValueAt<float>(image, offset + 8), v.z) << offset;
    }
    static void Bytes(BinaryBuffer& image, const std::vector<int32_t>& words) {
        for (int32_t word : words) image.WriteValue(word);
    }
};

// --- EntityMemory -----------------------------------------------------------------------------

TEST_F(MonsterMemoryTest, AFullMemoryDropsANewEntityButStillUpdatesAPresentOne) {
    EntityMemory memory;
    std::vector<ai::BaseEntity*> things;
    // One entity more than the memory holds; the last one stays unreported until the memory is
    // full.
    for (int32_t i = 0; i < EntityMemory::kCapacity + 1; ++i) things.push_back(Thing(Vec3{float(i), 0, 0}));
    At(1.0f);
    // Reported in reverse order: the entries still come out sorted by id.
    for (int32_t i = EntityMemory::kCapacity - 1; i >= 0; --i)
        memory.Update(Vec3{float(i), 0, 0}, things[i], true, false);
    ASSERT_EQ(memory.GetCount(), EntityMemory::kCapacity);
    for (int32_t i = 1; i < memory.GetCount(); ++i)
        EXPECT_LT(memory.GetEntryAt(i - 1).id.value, memory.GetEntryAt(i).id.value);

    At(2.0f);
    // A full memory evicts nobody: the newcomer is dropped, although its report is newer than
    // every entry held.
    memory.Update(Vec3{9, 9, 9}, things[EntityMemory::kCapacity], true, false);
    EXPECT_EQ(memory.GetCount(), EntityMemory::kCapacity);
    EXPECT_EQ(memory.Find(things[EntityMemory::kCapacity]), -1);
    EXPECT_EQ(memory.GetEntry(things[EntityMemory::kCapacity]), nullptr);

    // Marked lost first, so that the next update can be seen to clear the mark as well as move
    // both positions. SetLost and GetSecondFlag work on the same flag as the entry's field lost.
    memory.SetLost(things[3]);
    ASSERT_TRUE(memory.GetSecondFlag(things[3]));
    memory.Update(Vec3{7, 7, 7}, things[3], true, false);
    const EntityMemoryEntry* entry = memory.GetEntry(things[3]);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->lastKnownPos, (Vec3{7, 7, 7}));
    EXPECT_EQ(entry->lastSeenPos, (Vec3{7, 7, 7}));
    EXPECT_EQ(entry->lastUpdateTime, 2.0f);
    EXPECT_FALSE(entry->lost);
    EXPECT_EQ(memory.GetCount(), EntityMemory::kCapacity);
}

TEST_F(MonsterMemoryTest, SquadReportsAreNotSightingsAndDelayedOnesAreNoticedLater) {
    EntityMemory memory;
    ai::BaseEntity* enemy = Thing();
    ai::BaseEntity* stranger = Thing();
    // The lowest float stands for never seen, so an entity without an entry compares as older than
    // any real time. Queries on a stranger give defaults and do not fail.
    EXPECT_EQ(memory.GetLastSeenTime(stranger), -3.4028235e38f);
    EXPECT_EQ(memory.GetLastPos(stranger), Vec3{});
    EXPECT_FALSE(memory.GetSecondFlag(stranger));

    At(10.0f);
    memory.Update(Vec3{1, 2, 3}, enemy, false, true); // a squad mate's report, delayed
    // The entry exists but its seen time is still the lowest float; only GetEntry tells a reported
    // entity from an unknown one.
    EXPECT_EQ(memory.GetLastSeenTime(enemy), -3.4028235e38f);
    ASSERT_NE(memory.GetEntry(enemy), nullptr);
    // A delayed report is noticed half a second later: 10 + 0.5.
    EXPECT_EQ(memory.GetEntry(enemy)->noticeTime, 10.5f);
    EXPECT_EQ(memory.GetEntry(enemy)->lastKnownPos, (Vec3{1, 2, 3}));

    At(10.2f);
    memory.Update(Vec3{4, 5, 6}, enemy, false, true); // still delayed: the notice time stays
    // Restarting the delay would give 10.7. Keeping the first time matters, because repeated
    // reports could otherwise put off the notice without end.
    EXPECT_EQ(memory.GetEntry(enemy)->noticeTime, 10.5f);
    EXPECT_EQ(memory.GetLastSeenTime(enemy), -3.4028235e38f);
    memory.Update(Vec3{4, 5, 6}, enemy, true, false); // seen first-hand: noticed now
    EXPECT_EQ(memory.GetEntry(enemy)->noticeTime, 10.2f);
    EXPECT_EQ(memory.GetLastSeenTime(enemy), 10.2f);
    EXPECT_EQ(memory.GetLastPos(enemy), (Vec3{4, 5, 6}));
}

TEST_F(MonsterMemoryTest, UpkeepForgetsOldUnpinnedRemovedAndVanishedEntities) {
    struct Case {
        const char* name;
        bool pinned;
        bool removed;
        float upkeepTime;
        bool kept;
    };
    // An unpinned entry is dropped when its age exceeds 60 s, so exactly 60 is kept. Pinning lifts
    // the age limit but does not protect an entry whose entity is removed.
    const Case cases[] = {
        {"unpinned at 60 s", false, false, 60.0f, true},
        {"unpinned past 60 s", false, false, 60.25f, false},
        {"pinned long past 60 s", true, false, 500.0f, true},
        {"pinned but removed", true, true, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row left the clock as late as 500, so it goes back to 0 before the report;
        // the upkeep time then equals the age of the entry.
        At(0.0f);
        EntityMemory memory;
        ai::BaseEntity* entity = Thing();
        memory.Update(Vec3{}, entity, true, false);
        if (c.pinned) memory.SetFirstFlag(entity);
        // No deletions are flushed here, so this row is about an entity marked as removed, unlike
        // the block below, where the id stops resolving.
        if (c.removed) entity->Remove();
        At(c.upkeepTime);
        memory.Refresh();
        EXPECT_EQ(memory.GetCount(), c.kept ? 1 : 0);
    }

    // An id that no longer resolves goes too, and the entries after it move up.
    At(0.0f);
    EntityMemory memory;
    ai::BaseEntity* first = Thing();
    ai::BaseEntity* second = Thing();
    memory.Update(Vec3{}, first, true, false);
    memory.Update(Vec3{}, second, true, false);
    // Kept as a value for the final check. Once the deletions are flushed, the pointer to the
    // first entity must not be used again.
    const ai::EntityId secondId = second->m_id;
    first->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    memory.Refresh();
    ASSERT_EQ(memory.GetCount(), 1);
    EXPECT_EQ(memory.GetEntryAt(0).id, secondId);
}

TEST_F(MonsterMemoryTest, TheLastKnownPositionTracksTheEntityForOneSecondAfterASighting) {
    EntityMemory memory;
    ai::BaseEntity* enemy = Thing(Vec3{1, 0, 0});
    ai::BaseEntity* reported = Thing(Vec3{5, 0, 0});
    At(3.0f);
    memory.Update(Vec3{1, 0, 0}, enemy, true, false);
    // A second-hand report at the same moment, as a control: it shows that tracking hangs on a
    // sighting and not on a fresh update.
    memory.Update(Vec3{5, 0, 0}, reported, false, false);

    enemy->SetPos(Vec3{2, 0, 0});
    reported->SetPos(Vec3{6, 0, 0});
    // Exactly one second after the sighting still counts, so the known position follows the entity
    // to x = 2.
    At(4.0f);
    memory.Refresh();
    EXPECT_EQ(memory.GetEntry(enemy)->lastKnownPos, (Vec3{2, 0, 0}));
    // Refresh moves only the known position; the seen position stays where the sighting took
    // place.
    EXPECT_EQ(memory.GetEntry(enemy)->lastSeenPos, (Vec3{1, 0, 0}));
    EXPECT_EQ(memory.GetEntry(reported)->lastKnownPos, (Vec3{5, 0, 0})); // never seen: not tracked

    enemy->SetPos(Vec3{3, 0, 0});
    At(4.1f);
    memory.Refresh();
    // 1.1 s after the sighting tracking has ended, so the entry keeps x = 2 while the entity
    // already stands at 3.
    EXPECT_EQ(memory.GetEntry(enemy)->lastKnownPos, (Vec3{2, 0, 0}));
}

TEST_F(MonsterMemoryTest, TheMostRecentEntryIsTheFirstWithTheLatestUpdateAboveZero) {
    EntityMemory memory;
    EXPECT_EQ(memory.GetMostRecent(), nullptr);
    ai::BaseEntity* a = Thing();
    ai::BaseEntity* b = Thing();
    ai::BaseEntity* c = Thing();
    At(0.0f);
    memory.Update(Vec3{}, a, true, false);
    EXPECT_EQ(memory.GetMostRecent(), nullptr); // a time of 0 does not count
    At(2.0f);
    // Reported in the order c, b at the same time, so a choice by order of arrival would give c.
    // The scan runs in id order and keeps the first of equals, hence b.
    memory.Update(Vec3{}, c, true, false);
    memory.Update(Vec3{}, b, true, false);
    const EntityMemoryEntry* recent = memory.GetMostRecent();
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->id, b->m_id); // b sorts before c
}

// --- SoundMemory ------------------------------------------------------------------------------

TEST_F(MonsterMemoryTest, TheNinthSoundOverwritesTheFirstAndSoundsExpireAfterFiveSeconds) {
    SoundMemory sounds;
    ai::BaseEntity* enemy = Thing(Vec3{20, 0, 0});
    ai::BaseEntity* other = Thing(Vec3{20, 0, 0});
    At(1.0f);
    // The sound lies at the origin while its source stands at x = 20, so a lookup by the entity's
    // own position cannot match it by accident.
    sounds.Add(Vec3{0, 0, 0}, enemy);
    // Fills the other slots, which brings the write index round to 0, and puts the sounds of the
    // second entity far away at x = 100.
    for (int32_t i = 1; i < SoundMemory::kCapacity; ++i) sounds.Add(Vec3{100, 0, 0}, other);
    EXPECT_EQ(sounds.GetWriteIndex(), 0);
    EXPECT_TRUE(sounds.IsNear(enemy, Vec3{4.9f, 0, 0}));
    // The radius of 5 is exclusive: 4.9 is near, 5.0 is not.
    EXPECT_FALSE(sounds.IsNear(enemy, Vec3{5.0f, 0, 0}));
    // A sound by another source lies right at this point; nearness is judged only among the sounds
    // of the entity asked about.
    EXPECT_FALSE(sounds.IsNear(other, Vec3{0, 0, 0}));

    sounds.AddAtEntity(enemy); // the ninth: overwrites the first
    EXPECT_EQ(sounds.GetWriteIndex(), 1);
    // AddAtEntity takes the position from the entity, here x = 20, where Add takes it from the
    // caller.
    EXPECT_EQ(sounds.GetEntryAt(0).position, (Vec3{20, 0, 0}));
    // Sounds last five seconds: 1 + 5.
    EXPECT_EQ(sounds.GetEntryAt(0).expiry, 6.0f);
    EXPECT_FALSE(sounds.IsNear(enemy, Vec3{0, 0, 0}));
    EXPECT_TRUE(sounds.IsNearEntity(enemy));

    At(5.99f);
    EXPECT_TRUE(sounds.IsNearEntity(enemy));
    // The expiry itself is already too late: 5.99 is heard, 6.0 is not.
    At(6.0f);
    EXPECT_FALSE(sounds.IsNearEntity(enemy));
}

// --- AttentionList ----------------------------------------------------------------------------

TEST_F(MonsterMemoryTest, TheFifthAttentionEntryOverwritesTheFourth) {
    AttentionList list;
    At(1.0f);
    // Five points with x from 0 to 4 go into four slots. A full list reuses its last slot, so
    // slots 0 to 2 keep 0, 1 and 2 and slot 3 ends up with 4.
    for (int32_t i = 0; i < 5; ++i) list.Add(Vec3{float(i), 0, 0}, 0.5f, kAttentionPoint, nullptr, 2.0f);
    ASSERT_EQ(list.GetCount(), AttentionList::kCapacity);
    EXPECT_EQ(list.GetEntryAt(0).point, (Vec3{0, 0, 0}));
    EXPECT_EQ(list.GetEntryAt(2).point, (Vec3{2, 0, 0}));
    EXPECT_EQ(list.GetEntryAt(3).point, (Vec3{4, 0, 0}));
    EXPECT_EQ(list.GetEntryAt(3).id, ai::kNoEntity);
    // The last argument is a duration, stored as an absolute time: 1 + 2.
    EXPECT_EQ(list.GetEntryAt(3).expiry, 3.0f);

    // A point for no entity replaces no other point held without one.
    AttentionList points;
    points.Add(Vec3{1, 0, 0}, 0.5f, kAttentionPoint, nullptr, 2.0f);
    // Entries for the same entity replace each other, but having no entity is not an identity: two
    // such points must both stay.
    points.AddEntityPoint(nullptr, Vec3{2, 0, 0}, 0.5f);
    ASSERT_EQ(points.GetCount(), 2);
    EXPECT_EQ(points.GetEntryAt(0).point, (Vec3{1, 0, 0}));
}

TEST_F(MonsterMemoryTest, TheBlendWeighsTheDirectionsAndDropsExpiredAndVanishedEntries) {
    AttentionList list;
    // Filled with junk so that an empty list is shown to write zeros to both outputs instead of
    // leaving them alone.
    Vec3 direction{9, 9, 9};
    float total = 7.0f;
    list.BlendDirection(Vec3{}, direction, total);
    EXPECT_EQ(direction, Vec3{});
    EXPECT_EQ(total, 0.0f);

    ai::BaseEntity* watched = Thing(Vec3{0, 0, -10});
    // The box runs from y 0 to 2, so its centre lies 1 above the entity's position; that centre is
    // what the entry stores.
    watched->SetLocalBounds(Vec3{-1, 0, -1}, Vec3{1, 2, 1});
    ai::BaseEntity* passing = Thing(Vec3{10, 0, 0});
    At(1.0f);
    list.AddEntity(watched, 0.5f, 10.0f);
    EXPECT_EQ(list.GetEntryAt(0).point, (Vec3{0, 1, -10})); // its box's centre
    list.AddEntityPoint(passing, Vec3{10, 0, 0}, 0.5f);
    // Adding the entity again takes out the old entry and appends the new one, so the point moves
    // to the front. The blend goes through the list in order, which makes this matter.
    list.AddEntity(watched, 0.5f, 10.0f); // replaces its own entry, now after the point
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetEntryAt(0).kind, kAttentionPoint);
    EXPECT_EQ(list.GetEntryAt(1).kind, kAttentionEntity);

    // Lowers the box centre to y = 0, so the direction from the origin becomes exactly -Z. The
    // point stored when it was added, at y = 1, would tilt the result and fail the check on y.
    watched->SetPos(Vec3{0, -1, -10}); // the entity entry follows its entity
    list.BlendDirection(Vec3{}, direction, total);
    // +X at 0.5, then -Z at 0.5: normalise((1, 0, 0) x 0.5 + (0, 0, -1) x 0.5).
    EXPECT_NEAR(direction.x, 0.70710677f, 1e-5f);
    EXPECT_NEAR(direction.y, 0.0f, 1e-6f);
    EXPECT_NEAR(direction.z, -0.70710677f, 1e-5f);
    // The total is not the plain sum of 1: the second weight fills half of what the first left
    // open, 0.5 + 0.5 x 0.5.
    EXPECT_FLOAT_EQ(total, 0.75f);
    // A point added through AddEntityPoint is used up by one blend, while the timed entity entry
    // stays until it expires or its entity goes.
    ASSERT_EQ(list.GetCount(), 1); // the point took part once
    EXPECT_EQ(list.GetEntryAt(0).id, watched->m_id);

    watched->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    // The entity no longer exists, so its entry is dropped during the blend, and the outputs
    // return to zero as for an empty list.
    list.BlendDirection(Vec3{}, direction, total);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(direction, Vec3{});
    EXPECT_EQ(total, 0.0f);
}

// --- Save layouts -----------------------------------------------------------------------------

TEST_F(MonsterMemoryTest, TheEntityMemoryIsSavedAs42BytesAnEntryAndReadBack) {
    EntityMemory memory;
    ai::BaseEntity* a = Thing();
    ai::BaseEntity* b = Thing();
    At(2.0f);
    memory.Update(Vec3{1, 2, 3}, a, true, false);
    At(3.0f);
    memory.Update(Vec3{4, 5, 6}, b, false, true);
    memory.SetFirstFlag(a);
    memory.SetLost(b);
    b->SetPos(Vec3{7, 8, 9});
    // A second-hand report renews the update time to 3 and the known position, but leaves the seen
    // time and the notice time at 2 and the seen position at (1, 2, 3).
    memory.Update(Vec3{7, 8, 9}, a, false, false); // a: known at 7,8,9, seen at 1,2,3
    memory.SetLost(b);

    BinaryBuffer image;
    ASSERT_TRUE(memory.SaveState(image));
    ASSERT_EQ(image.GetSize(), 4u + 2u * 42u);
    EXPECT_EQ(ValueAt<int32_t>(image, 0), 2);
    struct Expected {
        uint8_t pinned, lost;
        float update, seen, notice;
        Vec3 known, seenPos;
        int32_t id;
    };
    // In id order, a before b. The second row was never seen, so its seen time is the lowest
    // float, and its notice time is 3 + 0.5. Its known position stays at the reported (4, 5, 6)
    // although the entity has moved since.
    const Expected expected[] = {
        {1, 0, 3.0f, 2.0f, 2.0f, Vec3{7, 8, 9}, Vec3{1, 2, 3}, a->m_id.value},
        {0, 1, 3.0f, -3.4028235e38f, 3.5f, Vec3{4, 5, 6}, Vec3{4, 5, 6}, b->m_id.value},
    };
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // A 4-byte count, then packed entries without padding: two flag bytes, three floats from
        // +2, two vectors at +14 and +26, and the id at +38, which ends at 42. The floats are
        // therefore unaligned.
        const uint32_t base = 4 + i * 42;
        EXPECT_EQ(ValueAt<uint8_t>(image, base + 0), expected[i].pinned);
        EXPECT_EQ(ValueAt<uint8_t>(image, base + 1), expected[i].lost);
        EXPECT_EQ(ValueAt<float>(image, base + 2), expected[i].update);
        EXPECT_EQ(ValueAt<float>(image, base + 6), expected[i].seen);
        EXPECT_EQ(ValueAt<float>(image, base + 10), expected[i].notice);
        ExpectVec3At(image, base + 14, expected[i].known);
        ExpectVec3At(image, base + 26, expected[i].seenPos);
        EXPECT_EQ(ValueAt<int32_t>(image, base + 38), expected[i].id);
    }

    EntityMemory restored;
    ASSERT_TRUE(restored.RestoreState(image));
    // Nothing may be left unread, since data saved behind this record would otherwise be read from
    // the wrong place.
    EXPECT_EQ(image.GetRemaining(), 0u);
    ASSERT_EQ(restored.GetCount(), 2);
    EXPECT_TRUE(restored.GetEntry(a)->pinned);
    EXPECT_TRUE(restored.GetSecondFlag(b));
    EXPECT_EQ(restored.GetLastSeenTime(b), -3.4028235e38f);
    EXPECT_EQ(restored.GetEntry(a)->lastKnownPos, (Vec3{7, 8, 9}));
    EXPECT_EQ(restored.GetLastPos(a), (Vec3{1, 2, 3}));
    EXPECT_EQ(restored.GetEntry(b)->noticeTime, 3.5f);
}

TEST_F(MonsterMemoryTest, TheSoundMemoryIsSaved164BytesAndReadBack) {
    SoundMemory sounds;
    ai::BaseEntity* source = Thing();
    At(4.0f);
    sounds.Add(Vec3{1, 2, 3}, source);
    sounds.Add(Vec3{4, 5, 6}, nullptr);
    BinaryBuffer image;
    ASSERT_TRUE(sounds.SaveState(image));
    // The whole ring is written however few sounds it holds: 4 + 8 x 20 = 164. The leading word is
    // the write index and not a count.
    ASSERT_EQ(image.GetSize(), SoundMemory::kSaveSize);
    ASSERT_EQ(SoundMemory::kSaveSize, 164u);
    EXPECT_EQ(ValueAt<int32_t>(image, 0), 2);
    EXPECT_EQ(ValueAt<int32_t>(image, 4), source->m_id.value);
    EXPECT_EQ(ValueAt<float>(image, 8), 9.0f);
    ExpectVec3At(image, 12, Vec3{1, 2, 3});
    // A sound without a source is saved with id -1, the same as an unused slot; only the expiry
    // and the position tell them apart.
    EXPECT_EQ(ValueAt<int32_t>(image, 24), -1);
    ExpectVec3At(image, 32, Vec3{4, 5, 6});
    // Slot 7 starts at 4 + 7 x 20 = 144. Unused slots have fixed contents, so equal memories give
    // equal bytes.
    EXPECT_EQ(ValueAt<int32_t>(image, 4 + 7 * 20), -1); // an entry never written
    EXPECT_EQ(ValueAt<float>(image, 4 + 7 * 20 + 4), 0.0f);

    SoundMemory restored;
    ASSERT_TRUE(restored.RestoreState(image));
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_EQ(restored.GetWriteIndex(), 2);
    EXPECT_EQ(restored.GetEntryAt(0).id, source->m_id);
    EXPECT_EQ(restored.GetEntryAt(0).expiry, 9.0f);
    EXPECT_TRUE(restored.IsNear(source, Vec3{1, 2, 3}));
}

TEST_F(MonsterMemoryTest, TheAttentionListIsSavedAs28BytesAnEntryThroughItsMemberSerializer) {
    AttentionList list;
    ai::BaseEntity* watched = Thing(Vec3{0, 0, -4});
    At(1.0f);
    list.Add(Vec3{1, 2, 3}, 0.25f, kAttentionPoint, nullptr, 2.0f);
    list.AddEntity(watched, 0.75f, 0.5f);

    BinaryBuffer image;
    // The serializer reaches the list through the context, which carries the owning entity and a
    // pointer to the member. Restoring needs a second context aimed at the other list.
    const ai::DataDescContext<ai::BaseEntity> context{watched, &list, nullptr};
    ASSERT_TRUE(g_attentionListSerializer.Save(context, image));
    // Each entry holds the kind, a vector, the id, the expiry and the weight: 4 + 12 + 4 + 4 + 4 =
    // 28. The first starts at 4, the second at 32.
    ASSERT_EQ(image.GetSize(), 4u + 2u * 28u);
    EXPECT_EQ(ValueAt<int32_t>(image, 0), 2);
    EXPECT_EQ(ValueAt<int32_t>(image, 4), kAttentionPoint);
    ExpectVec3At(image, 8, Vec3{1, 2, 3});
    EXPECT_EQ(ValueAt<int32_t>(image, 20), -1);
    EXPECT_EQ(ValueAt<float>(image, 24), 3.0f);
    EXPECT_EQ(ValueAt<float>(image, 28), 0.25f);
    EXPECT_EQ(ValueAt<int32_t>(image, 32), kAttentionEntity);
    ExpectVec3At(image, 36, Vec3{0, 0, -4});
    EXPECT_EQ(ValueAt<int32_t>(image, 48), watched->m_id.value);
    // 1 + 0.5, the absolute time. A restored list therefore relies on the game clock being
    // restored along with it.
    EXPECT_EQ(ValueAt<float>(image, 52), 1.5f);
    EXPECT_EQ(ValueAt<float>(image, 56), 0.75f);

    AttentionList restored;
    const ai::DataDescContext<ai::BaseEntity> restoreContext{watched, &restored, nullptr};
    ASSERT_TRUE(g_attentionListSerializer.Restore(restoreContext, image));
    EXPECT_EQ(image.GetRemaining(), 0u);
    ASSERT_EQ(restored.GetCount(), 2);
    EXPECT_EQ(restored.GetEntryAt(1).id, watched->m_id);
    EXPECT_EQ(restored.GetEntryAt(1).expiry, 1.5f);
    EXPECT_EQ(restored.GetEntryAt(0).weight, 0.25f);
}

TEST_F(MonsterMemoryTest, CorruptRecordsAreRefusedAndLeaveTheMemoryAsItWas) {
    ai::BaseEntity* entity = Thing();
    At(1.0f);
    // The three memories live across all rows and start with one known entry each, so damage done
    // by any refused restore would still show at the end.
    EntityMemory memory;
    memory.Update(Vec3{1, 1, 1}, entity, true, false);
    SoundMemory sounds;
    sounds.Add(Vec3{2, 2, 2}, entity);
    AttentionList list;
    list.Add(Vec3{3, 3, 3}, 1.0f, kAttentionPoint, entity, 1.0f);

    struct Case {
        const char* name;
        int which; // 0 entity memory, 1 sounds, 2 attention
        int32_t value;
    };
    // Each value lies just past the limit or below zero. The count or index has to be checked
    // before it is used, as it would otherwise reach beyond the fixed arrays.
    const Case cases[] = {
        {"17 entities", 0, 17},       {"negative entity count", 0, -1}, {"write index 8", 1, 8},
        {"negative write index", 1, -1}, {"5 attention entries", 2, 5},   {"negative attention count", 2, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BinaryBuffer image;
        image.WriteValue(c.value);
        // Enough data behind the value that only the value can be refused.
        for (int32_t i = 0; i < 300; ++i) image.WriteValue(int32_t(0));
        bool restored = true;
        if (c.which == 0) restored = memory.RestoreState(image);
        if (c.which == 1) restored = sounds.RestoreState(image);
        if (c.which == 2) restored = list.RestoreState(image);
        EXPECT_FALSE(restored);
    }
    ASSERT_EQ(memory.GetCount(), 1);
    // The filler is zeros, so a restore that copied entries before refusing would have turned
    // these positions into the origin.
    EXPECT_EQ(memory.GetEntryAt(0).lastKnownPos, (Vec3{1, 1, 1}));
    EXPECT_EQ(sounds.GetWriteIndex(), 1);
    EXPECT_EQ(sounds.GetEntryAt(0).position, (Vec3{2, 2, 2}));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetEntryAt(0).point, (Vec3{3, 3, 3}));
}

TEST_F(MonsterMemoryTest, ACutRecordKeepsTheWholeEntriesItHoldsAndDoesNotFail) {
    ai::BaseEntity* a = Thing();
    ai::BaseEntity* b = Thing();
    At(1.0f);
    EntityMemory memory;
    memory.Update(Vec3{1, 0, 0}, a, true, false);
    memory.Update(Vec3{2, 0, 0}, b, true, false);
    BinaryBuffer saved;
    ASSERT_TRUE(memory.SaveState(saved));

    struct Case {
        uint32_t size;
        int32_t count; // -1: unchanged (the old memory's single entry)
    };
    // The saved count is 2 in each image that holds it. With less than 4 bytes there is no count
    // and the memory stays untouched; 4 + 41 holds no whole entry, 4 + 42 and 4 + 83 hold one, 4 +
    // 84 both.
    const Case cases[] = {{0, -1}, {3, -1}, {4, 0}, {4 + 41, 0}, {4 + 42, 1}, {4 + 83, 1}, {4 + 84, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        BinaryBuffer image;
        image.Write(saved.GetData(), c.size);
        EntityMemory restored;
        // An entry from before, so that an untouched memory can be told from one that was emptied
        // or overwritten.
        restored.Update(Vec3{5, 5, 5}, a, false, false);
        EXPECT_TRUE(restored.RestoreState(image));
        // A partial entry is left unread: of 87 bytes, 4 + 42 are taken and 83 % 42 = 41 remain.
        // An image shorter than the count is not consumed at all.
        EXPECT_EQ(image.GetRemaining(), c.size >= 4 ? (c.size - 4) % 42 : c.size);
        if (c.count < 0) {
            ASSERT_EQ(restored.GetCount(), 1);
            EXPECT_EQ(restored.GetEntryAt(0).lastKnownPos, (Vec3{5, 5, 5}));
        } else {
            ASSERT_EQ(restored.GetCount(), c.count);
            if (c.count > 0) {
                EXPECT_EQ(restored.GetEntryAt(0).lastKnownPos, (Vec3{1, 0, 0}));
            }
        }
    }

    // The sound ring takes the write index and the whole entries there are.
    SoundMemory sounds;
    sounds.Add(Vec3{1, 0, 0}, a);
    sounds.Add(Vec3{2, 0, 0}, b);
    BinaryBuffer soundImage;
    ASSERT_TRUE(sounds.SaveState(soundImage));
    BinaryBuffer cut;
    // The write index, one whole entry and half of the second.
    cut.Write(soundImage.GetData(), 4 + 20 + 10);
    SoundMemory restoredSounds;
    restoredSounds.Add(Vec3{7, 0, 0}, nullptr);
    restoredSounds.Add(Vec3{8, 0, 0}, nullptr);
    restoredSounds.Add(Vec3{9, 0, 0}, nullptr);
    EXPECT_TRUE(restoredSounds.RestoreState(cut));
    // The index comes from the image, 2 and not the 3 reached by the adds above, although only one
    // entry could be read.
    EXPECT_EQ(restoredSounds.GetWriteIndex(), 2);
    EXPECT_EQ(restoredSounds.GetEntryAt(0).position, (Vec3{1, 0, 0}));
    // Slots without a whole entry in the image keep what they held, unlike the entity memory,
    // whose count shrinks to the entries read.
    EXPECT_EQ(restoredSounds.GetEntryAt(1).position, (Vec3{8, 0, 0}));
}

} // namespace
} // namespace kyv::game

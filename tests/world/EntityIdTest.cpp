// Entity ids and lists: slots, serials, the dense order and stale ids.
#include <gtest/gtest.h>

#include <memory>

#include "EntityTestSupport.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "world/entity/EntityId.h"

namespace kyv::ai::entitytest {
namespace {

// Exercises EntityList directly, with plain entities and no container. An id selects its slot by
// its remainder modulo the capacity of 4096, so ids 4, 4100 and so on share slot 4; the slot
// remembers the full id, which is how an outdated one is told apart.
class EntityListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CloseCvarRegistration();
        CreateLogDispatcher();
    }
    // One entity more than the list can hold, so that the test of a full list has a further one to
    // offer.
    void SetUp() override { m_entities.reset(new BaseEntity[EntityList::kCapacity + 1]); }

    BaseEntity* Entity(int i) { return &m_entities[i]; }

    std::unique_ptr<EntityList> m_list = std::make_unique<EntityList>();
    std::unique_ptr<BaseEntity[]> m_entities;
};

TEST_F(EntityListTest, FillsAllSlotsThenRefusesWithoutChange) {
    for (int i = 0; i < EntityList::kCapacity; ++i) ASSERT_EQ(m_list->Add(Entity(i)).value, i);
    EXPECT_EQ(m_list->Add(Entity(EntityList::kCapacity)), kNoEntity);
    EXPECT_EQ(m_list->GetCount(), EntityList::kCapacity);
    // The refused add must not use up a serial: it stays at the number of successful adds.
    EXPECT_EQ(m_list->GetSerial(), uint32_t(EntityList::kCapacity));
    EXPECT_EQ(m_list->Get(EntityId(7)), Entity(7));
}

TEST_F(EntityListTest, ForcedIdLeavesTheSerialAndIsSkippedByTheNextAdd) {
    for (int i = 0; i < 4; ++i) m_list->Add(Entity(i));
    // 4100 is 4096 + 4, so the forced id takes slot 4, exactly the one the next serial would use.
    ASSERT_TRUE(m_list->AddForceId(Entity(4), EntityId(4100)));
    EXPECT_EQ(m_list->GetSerial(), 4u);
    EXPECT_EQ(m_list->Add(Entity(5)).value, 5); // slot 4 holds 4100
    EXPECT_EQ(m_list->Get(EntityId(4100)), Entity(4));
    // Id 4 leads to the same slot, but the id stored there is 4100, so the lookup finds nothing.
    EXPECT_EQ(m_list->Get(EntityId(4)), nullptr);
}

TEST_F(EntityListTest, ForcedIdOnATakenSlotFailsNamingBothEntities) {
    test::LogCapture log(LOG_ERROR);
    Entity(0)->m_name = "holder";
    Entity(1)->m_name = "newcomer";
    // Set only so that it shows in the message. The holder is printed with id -1 because Add does
    // not write the id into the entity.
    Entity(1)->m_id = EntityId(4096);
    m_list->Add(Entity(0));
    EXPECT_FALSE(m_list->AddForceId(Entity(1), EntityId(4096)));
    // Having no id to force also fails, but without a log line: the single error counted below
    // belongs to the call above.
    EXPECT_FALSE(m_list->AddForceId(Entity(1), kNoEntity));
    EXPECT_EQ(m_list->GetCount(), 1);
    ASSERT_EQ(log.Count(LOG_ERROR), 1);
    EXPECT_EQ(log.Texts()[0],
              "EntityList::AddForceId: adding entity 'Type: 'BaseEntity', id: 4096, def = 'n/a', name = 'newcomer'' "
              "with id '4096' but it's alread used by 'Type: 'BaseEntity', id: -1, def = 'n/a', name = 'holder''");
}

TEST_F(EntityListTest, RemovalMovesTheLastDenseMemberIntoTheHole) {
    struct Case {
        int removed;
        std::vector<int> dense; // entity indices in dense order after the removal
    };
    // Removing 1 from 0 1 2 3 puts the last member, 3, in position 1 and gives 0 3 2. Removing 3
    // itself moves nothing. Dense order is therefore not the order of adding once something has
    // been removed.
    const Case cases[] = {{3, {0, 1, 2}}, {1, {0, 3, 2}}, {0, {3, 1, 2}}};
    for (const Case& c : cases) {
        auto list = std::make_unique<EntityList>();
        for (int i = 0; i < 4; ++i) list->Add(Entity(i));
        list->Remove(EntityId(c.removed));
        list->Remove(EntityId(c.removed)); // a free slot: nothing
        ASSERT_EQ(list->GetCount(), 3) << "removed " << c.removed;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(list->GetAt(i), Entity(c.dense[i])) << "removed " << c.removed << ", position " << i;
            // The moved member's id has to move along with it, or the id at this position would
            // lead to another entity.
            EXPECT_EQ(list->Get(list->GetIdAt(i)), list->GetAt(i));
        }
        EXPECT_EQ(list->Get(EntityId(c.removed)), nullptr);
    }
}

TEST_F(EntityListTest, StaleAndFreeIdsResolveToNothing) {
    // Slot 0 comes round again under id 4096 after 4096 adds and removals.
    for (int i = 0; i <= EntityList::kCapacity; ++i) {
        const EntityId id = m_list->Add(Entity(i % 2));
        // Ids keep rising although the list is empty before each add, so a freed slot is not
        // reused at once.
        ASSERT_EQ(id.value, i);
        if (i < EntityList::kCapacity) m_list->Remove(id);
    }
    EXPECT_EQ(m_list->Get(EntityId(4096)), Entity(0));
    EXPECT_EQ(m_list->Get(EntityId(0)), nullptr);    // stale: the slot holds another id
    EXPECT_EQ(m_list->Get(EntityId(1)), nullptr);    // free slot
    EXPECT_EQ(m_list->Get(kNoEntity), nullptr);
    EXPECT_EQ(m_list->Add(nullptr), kNoEntity);      // a null entity would look like a free slot
}

class EntityIdTest : public ContainerFixture {};

TEST_F(EntityIdTest, ResolvesThroughTheContainerUntilItIsGone) {
    auto def = MakeDef("thing", JournalEntity::s_classInfo);
    BaseEntity* entity = Spawn(*def, "a");
    ASSERT_NE(entity, nullptr);
    const EntityId id = entity->m_id;
    EXPECT_EQ(EntityId::Get(id), entity);
    EXPECT_TRUE(EntityId::IsValid(id));
    // Same slot as the live entity but a different id, so it must not count as valid.
    EXPECT_FALSE(EntityId::IsValid(EntityId(id.value + 4096)));
    DestroyEntityContainer();
    // The container is already destroyed, so the fixture must not keep a pointer to it.
    m_container = nullptr;
    EXPECT_EQ(EntityId::Get(id), nullptr);
}

} // namespace
} // namespace kyv::ai::entitytest

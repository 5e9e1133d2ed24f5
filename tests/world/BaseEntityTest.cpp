// The base entity: spawning from a definition, think and updating, removal,
// links, relationship groups and descriptions.
#include <gtest/gtest.h>

#include "EntityTestSupport.h"
#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "core/Timer.h"

namespace kyv::ai::entitytest {
namespace {

class BaseEntityTest : public ContainerFixture {
protected:
    // The unchecked cast holds because m_journalDef is made with JournalEntity's class info, so
    // that is the class being spawned.
    JournalEntity* SpawnJournal(const char* name) {
        return static_cast<JournalEntity*>(Spawn(*m_journalDef, name));
    }
    // Binds child under parent through the id fields (appending to the
    // parent's children), as the hierarchy code leaves them.
    static void Bind(BaseEntity* parent, BaseEntity* child) {
        // Sets the links by hand and checks nothing: the child must not be bound already, and
        // neither transform nor bone is touched. After Bind(root, a) and Bind(root, c), root has a
        // as first and c as last child with a count of 2, a's next sibling is c and c's previous
        // one is a.
        child->m_parent = parent->m_id;
        if (BaseEntity* last = EntityId::Get(parent->m_lastChild)) {
            last->m_nextSibling = child->m_id;
            child->m_prevSibling = last->m_id;
        } else {
            parent->m_firstChild = child->m_id;
        }
        parent->m_lastChild = child->m_id;
        ++parent->m_childCount;
    }

    std::unique_ptr<EntityDef> m_journalDef = MakeDef("journal", JournalEntity::s_classInfo);
};

TEST_F(BaseEntityTest, ConstructionTakesTheFrameBeforeTheCurrentOne) {
    // The counter is set before the entity is made, because the constructor reads it: 41 gives 40.
    GetGameTimer().SetFrameCounter(41);
    BaseEntity entity;
    EXPECT_EQ(entity.m_lastUpdateFrame, 40);
    // So its first update runs in the frame it was made in.
    EXPECT_NE(entity.m_lastUpdateFrame, GetGameTimer().GetFrameCounter());
}

TEST_F(BaseEntityTest, SpawnTakesHealthAndDamageFromTheDefinition) {
    struct Case {
        bool damageable;
        float health;
        float expectHealth, expectMax;
    };
    // A health of 0 means none was given: a damageable entity then gets 100 and any other gets 0.
    // A negative value counts by its size, so -30 becomes 30. The maximum starts equal to the
    // health.
    const Case cases[] = {
        {true, 0.0f, 100.0f, 100.0f}, {false, 0.0f, 0.0f, 0.0f},     {true, -30.0f, 30.0f, 30.0f},
        {true, 250.0f, 250.0f, 250.0f}, {false, -5.0f, 5.0f, 5.0f},
    };
    for (const Case& c : cases) {
        auto def = MakeDef("crate", BaseEntity::s_classInfo);
        def->m_damageable = c.damageable;
        def->m_health = c.health;
        def->m_solidType = 3;
        def->m_physicsFlags = kDefPhysicsKinematic;
        BaseEntity* entity = Spawn(*def, nullptr);
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity->m_health, c.expectHealth) << c.damageable << " " << c.health;
        EXPECT_EQ(entity->m_maxHealth, c.expectMax) << c.damageable << " " << c.health;
        EXPECT_EQ((entity->m_flags & kEntityDamageable) != 0, c.damageable);
        EXPECT_EQ(entity->m_physicsKind, 3);
        EXPECT_EQ(entity->m_physicsFlags, kDefPhysicsKinematic);
        EXPECT_EQ(entity->m_def, def.get());
        // The entity points at a definition that dies at the end of this case, so it is removed
        // and the deletions are flushed before then.
        entity->Remove();
        m_container->FlushDeletions();
        m_container->FlushDeletions();
    }
}

TEST_F(BaseEntityTest, SetThinkJoinsTheUpdatingListOnceAndLeavesIt) {
    JournalEntity* entity = SpawnJournal("t");
    const EntityList& updating = m_container->GetUpdatingEntities();
    const auto think = static_cast<BaseEntity::ThinkFn>(&JournalEntity::Think);
    entity->SetThink(think);
    // The second call must not add a second entry, hence the count of 1.
    entity->SetThink(think);
    EXPECT_EQ(updating.GetCount(), 1);
    EXPECT_TRUE(entity->IsUpdating());
    // m_updatingIndex is the entity's place in the updating list and leads back to it there;
    // outside the list it is -1.
    EXPECT_EQ(updating.Get(EntityId(entity->m_updatingIndex)), entity);

    entity->SetThink(nullptr);
    EXPECT_EQ(updating.GetCount(), 0);
    EXPECT_FALSE(entity->IsUpdating());
    EXPECT_EQ(entity->m_updatingIndex, -1);

    // Updating can be switched on without a think function. The entity then sits in the list, and
    // Update must cope with the missing function.
    entity->SetUpdating(true);
    EXPECT_EQ(updating.GetCount(), 1);
    entity->Update(); // no think: nothing
    EXPECT_TRUE(Journal().empty());
}

TEST_F(BaseEntityTest, RemovingAParentRemovesItsSubtreeDeepestFirst) {
    JournalEntity* root = SpawnJournal("root");
    JournalEntity* a = SpawnJournal("a");
    JournalEntity* b = SpawnJournal("b");
    JournalEntity* c = SpawnJournal("c");
    Bind(root, a);
    Bind(a, b);
    Bind(root, c);
    // Puts root on the updating list, so that the check after the removal shows that Remove also
    // takes it off.
    root->SetThink(static_cast<BaseEntity::ThinkFn>(&JournalEntity::Think));

    root->Remove();
    root->Remove(); // already removed: nothing
    // Children go before their parent, and siblings in list order: root leads to a, a to b, so b
    // is told first, then a, then its sibling c, and root last. The second Remove adds no line.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"removed b", "removed a", "removed c", "removed root"}));
    for (BaseEntity* e : {static_cast<BaseEntity*>(root), static_cast<BaseEntity*>(a), static_cast<BaseEntity*>(b),
                          static_cast<BaseEntity*>(c)})
        EXPECT_EQ(e->m_flags & (kEntityDead | kEntityRemoved | kEntityNoDrawing),
                  kEntityDead | kEntityRemoved | kEntityNoDrawing)
            << e->GetName();
    EXPECT_FALSE(root->IsUpdating());
    EXPECT_EQ(m_container->GetUpdatingEntities().GetCount(), 0);
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    EXPECT_EQ(m_container->GetAllEntities().GetCount(), 0);
}

TEST_F(BaseEntityTest, ChildListsThatLeadBackUpEndTheirWalks) {
    // Damaged links: an entity that is its own first child, and two entities
    // each the other's child. Removal and the group walk must end.
    JournalEntity* self = SpawnJournal("self");
    self->m_firstChild = self->m_id;
    JournalEntity* a = SpawnJournal("a");
    JournalEntity* b = SpawnJournal("b");
    a->m_firstChild = b->m_id;
    b->m_firstChild = a->m_id;

    EXPECT_TRUE(self->SetRelationshipGroup(3));
    // The walk goes from a to b and would come back to a through b's first child. It has to stop
    // there, with b already given group 4.
    EXPECT_TRUE(a->SetRelationshipGroup(4));
    EXPECT_EQ(b->m_relationshipGroup, 4);
    self->Remove();
    a->Remove();
    // Each entity is reported once. Removing a goes down to b first, and b's child is a again,
    // whose removal is already under way, so b finishes before a.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"removed self", "removed b", "removed a"}));
    EXPECT_TRUE(self->IsRemoved() && a->IsRemoved() && b->IsRemoved());
}

TEST_F(BaseEntityTest, RemovalUnlinksAndTellsEveryPartnerOnce) {
    JournalEntity* a = SpawnJournal("a");
    JournalEntity* b = SpawnJournal("b");
    JournalEntity* c = SpawnJournal("c");
    BaseEntity::LinkEntities(a, b);
    BaseEntity::LinkEntities(b, a); // linked already
    BaseEntity::LinkEntities(a, c);
    BaseEntity::LinkEntities(a, nullptr);
    // A link is held at both ends, so the two pairs a-b and a-c make 4. The repeated link in the
    // other direction and the null partner add nothing.
    EXPECT_EQ(BaseEntity::GetLiveLinkCount(), 4u);

    a->Remove();
    // The partners are told in reverse order of linking, c before b, and a's own removal is
    // reported after both.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"unlinked c from a", "unlinked b from a", "removed a"}));
    EXPECT_FALSE(b->IsLinkedTo(a));
    EXPECT_FALSE(c->IsLinkedTo(a));
    EXPECT_EQ(BaseEntity::GetLiveLinkCount(), 0u);
}

TEST_F(BaseEntityTest, AnEntityDestroyedWithLinksLeavesNoneBehind) {
    JournalEntity* a = SpawnJournal("a");
    {
        BaseEntity loose;
        BaseEntity::LinkEntities(a, &loose);
    }
    EXPECT_EQ(a->m_links, nullptr); // else it would point at the dead entity
    EXPECT_EQ(BaseEntity::GetLiveLinkCount(), 0u);
}

TEST_F(BaseEntityTest, RelationshipGroupsReachChildrenAndRefuseOutOfRange) {
    JournalEntity* parent = SpawnJournal("parent");
    JournalEntity* child = SpawnJournal("child");
    JournalEntity* grandchild = SpawnJournal("grandchild");
    Bind(parent, child);
    Bind(child, grandchild);
    struct Case {
        int32_t group;
        bool accepted;
    };
    // The refused groups follow an accepted one other than 0, so they must leave 5 in place on the
    // whole subtree and not fall back to the default. Both ends of the range, 0 and 31, are
    // accepted.
    const Case cases[] = {{5, true}, {-1, false}, {32, false}, {31, true}, {0, true}};
    int32_t current = 0;
    for (const Case& c : cases) {
        m_log->Clear();
        EXPECT_EQ(parent->SetRelationshipGroup(c.group), c.accepted) << c.group;
        // Follows the group that should be in force, which a refused call does not change.
        if (c.accepted) current = c.group;
        for (BaseEntity* e : {static_cast<BaseEntity*>(parent), static_cast<BaseEntity*>(child),
                              static_cast<BaseEntity*>(grandchild)})
            EXPECT_EQ(e->m_relationshipGroup, current) << c.group << " " << e->GetName();
        EXPECT_EQ(m_log->Has(LOG_ERROR, "Cannot set relationshipGroup to entity parent! Group index " +
                                            std::to_string(c.group) + " is invalid!"),
                  !c.accepted);
    }
}

TEST_F(BaseEntityTest, AlliesAndEnemiesFollowHierarchyThenGroups) {
    JournalEntity* parent = SpawnJournal("parent");
    JournalEntity* child = SpawnJournal("child");
    JournalEntity* grandchild = SpawnJournal("grandchild");
    JournalEntity* stranger = SpawnJournal("stranger");
    JournalEntity* sameGroup = SpawnJournal("same");
    Bind(parent, child);
    Bind(child, grandchild);
    grandchild->m_relationshipGroup = 7; // a descendant is an ally whatever its group
    stranger->m_relationshipGroup = 3;
    struct Case {
        const BaseEntity* a;
        const BaseEntity* b;
        bool same, ally, enemy;
    };
    // Parent and grandchild are tried in both orders, so the search must work up as well as down.
    // Without a common hierarchy the groups decide: equal groups, both 0 here, make allies, while
    // 0 against 3 makes neither ally nor enemy. A null on either side answers false to each
    // question.
    const Case cases[] = {
        {parent, parent, true, true, false},       {parent, grandchild, true, true, false},
        {grandchild, parent, true, true, false},   {parent, nullptr, false, false, false},
        {nullptr, parent, false, false, false},    {parent, sameGroup, false, true, false},
        {parent, stranger, false, false, false},   {child, stranger, false, false, false},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.a ? c.a->GetName() : "null") + "/" + (c.b ? c.b->GetName() : "null");
        EXPECT_EQ(BaseEntity::IsSameHierarchy(c.a, c.b), c.same) << what;
        EXPECT_EQ(BaseEntity::IsAlly(c.a, c.b), c.ally) << what;
        EXPECT_EQ(BaseEntity::IsEnemy(c.a, c.b), c.enemy) << what;
    }
}

TEST_F(BaseEntityTest, DescriptionsNameWhatTheEntityHas) {
    auto def = MakeDef("crate_big", BaseEntity::s_classInfo);
    BaseEntity* withDef = Spawn(*def, "crate1");
    BaseEntity* unnamed = Spawn(*def, nullptr);
    // Never spawned, so it has no id and no definition: the id prints as -1 and the definition as
    // n/a. The netId part appears here because one is set, and the name part is left out where
    // there is no name.
    BaseEntity loose;
    loose.m_netId = 12;
    struct Case {
        const BaseEntity* entity;
        const char* expected;
    };
    const Case cases[] = {
        {withDef, "Type: 'BaseEntity', id: 0, def = 'crate_big', name = 'crate1'"},
        {unnamed, "Type: 'BaseEntity', id: 1, def = 'crate_big'"},
        {&loose, "Type: 'BaseEntity', id: -1, netId = 12, def = 'n/a'"},
        {nullptr, "n/a"},
    };
    for (const Case& c : cases) EXPECT_STREQ(EntityDescription(c.entity), c.expected);
}

TEST_F(BaseEntityTest, PrecachingAMissingDefinitionIsLogged) {
    BaseEntity::PrecacheDef("nothing_here");
    // A null name must be handled like an unknown one; the error line shows it as an empty string.
    BaseEntity::PrecacheDef(nullptr);
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "PrecacheDef: Failed to find EntityDef 'nothing_here'"));
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "PrecacheDef: Failed to find EntityDef ''"));
}

TEST_F(BaseEntityTest, PhysicsStateIsOneByteThatReadsBack) {
    BaseEntity entity;
    BinaryBuffer image;
    // The state of a plain entity is a single zero byte. The first restore reads it and moves the
    // buffer's read position past it, so the second finds the buffer used up and must answer
    // false.
    ASSERT_TRUE(entity.SavePhysicsState(image));
    ASSERT_EQ(image.GetSize(), 1u);
    EXPECT_EQ(image.GetData()[0], 0);
    EXPECT_TRUE(entity.RestorePhysicsState(image));
    EXPECT_FALSE(entity.RestorePhysicsState(image)); // nothing left
}

} // namespace
} // namespace kyv::ai::entitytest

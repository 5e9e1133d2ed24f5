// The entity container: spawning, names, the update, deferred deletion and
// the script class.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <lua.hpp>

#include "EntityTestSupport.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/NamedObjectRegistry.h"
#include "core/Timer.h"
#include "script/ScriptServer.h"

namespace kyv::ai::entitytest {
namespace {

// These tests drive the entity container through its public calls and check what it hands back,
// what it logs and what its entities write to a shared journal. A test spawns entities from a
// definition, sometimes links or changes them directly, runs frames with NextFrame, and then
// compares the journal, whose order shows which entity thought or was removed first. Deletion
// takes two FlushDeletions calls after Remove, so tests that need an entity really gone call it
// twice, while RemoveAll empties the container at once between table cases. The last test needs no
// container and checks the box geometry helpers on their own.
class EntityContainerTest : public ContainerFixture {
protected:
    // Returns an entity that takes part in the update, or null when the spawn is refused. Both
    // casts hold only because m_journalDef creates JournalEntity objects: the think function is
    // stored as a BaseEntity member pointer but must be called on a JournalEntity.
    JournalEntity* SpawnThinker(const char* name) {
        auto* entity = static_cast<JournalEntity*>(Spawn(*m_journalDef, name));
        if (entity != nullptr) entity->SetThink(static_cast<BaseEntity::ThinkFn>(&JournalEntity::Think));
        return entity;
    }

    // Owned by the fixture. Spawn calls borrow the raw pointer, so it has to outlive each call
    // that uses it.
    std::unique_ptr<EntityDef> m_journalDef = MakeDef("journal", JournalEntity::s_classInfo);
};

TEST_F(EntityContainerTest, TheEntityLimitRefusesEverySpawnAndCreatesNothing) {
    for (int i = 0; i < EntityContainer::kMaxEntities; ++i) ASSERT_NE(Spawn(*m_journalDef, nullptr), nullptr);
    // The log is compared as a whole list below, so it must hold nothing but the two refusals.
    m_log->Clear();
    EXPECT_EQ(m_container->SpawnEntity("journal", m_journalDef.get(), "one_more", kNoEntity, true), kNoEntity);
    // Asking for a particular id does not get round the limit, and a null name is logged as 'n/a'.
    EXPECT_EQ(m_container->SpawnEntity("journal", m_journalDef.get(), nullptr, EntityId(5000), false), kNoEntity);
    EXPECT_EQ(m_container->GetAllEntities().GetCount(), EntityContainer::kMaxEntities);
    EXPECT_EQ(m_log->Texts(LOG_ERROR),
              (std::vector<std::string>{
                  "Maximum allowed entities (2048) reached, for game mode creation of 'one_more' (journal) is forbidden",
                  "Maximum allowed entities (2048) reached, for game mode creation of 'n/a' (journal) is forbidden"}));
}

TEST_F(EntityContainerTest, FailedSpawnsAreLoggedAndLeaveNothing) {
    auto plain = MakeDef("plain", PlainObject::s_classInfo);
    auto uncreatable = MakeDef("ghost", g_uncreatableClass);
    BaseEntity* holder = Spawn(*m_journalDef, "holder");
    ASSERT_NE(holder, nullptr);
    struct Case {
        const EntityDef* def;
        EntityId id;
        const char* message;
    };
    // One case for each way to fail: the class creates no object, the object is not an entity, or
    // the wanted id is taken. The holder has id 0, so the last case asks for 4096. That is a
    // different number but still collides, which means ids 4096 apart cannot be held at the same
    // time.
    const Case cases[] = {
        {uncreatable.get(), kNoEntity, "SpawnEntity: could create entity of class 'Uncreatable' for entityDef 'ghost'"},
        {plain.get(), kNoEntity, "SpawnEntity: object of class 'PlainObject' for entityDef 'plain' is not Entity"},
        {m_journalDef.get(), EntityId(holder->m_id.value + 4096),
         "EntityContainer::CreateEntityForLoad: Could not add object with own id: 'Type: 'JournalEntity', id: 4096, "
         "def = 'journal', name = 'taken''"},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that a message from an earlier one cannot satisfy the check.
        m_log->Clear();
        EXPECT_EQ(m_container->SpawnEntity(c.def->GetName(), c.def, "taken", c.id, true), kNoEntity);
        EXPECT_TRUE(m_log->Has(LOG_ERROR, c.message)) << c.message;
        // The one entity left is the holder. The failed spawn must undo its name as well as its
        // object, or the lookup below would find "taken".
        EXPECT_EQ(m_container->GetAllEntities().GetCount(), 1);
        EXPECT_EQ(m_container->FindEntityByName("taken"), nullptr);
    }
    EXPECT_EQ(m_container->FindEntityByName("holder"), holder);
}

TEST_F(EntityContainerTest, AnOwnIdIsKeptWithItsNetworkId) {
    BaseEntity* entity = m_container->SpawnEntityForLoad("journal", "x", EntityId(4100)); // no defs installed
    EXPECT_EQ(entity, nullptr);
    const EntityId id = m_container->SpawnEntity("journal", m_journalDef.get(), "loaded", EntityId(4100), false);
    ASSERT_EQ(id.value, 4100);
    BaseEntity* loaded = m_container->GetEntity(id);
    EXPECT_EQ(m_container->SetNetId(loaded, EntityId(70)).value, 70);
    // kNoEntity asks the container to choose, and it hands out 0 here.
    EXPECT_EQ(m_container->SetNetId(loaded, kNoEntity).value, 0); // a new one; 70 is freed
    EXPECT_EQ(m_container->GetEntityByNetId(EntityId(70)), nullptr);
    EXPECT_EQ(m_container->GetEntityByNetId(EntityId(0)), loaded);
    // The network id is given up at the removal itself, before any flush, although the entity
    // still exists and can be read on the next line.
    loaded->Remove();
    EXPECT_EQ(loaded->m_netId, -1);
    EXPECT_EQ(m_container->GetNetworkEntities().GetCount(), 0);
}

TEST_F(EntityContainerTest, ARemovedEntityResolvesUntilTheSecondFlush) {
    BaseEntity* entity = SpawnThinker("gone");
    // The id is copied because the entity pointer must not be used after the second flush.
    const EntityId id = entity->m_id;
    entity->Remove();
    EXPECT_EQ(m_container->GetEntity(id), entity);
    EXPECT_TRUE(entity->IsRemoved());
    EXPECT_EQ(m_container->FindEntityByName("gone"), entity);
    m_container->FlushDeletions();
    EXPECT_EQ(m_container->GetEntity(id), entity); // through the frame's physics step
    NextFrame(0.1f);
    // The "removed" entry is written by the removal, not by the later deletion, so it is already
    // here between the two flushes.
    EXPECT_EQ(Journal(), std::vector<std::string>{"removed gone"}); // never updated once removed
    m_container->FlushDeletions();
    EXPECT_EQ(m_container->GetEntity(id), nullptr);
    EXPECT_EQ(m_container->FindIdByName("gone"), kNoEntity);
    EXPECT_EQ(m_container->GetAllEntities().GetCount(), 0);
}

TEST_F(EntityContainerTest, OnlyRemovedEntitiesAreDeletedByTheirQueuedIds) {
    // An entity of no container (or of another one) shares the live
    // entity's id: its removal queues that id here, and the flush must not
    // delete the live entity it now names.
    BaseEntity* live = SpawnThinker("live");
    {
        // This object dies at the end of the block, so by the time of the flush only its queued id
        // is left.
        BaseEntity loose;
        loose.m_id = live->m_id;
        loose.Remove();
    }
    // Two flushes, because a wrongly queued entity would survive the first one anyway.
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    EXPECT_EQ(m_container->GetEntity(live->m_id), live);
    EXPECT_FALSE(live->IsRemoved());
    NextFrame(0.1f);
    EXPECT_EQ(Journal(), std::vector<std::string>{"think live"});
}

TEST_F(EntityContainerTest, ANetworkIdGivenAgainListsTheEntityUnderIt) {
    const EntityId id = m_container->SpawnEntity("journal", m_journalDef.get(), "synced", kNoEntity, false);
    BaseEntity* entity = m_container->GetEntity(id);
    ASSERT_NE(entity, nullptr);
    // The entity names id 70 as its own, but is not listed under it.
    entity->m_netId = 70;
    // The field already equals the requested id, so comparing the two is not enough to skip the
    // work: the call also has to see that the entity is missing from the list, or the lookup below
    // would fail.
    EXPECT_EQ(m_container->SetNetId(entity, EntityId(70)).value, 70);
    EXPECT_EQ(m_container->GetEntityByNetId(EntityId(70)), entity);
    EXPECT_EQ(m_container->SetNetId(entity, EntityId(70)).value, 70); // listed already: unchanged
    EXPECT_EQ(m_container->GetEntityByNetId(EntityId(70)), entity);
    EXPECT_EQ(m_container->GetNetworkEntities().GetCount(), 1);
}

TEST_F(EntityContainerTest, ParentsUpdateFirstAndNobodyTwice) {
    // The child joins the updating list first, so the snapshot meets it first.
    JournalEntity* child = SpawnThinker("child");
    JournalEntity* idle = SpawnThinker("idle_parent");
    JournalEntity* parent = SpawnThinker("parent");
    JournalEntity* grandparent = SpawnThinker("grandparent");
    child->m_parent = parent->m_id;
    parent->m_parent = grandparent->m_id;
    idle->SetThink(nullptr);
    grandparent->m_parent = idle->m_id; // not updating: not reached through its child
    // The pass meets the child first, climbs to parent and grandparent, and stops at the idle one.
    // It then runs them from the top down, and when it meets parent and grandparent again in the
    // list they have already had their turn.
    NextFrame(0.1f);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"think grandparent", "think parent", "think child"}));
    Journal().clear();
    // Update is called directly, without NextFrame, so the frame has not changed. A time step
    // alone does not earn a second think.
    m_container->Update(0.1f); // the same game frame: nobody again
    EXPECT_TRUE(Journal().empty());
}

TEST_F(EntityContainerTest, EntitiesLeavingDuringTheUpdateMoveNobodyOutOfIt) {
    // A removal leaves the updating list at once and moves its last member
    // into the hole: the pass still meets every entity it began with.
    struct Case {
        const char* remover;
        const char* removed;
        std::vector<std::string> journal;
    };
    // The list starts as a, b, c, d. In the first case c removes a, so d moves to the front, and a
    // walk over the live list would end without reaching it. In the second, d moves into b's place
    // just as the walk steps on to c, and would be missed too. In the third, c goes before its
    // turn and must be skipped.
    const Case cases[] = {
        {"c", "a", {"think a", "think b", "think c", "removed a", "think d"}}, // the last moves behind the pass
        {"b", "b", {"think a", "think b", "removed b", "think c", "think d"}}, // a think that ends its own entity
        {"a", "c", {"think a", "removed c", "think b", "think d"}},            // not met once it is gone
    };
    for (const Case& c : cases) {
        std::map<std::string, JournalEntity*> entities;
        for (const char* name : {"a", "b", "c", "d"}) entities[name] = SpawnThinker(name);
        entities[c.remover]->m_removesOnThink = entities[c.removed];
        // Drops the entries left by the previous round.
        Journal().clear();
        NextFrame(0.1f);
        EXPECT_EQ(Journal(), c.journal) << c.remover << " removes " << c.removed;
        m_container->RemoveAll();
    }
}

TEST_F(EntityContainerTest, ThinkDelaysRunOutStrictlyBelowAMillionth) {
    struct Case {
        float delay;
        bool runs;
    };
    // The delay is tested before the frame's time is taken off. With 0.000001 and a step of 0.25,
    // subtracting first would give about -0.25 and the entity would think; instead it waits for
    // the next frame.
    const Case cases[] = {{0.000001f, false}, {0.0000009f, true}, {0.0f, true}, {-2.0f, true}, {0.5f, false}};
    for (const Case& c : cases) {
        Journal().clear();
        JournalEntity* entity = SpawnThinker("delayed");
        entity->m_thinkDelay = c.delay;
        NextFrame(0.25f);
        EXPECT_EQ(Journal().size(), c.runs ? 1u : 0u) << c.delay;
        // The step is subtracted whether or not the entity thought, and the delay is not reset: 0
        // becomes -0.25 and -2 becomes -2.25.
        EXPECT_FLOAT_EQ(entity->m_thinkDelay, c.delay - 0.25f) << c.delay;
        // A removed entity no longer thinks, so it cannot add to the count of the next case.
        entity->Remove();
    }
}

TEST_F(EntityContainerTest, TheUpdateSwitchStopsEveryThink) {
    SpawnThinker("a");
    ASSERT_TRUE(g_aiUpdate.SetInt(0));
    NextFrame(0.1f);
    // The switch is global and would outlast this test, so it is turned back on before anything is
    // checked.
    g_aiUpdate.SetInt(1);
    EXPECT_TRUE(Journal().empty());
    // Shows that the switch held the entity back, and not something about the entity itself.
    NextFrame(0.1f);
    EXPECT_EQ(Journal().size(), 1u);
}

TEST_F(EntityContainerTest, UniqueNamesTakeTheNextNumberAfterTheHighest) {
    struct Case {
        std::vector<const char*> names;
        const char* prefix;
        const char* expected;
    };
    // The highest number among names with the prefix counts, plus one. In the second case 12 wins
    // over 7, the trailing x is ignored and barrel40 has another prefix, which gives 13. The dash
    // in crate-20 is not a minus sign, so 21 follows, and a bare "crate" does not raise the
    // number. The last case exceeds 32 bits and must not wrap.
    const Case cases[] = {
        {{}, "crate", "crate1"},
        {{"Crate7", "crate12x", "barrel40"}, "crate", "crate13"},
        {{"crate-20", "crate"}, "crate", "crate21"},
        {{"crate0"}, "crate", "crate1"},
        {{"crate99999999999"}, "crate", "crate100000000000"},
    };
    for (const Case& c : cases) {
        for (const char* name : c.names) Spawn(*m_journalDef, name);
        EXPECT_STREQ(m_container->GenerateUniqueName(c.prefix), c.expected);
        // Without this, crate12x would still be there for the crate0 case and push its result past
        // 1.
        m_container->RemoveAll();
    }
}

TEST_F(EntityContainerTest, ALaterEntityTakesANameOverAndKeepsIt) {
    BaseEntity* first = Spawn(*m_journalDef, "door");
    BaseEntity* second = Spawn(*m_journalDef, "door");
    EXPECT_EQ(m_container->FindEntityByName("door"), second);
    // The name now belongs to the second entity, so deleting the first may drop the entry only if
    // it still points to the first.
    first->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    EXPECT_EQ(m_container->FindEntityByName("door"), second); // the deleted one does not take it along

    // Renaming has to drop the old entry as well as add the new one.
    m_container->SetEntityName(second->m_id, "gate");
    EXPECT_EQ(m_container->FindEntityByName("door"), nullptr);
    EXPECT_EQ(m_container->FindEntityByName("gate"), second);
    m_container->SetEntityName(second->m_id, "");
    EXPECT_EQ(m_container->FindEntityByName("gate"), nullptr);
    EXPECT_EQ(m_container->FindEntityByName(""), nullptr);
    EXPECT_EQ(m_container->FindEntityByName(nullptr), nullptr);
}

TEST_F(EntityContainerTest, RemoveAllDeletesEverythingAndStartsTheIdsAgain) {
    for (const char* name : {"a", "b", "c"}) SpawnThinker(name);
    BaseEntity* removedEarlier = Spawn(*m_journalDef, "d");
    // Still waiting for its flushes, so RemoveAll has to cover entities already queued for
    // deletion too.
    removedEarlier->Remove();
    m_container->RemoveAll();
    EXPECT_EQ(m_container->GetAllEntities().GetCount(), 0);
    EXPECT_EQ(m_container->GetUpdatingEntities().GetCount(), 0);
    EXPECT_EQ(m_container->FindEntityByName("a"), nullptr);
    EXPECT_EQ(Spawn(*m_journalDef, "e")->m_id.value, 0);
}

TEST_F(EntityContainerTest, DestroyingTheContainerDeletesItsEntitiesAndUnregisters) {
    ASSERT_TRUE(GetScriptServer().Init());
    ScriptServer& scripts = GetScriptServer();
    // Placeholder values under both global names, so that finding nil later proves the destruction
    // cleared them.
    ASSERT_TRUE(scripts.ExecuteString("ai = {} ai.Container = 1 Entities = 2", "set"));
    for (const char* name : {"a", "b"}) SpawnThinker(name);
    EXPECT_EQ(NamedObjectRegistry::FindObject("EntityContainer"), m_container);
    DestroyEntityContainer();
    // The pointer dangles after the destroy call, so the fixture must not keep it.
    m_container = nullptr;
    EXPECT_EQ(Journal(), (std::vector<std::string>{"removed a", "removed b"}));
    EXPECT_EQ(NamedObjectRegistry::FindObject("EntityContainer"), nullptr);
    EXPECT_EQ(GetEntityContainer(), nullptr);
    ASSERT_TRUE(scripts.ExecuteString("gone = ai.Container == nil and Entities == nil", "check"));
    lua_getglobal(scripts.GetState(), "gone");
    EXPECT_TRUE(lua_toboolean(scripts.GetState(), -1));
    // lua_getglobal pushed one value; popping it leaves the stack as it was.
    lua_pop(scripts.GetState(), 1);
}

TEST_F(EntityContainerTest, ScriptsFindSpawnAndNameEntities) {
    // The script spawns by definition name, so the definition has to be loaded before it runs.
    LoadDefs("Def = { barrel = { class = 'JournalEntity' } }");
    BaseEntity* existing = Spawn(*m_journalDef, "barrel4");
    lua_State* L = GetScriptServer().GetState();
    ScriptServer::PushObject(L, m_container);
    lua_setglobal(L, "Entities");
    // The existing barrel4 makes the generated name barrel5. The failed 'nope' spawn adds nothing,
    // so the count is 2: the existing entity and the new one.
    const std::string script =
        "local e = Entities:SpawnEntity('barrel', Entities:GenerateUniqueName('barrel'))\n"
        "found = Entities:FindEntityByName('barrel5') == e and e ~= nil\n"
        "byId = Entities:FindEntity(" + std::to_string(existing->m_id.value) + ") ~= nil\n"
        "missing = Entities:FindEntity(4000) == nil and Entities:SpawnEntity('nope', 'x') == nil\n"
        "count = Entities:GetNumEntities()\n"
        "Entities:Dump()";
    EXPECT_TRUE(GetScriptServer().ExecuteString(script.c_str(), "script")) << GetScriptServer().GetLastMessage();
    // A global the script never reached is nil, which reads as false and fails here.
    for (const char* name : {"found", "byId", "missing"}) {
        lua_getglobal(L, name);
        EXPECT_TRUE(lua_toboolean(L, -1)) << name;
        lua_pop(L, 1);
    }
    lua_getglobal(L, "count");
    EXPECT_EQ(lua_tointeger(L, -1), 2);
    lua_pop(L, 1);
}

TEST(EntityContainerHelpers, ClosestPointsAndTransformedBounds) {
    // The box is symmetric about its centre, so the direction of the quarter turn does not affect
    // the expected values.
    OrientedBox box{Matrix4::RotationY(1.5707964f), {-1.0f, -1.0f, -2.0f}, {1.0f, 1.0f, 2.0f}};
    box.transform.SetTranslation({10.0f, 0.0f, 0.0f});
    struct Case {
        Vec3 point, expected;
    };
    // Rotated a quarter turn about Y the box reaches 2 along X and 1 along Z.
    const Case cases[] = {
        {{10.5f, 0.5f, 0.5f}, {10.5f, 0.5f, 0.5f}}, // inside: unchanged
        {{20.0f, 0.0f, 0.0f}, {12.0f, 0.0f, 0.0f}},
        {{10.0f, 5.0f, -9.0f}, {10.0f, 1.0f, -1.0f}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Vec3::IsNear(ClosestPointInOrientedBox(box, c.point), c.expected, 1e-4f))
            << c.point.x << " " << c.point.y << " " << c.point.z;

    // The result is aligned to the world axes, so the long side now lies along X: 10 - 2 = 8 to 10
    // + 2 = 12. The tolerance covers the rounding in the float rotation.
    const BoundingBox bounds = TransformBoxBounds(box.transform, BoundingBox{box.min, box.max});
    EXPECT_TRUE(Vec3::IsNear(bounds.min, {8.0f, -1.0f, -1.0f}, 1e-4f));
    EXPECT_TRUE(Vec3::IsNear(bounds.max, {12.0f, 1.0f, 1.0f}, 1e-4f));
}

} // namespace
} // namespace kyv::ai::entitytest

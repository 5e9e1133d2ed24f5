#pragma once
// A physics world whose contact hooks are the contact pairs, beside the
// container fixture: test entities own box bodies (the body's owner is the
// entity; the entity does not hold the body, so the fixture alone deletes
// it), and a step of one sub-step at a time. Main thread only.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "tests/physics/PhysicsTestSupport.h"
#include "tests/world/EntityTestSupport.h"
#include "world/entity/ContactPairs.h"

namespace kyv::ai::entitytest {

// The physics tests' box maker, reached from another fixture.
struct ContactBoxMaker : test::PhysicsWorldFixture {
    using test::PhysicsWorldFixture::AddBox;
};

// The two kinds of pair, as the tests walk them in tables: touches come from
// trigger bodies, collisions from solid ones.
struct ContactKind {
    const char* name;
    bool trigger;
    int32_t begin, ongoing, end;
};
inline const ContactKind kContactKinds[] = {
    {"touch", true, kTouchBegin, kTouchOngoing, kTouchEnd},
    {"collision", false, kCollisionBegin, kCollisionOngoing, kCollisionEnd},
};

class ContactWorldFixture : public ContainerFixture {
protected:
    // Runs a case once per kind of contact, each on emptied tables; the
    // case's bodies go after each run.
    template <class Case>
    void ForEachContactKind(Case run) {
        for (const ContactKind& kind : kContactKinds) {
            SCOPED_TRACE(kind.name);
            ContactPairs::Reset();
            run(kind);
            for (PhysicsObject* b : std::vector<PhysicsObject*>(m_bodies)) DeleteBody(b);
        }
    }
    void SetUp() override {
        ContainerFixture::SetUp();
        const std::vector<ClassInfo*> classes = EntityClasses();
        for (ClassInfo* info : classes) ASSERT_TRUE(ClassInfo::Register(*info));
        m_def = MakeDef("contact_probe", classes.empty() ? BaseEntity::s_classInfo : *classes.back());
        SetPhysicsHooks({});
        ASSERT_TRUE(StartTestPhysicsWorld(500.0f));
        for (uint32_t& mask : PhysicsWorld::m_groupMasks) mask = 0xFFFFFFFFu;
        ContactPairs::InstallHooks();
    }
    void TearDown() override {
        ContactPairs::RemoveHooks();
        for (PhysicsObject* body : m_bodies) PhysicsWorld::DeleteObject(body);
        PhysicsWorld::FreeDeletedObjects();
        m_bodies.clear();
        ContainerFixture::TearDown();
        SetPhysicsHooks({});
        StopTestPhysicsWorld();
    }

    // The classes the fixture registers; the last one is the probes' class
    // (BaseEntity when there are none).
    virtual std::vector<ClassInfo*> EntityClasses() const { return {}; }

    // A probe entity, under a given id when one is named.
    BaseEntity* SpawnProbe(const char* name, EntityId id = kNoEntity) {
        return m_container->GetEntity(m_container->SpawnEntity(m_def->GetName(), m_def.get(), name, id, true));
    }
    // A box body of the owner: static (mass 0) or dynamic, a trigger when asked.
    PhysicsObject* AddBody(BaseEntity* owner, const Vec3& position, const Vec3& halfExtents, float mass,
                           bool trigger) {
        PhysicsObject* body = ContactBoxMaker::AddBox(position, halfExtents, mass);
        EXPECT_NE(body, nullptr);
        if (body == nullptr) return nullptr;
        body->m_owner = owner;
        if (trigger) body->MakeTrigger();
        m_bodies.push_back(body);
        return body;
    }
    // Takes the body out of the world at once (as an entity's release does).
    void DeleteBody(PhysicsObject* body) {
        std::erase(m_bodies, body);
        PhysicsWorld::DeleteObject(body);
        PhysicsWorld::FreeDeletedObjects();
    }
    // The ground (static, its top at y 0) and a box of half size 0.5 sunk 0.05
    // into it: in contact from the first sub-step.
    PhysicsObject* AddGround(BaseEntity* owner) {
        return AddBody(owner, Vec3{0, -1, 0}, Vec3{10, 1, 10}, 0.0f, false);
    }
    PhysicsObject* AddBoxOnGround(BaseEntity* owner, bool trigger) {
        return AddBody(owner, Vec3{0, 0.45f, 0}, Vec3{0.5f, 0.5f, 0.5f}, 1.0f, trigger);
    }
    static void PutOnGround(PhysicsObject* box) { box->Teleport(Vec3{0, 0.45f, 0}); }
    static void PutFarAway(PhysicsObject* box) { box->Teleport(Vec3{0, 60, 0}); }

    // Runs the physics world for the given number of sub-steps (one frame).
    static void Step(int subSteps = 1) { PhysicsWorld::Step(PhysicsWorld::kSubStep * float(subSteps)); }

    // The events of one kind queued so far, in order.
    struct QueuedEvent {
        int32_t state;
        EntityId a, b;
    };
    static std::vector<QueuedEvent> Queued(const ContactKind& kind) {
        std::vector<QueuedEvent> events;
        if (kind.trigger) {
            for (uint32_t i = 0; i < ContactPairs::GetTouchEventCount(); ++i) {
                const TouchEvent& event = ContactPairs::GetTouchEvents()[i];
                events.push_back({event.state, event.idA, event.idB});
            }
        } else {
            for (uint32_t i = 0; i < ContactPairs::GetCollisionEventCount(); ++i) {
                const ContactRecord& event = ContactPairs::GetCollisionEvents()[i];
                events.push_back({event.state, event.idA, event.idB});
            }
        }
        return events;
    }
    // The states queued so far for the pair (a, b), in order.
    static std::vector<int32_t> QueuedStates(const ContactKind& kind, const BaseEntity* a, const BaseEntity* b) {
        std::vector<int32_t> states;
        for (const QueuedEvent& event : Queued(kind))
            if (event.a == a->m_id && event.b == b->m_id) states.push_back(event.state);
        return states;
    }
    static uint32_t QueuedCount(const ContactKind& kind) {
        return kind.trigger ? ContactPairs::GetTouchEventCount() : ContactPairs::GetCollisionEventCount();
    }
    static uint32_t PairCount(const ContactKind& kind) {
        return kind.trigger ? ContactPairs::GetTouchPairCount() : ContactPairs::GetCollisionPairCount();
    }

    std::unique_ptr<EntityDef> m_def;
    std::vector<PhysicsObject*> m_bodies;
};

} // namespace kyv::ai::entitytest

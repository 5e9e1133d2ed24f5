#pragma once
// Test helpers of the physics layer: a world fixture (Init, a level world with
// every group colliding, Reset, Shutdown), plain Bullet bodies handed to the
// object layer, and a step running on a real worker thread that parks inside
// its pre-step hook until the test lets it go. Main thread only, except the
// parked step itself.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "physics/PhysicsDynamicsWorld.h"
#include "physics/PhysicsHooks.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShapes.h"
#include "physics/PhysicsWorld.h"
#include "platform/os/Thread.h"

namespace kyv::test {

// A level world of 2000 units a side around the origin, no wrap height step,
// every group colliding with every group, no hooks.
class PhysicsWorldFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetPhysicsHooks({});
        PhysicsWorld::Init();
        ASSERT_TRUE(PhysicsWorld::CreateWorld(Vec3{-1000.0f, -1000.0f, -1000.0f}, Vec3{1000.0f, 1000.0f, 1000.0f}, 0.0f));
        for (uint32_t& mask : PhysicsWorld::m_groupMasks) mask = 0xFFFFFFFFu;
    }
    void TearDown() override {
        SetPhysicsHooks({});
        if (PhysicsWorld::m_world) {
            btCollisionObjectArray& objects = PhysicsWorld::m_world->getCollisionObjectArray();
            while (objects.size() > 0) {
                auto* object = static_cast<PhysicsObject*>(objects[objects.size() - 1]->getUserPointer());
                if (!object) break;
                PhysicsWorld::DeleteObject(object);
            }
        }
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
    }

    // A box body: static (mass 0, no motion state) or dynamic with a
    // PhysicsMotionState, in group 0 of the world.
    static PhysicsObject* AddBox(const Vec3& position, const Vec3& halfExtents, float mass) {
        btTransform start(btQuaternion::getIdentity(), btVector3(position.x, position.y, position.z));
        auto* shape = new btBoxShape(btVector3(halfExtents.x, halfExtents.y, halfExtents.z));
        PhysicsMotionState* state = mass > 0.0f ? new PhysicsMotionState(start) : nullptr;
        btRigidBody* body =
            PhysicsWorld::CreateRigidBody(state, PhysicsWorld::GetMaterialByIndex(0), shape, mass);
        if (!body) {
            delete state;
            delete shape;
            return nullptr;
        }
        if (!state) body->setWorldTransform(start);
        return PhysicsWorld::AddBody(body, PhysicsWorld::m_world, 0);
    }
};

// Runs PhysicsWorld::Step(frameTime) on a std::thread. The first pre-step of
// that step parks the worker (hooks replaced for the step's duration) until
// Release; `inside` runs on the worker while it is parked. Join restores no
// hooks: the fixture clears them.
class ParkedStep {
public:
    using InsideFn = void (*)(void* context);

    ParkedStep(float frameTime, InsideFn inside = nullptr, void* context = nullptr)
        : m_inside(inside), m_context(context) {
        s_current = this;
        PhysicsHooks hooks;
        hooks.preStep = &ParkedStep::PreStep;
        SetPhysicsHooks(hooks);
        m_thread = std::thread([frameTime] { PhysicsWorld::Step(frameTime); });
        while (!m_parked.load()) std::this_thread::yield();
    }
    ~ParkedStep() { Join(); }

    void Release() { m_release.store(true); }
    void Join() {
        Release();
        if (m_thread.joinable()) m_thread.join();
        s_current = nullptr;
    }
    uint32_t WorkerThreadId() const { return m_workerId.load(); }

private:
    static void PreStep(float) {
        ParkedStep* self = s_current;
        if (!self || self->m_parked.load()) return;
        self->m_workerId.store(os::KernelThreadId());
        if (self->m_inside) self->m_inside(self->m_context);
        self->m_parked.store(true);
        while (!self->m_release.load()) std::this_thread::yield();
    }

    static inline ParkedStep* s_current = nullptr;
    InsideFn m_inside;
    void* m_context;
    std::atomic<bool> m_parked{false};
    std::atomic<bool> m_release{false};
    std::atomic<uint32_t> m_workerId{0};
    std::thread m_thread;
};

} // namespace kyv::test

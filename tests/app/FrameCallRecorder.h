#pragma once
// A recording of the game frame's calls into its services, in order, for the
// tests that check the frame's sequence: stand-ins call Record with a name,
// the test takes the list with TakeCalls. RecPhysics records the physics
// calls. Each test program that includes this has its own list; the recording
// is locked because the physics step runs on a worker.
#include <mutex>
#include <string>
#include <vector>

#include "app/PhysicsService.h"
#include "QuietServices.h"

namespace kyv::test {

inline std::mutex& CallLock() {
    static std::mutex lock;
    return lock;
}
inline std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

inline void Record(const char* name) {
    std::lock_guard<std::mutex> lock(CallLock());
    Calls().push_back(name);
}

inline std::vector<std::string> TakeCalls() {
    std::lock_guard<std::mutex> lock(CallLock());
    std::vector<std::string> calls;
    calls.swap(Calls());
    return calls;
}

struct RecPhysics : test::QuietPhysics {
    bool Exists() const override { return true; }
    void Step(float) override { Record("physics.step"); }
    void FreeDeletedObjects() override { Record("physics.free"); }
    void SyncEntities() override { Record("physics.sync"); }
};

} // namespace kyv::test

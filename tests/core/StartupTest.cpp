#include "core/Startup.h"

#include <gtest/gtest.h>

// A class whose constructor calls its own pure virtual function. It has
// external linkage on purpose: inside an anonymous namespace the optimiser
// sees the whole hierarchy, knows the only override and calls it directly,
// so the pure call never happens in an optimised build.
namespace kyv::startup_test {

struct PureCallBase {
    PureCallBase() { CallFromConstructor(); }
    virtual ~PureCallBase() = default;
    virtual int Value() = 0;
    // The pointer read back from a volatile is opaque to the optimiser, so
    // the call stays a real virtual call made while only the base part
    // exists; it can be neither resolved at compile time nor dropped.
    void CallFromConstructor() {
        PureCallBase* volatile self = this;
        self->Value();
    }
};

struct PureCallDerived : PureCallBase {
    int Value() override { return 1; }
};

} // namespace kyv::startup_test

namespace kyv {
namespace {

TEST(KernelStartupDeathTest, PureVirtualCallEndsTheProcessWithAFailureCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({ startup_test::PureCallDerived derived; }, testing::ExitedWithCode(kCrashExitCode),
                "Application just crashed!\n\nError: Pure virtual call!");
}

} // namespace
} // namespace kyv

// in_key and in_mouse post the kernel events of real input: each line's
// events at the next dispatch, and the release of an undirected key a frame
// later.
#include "app/DevInputCommands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/BuiltinCommands.h"
#include "core/CommandBuffer.h"
#include "core/ImpulseSystem.h"
#include "core/Kernel.h"

namespace kyv {
namespace {

// Writes each delivered event as "id:param1,param2" and joins them with single spaces, so a whole
// frame's events compare as one string that also fixes their order.
class InputRecorder : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        char text[64];
        // A mouse move carries floats in its integer parameters; they are converted back first,
        // and %g then prints 512 as "512" and 10.5 as "10.5".
        if (event.id == EV_MOUSE_MOVE)
            std::snprintf(text, sizeof text, "%d:%g,%g", event.id, double(EventParamToFloat(event.param1)),
                          double(EventParamToFloat(event.param2)));
        else
            std::snprintf(text, sizeof text, "%d:%ld,%ld", event.id, long(event.param1), long(event.param2));
        m_log += (m_log.empty() ? "" : " ") + std::string(text);
        return true;
    }
    std::string m_log;
};

class DevInputCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The kernel and the commands outlive a single test, so both are made only when missing.
        if (!GetKernel()) CreateKernel();
        if (!FindCommand("wait")) RegisterBuiltinCommands();
        DevInputCommands::Register();
        m_module = GetKernel()->AddModule(&m_recorder);
        ASSERT_GE(m_module, 0);
        // Walks the ids as one unbroken range, both ends included.
        for (int32_t id = EV_KEY_DOWN; id <= EV_PAD_KEY_UP; ++id) GetKernel()->Subscribe(m_module, id);
        GetCommandBuffer().Clear();
        // Delivers events still pending from before, so they cannot turn up in the test's first
        // frames.
        GetKernel()->Dispatch();
    }
    void TearDown() override {
        // The kernel must let go of the recorder before the fixture that owns it is destroyed.
        GetKernel()->RemoveModule(m_module);
        GetCommandBuffer().Clear();
    }
    // One frame as the game runs it: the kernel delivers what was posted
    // before, then the command buffer runs twice.
    std::string Frame() {
        // Commands run after the dispatch, so what they post shows up only in the next call's
        // result.
        m_recorder.m_log.clear();
        GetKernel()->Dispatch();
        GetCommandBuffer().Execute();
        GetCommandBuffer().Execute();
        return m_recorder.m_log;
    }

    InputRecorder m_recorder;
    int32_t m_module = -1;
};

TEST_F(DevInputCommandsTest, LinesPostTheEventsOfRealInput) {
    struct Case {
        const char* line;
        const char* now;
        const char* nextFrame;
    };
    const Case cases[] = {
        {"in_key a", "105:65,0", "106:65,0"},
        {"in_key A down", "105:65,0", ""},
        {"in_key enter up", "106:13,0", ""},
        {"in_key xinput1_right", "112:250,0", "113:250,0"},
        {"in_key joy3 down", "112:297,0", ""},
        {"in_key mouse2 down", "107:1,0", ""},
        {"in_key mwheeldown", "110:-1,0", ""},
        {"in_mouse 512 384", "109:512,384", ""},
        {"in_mouse 10.5 -3 click", "109:10.5,-3 107:0,0 108:0,0", ""},
        // Refused: usage, nothing posted.
        {"in_key nosuch", "", ""},
        {"in_key a sideways", "", ""},
        {"in_key", "", ""},
        {"in_mouse 1 2 dblclick", "", ""},
        {"in_mouse x 2", "", ""},
        {"in_mouse 1", "", ""},
    };
    // Four frames per line: "in_key a" runs in the first, which returns "", then come "105:65,0",
    // the release "106:65,0", and "" to show that nothing leaks into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(GetCommandBuffer().Append((std::string(c.line) + "\n").c_str()));
        EXPECT_EQ(Frame(), "");
        EXPECT_EQ(Frame(), c.now);
        EXPECT_EQ(Frame(), c.nextFrame);
        EXPECT_EQ(Frame(), "");
    }
}

// The second command waits behind b's release: frame 1 posts b down, frame 2 delivers it and then
// posts b up and c down, and frame 3 delivers those two in that order.
TEST_F(DevInputCommandsTest, TheDelayedReleaseKeepsTheRestOfTheLineInOrder) {
    ASSERT_TRUE(GetCommandBuffer().Append("in_key b; in_key c down\n"));
    EXPECT_EQ(Frame(), "");
    EXPECT_EQ(Frame(), "105:66,0");
    EXPECT_EQ(Frame(), "106:66,0 105:67,0");
}

} // namespace
} // namespace kyv

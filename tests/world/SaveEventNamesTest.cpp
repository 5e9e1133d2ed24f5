// The names testSave and testLoad hand to the save (120) and load (119)
// events: each event keeps the name it was typed with until it is handled,
// however many are typed before the events run, and a handled event's slot
// serves the next command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ConsoleCommand.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "support/LogCapture.h"
#include "world/script/GameCommands.h"
#include "world/script/GameCommandsInternal.h"

namespace kyv::ai {
namespace {

// Reads each event's name as the application does, then hands it back.
class SaveEventReader : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        const char* name = reinterpret_cast<const char*>(event.param1);
        m_events.push_back(std::to_string(event.id) + " " + name);
        ReleaseSaveEventName(name);
        return true;
    }
    std::vector<std::string> m_events;
};

class SaveEventNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (GetKernel() == nullptr) CreateKernel();
        m_slot = GetKernel()->AddModule(&m_reader);
        ASSERT_GE(m_slot, 0);
        GetKernel()->Subscribe(m_slot, 119);
        GetKernel()->Subscribe(m_slot, 120);
        GetKernel()->Dispatch(); // events earlier tests left queued
        m_reader.m_events.clear();
    }
    void TearDown() override {
        GetKernel()->Dispatch();
        GetKernel()->RemoveModule(m_slot);
    }
    static void Type(const char* line) {
        const ArgTokens args(line);
        if (std::string(args[0]) == "testSave")
            commands::TestSave(args);
        else
            commands::TestLoad(args);
    }
    std::vector<std::string> Events() {
        GetKernel()->Dispatch();
        std::vector<std::string> events;
        events.swap(m_reader.m_events);
        return events;
    }

    SaveEventReader m_reader;
    int32_t m_slot = -1;
};

TEST_F(SaveEventNamesTest, CommandsTypedBeforeTheEventsRunKeepTheirOwnNames) {
    Type("testSave new");
    Type("testLoad keep");
    Type("testSave");
    EXPECT_EQ(Events(), (std::vector<std::string>{"120 new", "119 keep", "120 "}));
}

TEST_F(SaveEventNamesTest, OneMoreThanTheSlotsIsRefusedAndAHandledEventFreesItsSlot) {
    test::LogCapture log(LOG_ALL, test::LogCapture::Dispatcher::Create);
    std::vector<std::string> expected;
    for (int32_t i = 0; i < kMaxPendingSaveEvents; ++i) {
        const std::string name = "s" + std::to_string(i);
        Type(("testSave " + name).c_str());
        expected.push_back("120 " + name);
    }
    Type("testLoad late");
    EXPECT_EQ(log.CountContaining("testLoad: refused, 8 saves and loads already wait to be done"), 1);
    EXPECT_EQ(Events(), expected);
    // Every slot came back with its event.
    for (int32_t i = 0; i < kMaxPendingSaveEvents; ++i) Type("testLoad again");
    EXPECT_EQ(Events(), std::vector<std::string>(size_t(kMaxPendingSaveEvents), "119 again"));
}

} // namespace
} // namespace kyv::ai

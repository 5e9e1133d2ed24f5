// The server settings' change callbacks: which settings reach the lobby
// event and with which data, and which of them also refresh a hosting
// server's description and reset its players' ready flags, in that order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "rules/RulesFactory.h"
#include "world/game/GameLogic.h"
#include "world/player/LevelQueue.h"
#include "world/player/ServerSettingHooks.h"

namespace kyv::ai {
namespace {

// Records what a change to a server setting triggers and compares it with hand-written lists. Two
// plain callbacks and a kernel module append to this one list, so a single comparison checks both
// which steps ran and their order across the three sources. The fixture registers the recorders
// before a test and removes them afterwards. One test changes each listed setting under different
// network roles and puts it back, while the other only reads the settings' flags.
std::vector<std::string> g_steps;

void RecordServerInfo() {
    g_steps.push_back("server info");
}
void RecordReadyReset() {
    g_steps.push_back("ready reset");
}

class EventRecorder final : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        // The event's first parameter becomes part of the step, so a setting that sends the wrong
        // number fails the comparison: the vehicle class must give "event 1", the other settings
        // that send an event "event 0".
        if (event.id == kServerSettingChangedEvent)
            g_steps.push_back("event " + std::to_string(event.param1));
        return true;
    }
};

class ServerSettingHooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        Kernel* kernel = GetKernel();
        ASSERT_NE(kernel, nullptr);
        m_slot = kernel->AddModule(&m_recorder);
        ASSERT_GE(m_slot, 0);
        ASSERT_TRUE(kernel->Subscribe(m_slot, kServerSettingChangedEvent));
        SetServerSettingActions(RecordServerInfo, RecordReadyReset);
        g_steps.clear();
    }
    // GoogleTest runs this even when an assertion in SetUp fails, so m_slot may still be negative
    // here, and then there is no module to remove. The removal matters because the kernel was
    // given the address of a member that dies with the fixture.
    void TearDown() override {
        SetGameLogic(nullptr);
        SetServerSettingActions(nullptr, nullptr);
        if (Kernel* kernel = GetKernel(); kernel != nullptr && m_slot >= 0) kernel->RemoveModule(m_slot);
    }

    EventRecorder m_recorder;
    int32_t m_slot = -1;
};

// Sets the cvar to the text and back to what it held, and answers the steps
// the first change took.
std::vector<std::string> ChangeAndRestore(Cvar& cvar, const char* text) {
    const std::string before = cvar.GetString();
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_NE(before, text) << cvar.GetName() << ": no change to see";
    g_steps.clear();
    cvar.SetFromString(text);
    // Copied before the restore, which is itself a change and can append further steps to g_steps.
    std::vector<std::string> steps = g_steps;
    cvar.SetFromString(before.c_str());
    return steps;
}

TEST_F(ServerSettingHooksTest, EachSettingTellsTheLobbyAndALevelChangeResetsTheReadyFlags) {
    const std::vector<std::string> level = {"server info", "ready reset", "event 0"};
    const std::vector<std::string> score = {"event 0"};
    const struct {
        Cvar* cvar;
        const char* value;
        std::vector<std::string> onServer;
        std::vector<std::string> elsewhere;
    } cases[] = {
        {&g_svNextLevel, "other", level, score},
        {&g_svGameMode, "3", level, score},
        {&g_svNumBots, "2", level, score},
        {&g_svVehicleClass, "4", {"server info", "ready reset", "event 1"}, {"event 1"}},
        {&g_svLapCount, "5", score, score},
        {&g_svMaxGates, "12", score, score},
        {&g_svKnockoutTime, "40", score, score},
        {&g_svMaxScoreTimeAttack, "120", score, score},
        {&g_svMaxScoreDestruction, "400", score, score},
        {&g_svMaxScoreRavock, "400", score, score},
        {&g_svMaxScoreMarkGate, "800", score, score},
        {&g_svMaxScoreJamboree, "9", score, score},
        {&g_svMaxScoreCaptureFlag, "7", score, score},
        {&g_svMaxScoreReturnFlag, "7", score, score},
        {&g_svMaxScoreChaseFlag, "7", score, score},
        {&g_svMaxScoreGreed, "70", score, score},
        {&g_svMaxPlayers, "4", {}, {}},
        {&g_svRespawnTime, "5", {}, {}},
    };
    GameLogic logic;
    SetGameLogic(&logic);
    const struct {
        const char* what;
        bool server, client;
        // Not passed to the game logic; it only picks which expected list applies. For the game
        // mode, the hosting server expects "server info", "ready reset", "event 0", and the client
        // just "event 0".
        bool hosting;
    } roles[] = {
        {"hosting server", true, false, true},
        {"client", false, true, false},
        {"single player", false, false, false},
    };
    for (const auto& role : roles) {
        logic.SetNetworkRole(role.server, role.client);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(role.what) + ": " + c.cvar->GetName());
            EXPECT_EQ(ChangeAndRestore(*c.cvar, c.value), role.hosting ? c.onServer : c.elsewhere);
        }
    }
    // Detaches the local object before it goes out of scope, and sets up the last check.
    SetGameLogic(nullptr);
    EXPECT_EQ(ChangeAndRestore(g_svGameMode, "2"), score) << "no game logic: the event alone";
}

// Max players is expected to be synchronised although changing it sends no event, so the flag and
// the callback are independent. The respawn time is in neither list and stays unchecked here.
TEST_F(ServerSettingHooksTest, OnlyTheScoreLimitsOfModesThreeAndFourStayOffTheClients) {
    const Cvar* const synced[] = {&g_svNextLevel,
                                  &g_svGameMode,
                                  &g_svNumBots,
                                  &g_svVehicleClass,
                                  &g_svMaxPlayers,
                                  &g_svLapCount,
                                  &g_svMaxScoreTimeAttack,
                                  &g_svMaxGates,
                                  &g_svMaxScoreMarkGate,
                                  &g_svMaxScoreJamboree,
                                  &g_svMaxScoreCaptureFlag,
                                  &g_svMaxScoreReturnFlag,
                                  &g_svMaxScoreChaseFlag,
                                  &g_svMaxScoreGreed,
                                  &g_svKnockoutTime};
    for (const Cvar* cvar : synced) EXPECT_NE(cvar->GetFlags() & CVAR_NETSYNC, 0u) << cvar->GetName();
    for (const Cvar* cvar : {&g_svMaxScoreDestruction, &g_svMaxScoreRavock})
        EXPECT_EQ(cvar->GetFlags() & CVAR_NETSYNC, 0u) << cvar->GetName();
}

} // namespace
} // namespace kyv::ai

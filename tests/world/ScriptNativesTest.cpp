// The game natives' registry: the fixed registration order and the rows bound
// to it, the texts the export dump shows, an earlier binding of a name
// winning, and the argument conventions every native follows (the messages
// raised as script errors, and a native failing without a text of its own).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/Log.h"
#include "script/ScriptCall.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "support/ScriptEval.h"
#include "world/script/ScriptNatives.h"

namespace kyv::ai {
namespace {

int32_t EarlierBinding(ScriptCall* call) {
    call->PushString("earlier");
    return 0;
}

// A native that takes no arguments and says so.
int32_t NoArguments(ScriptCall* call) {
    if (call->GetCount() != 0) return call->ErrorWrongCount(0);
    return 0;
}

class ScriptNativesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_log = std::make_unique<test::LogCapture>(LOG_ALL, test::LogCapture::Dispatcher::Create);
        ASSERT_TRUE(GetScriptServer().Init());
    }
    void TearDown() override {
        if (GetScriptServer().IsStarted()) GetScriptServer().Shutdown();
        m_log.reset();
    }
    // The names of the natives registered from index `from` on.
    static std::vector<std::string> NativesFrom(uint32_t from) {
        std::vector<std::string> names;
        const ScriptServer& scripts = GetScriptServer();
        for (uint32_t i = from; i < scripts.GetNativeCount(); ++i)
            names.push_back(scripts.GetNative(i)->m_name);
        return names;
    }
    // The error a call raises, or "ok".
    static std::string ErrorOf(const std::string& call) {
        return test::EvalScript(GetScriptServer(), "select(2, pcall(function() " + call + " end)) or 'ok'");
    }

    std::unique_ptr<test::LogCapture> m_log;
};

TEST_F(ScriptNativesTest, TheOrderNamesEachNativeOnceAndEveryRowIsInIt) {
    const char* const* order = GameScriptNatives::GetRegistrationOrder();
    std::set<std::string> names(order, order + GameScriptNatives::kNativeCount);
    EXPECT_EQ(names.size(), GameScriptNatives::kNativeCount);
    EXPECT_STREQ(order[0], "ScreenShake");
    EXPECT_STREQ(order[GameScriptNatives::kNativeCount - 1], "Steam_IndicateAchievementProgress");

    // A row whose name is missing from the order would never be bound, and
    // every name of the order has exactly one row.
    size_t rows = 0;
    for (GameNativeFamily family : {GetPlayerNatives(), GetLevelNatives(), GetMultiplayerNatives(), GetFileNatives(),
                                    GetInputNatives(), GetOnlineNatives()}) {
        rows += family.m_count;
        for (size_t i = 0; i < family.m_count; ++i) {
            const GameNativeRow& row = family.m_rows[i];
            SCOPED_TRACE(row.m_name);
            EXPECT_EQ(names.count(row.m_name), 1u);
            EXPECT_NE(row.m_function, nullptr);
            EXPECT_NE(row.m_prototype, nullptr);
            EXPECT_NE(row.m_help, nullptr);
            EXPECT_EQ(GameScriptNatives::FindRow(row.m_name), &row);
        }
    }
    EXPECT_EQ(rows, GameScriptNatives::kNativeCount);
    for (const std::string& name : names) EXPECT_NE(GameScriptNatives::FindRow(name.c_str()), nullptr) << name;
    EXPECT_EQ(GameScriptNatives::FindRow("NoSuchNative"), nullptr);
    EXPECT_EQ(GameScriptNatives::FindRow(nullptr), nullptr);
}

TEST_F(ScriptNativesTest, BoundRowsRegisterInTheFixedOrderWithTheirTexts) {
    const uint32_t before = GetScriptServer().GetNativeCount();
    GameScriptNatives::Register();

    std::vector<std::string> expected;
    const char* const* order = GameScriptNatives::GetRegistrationOrder();
    for (size_t i = 0; i < GameScriptNatives::kNativeCount; ++i)
        if (GameScriptNatives::FindRow(order[i]) != nullptr) expected.push_back(order[i]);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(NativesFrom(before), expected);

    // The dump's texts are the rows' own, byte for byte.
    const ScriptServer& scripts = GetScriptServer();
    for (uint32_t i = before; i < scripts.GetNativeCount(); ++i) {
        const ScriptNative* native = scripts.GetNative(i);
        const GameNativeRow* row = GameScriptNatives::FindRow(native->m_name);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(native->m_prototype, row->m_prototype);
        EXPECT_STREQ(native->m_description, row->m_help);
    }
    const GameNativeRow* spectate = GameScriptNatives::FindRow("GetSpectatorTargetVehicle");
    ASSERT_NE(spectate, nullptr);
    EXPECT_STREQ(spectate->m_prototype, "Vehicle* GetSpectateTargetVehicle( [int localClientIdx])");
    const GameNativeRow* byId = GameScriptNatives::FindRow("GetRacerInfoByVehicleId");
    ASSERT_NE(byId, nullptr);
    EXPECT_STREQ(byId->m_prototype, "table GetRacerInfo()");
    EXPECT_STREQ(byId->m_help, "");
}

TEST_F(ScriptNativesTest, RegisteringTwiceOrWithoutAServerChangesNothing) {
    GameScriptNatives::Register();
    const uint32_t count = GetScriptServer().GetNativeCount();
    GameScriptNatives::Register();
    EXPECT_EQ(GetScriptServer().GetNativeCount(), count);

    GetScriptServer().Shutdown();
    GameScriptNatives::Register(); // no server: nothing, and nothing logged as an error
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

TEST_F(ScriptNativesTest, ANameRegisteredBeforeKeepsItsBinding) {
    ScriptServer& scripts = GetScriptServer();
    ASSERT_TRUE(
        scripts.RegisterFunction("GetPlayerInfo", "earlier prototype", "earlier help", &EarlierBinding));
    GameScriptNatives::Register();
    EXPECT_EQ(test::EvalScript(scripts, "GetPlayerInfo(3)"), "earlier");
    int found = 0;
    for (uint32_t i = 0; i < scripts.GetNativeCount(); ++i) {
        if (std::string(scripts.GetNative(i)->m_name) != "GetPlayerInfo") continue;
        ++found;
        EXPECT_STREQ(scripts.GetNative(i)->m_prototype, "earlier prototype");
    }
    EXPECT_EQ(found, 1);
    // The other names are bound all the same.
    EXPECT_EQ(test::EvalScript(scripts, "type(GetRacersInfo)"), "function");
}

TEST_F(ScriptNativesTest, ArgumentFaultsRaiseTheConventionsMessages) {
    ScriptServer& scripts = GetScriptServer();
    ASSERT_TRUE(scripts.RegisterFunction("NoArgumentsProbe", "void NoArgumentsProbe()", "", &NoArguments));
    GameScriptNatives::Register();
    const struct {
        const char* call;
        const char* error;
    } cases[] = {
        {"GetPlayerInfo()", "Not enough arguments: 1 expected, but got just 0"},
        {"SV_ChangePlayerUserInfo(1)", "Not enough arguments: 2 expected, but got just 1"},
        {"GetPlayerInfo('two')", "Bad #0 argument type: float expected"},
        {"GetPlayerInfo(nil)", "Bad #0 argument type: float expected"},
        {"GetRacerVehicleInfo(true)", "Bad #0 argument type: float expected"},
        // The index is 0-based, and integers are "float" too.
        {"SV_ChangePlayerUserInfo(1, 2)", "Bad #1 argument type: table expected"},
        {"SetLocalRacerVehicleInfo('car', 1, 'two', 3)", "Bad #2 argument type: float expected"},
        {"IsRacerVehicleInfected({})", "Bad #0 argument type: object expected"},
        {"NoArgumentsProbe(1)", "Wrong arguments count: 0 expected, but got 1"},
        {"NoArgumentsProbe()", "ok"},
        // Extra arguments beyond the prototype are ignored.
        {"GetPlayerInfo(3, 'extra')", "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(ErrorOf(c.call), c.error);
    }
}

TEST_F(ScriptNativesTest, AnArgumentFaultStopsTheCallingChunk) {
    ScriptServer& scripts = GetScriptServer();
    GameScriptNatives::Register();
    EXPECT_FALSE(scripts.ExecuteString("reached = 1; GetPlayerInfo(); reached = 2", "chunk"));
    EXPECT_NE(std::string(scripts.GetLastMessage()).find("Not enough arguments: 1 expected, but got just 0"),
              std::string::npos);
    EXPECT_EQ(test::ScriptGlobalText(scripts.GetState(), "reached"), "1");
}

TEST_F(ScriptNativesTest, ANativeFailingWithoutItsOwnTextRaisesTheGenericOne) {
    GameScriptNatives::Register();
    // Without a network session the call cannot be sent.
    EXPECT_EQ(ErrorOf("ServerLuaRpcEx(1, 'f')"), "native 'ServerLuaRpcEx' failed");
    EXPECT_EQ(ErrorOf("ClientLuaRpcEx('f', 1, 2)"), "native 'ClientLuaRpcEx' failed");
}

} // namespace
} // namespace kyv::ai

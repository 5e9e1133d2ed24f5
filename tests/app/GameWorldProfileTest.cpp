// The game world service's profile calls over the real profile: a profile
// that start-up could not set up stays the default one, and writing it
// leaves the player's stored file alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/GameWorld.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "platform/online/OnlineService.h"
#include "script/ScriptServer.h"
#include "support/TempDataFolder.h"
#include "support/TempUserFolder.h"
#include "world/player/Profile.h"

namespace kyv {
namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class GameWorldProfileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        CreateLogDispatcher();
    }
    void SetUp() override {
        m_user.emplace("world_profile");
        // A data folder without the profile script: the profile cannot start.
        ASSERT_TRUE(m_data.Create("kyv_world_profile"));
        m_data.Put("gamedata/motor_sounds.lua", std::string());
        ASSERT_TRUE(m_data.Index());
        ASSERT_TRUE(GetScriptServer().Init());
        m_storage = m_user->Root() + "/Online";
        std::filesystem::create_directories(m_storage);
        std::ofstream(SavePath(), std::ios::binary) << "the player's stored profile";
        ASSERT_TRUE(online::GetOnlineService().StartupAs(m_storage.c_str(), "Tester", 77));
    }
    void TearDown() override {
        GetGameWorldService().DestroyProfile();
        online::GetOnlineService().Shutdown();
        GetScriptServer().Shutdown();
        m_data.Remove();
        m_user.reset();
    }
    std::string SavePath() const { return m_storage + "/" + ai::kProfileFileName; }

    std::optional<test::TempUserFolder> m_user;
    test::TempDataFolder m_data;
    std::string m_storage;
};

TEST_F(GameWorldProfileTest, ADefaultProfileIsNeverWrittenOverTheStoredOne) {
    GameWorldService& world = GetGameWorldService();
    EXPECT_FALSE(world.CreateProfile());
    ai::Profile* current = ai::ProfileManager::Get()->GetRecord(0);
    ASSERT_NE(current, nullptr);
    ASSERT_TRUE(current->m_default);
    EXPECT_FALSE(world.WriteProfile());
    EXPECT_EQ(ReadWhole(SavePath()), "the player's stored profile");

    // The same record, no longer the default one, is written: nothing else
    // kept the file as it was.
    current->m_default = false;
    EXPECT_TRUE(world.WriteProfile());
    EXPECT_EQ(ReadWhole(SavePath()).size(), ai::kProfileImageSize);
}

} // namespace
} // namespace kyv

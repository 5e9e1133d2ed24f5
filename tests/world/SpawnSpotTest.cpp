// Spawn spots: the level's list (order, removal, the 33rd), the direction
// rule of `spawn_dir` and the script methods.
#include <gtest/gtest.h>

#include <cmath>
#include <lua.hpp>
#include <string>
#include <vector>

#include "EntityTestSupport.h"
#include "core/Rand.h"
#include "script/ScriptServer.h"
#include "world/entity/SpawnSpot.h"

namespace kyv::ai::entitytest {
namespace {

// Checks the level-wide list of spawn spots, the direction a spot hands out for spawning, and the
// same answers through script. Spots are spawned through the container from one definition, so
// they enter and leave the static list by the ordinary life of an entity. That list is shared
// between tests, which is why set-up clears it and tear-down expects it empty after the container
// fixture has finished.
class SpawnSpotTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        LoadDefs("Def = {}");
        // The class info is static, so it may already be registered when a test starts.
        if (!SpawnSpot::s_classInfo.IsRegistered()) {
            ASSERT_TRUE(ClassInfo::Register(SpawnSpot::s_classInfo));
        }
        m_def = MakeDef("spot", SpawnSpot::s_classInfo);
        SpawnSpot::ClearList();
    }
    void TearDown() override {
        ContainerFixture::TearDown();
        EXPECT_EQ(SpawnSpot::GetCount(), 0);
    }
    SpawnSpot* Make(const std::string& name) {
        // gtest's ASSERT macros need a void function, so a failed spawn is reported here and the
        // null still reaches the caller.
        auto* spot = KyvCast<SpawnSpot>(Spawn(*m_def, name.c_str()));
        EXPECT_NE(spot, nullptr) << name;
        return spot;
    }
    static std::vector<std::string> Listed() {
        std::vector<std::string> names;
        for (int32_t i = 0; i < SpawnSpot::GetCount(); ++i) names.emplace_back(SpawnSpot::Get(i)->GetName());
        return names;
    }

    std::unique_ptr<EntityDef> m_def;
};

TEST_F(SpawnSpotTest, TheListKeepsCreationOrderThroughRemovalsAndRefusesThe33rd) {
    for (const char* name : {"c", "a", "d", "b"}) Make(name);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"c", "a", "d", "b"}));
    // No deletion flush follows: the spot leaves the list at Remove itself. Filling the gap with
    // the last spot would give c, b, d instead.
    m_container->FindEntityByName("a")->Remove();
    EXPECT_EQ(Listed(), (std::vector<std::string>{"c", "d", "b"}));
    EXPECT_EQ(SpawnSpot::Get(3), nullptr);
    EXPECT_EQ(SpawnSpot::Get(-1), nullptr);

    // Three spots are listed, so s3 to s31 bring the count to 32.
    for (int32_t i = SpawnSpot::GetCount(); i < SpawnSpot::kMaxSpots; ++i) Make("s" + std::to_string(i));
    m_log->Clear();
    // The 33rd spot still spawns as an entity; it is just not listed.
    ASSERT_NE(Make("extra"), nullptr);
    EXPECT_EQ(m_log->Texts(LOG_ERROR),
              std::vector<std::string>{"Too many SpawnSpots on level (maximum allowed '32')"});
    EXPECT_EQ(SpawnSpot::GetCount(), SpawnSpot::kMaxSpots);

    SpawnSpot::ClearList();
    EXPECT_EQ(SpawnSpot::GetCount(), 0);
}

TEST_F(SpawnSpotTest, TheDirectionFollowsSpawnDir) {
    SpawnSpot* spot = Make("start");
    EXPECT_EQ(spot->m_localBoundsMin, (Vec3{-2, -2, -2}));
    EXPECT_EQ(spot->m_localBoundsMax, (Vec3{2, 2, 2}));
    // A quarter turn, so that an unrotated forward would not pass for the spot's own.
    spot->SetRot(Quat::FromMatrix(Matrix4::RotationY(kHalfPi)));
    const Vec3 forward = spot->GetDir();
    const struct {
        const char* key;
        bool random;
        Vec3 fixed;
    } cases[] = {{"0", false, forward}, {"1", true, {}}, {"2", false, {}}, {"-1", false, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(spot->SetProperty("spawn_dir", c.key));
        // A fixed seed makes the random case repeatable.
        SRand(11);
        const Vec3 dir = spot->ComputeSpawnDir();
        if (!c.random) {
            EXPECT_TRUE(Vec3::IsNear(dir, c.fixed, 1e-5f));
            continue;
        }
        // A level turn: unit length, no height, and not always the same.
        EXPECT_NEAR(dir.Length(), 1.0f, 1e-5f);
        EXPECT_EQ(dir.y, 0.0f);
        bool differs = false;
        // One draw may land near the first by chance, so up to eight are tried.
        for (int32_t i = 0; i < 8 && !differs; ++i) differs = !Vec3::IsNear(spot->ComputeSpawnDir(), dir, 1e-3f);
        EXPECT_TRUE(differs);
    }
}

TEST_F(SpawnSpotTest, ScriptMethodsAnswerTheDirectionAndWhetherTheSpotIsSeenOrBusy) {
    SpawnSpot* spot = Make("start");
    ASSERT_TRUE(spot->SetProperty("spawn_dir", "2"));
    lua_State* state = GetScriptServer().GetState();
    ScriptServer::PushObject(state, spot);
    lua_setglobal(state, "spot");
    ASSERT_TRUE(GetScriptServer().ExecuteString(
        "local d = spot:GetSpawnDir() ok = d.x == 0 and d.y == 0 and d.z == 0"
        " and spot:IsVisible() == false and spot:IsBusy() == false",
        "spot"))
        << GetScriptServer().GetLastMessage();
    // The chunk leaves its answer in a global; reading it pushes a value that has to be popped
    // again.
    lua_getglobal(state, "ok");
    EXPECT_TRUE(lua_toboolean(state, -1));
    lua_pop(state, 1);
}

} // namespace
} // namespace kyv::ai::entitytest

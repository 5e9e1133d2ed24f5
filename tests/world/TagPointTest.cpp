// Tag points: the index by name (exact, prefix, random, nearby, bonus spawn
// and explore points), its upkeep as points come and go, and the keyed type.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EntityTestSupport.h"
#include "core/Rand.h"
#include "world/entity/TagPoint.h"

namespace kyv::ai::entitytest {
namespace {

// Checks the static, name-ordered index of tag points through spawning, lookup, renaming, removal
// and clearing. The index outlives a single test, so SetUp empties it and TearDown expects zero
// entries once the base fixture has dropped the container. Make spawns a point through the
// container and then places it. Names turns a returned pointer array into strings, so a test can
// compare both which points came back and in what order.
class TagPointTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        // The class info is static and may still be registered from an earlier test, so it is
        // registered only when needed.
        if (!TagPoint::s_classInfo.IsRegistered()) {
            ASSERT_TRUE(ClassInfo::Register(TagPoint::s_classInfo));
        }
        m_def = MakeDef("tag", TagPoint::s_classInfo);
        TagPoint::ClearIndex();
    }
    void TearDown() override {
        ContainerFixture::TearDown();
        // Every point went with the container.
        EXPECT_EQ(TagPoint::GetIndexCount(), 0);
    }

    // Records a failure and returns null when the spawn fails. It uses EXPECT because gtest's
    // ASSERT macros need a function that returns void.
    TagPoint* Make(const std::string& name, const Vec3& position = Vec3{}) {
        auto* tag = KyvCast<TagPoint>(Spawn(*m_def, name.c_str()));
        EXPECT_NE(tag, nullptr) << name;
        if (tag != nullptr) tag->SetPos(position);
        return tag;
    }
    // Reads only the first count slots, so null slots behind them are never dereferenced.
    static std::vector<std::string> Names(TagPoint* const* tags, int32_t count) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < count; ++i) names.emplace_back(tags[i]->GetName());
        return names;
    }

    // Owned by the fixture object, so it outlives the base TearDown that removes the points
    // spawned from it.
    std::unique_ptr<EntityDef> m_def;
};

TEST_F(TagPointTest, FortyBonusSpawnPointsAnswerTheFirst32InByteOrder) {
    // Made from 40 down to 1: the index, not the making order, decides.
    for (int32_t n = 40; n >= 1; --n) Make("BonusSpawnPoint" + std::to_string(n));
    Make("BonusSpawn"); // a shorter name is no bonus spawn point
    Make("bonusSpawnPoint5"); // case counts
    std::vector<std::string> expected;
    for (int32_t n = 1; n <= 40; ++n) expected.push_back("BonusSpawnPoint" + std::to_string(n));
    std::sort(expected.begin(), expected.end());
    // In byte order the numbers run 1, 10 to 19, 2, 20 to 29, 3, 30 to 39, 4 and so on. The first
    // 32 therefore end at BonusSpawnPoint38, and 39 and 4 to 9 drop out.
    expected.resize(TagPoint::kMaxBonusSpawnPoints);
    ASSERT_EQ(expected[0], "BonusSpawnPoint1");
    ASSERT_EQ(expected[1], "BonusSpawnPoint10");
    ASSERT_EQ(expected[11], "BonusSpawnPoint2");

    TagPoint* out[TagPoint::kMaxBonusSpawnPoints] = {};
    const int32_t count = TagPoint::GetBonusSpawnPoints(out);
    ASSERT_EQ(count, TagPoint::kMaxBonusSpawnPoints);
    EXPECT_EQ(Names(out, count), expected);
}

TEST_F(TagPointTest, ExplorePointsLieStrictlyBetweenTwoUnitsAndTheRadius) {
    // With a radius of 5, distances 3 and 4.5 pass, while 1.5, 6 and the exact limits 2 and 5 do
    // not. Explore7 lies at a good distance but lacks the prefix.
    const struct {
        const char* name;
        Vec3 at;
        bool found;
    } cases[] = {
        {"ExplorePoint1", {1.5f, 0, 0}, false}, {"ExplorePoint2", {2, 0, 0}, false},
        {"ExplorePoint3", {0, 0, 3}, true},     {"ExplorePoint4", {0, 4.5f, 0}, true},
        {"ExplorePoint5", {5, 0, 0}, false},    {"ExplorePoint6", {0, 0, -6}, false},
        {"Explore7", {3, 0, 0}, false},
    };
    // Collected in table order, which equals index order because the found names differ only in
    // one rising digit.
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        Make(c.name, c.at);
        if (c.found) expected.emplace_back(c.name);
    }
    TagPoint* out[TagPoint::kMaxExplorePoints] = {};
    const int32_t count = TagPoint::GetExplorePoints(out, Vec3{}, 5.0f);
    EXPECT_EQ(Names(out, count), expected);
}

TEST_F(TagPointTest, ExplorePointsStopAtEight) {
    // Two-digit numbers make byte order and numeric order agree. All twelve points lie at distance
    // 3, so only the limit of eight cuts the list, after ExplorePoint17.
    for (int32_t n = 0; n < 12; ++n) Make("ExplorePoint" + std::to_string(10 + n), Vec3{3, 0, 0});
    TagPoint* out[TagPoint::kMaxExplorePoints] = {};
    EXPECT_EQ(TagPoint::GetExplorePoints(out, Vec3{}, 5.0f), TagPoint::kMaxExplorePoints);
    EXPECT_STREQ(out[0]->GetName(), "ExplorePoint10");
    EXPECT_STREQ(out[7]->GetName(), "ExplorePoint17");
}

TEST_F(TagPointTest, NameAndPrefixQueries) {
    Make("BonusSpawnPoint1");
    Make("Flag_b");
    Make("Flag_a");
    Make("Zone");
    // The whole name must match: neither a prefix of a listed name nor a listed name with a letter
    // added is found, and case counts. Null and empty names find nothing.
    const struct {
        const char* name;
        const char* found;
    } exact[] = {
        {"BonusSpawnPoint", nullptr}, {"BonusSpawnPoint1", "BonusSpawnPoint1"}, {"Flag_a", "Flag_a"},
        {"flag_a", nullptr},          {"Zone", "Zone"},                         {"Zones", nullptr},
        {"", nullptr},                {nullptr, nullptr},
    };
    for (const auto& c : exact) {
        const TagPoint* tag = TagPoint::FindByName(c.name);
        // EXPECT_STREQ treats null as equal only to null, so this one line checks hits and misses
        // alike.
        EXPECT_STREQ(tag != nullptr ? tag->GetName() : nullptr, c.found) << (c.name ? c.name : "(null)");
    }

    // Unlike the exact lookup, a null or empty prefix matches every point in the index.
    const struct {
        const char* prefix;
        std::vector<std::string> drawn;
    } prefixes[] = {
        {"Flag_", {"Flag_a", "Flag_b"}},
        {"Nothing", {}},
        {nullptr, {"BonusSpawnPoint1", "Flag_a", "Flag_b", "Zone"}},
        {"", {"BonusSpawnPoint1", "Flag_a", "Flag_b", "Zone"}},
    };
    for (const auto& c : prefixes) {
        SCOPED_TRACE(c.prefix ? c.prefix : "(null)");
        std::vector<std::string> seen;
        SRand(7);
        // At most four names can be drawn, so 200 draws leave ample room for each to turn up.
        // Where nothing matches, one null answer is enough and seen stays empty.
        for (int32_t i = 0; i < 200; ++i) {
            TagPoint* tag = TagPoint::FindRandom(c.prefix);
            if (c.drawn.empty()) {
                EXPECT_EQ(tag, nullptr);
                break;
            }
            ASSERT_NE(tag, nullptr);
            if (std::find(seen.begin(), seen.end(), tag->GetName()) == seen.end()) seen.emplace_back(tag->GetName());
        }
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, c.drawn);
    }
}

TEST_F(TagPointTest, NearbyPointsComeInIndexOrderUpToTheCount) {
    Make("Hazard3", {1, 0, 0});
    Make("Hazard1", {0, 2, 0});
    Make("Hazard2", {0, 0, 9});
    Make("Hazard4", {3, 0, 0}); // exactly at the radius: out
    Make("Other", {0, 0, 0});
    // Hazard3 at distance 1 is nearer than Hazard1 at distance 2, yet Hazard1 comes first and is
    // the one kept when the count is 1. Other, at distance 0, shows that there is no lower limit
    // here as there is for explore points.
    const struct {
        const char* prefix;
        int32_t count;
        std::vector<std::string> found;
    } cases[] = {
        {"Hazard", 8, {"Hazard1", "Hazard3"}},
        {"Hazard", 1, {"Hazard1"}},
        {"Hazard", 0, {}},
        {nullptr, 8, {"Hazard1", "Hazard3", "Other"}},
    };
    for (const auto& c : cases) {
        TagPoint* out[8] = {};
        const int32_t count = TagPoint::FindNearby(out, c.count, c.prefix, Vec3{}, 3.0f);
        EXPECT_EQ(Names(out, count), c.found) << (c.prefix ? c.prefix : "(null)") << " " << c.count;
    }
    EXPECT_EQ(TagPoint::FindNearby(nullptr, 8, "Hazard", Vec3{}, 3.0f), 0);
}

TEST_F(TagPointTest, PointsMadeOrRemovedDuringTheLevelChangeTheIndexAtOnce) {
    Make("Flag_m");
    ASSERT_NE(TagPoint::FindByName("Flag_m"), nullptr);
    // Made after a lookup has already run, and sorting before Flag_m, so the new point has to take
    // the first place.
    TagPoint* late = Make("Flag_a");
    EXPECT_EQ(TagPoint::FindByName("Flag_a"), late);
    TagPoint* out[4] = {};
    ASSERT_EQ(TagPoint::FindNearby(out, 4, "Flag_", Vec3{}, 1.0f), 2);
    EXPECT_EQ(out[0], late);

    late->Remove();
    EXPECT_EQ(TagPoint::FindByName("Flag_a"), nullptr);
    EXPECT_EQ(TagPoint::GetIndexCount(), 1);
    // One matching point is left, so the random draw has a single possible answer.
    EXPECT_STREQ(TagPoint::FindRandom("Flag_")->GetName(), "Flag_m");
}

TEST_F(TagPointTest, ARenamedPointIsFoundByItsNewName) {
    Make("Flag_a");
    TagPoint* moved = Make("Flag_b");
    Make("Flag_c");
    ASSERT_EQ(TagPoint::FindByName("Flag_b"), moved); // sorts the index
    // Renamed past the last point, through the key and through the container.
    ASSERT_TRUE(moved->SetProperty("name", "Flag_z"));
    EXPECT_EQ(TagPoint::FindByName("Flag_z"), moved);
    EXPECT_EQ(TagPoint::FindByName("Flag_b"), nullptr);
    // Moves the point from last to first, since '0' sorts before 'a'. Together the two renames
    // cover a move in each direction.
    m_container->SetEntityName(moved->m_id, "Flag_0");
    EXPECT_EQ(TagPoint::FindByName("Flag_0"), moved);
    EXPECT_NE(TagPoint::FindByName("Flag_c"), nullptr);
    TagPoint* out[4] = {};
    // Exactly three entries: a rename leaves no second entry behind under the old name.
    ASSERT_EQ(TagPoint::FindNearby(out, 4, "Flag_", Vec3{}, 1.0f), 3);
    EXPECT_EQ(out[0], moved);
}

TEST_F(TagPointTest, TheIndexHoldsAtMost512AndTheRestStillExist) {
    for (int32_t i = 0; i < TagPoint::kMaxIndex; ++i) Make("T" + std::to_string(i));
    // Drops earlier messages, so the check below sees only what the extra point logs.
    m_log->Clear();
    // This name sorts before every T name, so its absence shows that a full index refuses a
    // newcomer whatever its place in the order.
    TagPoint* extra = Make("A_extra");
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{"Too many tag points"});
    EXPECT_EQ(TagPoint::GetIndexCount(), TagPoint::kMaxIndex);
    EXPECT_EQ(TagPoint::FindByName("A_extra"), nullptr);
    // Removing one that is not listed leaves the index alone.
    extra->Remove();
    EXPECT_EQ(TagPoint::GetIndexCount(), TagPoint::kMaxIndex);
}

TEST_F(TagPointTest, ClearingTheLevelIndexEmptiesItAndTheTypeAndLockerAreMembers) {
    TagPoint* tag = Make("Spot");
    EXPECT_EQ(tag->m_color, TagPoint::kColour);
    ASSERT_TRUE(tag->SetProperty("type", "4"));
    EXPECT_EQ(tag->m_type, 4);
    tag->SetLocker(tag);
    // The locker is kept as an entity id, not a pointer, and null sets the none id.
    EXPECT_EQ(tag->GetLocker(), tag->m_id);
    tag->SetLocker(nullptr);
    EXPECT_TRUE(tag->GetLocker().IsNone());

    // Clearing drops the entries, not the entities: Spot stays in the container, and TearDown
    // removes it while it is no longer listed.
    TagPoint::ClearIndex();
    EXPECT_EQ(TagPoint::GetIndexCount(), 0);
    EXPECT_EQ(TagPoint::FindByName("Spot"), nullptr);
}

} // namespace
} // namespace kyv::ai::entitytest

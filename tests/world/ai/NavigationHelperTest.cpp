// Navigation helpers: their construction, the width's limits, the landing by
// a named entity or along the facing, and RelinkAll's links and messages
// over a flat mesh in the program's navigation mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/Log.h"
#include "render/DebugDraw.h"
#include "tests/world/EntityTestSupport.h"
#include "tests/world/ai/NavTestSupport.h"
#include "world/ai/NavMesh.h"
#include "world/ai/NavigationHelper.h"
#include "world/entity/EntityDefs.h"

namespace kyv::ai::entitytest {
namespace {

// CountErrors compares whole messages, so this text has to match the logged one letter for letter.
constexpr char kTooMany[] = "To many navigation helpers (max allowed 48)";

// Fixture for helper tests over a flat mesh that is smaller than the scene. Cells are 8 units
// wide, so the 7 by 7 mesh covers 0 to 56 on x and z, while the bounds reach 64. The strip from 56
// to 64 is inside the scene but has no node under it, which gives the tests a place to land off
// the mesh.
class NavigationHelperTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(ClassInfo::Register(NavigationHelper::s_classInfo));
        // The bounds must be in place before the mesh is built, because LinkAdjacent takes the
        // scene's minimum corner as the origin of cell (0, 0).
        m_grid = std::make_unique<navtest::SceneGrid>(0.0f, 0.0f, 64.0f, 64.0f);
        // The program's mesh: 7 by 7 flat cells at height 0.
        GetNavMesh().Destroy();
        navtest::FlatGrid(GetNavMesh(), 0, 0, 7, 7, 0.0f);
    }
    void TearDown() override {
        // The program's mesh and the scene outlive a test, so both are put back here. The mesh
        // goes first and the grid last, so the scene's own bounds return only once nothing built
        // on the test bounds is left in the mesh.
        GetNavMesh().Destroy();
        ContainerFixture::TearDown();
        m_grid.reset();
    }

    // SetPosDir takes the direction first and the position second, the reverse of this function's
    // own order. Callers check for null, the result when the spawn or the cast fails.
    NavigationHelper* SpawnHelper(const char* name, const Vec3& position, const Vec3& facing) {
        auto* helper = KyvCast<NavigationHelper>(Spawn(*m_helperDef, name));
        if (helper != nullptr) helper->SetPosDir(facing, position);
        return helper;
    }
    BaseEntity* SpawnMarker(const char* name, const Vec3& position) {
        BaseEntity* marker = Spawn(*m_markerDef, name);
        if (marker != nullptr) marker->SetPos(position);
        return marker;
    }
    // Nothing in this fixture clears the log, so the errors of a whole test add up, and counts
    // taken after a second relink include those of the first.
    std::vector<std::string> Errors() const { return m_log->Texts(LOG_ERROR); }
    int32_t CountErrors(const std::string& text) const {
        const std::vector<std::string> errors = Errors();
        return int32_t(std::count(errors.begin(), errors.end(), text));
    }
    // Held by pointer so that TearDown can choose when the scene's bounds are restored.
    std::unique_ptr<navtest::SceneGrid> m_grid;
    // Both definitions are members, so they stay alive until after TearDown has run.
    std::unique_ptr<EntityDef> m_helperDef = MakeDef("NavigationHelper", NavigationHelper::s_classInfo);
    std::unique_ptr<EntityDef> m_markerDef = MakeDef("marker", BaseEntity::s_classInfo);
};

TEST_F(NavigationHelperTest, AHelperIsInertAndHoldsItsWidthBetweenOneAndTwentyFour) {
    NavigationHelper* helper = SpawnHelper("jump", Vec3{4, 0, 4}, Vec3{1, 0, 0});
    ASSERT_NE(helper, nullptr);
    EXPECT_NE(helper->m_flags & kEntityNoDrawing, 0);
    // The mask holds three flags and the expected value two, so this also proves that
    // kEntityUpdating is clear.
    EXPECT_EQ(helper->m_flags2 & (kEntityAlwaysVisible | kEntityPoseOnly | kEntityUpdating),
              kEntityAlwaysVisible | kEntityPoseOnly);
    EXPECT_FALSE(helper->IsUpdating());
    EXPECT_TRUE(helper->m_invalid);
    EXPECT_EQ(helper->m_dist, 50.0f);
    EXPECT_EQ(helper->m_halfWidth, 4.0f);

    // The limits themselves are accepted and anything outside is pulled to the nearer one: 30
    // becomes 24, while 0.5 and -3 both become 1.
    const struct {
        const char* text;
        float width;
    } widths[] = {{"30", 24.0f}, {"0.5", 1.0f}, {"24", 24.0f}, {"1", 1.0f}, {"7.5", 7.5f}, {"-3", 1.0f}};
    for (const auto& w : widths) {
        // Cleared by hand on each pass, so that a true flag at the end can only come from setting
        // the width.
        helper->m_invalid = false;
        EXPECT_TRUE(helper->SetProperty("width", w.text));
        EXPECT_EQ(helper->m_halfWidth, w.width) << w.text;
        EXPECT_EQ(helper->m_localBoundsMax.x, w.width) << w.text;
        EXPECT_EQ(helper->m_localBoundsMin.x, -w.width) << w.text;
        EXPECT_TRUE(helper->m_invalid) << w.text;
    }
    EXPECT_EQ(helper->m_localBoundsMin.y, -1.0f);
    EXPECT_EQ(helper->m_localBoundsMax.z, 0.5f);

    // Any property or move asks for a new landing.
    helper->m_invalid = false;
    EXPECT_TRUE(helper->SetProperty("distance", "20"));
    EXPECT_EQ(helper->m_dist, 20.0f);
    EXPECT_TRUE(helper->m_invalid);
    helper->m_invalid = false;
    helper->SetPos(Vec3{12, 0, 4});
    EXPECT_TRUE(helper->m_invalid);
}

TEST_F(NavigationHelperTest, TheLandingIsTheNamedEntityElseThePointAlongTheFacing) {
    NavigationHelper* helper = SpawnHelper("jump", Vec3{4, 1, 4}, Vec3{0, 0, 1});
    ASSERT_NE(helper, nullptr);
    helper->SetProperty("distance", "20");
    // The start plus 20 units along +Z: z = 4 + 20 = 24, with x and y unchanged.
    EXPECT_EQ(helper->GetSecondPoint(), (Vec3{4, 1, 24}));
    // Untraced, the point along the facing stays unconfirmed.
    helper->Validate(false);
    EXPECT_TRUE(helper->m_invalid);
    EXPECT_EQ(helper->m_point2, (Vec3{4, 1, 24}));

    // A name that finds no entity changes nothing; one that does wins.
    helper->SetProperty("second_point_name", "landing");
    helper->Validate(false);
    EXPECT_TRUE(helper->m_invalid);
    // The marker is spawned after its name was set on the helper, so the name must be looked up
    // when the landing is asked for, not when the property is set.
    ASSERT_NE(SpawnMarker("landing", Vec3{36, 2, 12}), nullptr);
    EXPECT_EQ(helper->GetSecondPoint(), (Vec3{36, 2, 12}));
    helper->Validate(false);
    EXPECT_FALSE(helper->m_invalid);
    EXPECT_EQ(helper->m_point2, (Vec3{36, 2, 12}));

    // A valid helper without a landing entity answers its stored point.
    helper->SetProperty("second_point_name", "");
    // Setting the property marked the helper invalid again. With the flag cleared, the stored
    // point is expected instead of (4, 1, 24), the point along the facing.
    helper->m_invalid = false;
    EXPECT_EQ(helper->GetSecondPoint(), (Vec3{36, 2, 12}));
}

TEST_F(NavigationHelperTest, RelinkAllReportsInvalidHelpersAndLandingsOffTheMesh) {
    ASSERT_NE(SpawnMarker("on_mesh", Vec3{36, 0, 12}), nullptr);
    // At 60 on both axes the marker is inside the 64-unit scene but past the mesh's edge at 56, so
    // the entity is found and yet no link can end there.
    ASSERT_NE(SpawnMarker("off_mesh", Vec3{60, 0, 60}), nullptr);
    NavigationHelper* named = SpawnHelper("named", Vec3{4, 0, 4}, Vec3{1, 0, 0});
    NavigationHelper* unnamed = SpawnHelper("unnamed", Vec3{4, 0, 20}, Vec3{1, 0, 0});
    NavigationHelper* away = SpawnHelper("away", Vec3{4, 0, 36}, Vec3{1, 0, 0});
    ASSERT_TRUE(named && unnamed && away);
    named->SetProperty("second_point_name", "on_mesh");
    away->SetProperty("second_point_name", "off_mesh");

    // Without tracing, 'unnamed' has nothing to confirm its landing and is reported invalid.
    // 'away' has a landing entity, so it passes that stage and fails only when its link is made.
    NavigationHelper::RelinkAll(false);
    EXPECT_EQ(CountErrors("NavigationHelper 'unnamed' is invalid (check collision)"), 1);
    EXPECT_EQ(CountErrors("Cannot create dynamic link for NavigationHelper 'away' (check NavMesh collision)"), 1);
    EXPECT_EQ(CountErrors("NavigationHelper 'named' is invalid (check collision)"), 0);
    EXPECT_FALSE(named->m_invalid);
    // The debug view of each state draws without a fault.
    for (NavigationHelper* helper : {named, unnamed, away}) helper->DrawDebug();

    // The named landing links untraced; a second relink starts afresh.
    EXPECT_EQ(CountErrors("Cannot create dynamic link for NavigationHelper 'named' (check NavMesh collision)"), 0);
    NavigationHelper::RelinkAll(false);
    // One link after two relinks shows that the second pass dropped the link of the first instead
    // of adding to it.
    ASSERT_EQ(GetNavMesh().m_dynamicLinks.size(), 1u);
    const NavDynamicLink& link = GetNavMesh().m_dynamicLinks[0];
    // The link runs from the helper at (4, 0, 4) to the marker at (36, 0, 12) and carries the
    // helper's default half-width of 4.
    EXPECT_EQ(link.width, 4.0f);
    EXPECT_EQ(link.start.x, 4.0f);
    EXPECT_EQ(link.end.x, 36.0f);
    EXPECT_EQ(link.end.z, 12.0f);
}

TEST_F(NavigationHelperTest, TheFortyNinthHelperIsReportedAndSkipped) {
    ASSERT_NE(SpawnMarker("landing", Vec3{28, 0, 28}), nullptr);
    std::vector<NavigationHelper*> helpers;
    for (int32_t i = 0; i < 50; ++i) {
        const std::string name = "helper" + std::to_string(i);
        // Seven helpers a row, 8 units apart, which puts one in each cell: helper 10 stands at x =
        // 2 + 3 * 8 = 26, z = 2 + 1 * 8 = 10. Helper 49 begins an eighth row at z = 58, past the
        // mesh's edge.
        const Vec3 position{2.0f + float(i % 7) * 8.0f, 0.0f, 2.0f + float(i / 7) * 8.0f};
        NavigationHelper* helper = SpawnHelper(name.c_str(), position, Vec3{1, 0, 0});
        ASSERT_NE(helper, nullptr);
        // A named landing is valid without a trace, so the limit is the only reason left for an
        // error.
        helper->SetProperty("second_point_name", "landing");
        helpers.push_back(helper);
    }
    NavigationHelper::RelinkAll(false);
    // One message for each helper over the limit: 50 - 48 = 2.
    EXPECT_EQ(CountErrors(kTooMany), 2);
    const std::vector<std::string> errors = Errors();
    for (const std::string& error : errors) EXPECT_EQ(error.find("is invalid"), std::string::npos) << error;
    EXPECT_TRUE(std::none_of(errors.begin(), errors.end(),
                             [](const std::string& e) { return e.find("Cannot create") != std::string::npos; }));
    // The first 48 in the container's order are linked.
    const EntityList& all = m_container->GetAllEntities();
    std::vector<Vec3> expected;
    // The expected starts are read in the container's order, not the order of spawning, and the
    // cast passes over the landing marker, which is in the same list.
    for (int32_t i = 0; i < all.GetCount() && expected.size() < 48; ++i)
        if (auto* helper = KyvCast<NavigationHelper>(all.GetAt(i))) expected.push_back(helper->GetWorldPosition());
    const std::vector<NavDynamicLink>& links = GetNavMesh().m_dynamicLinks;
    // Stops the test on a wrong count, since the loop below uses the links' indices on the
    // expected list.
    ASSERT_EQ(links.size(), 48u);
    for (size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(links[i].start.x, expected[i].x) << i;
        EXPECT_EQ(links[i].start.z, expected[i].z) << i;
    }
}

} // namespace
} // namespace kyv::ai::entitytest

// Paths: the scene file's points, borders and following paths (read,
// refused, resolved, written back), distances and bounds, the positions
// along a path and the script methods.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <lua.hpp>
#include <string>
#include <vector>

#include "EntityTestSupport.h"
#include "core/Xml.h"
#include "script/ScriptServer.h"
#include "world/entity/ObstacleList.h"
#include "world/entity/PathObject.h"

namespace kyv::ai::entitytest {
namespace {

// Adds the PathObject class and two definitions to the container fixture: a path, and a crate that
// is an entity but no path. Tests spawn a path and load it from a piece of XML, or load a whole
// scene.
class PathObjectTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        // The class record is static and outlives a single test, so only the first test registers
        // it. This comes before LoadDefs, whose path definition names the class.
        if (!PathObject::s_classInfo.IsRegistered()) {
            ASSERT_TRUE(ClassInfo::Register(PathObject::s_classInfo));
        }
        LoadDefs("Def = { path = { class = 'PathObject' }, crate = { class = 'JournalEntity' } }");
    }

    // The returned node belongs to m_document. The next Parse loads over that document, so nodes
    // from an earlier call must not be used after it.
    xml::Node Parse(const std::string& entities) {
        const std::string text = "<Scene><EntityContainer>" + entities + "</EntityContainer></Scene>";
        EXPECT_TRUE(m_document.LoadFromMemory(text.c_str(), text.size())) << text;
        return m_document.Root().child("Scene").child("EntityContainer");
    }
    // A path loaded from its children (Pos 0 0 0).
    PathObject* Load(const std::string& children, bool loads = true, const char* name = "route",
                     const char* attributes = "") {
        // The entity is spawned first and then reads its node, both under the same name. loads is
        // the result the caller expects. The path is returned even when loading is refused, so
        // that a test can look at what it kept.
        auto* path = KyvCast<PathObject>(Spawn(*m_defs->Find("path"), name));
        EXPECT_NE(path, nullptr);
        if (path == nullptr) return nullptr;
        const std::string entity = std::string("<Entity Name='") + name + "' Def='path' Pos='0 0 0' " + attributes + ">" + children +
                                   "</Entity>";
        EXPECT_EQ(path->Load(Parse(entity).child("Entity")), loads) << children;
        return path;
    }
    // What a level load does after reading the scene.
    void PostLoadAll() {
        const EntityList& all = m_container->GetAllEntities();
        for (int32_t i = 0; i < all.GetCount(); ++i) all.GetAt(i)->PostLoad();
    }
    // Two legs of 10 at a right angle, 20 in all, so shares are easy to work out by hand.
    PathObject* ThreePoints() { return Load("<Point p='0 0 0'/><Point p='10 0 0'/><Point p='10 0 10'/>"); }

    xml::Document m_document;
};

TEST_F(PathObjectTest, DistancesPositionsAndSharesOfTheThreePointPath) {
    PathObject* path = ThreePoints();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetFullLength(), 20.0f);
    const float distances[] = {0, 10, 20};
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(path->GetPoint(i)->distance, distances[i]) << i;

    // A share is a part of the full length: 0.75 * 20 = 15, which is 5 into the second leg, at
    // (10, 0, 5). Shares outside 0 to 1 stop at the nearer end and NaN gives the start; each of
    // them logs one error.
    const struct {
        float share;
        Vec3 at;
        bool logs;
    } along[] = {
        {0.0f, {0, 0, 0}, false},   {0.25f, {5, 0, 0}, false}, {0.5f, {10, 0, 0}, false},
        {0.75f, {10, 0, 5}, false}, {1.0f, {10, 0, 10}, false}, {1.5f, {10, 0, 10}, true},
        {-0.5f, {0, 0, 0}, true},   {std::numeric_limits<float>::quiet_NaN(), {0, 0, 0}, true},
    };
    for (const auto& c : along) {
        SCOPED_TRACE(c.share);
        m_log->Clear();
        EXPECT_TRUE(Vec3::IsNear(path->GetPointAlong(c.share), c.at, 1e-5f));
        EXPECT_EQ(m_log->Texts(LOG_ERROR).size(), c.logs ? 1u : 0u);
    }
    m_log->Clear();
    path->GetPointAlong(1.5f);
    EXPECT_EQ(m_log->Texts(LOG_ERROR),
              std::vector<std::string>{"percent must be in range [0.0f, 1.0f], and got 1.500000"});

    // The nearest place on the path counts, given as a share. (5, 3, 0) drops onto the first leg
    // at 5, and 5 / 20 = 0.25. Points beyond an end give that end, 0 or 1.
    const struct {
        Vec3 point;
        float share;
    } nearest[] = {{{5, 3, 0}, 0.25f}, {{-4, 0, 0}, 0.0f}, {{10, 0, 5}, 0.75f}, {{20, 0, 30}, 1.0f}};
    for (const auto& c : nearest) EXPECT_NEAR(path->GetPointDistAlong(c.point), c.share, 1e-6f);

    // The last point has no next one, so its heading is the point moved one unit on along the last
    // leg: (10, 0, 10) + (0, 0, 1). The result is thus a place to look at, not a unit vector. An
    // index outside the path gives zero vectors.
    const struct {
        int32_t index;
        Vec3 at;
        Vec3 heading;
    } points[] = {{0, {0, 0, 0}, {10, 0, 0}}, {2, {10, 0, 10}, {10, 0, 11}}, {7, {}, {}}, {-1, {}, {}}};
    for (const auto& c : points) {
        EXPECT_EQ(path->GetPointPos(c.index), c.at) << c.index;
        EXPECT_TRUE(Vec3::IsNear(path->GetPointDir(c.index), c.heading, 1e-5f)) << c.index;
    }
}

TEST_F(PathObjectTest, DegeneratePathsAnswerZeroAndTheEarlierPoint) {
    // No points, one point, two points in one place, and a repeated point in
    // the middle of a path.
    auto* empty = KyvCast<PathObject>(Spawn(*m_defs->Find("path"), "empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetFullLength(), 0.0f);
    EXPECT_EQ(empty->GetPointDistAlong(Vec3{1, 2, 3}), 0.0f);
    EXPECT_EQ(empty->GetPointAlong(0.5f), Vec3{});

    // In the last case the legs are 4, 0 and 4 long. Half of 8 ends exactly on the repeated point,
    // and (1, 1, 1) drops onto x = 1, which is 1 / 8 = 0.125. Where the full length is 0, the
    // share is 0.
    const struct {
        const char* children;
        float share;
        Vec3 at;
        float nearest; // of (1, 1, 1)
    } cases[] = {
        {"<Point p='3 0 0'/>", 0.5f, {3, 0, 0}, 0.0f},
        {"<Point p='3 0 0'/><Point p='3 0 0'/>", 0.5f, {3, 0, 0}, 0.0f},
        {"<Point p='0 0 0'/><Point p='4 0 0'/><Point p='4 0 0'/><Point p='8 0 0'/>", 0.5f, {4, 0, 0}, 0.125f},
    };
    int32_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.children);
        PathObject* path = Load(c.children, true, ("p" + std::to_string(n++)).c_str());
        ASSERT_NE(path, nullptr);
        const Vec3 at = path->GetPointAlong(c.share);
        EXPECT_TRUE(Vec3::IsNear(at, c.at, 1e-5f));
        // Dividing by a length of zero would give 0 / 0, so the result is also checked for NaN.
        EXPECT_FALSE(std::isnan(at.x) || std::isnan(at.y) || std::isnan(at.z));
        EXPECT_NEAR(path->GetPointDistAlong(Vec3{1, 1, 1}), c.nearest, 1e-6f);
    }
}

TEST_F(PathObjectTest, TheNodeChildrenDecideTheLoad) {
    // Children are read in order and the first bad one refuses the load, but points read before it
    // stay, hence one point beside 'nan'. Unknown children are skipped and an empty border is
    // accepted. An empty or short position, a following path without a name and a fifth following
    // path are refused.
    const struct {
        const char* children;
        bool loads;
        int32_t points;
        int32_t following;
    } cases[] = {
        {"<Point p='1 2 3' lb='4' rb=''/><Other/><FollowingPath name='a'/>", true, 1, 1},
        {"<Point p='1 2 3'/><Point p='nan 0 0'/>", false, 1, 0},
        {"<Point p='inf 0 0'/>", false, 0, 0},
        {"<Point p='1 2'/>", false, 0, 0},
        {"<Point p=''/>", false, 0, 0},
        {"<Point p='0 0 0'/><FollowingPath/>", false, 1, 0},
        {"<Point p='0 0 0'/><FollowingPath name='a'/><FollowingPath name='b'/><FollowingPath name='c'/>"
         "<FollowingPath name='d'/>",
         true, 1, 4},
        {"<Point p='0 0 0'/><FollowingPath name='a'/><FollowingPath name='b'/><FollowingPath name='c'/>"
         "<FollowingPath name='d'/><FollowingPath name='e'/>",
         false, 1, 4},
        {"<point p='0 0 0'/>", false, 1, 0}, // names are case-sensitive: no points, one at its place
    };
    int32_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.children);
        // The counter gives each path its own name, since the paths of earlier cases are still in
        // the container.
        PathObject* path = Load(c.children, c.loads, ("p" + std::to_string(n++)).c_str());
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->GetPointCount(), c.points);
    }
    m_log->Clear();
    Load("", false, "bare");
    EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{"'bare' has no points"});
}

TEST_F(PathObjectTest, BoundsCarryTheLastBorderAndReachFiveUp) {
    PathObject* path = Load("<Point p='0 0 0' lb='4'/><Point p='20 0 0'/><Point p='20 0 20' rb='1' lb='0.5'/>");
    // The first two points reach 4 to each side, so x runs from -4 to 20 + 4 = 24 and z starts at
    // -4. The third has the larger of 1 and 0.5, so z ends at 20 + 1 = 21. Height is always 5 up
    // and 5 down from these points at 0.
    ASSERT_NE(path, nullptr);
    // Half widths 4, 4 (carried), then 1: the larger of left and right.
    EXPECT_TRUE(Vec3::IsNear(path->m_localBoundsMin, Vec3{-4, -5, -4}, 1e-5f));
    EXPECT_TRUE(Vec3::IsNear(path->m_localBoundsMax, Vec3{24, 5, 21}, 1e-5f));

    // Without borders the half width is default_size (a node without the key
    // reads the float default, 1); the box never shrinks below 1 each way.
    const struct {
        // Only the upper corner is listed: around a single point at the origin, the lower one is
        // its negative.
        const char* attributes;
        Vec3 max;
    } defaults[] = {{"default_size='10'", {10, 5, 10}}, {"", {1, 5, 1}}, {"default_size='0.25'", {1, 5, 1}}};
    int32_t n = 0;
    for (const auto& c : defaults) {
        SCOPED_TRACE(c.attributes);
        PathObject* wide = Load("<Point p='0 0 0'/>", true, ("wide" + std::to_string(n++)).c_str(), c.attributes);
        ASSERT_NE(wide, nullptr);
        EXPECT_TRUE(Vec3::IsNear(wide->m_localBoundsMax, c.max, 1e-5f));
        EXPECT_TRUE(Vec3::IsNear(wide->m_localBoundsMin, -c.max, 1e-5f));
    }
}

TEST_F(PathObjectTest, FollowingPathsResolveAndTheSceneWritesBackPointsBordersAndFollowers) {
    // The first path follows itself and one that comes later in the scene, so neither name can
    // depend on the order of loading.
    const std::string scene =
        "<Entity Name='loop' Def='path' Pos='0 0 0' default_size='6'>"
        "<Point p='0 0 0' lb='3' rb='4.5'/><Point p='10 0 0'/><Point p='10 0 10' rb='2'/>"
        "<FollowingPath name='loop'/><FollowingPath name='side'/></Entity>"
        "<Entity Name='side' Def='path' Pos='0 0 0'><Point p='10 0 10'/><Point p='0 0 10'/>"
        "<FollowingPath name='loop'/></Entity>";
    ASSERT_TRUE(m_container->LoadScene(Parse(scene)));
    PostLoadAll();
    auto* loop = KyvCast<PathObject>(m_container->FindEntityByName("loop"));
    auto* side = KyvCast<PathObject>(m_container->FindEntityByName("side"));
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(side, nullptr);
    ASSERT_EQ(loop->GetFollowingCount(), 2);
    // A path may follow itself; the name then resolves to the same object.
    EXPECT_EQ(loop->GetFollowingPath(0), loop);
    EXPECT_EQ(loop->GetFollowingPath(1), side);
    EXPECT_EQ(loop->m_defRadius, 6.0f);

    // This document owns the saved nodes. It has to live until the second LoadScene below, which
    // reads from it.
    xml::Document saved;
    xml::Node node = xml::Node::AppendChild(xml::Node::AppendChild(saved.Root(), "Scene"), "EntityContainer");
    ASSERT_TRUE(m_container->SaveScene(node));
    pugi::xml_node written;
    for (pugi::xml_node e = node.child("Entity"); e; e = e.next_sibling("Entity"))
        if (std::strcmp(e.attribute("Name").value(), "loop") == 0) written = e;
    ASSERT_TRUE(written);
    std::vector<std::string> points, following;
    // Joining the three attributes with bars keeps a missing border visible. pugixml gives an
    // empty string for an absent attribute, so the second point ends in two bars.
    for (pugi::xml_node p = written.child("Point"); p; p = p.next_sibling("Point"))
        points.push_back(std::string(p.attribute("p").value()) + "|" + p.attribute("lb").value() + "|" +
                         p.attribute("rb").value());
    for (pugi::xml_node f = written.child("FollowingPath"); f; f = f.next_sibling("FollowingPath"))
        following.emplace_back(f.attribute("name").value());
    // Positions are written with three decimals and borders with two. A border that was never set
    // is written without a value, not as a number.
    EXPECT_EQ(points, (std::vector<std::string>{"0.000 0.000 0.000|3.00|4.50", "10.000 0.000 0.000||",
                                                "10.000 0.000 10.000||2.00"}));
    EXPECT_EQ(following, (std::vector<std::string>{"loop", "side"}));

    // The written scene reads back the same.
    m_container->RemoveAll();
    ASSERT_TRUE(m_container->LoadScene(node));
    PostLoadAll();
    // RemoveAll took the first set of entities away, so the old pointers are of no more use and
    // the path is looked up again.
    loop = KyvCast<PathObject>(m_container->FindEntityByName("loop"));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->GetPointCount(), 3);
    EXPECT_EQ(loop->GetPoint(0)->rightBorder, 4.5f);
    // -1 marks a border that was not set, which keeps it apart from a real width of 0. It must
    // survive saving and loading.
    EXPECT_EQ(loop->GetPoint(1)->leftBorder, -1.0f);
    EXPECT_EQ(loop->GetFollowingCount(), 2);
}

TEST_F(PathObjectTest, AWrongFollowingPathIsReportedAndTheRestStayUnresolved) {
    // The crate is found by its name but is no path, so it must be reported with the same message
    // as a name that does not exist.
    Spawn(*m_defs->Find("crate"), "crate");
    const struct {
        const char* name;
        const char* message;
    } cases[] = {{"missing", "'route': Wrong following path 'missing'"},
                 {"crate", "'route': Wrong following path 'crate'"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PathObject* other = Load("<Point p='1 0 0'/>", true, "other");
        // The bad name stands between two good ones. The first 'other' is resolved before the
        // error and the last is not reached, which leaves a count of 1.
        PathObject* path = Load(std::string("<Point p='0 0 0'/><FollowingPath name='other'/><FollowingPath name='") +
                                c.name + "'/><FollowingPath name='other'/>");
        ASSERT_NE(path, nullptr);
        m_log->Clear();
        EXPECT_FALSE(path->PostLoad());
        EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{c.message});
        EXPECT_EQ(path->GetFollowingCount(), 1);
        // Both cases use the names 'other' and 'route'. The entities are removed and a frame is
        // run, so the next case does not find the old ones.
        path->Remove();
        other->Remove();
        NextFrame(0.0f);
    }
}

TEST_F(PathObjectTest, PathsJoinAndLeaveTheRoadMap) {
    // The map is created before the path, which can then join it. It is destroyed only after the
    // container, so the path still has a map to leave.
    RoadMap* roads = RoadMap::Create();
    PathObject* path = ThreePoints();
    ASSERT_EQ(roads->GetPathCount(), 1);
    EXPECT_EQ(roads->GetPath(0), path);
    DestroyEntityContainer();
    // The container is gone, so the fixture must not keep a pointer to it.
    m_container = nullptr;
    EXPECT_EQ(roads->GetPathCount(), 0);
    RoadMap::Destroy();
}

TEST_F(PathObjectTest, ScriptMethods) {
    PathObject* path = ThreePoints();
    ASSERT_NE(path, nullptr);
    lua_State* state = GetScriptServer().GetState();
    // PushObject leaves the path on the Lua stack, and lua_setglobal takes it off again under the
    // name the expressions use.
    ScriptServer::PushObject(state, path);
    lua_setglobal(state, "path");
    // An index from script loses its fraction: 1.9 means point 1 at (10, 0, 0), where rounding
    // would give point 2 at (10, 0, 10). Index 7 lies past the end and gives the zero vector, as
    // in C++.
    const struct {
        const char* expression;
        const char* result;
    } cases[] = {
        {"path:GetNum()", "3"},
        {"path:GetFullLength()", "20"},
        {"v3(path:GetWayPoint(1.9))", "10 0 0"},
        {"v3(path:GetWayPoint(7))", "0 0 0"},
        {"path:GetPointDistAlong(Vec3(5, 3, 0))", "0.25"},
        {"v3(path:GetPointAlong(0.75))", "10 0 5"},
    };
    // v3 turns a vector into one string, so each case needs just one text comparison.
    ASSERT_TRUE(GetScriptServer().ExecuteString("function v3(v) return v.x .. ' ' .. v.y .. ' ' .. v.z end", "v3"));
    for (const auto& c : cases) {
        const std::string text = std::string("result = tostring(") + c.expression + ")";
        ASSERT_TRUE(GetScriptServer().ExecuteString(text.c_str(), "path")) << GetScriptServer().GetLastMessage();
        lua_getglobal(state, "result");
        // The text is compared before the pop, since Lua guarantees the pointer only while the
        // value is on the stack.
        EXPECT_STREQ(lua_tostring(state, -1), c.result) << c.expression;
        lua_pop(state, 1);
    }
}

} // namespace
} // namespace kyv::ai::entitytest

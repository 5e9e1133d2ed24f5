// The obstacle registry and the road map: the 256-record limit and when its
// refusal is reported, records cut from pages and reused from the free list,
// the four-box limit, the one-way boxes seen from each side, and the
// neighbour and sphere queries across the level wrap.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Log.h"
#include "scene/Scene.h"
#include "tests/world/EntityTestSupport.h"
#include "world/entity/ObstacleList.h"
#include "world/entity/RulesStatus.h"

namespace kyv::ai::entitytest {
namespace {

class FixedRulesStatus : public RulesStatus {
public:
    explicit FixedRulesStatus(int32_t word) : m_word(word) {}
    int32_t GetStatusWord() const override { return m_word; }

private:
    int32_t m_word;
};

class ObstacleListTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ObstacleList::Clear();
        InstallRulesStatus(nullptr);
        // A 200 x 200 world around the origin that repeats along X and Z.
        Scene& scene = GetScene();
        scene.m_bounds = BoundingBox{Vec3{-100, -50, -100}, Vec3{100, 50, 100}};
        scene.SetWrapFromBounds(0.0f);
    }
    void TearDown() override {
        InstallRulesStatus(nullptr);
        ContainerFixture::TearDown();
        ObstacleList::Clear();
    }

    BaseEntity* SpawnAt(const char* name, const Vec3& position, float yaw = 0.0f) {
        BaseEntity* entity = Spawn(*m_def, name);
        entity->SetPosRot(Quat::FromAxisAngle(Vec3{0, 1, 0}, yaw), position);
        return entity;
    }
    // An entity with one registered box.
    BaseEntity* SpawnObstacle(const char* name, const Vec3& position, float yaw, const Vec3& min,
                              const Vec3& max, uint32_t flags) {
        BaseEntity* entity = SpawnAt(name, position, yaw);
        Obstacle* record = ObstacleList::Register(entity);
        EXPECT_NE(record, nullptr);
        if (record != nullptr) {
            EXPECT_TRUE(Obstacle::AddBox(record, min, max, flags));
        }
        return entity;
    }
    // Removes the entity and deletes it: its id no longer resolves.
    void Delete(BaseEntity* entity) {
        entity->Remove();
        m_container->FlushDeletions();
        m_container->FlushDeletions();
    }
    std::vector<std::string> Errors() const { return m_log->Texts(LOG_ERROR); }

    SavedSceneWrap m_savedWrap;
    std::unique_ptr<EntityDef> m_def = MakeDef("plain", BaseEntity::s_classInfo);
};

TEST_F(ObstacleListTest, The257thObstacleGetsNoRecordAndIsReportedOnlyWhileRulesAskForIt) {
    for (int32_t i = 0; i < ObstacleList::kMaxObstacles; ++i) {
        BaseEntity* entity = Spawn(*m_def, ("obstacle" + std::to_string(i)).c_str());
        ASSERT_NE(ObstacleList::Register(entity), nullptr) << i;
    }
    EXPECT_EQ(ObstacleList::GetCount(), 256);
    BaseEntity* extra = Spawn(*m_def, "extra");
    const std::string description = EntityDescription(extra);

    struct Case {
        const char* what;
        std::unique_ptr<RulesStatus> rules;
        bool reported;
    };
    Case cases[] = {
        {"no rules (a level loading without them)", nullptr, false},
        {"rules whose status word is 0", std::make_unique<FixedRulesStatus>(0), false},
        {"rules whose status word is set", std::make_unique<FixedRulesStatus>(3), true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallRulesStatus(c.rules.get());
        m_log->Clear();
        EXPECT_EQ(ObstacleList::Register(extra), nullptr);
        EXPECT_EQ(ObstacleList::GetCount(), 256);
        if (c.reported) {
            EXPECT_EQ(Errors(),
                      std::vector<std::string>{"Too many obstacles (max allowed 256), " + description});
        } else {
            EXPECT_TRUE(m_log->Texts().empty());
        }
        InstallRulesStatus(nullptr);
    }

    // A released place takes the next entity.
    ObstacleList::Unregister(ObstacleList::GetAt(0));
    Obstacle* record = ObstacleList::Register(extra);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->entity, extra->m_id);
    EXPECT_EQ(ObstacleList::GetAt(255), record);
}

TEST_F(ObstacleListTest, RecordsAreCutInOrderAndReleasedOnesAreReusedFirst) {
    BaseEntity* a = Spawn(*m_def, "a");
    BaseEntity* b = Spawn(*m_def, "b");
    BaseEntity* c = Spawn(*m_def, "c");
    BaseEntity* d = Spawn(*m_def, "d");
    Obstacle* ra = ObstacleList::Register(a);
    Obstacle* rb = ObstacleList::Register(b);
    Obstacle* rc = ObstacleList::Register(c);
    ASSERT_TRUE(ra && rb && rc);
    EXPECT_EQ(ObstacleList::GetPageCount(), 1);
    // Records follow each other in their page at their own size.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(rb) - reinterpret_cast<uint8_t*>(ra), ptrdiff_t(sizeof(Obstacle)));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(rc) - reinterpret_cast<uint8_t*>(rb), ptrdiff_t(sizeof(Obstacle)));
    EXPECT_TRUE(Obstacle::AddBox(rb, Vec3{-1, 0, -1}, Vec3{1, 1, 1}, kObstacleHard));

    // Taking the middle one out keeps the others in order.
    ObstacleList::Unregister(rb);
    ASSERT_EQ(ObstacleList::GetCount(), 2);
    EXPECT_EQ(ObstacleList::GetAt(0), ra);
    EXPECT_EQ(ObstacleList::GetAt(1), rc);
    EXPECT_EQ(ObstacleList::GetAt(2), nullptr);
    EXPECT_EQ(ObstacleList::GetAt(-1), nullptr);

    // A second release of the same record, a null one and a record that is
    // not listed change nothing: the record is handed out once only.
    ObstacleList::Unregister(rb);
    ObstacleList::Unregister(nullptr);
    EXPECT_EQ(ObstacleList::GetCount(), 2);
    Obstacle* rd = ObstacleList::Register(d);
    EXPECT_EQ(rd, rb) << "the released record comes back first";
    EXPECT_EQ(rd->entity, d->m_id);
    EXPECT_EQ(rd->boxCount, 0);
    Obstacle* again = ObstacleList::Register(b);
    EXPECT_NE(again, rd);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(again) - reinterpret_cast<uint8_t*>(rc),
              ptrdiff_t(sizeof(Obstacle)));
    EXPECT_EQ(ObstacleList::GetAt(2), rd);
    EXPECT_EQ(ObstacleList::GetAt(3), again);
    EXPECT_EQ(ObstacleList::GetPageCount(), 1);

    // Clear gives every page back; the next record comes from a new page.
    ObstacleList::Clear();
    EXPECT_EQ(ObstacleList::GetCount(), 0);
    EXPECT_EQ(ObstacleList::GetPageCount(), 0);
    ObstacleList::Unregister(ra); // void since the Clear: ignored
    ASSERT_NE(ObstacleList::Register(a), nullptr);
    EXPECT_EQ(ObstacleList::GetCount(), 1);
    EXPECT_EQ(ObstacleList::GetPageCount(), 1);
    EXPECT_EQ(ObstacleList::Register(nullptr), nullptr);
    EXPECT_EQ(ObstacleList::GetCount(), 1);
}

TEST_F(ObstacleListTest, AFifthBoxIsRefused) {
    Obstacle* record = ObstacleList::Register(Spawn(*m_def, "wall"));
    ASSERT_NE(record, nullptr);
    for (int32_t i = 0; i < Obstacle::kMaxBoxes; ++i)
        EXPECT_TRUE(Obstacle::AddBox(record, Vec3{float(i), 0, 0}, Vec3{float(i) + 1, 1, 1}, uint32_t(i)));
    EXPECT_TRUE(Errors().empty());
    EXPECT_FALSE(Obstacle::AddBox(record, Vec3{9, 9, 9}, Vec3{10, 10, 10}, kObstacleHard));
    EXPECT_EQ(Errors(), std::vector<std::string>{"Only 4 obstacle bexes allowed per entity"});
    ASSERT_EQ(record->boxCount, 4);
    EXPECT_EQ(record->boxes[3].min, (Vec3{3, 0, 0}));
    EXPECT_EQ(record->boxes[3].max, (Vec3{4, 1, 1}));
    EXPECT_EQ(record->boxes[3].flags, 3u);
    EXPECT_FALSE(Obstacle::AddBox(nullptr, Vec3{}, Vec3{1, 1, 1}, 0));
}

TEST_F(ObstacleListTest, OneWayBoxesArePassableFromTheirOpenSideAndFromAboveOrBelowTheirGround) {
    // The entity is turned by 30 degrees: every point is given in its frame,
    // so the sides are the box's own. Box 0 sits on the origin, box 1 to the
    // side of it.
    BaseEntity* entity = SpawnAt("gate", Vec3{10, 2, -5}, 0.5235988f);
    Obstacle* record = ObstacleList::Register(entity);
    ASSERT_NE(record, nullptr);
    Obstacle::AddBox(record, Vec3{-1, 0, -2}, Vec3{1, 3, 2}, 0);
    Obstacle::AddBox(record, Vec3{4, 0, -1}, Vec3{6, 2, 1}, kObstacleOpenMaxZ);
    const Matrix4& world = entity->GetWorldTransform();

    struct Case {
        const char* what;
        uint32_t flags;
        Vec3 local;
        bool passable;
    };
    const uint32_t oneWay[4] = {kObstacleOpenMinX, kObstacleOpenMaxX, kObstacleOpenMinZ, kObstacleOpenMaxZ};
    const Vec3 sides[4] = {{-6, 0, 0}, {6, 0, 0}, {0, 0, -6}, {0, 0, 6}};
    std::vector<Case> cases;
    // Each flag opens its own side and no other.
    for (int f = 0; f < 4; ++f)
        for (int s = 0; s < 4; ++s) cases.push_back({"one side", oneWay[f], sides[s], f == s});
    const Case more[] = {
        {"both X sides open: +X", kObstacleOpenMinX | kObstacleOpenMaxX, {6, 0, 1}, true},
        {"both X sides open: -X", kObstacleOpenMinX | kObstacleOpenMaxX, {-6, 0, -1}, true},
        {"both X sides open: +Z stays shut", kObstacleOpenMinX | kObstacleOpenMaxX, {0, 0, 6}, false},
        {"inside, high above", kObstacleOpenMinX, {0.5f, 40, 1.5f}, true},
        {"inside, below", kObstacleOpenMaxZ, {-0.9f, -10, -1.9f}, true},
        {"inside but no one-way flag", kObstacleHard | kObstacleVsPursuer, {0, 1, 0}, false},
        {"inside, no flags at all", 0, {0, 1, 0}, false},
        {"outside, no one-way flag", kObstacleHard, {0, 0, 6}, false},
        // The cones of the Z sides are 45 degrees either side of the axis.
        {"within the +Z cone", kObstacleOpenMaxZ, {4.5f, 0, 5}, true},
        {"just outside the +Z cone", kObstacleOpenMaxZ, {5, 0, 4.5f}, false},
        {"just outside the +Z cone is +X", kObstacleOpenMaxX, {5, 0, 4.5f}, true},
    };
    cases.insert(cases.end(), std::begin(more), std::end(more));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " flags " + std::to_string(c.flags) + " at " +
                     std::to_string(c.local.x) + ", " + std::to_string(c.local.y) + ", " +
                     std::to_string(c.local.z));
        record->boxes[0].flags = c.flags;
        EXPECT_EQ(Obstacle::IsPassableFrom(record, 0, world.TransformPoint(c.local)), c.passable);
    }

    // The side is judged from the box's centre, not from the entity's
    // origin: seen from the origin this point lies towards +X.
    EXPECT_TRUE(Obstacle::IsPassableFrom(record, 1, world.TransformPoint(Vec3{5, 0, 4})));
    EXPECT_FALSE(Obstacle::IsPassableFrom(record, 1, world.TransformPoint(Vec3{9, 0, 0})));
    // Indices outside the boxes and a null record.
    EXPECT_FALSE(Obstacle::IsPassableFrom(record, 2, world.TransformPoint(Vec3{5, 0, 4})));
    EXPECT_FALSE(Obstacle::IsPassableFrom(record, -1, world.TransformPoint(Vec3{5, 0, 4})));
    EXPECT_FALSE(Obstacle::IsPassableFrom(nullptr, 0, Vec3{}));
}

TEST_F(ObstacleListTest, CollectNearTakesEntitiesWithinTheRadiusAcrossTheWrapInListOrder) {
    const Vec3 point{-96, 0, 0};
    BaseEntity* seam = SpawnObstacle("seam", Vec3{98, 0, 0}, 0, Vec3{}, Vec3{1, 1, 1}, 0); // 6 away across X
    BaseEntity* edge = SpawnObstacle("edge", Vec3{-96, 0, 10}, 0, Vec3{}, Vec3{1, 1, 1}, 0); // exactly 10
    SpawnObstacle("beyond", Vec3{-96, 0, 10.5f}, 0, Vec3{}, Vec3{1, 1, 1}, 0);
    SpawnObstacle("high", Vec3{-96, 11, 0}, 0, Vec3{}, Vec3{1, 1, 1}, 0); // the distance is 3-D
    BaseEntity* self = SpawnObstacle("self", Vec3{-95, 0, 0}, 0, Vec3{}, Vec3{1, 1, 1}, 0);
    BaseEntity* gone = SpawnObstacle("gone", Vec3{-96, 0, 1}, 0, Vec3{}, Vec3{1, 1, 1}, 0);
    BaseEntity* zseam =
        SpawnObstacle("zseam", Vec3{-96, 0, -97}, 0, Vec3{}, Vec3{1, 1, 1}, 0); // 3 away across Z
    Delete(gone);

    BaseEntity* out[ObstacleList::kMaxNear] = {};
    const int32_t found = ObstacleList::CollectNear(10.0f, point, self, out);
    ASSERT_EQ(found, 2);
    EXPECT_EQ(out[0], seam);
    EXPECT_EQ(out[1], edge);
    const int32_t fromZ = ObstacleList::CollectNear(4.5f, Vec3{-96, 0, 99}, nullptr, out);
    ASSERT_EQ(fromZ, 1);
    EXPECT_EQ(out[0], zseam);
    EXPECT_EQ(ObstacleList::CollectNear(10.0f, point, nullptr, nullptr), 0);
    EXPECT_EQ(ObstacleList::CollectNear(-1.0f, Vec3{-95, 0, 0}, nullptr, out), 0);

    // At most 32, the first ones of the list.
    ObstacleList::Clear();
    std::vector<BaseEntity*> crowd;
    for (int32_t i = 0; i < 40; ++i)
        crowd.push_back(SpawnObstacle(("crowd" + std::to_string(i)).c_str(), Vec3{0, 0, float(i) * 0.1f}, 0,
                                      Vec3{}, Vec3{1, 1, 1}, 0));
    ASSERT_EQ(ObstacleList::CollectNear(50.0f, Vec3{}, nullptr, out), ObstacleList::kMaxNear);
    for (int32_t i = 0; i < ObstacleList::kMaxNear; ++i) EXPECT_EQ(out[i], crowd[size_t(i)]) << i;
}

TEST_F(ObstacleListTest, TestSphereTouchesOrientedBoxesAcrossTheWrap) {
    // A hard box turned a quarter turn at the +X seam: 6 long along X, 2 wide
    // along Z. A soft box at the origin.
    BaseEntity* wall =
        SpawnObstacle("wall", Vec3{98, 0, 0}, 1.5707964f, Vec3{-1, 0, -3}, Vec3{1, 2, 3}, kObstacleHard);
    BaseEntity* soft =
        SpawnObstacle("soft", Vec3{0, 0, 0}, 0, Vec3{-1, 0, -1}, Vec3{1, 2, 1}, kObstacleOpenMinX);

    struct Case {
        const char* what;
        Vec3 point;
        float radius;
        bool hardOnly;
        const BaseEntity* excluded;
        bool touches;
    };
    const Case cases[] = {
        {"across the seam, on the wall's end", {-99, 1, 0}, 0.5f, false, nullptr, true},
        {"across the seam, 9 past the wall", {-90, 1, 0}, 2, false, nullptr, false},
        {"beside the turned wall, 1.5 from it", {-102, 1, 2.5f}, 2, false, nullptr, true},
        {"beside the turned wall, 2.5 from it", {-102, 1, 3.5f}, 2, false, nullptr, false},
        {"exactly the radius away does not touch", {0, 1, 3}, 2, false, nullptr, false},
        {"the excluded wall", {-102, 1, 2.5f}, 2, false, wall, false},
        {"the soft box", {0, 1, 1.5f}, 1, false, nullptr, true},
        {"the soft box, hard boxes only", {0, 1, 1.5f}, 1, true, nullptr, false},
        {"the wall, hard boxes only", {-102, 1, 2.5f}, 2, true, nullptr, true},
        {"the excluded soft box", {0, 1, 1.5f}, 1, false, soft, false},
        {"a radius of 0", {0, 1, 0}, 0, false, nullptr, false},
        {"a negative radius", {0, 1, 0}, -1, false, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ObstacleList::TestSphere(c.radius, c.point, c.excluded, c.hardOnly), c.touches);
    }

    // An entity that is gone is passed over.
    Delete(soft);
    EXPECT_FALSE(ObstacleList::TestSphere(1, Vec3{0, 1, 1.5f}, nullptr, false));
}

class RoadMapTest : public ContainerFixture {
protected:
    void TearDown() override {
        RoadMap::Destroy();
        ContainerFixture::TearDown();
    }
    std::unique_ptr<EntityDef> m_def = MakeDef("path", BaseEntity::s_classInfo);
};

TEST_F(RoadMapTest, TheGameHasNoRoadMapAndOneMadeHoldsAtMost256PathsInOrder) {
    EXPECT_EQ(RoadMap::Get(), nullptr);
    RoadMap* roads = RoadMap::Create();
    ASSERT_NE(roads, nullptr);
    EXPECT_EQ(RoadMap::Get(), roads);
    EXPECT_EQ(RoadMap::Create(), roads);

    std::vector<BaseEntity*> paths;
    for (int32_t i = 0; i <= RoadMap::kMaxPaths; ++i)
        paths.push_back(Spawn(*m_def, ("path" + std::to_string(i)).c_str()));
    for (int32_t i = 0; i < RoadMap::kMaxPaths; ++i) roads->AddPath(paths[size_t(i)]);
    roads->AddPath(paths[3]); // listed already
    roads->AddPath(nullptr);
    EXPECT_EQ(roads->GetPathCount(), 256);
    EXPECT_TRUE(m_log->Texts().empty());
    roads->AddPath(paths[256]);
    EXPECT_EQ(roads->GetPathCount(), 256);
    EXPECT_EQ(m_log->Texts(LOG_FATAL), std::vector<std::string>{"RoadMap: path overflow!!!"});

    roads->RemovePath(paths[1]);
    roads->RemovePath(paths[256]); // not listed
    ASSERT_EQ(roads->GetPathCount(), 255);
    EXPECT_EQ(roads->GetPath(0), paths[0]);
    EXPECT_EQ(roads->GetPath(1), paths[2]);
    EXPECT_EQ(roads->GetPath(254), paths[255]);
    EXPECT_EQ(roads->GetPath(255), nullptr);
    roads->AddPath(paths[256]);
    EXPECT_EQ(roads->GetPath(255), paths[256]);

    roads->Clear();
    EXPECT_EQ(roads->GetPathCount(), 0);
    EXPECT_EQ(roads->GetPath(0), nullptr);
    RoadMap::Destroy();
    EXPECT_EQ(RoadMap::Get(), nullptr);
}

} // namespace
} // namespace kyv::ai::entitytest

// Where the demo level puts its heavy creatures and the west hall's
// spawner: clear of every other entity and world graph point, hidden from
// the fixed camera (behind the east hall's far wall or far out of its
// picture), on the ground; the spawner's squad short of its limit at the
// start and its prototype deactivated and placed before it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tools/levelgen/LevelGen.h"
#include "tools/levelgen/LevelGenLandscape.h"

namespace kyv::levelgen {
namespace {

struct HeavyLevelEntity {
    std::string name, def, line;
    float x = 0, y = 0, z = 0;
};

std::string HeavyLevelAttribute(const std::string& line, const char* key) {
    const std::regex pattern(std::string(" ") + key + "=\"([^\"]*)\"");
    std::smatch match;
    return std::regex_search(line, match, pattern) ? match[1].str() : std::string();
}

std::vector<HeavyLevelEntity> HeavyLevelEntities() {
    std::vector<HeavyLevelEntity> entities;
    std::istringstream lines(DemoSceneXml());
    for (std::string line; std::getline(lines, line);) {
        if (line.find("<Entity ") == std::string::npos) continue;
        HeavyLevelEntity entity;
        entity.line = line;
        entity.name = HeavyLevelAttribute(line, "Name");
        entity.def = HeavyLevelAttribute(line, "Def");
        std::istringstream(HeavyLevelAttribute(line, "Pos")) >> entity.x >> entity.y >> entity.z;
        entities.push_back(entity);
    }
    return entities;
}

// The world graph's nodes (x, z) from its script text.
std::vector<std::pair<float, float>> HeavyLevelGraphNodes() {
    std::vector<std::pair<float, float>> nodes;
    std::istringstream lines(DemoWorldGraphText());
    for (std::string line; std::getline(lines, line);) {
        float x = 0, y = 0, z = 0;
        if (std::sscanf(line.c_str(), " { %f, %f, %f,", &x, &y, &z) == 3) nodes.push_back({x, z});
    }
    return nodes;
}

constexpr float kHeavyLevelClearance = 2.0f;

TEST(LevelGenHeavyCreaturesTest, TheyStandClearOfEverythingAndOutOfTheFixedCamerasView) {
    const std::vector<HeavyLevelEntity> entities = HeavyLevelEntities();
    const std::vector<std::pair<float, float>> graph = HeavyLevelGraphNodes();
    ASSERT_GT(graph.size(), 20u);
    struct Case {
        const char* name;
        bool behindWall; // else far out of the picture
        float height;    // how tall it stands, at most
    };
    std::vector<Case> cases;
    for (const DemoHeavyPlace& place : kDemoHeavyGuards) cases.push_back({place.name, true, 2.5f});
    for (const DemoHeavyPlace& place : kDemoHeavyGiants) cases.push_back({place.name, false, 10.0f});
    cases.push_back({kDemoSpawnerEntity, false, 2.0f});
    cases.push_back({kDemoSpawnPrototypeEntity, false, 2.0f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HeavyLevelEntity* self = nullptr;
        int found = 0;
        for (const HeavyLevelEntity& entity : entities)
            if (entity.name == c.name) {
                self = &entity;
                ++found;
            }
        ASSERT_EQ(found, 1);
        for (const HeavyLevelEntity& other : entities) {
            if (&other == self) continue;
            EXPECT_GE(std::hypot(other.x - self->x, other.z - self->z), kHeavyLevelClearance) << other.name;
        }
        for (const auto& [x, z] : graph)
            EXPECT_GE(std::hypot(x - self->x, z - self->z), kHeavyLevelClearance) << x << " " << z;
        if (c.behindWall) {
            // On the ground beyond the wall, and the sight line from the
            // camera at the origin to every point of it meets the wall.
            EXPECT_NEAR(self->y, DemoLandscapeHeight(self->x, self->z), 1e-3f);
            ASSERT_GT(self->x, kDemoWallX + 1.0f);
            const float share = kDemoWallX / self->x;
            for (float dz : {-1.0f, 1.0f}) {
                EXPECT_GT((self->z + dz) * share, kDemoHallMinZ);
                EXPECT_LT((self->z + dz) * share, kDemoHallMaxZ);
            }
            EXPECT_GT(self->y * share, kDemoWallBottom);
            EXPECT_LT((self->y + c.height) * share, kDemoWallHeight);
        } else {
            // The picture reaches z = 0.55 x either side, and only ahead.
            EXPECT_TRUE(self->x < 0.0f || std::fabs(self->z) > 0.55f * self->x + 1.5f + c.height * 0.5f);
        }
    }
    // The giants stand on the ground, far from where anything else goes.
    for (const DemoHeavyPlace& place : kDemoHeavyGiants) {
        for (const HeavyLevelEntity& entity : entities) {
            if (entity.name == place.name) {
                EXPECT_NEAR(entity.y, DemoLandscapeHeight(place.x, place.z), 1e-3f) << place.name;
            }
        }
    }
}

TEST(LevelGenHeavyCreaturesTest, TheSpawnersSquadIsShortOfItsLimitAndItsPrototypeComesFirst) {
    const std::vector<HeavyLevelEntity> entities = HeavyLevelEntities();
    int prototypeAt = -1, spawnerAt = -1, squadMembers = 0;
    for (size_t i = 0; i < entities.size(); ++i) {
        const HeavyLevelEntity& entity = entities[i];
        if (entity.name == kDemoSpawnPrototypeEntity) prototypeAt = int(i);
        if (entity.name == kDemoSpawnerEntity) spawnerAt = int(i);
        if (HeavyLevelAttribute(entity.line, "squad_name") == "demo_squad") ++squadMembers;
    }
    ASSERT_GE(prototypeAt, 0);
    ASSERT_GE(spawnerAt, 0);
    // The spawner finds its prototype by name as its keys are read.
    EXPECT_LT(prototypeAt, spawnerAt);
    const HeavyLevelEntity& prototype = entities[size_t(prototypeAt)];
    const HeavyLevelEntity& spawner = entities[size_t(spawnerAt)];
    EXPECT_EQ(prototype.def, kDemoSpawnPrototypeDef);
    EXPECT_EQ(HeavyLevelAttribute(prototype.line, "start_inactive"), "1");
    EXPECT_EQ(HeavyLevelAttribute(spawner.line, "prototype_npc"), kDemoSpawnPrototypeEntity);
    EXPECT_EQ(HeavyLevelAttribute(spawner.line, "squad_name"), "demo_squad");
    EXPECT_EQ(HeavyLevelAttribute(spawner.line, "is_active"), "1");
    // The prototype does not join the squad; the members at the start leave
    // room for the spawns.
    EXPECT_EQ(HeavyLevelAttribute(prototype.line, "squad_name"), "");
    EXPECT_LT(squadMembers, kDemoSpawnerMaxActive);
    EXPECT_EQ(std::stoi(HeavyLevelAttribute(spawner.line, "max_active_npc")), kDemoSpawnerMaxActive);
    // The spawner stands on the west hall's floor, out of the fixed view.
    EXPECT_FLOAT_EQ(spawner.y, kDemoHallFloorY);
    EXPECT_GT(spawner.x, kDemoHallMinX);
    EXPECT_LT(spawner.x, kDemoWallX / 2.0f);
    // Only the sentry gun placed closed carries the key.
    int turnedOff = 0;
    for (const HeavyLevelEntity& entity : entities)
        if (HeavyLevelAttribute(entity.line, "start_turned_off") == "1") {
            EXPECT_EQ(entity.def, "demo_sentry") << entity.name;
            ++turnedOff;
        }
    EXPECT_EQ(turnedOff, 1);
}

} // namespace
} // namespace kyv::levelgen

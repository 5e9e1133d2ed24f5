// Where the demo level puts its props and how it wires them: every keyed
// member spelled out (the map load reads an absent float as 1 and an absent
// switch as off), the door in the doorway and placed open, the ones that
// move or shimmer out of the fixed camera's picture, the bodies clear of the
// creatures' ways, the launcher's shots ending in the ground far from
// everything, and the outputs naming inputs of the props they drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "tools/levelgen/LevelGen.h"
#include "tools/levelgen/LevelGenLandscape.h"

namespace kyv::levelgen {
namespace {

struct PropsLevel {
    pugi::xml_document document;
    pugi::xml_node container;

    PropsLevel() {
        const std::string text = DemoSceneXml();
        EXPECT_TRUE(document.load_string(text.c_str()));
        container = document.child("Scene").child("EntityContainer");
    }
    pugi::xml_node Entity(const char* name) const {
        return container.find_child_by_attribute("Entity", "Name", name);
    }
    // Position of an entity element (x, y, z).
    static bool Pos(const pugi::xml_node& entity, float out[3]) {
        return std::sscanf(entity.attribute("Pos").value(), "%f %f %f", &out[0], &out[1], &out[2]) == 3;
    }
};

// The fixed camera at the origin looking along +X sees z within 0.55 x
// either side: every corner of the box of half sizes hx, hz round (x, z)
// lies beyond that by half a unit, or behind the camera.
bool PropsOutOfFixedView(float x, float z, float hx, float hz) {
    for (float dx : {-hx, hx})
        for (float dz : {-hz, hz})
            if (!(x + dx < 0.0f || std::fabs(z + dz) > 0.55f * (x + dx) + 0.5f)) return false;
    return true;
}

TEST(LevelGenPropsTest, EveryPropStandsOnceWithItsDefAndEveryKeyedMemberGiven) {
    const PropsLevel level;
    struct Case {
        const char* name;
        std::map<std::string, std::string> attributes;
    };
    const Case cases[] = {
        {kDemoDoorEntity, {{"startOpened", "1"}}},
        {kDemoLeverEntity, {{"reset_time", "2"}, {"usable_many_times", "1"}}},
        {kDemoElevatorEntity, {{"distace", "4"}, {"speed", "1"}, {"axis", "1"}, {"finish", "0"}}},
        {kDemoTurretEntity, {}},
        {kDemoGeneratorEntity, {{"active", "0"}, {"usable", "1"}}},
        {kDemoBarrierShieldEntity, {{"active", "1"}, {"width", "3"}}},
        {kDemoValveEntity, {{"reset_time", "0"}, {"usable_many_times", "0"}}},
        {kDemoButtonEntity, {{"start_closed", "0"}}},
        {kDemoLightBeamEntity,
         {{"base_color", "0xFF78C8FF"},
          {"size", "4"},
          {"width", "0.6"},
          {"soft", "0"},
          {"has_halo_1", "1"},
          {"has_halo_2", "0"}}},
        {kDemoLauncherEntity, {}},
        {kDemoLauncherTimerEntity, {{"disabled", "0"}, {"timeout", "4"}}},
    };
    ASSERT_EQ(std::size(cases), size_t(kDemoPropCount));
    for (int32_t i = 0; i < kDemoPropCount; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        int found = 0;
        for (pugi::xml_node e = level.container.child("Entity"); e; e = e.next_sibling("Entity"))
            found += std::string(e.attribute("Name").value()) == c.name ? 1 : 0;
        ASSERT_EQ(found, 1);
        const pugi::xml_node entity = level.Entity(c.name);
        EXPECT_STREQ(entity.attribute("Def").value(), kDemoProps[i].def);
        for (const auto& [key, value] : c.attributes)
            EXPECT_EQ(entity.attribute(key.c_str()).value(), value) << key;
    }
    // The pick-ups stay last: the props come before them.
    pugi::xml_node last = level.container.last_child();
    EXPECT_STREQ(last.attribute("Name").value(), kDemoItems[kDemoItemCount - 1].name);
}

TEST(LevelGenPropsTest, TheDoorStandsOpenInTheDoorwayOutOfTheFixedCamerasPicture) {
    const PropsLevel level;
    const pugi::xml_node door = level.Entity(kDemoDoorEntity);
    ASSERT_TRUE(door);
    float p[3];
    ASSERT_TRUE(PropsLevel::Pos(door, p));
    EXPECT_NEAR(p[0], 16.0f, 0.5f);
    EXPECT_FLOAT_EQ(p[1], kDemoHallFloorY);
    // The leaf spans z - half .. z + half shut (the front faces +X: the
    // turn of kDemoOutwardRot), within the doorway's z 4..12.
    EXPECT_STREQ(door.attribute("Rot").value(), kDemoOutwardRot);
    EXPECT_GE(p[2] - kDemoDoorHalfLeaf, 4.0f);
    EXPECT_LE(p[2] + kDemoDoorHalfLeaf, 12.0f);
    // Shut: both ends of the leaf; open: the leaf from the hinge 2 units
    // into the west hall.
    const float hingeZ = p[2] - kDemoDoorHalfLeaf;
    for (const auto& [x, z] : {std::pair{p[0], hingeZ}, std::pair{p[0], p[2] + kDemoDoorHalfLeaf},
                               std::pair{p[0] - 2.0f * kDemoDoorHalfLeaf, hingeZ}}) {
        SCOPED_TRACE(std::to_string(x) + " " + std::to_string(z));
        EXPECT_TRUE(PropsOutOfFixedView(x, z, 0.1f, 0.1f));
    }
    // The lever beside it, in the east hall, opens it.
    const pugi::xml_node lever = level.Entity(kDemoLeverEntity);
    float l[3];
    ASSERT_TRUE(PropsLevel::Pos(lever, l));
    EXPECT_LT(std::hypot(l[0] - p[0], l[2] - p[2]), 4.0f);
    EXPECT_GT(l[0], 16.0f);
    const pugi::xml_node open =
        lever.find_child_by_attribute("ActionList", "Name", "m_usedEvent").child("FireAction");
    EXPECT_STREQ(open.attribute("Target").value(), kDemoDoorEntity);
    EXPECT_STREQ(open.attribute("Action").value(), "Open");
}

TEST(LevelGenPropsTest, PropsStandWhereTheyAreMeantToClearOfTheCreaturesWays) {
    const PropsLevel level;
    // The world graph's points and the west hall's patrol points, which the
    // creatures walk between.
    std::vector<std::pair<float, float>> ways;
    {
        std::istringstream lines(DemoWorldGraphText());
        for (std::string line; std::getline(lines, line);) {
            float x = 0, y = 0, z = 0;
            if (std::sscanf(line.c_str(), " { %f, %f, %f,", &x, &y, &z) == 3) ways.push_back({x, z});
        }
    }
    ASSERT_GT(ways.size(), 20u);
    for (const char* name : {"demo_wp1", "demo_wp2", "demo_wp3"}) {
        float w[3];
        ASSERT_TRUE(PropsLevel::Pos(level.Entity(name), w)) << name;
        ways.push_back({w[0], w[2]});
    }
    struct Case {
        const char* name;
        bool eastHall; // on the east hall's floor, else on the ground
        bool body;     // a kinematic body: clear of the ways by its half size and more
        float hx, hz;  // half sizes of its box along x and z
        bool hidden;   // moves or shimmers: out of the fixed camera's picture
    };
    const Case cases[] = {
        {kDemoLeverEntity, true, true, 0.2f, 0.15f, true},
        {kDemoElevatorEntity, true, true, 2.05f, 2.05f, false},
        {kDemoTurretEntity, true, false, 0.45f, 0.45f, false},
        {kDemoGeneratorEntity, true, true, 0.7f, 0.5f, false},
        {kDemoBarrierShieldEntity, true, false, kDemoBarrierShieldWidth * 0.5f + 0.1f, 0.1f, true},
        {kDemoValveEntity, false, true, 0.35f, 0.25f, true},
        {kDemoButtonEntity, false, true, 0.3f, 0.1f, true},
        {kDemoLightBeamEntity, false, false, 1.0f, 1.0f, true},
        {kDemoLauncherEntity, false, false, 0.3f, 0.3f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float p[3];
        ASSERT_TRUE(PropsLevel::Pos(level.Entity(c.name), p));
        if (c.eastHall) {
            EXPECT_NEAR(p[1], kDemoHallFloorY, 0.05f);
            EXPECT_GE(p[0] - c.hx, kDemoWallX / 2.0f);
            EXPECT_LE(p[0] + c.hx, kDemoWallX);
            EXPECT_GE(p[2] - c.hz, kDemoHallMinZ);
            EXPECT_LE(p[2] + c.hz, kDemoHallMaxZ);
        } else {
            EXPECT_GE(p[1], DemoLandscapeHeight(p[0], p[2]) - 1e-3f);
            EXPECT_FALSE(p[0] > kDemoHallMinX && p[0] < kDemoWallX && p[2] > kDemoHallMinZ &&
                         p[2] < kDemoHallMaxZ);
        }
        if (c.body) {
            for (const auto& [x, z] : ways)
                EXPECT_GE(std::hypot(x - p[0], z - p[2]), std::max(c.hx, c.hz) + 1.5f) << x << " " << z;
        }
        if (c.hidden) {
            EXPECT_TRUE(PropsOutOfFixedView(p[0], p[2], c.hx, c.hz));
        }
    }
}

TEST(LevelGenPropsTest, TheLaunchersShotsEndInTheGroundFarFromEverythingElse) {
    const PropsLevel level;
    const pugi::xml_node launcher = level.Entity(kDemoLauncherEntity);
    float p[3], q[4];
    ASSERT_TRUE(PropsLevel::Pos(launcher, p));
    ASSERT_EQ(std::sscanf(launcher.attribute("Rot").value(), "%f %f %f %f", &q[0], &q[1], &q[2], &q[3]), 4);
    // -Z turned by the quaternion (x, y, z, w).
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float dir[3] = {-(2.0f * (x * z + w * y)), -(2.0f * (y * z - w * x)),
                          -(1.0f - 2.0f * (x * x + y * y))};
    EXPECT_LT(dir[1], -0.3f) << "aimed down";
    // Along the 40-unit range (the def's fire_range), the shot meets the
    // ground well before its end, even at 2 degrees off its line.
    float reached = -1.0f;
    for (float t = 0.0f; t <= 40.0f; t += 0.1f) {
        const float px = p[0] + dir[0] * t, py = p[1] + dir[1] * t, pz = p[2] + dir[2] * t;
        if (py < DemoLandscapeHeight(px, pz)) {
            reached = t;
            break;
        }
    }
    ASSERT_GT(reached, 0.0f);
    EXPECT_LT(reached, 10.0f);
    // Nothing but its own timer within 30 units: no creature hears the
    // impacts (within 20 of them) and no run passes by.
    for (pugi::xml_node e = level.container.child("Entity"); e; e = e.next_sibling("Entity")) {
        const std::string name = e.attribute("Name").value();
        if (name == kDemoLauncherEntity || name == kDemoLauncherTimerEntity) continue;
        float o[3];
        if (!PropsLevel::Pos(e, o)) continue;
        EXPECT_GT(std::hypot(o[0] - p[0], o[2] - p[2]), 30.0f) << name;
    }
    // The timer starts a burst and stops it before the next.
    const pugi::xml_node timer = level.Entity(kDemoLauncherTimerEntity);
    const pugi::xml_node list = timer.find_child_by_attribute("ActionList", "Name", "m_onTimer");
    std::map<std::string, float> delays;
    for (pugi::xml_node a = list.child("FireAction"); a; a = a.next_sibling("FireAction")) {
        EXPECT_STREQ(a.attribute("Target").value(), kDemoLauncherEntity);
        EXPECT_STREQ(a.attribute("TimesToFire").value(), "-1");
        delays[a.attribute("Action").value()] = a.attribute("Delay").as_float(0.0f);
    }
    ASSERT_EQ(delays.size(), 2u);
    EXPECT_EQ(delays["StartFire"], 0.0f);
    EXPECT_GT(delays["StopFire"], 0.0f);
    EXPECT_LT(delays["StopFire"], timer.attribute("timeout").as_float());
}

TEST(LevelGenPropsTest, TheSwitchesOutputsDriveTheirProps) {
    const PropsLevel level;
    struct Case {
        const char* source;
        const char* output;
        const char* target;
        const char* action;
    };
    for (const Case& c :
         {Case{kDemoLeverEntity, "m_usedEvent", kDemoDoorEntity, "Open"},
          Case{kDemoValveEntity, "m_usedEvent", kDemoElevatorEntity, "Toggle"},
          Case{kDemoButtonEntity, "m_activatedEvent", kDemoBarrierShieldEntity, "Deactivate"}}) {
        SCOPED_TRACE(c.source);
        const pugi::xml_node action = level.Entity(c.source)
                                          .find_child_by_attribute("ActionList", "Name", c.output)
                                          .child("FireAction");
        ASSERT_TRUE(action);
        EXPECT_STREQ(action.attribute("Target").value(), c.target);
        EXPECT_STREQ(action.attribute("Action").value(), c.action);
        EXPECT_TRUE(level.Entity(c.target));
    }
}

} // namespace
} // namespace kyv::levelgen

// The vehicle's dirt layer: what the ground under the truck, water and rain
// do to its dust, mud and wetness at speed and at rest, and the material
// conflicts. The truck is not stepped: each test sets its velocity and the
// frame step and calls the dirt update directly over a static box of one
// game material.
#include <gtest/gtest.h>

#include <string>

#include "core/FileServer.h"
#include "core/Log.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsWorld.h"
#include "tests/support/TempDataFolder.h"
#include "tests/world/vehicles/DrivingTestSupport.h"
#include "world/entity/GameMaterial.h"
#include "world/entity/LevelEnvironment.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {
namespace {

constexpr char kDirtMaterials[] = R"(
Materials = {
  Default = { phys = {} },
  rock = { phys = {}, dust_color = { 255, 102, 51 } },
  sand = { phys = {}, dust_color = { 204, 204, 102 } },
  bog = { phys = {}, muddy_color = { 102, 51, 0 } },
  swamp = { phys = {}, muddy_color = { 51, 102, 51 }, drench = true },
  Water = { phys = {}, drench = true },
  dusty_mud = { phys = {}, dust_color = { 255, 255, 255 }, muddy_color = { 102, 51, 0 } },
  dusty_pool = { phys = {}, dust_color = { 255, 255, 255 }, drench = true },
}
)";

// Well past 110 km/h: the effective step is the whole frame step.
constexpr float kFullSpeed = 40.0f;

bool g_dirtTestRain = false;
// A level environment whose rain flag the test sets.
class DirtTestEnvironment final : public LevelEnvironment {
public:
    bool IsRaining() const override { return g_dirtTestRain; }
};
DirtTestEnvironment g_dirtTestEnvironment;

class VehicleDirtTest : public drivetest::DrivingTruckFixture {
protected:
    void SetUp() override {
        DrivingTruckFixture::SetUp();
        ASSERT_TRUE(m_data.Create("kyv_dirt"));
        m_data.Put(GameMaterialManager::kScriptPath, kDirtMaterials);
        ASSERT_TRUE(m_data.Index());
        m_materials = CreateGameMaterialManager();
        ASSERT_TRUE(m_materials->Load());
        m_materials->InitAll();
        m_truck = MakeTruck();
        ASSERT_NE(m_truck, nullptr);
        g_dirtTestRain = false;
    }
    void TearDown() override {
        GetGameTimer().SetDelta(0.0f);
        SetLevelEnvironment(nullptr);
        SetGround(nullptr);
        // The materials hold script references: they go before the server.
        DestroyGameMaterialManager();
        DrivingTruckFixture::TearDown();
        PhysicsWorld::ResetMaterials();
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    // A static slab of the material (none: no ground) under the truck.
    void SetGround(const char* material) {
        if (m_slab != nullptr) PhysicsWorld::DeleteObject(m_slab);
        m_slab = nullptr;
        if (material == nullptr) return;
        GameMaterial* found = m_materials->Find(material);
        ASSERT_NE(found, nullptr) << material;
        m_slab = PhysicsWorld::CreateStaticBox(found->GetPhysicsMaterial(), Vec3{20.0f, 0.5f, 20.0f},
                                               Matrix4::FromTranslation(Vec3{0.0f, -0.5f, 0.0f}),
                                               kPhysicsGroupStatic);
        ASSERT_NE(m_slab, nullptr);
    }
    // `frames` dirt updates of `step` seconds at the speed.
    void Drive(float speed, float step, int32_t frames = 1) {
        m_truck->m_physicsObject->SetLinearVelocity(Vec3{0.0f, 0.0f, -speed});
        GetGameTimer().SetDelta(step);
        for (int32_t i = 0; i < frames; ++i) m_truck->UpdateDirt();
    }

    test::TempDataFolder m_data;
    GameMaterialManager* m_materials = nullptr;
    Vehicle* m_truck = nullptr;
    PhysicsObject* m_slab = nullptr;
};

TEST_F(VehicleDirtTest, AtTenKmhOrLessOnlyDrying) {
    struct Case {
        float speed;
        bool drenched;
        float wetAfter;
    };
    // Wet 0.5 drying over 1 s, 0.25 s later: a quarter of the way to dry.
    const Case cases[] = {
        {0.0f, false, 0.625f},
        {2.77f, false, 0.625f}, // just under 10 km/h
        {0.0f, true, 0.5f},     // stopped on drenching ground: stays wet
        {2.77f, true, 0.5f},
    };
    SetGround("rock");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " drenched " << c.drenched);
        m_truck->m_dustFactor = 0.6f;
        m_truck->m_mudFactor = 0.7f;
        m_truck->m_wetFactor = 0.5f;
        m_truck->m_dustColor = Vec3{0.1f, 0.2f, 0.3f};
        m_truck->m_drenched = c.drenched;
        m_truck->m_drenchTime = 1.0f;
        m_truck->m_dirtTime = 3.0f;
        Drive(c.speed, 0.25f);
        EXPECT_FLOAT_EQ(m_truck->m_wetFactor, c.wetAfter);
        EXPECT_FLOAT_EQ(m_truck->m_dustFactor, 0.6f);
        EXPECT_FLOAT_EQ(m_truck->m_mudFactor, 0.7f);
        EXPECT_FLOAT_EQ(m_truck->m_dustColor.x, 0.1f);
        // The timers run only with the effective step.
        EXPECT_FLOAT_EQ(m_truck->m_drenchTime, 1.0f);
        EXPECT_FLOAT_EQ(m_truck->m_dirtTime, 3.0f);
        // The body's overrides follow even at rest.
        EXPECT_FLOAT_EQ(m_truck->m_dirtOverrides[0].z, c.wetAfter);
    }
}

TEST_F(VehicleDirtTest, WaterSoaksOverTheRiseTimeAndWashesOverTheFallTime) {
    // Rock lays dust, but in water the dust step is skipped.
    SetGround("rock");
    m_truck->m_inWater = true;
    m_truck->m_dustFactor = 0.2f;
    m_truck->m_mudFactor = 0.6f;
    const float rise = g_vehDrenchRiseTime.GetFloat(); // 1.5 s
    const float fall = g_vehMuddyFallTime.GetFloat();  // 4 s
    ASSERT_FLOAT_EQ(rise, 1.5f);
    ASSERT_FLOAT_EQ(fall, 4.0f);

    // Halfway through the rise time: halfway to soaked, the dirt a share of
    // its way clean.
    Drive(kFullSpeed, 0.05f, 15);
    EXPECT_NEAR(m_truck->m_wetFactor, 0.5f, 1e-4f);
    EXPECT_NEAR(m_truck->m_dustFactor, 1.0f - 0.8f * (fall - 0.75f) / fall, 1e-4f);
    EXPECT_NEAR(m_truck->m_mudFactor, 1.0f - 0.4f * (fall - 0.75f) / fall, 1e-4f);
    EXPECT_TRUE(m_truck->m_drenched);

    Drive(kFullSpeed, 0.05f, 15);
    EXPECT_NEAR(m_truck->m_wetFactor, 0.0f, 1e-4f);
    Drive(kFullSpeed, 0.05f, 50); // 4 s in all
    EXPECT_NEAR(m_truck->m_dustFactor, 1.0f, 1e-4f);
    EXPECT_NEAR(m_truck->m_mudFactor, 1.0f, 1e-4f);

    // Out of the water onto plain ground it dries over the fall time.
    m_truck->m_inWater = false;
    SetGround("Default");
    Drive(kFullSpeed, 0.5f, 12);
    EXPECT_NEAR(m_truck->m_wetFactor, 0.5f, 1e-3f);
}

TEST_F(VehicleDirtTest, MudMuddiesAndDrenchingMudStopsAtItsWetLevel) {
    struct Case {
        const char* ground;
        Vec3 color;
        float wet;
    };
    const Case cases[] = {
        {"bog", Vec3{0.4f, 0.2f, 0.0f}, 1.0f},
        {"swamp", Vec3{0.2f, 0.4f, 0.2f}, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ground);
        m_truck->m_mudFactor = 1.0f;
        m_truck->m_wetFactor = 1.0f;
        m_truck->m_drenched = false;
        SetGround(c.ground);
        Drive(kFullSpeed, 0.1f, 20); // past the 1.5 s of both rise times
        EXPECT_NEAR(m_truck->m_mudFactor, 0.0f, 1e-4f);
        EXPECT_NEAR(m_truck->m_mudColor.x, c.color.x, 1e-4f);
        EXPECT_NEAR(m_truck->m_mudColor.y, c.color.y, 1e-4f);
        EXPECT_NEAR(m_truck->m_mudColor.z, c.color.z, 1e-4f);
        EXPECT_NEAR(m_truck->m_wetFactor, c.wet, 1e-4f);
        EXPECT_FLOAT_EQ(m_truck->m_dustFactor, 1.0f);
        const rend::Vector4& mud = m_truck->m_dirtOverrides[2];
        EXPECT_NEAR(mud.y, c.color.y, 1e-4f);
    }
}

TEST_F(VehicleDirtTest, RainSoaksEveryUpdateButLaysNothingAtRest) {
    SetLevelEnvironment(&g_dirtTestEnvironment);
    g_dirtTestRain = true;
    SetGround("rock");
    m_truck->m_dustFactor = 0.5f;
    for (const float speed : {kFullSpeed, 0.0f, 0.0f, kFullSpeed}) {
        SCOPED_TRACE(speed);
        Drive(speed, 0.1f);
        EXPECT_FLOAT_EQ(m_truck->m_wetFactor, -0.5f);
        EXPECT_TRUE(m_truck->m_drenched);
    }
    // At rest in rain with every timer run out the dust stays where it was
    // (it neither jumps to full cover nor washes off at once).
    m_truck->m_dustFactor = 0.5f;
    m_truck->m_dirtTime = 0.0f;
    m_truck->m_drenchTime = 0.0f;
    Drive(0.0f, 0.1f, 3);
    EXPECT_FLOAT_EQ(m_truck->m_dustFactor, 0.5f);
    EXPECT_FLOAT_EQ(m_truck->m_wetFactor, -0.5f);

    // Without rain the vehicle dries from there.
    g_dirtTestRain = false;
    SetGround("Default");
    Drive(kFullSpeed, 0.1f);
    EXPECT_GT(m_truck->m_wetFactor, -0.5f);
    EXPECT_FALSE(m_truck->m_drenched);
}

TEST_F(VehicleDirtTest, CleanTruckTakesTheDustColourAtOnce) {
    const Vec3 rock{1.0f, 0.4f, 0.2f};
    SetGround("rock");
    Drive(kFullSpeed, 0.1f);
    EXPECT_FLOAT_EQ(m_truck->m_dustColor.x, rock.x);
    EXPECT_FLOAT_EQ(m_truck->m_dustColor.y, rock.y);
    EXPECT_FLOAT_EQ(m_truck->m_dustColor.z, rock.z);
    EXPECT_NEAR(m_truck->m_dustFactor, 1.0f - 0.1f / g_vehDustRiseTime.GetFloat(), 1e-5f);
    EXPECT_FLOAT_EQ(m_truck->m_dirtOverrides[1].y, rock.y);

    // A dusty truck blends towards another ground's colour instead; the new
    // ground reloads the rise time.
    SetGround("sand");
    Drive(kFullSpeed, 0.1f);
    const float k = 0.1f / g_vehDustRiseTime.GetFloat();
    EXPECT_NEAR(m_truck->m_dustColor.x, rock.x + (0.8f - rock.x) * k, 1e-5f);
    EXPECT_NEAR(m_truck->m_dustColor.z, rock.z + (0.4f - rock.z) * k, 1e-5f);
    EXPECT_NEAR(m_truck->m_dirtTime, g_vehDustRiseTime.GetFloat() - 0.1f, 1e-5f);
}

TEST_F(VehicleDirtTest, DustConflictsAreReportedAndTheOtherKeyWins) {
    struct Case {
        const char* ground;
        const char* message;
        bool muddy;
        bool wets;
    };
    const Case cases[] = {
        {"dusty_mud", "Game material ('dusty_mud') can not have 'dust' and 'muddy' parameter at the same time", true,
         false},
        {"dusty_pool", "Game material ('dusty_pool') can not have 'dust' and 'drench' parameter at the same time",
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ground);
        m_truck->m_dustFactor = m_truck->m_mudFactor = m_truck->m_wetFactor = 1.0f;
        m_log->Clear();
        SetGround(c.ground);
        Drive(kFullSpeed, 0.1f, 2);
        EXPECT_EQ(m_log->Count(LOG_ERROR, c.message), 2);
        // Mud wins over dust; dust wins over drench.
        EXPECT_EQ(m_truck->m_mudFactor < 1.0f, c.muddy);
        EXPECT_EQ(m_truck->m_dustFactor < 1.0f, !c.muddy);
        EXPECT_EQ(m_truck->m_wetFactor < 1.0f, c.wets);
        EXPECT_FALSE(m_truck->m_drenched);
    }
}

} // namespace
} // namespace kyv::ai

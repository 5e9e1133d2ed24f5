// The chase camera's settings: rows picked by the vehicle's set and the
// preset cvar, the cvars' defaults for whatever is missing, console changes
// written into the row, and the settings file written back and run again.
// Over a temporary data folder holding the bundled system script and a
// settings file of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cameras/VehicleCamera.h"
#include "cameras/VehicleCameraSettings.h"
#include "core/FileServer.h"
#include "core/ReadBuffers.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "tests/support/GameTestSupport.h"
#include "tests/support/TempDataFolder.h"
#include "tests/world/vehicles/DrivingTestSupport.h"
#include "tools/camgen/CamGen.h"

namespace kyv::ai::drivetest {
namespace {

constexpr char kSettingsName[] = "GameData/VehicleCameraSettings.lua";
constexpr char kSettingsText[] = R"(
VehicleCameraSettings = {
  Default = { { cam_vehFovInit = 70 } },
  Truck = {
    { cam_vehFovInit = 60, cam_vehBackOffset = 20, label = "near\tview" },
    { cam_vehFixedPos = true, cam_vehPosOffsetZ = 3.25 },
  },
  Broken = { { cam_vehFovInit = 0/0, cam_vehBackOffset = 1e39 }, { cam_vehFovInit = 200 } },
}
)";

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class VehicleCameraSettingsTest : public DrivingTruckFixture {
protected:
    void SetUp() override {
        DrivingTruckFixture::SetUp();
        ASSERT_TRUE(m_folder.Create("kyv-vehcam"));
        m_folder.Put("scripts/kyvsys.lua",
                     ReadWholeFile(std::string(KYV_SOURCE_DATA) + "/scripts/kyvsys.lua"));
        m_folder.Put(kSettingsName, std::string_view(kSettingsText));
        // The chase camera's wobble path, from the bundled description.
        camgen::CameraFileDesc wobble;
        std::string why;
        ASSERT_TRUE(camgen::ParseDescription(
            ReadWholeFile(std::string(KYV_SOURCE_DIR) + "/tools/camgen/demo/aux_motion.txt"), &wobble, &why))
            << why;
        m_folder.Put("cameras/aux_motion.cam", camgen::EncodeCameraFile(wobble));
        ASSERT_TRUE(m_folder.Index());
        ASSERT_TRUE(GetScriptServer().ExecuteFile("scripts/kyvsys.lua"))
            << GetScriptServer().GetLastMessage();
        ResetVehicleCameraSettingsScript();
        m_truck = MakeTruck();
        ASSERT_NE(m_truck, nullptr);
        // Only the settings' own lines from here (the truck's spawn reports
        // the effects its test definition lacks).
        m_log = std::make_unique<test::LogCapture>(LOG_ALL);
        m_camera = std::make_unique<VehicleCamera>();
        RegisterVehicleCameras(m_camera.get(), nullptr);
    }
    void TearDown() override {
        RegisterVehicleCameras(nullptr, nullptr);
        m_camera.reset();
        DrivingTruckFixture::TearDown();
        GetFileServer()->Shutdown();
        ReadBuffers::Create();
        m_folder.Remove();
    }

    // The truck's definition names the set (null: no `gameCamera`).
    void SetGameCamera(const char* set) {
        const EntityDef* def = m_defs->Find("drive_truck");
        ASSERT_NE(def, nullptr);
        ScriptDict table = def->m_table;
        if (set != nullptr)
            table.SetString("gameCamera", set);
        else
            table.SetNil("gameCamera");
    }
    void Frame() {
        GetGameTimer().SetDelta(1.0f / 32.0f);
        m_camera->Update(m_truck, 0.0f, false);
        GetGameTimer().SetDelta(0.0f);
    }
    static std::string Eval(const char* expression) {
        const std::string text = std::string("__vehcam_result = ") + expression;
        EXPECT_TRUE(GetScriptServer().ExecuteString(text.c_str(), "test"))
            << GetScriptServer().GetLastMessage();
        const char* result = nullptr;
        if (!GetScriptServer().GetGlobals().GetString("__vehcam_result", result) || result == nullptr)
            return "<none>";
        return result;
    }
    std::string SettingsPath() const { return m_folder.DataPath(kSettingsName); }

    test::TempDataFolder m_folder;
    Vehicle* m_truck = nullptr;
    std::unique_ptr<VehicleCamera> m_camera;
};

// Which row the camera gets: the vehicle's set (Default without
// `gameCamera`), the preset's row, and the cvar defaults for keys, rows and
// sets that are missing. The first camera mirrors the row into the cvars.
TEST_F(VehicleCameraSettingsTest, BothWobblePathsLoopTheBundledWobbleFile) {
    ASSERT_NE(m_camera->m_auxMotionA, nullptr);
    ASSERT_NE(m_camera->m_auxMotionB, nullptr);
    // A closed wobble within 0.15 units: the offset moves and stays small.
    Vec3 first = m_camera->m_auxMotionB->Advance(0.0f), moved = first;
    for (int i = 0; i < 20 && (moved - first).Length() < 1e-4f; ++i) moved = m_camera->m_auxMotionB->Advance(0.05f);
    EXPECT_GT((moved - first).Length(), 1e-4f);
    EXPECT_LE(moved.Length(), 0.15f);
}

TEST_F(VehicleCameraSettingsTest, TheRowComesFromTheVehiclesSetWithDefaultsForTheRest) {
    struct Case {
        const char* set;
        const char* preset;
        float fovInit, backOffset, posOffsetZ;
        uint8_t fixed;
    };
    const Case cases[] = {
        {nullptr, "1", 70.0f, 12.0f, 8.0f, 0},
        {"Truck", "1", 60.0f, 20.0f, 8.0f, 0},
        {"Truck", "2", 75.0f, 12.0f, 3.25f, 1},
        {"Truck", "3", 75.0f, 12.0f, 8.0f, 0}, // past the end of the set
        {"Nowhere", "1", 75.0f, 12.0f, 8.0f, 0},
        // Numbers the cvars would refuse fall back to the defaults; out of
        // range they are clamped.
        {"Broken", "1", 75.0f, 12.0f, 8.0f, 0},
        {"Broken", "2", 120.0f, 12.0f, 8.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.set ? c.set : "(none)") + " row " + c.preset);
        SetGameCamera(c.set);
        test::CvarScope preset("cam_vehPreset", c.preset);
        m_camera->Update(nullptr, 0.0f, false); // let go, so the next update attaches
        Frame();
        EXPECT_EQ(m_camera->m_presetIndex, std::atoi(c.preset));
        EXPECT_EQ(m_camera->m_fovInit, c.fovInit);
        EXPECT_EQ(m_camera->m_backOffset, c.backOffset);
        EXPECT_EQ(m_camera->m_posOffsetZ, c.posOffsetZ);
        EXPECT_EQ(m_camera->m_fixedPosition, c.fixed);
        EXPECT_EQ(g_cvarCamVehFovInit.GetFloat(), c.fovInit);
        EXPECT_EQ(g_cvarCamVehFixedPos.GetInt(), c.fixed);
    }
    EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{});
}

// A console change lands in the current row of the current set (made when
// missing) and reaches the camera at once; turning the fixed position on
// there restarts the smoothing.
TEST_F(VehicleCameraSettingsTest, AConsoleChangeIsWrittenIntoTheRowAndApplied) {
    SetGameCamera("Truck");
    test::CvarScope preset("cam_vehPreset", "1");
    Frame();
    ASSERT_EQ(m_camera->m_fovInit, 60.0f);
    g_cvarCamVehFovInit.SetFloat(90.0f);
    EXPECT_EQ(m_camera->m_fovInit, 90.0f);
    EXPECT_EQ(Eval("tostring(VehicleCameraSettings.Truck[1].cam_vehFovInit)"), "90");
    EXPECT_EQ(Eval("tostring(VehicleCameraSettings.Truck[1].cam_vehBackOffset)"), "20");

    Frame();
    ASSERT_EQ(m_camera->m_firstFrame, 0);
    g_cvarCamVehFixedPos.SetInt(1);
    EXPECT_EQ(m_camera->m_fixedPosition, 1);
    EXPECT_EQ(m_camera->m_firstFrame, 1);
    g_cvarCamVehFixedPos.SetInt(0);
    EXPECT_EQ(m_camera->m_fixedPosition, 0);

    // A set the table lacks is made for the vehicle.
    SetGameCamera("Fresh");
    m_camera->Update(nullptr, 0.0f, false);
    Frame();
    g_cvarCamVehTopOffset.SetFloat(2.5f);
    EXPECT_EQ(Eval("tostring(VehicleCameraSettings.Fresh[1].cam_vehTopOffset)"), "2.5");
    EXPECT_EQ(m_camera->m_topOffset, 2.5f);
}

// The second camera follows cam_vehPreset1 and leaves the row cvars to the
// first.
TEST_F(VehicleCameraSettingsTest, TheSecondCameraTakesItsOwnPreset) {
    SetGameCamera("Truck");
    VehicleCamera second;
    RegisterVehicleCameras(m_camera.get(), &second);
    test::CvarScope first("cam_vehPreset", "1");
    test::CvarScope other("cam_vehPreset1", "2");
    Frame();
    GetGameTimer().SetDelta(1.0f / 32.0f);
    second.Update(m_truck, 0.0f, false);
    GetGameTimer().SetDelta(0.0f);
    EXPECT_EQ(m_camera->m_fovInit, 60.0f);
    EXPECT_EQ(second.m_presetIndex, 2);
    EXPECT_EQ(second.m_fixedPosition, 1);
    EXPECT_EQ(second.m_posOffsetZ, 3.25f);
    EXPECT_EQ(g_cvarCamVehFovInit.GetFloat(), 60.0f);
    EXPECT_EQ(g_cvarCamVehFixedPos.GetInt(), 0);
    // Switching its preset applies at once.
    g_cvarCamVehPreset1.SetInt(1);
    EXPECT_EQ(second.m_fixedPosition, 0);
    EXPECT_EQ(second.m_fovInit, 60.0f);
    RegisterVehicleCameras(m_camera.get(), nullptr);
}

TEST_F(VehicleCameraSettingsTest, SavedSettingsRunBackUnchanged) {
    SetGameCamera("Truck");
    Frame();
    g_cvarCamVehFovInit.SetFloat(66.5f);
    test::CvarScope yaw("cam_vehYawInert", "7.25");
    const std::string table = Eval("sys.tostring(VehicleCameraSettings)");
    ASSERT_TRUE(VehicleCamera::SaveSettings());

    EXPECT_EQ(ReadWholeFile(SettingsPath()), "----------------------------------------------------\n"
                                             "-- This file generated automaticaly by KYV Engine\n"
                                             "----------------------------------------------------\n"
                                             "VehicleCameraSettings = " +
                                                 table +
                                                 "\n"
                                                 "cvars.cam_vehYawInert = 7.25\n"
                                                 "cvars.cam_vehFovSplitScreenMult1 = 1.50\n"
                                                 "cvars.cam_vehFovSplitScreenMult2 = 0.50\n"
                                                 "cvars.cam_vehAxleInflictionForce = 3.00\n");
    // Keys sorted, strings quoted, numbers in nine digits.
    EXPECT_NE(table.find("cam_vehFovInit = 66.5,"), std::string::npos) << table;
    EXPECT_NE(table.find("label = \"near\tview\""), std::string::npos) << table;
    EXPECT_LT(table.find("Default"), table.find("Truck"));

    g_cvarCamVehYawInert.SetFloat(1.0f);
    ASSERT_TRUE(GetScriptServer().ExecuteString("VehicleCameraSettings = nil", "test"));
    ASSERT_TRUE(GetScriptServer().ExecuteFile(kSettingsName)) << GetScriptServer().GetLastMessage();
    EXPECT_EQ(Eval("sys.tostring(VehicleCameraSettings)"), table);
    EXPECT_EQ(g_cvarCamVehYawInert.GetFloat(), 7.25f);
    EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{});
}

TEST_F(VehicleCameraSettingsTest, SavingFailsWithoutTableConverterTextOrFile) {
    struct Case {
        const char* script;
        bool blockFile;
        const char* message;
    };
    const Case cases[] = {
        {"VehicleCameraSettings = nil", false, "Can't find table with settings 'VehicleCameraSettings'"},
        {"sys.tostring = nil", false, "Can't call sys.tostring()"},
        {"sys = nil", false, "Can't call sys.tostring()"},
        {"sys.tostring = function() error('no text today') end", false, "Can't call sys.tostring()"},
        {"sys.tostring = function() return nil end", false, "Can't generate setting file"},
        {"", true, "Can't create setting file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ASSERT_TRUE(GetScriptServer().ExecuteFile("scripts/kyvsys.lua"));
        ASSERT_TRUE(GetScriptServer().ExecuteString(kSettingsText, "settings"));
        ASSERT_TRUE(GetScriptServer().ExecuteString(c.script, "break"));
        if (c.blockFile) {
            // A folder where the file would go.
            std::filesystem::remove(SettingsPath());
            std::filesystem::create_directories(SettingsPath());
        }
        m_log = std::make_unique<test::LogCapture>(LOG_ALL);
        EXPECT_FALSE(VehicleCamera::SaveSettings());
        // A converter that raises has its own error line first.
        const std::vector<std::string> errors = m_log->Texts(LOG_ERROR);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), c.message);
        EXPECT_LE(errors.size(), 2u);
        if (!c.blockFile) {
            EXPECT_EQ(ReadWholeFile(SettingsPath()), kSettingsText);
        }
    }
}

} // namespace
} // namespace kyv::ai::drivetest

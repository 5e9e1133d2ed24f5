#pragma once
// The camera manager over the drive test's physics truck: a game logic whose
// slot 0 may hold the truck, the manager initialised (and published) with a
// relative camera table of its own, a kernel module that hears the camera
// kind (50006) and cabin view (50005) events, and the camera cvars put back
// after each test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cameras/CameraEntity.h"
#include "cameras/GameCameras.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Timer.h"
#include "tests/world/vehicles/DrivingTestSupport.h"
#include "world/game/GameLogic.h"

namespace kyv::camtest {

inline constexpr char kManagerRelativeCams[] = R"(<RelativeCameras>
  <Camera Name="fps9" Dist="0 -0.4 0.3" Focus="0 0 -10"/>
  <Camera Name="side" Dist="5 0 0" Focus="0 0 0"/>
</RelativeCameras>)";

// Hears the cameras' kernel events.
class CameraEventLog : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        m_events.push_back(event);
        return true;
    }
    std::vector<int32_t> Values(int32_t id) const {
        std::vector<int32_t> values;
        for (const KernelEvent& event : m_events)
            if (event.id == id) values.push_back(int32_t(event.param1));
        return values;
    }
    std::vector<KernelEvent> m_events;
};

class GameCamerasFixture : public ai::drivetest::DrivingTruckFixture {
protected:
    void SetUp() override {
        DrivingTruckFixture::SetUp();
        ASSERT_TRUE(InstallCameraEntityClass());
        m_truck = MakeTruck();
        ASSERT_NE(m_truck, nullptr);
        if (GetKernel() == nullptr) CreateKernel();
        GetKernel()->Dispatch();
        m_slot = GetKernel()->AddModule(&m_heard);
        ASSERT_GE(m_slot, 0);
        GetKernel()->Subscribe(m_slot, kCameraKindEvent);
        GetKernel()->Subscribe(m_slot, kCabinViewEvent);
        for (const char* name : kSavedCvars) {
            Cvar* cvar = FindCvar(name);
            ASSERT_NE(cvar, nullptr) << name;
            m_saved.emplace_back(cvar->GetString());
        }
        g_cvarCamPresets.SetFromString("");
        ai::SetGameLogic(&m_logic);
        m_cameras.Init();
        ASSERT_TRUE(m_cameras.IsInitialised());
        ASSERT_TRUE(m_cameras.m_relativeCameras->LoadFromMemory(
            kManagerRelativeCams, std::strlen(kManagerRelativeCams), "relative_cams.xml"));
        m_heard.m_events.clear();
    }
    void TearDown() override {
        m_cameras.Shutdown();
        ai::SetGameLogic(nullptr);
        for (size_t i = 0; i < m_saved.size(); ++i) FindCvar(kSavedCvars[i])->SetFromString(m_saved[i].c_str());
        GetKernel()->RemoveModule(m_slot);
        GetKernel()->Dispatch();
        GetGameTimer().SetDelta(0.0f);
        DrivingTruckFixture::TearDown();
    }

    // The cvar set, then the switch it asked for carried out.
    bool Switch(const char* mode) {
        const bool accepted = g_cvarCamMode.SetFromString(mode);
        if (m_cameras.m_modeChangePending) m_cameras.SetMode();
        return accepted;
    }
    // Slot 0 (the local slot) drives the vehicle.
    void SeatPlayer(ai::BaseEntity* vehicle) { m_logic.GetPlayers().GetSlot(0).m_entity = vehicle->m_id; }
    // Delivers the posted events to the log.
    void DeliverPosted() { GetKernel()->Dispatch(); }

    static constexpr const char* kSavedCvars[] = {
        "cam_mode", "cam_presets", "cam_orbitFollowEntity", "cam_orbitFixEntityAngle", "cam_orthoViewAngle",
        "cam_orthoScaleFactor", "cam_fovInit", "cam_vehBack", "cam_charHorOffs", "cam_charDist",
        "cam_cabinSteerTerm", "cam_cabinInert", "cam_cabinRelative", "cl_bobcycle"};

    ai::Vehicle* m_truck = nullptr;
    ai::GameLogic m_logic;
    GameCameras m_cameras;
    CameraEventLog m_heard;
    int32_t m_slot = -1;
    std::vector<std::string> m_saved;
};

} // namespace kyv::camtest

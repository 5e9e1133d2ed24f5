#pragma once
// The vehicle: the off-road truck the players and the computer drivers race
// and fight with, a wheeled entity registered with the AI manager (so the
// physics step drives it) that runs its per-frame update in a fixed order.
// Driving, collisions, effects, dirt, motor sounds and the computer driver
// join its update as they are built. Main thread only, except the driving
// hooks of the physics step.
#include <cstdint>

#include "world/ActionList.h"
#include "world/vehicles/Wheeled.h"

namespace kyv::ai {

class Vehicle : public Wheeled {
    KYV_DECLARE_CLASS(Vehicle)
public:
    Vehicle();
    ~Vehicle() override;

    void Update() override;
    bool InitPhysics() override;
    void ReleasePhysics() override;

    bool CheckWheelFlagTimeout();
    bool IsPlayerDriven() const;

    bool m_playerControlled = false;
    bool m_aiEnabled = false;
    bool m_headlight = false;
    ActionList m_diedEvent;
};

// The pad of the local control record that drives the vehicle; -1 when none.
int32_t GetLocalPad(const Vehicle* vehicle);

} // namespace kyv::ai

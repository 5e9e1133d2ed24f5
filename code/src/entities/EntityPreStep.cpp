// The entity library's hazard call of the physics sub-steps.
#include "entities/EntityPreStep.h"

#include "core/Timer.h"
#include "entities/RoadTrain.h"
#include "entities/Snowstorm.h"
#include "entities/Tornado.h"
#include "world/game/GameWorldHooks.h"

namespace kyv::game {

void RunEntityPreStep(uint32_t subStepCount, uint32_t subStepIndex) {
    // With a 1/30 s frame and 2 sub-steps each call gets 1/60 s. A count of 0 is treated as 1,
    // which avoids a division by zero. Only the tornadoes take this time.
    const float delta = GetGameTimer().GetDelta() / float(subStepCount > 0 ? subStepCount : 1);
    Tornado::ApplyRegisteredForces(delta);
    Snowstorm::ApplyGlobalForces();
    RoadTrain::PreStepAll(int32_t(subStepCount), int32_t(subStepIndex));
}

void InstallEntityPreStep() {
    ai::SetHazardForcesCallback(&RunEntityPreStep);
}

} // namespace kyv::game

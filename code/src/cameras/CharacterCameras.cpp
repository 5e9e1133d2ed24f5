// The in-cabin and on-foot character cameras.
#include "cameras/GameCameras.h"

namespace kyv {

void GameCameras::UpdateCabinCamera(float dt) { (void)dt; }
void GameCameras::UpdateCharacterCamera(float dt) { (void)dt; }
void GameCameras::UpdateDeathCamera(float dt) { (void)dt; }
float HeadBobAngle(float vx, float vz) {
    (void)vx, (void)vz;
    return 0.0f;
}

} // namespace kyv

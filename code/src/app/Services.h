#pragma once
// The subsystems the game application drives but does not own, each through
// the interface it is reached by (the *Service.h headers beside this one) and
// the console through the game's console service. The program's set holds
// the game's implementations; tests put recording fakes in their place.
// Main thread only.
#include "app/AiService.h"
#include "app/CameraService.h"
#include "app/EntityService.h"
#include "app/GameConsole.h"
#include "app/GameWorldService.h"
#include "app/NetService.h"
#include "app/ParticleService.h"
#include "app/PhysicsService.h"
#include "app/RenderService.h"
#include "app/SceneService.h"
#include "app/SoundService.h"
#include "app/TextService.h"
#include "app/UiService.h"

namespace kyv {

struct GameServices {
    RenderService* render = nullptr;
    PhysicsService* physics = nullptr;
    GameWorldService* world = nullptr;
    SceneService* scene = nullptr;
    CameraService* cameras = nullptr;
    TextService* text = nullptr;
    GameConsoleService* console = nullptr;
    UiService* ui = nullptr;
    SoundService* sound = nullptr;
    ParticleService* particles = nullptr;
    NetService* net = nullptr;
    EntityService* entities = nullptr;
    AiService* ai = nullptr;
};

// The program's services. A member left null in SetGameServices is the
// game's own implementation, so every member of the result is valid.
const GameServices& GetGameServices();
void SetGameServices(const GameServices& services);
// Back to the game's own implementations.
void ResetGameServices();

} // namespace kyv

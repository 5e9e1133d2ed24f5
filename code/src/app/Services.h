#pragma once
// The services of the subsystems that the application shell drives but does
// not own. Each member points at the subsystem's implementation once it is
// built, and until then at the interface's own class, which answers the way
// the subsystem's failure path does (see the Services*.h headers). Tests put
// recording stand-ins in their place.
#include "app/ServicesAi.h"
#include "app/ServicesCameras.h"
#include "app/ServicesEntities.h"
#include "app/ServicesNet.h"
#include "app/ServicesParticles.h"
#include "app/ServicesPhysics.h"
#include "app/ServicesRender.h"
#include "app/ServicesSound.h"
#include "app/ServicesText.h"
#include "app/ServicesUi.h"
#include "app/ServicesWorld.h"

namespace kyv {

struct GameServices {
    RenderService* render = nullptr;
    PhysicsService* physics = nullptr;
    GameWorldService* world = nullptr;
    SceneService* scene = nullptr;
    CameraService* cameras = nullptr;
    TextService* text = nullptr;
    ConsoleService* console = nullptr;
    UiService* ui = nullptr;
    SoundService* sound = nullptr;
    ParticleService* particles = nullptr;
    NetService* net = nullptr;
    EntityService* entities = nullptr;
    AiService* ai = nullptr;
};

// The program's services. A member left null in SetGameServices is taken
// from the defaults, so every member of the result is valid.
const GameServices& GetGameServices();
void SetGameServices(const GameServices& services);
// Back to the program's own services.
void ResetGameServices();

} // namespace kyv

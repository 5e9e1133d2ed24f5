// The program's set of subsystem services: the game's implementations.
#include "app/Services.h"

#include "app/GameCameraService.h"
#include "app/GameConsole.h"
#include "app/GameEntities.h"
#include "app/GameNetwork.h"
#include "app/GameParticles.h"
#include "app/GamePhysics.h"
#include "app/GameRender.h"
#include "app/GameScene.h"
#include "app/GameSound.h"
#include "app/GameText.h"
#include "app/GameUi.h"
#include "app/GameWorld.h"

namespace kyv {

namespace {

// Builds a fresh table on each call from the addresses of the objects the getters return; the
// table owns none of them. A new member of GameServices needs its line here, or it stays null.
GameServices Defaults() {
    GameServices s;
    s.render = &GetGameRenderService();
    s.physics = &GetGamePhysics();
    s.world = &GetGameWorldService();
    s.scene = &GetGameScene();
    s.cameras = &GetGameCameraService();
    s.text = &GetGameTextService();
    s.console = &GetGameConsoleService();
    s.ui = &GetGameUiService();
    s.sound = &GetGameSoundService();
    s.particles = &GetGameParticles();
    s.net = &GetGameNetService();
    s.entities = &GetGameEntityService();
    s.ai = &GetGameAiService();
    return s;
}

// Filled during static initialization, so static initializers in other source files cannot count
// on it being set yet.
GameServices g_services = Defaults();

template <class T>
T* Pick(T* given, T* fallback) {
    return given ? given : fallback;
}

} // namespace

// The reference is to the live table: a caller that keeps it sees later Set and Reset calls.
const GameServices& GetGameServices() { return g_services; }

// Nulls fall back to the defaults, not to the current set: passing only a render fake returns the
// other twelve members to the game's own. To keep earlier replacements, copy GetGameServices(),
// change one member and pass the copy. Only pointers are stored, so a replacement must outlive its
// use here.
void SetGameServices(const GameServices& services) {
    const GameServices d = Defaults();
    g_services.render = Pick(services.render, d.render);
    g_services.physics = Pick(services.physics, d.physics);
    g_services.world = Pick(services.world, d.world);
    g_services.scene = Pick(services.scene, d.scene);
    g_services.cameras = Pick(services.cameras, d.cameras);
    g_services.text = Pick(services.text, d.text);
    g_services.console = Pick(services.console, d.console);
    g_services.ui = Pick(services.ui, d.ui);
    g_services.sound = Pick(services.sound, d.sound);
    g_services.particles = Pick(services.particles, d.particles);
    g_services.net = Pick(services.net, d.net);
    g_services.entities = Pick(services.entities, d.entities);
    g_services.ai = Pick(services.ai, d.ai);
}

void ResetGameServices() { g_services = Defaults(); }

} // namespace kyv

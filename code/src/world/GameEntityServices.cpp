// The installed game entity services.
#include "world/GameEntityServices.h"

namespace kyv::ai {

namespace {
GameEntityServices g_defaultServices;
GameEntityServices* g_services = nullptr;
} // namespace

void SetGameEntityServices(GameEntityServices* services) { g_services = services; }

GameEntityServices& GetGameEntityServices() { return g_services != nullptr ? *g_services : g_defaultServices; }

} // namespace kyv::ai

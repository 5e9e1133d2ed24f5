#pragma once
// The entity and AI services over the game world's entity container and AI
// manager.
#include "app/ServicesAi.h"
#include "app/ServicesEntities.h"

namespace kyv {

EntityService& GetGameEntityService();
AiService& GetGameAiService();

} // namespace kyv

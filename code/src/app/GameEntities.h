#pragma once
// The entity and AI services over the game world's entity container and AI
// manager.
#include "app/AiService.h"
#include "app/EntityService.h"

namespace kyv {

EntityService& GetGameEntityService();
AiService& GetGameAiService();

} // namespace kyv

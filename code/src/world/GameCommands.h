#pragma once
// The game's console commands (registered once by the game logic's start-up).
#include <cstdint>

namespace kyv::ai {

class EntityContainer;

// Registers the game's commands; a command already registered is left.
void RegisterGameConsoleCommands();

// The entity listing of e_list: a header, a rule and one row per entity of
// the container (in its order) whose name matches pattern ('*' wildcards;
// null or empty matches every name). Answers the count listed.
int32_t ListEntities(const EntityContainer& container, const char* pattern);

} // namespace kyv::ai

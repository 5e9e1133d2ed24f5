#pragma once
// The game's console commands (registered once by the game logic's start-up).
#include <cstdint>

namespace kyv::ai {

class BaseEntity;
class EntityContainer;

// Registers the game's commands; a command already registered is left.
void RegisterGameConsoleCommands();

// testSave and testLoad post the save (120) and load (119) events with the
// address of the typed name in a slot of its own; at most this many wait at
// once (a further one is refused with a line).
inline constexpr int32_t kMaxPendingSaveEvents = 8;
// The application hands a slot back once it has read the event's name; a
// name that is no such slot (any other text) is left alone.
void ReleaseSaveEventName(const char* name);

// Which entities a listing shows: true to list the entity; the context is
// the one given to ListEntities.
using EntityListFilter = bool (*)(const BaseEntity& entity, const void* context);

// The entity listing of e_list and its filtered kin: a header, a rule and one
// row per entity of the container (in its order) that passes the filter
// (null passes every one) and whose name matches pattern ('*' wildcards;
// null or empty matches every name). Answers the count listed.
int32_t ListEntities(const EntityContainer& container, const char* pattern, EntityListFilter filter = nullptr,
                     const void* context = nullptr);

} // namespace kyv::ai

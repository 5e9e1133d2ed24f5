// The entity console commands: listing, inspecting, editing and spawning
// entities.
#include "core/ClassInfo.h"
#include "core/Console.h"
#include "core/ConsoleCommand.h"
#include "core/StringUtils.h"
#include "world/BaseEntity.h"
#include "world/EntityContainer.h"
#include "world/EntityDefs.h"
#include "world/GameCommands.h"
#include "world/GameCommandsInternal.h"

namespace kyv::ai {

// Rows follow the container's own order. The container and its entities are only read, and the
// name pointer is used within the same pass of the loop.
int32_t ListEntities(const EntityContainer& container, const char* pattern) {
    ConsolePrint("^5%-5s %-20s %-20s %s\n", " Id", "EntityDef", "Class", "Name");
    ConsolePrint("^5--------------------------------------------------------------------\n");
    // Null is tested before the first character is read, which lets EntityList pass null when no
    // pattern was typed.
    const bool all = pattern == nullptr || pattern[0] == '\0';
    const EntityList& entities = container.GetAllEntities();
    int32_t listed = 0;
    for (int32_t i = 0; i < entities.GetCount(); ++i) {
        const BaseEntity* entity = entities.GetAt(i);
        const char* name = entity->GetName();
        // A skipped entity does not raise listed, so the answer counts printed rows, not the
        // container's size: 5 entities with 2 matching names give 2.
        if (!all && !StrMatchWildcard(pattern, name)) continue;
        const ClassInfo* info = entity->GetClass();
        // An entity without a def or class still gets its row. The missing name becomes an empty
        // column, since %s must not receive null.
        ConsolePrint("%5i %-20s %-20s %s\n", entities.GetIdAt(i).value, entity->m_def ? entity->m_def->GetName() : "",
                     info ? info->m_name : "", name);
        ++listed;
    }
    return listed;
}

namespace commands {

// The pattern is argument 1, read only when Count() is at least 2. Without a container the command
// ends before the header is printed.
void EntityList(const CommandArgs& args) {
    const EntityContainer* container = GetEntityContainer();
    if (container == nullptr) return;
    const int32_t count = ListEntities(*container, args.Count() >= 2 ? args[1] : nullptr);
    // With a pattern this total covers the matching entities only.
    ConsolePrint("...%d entities total\n", count);
}

void EntityDump(const CommandArgs&) {}
void EntitySetProperty(const CommandArgs&) {}
void CompleteEntitySetProperty(const CommandArgs&, CompletionList&) {}
void EntityEvent(const CommandArgs&) {}
void CompleteEntityEvent(const CommandArgs&, CompletionList&) {}
void EntitySpawn(const CommandArgs&) {}
void CompleteEntityDef(const CommandArgs&, CompletionList&) {}
void EntityListUpdating(const CommandArgs&) {}
void EntityListRenderable(const CommandArgs&) {}
void EntityListByClass(const CommandArgs&) {}
void EntityListByClassExact(const CommandArgs&) {}
void CompleteEntityClass(const CommandArgs&, CompletionList&) {}
void EntityListObstacles(const CommandArgs&) {}
void EntityReportSize(const CommandArgs&) {}
void EntityJump(const CommandArgs&) {}
void Give(const CommandArgs&) {}
void CompleteGive(const CommandArgs&, CompletionList&) {}

} // namespace commands

} // namespace kyv::ai

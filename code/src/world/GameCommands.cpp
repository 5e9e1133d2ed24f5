// The game's console commands.
#include "world/GameCommands.h"

#include "core/ConsoleCommand.h"
#include "core/EngineConsoleCommands.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/Xml.h"
#include "world/BaseEntity.h"
#include "world/EntityContainer.h"
#include "world/EntityDefs.h"
#include "world/GameViews.h"

namespace kyv::ai {

namespace {

void CmdEntityList(const CommandArgs& args) {
    const EntityContainer* container = GetEntityContainer();
    if (container == nullptr) return;
    const int32_t count = ListEntities(*container, args.Count() >= 2 ? args[1] : nullptr);
    ConsolePrint("...%d entities total\n", count);
}

// A name typed at the console names a file of the user folder itself: no
// folder part, no drive and no "..".
bool IsBareFileName(const char* name) {
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') return false;
    return StrFind(name, "..") == nullptr;
}

void CmdTestMapSave(const CommandArgs& args) {
    if (args.Count() < 2 || StrIsEmpty(args[1])) return;
    const char* name = args[1];
    if (!IsBareFileName(name)) {
        ConsolePrint("^1testMapSave: refused '%s': give a bare file name (no folder, drive or '..')\n", name);
        return;
    }
    EntityContainer* container = GetEntityContainer();
    if (container == nullptr) return;
    PathString path;
    if (!MakeUserFilePath(name, path)) return;
    xml::Document document;
    xml::Node node = xml::Node::AppendChild(xml::Node::AppendChild(document.Root(), "Scene"), "EntityContainer");
    if (!node.IsEmpty() && container->SaveScene(node) && document.Save(path.c_str()))
        ConsolePrint("Saved ok to '%s'\n", path.c_str());
    else
        KYV_LOG_ERROR("Failed to save map to '%s'", path.c_str());
}


// The name of the last testSave / testLoad: the posted event carries a
// pointer to it, read by the application when it handles the event. A fixed
// buffer, so a pointer already posted never dangles.
char g_saveName[256] = {};

// Posts the save (120) or load (119) event with the typed name (empty
// without one); the application names the file after it.
void PostSaveEvent(const CommandArgs& args, int32_t eventId) {
    StrCopy(g_saveName, sizeof(g_saveName), args.Count() >= 2 ? args[1] : "");
    if (Kernel* kernel = GetKernel()) kernel->Post(KernelEvent{eventId, reinterpret_cast<intptr_t>(g_saveName), 0});
}

void CmdTestSave(const CommandArgs& args) { PostSaveEvent(args, 120); }
void CmdTestLoad(const CommandArgs& args) { PostSaveEvent(args, 119); }

} // namespace

int32_t ListEntities(const EntityContainer& container, const char* pattern) {
    ConsolePrint("^5%-5s %-20s %-20s %s\n", " Id", "EntityDef", "Class", "Name");
    ConsolePrint("^5--------------------------------------------------------------------\n");
    const bool all = pattern == nullptr || pattern[0] == '\0';
    const EntityList& entities = container.GetAllEntities();
    int32_t listed = 0;
    for (int32_t i = 0; i < entities.GetCount(); ++i) {
        const BaseEntity* entity = entities.GetAt(i);
        const char* name = entity->GetName();
        if (!all && !StrMatchWildcard(pattern, name)) continue;
        const ClassInfo* info = entity->GetClass();
        ConsolePrint("%5i %-20s %-20s %s\n", entities.GetIdAt(i).value, entity->m_def ? entity->m_def->GetName() : "",
                     info ? info->m_name : "", name);
        ++listed;
    }
    return listed;
}

void RegisterGameConsoleCommands() {
    // The other entity, debug and level commands join this table with the
    // code they drive.
    if (!FindCommand("e_list")) RegisterCommand("e_list", CmdEntityList);
    if (!FindCommand("testSave")) RegisterCommand("testSave", CmdTestSave);
    if (!FindCommand("testLoad")) RegisterCommand("testLoad", CmdTestLoad);
    if (!FindCommand("testMapSave")) RegisterCommand("testMapSave", CmdTestMapSave);
    RegisterViewConsoleCommands();
    RegisterCinematicsConsoleCommands();
}

} // namespace kyv::ai

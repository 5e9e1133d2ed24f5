/*
 * Handlers for a few console commands, together with the path check that the two save commands
 * depend on. RegisterEngineCommands puts the handlers into a command table, which later calls them
 * with the typed arguments. Both save commands go through ForceSave, which has MakeUserFilePath
 * turn the name into a checked path before SaveConfig writes anything. The file-debug flag is the
 * one piece of state kept here; the other commands act through kernel events and the surface
 * reloader.
 */
#include "core/EngineConsoleCommands.h"

#include "core/BuiltinCommands.h"
#include "core/FileServer.h"
#include "core/GameConfig.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/UserFolders.h"
#include "core/LandscapeSurfaceReloader.h"

namespace kyv {

namespace {

bool s_fileDebug = false;

// Slot 0 of the arguments is the command itself, so a count below 2 means that no name was typed
// and the default file is used. MakeUserFilePath prints the reason for a refusal, hence the silent
// return.
void ForceSave(const CommandArgs& args, bool nonDefaultOnly) {
    const char* name = args.Count() >= 2 ? args[1] : kUserConfigFileName;
    PathString path;
    if (!MakeUserFilePath(name, path)) return;
    if (SaveConfig(path.c_str(), nonDefaultOnly)) {
        ConsolePrint("User config is saved to '%s'", path.c_str());
    } else {
        KYV_LOG_ERROR("Failed to save config to file '%s'", path.c_str());
    }
}

void CmdForceSave(const CommandArgs& args) {
    ForceSave(args, false);
}

void CmdForceSaveNonDefaults(const CommandArgs& args) {
    ForceSave(args, true);
}

void CmdFileDebug(const CommandArgs& args) {
    if (args.Count() != 2) {
        ConsolePrint("Usage: /fileDebug <bEnable>\n");
        return;
    }
    s_fileDebug = StrIsTrue(args[1]);
}

void CmdTestCrash(const CommandArgs&) {}

void CmdReloadLandSurfaces(const CommandArgs&) {
    // Worker tasks of the frame must be finished before the surfaces change.
    if (Kernel* kernel = GetKernel())
        kernel->Send(Kernel::kAllSubscribers, KernelEvent{kRenderSyncEvent, 0, 0});
    LandscapeSurfaceReloader* landscape = GetLandscapeSurfaceReloader();
    if (landscape == nullptr) return;
    const char* surfaceFile = landscape->GetSurfaceFile();
    if (StrIsEmpty(surfaceFile)) return;
    landscape->LoadSurfaces(surfaceFile);
}

void CmdQuit(const CommandArgs&) {
    if (Kernel* kernel = GetKernel()) kernel->PostChecked(KernelEvent{EV_QUIT, 0, 0});
}

} // namespace

bool IsFileDebugEnabled() {
    return s_fileDebug;
}

void SetFileDebug(bool enabled) {
    s_fileDebug = enabled;
}

bool MakeUserFilePath(const char* name, PathString& out) {
    out.Clear();
    if (StrIsEmpty(name) || IsRootedPath(name) || HasParentFolderPart(name)) {
        ConsolePrint("^1refused to write '%s': give a file name inside the user folder",
                     name != nullptr ? name : "");
        return false;
    }
    PathString path = GetUserFolder();
    if (path.Length() > 0 && path[path.Length() - 1] != '/' && path[path.Length() - 1] != '\\')
        path.Append("/");
    const uint32_t folderLength = path.Length();
    path.Append(name);
    // The path string has a fixed capacity. A name that did not fit leaves the length short of the
    // sum, which is how the cut is noticed: a folder of 20 characters and a name of 10 must give
    // 30.
    if (path.Length() != folderLength + StrLen(name)) {
        ConsolePrint("^1refused to write '%s': the path is too long", name);
        return false;
    }
    // The file system's separator.
    for (uint32_t i = folderLength; i < path.Length(); ++i) {
        if (path.Data()[i] == '\\') path.Data()[i] = '/';
    }
    const PathString folder = path.GetParentPath();
    if (folder.Length() > 0 && !CreateDirectoryTree(folder.c_str())) {
        ConsolePrint("^1could not create the folder '%s'", folder.c_str());
        return false;
    }
    // Assigned last: out was cleared at the top, so a refusal or a folder that cannot be created
    // leaves it empty.
    out = path;
    return true;
}

void RegisterEngineCommands(CommandTable& table) {
    struct Entry {
        const char* name;
        CommandHandler handler;
    };
    static constexpr Entry kCommands[] = {
        {"cfg_forceSave", CmdForceSave},
        {"cfg_forceSaveNonDefaults", CmdForceSaveNonDefaults},
        {"fileDebug", CmdFileDebug},
        {"testCrash", CmdTestCrash},
        {"r_reloadLandSurfaces", CmdReloadLandSurfaces},
        {"quit", CmdQuit},
    };
    for (const Entry& entry : kCommands) {
        if (table.Find(entry.name) == nullptr) table.Register(entry.name, entry.handler, nullptr);
    }
}

void RegisterEngineCommands() {
    RegisterEngineCommands(GetCommandTable());
}

} // namespace kyv

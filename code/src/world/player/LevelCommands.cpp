// Levels by name: finding a level's file, asking the application to load it
// and starting a server on a level, through the installed NetSession.
#include "world/player/LevelCommands.h"

#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "net/NetGame.h"
#include "world/player/NetSession.h"

namespace kyv::ai {

namespace {

constexpr const char* kLevelExtension = ".map";
constexpr const char* kLobbyLevel = "mp_lobby";

} // namespace

// ---- Levels by name -------------------------------------------------------------------

PathString FindLevelMap(const char* name) {
    // An empty name ends here, so it is never joined to the extension and looked up as a file
    // called just ".map".
    if (StrIsEmpty(name)) return PathString();
    PathString level(name);
    level.NormalizePath();
    if (!FileServer::IsDataName(level.c_str())) return PathString();
    FileServer* files = GetFileServer();
    if (files == nullptr) return PathString();
    // A bare name that matches no index entry keeps its text and is still tried as it stands,
    // without a folder, by the check at the end.
    if (level.GetParentPath().IsEmpty()) {
        for (const char* found = files->FindFirst(kLevelFilePattern); found != nullptr;
             found = files->FindNext()) {
            const PathString path(found);
            if (path.GetBaseName() == level) {
                // The folder comes from the index and the last part from the name: "arena" found
                // in the folder "levels" gives "levels" joined with "arena", still without the
                // extension.
                PathString folder = path.GetParentPath();
                folder.AppendPath(level);
                level = folder;
                break;
            }
        }
    }
    // A name cut to fit would name another file.
    if (level.Length() + StrLen(kLevelExtension) > PathString::kCapacity) return PathString();
    PathString file(level);
    file.Append(kLevelExtension);
    return files->Exists(file.c_str()) ? level : PathString();
}

bool SetCurrentLevelName(const char* levelPath, bool server, bool connect) {
    Cvar* levelName = FindCvar("cl_levelName");
    // The cvar is set before the event goes out, because the application reads the level's name
    // from it when the event arrives. A null path counts as the empty text.
    if (levelName == nullptr || !levelName->SetFromString(levelPath != nullptr ? levelPath : "")) {
        KYV_LOG_ERROR("SetCurrentLevelName: cl_levelName does not take '%s'", levelPath ? levelPath : "");
        return false;
    }
    if (Kernel* kernel = GetKernel())
        kernel->Post(KernelEvent{kEventLoadMap, server ? 1 : 0, connect ? 1 : 0});
    // True says that the cvar took the name; the load itself comes later, when the posted event is
    // handled.
    return true;
}

bool StartServerOnLevel(const char* level) {
    NetSession& net = GetNetSession();
    // An open session is closed before the new server opens, and its role picks the reason given
    // to the other side.
    if (net.IsHostOpen())
        net.Close(net.GetRole() >= kNetRoleServer ? kNetCloseServerStop : kNetCloseDisconnect);
    if (!net.OpenServer()) {
        KYV_LOG_ERROR("Cannot startup server due to network error!");
        return false;
    }
    const char* name = StrIsEmpty(level) ? kLobbyLevel : level;
    const PathString path = FindLevelMap(name);
    if (path.IsEmpty()) {
        KYV_LOG_ERROR("Level '%s' does not exist", name);
        return false;
    }
    return SetCurrentLevelName(path.c_str(), true, false);
}

} // namespace kyv::ai

// The level and network console commands: loading levels by name, running
// lists of levels, hosting, joining and leaving sessions, LAN search, chat
// and kicking. Sessions go through the installed NetSession; without one
// each command takes its no-network path.
#include <cstdio>
#include <string>

#include "core/CommandBuffer.h"
#include "core/Console.h"
#include "core/ConsoleCommand.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "net/NetGame.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "world/game/GameLogic.h"
#include "world/player/LevelCommands.h"
#include "world/player/LevelQueue.h"
#include "world/player/NetSession.h"
#include "world/script/GameCommandsInternal.h"

namespace kyv::ai {

namespace {

constexpr int32_t kMaxClientId = 16;
// The types "all" stands for in a test list, in the order they are played.
constexpr int32_t kAllGameplays[] = {1, 5, 6, 7, 8, 9, 10, 12, 13, 14};
// Names in list files may be paths; string literals keep their backslashes.
constexpr uint32_t kListFileFlags = LEXAN_PATH_NAMES | LEXAN_RAW_STRINGS;

void PostAppEvent(int32_t id, intptr_t param1, intptr_t param2) {
    if (Kernel* kernel = GetKernel()) kernel->Post(KernelEvent{id, param1, param2});
}

bool IsServerRole(int32_t role) {
    return role >= kNetRoleServer;
}

// The text of a list file's token, false when it does not fit a path.
bool TokenText(const LexanToken& token, PathString& out) {
    if (token.Length() > PathString::kCapacity) return false;
    out.Assign(token.m_begin, token.m_end);
    return true;
}

// A list file's token as a level name that may go into command text: one
// ERROR naming the place and false when it is longer than a path or is no
// plain command word (a zero byte counts as a control character).
bool ReadLevelToken(const char* file, const LexanToken& token, PathString& out) {
    PathString text;
    if (!TokenText(token, text)) {
        KYV_LOG_ERROR("(%s:%d) Level name refused: longer than %u characters", file, token.m_line,
                      PathString::kCapacity);
        return false;
    }
    if (StrLen(text.c_str()) != text.Length() || !IsPlainCommandWord(text.c_str())) {
        KYV_LOG_ERROR(
            "(%s:%d) Level name refused: it holds ';', a quote, a control character or a comment mark", file,
            token.m_line);
        return false;
    }
    out = text;
    return true;
}

// Opens a maps list file; its name must be a data name.
bool OpenListFile(const CommandArgs& args, Lexan& lexan) {
    if (args.Count() < 2 || StrIsEmpty(args[1])) {
        KYV_LOG_ERROR("Specify maps list file name");
        return false;
    }
    if (!FileServer::IsDataName(args[1]) || !lexan.LoadFile(args[1], kListFileFlags)) {
        KYV_LOG_ERROR("Can't open maps list file %s", args[1]);
        return false;
    }
    return true;
}

// map and game: a host that is only a client loads nothing of its own.
void LoadLevelByName(const char* name) {
    NetSession& net = GetNetSession();
    if (net.IsHostOpen() && !IsServerRole(net.GetRole())) {
        KYV_LOG_ERROR("Cannot load maps on client-side!");
        return;
    }
    const PathString path = FindLevelMap(name);
    if (path.IsEmpty()) {
        KYV_LOG_ERROR("Level '%s' does not exist", name);
        return;
    }
    SetCurrentLevelName(path.c_str(), net.IsHostOpen() && IsServerRole(net.GetRole()), false);
}

void AddLevelCandidates(const char* command, CompletionList& list) {
    FileServer* files = GetFileServer();
    if (files == nullptr) return;
    for (const char* name = files->FindFirst(kLevelFilePattern); name != nullptr; name = files->FindNext()) {
        PathString level(name);
        level.SetExtension(nullptr);
        list.Add("%s %s", command, level.c_str());
    }
}

// An address the connect completion offers: a host name or a dotted address.
bool IsHostAddress(const char* address) {
    if (StrIsEmpty(address)) return false;
    for (const char* p = address; *p != '\0'; ++p) {
        const char c = *p;
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '-' || c == '.';
        if (!allowed) return false;
    }
    return true;
}

// A port typed at the console: a whole decimal number, 1 to 65535.
bool ParsePort(const char* text, int32_t& out) {
    int32_t value = 0;
    if (!commands::ParseWholeInt(text, value) || value < 1 || value > 65535) return false;
    out = value;
    return true;
}

} // namespace

namespace commands {

void MapReload(const CommandArgs&) {
    if (GetNetSession().IsHostOpen()) {
        KYV_LOG_ERROR("This command not allowed in multiplayer");
        return;
    }
    PostAppEvent(kEventReloadMap, 0, 0);
}

void Map(const CommandArgs& args) {
    if (args.Count() != 2) {
        ConsolePrint("usage: /map <level_name>\n");
        return;
    }
    LoadLevelByName(args[1]);
}

void CompleteLevelName(const CommandArgs& args, CompletionList& list) {
    AddLevelCandidates(args.Count() > 0 ? args[0] : "map", list);
}

void Game(const CommandArgs& args) {
    if (args.Count() < 2) {
        ConsolePrint("usage: /game <level_name> [gameplay]\n");
        ConsolePrint("accepted gameplays:\n");
        for (int32_t type = 1; type <= kGameplayTypeCount; ++type)
            ConsolePrint("\t%s\n", GetGameplayTypeName(type));
        return;
    }
    g_svGameMode.SetInt(args.Count() > 2 ? FindGameplayTypeByName(args[2]) : 0);
    LoadLevelByName(args[1]);
}

void CompleteGame(const CommandArgs& args, CompletionList& list) {
    const char* command = args.Count() > 0 ? args[0] : "game";
    if (args.Count() < 2 || FindLevelMap(args[1]).IsEmpty()) {
        AddLevelCandidates(command, list);
        return;
    }
    for (int32_t type = 1; type <= kGameplayTypeCount; ++type)
        if (const char* name = GetGameplayTypeName(type)) list.Add("%s %s %s", command, args[1], name);
}

void LoadMaps(const CommandArgs& args) {
    Lexan lexan;
    if (!OpenListFile(args, lexan)) return;
    CommandBuffer& buffer = GetActiveCommandBuffer();
    // Each level goes in front of the ones before it: the buffer runs the
    // list from its last level to its first, each for 10 frames.
    LexanToken token;
    while (lexan.ReadToken(token)) {
        PathString level;
        if (!ReadLevelToken(args[1], token, level)) continue;
        std::string command = "map ";
        command += level.c_str();
        command += "; wait 10;";
        buffer.Prepend(command.c_str());
    }
    buffer.Execute();
}

void TestGameplays(const CommandArgs& args) {
    LevelQueue_Clear();
    Lexan lexan;
    if (!OpenListFile(args, lexan)) return;
    const char* file = args[1];
    LexanToken token;
    while (lexan.ReadToken(token)) {
        PathString name;
        if (!ReadLevelToken(file, token, name)) return;
        const PathString level = FindLevelMap(name.c_str());
        if (level.IsEmpty()) {
            KYV_LOG_ERROR("(%s:%d) Level '%s' does not exist", file, token.m_line, name.c_str());
            return;
        }
        if (!lexan.ReadToken(token)) break;
        PathString gameplay;
        TokenText(token, gameplay);
        if (StrIEqual(gameplay.c_str(), "all")) {
            for (const int32_t type : kAllGameplays) LevelQueue_Push(level.c_str(), type);
            continue;
        }
        const int32_t type = FindGameplayTypeByName(gameplay.c_str());
        if (type == 0) {
            KYV_LOG_ERROR("(%s:%d) Wrong gameplay type '%s'", file, token.m_line, gameplay.c_str());
            return;
        }
        LevelQueue_Push(level.c_str(), type);
    }
    LevelQueue_PlayNext();
}

void TestGameplaysNext(const CommandArgs&) {
    LevelQueue_PlayNext();
}

void ServerStart(const CommandArgs& args) {
    if (args.Count() > 3) {
        ConsolePrint("Usage: /sv_start [<mapName>] [<server_name>]\n");
        return;
    }
    // The server name is accepted and not used.
    StartServerOnLevel(args.Count() > 1 ? args[1] : nullptr);
}

void ServerStop(const CommandArgs&) {
    NetSession& net = GetNetSession();
    if (!net.IsHostOpen() || !IsServerRole(net.GetRole())) {
        KYV_LOG_ERROR("Server is not running");
        return;
    }
    net.Close(kNetCloseServerStop);
    PostAppEvent(kEventStartScreen, 0, 0);
}

void ServerAddBot(const CommandArgs&) {
    KYV_LOG_ERROR("Still Broken");
}

void Kick(const CommandArgs& args) {
    if (args.Count() != 2) {
        ConsolePrint("Usage: /kick <client id>\n");
        return;
    }
    const GameLogic* logic = GetGameLogic();
    if (logic != nullptr && logic->IsClient()) {
        KYV_LOG_ERROR("Command is valid only at server-side!");
        return;
    }
    const int32_t id = StrToInt(args[1]);
    if (id < 1 || id > kMaxClientId) {
        KYV_LOG_ERROR("Bad client id");
        return;
    }
    GetNetSession().KickClient(id);
}

void FindLanGames(const CommandArgs&) {
    if (!GetNetSession().StartLanSearch())
        KYV_LOG_ERROR("Cannot search for games right now, please try again later");
}

void Connect(const CommandArgs& args) {
    if (args.Count() < 2 || args.Count() > 3) {
        ConsolePrint("Usage: /connect <address> [port]\n");
        return;
    }
    if (GetNetSession().IsHostOpen()) {
        KYV_LOG_ERROR("Cannot connect to server! Close active multiplayer game first");
        return;
    }
    // A port given becomes net_gamePort, the port the connection uses.
    int32_t port = 0;
    if (args.Count() == 3) {
        if (!ParsePort(args[2], port)) {
            KYV_LOG_ERROR("Invalid port specified (1 to 65535)");
            return;
        }
        kyvNet::g_netGamePort.SetInt(port);
    }
    ScriptServer& scripts = GetScriptServer();
    ScriptDict globals = scripts.GetGlobals();
    if (!globals.BeginFieldCall("MpClientConnect")) {
        KYV_LOG_ERROR("Script error: MpClientConnect is not a function");
        return;
    }
    globals.PushArgString(args[1]);
    globals.EndCall();
}

void CompleteConnect(const CommandArgs& args, CompletionList& list) {
    const char* command = args.Count() > 0 ? args[0] : "connect";
    ScriptServer& scripts = GetScriptServer();
    if (!scripts.IsStarted()) return;
    ScriptDict network;
    ScriptDict games;
    if (!scripts.GetGlobals().GetTable("network", network) || !network.GetTable("LANGames", games)) return;
    ScriptDictIterator it(games);
    if (!it.Begin()) return;
    do {
        ScriptDict game;
        if (!it.GetValueTable(game)) continue;
        const char* address = nullptr;
        double port = 0.0;
        if (game.GetValueType("address") != ScriptValueType::String || !game.GetString("address", address))
            continue;
        if (game.GetValueType("port") != ScriptValueType::Number || !game.GetNumber("port", port)) continue;
        // Entries come from the network: only a host name or dotted
        // address with a port a connection can use is offered.
        if (!IsHostAddress(address) || !(port >= 1.0 && port <= 65535.0) || port != double(int32_t(port)))
            continue;
        // An entry holds 49 characters: a longer line would be offered cut,
        // as a different address or port.
        char line[CompletionList::kEntryLength + 1];
        const int length = std::snprintf(line, sizeof(line), "%s %s %d", command, address, int32_t(port));
        if (length < 0 || uint32_t(length) > CompletionList::kEntryLength) continue;
        list.Add("%s", line);
    } while (it.Next());
    it.End();
}

void Disconnect(const CommandArgs&) {
    NetSession& net = GetNetSession();
    if (!net.IsHostOpen() || net.GetRole() != kNetRoleClient) {
        KYV_LOG_ERROR("No connection to server");
        return;
    }
    net.Close(kNetCloseDisconnect);
    PostAppEvent(kEventStartScreen, 0, 0);
}

void Say(const CommandArgs& args) {
    if (args.Count() != 2) {
        ConsolePrint("Usage: /say <message>\n");
        return;
    }
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr || !logic->IsMultiplayer()) {
        KYV_LOG_ERROR("No connection to server");
        return;
    }
    GetNetSession().SendChatMessage(args[1]);
}

void NetDumpByteFreq(const CommandArgs&) {
    GetNetSession().DumpByteFrequencies();
}

} // namespace commands

} // namespace kyv::ai

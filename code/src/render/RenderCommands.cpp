#include "render/RenderCommands.h"

#include <cstring>

#include "core/Console.h"
#include "core/ConsoleCommand.h"
#include "core/EngineConsoleCommands.h"
#include "core/FileServer.h"
#include "core/FixedString.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "render/FrameCost.h"
#include "render/MaterialManager.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/RenderStats.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "platform/os/StopSignals.h"

namespace kyv::rend {
namespace {

// The four dump commands: their usage line and the base of their default
// file name.
struct DumpCommand {
    const char* name;
    const char* usage;
    const char* base;
};
constexpr DumpCommand kDumpCommands[] = {
    {"r_dumpTexturesStats", "Usage: /DumpTexturesStats <filename>", "texStats"},
    {"r_dumpVbStats", "Usage: /DumpVbStats <filename>", "vbStats"},
    {"r_dumpIbStats", "Usage: /DumpIbStats <filename>", "ibStats"},
    {"r_dumpRenderQueue", "Usage: /DumpRenderQueue <filename>", "renderQueue"},
    {"r_dumpFrameCost", "Usage: /DumpFrameCost <filename>", "frameCost"},
};
enum DumpIndex : uint32_t { kDumpTextures = 0, kDumpVb = 1, kDumpIb = 2, kDumpQueue = 3, kDumpFrameCost = 4 };

const DumpCommand* FindDumpCommand(const char* name) {
    if (name == nullptr) return nullptr;
    for (const DumpCommand& d : kDumpCommands)
        if (StrICmp(d.name, name) == 0) return &d;
    return nullptr;
}

// The render task must not draw while a command changes or reads render
// resources: the application waits for it when the synchronisation event
// arrives, and the device is bound to this thread for the command's own
// device calls (textures made or read back here belong to its context).
void SendRenderSync() {
    TakeDeviceForChange();
}

// The file name of a dump command, resolved inside the user folder; false
// (usage line or refusal printed) when the command cannot write.
bool ResolveDumpName(const CommandArgs& args, DumpIndex which, PathString& path) {
    if (args.Count() != 2) {
        ConsolePrint("%s", kDumpCommands[which].usage);
        return false;
    }
    return MakeUserFilePath(args.Arg(1), path);
}

// One of the three log writers, then the console's answer.
void RunLogDump(const CommandArgs& args, DumpIndex which, bool (*writer)(const char* path)) {
    PathString path;
    if (!ResolveDumpName(args, which, path)) return;
    SendRenderSync();
    if (writer(path.c_str()))
        ConsolePrint("%s", kMsgDumpComplete);
    else
        ConsolePrint(kMsgDumpFailed, args.Arg(1));
}

void CmdShowTexturesStats(const CommandArgs&) {
    SendRenderSync();
    ShowTexturesStats();
}

void CmdDumpTexturesStats(const CommandArgs& args) {
    RunLogDump(args, kDumpTextures, DumpTexturesLog);
}

void CmdDumpVbStats(const CommandArgs& args) {
    RunLogDump(args, kDumpVb, DumpVbStats);
}

void CmdDumpIbStats(const CommandArgs& args) {
    RunLogDump(args, kDumpIb, DumpIbStats);
}

// Only a request: the next drawn frame writes the queue it draws, and the
// writer answers on the console then.
void CmdDumpRenderQueue(const CommandArgs& args) {
    PathString path;
    if (!ResolveDumpName(args, kDumpQueue, path)) return;
    RequestRenderQueueDump(path.c_str());
}

// Only a request, as for the queue: the next drawn frame is measured part by
// part and written when it has been presented.
void CmdDumpFrameCost(const CommandArgs& args) {
    PathString path;
    if (!ResolveDumpName(args, kDumpFrameCost, path)) return;
    RequestFrameCostDump(path.c_str());
}

void CmdReloadMaterials(const CommandArgs& args) {
    SendRenderSync();
    MaterialManager* manager = GetMaterialManager();
    if (manager == nullptr) {
        ConsolePrint("RenderCommands: no material manager, nothing to reload");
        return;
    }
    manager->RequestReload(args.Count() > 1 && StrIsTrue(args.Arg(1)));
}

void CmdReloadTextures(const CommandArgs&) {
    SendRenderSync();
    // The index first: a texture added or replaced on disk is found by the
    // reads that follow.
    if (FileServer* server = GetFileServer()) server->Rescan();
    const uint32_t count = ReloadFileTextures();
    if (count == 0)
        ConsolePrint("Nothing to reload");
    else
        ConsolePrint("Reloaded %d textures", int32_t(count));
}

void CmdRecalcSortKeys(const CommandArgs&) {
    SendRenderSync();
    if (MaterialManager* manager = GetMaterialManager())
        manager->RecalcSortKeys();
    else
        RenumberTexMapSortIds();
}

void CmdShowTexturesMips(const CommandArgs&) {
    SendRenderSync();
    ShowMipLevels();
}

bool IsFileKind(uint32_t kind) {
    return kind == TEXKIND_File2D || kind == TEXKIND_FileCube || kind == TEXKIND_FileVolume;
}

// Offers the typed dump command with a default file name.
void CompleteDump(const CommandArgs& args, CompletionList& list) {
    char line[CompletionList::kEntryLength + 1];
    if (MakeDumpCompletion(args[0], args[0], line, sizeof(line))) list.Add("%s", line);
}

} // namespace

void RegisterRenderCommands() {
    struct Entry {
        const char* name;
        CommandHandler handler;
    };
    static constexpr Entry kCommands[] = {
        {"r_showTexturesStats", CmdShowTexturesStats},
        {"r_dumpTexturesStats", CmdDumpTexturesStats},
        {"r_dumpVbStats", CmdDumpVbStats},
        {"r_dumpIbStats", CmdDumpIbStats},
        {"r_dumpRenderQueue", CmdDumpRenderQueue},
        {"r_dumpFrameCost", CmdDumpFrameCost},
        {"r_reloadMaterials", CmdReloadMaterials},
        {"r_reloadTextures", CmdReloadTextures},
        {"r_recalcSortKeys", CmdRecalcSortKeys},
        {"r_showTexturesMips", CmdShowTexturesMips},
    };
    for (const Entry& entry : kCommands) {
        if (FindCommand(entry.name) != nullptr) continue;
        RegisterCommand(entry.name, entry.handler,
                        FindDumpCommand(entry.name) != nullptr ? CompleteDump : nullptr);
    }
}

bool MakeDumpCompletion(const char* command, const char* typed, char* out, size_t size) {
    if (out != nullptr && size > 0) out[0] = '\0';
    const DumpCommand* dump = FindDumpCommand(command);
    if (dump == nullptr || typed == nullptr || out == nullptr) return false;
    return FormatStampedName(out, size, typed, dump->base);
}

uint32_t ReloadFileTextures() {
    // Render targets and dynamic default-pool textures hold nothing that can
    // be read again: they come back empty, as after a device reset.
    ReleaseDefaultPoolTextures();
    RestoreDefaultPoolTextures();
    uint32_t reloaded = 0;
    for (uint32_t i = 0; i < GetTexMapCount(); ++i) {
        // Thousands of files may take long: a stop request keeps the rest as
        // they are loaded.
        if (os::IsStopRequested()) {
            KYV_LOG_WARNING("RenderCommands: texture reload stopped by a stop request at texture %u of %u", i,
                            GetTexMapCount());
            break;
        }
        TexMap* map = GetTexMapAt(i);
        if (map == nullptr || !IsFileKind(map->kind)) continue;
        if (TexMap::LoadFromFile(map, map->flags))
            ++reloaded;
        else
            KYV_LOG_WARNING("RenderCommands: can't read texture '%s' again, the loaded one is kept",
                            map->name.c_str());
    }
    return reloaded;
}

} // namespace kyv::rend

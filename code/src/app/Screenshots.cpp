// The screenshot console commands: each turns its arguments into a request of
// the program's screenshot machine (main thread, from the command buffer).
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/Console.h"
#include "core/ConsoleCommand.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "app/GameApp.h"
#include "app/GameRender.h"

namespace kyv {

namespace {

using ShotName = ScreenshotMachine::ShotName;

ShotName DefaultName(const char* prefix) {
    ShotName name(prefix);
    name.Append(MakeShotTimeStamp().c_str());
    return name;
}

// The result points into args or into fallback, so the caller's fallback must outlive its use;
// that is why each command keeps it in a local.
const char* NameArgument(const CommandArgs& args, const ShotName& fallback) {
    return args.Count() >= 2 ? args[1] : fallback.c_str();
}

// A size argument in any base prefix ("0x400", "1024"); fallback when absent,
// 0 when it is not a number.
uint32_t SizeArgument(const CommandArgs& args, int index, uint32_t fallback) {
    // Index 0 is the command's own name, so the argument at index 2 exists from a count of 3.
    if (args.Count() <= index) return fallback;
    char* end = nullptr;
    const unsigned long value = std::strtoul(args[index], &end, 0);
    // Refuses text without digits, trailing characters and values over 32 bits: "0x400" gives
    // 1024, "1024x" gives 0. Base 0 also reads a leading zero as octal, so "010" gives 8.
    if (end == args[index] || *end != '\0' || value > 0xFFFFFFFFul) return 0;
    return uint32_t(value);
}

uint32_t ScreenCvar(const char* name) {
    const Cvar* cvar = FindCvar(name);
    const int32_t value = cvar ? cvar->GetInt() : 0;
    // A negative value would turn into a huge unsigned size, so it becomes 0 like a missing cvar.
    return value > 0 ? uint32_t(value) : 0;
}

void CmdScreenshot(const CommandArgs& args) {
    const ShotName fallback = DefaultName("screenshot-");
    uint32_t tiles = 1;
    if (args.Count() >= 3) {
        const int value = std::atoi(args[2]);
        // Zero, negative and non-numeric tile counts all end up as one tile.
        tiles = value > 0 ? uint32_t(value) : 1;
    }
    GetScreenshotMachine().MakeScreenshotName(true, NameArgument(args, fallback), tiles);
}

void CmdDebugshot(const CommandArgs& args) {
    const ShotName fallback = DefaultName("./debugshot-");
    GetScreenshotMachine().MakeScreenshotName(false, NameArgument(args, fallback), 1);
}

void CmdCubeScreenshot(const CommandArgs& args) {
    const ShotName fallback = DefaultName("screenshot-");
    GetScreenshotMachine().RequestCubeScreenshot(NameArgument(args, fallback));
}

void CmdGameshot(const CommandArgs& args) {
    const ShotName fallback = DefaultName("screenshot-");
    // Each side falls back on its own: "g_gameshot a 800" takes width 800 and the height from
    // r_height. An argument that is present but unreadable passes 0, not the fallback.
    const uint32_t width = SizeArgument(args, 2, ScreenCvar("r_width"));
    const uint32_t height = SizeArgument(args, 3, ScreenCvar("r_height"));
    GetScreenshotMachine().RequestGameShot(NameArgument(args, fallback), width, height);
}

void CmdAllaroundshot(const CommandArgs& args) {
    const ShotName fallback = DefaultName("./arround-");
    const GameApp* app = GetGameApp();
    if (!GetScreenshotMachine().RequestAllAroundShot(NameArgument(args, fallback),
                                                     app && app->IsStartScreenShown()))
        ConsolePrint("g_allaroundshot: only in the tool modes' start screen");
}

} // namespace

// Month, day, hour, minute and second in local time: 5 March, 14:07:09 gives "03.05-14.07.09".
// There is no year, and two calls within one second give the same stamp. The remainders hold each
// field to two digits.
FixedString<32> MakeShotTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    char text[32];
    std::snprintf(text, sizeof(text), "%02d.%02d-%02d.%02d.%02d", (local.tm_mon + 1) % 100,
                  local.tm_mday % 100, local.tm_hour % 100, local.tm_min % 100, local.tm_sec % 100);
    return FixedString<32>(text);
}

FixedString<64> MakeShotCompletion(const char* command) {
    char text[64];
    std::snprintf(text, sizeof(text), "%s screenshot-%s", command ? command : "",
                  MakeShotTimeStamp().c_str());
    return FixedString<64>(text);
}

namespace {

// Offers the typed shot command with a time-stamped default name.
void CompleteShot(const CommandArgs& args, CompletionList& list) {
    // The first argument is the command's name, so the completed line repeats the command followed
    // by the new name.
    list.Add("%s", MakeShotCompletion(args[0]).c_str());
}

} // namespace

void RegisterScreenshotCommands() {
    struct Entry {
        const char* name;
        CommandHandler handler;
    };
    static constexpr Entry kCommands[] = {
        {"g_screenshot", CmdScreenshot},         {"g_debugshot", CmdDebugshot},
        {"g_cubeScreenshot", CmdCubeScreenshot}, {"g_gameshot", CmdGameshot},
        {"g_allaroundshot", CmdAllaroundshot},
    };
    for (const Entry& entry : kCommands) {
        // Skipping names that already exist makes a second call harmless.
        if (FindCommand(entry.name)) continue;
        RegisterCommand(entry.name, entry.handler, CompleteShot);
    }
}

} // namespace kyv

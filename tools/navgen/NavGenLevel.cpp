// kyvnavgen level <map>: the game's start-up, one level load and the
// navigation mesh generation, in this process.
#include "tools/navgen/NavGenLevel.h"

#include <string>

#include "app/Application.h"
#include "core/Log.h"
#include "core/Startup.h"

namespace kyv::navgen {

int RunLevelMode(const char* map) {
    KernelStartup();
    StartEarlyLog();
    // Several builds may run at once; the logos and the menu are skipped.
    const std::string level(map);
    const char* argv[] = {"kyvnavgen", "-multiCopies", "-skiplogos", "-logFull", "-s", level.c_str(),
                          "-concmd", "wait 5; nav_generate 1; quit"};
    return AppMain(int(sizeof(argv) / sizeof(argv[0])), argv);
}

} // namespace kyv::navgen

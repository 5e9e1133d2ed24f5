// Fuzz target: the console's history file. Each input is parsed as the
// history loader reads it, and also written as the history file of a console
// that loads it: both must give the same lines, none empty, none holding a
// line end, none longer than an input line, at most the loader's line count.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "core/Console.h"

namespace fuzz_consolehistory {

using namespace kyv;

bool Prepare() {
    fuzz::StartFileServer();
    return true;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_ready = Prepare();
    (void)s_ready;

    fuzz::Reached();
    std::unique_ptr<Console::History> history(new Console::History);
    Console::ParseHistory(data, size, *history);
    Check(history->m_count <= Console::kHistoryLoadLines);
    for (uint32_t i = 0; i < history->m_count; ++i) {
        const char* line = history->m_lines[i];
        const size_t length = std::strlen(line);
        Check(length > 0 && length < Console::kInputSize);
        Check(std::strpbrk(line, "\r\n") == nullptr);
    }

    const std::string path = fuzz::UserFolderPath() + "/console_history.txt";
    if (!fuzz::WriteFile(path, data, size)) return 0;
    std::unique_ptr<Console> console(new Console(nullptr, path.c_str()));
    Check(console->GetCurrentSlot() == history->m_count);
    for (uint32_t i = 0; i < history->m_count; ++i)
        Check(std::strcmp(console->GetHistorySlot(i), history->m_lines[i]) == 0);
    for (uint32_t i = history->m_count; i < Console::kHistorySlots; ++i)
        Check(console->GetHistorySlot(i)[0] == '\0');
    return 0;
}

} // namespace fuzz_consolehistory

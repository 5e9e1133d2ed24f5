// Fuzz target: the command buffer. Each input is appended as command text and
// executed until the buffer is empty (a wait is counted down by further
// Execute calls), with the text commands registered, cvars of each type to
// set and reference, and two data files for exec, one of which runs itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "core/CommandBuffer.h"
#include "core/Cvar.h"

namespace fuzz_commandbuffer {

using namespace kyv;

Cvar s_number("fz_number", "10", "", CVAR_SAVED);
Cvar s_float("fz_float", "0.5", nullptr, CVAR_SAVED, 0.0f, 10.0f);
Cvar s_text(CVAR_STRING, "fz_text", "two words", "", CVAR_SAVED);
Cvar s_reference(CVAR_STRING, "fz_reference", "$(fz_number) $(fz_reference)");

bool Prepare() {
    fuzz::PutDataFile("fuzz.cfg", "echo from file\nset fz_number 3\nalias again \"exec fuzz.cfg\"\n");
    fuzz::PutDataFile("self.cfg", "echo self; exec self.cfg\n");
    fuzz::StartFileServer();
    fuzz::StartCommands();
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    (void)ready;
    if (size >= CommandBuffer::kSize) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    fuzz::Reached();
    CommandBuffer& buffer = GetCommandBuffer();
    if (buffer.Append(text.c_str())) {
        // Each wait holds the rest back for at most kMaxWait calls.
        for (int calls = 0; buffer.GetLength() > 0 && calls < 64 * (CommandBuffer::kMaxWait + 1); ++calls)
            buffer.Execute();
    }
    FixedString<1024> expanded;
    ExpandCvarReferences(text.c_str(), expanded);
    fuzz::ResetCommandState();
    return 0;
}

} // namespace fuzz_commandbuffer

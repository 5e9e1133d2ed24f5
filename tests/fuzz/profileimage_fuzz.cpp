// Fuzz target: the player profile file. Each input is a whole save.prfl read
// into profile record 0 (Profile::ReadImage). A refused file must leave the
// record exactly as it was; an accepted one must give the record a table,
// a name of at most 32 characters and an empty image. The same bytes then
// go to the table image reader as they are (the compressed payload keeps
// most inputs from reaching it through the file); a table it reads must
// write back and read again.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "script/ScriptServer.h"
#include "world/player/Profile.h"

namespace fuzz_profileimage {

using namespace kyv;
using namespace kyv::ai;

void Check(bool condition) {
    if (!condition) std::abort();
}

bool Start() {
    fuzz::Setup();
    if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
    if (!GetScriptServer().IsStarted() && !GetScriptServer().Init()) return false;
    ProfileManager::Create();
    return ProfileManager::Get() != nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    Check(started);
    static uint32_t runs = 0;
    // Tables the reader made are garbage from the next input on; the
    // collector runs only when the engine asks for it.
    if (++runs % 64 == 0) GetScriptServer().CollectGarbage();

    Profile& record = *ProfileManager::Get()->GetRecord(0);
    const ScriptDict before = record.m_table;
    const FixedString<32> name = record.m_name;
    record.m_image.Clear();
    record.m_image.WriteByte(0xEE); // a marker an accepted file empties
    record.m_default = true;
    const uint32_t length = size > kProfileImageSize + 1 ? kProfileImageSize + 1 : uint32_t(size);
    fuzz::Reached();
    if (Profile::ReadImage(0, data, length)) {
        Check(record.m_table.IsValid());
        Check(record.m_name.Length() <= kProfileNameSize);
        Check(record.m_image.GetSize() == 0);
        Check(!record.m_default);
    } else {
        Check(record.m_table == before);
        Check(record.m_name == name);
        Check(record.m_image.GetSize() == 1 && record.m_default);
    }

    BinaryBuffer raw;
    if (size > 0) raw.Write(data, length);
    ScriptDict table;
    if (!Profile::ReadTableImage(raw, table)) return 0;
    Check(raw.GetReadPos() <= raw.GetSize());
    BinaryBuffer written;
    Check(Profile::WriteTableImage(written, table));
    ScriptDict again;
    Check(Profile::ReadTableImage(written, again));
    Check(written.GetReadPos() == written.GetSize());
    return 0;
}

} // namespace fuzz_profileimage

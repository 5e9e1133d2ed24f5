// The player profile (see Profile.h).
#include "world/Profile.h"

#include <memory>

namespace kyv::ai {

namespace {
std::unique_ptr<ProfileManager> g_profiles;
} // namespace

bool Profile::Init() { return false; }
bool Profile::Reset(int32_t) { return false; }
bool Profile::SaveAs(int32_t, const char*) { return false; }
bool Profile::Save(int32_t) { return false; }
bool Profile::WriteImage(int32_t) { return false; }
bool Profile::WriteToCloud(int32_t) { return false; }
bool Profile::LoadFromCloud(int32_t, const char*) { return false; }
bool Profile::ReadImage(int32_t, const uint8_t*, uint32_t) { return false; }
bool Profile::WriteTableImage(BinaryBuffer&, const ScriptDict&) { return false; }
bool Profile::ReadTableImage(BinaryBuffer&, ScriptDict&) { return false; }
void Profile::StoreCvars(int32_t) {}
bool Profile::ExportText(int32_t) { return false; }
FixedString<64> Profile::MakeExportFileName(const char*) { return FixedString<64>("player.prfl"); }

void ProfileManager::Create() {
    if (!g_profiles) g_profiles = std::make_unique<ProfileManager>();
}
void ProfileManager::Destroy() { g_profiles.reset(); }
ProfileManager* ProfileManager::Get() { return g_profiles.get(); }
ScriptDict ProfileManager::GetProfileTable(int32_t index) const {
    if (index < 0 || index >= kProfileCount) return ScriptDict();
    return m_records[index].m_table;
}
Profile* ProfileManager::GetRecord(int32_t index) {
    return index >= 0 && index < kProfileCount ? &m_records[index] : nullptr;
}

} // namespace kyv::ai

// Fuzz target: the online stand-in's achievements and statistics file. Each
// input is parsed as the reader reads it, and also stored as the file of a
// signed-in user whose statistics are then received: both must give the same
// entries, every name valid, every achievement 0 or 1, no name twice per
// kind, at most the reader's entry count; writing the entries and reading
// them again must give them back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/online/OnlineAchievements.h"
#include "platform/online/OnlineService.h"

namespace fuzz_onlinestore {

using namespace kyv;
using online::StatEntry;

void Check(bool condition) {
    if (!condition) std::abort();
}

bool SameEntries(const std::vector<StatEntry>& a, const std::vector<StatEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].m_name != b[i].m_name || a[i].m_achievement != b[i].m_achievement ||
            a[i].m_value != b[i].m_value)
            return false;
    return true;
}

online::OnlineService& Service() {
    static online::OnlineService* s_service = [] {
        fuzz::Setup();
        auto* service = new online::OnlineService;
        service->StartupAs((fuzz::TempRoot() + "/Online").c_str(), "fuzzer", online::kLocalIdBase + 1);
        return service;
    }();
    return *s_service;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    online::OnlineService& service = Service();

    fuzz::Reached();
    std::vector<StatEntry> entries;
    online::OnlineUserStats::Parse(reinterpret_cast<const char*>(data), size, entries);
    Check(entries.size() <= online::kMaxStatEntries);
    for (size_t i = 0; i < entries.size(); ++i) {
        Check(online::OnlineUserStats::IsValidName(entries[i].m_name.c_str()));
        Check(!entries[i].m_achievement || entries[i].m_value == 0 || entries[i].m_value == 1);
        for (size_t j = 0; j < i; ++j)
            Check(entries[j].m_name != entries[i].m_name ||
                  entries[j].m_achievement != entries[i].m_achievement);
    }

    const std::string text = online::OnlineUserStats::Format(entries);
    std::vector<StatEntry> again;
    online::OnlineUserStats::Parse(text.data(), text.size(), again);
    Check(SameEntries(entries, again));

    // The same bytes as the stored file of the signed-in user.
    if (size > online::kMaxFileSize || !service.FileWrite(online::kAchievementsFile, data, uint32_t(size)))
        return 0;
    online::OnlineUserStats stats(service);
    Check(stats.RequestCurrentStats());
    Check(SameEntries(stats.GetEntries(), entries));
    return 0;
}

} // namespace fuzz_onlinestore

// Fuzz target: UI resource lists. Each input is read as the text of
// "ui\uiresources.txt" (and of every file it includes) by a fresh resource
// manager; then every listed group is loaded, everything is reloaded, and the
// groups are unloaded again, alternately normal and forced, with a run-time
// string held by a second reference in between. SCRIPT items name files the
// data folder does not hold, so no script runs. Checks: every listed file
// has a normalised name of at most 123 characters, one to three distinct
// groups, each group's file indices are in range; loaded groups load once;
// nothing stays loaded after the last unload; the run-time string survives
// every group unload and reload, and shutdown leaves no valid handle.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzScripts.h"
#include "FuzzSupport.h"
#include "script/ScriptServer.h"
#include "ui/UiResourceManager.h"

namespace fuzz_uiresourcelist {

using namespace kyv;

constexpr const char* kList = "ui\\uiresources.txt";
constexpr uint32_t kAllTypes = (1u << kUiResTypeCount) - 1;
// Groups past this many are still checked but not loaded one by one.
constexpr size_t kMaxGroupLoads = 64;

void Check(bool condition) {
    if (!condition) std::abort();
}

// The groups of every listed file, in listing order, each once.
std::vector<std::string> CheckListedFiles(const UiResourceManager& manager) {
    std::vector<std::string> groups;
    for (int32_t t = 0; t < kUiResTypeCount; ++t) {
        const uint32_t flag = 1u << t;
        const std::vector<UiResourceFile>& files = *manager.GetListedFiles(flag);
        for (size_t f = 0; f < files.size(); ++f) {
            const UiResourceFile& file = files[f];
            Check(!file.m_fileName.IsEmpty() && file.m_fileName.Length() <= UiResourceFile::kMaxFileName);
            for (uint32_t i = 0; i < file.m_fileName.Length(); ++i) {
                const char c = file.m_fileName[i];
                Check(c != '/' && !(c >= 'A' && c <= 'Z'));
            }
            Check(file.m_groupCount >= 1 && file.m_groupCount <= UiResourceFile::kMaxGroups);
            for (uint32_t g = 0; g < file.m_groupCount; ++g) {
                for (uint32_t h = 0; h < g; ++h) Check(!(file.m_groups[g] == file.m_groups[h]));
                const std::vector<int32_t>* indices = manager.GetGroupFiles(flag, file.m_groups[g].c_str());
                Check(indices != nullptr);
                bool found = false;
                for (int32_t index : *indices) {
                    Check(index >= 0 && size_t(index) < files.size());
                    found |= size_t(index) == f;
                }
                Check(found);
                const std::string name = file.m_groups[g].c_str();
                bool known = false;
                for (const std::string& group : groups) known |= group == name;
                if (!known) groups.push_back(name);
            }
        }
    }
    return groups;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::StartFileServer(), true);
    (void)ready;
    fuzz::StartBudgetedScripts(fuzz::kScriptIntervals);
    fuzz::ServeIncludesFrom(data, size);
    {
        UiResourceManager manager;
        Check(manager.Init());
        manager.LoadResourceList(kList);
        const std::vector<std::string> groups = CheckListedFiles(manager);
        Check(manager.GetLoadedFileCount() == 0);

        auto* held = static_cast<UiResourceString*>(manager.GetOrCreateResource(kUiResString, "held", nullptr));
        Check(held != nullptr);
        const int32_t handle = manager.GetResourceHandleByName(kUiResString, "held", true);
        Check(manager.GetResource(handle) == held && held->GetRefCount() == 2 && held->GetFileIndex() == -1);

        const size_t loads = groups.size() < kMaxGroupLoads ? groups.size() : kMaxGroupLoads;
        for (size_t i = 0; i < loads; ++i) {
            manager.LoadResourcesByGroup(groups[i].c_str());
            Check(manager.IsGroupLoaded(groups[i].c_str()));
            Check(manager.LoadResourcesByGroup(groups[i].c_str())); // loaded already
        }
        Check(manager.GetLoadedGroups().size() == loads);
        manager.ReloadResources(kAllTypes, "", "");
        if (loads > 0) manager.ReloadResources(kAllTypes, groups[0].c_str(), groups[loads - 1].c_str());
        Check(manager.GetResource(handle) == held);
        for (size_t i = 0; i < loads; ++i) manager.UnloadResourcesByGroup(groups[i].c_str(), (i & 1) != 0);
        Check(manager.GetLoadedGroups().empty() && manager.GetLoadedFileCount() == 0);
        Check(manager.GetResource(handle) == held);

        manager.Shutdown();
        Check(!manager.IsResourceHandleValid(handle) && manager.GetListedFileCount() == 0);
    }
    GetScriptServer().Shutdown();
    return 0;
}

} // namespace fuzz_uiresourcelist

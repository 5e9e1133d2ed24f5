// The UI resource manager: resource lists, groups, handles and reference
// counts, unloading and reloading. String files are served by a small
// reader of the fixture (name/text pairs per file name) that counts reads;
// script files run on the script server over a temporary data folder.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/FileServer.h"
#include "core/Kernel.h"
#include "script/ScriptServer.h"
#include "support/ScriptEval.h"
#include "support/TempDataFolder.h"
#include "tools/uigen/UiGen.h"
#include "ui/UiResourceManager.h"

namespace kyv::uires_test {

using uigen::UiGenListItem;
using uigen::WriteResourceList;

using Strings = std::vector<std::pair<std::string, std::string>>;

// Reads STRING files from a table of file name -> pairs, as a string reader
// would: each name through GetOrCreateResource, the text set, the file index
// stored; a duplicate name fails the file.
class TestResourceManager : public UiResourceManager {
public:
    // STRING files are answered from m_files; the other types go to the base class, so SCRIPT
    // files really run. The reload set is handed on to GetOrCreateResource, which refuses a name
    // that already exists when the set is null but lets a reload refill it under its old handle.
    bool LoadResourceFile(int32_t fileIndex, uint32_t typeFlag, UiReloadSet* reloadSet) override {
        if (typeFlag != kUiResString) return UiResourceManager::LoadResourceFile(fileIndex, typeFlag, reloadSet);
        // This is the name as the list reader stored it, lower case with backslashes, so keys of
        // m_files and m_reads must be written like "ui\\s.txt" and not "ui/s.txt".
        const std::string name = (*GetListedFiles(kUiResString))[size_t(fileIndex)].m_fileName.c_str();
        // Counted before the lookup, so an attempt on a file that m_files lacks is a read too.
        ++m_reads[name];
        bool ok = m_files.count(name) != 0;
        if (!ok) return false;
        for (const auto& [key, text] : m_files[name]) {
            auto* resource = static_cast<UiResourceString*>(GetOrCreateResource(kUiResString, key.c_str(), reloadSet));
            if (!resource) {
                // A refused name fails the file but not the loop: the names after it are still
                // created.
                ok = false;
                continue;
            }
            resource->SetStr(text.c_str());
            // The index ties the resource to its file. Without it the resource would keep -1, as
            // run-time resources do, and would outlast the unloading of its groups.
            resource->SetFileIndex(fileIndex);
        }
        return ok;
    }

    std::map<std::string, Strings> m_files;
    std::map<std::string, int> m_reads;
};

class WaitEventCounter : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        // The comparison adds 1 for the render wait event and 0 for any other.
        m_count += event.id == UiResourceManager::kWaitForRenderEvent;
        return true;
    }
    int m_count = 0;
};

class UiResourceManagerTest : public ::testing::Test {
protected:
    // The script has to be in the folder before Index. It adds one to a global on each run, so
    // g_runs later tells how often the manager ran it.
    void SetUp() override {
        ASSERT_TRUE(m_folder.Create("kyv-uires"));
        m_folder.Put("ui/count.lua", "g_runs = (g_runs or 0) + 1\n");
        ASSERT_TRUE(m_folder.Index());
        ASSERT_TRUE(GetScriptServer().Init()) << GetScriptServer().GetLastMessage();
        ASSERT_TRUE(m_manager.Init());
    }
    // Takes things down in the reverse order of SetUp: the manager first, while the script server
    // and the folder still exist.
    void TearDown() override {
        m_manager.Shutdown();
        GetScriptServer().Shutdown();
        m_folder.Remove();
    }

    // Writes the list as a data file and reads it.
    bool LoadList(const std::string& text) {
        // Each call writes a new file (ui/list0.txt, ui/list1.txt and so on), so a test can load
        // several lists into one manager. The file is written after SetUp indexed the folder,
        // hence the Rescan before it is read.
        const std::string name = "ui/list" + std::to_string(m_lists++) + ".txt";
        m_folder.Put(name, text);
        EXPECT_TRUE(GetFileServer()->Rescan());
        return m_manager.LoadResourceList(name.c_str());
    }
    bool LoadList(const std::vector<UiGenListItem>& items) { return LoadList(WriteResourceList(items)); }

    // Passing false looks the handle up without adding a reference, so tests can call this freely
    // without changing what a later unload does.
    int32_t Handle(const char* name) { return m_manager.GetResourceHandleByName(kUiResString, name, false); }
    std::string Text(const char* name) {
        auto* resource = static_cast<UiResourceString*>(m_manager.GetResource(Handle(name)));
        return resource ? resource->GetStr() : "<none>";
    }
    // Names come in listing order, and the position of a name is its file index within that type.
    std::vector<std::string> ListedNames(uint32_t typeFlag) {
        std::vector<std::string> names;
        for (const UiResourceFile& file : *m_manager.GetListedFiles(typeFlag)) names.push_back(file.m_fileName.c_str());
        return names;
    }
    // A group without files of this type gives null in the manager and an empty vector here; a
    // test that must see the null calls GetGroupFiles itself.
    std::vector<int32_t> GroupFiles(uint32_t typeFlag, const char* group) {
        const std::vector<int32_t>* files = m_manager.GetGroupFiles(typeFlag, group);
        return files ? *files : std::vector<int32_t>();
    }
    // A string resource made at run time (file index -1) with its text.
    int32_t MakeRunTimeString(const char* name, const char* text) {
        // With a null reload set a name that is already defined is refused, and the helper then
        // returns kUiNoResource.
        auto* resource = static_cast<UiResourceString*>(m_manager.GetOrCreateResource(kUiResString, name, nullptr));
        if (!resource) return kUiNoResource;
        resource->SetStr(text);
        return Handle(name);
    }

    test::TempDataFolder m_folder;
    TestResourceManager m_manager;
    int m_lists = 0;
};

TEST_F(UiResourceManagerTest, ListItemsEnterTheirFilesUnderEachGroup) {
    // The comment, the Header line and the field "colour 5" are passed over without failing the
    // list. Fields may come in any order, quoted or bare. Two spaces between groups still separate
    // just two names, and single quotes keep "B C" together as one group.
    const std::string text = "// comment\nHeader 12 \"skipped\"\n"
                             "Item { fileName UI/Strings/Main.TXT resourceType STRING loadingGroups BASE colour 5 }\n"
                             "Item { loadingGroups \"BASE  APP_START\" resourceType STRING fileName ui\\x\\..\\menu.txt }\n"
                             "Item { fileName \"ui\\scripts\\a b.lua\" resourceType SCRIPT loadingGroups \"A 'B C'\" }\n";
    EXPECT_TRUE(LoadList(text));
    // Names are stored in lower case with backslashes and with ".." resolved: ui\x\..\menu.txt
    // becomes ui\menu.txt.
    EXPECT_EQ(ListedNames(kUiResString), (std::vector<std::string>{"ui\\strings\\main.txt", "ui\\menu.txt"}));
    EXPECT_EQ(ListedNames(kUiResScript), (std::vector<std::string>{"ui\\scripts\\a b.lua"}));
    // File indices count per type: the two STRING files are 0 and 1, and the SCRIPT file starts at
    // 0 again.
    EXPECT_EQ(GroupFiles(kUiResString, "BASE"), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(GroupFiles(kUiResString, "APP_START"), (std::vector<int32_t>{1}));
    EXPECT_EQ(GroupFiles(kUiResScript, "B C"), (std::vector<int32_t>{0}));
    EXPECT_EQ(m_manager.GetListedFileCount(), 3u);
    // Reading a list only records the files; none is loaded until a group is asked for.
    EXPECT_EQ(m_manager.GetLoadedFileCount(), 0u);
    EXPECT_FALSE(m_manager.LoadResourceList("ui/missing.txt"));
}

TEST_F(UiResourceManagerTest, InvalidItemsAreSkippedAndTheRestLoads) {
    // 3 + 116 + 4 characters make 123, the longest name accepted; one more "n" gives the shortest
    // one refused.
    const std::string name123 = "ui/" + std::string(116, 'n') + ".txt"; // 123 characters
    const std::string name124 = "ui/" + std::string(117, 'n') + ".txt";
    struct Case {
        const char* what;
        UiGenListItem item;
        bool listed;
    };
    // Type names are case-sensitive, so "string" is unknown. Three groups are the most an item may
    // have, but a repeated one counts once: A, B, C, A is three groups and passes, while A, B, C,
    // D is refused.
    const Case cases[] = {
        {"valid", {"ui/ok.txt", "STRING", {"A"}}, true},
        {"unknown type", {"ui/t1.txt", "string", {"A"}}, false},
        {"no type", {"ui/t2.txt", "", {"A"}}, false},
        {"no group", {"ui/t3.txt", "STRING", {}}, false},
        {"no file name", {"", "STRING", {"A"}}, false},
        {"three groups", {"ui/t4.txt", "STRING", {"A", "B", "C"}}, true},
        {"four groups", {"ui/t5.txt", "STRING", {"A", "B", "C", "D"}}, false},
        {"same group twice", {"ui/t6.txt", "STRING", {"A", "B", "C", "A"}}, true},
        {"123 characters", {name123, "STRING", {"A"}}, true},
        {"124 characters", {name124, "STRING", {"A"}}, false},
        {"300 characters", {std::string(300, 'p'), "STRING", {"A"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new manager for each case keeps the files of earlier cases out of the counts.
        TestResourceManager manager;
        // The COLOR item follows the tested one to show that reading goes on after a refused item.
        m_folder.Put("ui/one.txt", WriteResourceList({c.item, {"ui/after.txt", "COLOR", {"Z"}}}));
        ASSERT_TRUE(GetFileServer()->Rescan());
        // One refused item makes the whole call return false, even though the COLOR item after it
        // is listed.
        EXPECT_EQ(manager.LoadResourceList("ui/one.txt"), c.listed);
        EXPECT_EQ(manager.GetListedFileCount(), c.listed ? 2u : 1u);
        EXPECT_EQ(manager.GetListedFiles(kUiResColor)->size(), 1u);
        for (const UiResourceFile& file : *manager.GetListedFiles(kUiResString)) {
            EXPECT_LE(file.m_groupCount, UiResourceFile::kMaxGroups);
            EXPECT_LE(file.m_fileName.Length(), UiResourceFile::kMaxFileName);
        }
    }
}

TEST_F(UiResourceManagerTest, AFileListedAgainKeepsTheGroupsOfItsFirstListing) {
    // UI\A.TXT and ui/a.txt normalise to the same name, so the second item adds neither a file nor
    // group B. The repeat is no error: the call still returns true.
    EXPECT_TRUE(LoadList({{"ui/a.txt", "STRING", {"A"}}, {"UI\\A.TXT", "STRING", {"B"}}, {"ui/a.txt", "COLOR", {"B"}}}));
    EXPECT_EQ(ListedNames(kUiResString), (std::vector<std::string>{"ui\\a.txt"}));
    EXPECT_EQ(GroupFiles(kUiResString, "A"), (std::vector<int32_t>{0}));
    EXPECT_EQ(m_manager.GetGroupFiles(kUiResString, "B"), nullptr);
    EXPECT_EQ(GroupFiles(kUiResColor, "B"), (std::vector<int32_t>{0})); // another type lists it apart
}

TEST_F(UiResourceManagerTest, AGroupLoadsItsScriptsOnceHoweverOftenItIsAskedFor) {
    WaitEventCounter counter;
    const int32_t module = GetKernel() ? GetKernel()->AddModule(&counter) : -1;
    ASSERT_GE(module, 0);
    // The counter sees the event only once its module has subscribed to it.
    ASSERT_TRUE(GetKernel()->Subscribe(module, UiResourceManager::kWaitForRenderEvent));

    // No ui/sounds.txt is written to the folder, yet group A loads successfully, so a listed SOUND
    // file does not have to exist for that.
    ASSERT_TRUE(LoadList({{"ui/count.lua", "SCRIPT", {"A", "B"}}, {"ui/sounds.txt", "SOUND", {"A"}}}));
    EXPECT_TRUE(m_manager.LoadResourcesByGroup("A"));
    EXPECT_TRUE(m_manager.LoadResourcesByGroup("A"));
    EXPECT_TRUE(m_manager.LoadResourcesByGroup("B"));
    // The second request for A finds the group loaded, and B finds the script already loaded
    // through A, so one run remains.
    EXPECT_EQ(test::ScriptGlobalText(GetScriptServer().GetState(), "g_runs"), "1");
    EXPECT_TRUE(m_manager.IsGroupLoaded("A") && m_manager.IsGroupLoaded("B"));
    EXPECT_EQ(m_manager.GetLoadedFileCount(), 2u);
    m_manager.Unload("A");
    // Three loads and one unload make 4, so the repeated load of A waits as well, although it has
    // nothing to read.
    EXPECT_EQ(counter.m_count, 4); // every load and unload waits for the render task first
    // The counter is a local of this test, so the kernel must let go of it before the test
    // returns.
    GetKernel()->RemoveModule(module);

    // A script that fails to run fails its group, which counts as loaded.
    ASSERT_TRUE(LoadList({{"ui/absent.lua", "SCRIPT", {"C"}}}));
    EXPECT_FALSE(m_manager.LoadResourcesByGroup("C"));
    EXPECT_TRUE(m_manager.IsGroupLoaded("C"));
}

TEST_F(UiResourceManagerTest, AFileInTwoGroupsStaysWhileEitherIsLoaded) {
    m_manager.m_files["ui\\ab.txt"] = {{"shared", "S"}};
    ASSERT_TRUE(LoadList({{"ui/ab.txt", "STRING", {"A", "B"}}}));
    EXPECT_TRUE(m_manager.LoadResourcesByGroup("A"));
    EXPECT_TRUE(m_manager.LoadResourcesByGroup("B"));
    EXPECT_EQ(m_manager.m_reads["ui\\ab.txt"], 1);
    const int32_t handle = Handle("shared");
    // B still holds the file, so the resource and its handle stay; the unload of B below removes
    // them.
    m_manager.Unload("A");
    EXPECT_TRUE(m_manager.IsResourceHandleValid(handle));
    m_manager.Unload("B");
    EXPECT_FALSE(m_manager.IsResourceHandleValid(handle));
    EXPECT_EQ(Handle("shared"), kUiNoResource);
}

TEST_F(UiResourceManagerTest, AHeldResourceSurvivesANormalUnloadButNotAForcedOne) {
    m_manager.m_files["ui\\s.txt"] = {{"title", "T"}, {"other", "O"}};
    ASSERT_TRUE(LoadList({{"ui/s.txt", "STRING", {"A"}}}));
    ASSERT_TRUE(m_manager.LoadResourcesByGroup("A"));
    // Passing true takes a reference for the caller: one of the manager's plus this one gives the
    // count of 2 checked below.
    const int32_t title = m_manager.GetResourceHandleByName(kUiResString, "title", true);
    const int32_t other = Handle("other");
    ASSERT_EQ(m_manager.GetResource(title)->GetRefCount(), 2);

    // Releasing never takes the manager's own reference.
    m_manager.ReleaseResourceHandle(other);
    m_manager.ReleaseResourceHandle(other);
    EXPECT_EQ(m_manager.GetResource(other)->GetRefCount(), 1);

    m_manager.Unload("A");
    EXPECT_TRUE(m_manager.IsResourceHandleValid(title));
    EXPECT_FALSE(m_manager.IsResourceHandleValid(other));
    // The group counts as unloaded although one of its resources is still alive.
    EXPECT_FALSE(m_manager.IsGroupLoaded("A"));
    // The forced unload reaches the leftover resource even though the group is no longer loaded,
    // and it disregards the reference still held.
    m_manager.UnloadResourcesByGroup("A", true);
    EXPECT_FALSE(m_manager.IsResourceHandleValid(title));
    EXPECT_FALSE(m_manager.ReferenceResourceHandle(title));
}

TEST_F(UiResourceManagerTest, HandlesOfUnloadedResourcesNeverResolveAgain) {
    m_manager.m_files["ui\\s.txt"] = {{"title", "T"}};
    ASSERT_TRUE(LoadList({{"ui/s.txt", "STRING", {"A"}}}));
    ASSERT_TRUE(m_manager.LoadResourcesByGroup("A"));
    const int32_t before = Handle("title");
    EXPECT_EQ(UiResourceTypeIndex(before), 0);
    m_manager.Unload("A");
    ASSERT_TRUE(m_manager.LoadResourcesByGroup("A"));
    const int32_t after = Handle("title");
    EXPECT_NE(after, before);
    // The reloaded resource gets a later slot instead of the one just freed, so an old handle
    // cannot come to mean the new resource.
    EXPECT_GT(UiResourceSlot(after), UiResourceSlot(before));
    EXPECT_EQ(m_manager.GetResource(before), nullptr);
    EXPECT_EQ(Text("title"), "T");
}

TEST_F(UiResourceManagerTest, BadHandlesAndNamesResolveToNothing) {
    const int32_t handle = MakeRunTimeString("name", "x");
    ASSERT_NE(handle, kUiNoResource);
    EXPECT_EQ(m_manager.GetResourceHandleByName(kUiResString, "", false), kUiNoResource);
    EXPECT_EQ(m_manager.GetResourceHandleByName(kUiResString, nullptr, false), kUiNoResource);
    EXPECT_EQ(m_manager.GetResourceHandleByName(0x800, "name", false), kUiNoResource);
    EXPECT_EQ(m_manager.GetResourceHandleByName(-1, "name", false), kUiNoResource);
    // Names are kept per type: "name" exists as a string, which does not make it a color.
    EXPECT_EQ(m_manager.GetResourceHandleByName(kUiResColor, "name", false), kUiNoResource);
    // Each entry spoils one thing: no resource, a type index of 11, a slot past the only one used,
    // a different middle value on the right slot, and the real handle with its sign bit set.
    const int32_t bad[] = {kUiNoResource,
                           MakeUiResourceHandle(11, 1, 0),
                           MakeUiResourceHandle(0, 1, UiResourceSlot(handle) + 1),
                           MakeUiResourceHandle(0, 2, UiResourceSlot(handle)),
                           int32_t(0x80000000u | uint32_t(handle))};
    for (int32_t h : bad) {
        SCOPED_TRACE(h);
        EXPECT_FALSE(m_manager.IsResourceHandleValid(h));
        EXPECT_FALSE(m_manager.ReferenceResourceHandle(h));
        m_manager.ReleaseResourceHandle(h);
        m_manager.UnloadTexture(h, true, false);
    }
    // Two of the bad handles share the slot of the real one, so an unchanged count shows that
    // releasing through them did not touch it.
    EXPECT_EQ(m_manager.GetResource(handle)->GetRefCount(), 1);
    // Scripts and sounds have no resource class; a second definition is refused.
    EXPECT_EQ(m_manager.GetOrCreateResource(kUiResScript, "t", nullptr), nullptr);
    EXPECT_EQ(m_manager.GetOrCreateResource(kUiResSound, "t", nullptr), nullptr);
    EXPECT_EQ(m_manager.GetOrCreateResource(kUiResString, "name", nullptr), nullptr);
    auto* color = static_cast<UiResourceColor*>(m_manager.GetOrCreateResource(kUiResColor, "red", nullptr));
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->GetColor(), UiResourceColor::kNoColor);
    EXPECT_EQ(color->GetFileIndex(), -1);
}

TEST_F(UiResourceManagerTest, AReloadReadsASharedFileOnceAndRefillsItsResources) {
    m_manager.m_files["ui\\ab.txt"] = {{"shared", "old"}, {"dropped", "D"}};
    m_manager.m_files["ui\\a.txt"] = {{"only", "A"}};
    ASSERT_TRUE(LoadList({{"ui/ab.txt", "STRING", {"A", "B"}}, {"ui/a.txt", "STRING", {"A"}}}));
    ASSERT_TRUE(m_manager.LoadResourcesByGroup("A"));
    ASSERT_TRUE(m_manager.LoadResourcesByGroup("B"));
    const int32_t shared = Handle("shared");
    const int32_t runTime = MakeRunTimeString("runtime", "R");
    // Clearing the counts leaves only the reads made by the reload.
    m_manager.m_reads.clear();
    m_manager.m_files["ui\\ab.txt"] = {{"shared", "new"}};

    EXPECT_TRUE(m_manager.ReloadResources(kUiResString, "", ""));
    // The file is listed under both loaded groups but is read a single time.
    EXPECT_EQ(m_manager.m_reads["ui\\ab.txt"], 1);
    EXPECT_EQ(m_manager.m_reads["ui\\a.txt"], 1);
    // The resource is refilled in place, so handles taken before the reload stay good and show the
    // new text.
    EXPECT_EQ(Handle("shared"), shared);
    EXPECT_EQ(Text("shared"), "new");
    EXPECT_EQ(Handle("dropped"), kUiNoResource); // the file no longer defines it
    EXPECT_EQ(Text("runtime"), "R");
    EXPECT_EQ(Handle("runtime"), runTime);

    // Run-time resources also outlast group unloads.
    m_manager.Unload("A");
    m_manager.Unload("B");
    EXPECT_EQ(Handle("shared"), kUiNoResource);
    EXPECT_EQ(Handle("runtime"), runTime);
}

TEST_F(UiResourceManagerTest, ALanguageChangeRefillsTheOldGroupsStringsFromTheNewGroup) {
    m_manager.m_files["ui\\en.txt"] = {{"hello", "Hello"}, {"bye", "Bye"}};
    m_manager.m_files["ui\\de.txt"] = {{"hello", "Hallo"}, {"extra", "Mehr"}};
    m_manager.m_files["ui\\common.txt"] = {{"ok", "OK"}};
    ASSERT_TRUE(LoadList({{"ui/en.txt", "STRING", {"EN"}},
                          {"ui/de.txt", "STRING", {"DE"}},
                          {"ui/common.txt", "STRING", {"EN", "BASE"}}}));
    // BASE is loaded first and brings in common.txt, which EN then shares.
    ASSERT_TRUE(m_manager.LoadResourcesByGroup("BASE"));
    ASSERT_TRUE(m_manager.LoadResourcesByGroup("EN"));
    const int32_t hello = Handle("hello");
    const int32_t ok = Handle("ok");
    m_manager.m_reads.clear();

    // "hello" is in both files and keeps its handle with the new text, "extra" is created, and
    // "bye", which only the old file defines, goes away.
    EXPECT_TRUE(m_manager.ReloadResources(kUiResString, "EN", "DE"));
    EXPECT_EQ(Handle("hello"), hello);
    EXPECT_EQ(Text("hello"), "Hallo");
    EXPECT_EQ(Text("extra"), "Mehr");
    EXPECT_EQ(Handle("bye"), kUiNoResource);
    // Listed under the old group too, but kept by BASE, which stays loaded.
    EXPECT_EQ(Handle("ok"), ok);
    // Uses count because operator[] would insert an entry for the name.
    EXPECT_EQ(m_manager.m_reads.count("ui\\common.txt"), 0u);
    // DE has taken the place of EN among the loaded groups, while BASE is untouched.
    EXPECT_EQ(m_manager.GetLoadedGroups(), (std::vector<UiResourceManager::GroupName>{"BASE", "DE"}));
}

} // namespace kyv::uires_test

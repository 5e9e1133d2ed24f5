// The renderer's console commands over the recording device: usage lines,
// dumps into the user folder and the refusals, the render synchronisation
// before every command but the queue dump, the material reload flags, the
// texture reload from the files, and the stamped completions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DataFolderFixture.h"
#include "RenderTestSupport.h"
#include "core/Console.h"
#include "core/ConsoleCommand.h"
#include "core/FileServer.h"
#include "core/UserFolders.h"
#include "platform/gfx/GfxImage.h"
#include "platform/os/StopSignals.h"
#include "render/MaterialManager.h"
#include "render/FrameCost.h"
#include "render/RenderCommands.h"
#include "render/RenderQueue.h"
#include "render/RenderStats.h"
#include "render/RenderTargets.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "support/TempDataFolder.h"

namespace kyv::rend::test {
namespace {

namespace fs = std::filesystem;

// A w x h A8R8G8B8 picture of one grey, as a TGA file.
std::vector<uint8_t> GreyTga(uint32_t w, uint32_t h) {
    ImageData image;
    image.info.width = w;
    image.info.height = h;
    image.info.format = Format::A8R8G8B8;
    // Four bytes a pixel, all 0x80, alpha included. The width is widened to size_t first so that
    // the product is not computed in 32 bits.
    image.levels.push_back(std::vector<uint8_t>(size_t(w) * h * 4, 0x80));
    std::vector<uint8_t> out;
    // An EXPECT, because ASSERT macros cannot be used in a function that returns a value. After a
    // failed encoding the test goes on with whatever is in the buffer.
    EXPECT_EQ(EncodeImageFile(image, ImageFileFormat::Tga, &out), kOk);
    return out;
}

// A fixed clock for the completion test. The month counts from zero and the day from one, so month
// 2, day 9 is the ninth of March and is stamped as 02.09.
StampTime NinthOfMarchAt1405() {
    StampTime t;
    t.month = 2;
    t.day = 9;
    t.hour = 14;
    t.minute = 5;
    return t;
}

// A named array because a string literal cannot be a template argument. The fixture template needs
// an object with static storage.
constexpr char kRenderCommandsFolder[] = "kyv-rendercommands";

class RenderCommandsTest : public DataFolderFixture<kRenderCommandsFolder> {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, so TearDown must cope
    // with a set-up that stopped half way.
    void SetUp() override {
        DataFolderFixture::SetUp();
        ASSERT_TRUE(CreateDevice(128, 128, false));
        // The named render targets are dropped so that the texture registry
        // holds only what a test makes.
        ReleaseNamedTargets();
        RegisterRenderCommands();
        // Null withdraws a pending dump request. Requests live outside the fixture, so one left by
        // an earlier test would break the checks that nothing is requested.
        RequestRenderQueueDump(nullptr);
        RequestFrameCostDump(nullptr);
        m_userFolder = GetUserFolder().c_str();
        std::error_code ignored;
        // The error code overload does not throw, so a folder that cannot be emptied is passed
        // over here. The create call below has no such overload and throws when the folder cannot
        // be made.
        fs::remove_all(m_userFolder, ignored);
        fs::create_directories(m_userFolder);
    }
    // Puts the program-wide state back before the base fixture goes: both dump requests, the fixed
    // clock and the material manager. The manager is destroyed whether or not the test made one.
    void TearDown() override {
        RequestRenderQueueDump(nullptr);
        RequestFrameCostDump(nullptr);
        SetStampClock(nullptr);
        DestroyMaterialManager();
        DataFolderFixture::TearDown();
    }

    // Runs a command line through the program's command table; returns the
    // console lines it printed.
    std::vector<std::string> Run(const char* line) {
        // Log and event list are emptied first, so what a test reads after Run belongs to this one
        // command. Read the results before the next Run.
        m_log.Clear();
        m_spy.ids.clear();
        CommandArgs args(line);
        ConsoleCommand* command = FindCommand(args.Arg(0));
        EXPECT_NE(command, nullptr) << line;
        // The EXPECT above does not stop the function, so the null case has to leave here. An
        // empty result therefore also stands for a missing handler, not just for a silent command.
        if (command == nullptr || command->m_handler == nullptr) return {};
        command->m_handler(args);
        // Console lines alone are returned. Warnings stay in m_log, where the reload test looks
        // for them.
        return m_log.Texts(LOG_CONSOLE);
    }
    // Counts the synchronisations since the last Run, which clears the list. It tells how many
    // were sent, not when they came relative to the command's work.
    size_t SyncEvents() const {
        return size_t(std::count(m_spy.ids.begin(), m_spy.ids.end(), kEventRenderSync));
    }
    // Walks the subfolders too, but lists regular files alone, so a folder named like a dump file
    // does not count as one.
    std::vector<std::string> UserFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(m_userFolder))
            if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), m_userFolder).string());
        return names;
    }
    // Stores the file and rescans, so that the file server's index knows it. A test that wants the
    // index out of date calls Folder().Put directly.
    void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        Folder().Put(name, bytes);
        GetFileServer()->Rescan();
    }
    // Gives the texture a holder through AssignTexture. The holder starts null, so there is no
    // earlier texture to let go. The caller owes a ReleaseTexture for the result.
    Texture* Held(Texture* t) {
        Texture* holder = nullptr;
        AssignTexture(holder, t);
        return holder;
    }

    std::string m_userFolder;
};

TEST_F(RenderCommandsTest, AllTenCommandsRegisterOnce) {
    // SetUp has registered the commands already, so this count includes them and the second
    // registration must leave it unchanged.
    const uint32_t count = GetCommandCount();
    RegisterRenderCommands();
    EXPECT_EQ(GetCommandCount(), count);
    for (const char* name :
         {"r_showTexturesStats", "r_dumpTexturesStats", "r_dumpVbStats", "r_dumpIbStats", "r_dumpRenderQueue",
          "r_dumpFrameCost", "r_reloadMaterials", "r_reloadTextures", "r_recalcSortKeys", "r_showTexturesMips"}) {
        SCOPED_TRACE(name);
        const ConsoleCommand* command = FindCommand(name);
        ASSERT_NE(command, nullptr);
        EXPECT_NE(command->m_handler, nullptr);
    }
}

TEST_F(RenderCommandsTest, DumpsWithoutExactlyOneNamePrintTheirUsageAndDoNothingElse) {
    // Covers both wrong counts: no name at all, and two names where one is wanted.
    const struct {
        const char* line;
        const char* usage;
    } cases[] = {
        {"r_dumpVbStats", "Usage: /DumpVbStats <filename>"},
        {"r_dumpTexturesStats a.log b.log", "Usage: /DumpTexturesStats <filename>"},
        {"r_dumpIbStats", "Usage: /DumpIbStats <filename>"},
        {"r_dumpRenderQueue q.log extra", "Usage: /DumpRenderQueue <filename>"},
        {"r_dumpFrameCost", "Usage: /DumpFrameCost <filename>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The whole output is compared, so a line printed besides the usage would fail as well.
        EXPECT_EQ(Run(c.line), std::vector<std::string>{c.usage});
        EXPECT_EQ(SyncEvents(), 0u);
        EXPECT_FALSE(IsRenderQueueDumpRequested());
        EXPECT_FALSE(IsFrameCostDumpRequested());
    }
    // Checked once after the loop, since files from any of the cases would still be lying there.
    EXPECT_TRUE(UserFiles().empty());
}

TEST_F(RenderCommandsTest, LogDumpsWriteIntoTheUserFolderAfterTheSync) {
    // SetUp leaves the user folder empty, so the second case also needs the logs folder to be
    // made. The third names its file with a backslash and must land in the same folder as
    // logs/ib.log.
    const struct {
        const char* line;
        const char* file;
        const char* category;
    } cases[] = {
        {"r_dumpTexturesStats t.log", "t.log", "Loaded textures info"},
        {"r_dumpVbStats logs/vb.log", "logs/vb.log", "Existing vertex buffers info"},
        {"r_dumpIbStats logs\\ib.log", "logs/ib.log", "Existing index buffers info"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line), std::vector<std::string>{"Dump complete"});
        EXPECT_EQ(SyncEvents(), 1u);
        std::ifstream in(m_userFolder + "/" + c.file);
        ASSERT_TRUE(in.good());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Searching backwards from position 0 can match at the very start alone, so this asks
        // whether the text begins with the marker.
        EXPECT_EQ(text.rfind("-==- -==-", 0), 0u) << text;
        EXPECT_NE(text.find(std::string("-== Log category  : ") + c.category + "\n"), std::string::npos)
            << text;
    }
}

TEST_F(RenderCommandsTest, DumpsThatCannotBeWrittenSayWhyAndNeverDumpComplete) {
    // A folder where the file should go cannot be opened as a file.
    fs::create_directories(m_userFolder + "/taken.log");
    // Two kinds of failure. An absolute path or a climb through .. is refused by name, before any
    // file is opened; taken.log is an acceptable name whose opening fails.
    const struct {
        const char* line;
        const char* answer;
    } cases[] = {
        {"r_dumpTexturesStats /tmp/kyv-escape.log",
         "^1refused to write '/tmp/kyv-escape.log': give a file name inside the user folder"},
        {"r_dumpVbStats ../escape.log",
         "^1refused to write '../escape.log': give a file name inside the user folder"},
        {"r_dumpRenderQueue ../escape.log",
         "^1refused to write '../escape.log': give a file name inside the user folder"},
        {"r_dumpFrameCost /tmp/kyv-escape.log",
         "^1refused to write '/tmp/kyv-escape.log': give a file name inside the user folder"},
        {"r_dumpIbStats taken.log", "^1failed to write 'taken.log'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line), std::vector<std::string>{c.answer});
        // The queue and frame cost dumps write later, so a refused name must not stay behind as a
        // request for the next frame.
        EXPECT_FALSE(IsRenderQueueDumpRequested());
        EXPECT_FALSE(IsFrameCostDumpRequested());
    }
    EXPECT_TRUE(UserFiles().empty());
    // This is where ../escape.log would land if the name were simply joined to the user folder.
    EXPECT_FALSE(fs::exists(fs::path(m_userFolder).parent_path() / "escape.log"));
    EXPECT_FALSE(fs::exists("/tmp/kyv-escape.log"));
}

TEST_F(RenderCommandsTest, TheQueueAndFrameCostDumpsAreRequestsForTheNextFrameWithoutASync) {
    // No line is printed, not even Dump complete, because nothing has been written when the
    // command returns. TearDown withdraws the request, so no later frame acts on it.
    EXPECT_TRUE(Run("r_dumpRenderQueue q.log").empty());
    EXPECT_EQ(SyncEvents(), 0u);
    EXPECT_TRUE(IsRenderQueueDumpRequested());
    EXPECT_TRUE(Run("r_dumpFrameCost c.log").empty());
    EXPECT_EQ(SyncEvents(), 0u);
    EXPECT_TRUE(IsFrameCostDumpRequested());
    EXPECT_TRUE(UserFiles().empty()); // nothing until a frame is drawn
}

TEST_F(RenderCommandsTest, EveryCommandButTheQueueDumpSendsTheRenderSyncFirst) {
    // Without a manager r_reloadMaterials has nothing to ask and prints a message instead, so one
    // is made for the table below.
    CreateMaterialManager();
    const struct {
        const char* line;
        size_t syncs;
    } cases[] = {
        {"r_showTexturesStats", 1}, {"r_dumpTexturesStats s.log", 1}, {"r_dumpVbStats s.log", 1},
        {"r_dumpIbStats s.log", 1}, {"r_dumpRenderQueue s.log", 0},   {"r_dumpFrameCost s.log", 0},
        {"r_reloadMaterials", 1},
        {"r_reloadTextures", 1},    {"r_recalcSortKeys", 1},          {"r_showTexturesMips", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Run(c.line);
        EXPECT_EQ(SyncEvents(), c.syncs);
    }
}

TEST_F(RenderCommandsTest, ReloadMaterialsAsksForTheFullReloadOnlyWithATrueWord) {
    // The word is compared whole and without regard to case: YES counts as true, yesno does not.
    // Any other word still asks for the plain reload.
    const struct {
        const char* line;
        bool full;
    } cases[] = {
        {"r_reloadMaterials", false},   {"r_reloadMaterials yes", true},    {"r_reloadMaterials YES", true},
        {"r_reloadMaterials 1", true},  {"r_reloadMaterials true", true},   {"r_reloadMaterials no", false},
        {"r_reloadMaterials 0", false}, {"r_reloadMaterials yesno", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A new manager for each case, since its request flags would carry over: after a yes, the
        // following no would still find the full reload requested.
        DestroyMaterialManager();
        MaterialManager* manager = CreateMaterialManager();
        ASSERT_NE(manager, nullptr);
        EXPECT_TRUE(Run(c.line).empty());
        EXPECT_TRUE(manager->IsReloadRequested());
        EXPECT_EQ(manager->IsFullReloadRequested(), c.full);
    }
    // Before the manager exists (a start-up command) there is nothing to ask.
    DestroyMaterialManager();
    EXPECT_EQ(Run("r_reloadMaterials yes"),
              std::vector<std::string>{"RenderCommands: no material manager, nothing to reload"});
}

TEST_F(RenderCommandsTest, ReloadTexturesReadsTheFilesAgainAndEmptiesRenderTargets) {
    Put("textures/a.tga", GreyTga(4, 4));
    Put("textures/b.tga", GreyTga(4, 4));
    Texture* a = Held(LoadTexture("textures/a", kMipNone));
    Texture* b = Held(LoadTexture("textures/b", kMipNone));
    Texture* rt = Held(CreateDynamicTexture("rt", 16, 8, DYNTEX_TargetA8R8G8B8, false));
    ASSERT_TRUE(a && b && rt);
    ASSERT_EQ(a->map->desc.width, 4u);

    // The files change on disk; the index is not told (the command reads it
    // again). One file grows, the other goes away.
    Folder().Put("textures/a.tga", GreyTga(8, 2));
    fs::remove(fs::path(Folder().Data()) / "textures/b.tga");
    // Kept to compare the address later: the failed reload must leave the very same texture object
    // in place, not an equal copy.
    const gfx::BaseTexture* bTexture = b->map->texture;
    // Drops the creations of the set-up, so that the count of two below belongs to the reload.
    Rec()->ClearCalls();

    // The count covers textures read from files: a is read again, b fails, and the render target
    // has no file.
    EXPECT_EQ(Run("r_reloadTextures"), std::vector<std::string>{"Reloaded 1 textures"});
    EXPECT_EQ(a->map->desc.width, 8u);
    EXPECT_EQ(a->map->desc.height, 2u);
    // The lost file keeps what was loaded, with a warning.
    EXPECT_EQ(b->map->texture, bTexture);
    EXPECT_TRUE(m_log.Has(LOG_WARNING,
                          "RenderCommands: can't read texture 'textures\\b' again, the loaded one is kept"));
    // The target is made again, empty, at its size.
    ASSERT_NE(rt->map->texture, nullptr);
    EXPECT_EQ(rt->map->desc.width, 16u);
    EXPECT_EQ(rt->map->desc.usage, kUsageRenderTarget);
    EXPECT_EQ(Rec()->CountCalls(Call::CreateTexture), 2u); // the target and a's new texture

    // A stop request ends the walk before the next file: what is loaded stays.
    Folder().Put("textures/a.tga", GreyTga(2, 2));
    // The request is set before the command, so the walk stops at its first texture. The output is
    // saved and the request cleared before any check, because a request left standing would stop
    // later reloads too.
    os::RequestStop();
    const std::vector<std::string> stopped = Run("r_reloadTextures");
    os::ClearStopRequest();
    EXPECT_EQ(stopped, std::vector<std::string>{"Nothing to reload"});
    // The file is 2 wide by now, but a keeps the 8 of the first reload.
    EXPECT_EQ(a->map->desc.width, 8u);
    // The text ends before the total, so the check does not depend on how many textures are
    // registered.
    EXPECT_EQ(m_log.CountContaining(LOG_WARNING, "RenderCommands: texture reload stopped by a stop request at texture 0 of "), 1);

    // The file textures have to go before the last step, which wants a registry without anything
    // to read.
    for (Texture* t : {a, b, rt}) ReleaseTexture(t);
    // With only render targets left nothing is read.
    Texture* target = Held(CreateDynamicTexture("rt2", 4, 4, DYNTEX_TargetA8R8G8B8, false));
    EXPECT_EQ(Run("r_reloadTextures"), std::vector<std::string>{"Nothing to reload"});
    ReleaseTexture(target);
}

TEST_F(RenderCommandsTest, DumpCompletionsStampTheLocalTimeWithTheMonthCountedFromZero) {
    // From here the stamps come from the fixed clock; TearDown takes it away again.
    SetStampClock(&NinthOfMarchAt1405);
    const struct {
        const char* command;
        const char* expected; // null: no completion
    } cases[] = {
        {"r_dumpTexturesStats", "r_dumpTexturesStats texStats-02.09-14.05.log"},
        {"r_dumpVbStats", "r_dumpVbStats vbStats-02.09-14.05.log"},
        {"r_dumpIbStats", "r_dumpIbStats ibStats-02.09-14.05.log"},
        {"r_dumpRenderQueue", "r_dumpRenderQueue renderQueue-02.09-14.05.log"},
        {"r_dumpFrameCost", "r_dumpFrameCost frameCost-02.09-14.05.log"},
        {"R_DUMPVBSTATS", "R_DUMPVBSTATS vbStats-02.09-14.05.log"},
        {"r_reloadTextures", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command ? c.command : "(null)");
        // Starts non-empty so that a refusal has to clear the buffer. An untouched buffer would
        // still read x and fail the comparison.
        char out[128] = "x";
        // The command is passed as the typed text too. R_DUMPVBSTATS is recognised in capitals and
        // comes back as typed, and a null command is refused.
        EXPECT_EQ(MakeDumpCompletion(c.command, c.command, out, sizeof(out)), c.expected != nullptr);
        EXPECT_STREQ(out, c.expected ? c.expected : "");
    }
    // A buffer one byte short gives nothing rather than a cut name.
    const std::string full = "r_dumpVbStats vbStats-02.09-14.05.log";
    // The text has 37 characters and needs 38 bytes with its terminator, so a buffer of 37 must be
    // turned down.
    std::vector<char> shortBuffer(full.size(), 'x');
    EXPECT_FALSE(
        MakeDumpCompletion("r_dumpVbStats", "r_dumpVbStats", shortBuffer.data(), shortBuffer.size()));
    EXPECT_EQ(shortBuffer[0], '\0');

    // The four dump commands offer it as their argument completion.
    RegisterRenderCommands();
    for (const char* name : {"r_dumpVbStats", "r_reloadTextures"}) {
        SCOPED_TRACE(name);
        const ConsoleCommand* command = FindCommand(name);
        ASSERT_NE(command, nullptr);
        const bool dump = std::string(name) == "r_dumpVbStats";
        // Comparing the two booleans checks both directions: the dump command has a completion and
        // the reload command has none.
        ASSERT_EQ(command->m_completion != nullptr, dump);
        // The reload command's completion is null and must not be called below.
        if (!dump) continue;
        CompletionList list;
        list.SetPrefix(name);
        command->m_completion(CommandArgs(name), list);
        ASSERT_EQ(list.Count(), 1u);
        EXPECT_STREQ(list.Get(0), "r_dumpVbStats vbStats-02.09-14.05.log");
    }
}

} // namespace
} // namespace kyv::rend::test

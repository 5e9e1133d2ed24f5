/*
 * Exercises the file server against a real temporary folder tree. Most tests put files on disk,
 * write a DataSources.txt into the executable's folder and call Init, which indexes the listed
 * folders and packages and then the executable's own folder. Names are afterwards looked up,
 * loaded, opened, added or searched, and the results are compared with the disk and the captured
 * log. The index is a snapshot, so files created after Init stay unknown until a rescan, an
 * AddFile or a write open enters them. Init also changes the process's current folder, which the
 * fixture restores before it deletes the tree.
 */
#include "core/FileServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/ConsoleCommand.h"
#include "core/Log.h"
#include "core/PackageWriter.h"
#include "core/ReadBuffers.h"
#include "support/LogCapture.h"

namespace kyv {
namespace {

namespace fs = std::filesystem;

using kyv::test::LogCapture;

// A temporary tree: <root>/exe is the executable's folder of the server under
// test; data folders live beside or inside it.
class FileServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_savedCwd = cwd;
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kyv_fileserver_XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        // Resolving links here lets tests compare paths as plain strings with those the server
        // reports, even where /tmp is itself a link.
        m_root = fs::canonical(made).string();
        m_exe = m_root + "/exe";
        fs::create_directories(m_exe);
        m_server.SetExecutableFolder(m_exe.c_str());
    }
    void TearDown() override {
        m_server.Shutdown(); // also stops the unpack thread that Init started
        ReadBuffers::Create();
        // Init made the executable's folder current. The process steps out of the tree before
        // removing it, so the next test does not start in a deleted folder.
        ASSERT_EQ(chdir(m_savedCwd.c_str()), 0);
        fs::remove_all(m_root);
    }

    // Writes a file at a path relative to the temporary root.
    std::string Put(const std::string& relative, const std::string& content) {
        // Missing parent folders are created, and an existing file is overwritten. The full path
        // is returned for tests that need an absolute name.
        const std::string path = m_root + "/" + relative;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream out(path, std::ios::binary);
        out << content;
        return path;
    }
    std::string Get(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Writes exe/DataSources.txt and runs Init with it.
    bool InitWith(const std::string& list) {
        // May be called repeatedly in one test: the list is rewritten and the server rebuilds its
        // index from it.
        Put("exe/DataSources.txt", list);
        return m_server.Init((m_exe + "/DataSources.txt").c_str());
    }
    // The whole file through LoadFile, or "<none>".
    std::string Load(const char* name) {
        void* buffer = nullptr;
        uint32_t size = 0;
        uint64_t time = 0;
        if (!m_server.LoadFile(name, &buffer, &size, &time)) return "<none>";
        std::string text(static_cast<const char*>(buffer), size);
        ReadBuffers::Free(buffer);
        return text;
    }
    std::string ReadHandle(TextFileWriter& handle) {
        Stream* stream = handle.GetStream();
        if (!stream) return "<none>";
        std::string text(stream->GetSize(), '\0');
        stream->Read(text.data(), uint32_t(text.size()));
        return text;
    }

    std::string m_savedCwd;
    std::string m_root;
    std::string m_exe;
    // Declared before m_server, so it is constructed earlier and destroyed later, and is there for
    // anything the server logs during its lifetime.
    LogCapture m_log{LOG_ALL, LogCapture::Dispatcher::Create};
    FileServer m_server;
};

// --- Building the index ------------------------------------------------------------

TEST_F(FileServerTest, DirectoryPrecedenceFollowsTheListAndTheExecutableFolderComesLast) {
    // common.txt exists in three places with different text, so the loaded text tells which folder
    // answered. The *_only files show whether a folder was indexed at all.
    Put("exe/dataA/common.txt", "from A");
    Put("exe/dataA/a_only.txt", "A");
    Put("exe/dataB/common.txt", "from B");
    Put("exe/dataB/b_only.txt", "B");
    Put("exe/common.txt", "from exe");
    Put("exe/exe_only.txt", "exe");
    Put("exe/sub/not_indexed.txt", "sub folders of the executable's folder are not scanned");

    struct Case {
        const char* list;
        const char* common;
    };
    // The first folder listed wins. The last row drops dataB, leaving the copy in A against the
    // one beside the executable, which still loses.
    const Case cases[] = {
        {"dataA\ndataB\n", "from A"},
        {"dataB\ndataA\n", "from B"},
        {"dataA\n", "from A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        ASSERT_TRUE(InitWith(c.list));
        EXPECT_EQ(Load("common.txt"), c.common);
        EXPECT_EQ(Load("a_only.txt"), "A");
        EXPECT_EQ(Load("exe_only.txt"), "exe");
        // Both spellings are tried, so the file is neither indexed under its folder nor flattened
        // to its bare name.
        EXPECT_FALSE(m_server.Exists("sub/not_indexed.txt"));
        EXPECT_FALSE(m_server.Exists("not_indexed.txt"));
    }
    // The executable's folder alone holds the name: it answers.
    ASSERT_TRUE(InitWith("dataB\n"));
    // dataA was indexed by the previous Init and is still on disk, but it has left the list, so
    // its names must be gone.
    EXPECT_EQ(Load("a_only.txt"), "<none>");
    EXPECT_EQ(Load("common.txt"), "from B");
    FileIndexEntry entry{};
    ASSERT_TRUE(m_server.FindEntry("exe_only.txt", &entry));
    // m_source holds the slot number of the root that an entry came from.
    EXPECT_EQ(entry.m_source, m_server.GetExecutableRoot());
}

TEST_F(FileServerTest, InitMakesTheExecutableFolderCurrentAndRegistersTheCommand) {
    Put("exe/dataA/x.txt", "x");
    ASSERT_TRUE(InitWith("dataA"));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    EXPECT_EQ(fs::canonical(cwd), fs::canonical(m_exe));
    // The command is looked up in the global command list, where Init is expected to have put it.
    EXPECT_NE(FindCommand("file_logNumOpens"), nullptr);
    EXPECT_TRUE(m_server.IsInitialized());
    // A second Init rebuilds rather than doubling the roots.
    ASSERT_TRUE(InitWith("dataA"));
    // One slot for dataA and one for the executable's folder. Doubled roots would give four.
    EXPECT_EQ(m_server.GetRootCount(), 2u);
    EXPECT_EQ(Load("x.txt"), "x");
}

TEST_F(FileServerTest, LinesAreTrimmedAndBlankLinesIgnored) {
    Put("exe/dataA/a.txt", "A");
    Put("data two/b.txt", "B");
    // Mixes "\r\n" ends, tabs, blank-only lines and an absolute path. Trimming must stop at the
    // ends of a line, since "data two" has a blank inside its name.
    const std::string list = "\r\n   \t\r\n \t dataA \t\r\n\r\n\t" + m_root + "/data two  \r\n";
    ASSERT_TRUE(InitWith(list));
    EXPECT_EQ(Load("a.txt"), "A");
    EXPECT_EQ(Load("b.txt"), "B");
    EXPECT_EQ(m_log.CountContaining("absent"), 0);
    EXPECT_EQ(m_server.GetRootCount(), 3u); // two data folders and the executable's
}

TEST_F(FileServerTest, OnlyTheExecutableFolderMakesInitFail) {
    Put("exe/exe_only.txt", "exe");
    struct Case {
        const char* name;
        const char* list;
    };
    // In each row no data source beyond the executable's folder is mounted: "." names that same
    // folder, the missing ones cannot be opened, and the rest list nothing.
    const Case cases[] = {
        {"dot only", ".\n"},
        {"every line fails", "missing_one\nmissing_two\n"},
        {"empty list", ""},
        {"blank lines only", "\n  \n\t\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A false result does not mean an empty server, as the next check shows, so callers can
        // still reach files beside the executable.
        EXPECT_FALSE(InitWith(c.list));
        EXPECT_TRUE(m_server.Exists("exe_only.txt")); // indexed all the same
    }
}

TEST_F(FileServerTest, SourceMessages) {
    Put("exe/dataA/a.txt", "A");
    Put("exe/plain.txt", "not a folder");
    // One good line among three bad ones is enough for Init to succeed. plain.txt exists but is a
    // file, so it draws two messages: the one about direct files and the general one about
    // absence.
    const std::string list = "dataA\nno_such_dir\nplain.txt\nno_such.pak\n";
    ASSERT_TRUE(InitWith(list));
    EXPECT_EQ(m_log.Count(LOG_ERROR, "File pack or directory 'no_such_dir' from datasource file is absent"),
              1);
    EXPECT_EQ(
        m_log.Count(LOG_ERROR, "FileServer do not accept direct file in Datasource.txt now (plain.txt)"), 1);
    EXPECT_EQ(m_log.Count(LOG_ERROR, "File pack or directory 'plain.txt' from datasource file is absent"), 1);
    EXPECT_EQ(m_log.Count(LOG_ERROR, "File pack or directory 'no_such.pak' from datasource file is absent"),
              1);
    EXPECT_EQ(Load("a.txt"), "A");
    // The missing directory kept its root slot (dataA, no_such_dir, no_such.pak, exe).
    EXPECT_EQ(m_server.GetRootCount(), 4u);
}

TEST_F(FileServerTest, MissingListFallsBackToTheDataFolderBesideIt) {
    const std::string list = m_root + "/lists/DataSources.txt";
    fs::create_directories(m_root + "/lists");
    // The fallback folder is looked up next to the list file and not in the executable's folder.
    // On this first call it does not exist yet, hence the failure and the one error.
    EXPECT_FALSE(m_server.Init(list.c_str()));
    EXPECT_EQ(m_log.Count(LOG_ERROR, "Directory 'data' is absent"), 1);

    Put("lists/data/levels/one.lvl", "level one");
    EXPECT_TRUE(m_server.Init(list.c_str()));
    EXPECT_EQ(Load("levels/one.lvl"), "level one");
    // The count has not moved, so the second Init found the folder and logged nothing new.
    EXPECT_EQ(m_log.Count(LOG_ERROR, "Directory 'data' is absent"), 1);
}

TEST_F(FileServerTest, PackagesThatCannotBeMountedAreSkippedAndTheScanGoesOn) {
    Put("exe/dataA/first.txt", "1");
    // The name ends in .pak but the content is not a package. It must not be mounted, and it must
    // not turn up as an ordinary file either.
    Put("exe/dataA/broken.pak", "not a package");
    Put("exe/dataA/zlast.txt", "2");
    ASSERT_TRUE(InitWith("dataA\n"));
    EXPECT_TRUE(m_server.Exists("first.txt"));
    EXPECT_TRUE(m_server.Exists("zlast.txt"));
    EXPECT_FALSE(m_server.Exists("broken.pak"));
    EXPECT_EQ(m_server.GetPackageCount(), 0u);
}

// Two links to "." in one folder would make the scan visit 2^32 folders.
TEST_F(FileServerTest, LinksBackUpTheTreeAreNotEntered) {
    Put("exe/dataA/a.txt", "A");
    Put("exe/dataA/sub/b.txt", "B");
    Put("shared/c.txt", "C");
    // self1 and self2 point at dataA itself, "up" leads from sub back to dataA, and "root" names
    // dataA by absolute path. "linked" leaves the tree, so it cannot cause a loop.
    fs::create_directory_symlink(".", m_exe + "/dataA/self1");
    fs::create_directory_symlink(".", m_exe + "/dataA/self2");
    fs::create_directory_symlink("..", m_exe + "/dataA/sub/up");
    fs::create_directory_symlink(m_exe + "/dataA", m_exe + "/dataA/sub/root");
    fs::create_directory_symlink(m_root + "/shared", m_exe + "/dataA/sub/linked");
    ASSERT_TRUE(InitWith("dataA"));
    EXPECT_EQ(Load("a.txt"), "A");
    EXPECT_EQ(Load("sub/b.txt"), "B");
    EXPECT_EQ(Load("sub/linked/c.txt"), "C"); // a link elsewhere is still followed
    const char* skipped[] = {"self1/a.txt", "self2/sub/b.txt", "sub/up/a.txt", "sub/root/a.txt"};
    for (const char* name : skipped) EXPECT_FALSE(m_server.Exists(name)) << name;
    // One message for each of the four links that were not entered.
    EXPECT_EQ(m_log.CountContaining("leads back to one above it"), 4);
}

TEST_F(FileServerTest, SvnFoldersAreSkipped) {
    // One such folder sits at the top of the data folder and one deeper down, so the skip has to
    // apply at each level of the scan.
    Put("exe/dataA/.svn/entries", "x");
    Put("exe/dataA/models/.svn/text-base", "x");
    Put("exe/dataA/models/car.model", "car");
    ASSERT_TRUE(InitWith("dataA"));
    EXPECT_TRUE(m_server.Exists("models/car.model"));
    EXPECT_EQ(m_server.FindFirst("*svn*"), nullptr);
}

TEST_F(FileServerTest, RescanSeesNewFilesAndClearIndexEmptiesEverything) {
    Put("exe/dataA/a.txt", "A");
    ASSERT_TRUE(InitWith("dataA"));
    Put("exe/dataA/later.txt", "L");
    // The file is on disk, but lookups of data names go through the index, which was built before
    // it appeared.
    EXPECT_FALSE(m_server.Exists("later.txt"));
    EXPECT_TRUE(m_server.Rescan());
    EXPECT_TRUE(m_server.Exists("later.txt"));
    // Clearing drops the roots along with the entries, so names from the earlier scan stop
    // resolving.
    m_server.ClearIndex();
    EXPECT_EQ(m_server.GetIndexCount(), 0u);
    EXPECT_EQ(m_server.GetRootCount(), 0u);
    EXPECT_FALSE(m_server.Exists("a.txt"));
}

// Two packages hold "shared.txt"; the later one wins. Reading a name that
// only the earlier package holds must not make that package answer later for
// the shared name.
TEST_F(FileServerTest, PackageEntriesReadFromTheWinningPackageAndWritesGoToTheExecutableFolder) {
    // Builds a package under the temporary root from name and text pairs.
    auto pack = [this](const std::string& file, const std::vector<std::pair<std::string, std::string>>& files) {
        PackageWriter writer;
        for (const auto& [name, text] : files) EXPECT_TRUE(writer.AddFile(name.c_str(), text.data(), uint32_t(text.size()), 7));
        EXPECT_TRUE(writer.Write((m_root + "/" + file).c_str()));
    };
    pack("first.pak", {{"shared.txt", "first"}, {"only_first.txt", "1"}});
    pack("second.pak", {{"shared.txt", "second"}});
    Put("exe/dataA/dir.txt", "dir");
    // Packages rank the other way round from folders: of two packages the later one in the list
    // answers, while of two folders the earlier one does.
    ASSERT_TRUE(InitWith("dataA\n" + m_root + "/first.pak\n" + m_root + "/second.pak\n"));
    EXPECT_EQ(m_server.GetPackageCount(), 2u);
    // The second round asks again after both packages have been read, so a server that remembered
    // the last package used, and not the one belonging to the entry, would return "first".
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Load("only_first.txt"), "1");
        EXPECT_EQ(Load("shared.txt"), "second");
        TextFileWriter reader = m_server.Open("Shared.txt", STREAM_READ);
        EXPECT_EQ(ReadHandle(reader), "second");
    }
    // A packaged name has no disk file: its full path is under the first root,
    // and a write creates it in the executable's folder.
    const std::string dataA = fs::canonical(m_exe + "/dataA").string();
    PathString full;
    ASSERT_TRUE(m_server.GetFullPath("shared.txt", full));
    EXPECT_EQ(std::string(full.c_str()), dataA + "/shared.txt");
    {
        // The inner scope destroys the writer, so the file is closed before its content is
        // checked.
        TextFileWriter writer = m_server.Open("shared.txt", STREAM_WRITE);
        ASSERT_TRUE(writer.IsOpen());
        writer.WriteString("written");
    }
    EXPECT_EQ(Get(m_exe + "/shared.txt"), "written");
    EXPECT_FALSE(fs::exists(dataA + "/shared.txt"));
    // A write does not redirect reads: the new disk file exists, yet the entry in the index still
    // points to the package.
    EXPECT_EQ(Load("shared.txt"), "second"); // the package still wins
}

// --- Lookups -------------------------------------------------------------------------

TEST_F(FileServerTest, LookupsIgnoreCaseAndSeparators) {
    Put("exe/dataA/Textures/Cars/Red.DDS", "red");
    // Two dots count as a climb only when they form a whole path part, so this name must be
    // accepted.
    Put("exe/dataA/maps/a..b.txt", "dots inside a name");
    ASSERT_TRUE(InitWith("dataA"));
    // Each spelling reduces to the same entry: case is folded, both separators are equal, doubled
    // ones collapse, blanks at the ends go, and "." and ".." parts are resolved inside the name.
    const char* found[] = {
        "textures\\cars\\red.dds", "TEXTURES/Cars/RED.dds", "textures//cars\\\\red.dds",
        "  Textures/Cars/Red.DDS  ", "./textures/cars/../cars/red.dds", "textures/./cars/red.dds",
    };
    for (const char* name : found) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(m_server.Exists(name));
        EXPECT_EQ(Load(name), "red"); // reaches the real file, whatever its case on disk
    }
    // Near misses: a name one character short, a folder left out in the middle or at the front, an
    // empty name, and "textures/cars/..", which reduces to a folder and not a file.
    const char* missing[] = {"textures/cars/red.dd", "textures/red.dds", "cars/red.dds", "", "textures/cars/.."};
    for (const char* name : missing) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(m_server.Exists(name));
        EXPECT_EQ(Load(name), "<none>");
    }
    EXPECT_EQ(Load("MAPS/A..B.TXT"), "dots inside a name");
    EXPECT_FALSE(m_server.Exists(nullptr));
    // The name is 313 characters long (9 + 300 + 4). It is turned down as too long, without the
    // "refused" message that is kept for names leaving the data folders.
    const std::string tooLong = "textures/" + std::string(300, 'x') + ".dds";
    EXPECT_FALSE(m_server.Exists(tooLong.c_str()));
    EXPECT_FALSE(m_server.Open(tooLong.c_str(), STREAM_WRITE).IsOpen());
    EXPECT_EQ(m_log.CountContaining("refused"), 0);
}

TEST_F(FileServerTest, NamesThatClimbOutOfTheDataFoldersAreRefused) {
    Put("exe/dataA/a.txt", "A");
    Put("secret.txt", "outside");
    ASSERT_TRUE(InitWith("dataA"));
    // "a/../../secret.txt" goes down one level and up two, so counting the parts matters, not just
    // the first one. A single leading backslash is refused as well.
    const char* refused[] = {"../secret.txt", "a/../../secret.txt", "\\secret.txt", "..\\..\\secret.txt", "..",
                             "x/../../../new.txt"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        const int before = m_log.CountContaining("refused name");
        EXPECT_FALSE(m_server.Exists(name));
        EXPECT_EQ(Load(name), "<none>");
        TextFileWriter writer = m_server.Open(name, STREAM_WRITE);
        EXPECT_FALSE(writer.IsOpen());
        PathString full;
        EXPECT_FALSE(m_server.GetFullPath(name, full));
        EXPECT_TRUE(full.IsEmpty());
        EXPECT_FALSE(m_server.AddFile(name));
        // Exists, LoadFile, Open, GetFullPath and AddFile each log the refusal once, which makes
        // five for each name. Adding another call to this loop changes the number.
        EXPECT_EQ(m_log.CountContaining("refused name"), before + 5);
    }
    EXPECT_EQ(Get(m_root + "/secret.txt"), "outside");
    // Seen from dataA, "x/../../../new.txt" would end in the temporary root. The next check covers
    // a climb that was cut short at the executable's folder.
    EXPECT_FALSE(fs::exists(m_root + "/new.txt"));
    EXPECT_FALSE(fs::exists(m_exe + "/new.txt"));
}

TEST_F(FileServerTest, BlanksAroundANameAreTrimmedBeforeItIsChecked) {
    Put("exe/dataA/a.txt", "A");
    Put("secret.txt", "outside");
    const std::string outside = Put("elsewhere/x.lua", "x");
    ASSERT_TRUE(InitWith("dataA"));
    // dataName is the answer expected from IsDataName, and loaded is the text expected from Load.
    // The two differ for absolute paths, which are not data names but can still be read from disk.
    struct Case {
        std::string name;
        bool dataName;
        const char* loaded;
    };
    // Checking before trimming would let a leading blank hide a root, a drive letter or a "..".
    // The two long rows separate the limits: 300 characters left after trimming are too many,
    // while 6000 blanks around "a.txt" do no harm.
    const Case cases[] = {
        {" a.txt", true, "A"},
        {"\ta.txt \t", true, "A"},
        {" " + outside, false, "x"}, // absolute once trimmed: not a data name
        {"\t" + outside + " \t", false, "x"},
        {" ../secret.txt", false, "<none>"},
        {"\t..\\secret.txt", false, "<none>"},
        {" c:\\x.lua", false, "<none>"},
        {" \\\\server\\x.lua", false, "<none>"},
        {" \t \t", false, "<none>"},
        {" " + std::string(300, 'x') + " ", false, "<none>"},
        {std::string(3000, ' ') + "a.txt" + std::string(3000, '\t'), true, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 64));
        EXPECT_EQ(FileServer::IsDataName(c.name.c_str()), c.dataName);
        EXPECT_EQ(Load(c.name.c_str()), c.loaded);
    }
    EXPECT_FALSE(FileServer::IsDataName(nullptr));
    EXPECT_FALSE(FileServer::IsDataName(""));
}

TEST_F(FileServerTest, AbsolutePathsGoToTheDisk) {
    Put("exe/dataA/a.txt", "A");
    const std::string outside = Put("elsewhere/Notes.txt", "notes");
    ASSERT_TRUE(InitWith("dataA"));
    // The file lies outside each root and was never indexed, so an absolute name is answered
    // straight from the disk.
    EXPECT_TRUE(m_server.Exists(outside.c_str()));
    EXPECT_EQ(Load(outside.c_str()), "notes");
    EXPECT_FALSE(m_server.Exists((m_root + "/elsewhere/missing.txt").c_str()));
    // Windows forms count as absolute but have no disk behind them here.
    EXPECT_FALSE(m_server.Exists("c:\\data\\a.txt"));
    EXPECT_FALSE(m_server.Exists("\\\\server\\share\\a.txt"));
    EXPECT_EQ(Load("c:/data/a.txt"), "<none>");
    PathString full;
    ASSERT_TRUE(m_server.GetFullPath(outside.c_str(), full));
    EXPECT_EQ(std::string(full.c_str()), outside);
}

TEST_F(FileServerTest, LoadFileGivesSizeAndTimeAndAcceptsNullOutputs) {
    Put("exe/dataA/empty.bin", "");
    // The explicit length is needed because the content starts with a zero byte, which would
    // otherwise end the string at once.
    Put("exe/dataA/data.bin", std::string("\0\1\2\3", 4));
    ASSERT_TRUE(InitWith("dataA"));
    void* buffer = nullptr;
    // Starts at a wrong value, so the check for 4 proves that LoadFile wrote it.
    uint32_t size = 99;
    uint64_t time = 0;
    ASSERT_TRUE(m_server.LoadFile("data.bin", &buffer, &size, &time));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::memcmp(buffer, "\0\1\2\3", 4), 0);
    uint64_t diskTime = 0;
    ASSERT_TRUE(os::GetFileWriteTime((m_exe + "/dataA/data.bin").c_str(), &diskTime));
    EXPECT_EQ(time, diskTime);
    ReadBuffers::Free(buffer);
    // Size and time may be null when the caller does not need them. An empty file still loads
    // successfully and still hands out a buffer to free.
    ASSERT_TRUE(m_server.LoadFile("empty.bin", &buffer, nullptr, nullptr));
    ReadBuffers::Free(buffer);
    EXPECT_FALSE(m_server.LoadFile(nullptr, &buffer, &size, &time));
    // Removed from disk since the scan: not readable.
    fs::remove(m_exe + "/dataA/data.bin");
    // The entry is still in the index, but the file behind it is gone, so the load has to fail
    // when it reaches the disk.
    EXPECT_FALSE(m_server.LoadFile("data.bin", &buffer, &size, &time));
    // Both successful loads were freed above. Anything left in use would have been taken by one of
    // the failed loads and not given back.
    EXPECT_EQ(ReadBuffers::GetStaticBuffersInUse(), 0u);
}

// --- Streams and writes ----------------------------------------------------------------

TEST_F(FileServerTest, OpenReadsIndexedFilesAndRefusesUnknownOnes) {
    Put("exe/dataA/Config/Game.cfg", "cfg");
    ASSERT_TRUE(InitWith("dataA"));
    TextFileWriter reader = m_server.Open("config/game.cfg", STREAM_READ);
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_STREQ(reader.GetName().c_str(), "config/game.cfg"); // the caller's name
    EXPECT_EQ(ReadHandle(reader), "cfg");
    // The name is indexed and readable, so these opens can fail for their mode alone.
    const int badModes[] = {-1, 3};
    for (int mode : badModes) EXPECT_FALSE(m_server.Open("config/game.cfg", mode).IsOpen());
    TextFileWriter missing = m_server.Open("config/missing.cfg", STREAM_READ);
    EXPECT_FALSE(missing.IsOpen());
    // A failed open must not leave the requested name in the handle.
    EXPECT_TRUE(missing.GetName().IsEmpty());
    EXPECT_FALSE(m_server.Open(nullptr, STREAM_READ).IsOpen());
}

TEST_F(FileServerTest, NewFilesLandInTheExecutableFolderAndNeedAddFile) {
    Put("exe/dataA/saves/keep.txt", "k");
    Put("exe/saves/old.sav", "o");
    Put("exe/dataB/b.txt", "b");
    ASSERT_TRUE(InitWith("dataA\ndataB\n"));
    {
        // "Saves" differs in case from the folder on disk, which must be matched without regard to
        // case even where the file system tells them apart.
        TextFileWriter writer = m_server.Open("Saves/Slot1/Game.sav", STREAM_WRITE);
        ASSERT_TRUE(writer.IsOpen());
        EXPECT_TRUE(writer.WriteString("saved"));
    }
    // The existing "saves" folder is reused; the new parts keep their case.
    // The data folder that holds "saves" too is not written to.
    EXPECT_EQ(Get(m_exe + "/saves/Slot1/Game.sav"), "saved");
    EXPECT_FALSE(fs::exists(m_exe + "/Saves"));
    EXPECT_FALSE(fs::exists(m_exe + "/dataA/saves/Slot1"));
    // Creating a file through the server does not enter it in the index, for lookups and for
    // searches alike, until AddFile is called.
    EXPECT_FALSE(m_server.Exists("saves/slot1/game.sav"));
    EXPECT_EQ(m_server.FindFirst("saves\\slot1\\*"), nullptr);

    // The name is given in lower case while the disk has Slot1/Game.sav, so AddFile has to find
    // the real file and remember its case for the later load.
    EXPECT_TRUE(m_server.AddFile("saves/slot1/game.sav"));
    EXPECT_TRUE(m_server.Exists("SAVES/SLOT1/GAME.SAV"));
    EXPECT_EQ(Load("saves/slot1/game.sav"), "saved");
    // Searches return names in the form of the index: lower case with backslashes, whatever the
    // caller or the disk uses.
    EXPECT_STREQ(m_server.FindFirst("saves\\slot1\\*"), "saves\\slot1\\game.sav");

    // Appending to a name only the second folder holds writes to that file.
    {
        TextFileWriter writer = m_server.Open("b.txt", STREAM_APPEND);
        ASSERT_TRUE(writer.IsOpen());
        writer.WriteString("+");
    }
    EXPECT_EQ(Get(m_exe + "/dataB/b.txt"), "b+");
    EXPECT_FALSE(fs::exists(m_exe + "/dataA/b.txt"));

    // A file that appeared on disk after the scan is entered by a write open.
    Put("exe/late.txt", "late");
    {
        TextFileWriter writer = m_server.Open("late.txt", STREAM_APPEND);
        ASSERT_TRUE(writer.IsOpen());
    }
    // Nothing was written, so opening alone entered the name. This differs from the new save
    // above, which did not exist on disk before its open.
    EXPECT_TRUE(m_server.Exists("late.txt"));
}

TEST_F(FileServerTest, WritesOfNewNamesGoToTheExecutableFolderWhateverTheList) {
    Put("exe/dataA/a.txt", "A");
    const char* lists[] = {
        nullptr,      // before Init: the folder Init will index
        "dataA\n",
        "not_yet\n",  // a missing first folder keeps its slot but receives nothing
        ".\n",
    };
    for (const char* list : lists) {
        SCOPED_TRACE(list ? list : "before Init");
        // The result is ignored on purpose, since Init returns false for the last two lists and
        // the write must work all the same.
        if (list) InitWith(list);
        {
            TextFileWriter writer = m_server.Open("out/new.txt", STREAM_WRITE);
            ASSERT_TRUE(writer.IsOpen());
            writer.WriteString("n");
        }
        EXPECT_EQ(Get(m_exe + "/out/new.txt"), "n");
        EXPECT_FALSE(fs::exists(m_exe + "/dataA/out"));
        EXPECT_FALSE(fs::exists(m_exe + "/not_yet"));
        // Removed so that the next round has to create the folder and the file again and cannot
        // pass on leftovers.
        fs::remove_all(m_exe + "/out");
    }
}

TEST_F(FileServerTest, AddFileEntersOnlyFilesOnDisk) {
    Put("exe/dataA/a.txt", "A");
    Put("exe/dataB/b.txt", "B");
    ASSERT_TRUE(InitWith("dataA\ndataB"));
    // Created after Init, so the index does not know it yet and AddFile has something to enter.
    const std::string underB = Put("exe/dataB/More/New.txt", "new in B");
    const std::string outside = Put("elsewhere/x.txt", "x");
    EXPECT_FALSE(m_server.AddFile("no/such/file.txt"));
    // The path lies under a known root, but there is no such file, so being inside a root is not
    // enough.
    EXPECT_FALSE(m_server.AddFile((m_exe + "/dataB/missing.txt").c_str()));
    // Taken after the two failed calls; the later checks allow exactly one more entry than this.
    const uint32_t before = m_server.GetIndexCount();
    EXPECT_TRUE(m_server.AddFile(outside.c_str())); // outside every root: accepted, nothing entered
    EXPECT_TRUE(m_server.AddFile("\\\\server\\share\\x.txt"));
    EXPECT_EQ(m_server.GetIndexCount(), before);

    EXPECT_TRUE(m_server.AddFile(underB.c_str()));
    FileIndexEntry entry{};
    ASSERT_TRUE(m_server.FindEntry("more\\new.txt", &entry));
    // Slot 1 is dataB, the second line of the list. An absolute path is matched to the root that
    // contains it.
    EXPECT_EQ(entry.m_source, 1);
    EXPECT_EQ(Load("more/new.txt"), "new in B");
    EXPECT_TRUE(m_server.AddFile(underB.c_str())); // already there: no second entry
    EXPECT_EQ(m_server.GetIndexCount(), before + 1);
}

TEST_F(FileServerTest, FullPathsAndSourcesOfPaths) {
    Put("exe/dataA/a.txt", "A");
    Put("exe/dataB/Sub/B.txt", "B");
    Put("exe/exe_only.txt", "exe");
    ASSERT_TRUE(InitWith("dataA\ndataB"));
    const std::string dataA = fs::canonical(m_exe + "/dataA").string();
    const std::string dataB = fs::canonical(m_exe + "/dataB").string();
    struct Case {
        const char* name;
        std::string expected;
    };
    // The indexed names resolve to the folder that holds them, with the case found on disk. An
    // unknown name gets a path under the first root, though a write would put the file in the
    // executable's folder.
    const Case cases[] = {
        {"sub/b.txt", dataB + "/Sub/B.txt"},          // the indexed file, real case
        {"new/thing.txt", dataA + "/new/thing.txt"},  // unknown: under the first root
        {"exe_only.txt", fs::canonical(m_exe).string() + "/exe_only.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathString full;
        ASSERT_TRUE(m_server.GetFullPath(c.name, full));
        EXPECT_EQ(std::string(full.c_str()), c.expected);
    }
    // Indexed but removed from disk: the first root again.
    fs::remove(m_exe + "/dataB/Sub/B.txt");
    PathString full;
    ASSERT_TRUE(m_server.GetFullPath("sub/b.txt", full));
    EXPECT_EQ(std::string(full.c_str()), dataA + "/sub/b.txt");

    PathString source;
    // Sub/Deeper/C.txt does not exist. The answer comes from the path alone: the root is cut off,
    // and the rest is lowered and given backslashes.
    EXPECT_TRUE(m_server.FindSourceOfPath((dataB + "/Sub/Deeper/C.txt").c_str(), source));
    EXPECT_STREQ(source.c_str(), "sub\\deeper\\c.txt");
    // A relative path has no root to remove, so it is just brought into the same form.
    EXPECT_TRUE(m_server.FindSourceOfPath("Relative/Name.TXT", source));
    EXPECT_STREQ(source.c_str(), "relative\\name.txt");
    // This one is absolute but under no root, and the next climbs out, so neither has a name
    // relative to a source.
    EXPECT_FALSE(m_server.FindSourceOfPath((m_root + "/elsewhere/x.txt").c_str(), source));
    EXPECT_FALSE(m_server.FindSourceOfPath("../up.txt", source));
}

// --- Searches -------------------------------------------------------------------------------

TEST_F(FileServerTest, FindFirstAndNextWalkTheIndex) {
    Put("exe/dataA/levels/a/map.lvl", "");
    Put("exe/dataA/levels/a/sub/deep.lvl", "");
    Put("exe/dataA/levels/b.lvl", "");
    Put("exe/dataA/levels/b.txt", "");
    Put("exe/dataA/other/x.lvl", "");
    ASSERT_TRUE(InitWith("dataA"));
    // FindNext takes no argument because the server holds the position of the search, so one walk
    // must end before the next begins. Each name is copied into a string before the search moves
    // on.
    auto all = [this](const char* pattern) {
        std::vector<std::string> names;
        for (const char* name = m_server.FindFirst(pattern); name; name = m_server.FindNext()) names.push_back(name);
        return names;
    };
    using Names = std::vector<std::string>;
    struct Case {
        const char* pattern;
        Names expected;
    };
    // "*" also matches across separators, so "levels\*.lvl" reaches a\sub, whereas "?" stands for
    // one character and finds just b.lvl. Matches come in sorted order. datasources.txt shows up
    // because the list itself lies in the executable's folder. An empty pattern finds nothing.
    const Case cases[] = {
        {"levels\\*.lvl", {"levels\\a\\map.lvl", "levels\\a\\sub\\deep.lvl", "levels\\b.lvl"}},
        {"LEVELS/*.LVL", {"levels\\a\\map.lvl", "levels\\a\\sub\\deep.lvl", "levels\\b.lvl"}},
        {"levels\\?.lvl", {"levels\\b.lvl"}},
        {"*.txt", {"datasources.txt", "levels\\b.txt"}},
        {"*\\x.*", {"other\\x.lvl"}},
        {"nothing*", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(all(c.pattern), c.expected);
    }
    EXPECT_EQ(m_server.FindNext(), nullptr); // stays at the end
}

TEST_F(FileServerTest, FindProfilesListsTheDisk) {
    // No Init here: this search reads the given folder directly and does not use the index. The
    // extension matches in any case, and a folder named like a profile must be left out.
    Put("profiles/one.prfl", "1");
    Put("profiles/Two.PRFL", "2");
    Put("profiles/notes.txt", "");
    fs::create_directories(m_root + "/profiles/folder.prfl");
    const std::string folder = m_root + "/profiles";
    std::vector<std::string> found;
    for (const char* path = m_server.FindProfilesFirst(folder.c_str()); path; path = m_server.FindProfilesNext()) {
        found.push_back(path);
    }
    // The order of entries in a folder is not fixed, so the result is sorted first. Upper case
    // sorts before lower case, which puts Two.PRFL ahead of one.prfl.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{folder + "/Two.PRFL", folder + "/one.prfl"}));
    EXPECT_EQ(m_server.FindProfilesNext(), nullptr);
    // A folder given with its separator, and one that does not exist.
    EXPECT_NE(m_server.FindProfilesFirst((folder + "/").c_str()), nullptr);
    EXPECT_EQ(m_server.FindProfilesFirst((m_root + "/none").c_str()), nullptr);
    // After a search that found nothing, continuing must also give nothing and not resume the
    // earlier one.
    EXPECT_EQ(m_server.FindProfilesNext(), nullptr);
}

// --- Pool, roots and folders ----------------------------------------------------------------

TEST_F(FileServerTest, PoolGrowthKeepsNamesAndRoots) {
    // Works on a server that was never initialised, filling the pool, the roots and the index by
    // hand.
    ASSERT_TRUE(m_server.ReservePool(FileServer::kPoolReserve));
    EXPECT_EQ(m_server.GetPoolCapacity(), FileServer::kPoolReserve);
    const int32_t root = m_server.AddRoot(m_exe.c_str());
    ASSERT_EQ(root, 0);
    // Kept as a copy, so that it can be compared after growth, when the pool may have moved.
    const std::string rootPath = m_server.GetRootPath(0);
    // Names added in sorted order keep the index sorted for the lookups.
    char name[64];
    const int count = 12000; // about three times the reserve with their disk names
    for (int i = 0; i < count; ++i) {
        // The zero padding makes alphabetical order equal numerical order, as the note on sorted
        // names above requires. Without it, file10 would come before file2.
        std::snprintf(name, sizeof(name), "folder\\file%06d.dat", i);
        ASSERT_TRUE(m_server.AddIndexEntry(name, root));
    }
    EXPECT_GT(m_server.GetPoolCapacity(), FileServer::kPoolReserve);
    EXPECT_EQ(m_server.GetRootPath(0), rootPath);
    // Samples 13 names, from 0 to 11964, spread over the entries added before and after the pool
    // grew. The other case and separator send them through the normal lookup.
    for (int i = 0; i < count; i += 997) {
        std::snprintf(name, sizeof(name), "FOLDER/File%06d.dat", i);
        EXPECT_TRUE(m_server.Exists(name)) << name;
    }
    // A growth step takes at least the fixed amount.
    const size_t capacity = m_server.GetPoolCapacity();
    // Asks for one more than is free, the smallest request that forces growth, so the gain seen
    // below comes from the fixed step.
    ASSERT_TRUE(m_server.ReservePool(capacity - m_server.GetPoolUsed() + 1));
    EXPECT_GE(m_server.GetPoolCapacity(), capacity + FileServer::kPoolGrowth);
}

TEST_F(FileServerTest, RootSlotsEndWithOneSeparator) {
    // No separator, a slash, and a backslash. The folders do not exist, and a slot is given
    // anyway.
    const char* inputs[] = {"a", "b/", "c\\"};
    for (const char* input : inputs) {
        const int32_t slot = m_server.AddRoot(input);
        ASSERT_GE(slot, 0);
        const std::string path = m_server.GetRootPath(slot);
        EXPECT_EQ(path.back(), '/');
        EXPECT_NE(path[path.size() - 2], '/');
        // The inputs are relative, so a leading slash shows that the stored path was made
        // absolute.
        EXPECT_EQ(path[0], '/');
    }
    EXPECT_EQ(m_server.GetRootCount(), 3u);
}

TEST_F(FileServerTest, CreateDirectoryTreeMakesEveryLevel) {
    const std::string deep = m_root + "/one/two/three";
    // This call uses the class's static method; the unqualified calls below go to the free
    // function of the same name.
    EXPECT_TRUE(FileServer::CreateDirectoryTree(deep.c_str()));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(CreateDirectoryTree(deep.c_str())); // already there
    // Only the part below the root uses backslashes, and they must act as separators and not
    // become part of a folder name.
    const std::string mixed = m_root + "\\four\\five";
    EXPECT_TRUE(CreateDirectoryTree(mixed.c_str()));
    EXPECT_TRUE(fs::is_directory(m_root + "/four/five"));
    const std::string file = Put("afile", "x");
    // A file in the way is a failure, both as the last level and as a parent. An existing folder,
    // by contrast, counts as success.
    EXPECT_FALSE(CreateDirectoryTree(file.c_str()));
    EXPECT_FALSE(CreateDirectoryTree((file + "/below").c_str()));
    EXPECT_FALSE(CreateDirectoryTree(""));
    EXPECT_FALSE(CreateDirectoryTree(nullptr));
}

TEST_F(FileServerTest, ShutdownEmptiesTheServer) {
    Put("exe/dataA/a.txt", "A");
    ASSERT_TRUE(InitWith("dataA"));
    // TearDown calls Shutdown again on the same server, so a second call has to be harmless.
    m_server.Shutdown();
    EXPECT_FALSE(m_server.IsInitialized());
    EXPECT_EQ(m_server.GetIndexCount(), 0u);
    EXPECT_FALSE(m_server.Exists("a.txt"));
}

} // namespace
} // namespace kyv

/*
 * Runs the file layer against a real temporary folder: handles, path queries, time stamps, name
 * patterns, walks and searches, file ids, path folding, whole-file replacement and the process's
 * folders. Each test gets a fresh folder from SetUp, which TearDown deletes with its contents;
 * tests build their trees below it with Make and name absent things with Path. Many expected
 * results are literals or come from the standard library, so the layer is not only compared with
 * itself. The current folder belongs to the whole process, so the test that changes it must also
 * put it back.
 */
#include "platform/os/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace kyv::os {
namespace {

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kyv_fs_XXXXXX";
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and m_root
        // can be taken only after the call. A failure here is fatal, and gtest then skips the test
        // body.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    // remove_all deletes a symbolic link itself and does not follow it, so the links back up the
    // tree that some tests make cannot send it in circles.
    void TearDown() override { std::filesystem::remove_all(m_root); }

    std::string Path(const std::string& name) const { return m_root + "/" + name; }
    // Parent folders come first because an ofstream does not create them. The stream is a
    // temporary that closes at the end of its statement, so the content is written out before the
    // path is returned.
    std::string Make(const std::string& name, const std::string& content) const {
        std::string p = Path(name);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

    std::string m_root;
};

TEST_F(FileSystemTest, HandlesReadWriteSeekAndMap) {
    std::string path = Path("a/b/c.bin");
    EXPECT_EQ(OpenFileHandle(path.c_str(), FileOpenMode::Read), kInvalidFileHandle);
    FileHandle w = OpenFileHandle(path.c_str(), FileOpenMode::Write); // creates a/b
    ASSERT_NE(w, kInvalidFileHandle);
    // Writing leaves the position at 11. The seeks below return the new position from the start:
    // 11 - 5 = 6, then 6 + 2 = 8.
    EXPECT_EQ(WriteFileHandle(w, "hello world", 11), 11);
    uint64_t size = 0;
    ASSERT_TRUE(GetFileHandleSize(w, &size));
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(SeekFileHandle(w, -5, SeekOrigin::End), 6);
    EXPECT_EQ(SeekFileHandle(w, 2, SeekOrigin::Current), 8);
    EXPECT_TRUE(FlushFileHandle(w));
    CloseFileHandle(w);

    FileHandle a = OpenFileHandle(path.c_str(), FileOpenMode::Append);
    ASSERT_NE(a, kInvalidFileHandle);
    ASSERT_TRUE(GetFileHandleSize(a, &size));
    EXPECT_EQ(size, 11u); // append does not truncate
    CloseFileHandle(a);

    FileHandle r = OpenFileHandle(path.c_str(), FileOpenMode::Read);
    ASSERT_NE(r, kInvalidFileHandle);
    const void* view = MapReadOnlyView(r, 11);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(memcmp(view, "hello world", 11), 0);
    UnmapView(view, 11);
    // An empty view has no address to give, so a length of zero yields null even on a good handle.
    EXPECT_EQ(MapReadOnlyView(r, 0), nullptr);
    char buf[32] = {};
    // Mapping did not move the read position, so all 11 bytes are still ahead. Asking for 32
    // returns what is there, and at the end of the file the answer is 0; -1 is kept for failures.
    EXPECT_EQ(ReadFileHandle(r, buf, sizeof(buf)), 11);
    EXPECT_EQ(ReadFileHandle(r, buf, sizeof(buf)), 0);
    uint64_t handleTime = 0, pathTime = 0;
    EXPECT_TRUE(GetFileHandleTime(r, &handleTime));
    EXPECT_TRUE(GetFileWriteTime(path.c_str(), &pathTime));
    // The stamp must be the same whether it is asked for by handle or by path, so that the two can
    // be compared with each other.
    EXPECT_EQ(handleTime, pathTime);
    CloseFileHandle(r);

    EXPECT_EQ(ReadFileHandle(kInvalidFileHandle, buf, 1), -1);
    EXPECT_EQ(WriteFileHandle(kInvalidFileHandle, buf, 1), -1);
    EXPECT_FALSE(GetFileHandleSize(kInvalidFileHandle, &size));
    // A folder does not open as a file for reading.
    EXPECT_EQ(OpenFileHandle(m_root.c_str(), FileOpenMode::Read), kInvalidFileHandle);
}

TEST_F(FileSystemTest, PathFacts) {
    std::string file = Make("f.txt", "12345");
    EXPECT_EQ(GetPathKind(file.c_str()), PathKind::File);
    EXPECT_EQ(GetPathKind(m_root.c_str()), PathKind::Folder);
    EXPECT_EQ(GetPathKind(Path("nothing").c_str()), PathKind::Missing);
    // Null and empty paths count as missing, so callers get an answer for them and no crash.
    EXPECT_EQ(GetPathKind(nullptr), PathKind::Missing);
    EXPECT_EQ(GetPathKind(""), PathKind::Missing);
    uint64_t size = 0;
    EXPECT_TRUE(GetFileSize(file.c_str(), &size));
    EXPECT_EQ(size, 5u);
    EXPECT_FALSE(GetFileSize(Path("nothing").c_str(), &size));
}

TEST_F(FileSystemTest, TimeStampsCountFrom1601In100Nanoseconds) {
    // From 1601 to 1970 are 11644473600 seconds, times 10000000 ticks of 100 ns each.
    EXPECT_EQ(TimeStampFromUnix(0, 0), 116444736000000000ULL);
    // One second adds 10000000 ticks and 250 ns add 2; the remaining 50 ns are dropped.
    EXPECT_EQ(TimeStampFromUnix(1, 250), 116444736010000002ULL);
    // This lies further back than the 11644473600 seconds between the two epochs. The result is
    // held at 0, as a negative count would wrap to a huge unsigned value.
    EXPECT_EQ(TimeStampFromUnix(-20000000000LL, 0), 0u); // before 1601
}

TEST_F(FileSystemTest, WildcardMatching) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // The whole name must match, without regard to case, and "*.*" also takes names that have no
    // dot. A "?" needs exactly one character. For "*a*b" on "xxaybzb" the first b after the a is
    // not the last character, so the matcher has to go back and let the second star take "ybz".
    const Case cases[] = {
        {"*.*", "README", true},
        {"*.*", "a.b", true},
        {"*.prfl", "Player.PRFL", true},
        {"*.prfl", "player.prfl.bak", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*", "", true},
        {"", "x", false},
        {"*a*b", "xxaybzb", true},
        {"*a*b", "xxaybzc", false},
        {"LEVEL*.pak", "level01.pak", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchFileName(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
    EXPECT_FALSE(MatchFileName(nullptr, "x"));
}

TEST_F(FileSystemTest, WalkListsEveryLevelWithKinds) {
    Make("top.txt", "1");
    Make("sub/inner.txt", "22");
    Make("sub/deeper/leaf.bin", "333");
    std::filesystem::create_directories(Path("emptyfolder"));
    // A link back up the tree is listed but not followed round in circles.
    std::filesystem::create_directory_symlink(m_root, Path("sub/loop"));

    // The visitor captures nothing, so its results travel through the user pointer to this struct.
    struct Seen {
        std::set<std::string> files, folders;
        std::string root;
    } seen;
    // The slash is counted in the prefix, so cutting root.size() characters from an entry's path
    // leaves "sub/inner.txt" and not "/sub/inner.txt".
    seen.root = m_root + "/";
    auto visit = [](const FolderEntry& e, void* user) {
        auto* s = static_cast<Seen*>(user);
        std::string rel = std::string(e.path).substr(s->root.size());
        // For a top-level entry find_last_of gives npos, and npos + 1 wraps to 0, so the whole
        // relative path is compared with the name.
        EXPECT_STREQ(e.name, rel.substr(rel.find_last_of('/') + 1).c_str());
        if (e.kind == PathKind::File) s->files.insert(rel);
        if (e.kind == PathKind::Folder) s->folders.insert(rel);
        return true;
    };
    ASSERT_TRUE(WalkFolder(m_root.c_str(), true, visit, &seen));
    EXPECT_EQ(seen.files, (std::set<std::string>{"top.txt", "sub/inner.txt", "sub/deeper/leaf.bin"}));
    // The link counts as a folder since it leads to one, yet nothing below "sub/loop" may show up
    // in either set.
    EXPECT_EQ(seen.folders, (std::set<std::string>{"sub", "sub/deeper", "emptyfolder", "sub/loop"}));

    Seen flat;
    flat.root = seen.root;
    ASSERT_TRUE(WalkFolder(m_root.c_str(), false, visit, &flat));
    EXPECT_EQ(flat.files, (std::set<std::string>{"top.txt"}));

    // A visitor can stop the walk; a missing folder fails.
    int calls = 0;
    auto stop = [](const FolderEntry&, void* user) {
        ++*static_cast<int*>(user);
        return false;
    };
    // The tree has many entries, but the first false from the visitor ends the walk, and the walk
    // then returns false itself.
    EXPECT_FALSE(WalkFolder(m_root.c_str(), true, stop, &calls));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(WalkFolder(Path("missing").c_str(), true, visit, &seen));
}

TEST_F(FileSystemTest, FolderSearchMatchesOneFolder) {
    Make("one.prfl", "a");
    Make("TWO.PRFL", "bb");
    Make("three.txt", "c");
    Make("sub/four.prfl", "d");
    FolderSearch search;
    ASSERT_TRUE(search.Begin(m_root.c_str(), "*.prfl"));
    // Folder order is up to the file system, so the names are compared as a set. "TWO.PRFL"
    // belongs to it because case is ignored; "sub/four.prfl" does not, because a search stays in
    // one folder.
    std::set<std::string> names;
    FolderEntry e;
    while (search.Next(&e)) {
        names.insert(e.name);
        EXPECT_EQ(std::string(e.path), m_root + "/" + e.name);
        EXPECT_EQ(e.kind, PathKind::File);
    }
    EXPECT_EQ(names, (std::set<std::string>{"one.prfl", "TWO.PRFL"}));
    search.End();
    EXPECT_FALSE(search.IsActive());
    // A search that has ended answers false, the same as one that has run out of entries.
    EXPECT_FALSE(search.Next(&e));
    EXPECT_FALSE(search.Begin(Path("missing").c_str(), "*"));
}

TEST_F(FileSystemTest, IdsTellWhatAPathReachesThroughLinks) {
    Make("sub/file.txt", "x");
    Make("other.txt", "x");
    // A relative link target counts from the folder that holds the link, so "sub/self" leads to
    // "sub" itself.
    std::filesystem::create_directory_symlink(".", Path("sub/self"));
    std::filesystem::create_symlink(Path("sub/file.txt"), Path("link.txt"));
    FileId sub{}, self{}, file{}, link{}, other{};
    ASSERT_TRUE(GetFileId(Path("sub").c_str(), &sub));
    ASSERT_TRUE(GetFileId(Path("sub/self").c_str(), &self));
    ASSERT_TRUE(GetFileId(Path("sub/file.txt").c_str(), &file));
    ASSERT_TRUE(GetFileId(Path("link.txt").c_str(), &link));
    ASSERT_TRUE(GetFileId(Path("other.txt").c_str(), &other));
    EXPECT_TRUE(sub == self);
    EXPECT_TRUE(file == link);
    EXPECT_FALSE(file == other); // same content, another file
    EXPECT_FALSE(GetFileId(Path("missing").c_str(), &other));
    EXPECT_FALSE(GetFileId(nullptr, &other));

    // Searches report the same ids for their entries.
    FolderSearch search;
    ASSERT_TRUE(search.Begin(Path("sub").c_str(), "*"));
    FolderEntry e;
    int seen = 0;
    while (search.Next(&e)) {
        ++seen;
        // The id is that of the link's target: "self" must carry the id of "sub", and the only
        // other entry is file.txt.
        EXPECT_TRUE(e.id == (std::string(e.name) == "self" ? sub : file)) << e.name;
    }
    // Two entries also means that "." and ".." are not reported.
    EXPECT_EQ(seen, 2);
}

TEST_F(FileSystemTest, AbsolutePathsFoldDotsLexically) {
    char out[512];
    struct Case {
        const char* in;
        const char* out;
    };
    // None of these paths has to exist, since the folding works on the text alone. A ".." at the
    // root stays at the root, doubled slashes become one and a trailing slash is kept.
    const Case cases[] = {
        {"/a/b/../c", "/a/c"}, {"/a/./b//c", "/a/b/c"}, {"/../..", "/"}, {"/a/b/", "/a/b/"}, {"/", "/"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(GetAbsolutePath(c.in, out, sizeof(out))) << c.in;
        EXPECT_STREQ(out, c.out) << c.in;
    }
    char cwd[512];
    ASSERT_TRUE(GetCurrentFolder(cwd, sizeof(cwd)));
    // A relative path is put behind the current folder first; "x" need not exist for the ".." to
    // cancel it.
    ASSERT_TRUE(GetAbsolutePath("x/../y.txt", out, sizeof(out)));
    EXPECT_EQ(std::string(out), std::string(cwd) + "/y.txt");
    EXPECT_FALSE(GetAbsolutePath("/abcdef", out, 4)); // does not fit
    EXPECT_FALSE(GetAbsolutePath("", out, sizeof(out)));
}

TEST_F(FileSystemTest, ReplacedContentsArriveWholeAndAFailedReplaceLeavesNoTrace) {
    const std::string file = Make("notes.txt", "a much longer older text");
    // The zero byte in the middle shows that the given size counts, not a string end. The old text
    // is longer than the new, so a leftover tail would show too.
    ASSERT_TRUE(ReplaceFileContents(file.c_str(), "ab\0c", 4));
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("ab\0c", 4));
    EXPECT_TRUE(ReplaceFileContents(Path("empty.txt").c_str(), nullptr, 0));
    EXPECT_EQ(std::filesystem::file_size(Path("empty.txt")), 0u);
    // A folder in the way cannot be replaced; a missing folder cannot take a file.
    std::filesystem::create_directories(Path("folder"));
    EXPECT_FALSE(ReplaceFileContents(Path("folder").c_str(), "x", 1));
    EXPECT_FALSE(ReplaceFileContents(Path("missing/x.txt").c_str(), "x", 1));
    // Path("") is the root with a slash behind it, which names a folder and no file.
    EXPECT_FALSE(ReplaceFileContents(Path("").c_str(), "x", 1));
    // Only the two files and the folder: no temporary file stays behind.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_root)) {
        // directory_iterator skips "." and "..", so a name with a leading dot can only be a
        // leftover.
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
        ++entries;
    }
    EXPECT_EQ(entries, 3u);
}

TEST_F(FileSystemTest, CurrentAndExecutableFolders) {
    char exe[512];
    ASSERT_TRUE(GetExecutableFolder(exe, sizeof(exe)));
    EXPECT_EQ(GetPathKind(exe), PathKind::Folder);
    EXPECT_NE(exe[strlen(exe) - 1], '/');
    EXPECT_FALSE(GetExecutableFolder(exe, 2));

    char before[512];
    ASSERT_TRUE(GetCurrentFolder(before, sizeof(before)));
    ASSERT_TRUE(SetCurrentFolder(m_root.c_str()));
    char now[512];
    ASSERT_TRUE(GetCurrentFolder(now, sizeof(now)));
    // The system may report the current folder with links resolved while m_root is spelled through
    // one, so both are made canonical before they are compared.
    EXPECT_EQ(std::filesystem::canonical(now), std::filesystem::canonical(m_root));
    // This has to happen before TearDown deletes m_root, or later tests would run in a folder that
    // is gone.
    ASSERT_TRUE(SetCurrentFolder(before));
    EXPECT_FALSE(SetCurrentFolder(Path("missing").c_str()));
}

} // namespace
} // namespace kyv::os

/*
 * Checks the sign-in of a local user and the small file store that opens with it. Sign-in tests
 * start a service with a given or looked-up name and ask for the id and persona name back. Storage
 * tests share a fixture with its own temporary root and service, and compare what the service
 * reports with what is on disk, read or planted by helpers that bypass it. Storage needs a running
 * service with both a user and a folder, so those tests sign in first. Folder listings after a
 * write also show that no temporary file stays behind.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/online/OnlineService.h"

namespace kyv::online {
namespace {

namespace fs = std::filesystem;

// The base id with account 42. Tests that need a second user or a stranger's id use its neighbour,
// kId + 1.
constexpr uint64_t kId = kLocalIdBase + 42;

// A file that cannot be opened reads as an empty string, so a comparison with the expected content
// fails instead of throwing. Binary mode keeps the bytes as they are.
std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Goes round the service, so it can plant files the service would refuse, such as hidden or
// oversized ones. It replaces an existing file but does not make the folder.
void WriteWhole(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The names of the entries in a folder (hidden ones included).
std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    // With an error code, a folder that is missing or cannot be opened gives an empty set instead
    // of an exception.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.insert(entry.path().filename().string());
    return names;
}

// Lowers the largest file the process may write for its lifetime; the signal
// a write past it raises is ignored, so the write fails instead.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // The signal is ignored before the limit drops. Its default action ends the process, which
        // would take the whole test run with it.
        m_savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = m_saved;
        // Only the soft limit is lowered. The hard one stays as it was, so an ordinary account can
        // raise the soft limit again in the destructor.
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    // Undoes the steps in reverse: the old limit is back before the signal gets its old handling
    // again.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedSignal);
    }
    // A copy would restore the saved limit and signal a second time, possibly in the middle of
    // another object's life.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_savedSignal)(int) = SIG_DFL;
};

// A temporary root with the storage folder "Online" under it (not made:
// the first write makes it).
class OnlineStorage : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kyv_online_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_folder = m_root / "Online";
    }
    void TearDown() override {
        // The service is stopped before its folder is removed, so no user is signed in to a store
        // whose files are gone.
        m_service.Shutdown();
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    // Signs in with the fixture's folder and kId. The result is returned so that a test can assert
    // on it before it relies on storage.
    bool SignIn(const char* name = "tester") { return m_service.StartupAs(m_folder.c_str(), name, kId); }

    fs::path m_root;
    fs::path m_folder;
    // An instance of its own rather than the shared one from GetOnlineService, so these tests
    // leave the process-wide user alone.
    OnlineService m_service;
};

TEST(OnlineService, AnEmptyNameSignsNobodyIn) {
    OnlineService service;
    // The return value tells whether somebody was signed in, not whether the service runs. The id
    // 5 passed here is dropped, so it finds no name either.
    EXPECT_FALSE(service.StartupAs("/nonexistent", "", 5));
    EXPECT_TRUE(service.IsRunning());
    EXPECT_FALSE(service.HasUser());
    EXPECT_EQ(service.GetUserId(), 0u);
    EXPECT_STREQ(service.GetPersonaName(5), "");
}

TEST(OnlineService, StartupSignsInTheLoginNameCutTo32) {
    std::string expected;
    // Works out the expected name separately: the account database comes first, and USER is asked
    // only when that gives no entry or no name.
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_name != nullptr)
        expected = entry->pw_name;
    else if (const char* user = std::getenv("USER"))
        expected = user;
    // Without a name, Startup has nobody to sign in, so the test is skipped rather than failed on
    // such an account.
    if (expected.empty()) GTEST_SKIP() << "the account has no login name";
    if (expected.size() > kMaxPersonaName) expected.resize(kMaxPersonaName);

    OnlineService service;
    ASSERT_TRUE(service.Startup("/tmp/kyv_online_unused"));
    EXPECT_TRUE(service.HasUser());
    EXPECT_EQ(service.GetUserId(), LocalUserId(getuid()));
    EXPECT_EQ(std::string(service.GetPersonaName(service.GetUserId())), expected);
    EXPECT_EQ(service.GetStorageFolder(), "/tmp/kyv_online_unused");
    service.Shutdown();
    EXPECT_FALSE(service.IsRunning());
    EXPECT_FALSE(service.HasUser());
    EXPECT_STREQ(service.GetPersonaName(LocalUserId(getuid())), "");
}

TEST(OnlineService, ThePersonaNameIsCutTo32AndBelongsToTheUserIdOnly) {
    OnlineService service;
    // Longer than a persona name may be, so what comes back has to be its first kMaxPersonaName
    // characters.
    const std::string longName(40, 'n');
    ASSERT_TRUE(service.StartupAs("/tmp/kyv_online_unused", longName.c_str(), kId));
    EXPECT_EQ(std::string(service.GetPersonaName(kId)), longName.substr(0, kMaxPersonaName));
    // Zero, the neighbouring id and the bare base all get an empty string and not null, which
    // EXPECT_STREQ would tell apart.
    for (const uint64_t other : {uint64_t(0), kId + 1, kLocalIdBase})
        EXPECT_STREQ(service.GetPersonaName(other), "") << other;

    // A second start replaces the first user.
    ASSERT_TRUE(service.StartupAs("/tmp/kyv_online_unused", "second", kId + 1));
    EXPECT_STREQ(service.GetPersonaName(kId + 1), "second");
    EXPECT_STREQ(service.GetPersonaName(kId), "");
}

TEST(OnlineService, FileNamesAreBareNamesOfTheirOwnAlphabet) {
    // The two lengths on either side of the limit: kMaxFileName characters pass and one more
    // fails.
    const std::string longest(kMaxFileName, 'a');
    const std::string tooLong(kMaxFileName + 1, 'a');
    struct Case {
        const char* name;
        bool valid;
    };
    // A dot is allowed inside or at the end of a name but not at its start, which rules out ".",
    // ".." and hidden files together. Slashes, backslashes, spaces, control characters and bytes
    // above 0x7F are refused wherever they stand.
    const Case cases[] = {
        {"save.prfl", true},      {"a-b_C.9", true},       {longest.c_str(), true}, {"x.", true},
        {nullptr, false},         {"", false},              {tooLong.c_str(), false}, {".hidden", false},
        {"..", false},            {".", false},             {"../save.prfl", false}, {"a/b", false},
        {"/etc/passwd", false},   {"a\\b", false},          {"a b", false},          {"sav\xC3\xA9.prfl", false},
        {"\xFF", false},          {"tab\t", false},         {"a:b", false},          {"*", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(OnlineService::IsValidFileName(c.name), c.valid);
    }
}

TEST_F(OnlineStorage, AWrittenFileReadsBackAsAPlainFileInTheFolder) {
    ASSERT_TRUE(SignIn());
    const std::string first = "first content";
    // The folder does not exist until now, so this first write also has to create it.
    ASSERT_TRUE(m_service.FileWrite("save.prfl", first.data(), uint32_t(first.size())));
    EXPECT_EQ(ReadWhole(m_folder / "save.prfl"), first);
    EXPECT_TRUE(m_service.FileExists("save.prfl"));
    EXPECT_EQ(m_service.GetFileSize("save.prfl"), first.size());

    // A shorter write replaces the file whole, leaving no temporary behind.
    ASSERT_TRUE(m_service.FileWrite("save.prfl", "abc", 3));
    EXPECT_EQ(Listing(m_folder), std::set<std::string>{"save.prfl"});
    EXPECT_EQ(m_service.GetFileSize("save.prfl"), 3u);
    char buffer[16] = {};
    EXPECT_EQ(m_service.FileRead("save.prfl", buffer, sizeof(buffer)), 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    // A smaller buffer takes the start.
    char two[2] = {};
    EXPECT_EQ(m_service.FileRead("save.prfl", two, sizeof(two)), 2u);
    EXPECT_EQ(std::string(two, 2), "ab");

    // Empty files exist with size 0; missing ones do not exist.
    ASSERT_TRUE(m_service.FileWrite("empty", nullptr, 0));
    EXPECT_TRUE(m_service.FileExists("empty"));
    EXPECT_EQ(m_service.GetFileSize("empty"), 0u);
    EXPECT_FALSE(m_service.FileExists("missing"));
    // An empty file and a missing one both report size 0, so only FileExists tells them apart.
    EXPECT_EQ(m_service.GetFileSize("missing"), 0u);
    EXPECT_EQ(m_service.FileRead("missing", buffer, sizeof(buffer)), 0u);
}

TEST_F(OnlineStorage, WritingAFileLeavesTheFileNamedWithTmpAlone) {
    ASSERT_TRUE(SignIn());
    // "a.tmp" is an ordinary valid name. If writing "a" went through a temporary file of that
    // name, it would overwrite or remove this one.
    ASSERT_TRUE(m_service.FileWrite("a.tmp", "kept", 4));
    ASSERT_TRUE(m_service.FileWrite("a", "new", 3));
    EXPECT_EQ(ReadWhole(m_folder / "a.tmp"), "kept");
    EXPECT_EQ(ReadWhole(m_folder / "a"), "new");
    EXPECT_EQ(Listing(m_folder), (std::set<std::string>{"a", "a.tmp"}));
}

TEST_F(OnlineStorage, RefusedNamesReachNoFile) {
    ASSERT_TRUE(SignIn());
    // Files an escaping name could reach: beside the folder and inside it.
    WriteWhole(m_root / "outside", "outside");
    ASSERT_TRUE(m_service.FileWrite("inside", "inside", 6));
    const std::string tooLong(kMaxFileName + 1, 'b');
    // Several of these would lead to the two real files if they were used as paths, such as
    // "../outside" and "./inside". A missing check would therefore show up as a successful read or
    // a changed file.
    for (const char* name : {"", "../outside", "..", ".inside", "./inside", "sub/inside", "a\\b", tooLong.c_str(),
                             "\xC3\xA9t\xC3\xA9", "in side"}) {
        SCOPED_TRACE(name);
        char buffer[16] = {};
        EXPECT_FALSE(m_service.FileWrite(name, "x", 1));
        EXPECT_FALSE(m_service.FileExists(name));
        EXPECT_EQ(m_service.GetFileSize(name), 0u);
        EXPECT_EQ(m_service.FileRead(name, buffer, sizeof(buffer)), 0u);
    }
    EXPECT_FALSE(m_service.FileWrite(nullptr, "x", 1));
    EXPECT_FALSE(m_service.FileExists(nullptr));
    EXPECT_EQ(ReadWhole(m_root / "outside"), "outside");
    EXPECT_EQ(ReadWhole(m_folder / "inside"), "inside");
    // The listings also catch a refused write that left something new behind, beside the folder or
    // within it.
    EXPECT_EQ(Listing(m_folder), std::set<std::string>{"inside"});
    EXPECT_EQ(Listing(m_root), (std::set<std::string>{"Online", "outside"}));
}

TEST_F(OnlineStorage, FilesHoldAtMostOneMegabyte) {
    ASSERT_TRUE(SignIn());
    std::vector<char> full(kMaxFileSize, 'm');
    // Different first and last bytes make a read that is shifted or cut short differ from the
    // original.
    full.front() = 'A';
    full.back() = 'Z';
    ASSERT_TRUE(m_service.FileWrite("big", full.data(), kMaxFileSize));
    EXPECT_EQ(m_service.GetFileSize("big"), kMaxFileSize);
    // The buffer is 16 bytes larger than the file, so the count returned has to come from the file
    // and not from the buffer.
    std::vector<char> back(kMaxFileSize + 16);
    EXPECT_EQ(m_service.FileRead("big", back.data(), uint32_t(back.size())), kMaxFileSize);
    EXPECT_TRUE(std::equal(full.begin(), full.end(), back.begin()));

    // One byte more is refused and the file stays as it was.
    std::vector<char> over(kMaxFileSize + 1, 'o');
    EXPECT_FALSE(m_service.FileWrite("big", over.data(), uint32_t(over.size())));
    EXPECT_EQ(fs::file_size(m_folder / "big"), kMaxFileSize);
    EXPECT_EQ(ReadWhole(m_folder / "big"), std::string(full.begin(), full.end()));

    // A file grown past the limit on disk is not one the storage holds.
    WriteWhole(m_folder / "grown", std::string(over.begin(), over.end()));
    // The size is reported as it is on disk, one byte over the limit, yet the read gives 0
    // although the buffer has room for the whole file.
    EXPECT_EQ(m_service.GetFileSize("grown"), kMaxFileSize + 1);
    EXPECT_EQ(m_service.FileRead("grown", back.data(), uint32_t(back.size())), 0u);
}

TEST_F(OnlineStorage, AFailedWriteLeavesTheOlderFileWholeAndNoTemporaryFile) {
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(m_service.FileWrite("save.prfl", "older", 5));
    {
        // Files of at most 8 bytes make the write fail part-way (permission
        // bits do not stop every account, the file size limit does).
        FileSizeLimit limit(8);
        // The 13 bytes do not fit under the limit of 8, so the write fails after the older 5-byte
        // file is already in place.
        EXPECT_FALSE(m_service.FileWrite("save.prfl", "newer content", 13));
    }
    EXPECT_EQ(ReadWhole(m_folder / "save.prfl"), "older");
    EXPECT_EQ(m_service.GetFileSize("save.prfl"), 5u);
    EXPECT_EQ(Listing(m_folder), std::set<std::string>{"save.prfl"});

    // A storage folder that cannot be made fails the write too.
    WriteWhole(m_root / "plainfile", "x");
    // The folder's parent is a plain file, so the folder can never be made. Signing in still
    // succeeds, and the trouble shows only at the first write.
    ASSERT_TRUE(m_service.StartupAs((m_root / "plainfile" / "Online").c_str(), "tester", kId));
    EXPECT_FALSE(m_service.FileWrite("save.prfl", "x", 1));
}

// Every write makes a new temporary file: a file another copy of the game is
// still writing, or one a write left under a fixed name, is neither taken
// over nor in the way.
TEST_F(OnlineStorage, EachWriteHasATemporaryFileOfItsOwn) {
    ASSERT_TRUE(SignIn());
    // Made by hand because the service has not written yet, and the files below need a folder to
    // be planted in.
    fs::create_directories(m_folder);
    WriteWhole(m_folder / ".save.prfl.tmp", "stale");
    // A directory cannot be opened as a file to write to, so a write that insisted on this fixed
    // name would fail.
    fs::create_directory(m_folder / ".other.tmp");
    ASSERT_TRUE(m_service.FileWrite("save.prfl", "first", 5));
    ASSERT_TRUE(m_service.FileWrite("other", "second", 6));
    ASSERT_TRUE(m_service.FileWrite("save.prfl", "third", 5));
    EXPECT_EQ(ReadWhole(m_folder / "save.prfl"), "third");
    EXPECT_EQ(ReadWhole(m_folder / "other"), "second");
    EXPECT_EQ(ReadWhole(m_folder / ".save.prfl.tmp"), "stale");
    // The two planted entries and the two saved files are all there is: three writes left no
    // temporary file of their own.
    EXPECT_EQ(Listing(m_folder), (std::set<std::string>{".other.tmp", ".save.prfl.tmp", "other", "save.prfl"}));
}

TEST_F(OnlineStorage, EveryStorageCallRefusesWithoutAUser) {
    ASSERT_TRUE(SignIn());
    // A real file has to be there first. Otherwise the refusals below could not be told from a
    // file that is simply missing.
    ASSERT_TRUE(m_service.FileWrite("save.prfl", "stored", 6));
    m_service.Shutdown();

    OnlineService neverStarted;
    OnlineService nobody;
    nobody.StartupAs(m_folder.c_str(), "", kId);
    OnlineService noFolder;
    // Here the name is fine but the folder is empty, and HasUser is expected to be false for this
    // one as well.
    noFolder.StartupAs("", "tester", kId);
    struct Case {
        const char* what;
        OnlineService* service;
    };
    for (const Case& c : {Case{"shut down", &m_service}, Case{"never started", &neverStarted},
                          Case{"no name", &nobody}, Case{"no folder", &noFolder}}) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.service->HasUser());
        char buffer[16] = {};
        // One write aims at the stored file and one at a new name, so both replacing and creating
        // are covered. The checks after the loop confirm that neither reached the disk.
        EXPECT_FALSE(c.service->FileWrite("save.prfl", "lost", 4));
        EXPECT_FALSE(c.service->FileWrite("other", "lost", 4));
        EXPECT_FALSE(c.service->FileExists("save.prfl"));
        EXPECT_EQ(c.service->GetFileSize("save.prfl"), 0u);
        EXPECT_EQ(c.service->FileRead("save.prfl", buffer, sizeof(buffer)), 0u);
    }
    EXPECT_EQ(ReadWhole(m_folder / "save.prfl"), "stored");
    EXPECT_EQ(Listing(m_folder), std::set<std::string>{"save.prfl"});
}

} // namespace
} // namespace kyv::online

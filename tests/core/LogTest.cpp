/*
 * Checks how log lines travel from a print call through LogDispatcher, with its global mask and
 * one mask for each target, to the debugger, file and early targets. The dispatcher tests register
 * small targets that record or check what Write receives, print, and then compare. Tests that
 * build their own dispatcher share nothing, while the LogPrintTest cases use the program's one and
 * must take their target out again before it goes out of scope. File tests write to a scratch
 * folder named after the process, read the result back and delete it.
 */
#include "core/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/os/FileSystem.h"
#include "platform/os/PlatformLog.h"

namespace kyv {
namespace {

// Holds copies of the file name and text, so a record can be checked after Print has returned,
// whatever became of the buffers passed to Write.
struct LogRecord {
    uint32_t level;
    std::string file;
    int line;
    std::string text;
};

// Takes no lock, so it suits tests that print from their own thread. The threaded tests below use
// targets with atomics instead.
class RecordingTarget : public LogTarget {
public:
    void Write(uint32_t level, const char* file, int line, const char* text) override {
        // A std::string can't be built from a null pointer, so this relies on the dispatcher
        // turning a null file into empty text, as NullFileIsWrittenAsEmptyText checks.
        records.push_back({level, file, line, text});
    }
    std::vector<LogRecord> records;
};

// A folder for files written by the tests (HOME points at a scratch folder
// under CTest).
std::string ScratchFolder() {
    // An unset or empty HOME falls back to /tmp, so process 1234 gets /tmp/kyv_log_test_1234. The
    // process id keeps runs side by side apart. Nothing is created here: the tests rely on
    // FileLogTarget::Open to make the missing folders.
    const char* home = std::getenv("HOME");
    std::string base = (home && *home) ? home : "/tmp";
    return base + "/kyv_log_test_" + std::to_string(::getpid());
}

// Removes the (then empty) folders that ScratchFolder handed out.
void RemoveScratchFolder() {
    ::rmdir((ScratchFolder() + "/logs").c_str());
    ::rmdir(ScratchFolder().c_str());
}

std::string ReadWholeFile(const std::string& path) {
    // Binary mode keeps the \r\n line ends that the file tests compare. A missing file reads as
    // empty text, just like an empty one.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LogLevelNameTest, NamesEveryLevelAndUnknownValues) {
    // Levels are single bits. Besides the six named ones, the table tries no bit (0), two bits at
    // once (3), the first bit above the mask 63 (64) and all bits together.
    const struct {
        uint32_t level;
        const char* name;
    } cases[] = {
        {LOG_DEBUG, "DEBUG"},     {LOG_INFO, "INFO"},   {LOG_WARNING, "WARNING"},
        {LOG_ERROR, "ERROR"},     {LOG_FATAL, "FATAL"}, {LOG_CONSOLE, "CONSOLE"},
        {0, "!UNKNOWN!"},         {3, "!UNKNOWN!"},     {64, "!UNKNOWN!"},
        {0xFFFFFFFFu, "!UNKNOWN!"},
    };
    for (const auto& c : cases) EXPECT_STREQ(LogLevelName(c.level), c.name) << c.level;
}

TEST(LogDispatcherTest, StartsWithEveryLevelAndNoTargets) {
    LogDispatcher dispatcher;
    // 63 is the six low bits, one for each named level.
    EXPECT_EQ(dispatcher.GetGlobalMask(), 63u);
    EXPECT_EQ(dispatcher.GetTargetCount(), 0u);
    EXPECT_EQ(dispatcher.GetDebuggerTarget(), nullptr);
    // Has no check of its own: printing with no targets registered just has to return.
    dispatcher.Print("f.cpp", 1, LOG_ERROR, "nobody listens");
}

TEST(LogDispatcherTest, DebuggerTargetIsAddedWithEveryLevelAndRemovedOnDestruction) {
    LogDispatcher dispatcher(true);
    ASSERT_NE(dispatcher.GetDebuggerTarget(), nullptr);
    EXPECT_EQ(dispatcher.GetTargetCount(), 1u);
    // The dispatcher's own target takes an ordinary entry, here the first, and counts towards the
    // total like one added by AddTarget.
    EXPECT_EQ(dispatcher.GetTarget(0), dispatcher.GetDebuggerTarget());
    EXPECT_EQ(dispatcher.GetTargetMask(dispatcher.GetDebuggerTarget()), 63u);
}

TEST(LogDispatcherTest, PassesFileLineLevelAndFormattedText) {
    LogDispatcher dispatcher;
    RecordingTarget target;
    ASSERT_TRUE(dispatcher.AddTarget(&target, LOG_ALL));
    dispatcher.Print("src/a.cpp", 42, LOG_WARNING, "value %d of %s", 7, "seven");
    // ASSERT rather than EXPECT, because the lines below would read past the end of an empty
    // vector.
    ASSERT_EQ(target.records.size(), 1u);
    EXPECT_EQ(target.records[0].level, LOG_WARNING);
    EXPECT_EQ(target.records[0].file, "src/a.cpp");
    EXPECT_EQ(target.records[0].line, 42);
    EXPECT_EQ(target.records[0].text, "value 7 of seven");
}

TEST(LogDispatcherTest, LongMessageReachesEveryTargetCutTo2047Characters) {
    LogDispatcher dispatcher;
    RecordingTarget first, second;
    dispatcher.AddTarget(&first, LOG_ALL);
    dispatcher.AddTarget(&second, LOG_ERROR);
    // 3000 characters don't fit: 2047 of them and the ending zero make 2048 bytes. The masks
    // differ but both contain LOG_ERROR, so both targets must get the same cut text.
    const std::string message(3000, 'x');
    dispatcher.Print("f.cpp", 1, LOG_ERROR, "%s", message.c_str());
    for (RecordingTarget* target : {&first, &second}) {
        ASSERT_EQ(target->records.size(), 1u);
        EXPECT_EQ(target->records[0].text, std::string(2047, 'x'));
    }
}

TEST(LogDispatcherTest, MasksSelectTheLevelsEachTargetReceives) {
    // The game.log masks: 28 by default, 63 with "-logFull".
    const struct {
        // A line is delivered when its level bit is in both masks. 28 is 4 + 8 + 16, the bits of
        // warning, error and fatal, so LOG_INFO fails at the target even with a global mask of 63.
        // With a global mask of LOG_ERROR, LOG_FATAL fails although the target takes everything.
        // Level 64 lies outside 63 and reaches nobody.
        uint32_t targetMask;
        uint32_t globalMask;
        uint32_t level;
        bool delivered;
    } cases[] = {
        {28, 63, LOG_DEBUG, false},   {28, 63, LOG_INFO, false},   {28, 63, LOG_WARNING, true},
        {28, 63, LOG_ERROR, true},    {28, 63, LOG_FATAL, true},   {28, 63, LOG_CONSOLE, false},
        {63, 63, LOG_DEBUG, true},    {63, 63, LOG_INFO, true},    {63, 63, LOG_CONSOLE, true},
        {63, 0, LOG_ERROR, false},    {63, 0, LOG_CONSOLE, false}, {63, LOG_ERROR, LOG_ERROR, true},
        {63, LOG_ERROR, LOG_FATAL, false}, {0, 63, LOG_FATAL, false}, {63, 63, 64, false},
    };
    for (const auto& c : cases) {
        // A new dispatcher and target for each row, so that no mask or record carries over into
        // the next.
        LogDispatcher dispatcher;
        RecordingTarget target;
        dispatcher.AddTarget(&target, c.targetMask);
        dispatcher.SetGlobalMask(c.globalMask);
        dispatcher.Print("f.cpp", 1, c.level, "text");
        EXPECT_EQ(target.records.size(), c.delivered ? 1u : 0u)
            << "target mask " << c.targetMask << ", global mask " << c.globalMask << ", level "
            << c.level;
    }
}

TEST(LogDispatcherTest, AddingTwiceReplacesTheMaskWithoutDuplicating) {
    LogDispatcher dispatcher;
    RecordingTarget target;
    EXPECT_TRUE(dispatcher.AddTarget(&target, LOG_ERROR));
    EXPECT_TRUE(dispatcher.AddTarget(&target, LOG_INFO));
    EXPECT_EQ(dispatcher.GetTargetCount(), 1u);
    // The second mask replaces the first and is not merged with it, which is why the LOG_ERROR
    // line below is dropped.
    EXPECT_EQ(dispatcher.GetTargetMask(&target), uint32_t(LOG_INFO));
    dispatcher.Print("f.cpp", 1, LOG_ERROR, "dropped");
    dispatcher.Print("f.cpp", 1, LOG_INFO, "kept");
    ASSERT_EQ(target.records.size(), 1u);
    EXPECT_EQ(target.records[0].text, "kept");
    EXPECT_FALSE(dispatcher.AddTarget(nullptr, LOG_ALL));
}

TEST(LogDispatcherTest, RemovingSwapsTheLastEntryIntoThePlace) {
    LogDispatcher dispatcher;
    RecordingTarget a, b, c, stranger;
    dispatcher.AddTarget(&a, LOG_ALL);
    dispatcher.AddTarget(&b, LOG_ALL);
    dispatcher.AddTarget(&c, LOG_ERROR);
    dispatcher.RemoveTarget(&a);
    ASSERT_EQ(dispatcher.GetTargetCount(), 2u);
    // The entries were a, b, c. Removing a moves c from the end into entry 0 and leaves b at 1, so
    // the order of registration isn't kept.
    EXPECT_EQ(dispatcher.GetTarget(0), &c);
    EXPECT_EQ(dispatcher.GetTarget(1), &b);
    // The mask has to move together with the pointer. Had it stayed with the entry, c would now
    // have LOG_ALL, the mask of a.
    EXPECT_EQ(dispatcher.GetTargetMask(&c), uint32_t(LOG_ERROR));
    EXPECT_EQ(dispatcher.GetTarget(2), nullptr);

    dispatcher.RemoveTarget(&stranger); // not registered: ignored
    EXPECT_EQ(dispatcher.GetTargetCount(), 2u);

    dispatcher.Print("f.cpp", 1, LOG_ERROR, "after");
    EXPECT_TRUE(a.records.empty());
    EXPECT_EQ(b.records.size(), 1u);
    EXPECT_EQ(c.records.size(), 1u);
}

TEST(LogDispatcherTest, TwentyFirstTargetIsRefusedAndReported) {
    LogDispatcher dispatcher;
    // One target more than the table holds. The vector gets its full size here and doesn't grow,
    // so the addresses given to AddTarget stay valid.
    std::vector<RecordingTarget> targets(LogDispatcher::kMaxTargets + 1);
    for (uint32_t i = 0; i < LogDispatcher::kMaxTargets; ++i)
        ASSERT_TRUE(dispatcher.AddTarget(&targets[i], LOG_ALL));
    // The refusal is itself logged as an error to the targets already registered: targets[0] gets
    // one record, while the refused target gets none and has mask 0.
    EXPECT_FALSE(dispatcher.AddTarget(&targets.back(), LOG_ALL));
    EXPECT_EQ(dispatcher.GetTargetCount(), LogDispatcher::kMaxTargets);
    EXPECT_EQ(dispatcher.GetTargetMask(&targets.back()), 0u);
    EXPECT_TRUE(targets.back().records.empty());
    ASSERT_EQ(targets[0].records.size(), 1u);
    EXPECT_EQ(targets[0].records[0].level, LOG_ERROR);

    // A registered target may still change its mask when the table is full.
    EXPECT_TRUE(dispatcher.AddTarget(&targets[3], LOG_FATAL));
    EXPECT_EQ(dispatcher.GetTargetMask(&targets[3]), uint32_t(LOG_FATAL));
}

TEST(LogDispatcherTest, NullFileIsWrittenAsEmptyText) {
    LogDispatcher dispatcher;
    RecordingTarget target;
    dispatcher.AddTarget(&target, LOG_ALL);
    dispatcher.Print(nullptr, 3, LOG_INFO, "x");
    ASSERT_EQ(target.records.size(), 1u);
    EXPECT_EQ(target.records[0].file, "");
}

// The program's dispatcher exists before main (the first static initialiser).
// A target that holds a line inside Write until the test lets it go.
class HeldTarget : public LogTarget {
public:
    void Write(uint32_t, const char*, int, const char*) override {
        // Set before the wait, so the test can tell that the writer is inside Write. After the
        // loop it would never be seen, because the test releases the target only once it has seen
        // this flag.
        entered.store(true);
        while (!release.load()) std::this_thread::yield();
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
};

// RemoveTarget must not return while a line is inside the target's Write; otherwise the caller
// could destroy the target under the writing thread. The writer is parked in Write, the removal is
// started, and it may finish only after the release.
TEST(LogDispatcherTest, RemovalWaitsForALineBeingWrittenToTheTarget) {
    LogDispatcher dispatcher;
    HeldTarget target;
    dispatcher.AddTarget(&target, LOG_ALL);
    std::thread writer([&dispatcher] { dispatcher.Print("f.cpp", 1, LOG_INFO, "held"); });
    while (!target.entered.load()) std::this_thread::yield();

    std::atomic<bool> removed{false};
    // Runs on its own thread because the removal blocks until release is set, and this test's
    // thread is the one that sets it.
    std::thread remover([&] {
        dispatcher.RemoveTarget(&target);
        removed.store(true);
    });
    // Gives the remover time to get into RemoveTarget. A remover that starts late can't fail the
    // check, since removed is then still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // EXPECT, not ASSERT: returning here would destroy two threads that are not yet joined, and
    // that ends the program.
    EXPECT_FALSE(removed.load()) << "RemoveTarget returned while the target was still writing";
    // Must come before the joins, as both threads wait for it.
    target.release.store(true);
    remover.join();
    writer.join();
    EXPECT_TRUE(removed.load());
    EXPECT_EQ(dispatcher.GetTargetCount(), 0u);
}

// Lines from several threads while the main thread adds and removes targets:
// no line reaches a target after its removal returned, and every line goes to
// a whole entry (a target with its own mask).
TEST(LogDispatcherTest, LinesFromOtherThreadsNeverReachARemovedTarget) {
    // Judges each line inside Write, on the writer's thread, and leaves the verdict in atomics for
    // the test's thread to read.
    class CheckedTarget : public LogTarget {
    public:
        void Write(uint32_t level, const char*, int, const char*) override {
            // The test sets removed once RemoveTarget has returned, so seeing it here means that a
            // line came too late.
            if (removed.load()) wroteAfterRemoval.store(true);
            // A level outside the target's own mask means that the dispatcher paired this pointer
            // with the mask of another entry, for example halfway through a swap.
            if ((level & mask) == 0) wrongLevel.store(true);
            written.fetch_add(1);
        }
        // Needs no atomic: it is set before AddTarget and left alone while writers can reach the
        // target.
        uint32_t mask = LOG_ALL;
        std::atomic<bool> removed{false};
        std::atomic<bool> wroteAfterRemoval{false};
        std::atomic<bool> wrongLevel{false};
        std::atomic<int> written{0};
    };
    LogDispatcher dispatcher;
    CheckedTarget steady[3];
    // Three different masks that stay registered throughout, so an entry mixed up by the adding
    // and removing shows as a wrong level.
    const uint32_t masks[3] = {LOG_INFO, LOG_ERROR, LOG_INFO | LOG_ERROR};
    for (int i = 0; i < 3; ++i) {
        steady[i].mask = masks[i];
        dispatcher.AddTarget(&steady[i], masks[i]);
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&dispatcher, &stop, t] {
            // Each writer alternates between the two levels. Thread 0 starts with LOG_ERROR at i =
            // 0 and thread 1 with LOG_INFO, so both kinds are in flight together.
            for (int i = 0; !stop.load(); ++i)
                dispatcher.Print("f.cpp", i, (i + t) % 2 ? LOG_INFO : LOG_ERROR, "line %d", i);
        });
    int rounds = 0;
    int reached = 0;
    for (; rounds < 300; ++rounds) {
        // Made anew in each round, so its flags and count start clear. Even rounds take LOG_ERROR
        // and odd ones LOG_INFO.
        CheckedTarget passing;
        passing.mask = rounds % 2 ? LOG_INFO : LOG_ERROR;
        dispatcher.AddTarget(&passing, passing.mask);
        // Short sleeps, not yields, wait for the writers: a yield hands the
        // core to any busy process on the machine for a whole time slice,
        // while a sleeper is woken ahead of them.
        while (passing.written.load() == 0 && rounds % 10 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        // In nine rounds of ten this follows AddTarget at once, with the writers at any point of
        // Print. Every tenth round first waits until a line has arrived.
        dispatcher.RemoveTarget(&passing);
        // Set only after the removal has returned. Any earlier, it would condemn lines that
        // RemoveTarget is still allowed to wait for.
        passing.removed.store(true);
        // Lines still on their way to the others must not arrive here.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_FALSE(passing.wroteAfterRemoval.load()) << "round " << rounds;
        ASSERT_FALSE(passing.wrongLevel.load()) << "round " << rounds;
        reached += passing.written.load() > 0;
    }
    // The writers loop until they see this, so it has to precede the joins.
    stop.store(true);
    for (std::thread& writer : writers) writer.join();
    for (const CheckedTarget& target : steady) EXPECT_FALSE(target.wrongLevel.load());
    // Rounds 0, 10, ... 290 wait for a line, which makes 30 sure hits, equal to 300 / 10. The
    // other rounds may or may not receive one.
    EXPECT_GE(reached, rounds / 10);
}

TEST(LogPrintTest, EntryPointsReachTheProgramDispatcher) {
    LogDispatcher* dispatcher = GetLogDispatcher();
    ASSERT_NE(dispatcher, nullptr);
    RecordingTarget target;
    ASSERT_TRUE(dispatcher->AddTarget(&target, LOG_ALL));

    ConsolePrint("^5%s = %d", "r_width", 1280);
    LogPrint("g.cpp", 9, LOG_DEBUG, "debug %u", 3u);
    const std::string longText(3000, 'c');
    ConsolePrint("%s", longText.c_str());
    // Removed before the checks, because a failing ASSERT returns at once and the program's
    // dispatcher would be left with a pointer to a dead target.
    dispatcher->RemoveTarget(&target);
    // Must not add a fourth record.
    ConsolePrint("after removal");

    ASSERT_EQ(target.records.size(), 3u);
    EXPECT_EQ(target.records[0].level, LOG_CONSOLE);
    EXPECT_EQ(target.records[0].file, "");
    EXPECT_EQ(target.records[0].line, 0);
    // The ^5 prefix reaches the target unchanged.
    EXPECT_EQ(target.records[0].text, "^5r_width = 1280");
    EXPECT_EQ(target.records[1].level, LOG_DEBUG);
    EXPECT_EQ(target.records[1].file, "g.cpp");
    EXPECT_EQ(target.records[1].line, 9);
    EXPECT_EQ(target.records[1].text, "debug 3");
    // ConsolePrint cuts at the same 2047 characters as Print.
    EXPECT_EQ(target.records[2].text, std::string(2047, 'c'));
}

// The program's dispatcher carries the platform layer's messages at their
// levels while it exists; the handler is the core's own from its start-up.
TEST(LogPrintTest, PlatformMessagesJoinTheLogAtTheirLevels) {
    LogDispatcher* dispatcher = GetLogDispatcher();
    ASSERT_NE(dispatcher, nullptr);
    ASSERT_NE(os::GetPlatformLogHandler(), nullptr);
    RecordingTarget target;
    ASSERT_TRUE(dispatcher->AddTarget(&target, LOG_ALL));

    // The arguments are formatted on the way, so the target must receive "refused" in place of %s.
    os::PlatformLog(os::PlatformLogLevel::Error, "gfx: no context: %s", "refused");
    os::PlatformLog(os::PlatformLogLevel::Warning, "full screen refused");
    os::PlatformLog(os::PlatformLogLevel::Info, "%d", 7);
    // As above, removed ahead of any ASSERT that could return early.
    dispatcher->RemoveTarget(&target);

    ASSERT_EQ(target.records.size(), 3u);
    EXPECT_EQ(target.records[0].level, LOG_ERROR);
    EXPECT_EQ(target.records[0].text, "gfx: no context: refused");
    EXPECT_EQ(target.records[1].level, LOG_WARNING);
    EXPECT_EQ(target.records[1].text, "full screen refused");
    EXPECT_EQ(target.records[2].level, LOG_INFO);
    EXPECT_EQ(target.records[2].text, "7");
}

TEST(LogDebuggerTargetTest, FormatsFileLineLevelAndText) {
    char buffer[kLogBufferSize];
    const size_t length = DebuggerLogTarget::FormatLine(buffer, LOG_WARNING, "a/b.cpp", 17, "hi");
    EXPECT_STREQ(buffer, "a/b.cpp(17):[WARNING] hi\n");
    EXPECT_EQ(length, std::strlen(buffer));
    // 7 has three bits set and so is no single level. An empty file name still leaves the line
    // number in brackets.
    DebuggerLogTarget::FormatLine(buffer, 7, "", 0, "x");
    EXPECT_STREQ(buffer, "(0):[!UNKNOWN!] x\n");
}

TEST(LogDebuggerTargetTest, CutLineStillEndsWithNewline) {
    char buffer[kLogBufferSize];
    const std::string text(3000, 'y');
    const size_t length = DebuggerLogTarget::FormatLine(buffer, LOG_INFO, "f.cpp", 1, text.c_str());
    EXPECT_EQ(length, 2047u);
    EXPECT_EQ(buffer[2046], '\n');
    EXPECT_EQ(buffer[2047], 0);
    // The prefix takes 16 characters and the newline one, so 2030 of the 3000 are kept: 16 + 2030
    // + 1 = 2047. The cut falls on the text, while the newline and the ending zero keep their
    // places.
    EXPECT_EQ(std::string(buffer, 16), "f.cpp(1):[INFO] ");
}

TEST(LogFileTargetTest, FormatsTimeStampAndRightAlignedLevel) {
    // Each field has one or two digits less than its printed width, which shows the zero padding:
    // 12 milliseconds become 012. Level names are padded to seven characters, so INFO gets three
    // spaces, while the nine of !UNKNOWN! are neither padded nor cut.
    const os::LocalTime time{2024, 3, 5, 7, 8, 9, 12};
    const struct {
        uint32_t level;
        const char* expected;
    } cases[] = {
        {LOG_WARNING, "2024-03-05 07:08:09.012 [WARNING] text\r\n"},
        {LOG_INFO, "2024-03-05 07:08:09.012 [   INFO] text\r\n"},
        {LOG_CONSOLE, "2024-03-05 07:08:09.012 [CONSOLE] text\r\n"},
        {0, "2024-03-05 07:08:09.012 [!UNKNOWN!] text\r\n"},
    };
    for (const auto& c : cases) {
        char buffer[kLogBufferSize];
        const size_t length = FileLogTarget::FormatLine(buffer, time, c.level, "text");
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(length, std::strlen(c.expected));
    }

    char buffer[kLogBufferSize];
    const std::string text(3000, 'z');
    // A cut line still has to end in a newline, or the next one in the file would run on from it.
    EXPECT_EQ(FileLogTarget::FormatLine(buffer, time, LOG_ERROR, text.c_str()), 2047u);
    EXPECT_EQ(buffer[2046], '\n');
}

TEST(LogFileTargetTest, OpenRefusesMissingPathAndUnwritableFile) {
    FileLogTarget target;
    EXPECT_FALSE(target.Open(nullptr));
    EXPECT_FALSE(target.Open(""));
    // Linux lets nobody create folders under /proc, so this fails whatever rights the test runs
    // with.
    EXPECT_FALSE(target.Open("/proc/kyv_no_such_folder/game.log"));
    EXPECT_FALSE(target.IsOpen());
    target.Write(LOG_ERROR, "f.cpp", 1, "goes nowhere"); // no file: nothing happens
}

TEST(LogFileTargetTest, WritesEachLineThroughAtOnce) {
    const std::string path = ScratchFolder() + "/logs/game.log";
    os::DeleteFile(path.c_str());
    {
        FileLogTarget target;
        ASSERT_TRUE(target.Open(path.c_str()));
        LogDispatcher dispatcher;
        // 28 lets warnings, errors and fatal lines through, so the LOG_INFO line must be missing
        // from the file.
        dispatcher.AddTarget(&target, 28);
        dispatcher.Print("f.cpp", 1, LOG_INFO, "not for the file");
        dispatcher.Print("f.cpp", 2, LOG_ERROR, "disk %s", "full");
        dispatcher.Print("f.cpp", 3, LOG_WARNING, "low");

        // Already in the file while the target is still open.
        const std::string contents = ReadWholeFile(path);
        // regex_match has to cover the whole contents, so an extra line or a missing one fails as
        // well as a wrong one.
        const std::regex expected(
            "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[  ERROR\\] disk full\r\n"
            "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[WARNING\\] low\r\n");
        EXPECT_TRUE(std::regex_match(contents, expected)) << contents;
        dispatcher.RemoveTarget(&target);
    }

    // Opening again truncates.
    FileLogTarget again;
    ASSERT_TRUE(again.Open(path.c_str()));
    again.Close();
    EXPECT_EQ(ReadWholeFile(path), "");
    // The file goes first, as rmdir removes only empty folders.
    os::DeleteFile(path.c_str());    RemoveScratchFolder();
}

// The threads call Write directly, with no dispatcher between them, so the target alone has to
// keep the lines apart.
TEST(LogFileTargetTest, LinesFromSeveralThreadsStayWhole) {
    const std::string path = ScratchFolder() + "/threads.log";
    FileLogTarget target;
    ASSERT_TRUE(target.Open(path.c_str()));
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    const std::string payload(300, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&target, &payload, t] {
            for (int i = 0; i < kLines; ++i) {
                // One digit for the thread and 300 equal letters: a line broken into by another
                // thread no longer fits the pattern below.
                const std::string text = std::to_string(t) + ":" + payload;
                target.Write(LOG_INFO, "f.cpp", i, text.c_str());
            }
        });
    for (std::thread& thread : threads) thread.join();
    target.Close();

    std::istringstream lines(ReadWholeFile(path));
    // getline takes off the \n but leaves the \r, so the pattern ends with it.
    const std::regex expected("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[   INFO\\] "
                              "[0-3]:p{300}\r");
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        ASSERT_TRUE(std::regex_match(line, expected)) << line;
    // 4 threads with 200 lines each give 800. A lost line shows here even when the rest are whole.
    EXPECT_EQ(count, kThreads * kLines);
    os::DeleteFile(path.c_str());    RemoveScratchFolder();
}

// What a stream written by the early target holds.
std::string ReadStream(std::FILE* stream) {
    // Flushing comes before the change from writing to reading. Reading on to the end of the file
    // leaves the stream where later lines are appended, so the target can go on writing and the
    // whole text can be read again.
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    // c is an int so that EOF stays distinct from a byte of value 255.
    for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) text.push_back(char(c));
    return text;
}

TEST(EarlyLogTargetTest, KeptLinesReachTheFileInOrderWithTheirTimesAndTheFilesMask) {
    const std::string path = ScratchFolder() + "/early.log";
    std::FILE* echo = std::tmpfile();
    ASSERT_NE(echo, nullptr);
    {
        EarlyLogTarget early(echo);
        LogDispatcher dispatcher;
        dispatcher.AddTarget(&early, LOG_ALL);
        dispatcher.Print("a.cpp", 1, LOG_INFO, "info %d", 1);
        dispatcher.Print("a.cpp", 2, LOG_WARNING, "Command line: argument %d is split", 2);
        dispatcher.Print("a.cpp", 3, LOG_ERROR, "disk full");
        dispatcher.Print("a.cpp", 4, LOG_FATAL, "fatal start");
        // All four are kept, the LOG_INFO line too, since the file's mask is applied only in
        // Replay. The echo below shows neither the info nor the fatal line.
        EXPECT_EQ(early.GetKeptCount(), 4u);
        // Warnings and errors are on the echo at once, before any file exists.
        EXPECT_EQ(ReadStream(echo), "WARNING: Command line: argument 2 is split\nERROR: disk full\n");

        // Puts at least 20 ms between the kept lines and the one printed later, enough to show in
        // stamps that count milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        FileLogTarget file;
        ASSERT_TRUE(file.Open(path.c_str()));
        // Replaying before the file is registered puts the kept lines ahead of new ones. No line
        // is printed between these two calls, as the early target keeps nothing after Replay and
        // the file isn't listening yet.
        early.Replay(file, LOG_WARNING | LOG_ERROR | LOG_FATAL);
        dispatcher.AddTarget(&file, LOG_WARNING | LOG_ERROR | LOG_FATAL);
        dispatcher.RemoveTarget(&early);
        dispatcher.Print("a.cpp", 5, LOG_WARNING, "after the file opened");
        // A late write to the replayed target keeps and echoes nothing.
        early.Write(LOG_ERROR, "a.cpp", 6, "late");
        file.Close();
        dispatcher.RemoveTarget(&file);

        const std::string contents = ReadWholeFile(path);
        const std::string stamp = "\\d{4}-\\d{2}-\\d{2} (\\d{2}:\\d{2}:\\d{2}\\.\\d{3}) ";
        // Each stamp holds one group, the time of day, so group 1 belongs to the first kept line
        // and group 4 to the line printed after the file opened. Their fixed width lets them be
        // compared as text.
        const std::regex expected(stamp + "\\[WARNING\\] Command line: argument 2 is split\r\n" +
                                  stamp + "\\[  ERROR\\] disk full\r\n" +
                                  stamp + "\\[  FATAL\\] fatal start\r\n" +
                                  stamp + "\\[WARNING\\] after the file opened\r\n");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(contents, match, expected)) << contents;
        // The kept line carries the time it was logged, not the replay's.
        EXPECT_LT(match[1].str(), match[4].str());
        // The echo hasn't grown: neither the replay, nor the line sent to the file, nor the late
        // write added to it.
        EXPECT_EQ(ReadStream(echo), "WARNING: Command line: argument 2 is split\nERROR: disk full\n");
    }
    // Closed after the block, so the early target that writes to the stream is already gone.
    std::fclose(echo);
    os::DeleteFile(path.c_str());
    RemoveScratchFolder();
}

TEST(EarlyLogTargetTest, LinesBeyondTheCapacityAreCountedInOneWarning) {
    const std::string path = ScratchFolder() + "/early-full.log";
    EarlyLogTarget early(nullptr);
    const std::string text(1000, 'k');
    // 100 lines of 1000 characters are more than the target can hold. The exact capacity is left
    // open: some lines must be kept, some dropped, and the two counts must add up to 100.
    for (int i = 0; i < 100; ++i) early.Write(LOG_INFO, "", 0, text.c_str());
    const uint32_t kept = early.GetKeptCount();
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, 100u);
    EXPECT_EQ(kept + early.GetDroppedCount(), 100u);

    FileLogTarget file;
    ASSERT_TRUE(file.Open(path.c_str()));
    // LOG_ALL lets the kept LOG_INFO lines through as well as the warning that Replay adds after
    // them.
    early.Replay(file, LOG_ALL);
    file.Close();
    std::istringstream lines(ReadWholeFile(path));
    uint32_t count = 0;
    std::string line, last;
    while (std::getline(lines, line)) {
        ++count;
        last = line;
    }
    // One line more than was kept: the closing warning. With 60 lines kept, the file would have
    // 61, and the last would speak of 40.
    EXPECT_EQ(count, kept + 1);
    EXPECT_NE(last.find("[WARNING] Log: " + std::to_string(100 - kept) + " lines logged before the log file "
                        "opened were not kept"),
              std::string::npos)
        << last;
    os::DeleteFile(path.c_str());
    RemoveScratchFolder();
}

TEST(EarlyLogTargetTest, WithoutALogFileWarningsAndErrorsGoOnReachingTheEcho) {
    std::FILE* echo = std::tmpfile();
    ASSERT_NE(echo, nullptr);
    {
        EarlyLogTarget early(echo);
        early.Write(LOG_INFO, "", 0, "quiet");
        // Ends the keeping but not the echo, unlike Replay, which ends both. The count therefore
        // stays at 1, for "quiet", while the error that follows still reaches the stream.
        early.StopKeeping();
        early.Write(LOG_ERROR, "", 0, "Can't open the log file /x/game.log");
        early.Write(LOG_DEBUG, "", 0, "not echoed");
        EXPECT_EQ(early.GetKeptCount(), 1u);
        EXPECT_EQ(ReadStream(echo), "ERROR: Can't open the log file /x/game.log\n");
    }
    std::fclose(echo);
}

} // namespace
} // namespace kyv

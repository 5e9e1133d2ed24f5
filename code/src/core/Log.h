#pragma once
// Logging: one call, LogPrint, formats a message once and hands it to up to
// 20 log targets, each accepting a mask of levels. The lines logged before the
// game's log file opens are kept for it (EarlyLogTarget).
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "core/Stream.h"
#include "platform/os/Sync.h"
#include "platform/os/System.h"

namespace kyv {

enum LogLevel : uint32_t {
    LOG_DEBUG = 1,
    LOG_INFO = 2,
    LOG_WARNING = 4,
    LOG_ERROR = 8,
    LOG_FATAL = 16,
    LOG_CONSOLE = 32,
};

// Every level at once.
constexpr uint32_t LOG_ALL = 63;

// Size of every formatting buffer of the logging path; a text holds at most
// kLogBufferSize - 1 characters.
constexpr size_t kLogBufferSize = 2048;

void LogPrint(const char* file, int line, uint32_t level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void ConsolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "DEBUG", "INFO", ... for the levels above; "!UNKNOWN!" for any other value.
const char* LogLevelName(uint32_t level);

// A receiver of formatted log texts. Write may be called from several threads
// at once.
class LogTarget {
public:
    virtual void Write(uint32_t level, const char* file, int line, const char* text) = 0;
    virtual ~LogTarget() = default;
};

// Writes "file(line):[LEVEL] text\n" to the debugger's output.
class DebuggerLogTarget : public LogTarget {
public:
    void Write(uint32_t level, const char* file, int line, const char* text) override;

    // Formats the line written by Write into buffer; a line that does not fit
    // is cut and still ends with a newline. Returns the length of the line.
    static size_t FormatLine(char (&buffer)[kLogBufferSize], uint32_t level, const char* file,
                             int line, const char* text);
};

// Writes time-stamped lines to a file; every line reaches the file at once.
class FileLogTarget : public LogTarget {
public:
    FileLogTarget() = default;
    ~FileLogTarget() override;
    FileLogTarget(const FileLogTarget&) = delete;
    FileLogTarget& operator=(const FileLogTarget&) = delete;

    // Creates (or truncates) the file through the file server, writing every
    // line through at once; false when no path is given or the file cannot be
    // opened. A file opened before is closed first.
    bool Open(const char* path);
    void Close();
    bool IsOpen() const;

    // Does nothing unless a file is open.
    void Write(uint32_t level, const char* file, int line, const char* text) override;
    // Write with the given time stamp in place of the time now (lines kept
    // from before the file opened).
    void WriteAt(uint32_t level, const os::LocalTime& time, const char* text);

    // Formats "YYYY-MM-DD hh:mm:ss.mmm [  LEVEL] text\r\n" into buffer; a line
    // that does not fit is cut and still ends with a newline. Returns the length.
    static size_t FormatLine(char (&buffer)[kLogBufferSize], const os::LocalTime& time,
                             uint32_t level, const char* text);

private:
    mutable os::CriticalSection m_lock;
    TextFileWriter m_writer;
};

// Keeps the lines logged before the game's log file opens, with their levels
// and times, so that they can still be written into it, and writes warnings
// and errors to the echo stream at once, so that they are seen even when the
// file never opens. At most kCapacity bytes of lines are kept; later lines
// are only counted, and the count reaches the file as one WARNING after the
// kept lines. Write may be called from several threads at once.
class EarlyLogTarget : public LogTarget {
public:
    static constexpr uint32_t kCapacity = 64 * 1024;
    static constexpr uint32_t kEchoLevels = LOG_WARNING | LOG_ERROR;

    // echo: where warnings and errors are written at once (stderr for the
    // program); null for none.
    explicit EarlyLogTarget(std::FILE* echo);
    ~EarlyLogTarget() override;
    EarlyLogTarget(const EarlyLogTarget&) = delete;
    EarlyLogTarget& operator=(const EarlyLogTarget&) = delete;

    void Write(uint32_t level, const char* file, int line, const char* text) override;

    // Writes the kept lines that mask accepts into target in the order they
    // came, with their own times, and frees them; from then on the target
    // neither keeps nor echoes anything.
    void Replay(FileLogTarget& target, uint32_t mask);
    // Frees the kept lines and keeps nothing more; the echo goes on (the log
    // file could not be opened, so the echo is all the user gets).
    void StopKeeping();

    uint32_t GetKeptCount() const;
    uint32_t GetDroppedCount() const;

private:
    mutable os::CriticalSection m_lock;
    std::FILE* m_echo = nullptr;
    char* m_buffer = nullptr; // records of {level, time, length, text}; null once done
    uint32_t m_used = 0;
    uint32_t m_kept = 0;
    uint32_t m_dropped = 0;
};

// Formats each message once and hands it to the registered targets whose mask,
// together with the global mask, accepts the message's level. Dispatch may run
// on any thread and allocates nothing; it copies the target table under the
// table lock and calls the targets without it, so a target may take its own
// locks and log. AddTarget and RemoveTarget change the table under the same
// lock; RemoveTarget then waits until every Dispatch that may still hold the
// target has returned, so no line reaches a target once it is removed. Never
// remove a target from inside a target's Write, or while holding a lock that
// a target's Write takes: the wait would never end.
class LogDispatcher {
public:
    static constexpr uint32_t kMaxTargets = 20;

    // With withDebuggerTarget, a debugger target is created and added with
    // every level.
    explicit LogDispatcher(bool withDebuggerTarget = false);
    ~LogDispatcher();
    LogDispatcher(const LogDispatcher&) = delete;
    LogDispatcher& operator=(const LogDispatcher&) = delete;

    // Registers target with mask, or replaces the mask of a target registered
    // before. A target beyond the 20th is refused (logged to the existing
    // targets) and false returned.
    bool AddTarget(LogTarget* target, uint32_t mask);
    // Swaps the target's entry with the last one and shrinks the count, then
    // waits for the dispatches that copied the table before; targets that are
    // not registered are ignored.
    void RemoveTarget(LogTarget* target);

    // Formats into a stack buffer of kLogBufferSize bytes (cut at 2047
    // characters) and calls Write of every target that accepts level.
    void Dispatch(va_list args, const char* format, const char* file, int line, uint32_t level);
    void Print(const char* file, int line, uint32_t level, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    void SetGlobalMask(uint32_t mask) { m_globalMask.store(mask, std::memory_order_relaxed); }
    uint32_t GetGlobalMask() const { return m_globalMask.load(std::memory_order_relaxed); }
    uint32_t GetTargetCount() const;
    // The target of entry index (insertion order, changed by removals); null
    // when out of range.
    LogTarget* GetTarget(uint32_t index) const;
    // Mask of a registered target; 0 when it is not registered.
    uint32_t GetTargetMask(const LogTarget* target) const;
    LogTarget* GetDebuggerTarget() const { return m_debuggerTarget; }

private:
    struct Entry {
        uint32_t m_mask;
        LogTarget* m_target;
    };

    // Under m_tableLock: the dispatches in flight are counted by the table
    // generation they copied (its parity). A removal starts a new generation
    // and waits for the count of the old one to drop to zero; dispatches that
    // start meanwhile count against the new generation and cannot hold the
    // removed target.
    mutable std::mutex m_tableLock;
    std::condition_variable m_drained;
    uint32_t m_generation = 0;
    uint32_t m_inFlight[2] = {};

    std::atomic<uint32_t> m_globalMask{LOG_ALL};
    uint32_t m_count = 0;
    Entry m_entries[kMaxTargets] = {};
    LogTarget* m_debuggerTarget = nullptr;
    DebuggerLogTarget m_debuggerTargetStorage;
};

// The program's dispatcher: created by KernelStartup on the Global heap, null
// before it and after the exit counterpart.
LogDispatcher* GetLogDispatcher();
// Start-up and exit steps (called by KernelStartup and its exit counterpart).
// Create does nothing when the dispatcher exists already.
void CreateLogDispatcher();
void DestroyLogDispatcher();

// The program keeps the lines logged from here on until its log file opens
// (the entry point calls it first): an EarlyLogTarget echoing to stderr is
// added with every level. The echo is left out when the debugger target
// already writes every line to stderr. Does nothing without a dispatcher or
// when already started. Main thread only.
void StartEarlyLog();
// The log file is open: the kept lines that mask accepts go into target and
// the early target is taken out. With a null target (the file could not be
// opened) the kept lines are dropped and warnings and errors go on reaching
// stderr for the rest of the run. Does nothing unless StartEarlyLog ran.
// Main thread only.
void EndEarlyLog(FileLogTarget* target, uint32_t mask);
// The program's early target; null unless StartEarlyLog ran.
EarlyLogTarget* GetEarlyLogTarget();

} // namespace kyv

#define KYV_LOG(level, ...) ::kyv::LogPrint(__FILE__, __LINE__, (level), __VA_ARGS__)
#define KYV_LOG_DEBUG(...) KYV_LOG(::kyv::LOG_DEBUG, __VA_ARGS__)
#define KYV_LOG_INFO(...) KYV_LOG(::kyv::LOG_INFO, __VA_ARGS__)
#define KYV_LOG_WARNING(...) KYV_LOG(::kyv::LOG_WARNING, __VA_ARGS__)
#define KYV_LOG_ERROR(...) KYV_LOG(::kyv::LOG_ERROR, __VA_ARGS__)
#define KYV_LOG_FATAL(...) KYV_LOG(::kyv::LOG_FATAL, __VA_ARGS__)

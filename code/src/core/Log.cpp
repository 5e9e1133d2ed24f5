// The log dispatcher, the entry points LogPrint and ConsolePrint, and the
// debugger and file targets.
#include "core/Log.h"

#include "core/FileServer.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/MemoryHeap.h"
#include "platform/os/PlatformLog.h"

namespace kyv {

namespace {

LogDispatcher* g_logDispatcher = nullptr;
void* g_logDispatcherBlock = nullptr; // the heap block that holds g_logDispatcher
// Lives until the dispatcher goes, since a thread may still be inside its
// Write when it is taken out of the dispatcher.
EarlyLogTarget* g_earlyLog = nullptr;

// One kept line: the header, then the text and its terminator.
struct EarlyRecord {
    uint32_t level;
    uint32_t length;
    os::LocalTime time;
};

// Ends a possibly cut line: position 2046 holds a newline and 2047 the
// terminator, so a line that filled the buffer still ends with a newline.
size_t TerminateLine(char (&buffer)[kLogBufferSize], int written) {
    buffer[kLogBufferSize - 2] = '\n';
    buffer[kLogBufferSize - 1] = 0;
    if (written < 0) {
        buffer[0] = 0;
        return 0;
    }
    return std::strlen(buffer);
}

} // namespace

const char* LogLevelName(uint32_t level) {
    switch (level) {
    case LOG_DEBUG: return "DEBUG";
    case LOG_INFO: return "INFO";
    case LOG_WARNING: return "WARNING";
    case LOG_ERROR: return "ERROR";
    case LOG_FATAL: return "FATAL";
    case LOG_CONSOLE: return "CONSOLE";
    default: return "!UNKNOWN!";
    }
}

// --- LogDispatcher --------------------------------------------------------

LogDispatcher::LogDispatcher(bool withDebuggerTarget) {
    if (withDebuggerTarget) {
        m_debuggerTarget = &m_debuggerTargetStorage;
        AddTarget(m_debuggerTarget, LOG_ALL);
    }
}

LogDispatcher::~LogDispatcher() {
    if (m_debuggerTarget) {
        RemoveTarget(m_debuggerTarget);
        m_debuggerTarget = nullptr;
    }
    std::lock_guard<std::mutex> lock(m_tableLock);
    m_count = 0;
}

bool LogDispatcher::AddTarget(LogTarget* target, uint32_t mask) {
    if (!target) return false;
    {
        std::lock_guard<std::mutex> lock(m_tableLock);
        for (uint32_t i = 0; i < m_count; ++i) {
            if (m_entries[i].m_target == target) {
                m_entries[i].m_mask = mask;
                return true;
            }
        }
        if (m_count < kMaxTargets) {
            m_entries[m_count].m_mask = mask;
            m_entries[m_count].m_target = target;
            ++m_count;
            return true;
        }
    }
    // Outside the lock: the message goes through Dispatch, which takes it.
    Print(__FILE__, __LINE__, LOG_ERROR, "LogDispatcher: AddTarget: all %u log targets are in use, target refused",
          kMaxTargets);
    return false;
}

void LogDispatcher::RemoveTarget(LogTarget* target) {
    std::unique_lock<std::mutex> lock(m_tableLock);
    uint32_t i = 0;
    while (i < m_count && m_entries[i].m_target != target) ++i;
    if (i == m_count) return;
    m_entries[i] = m_entries[m_count - 1];
    --m_count;
    m_entries[m_count] = Entry{};
    // Dispatches that copied the table before the removal may still call the
    // target: the caller may free it once they have returned.
    const uint32_t old = m_generation++ & 1u;
    m_drained.wait(lock, [this, old] { return m_inFlight[old] == 0; });
}

uint32_t LogDispatcher::GetTargetCount() const {
    std::lock_guard<std::mutex> lock(m_tableLock);
    return m_count;
}

LogTarget* LogDispatcher::GetTarget(uint32_t index) const {
    std::lock_guard<std::mutex> lock(m_tableLock);
    return index < m_count ? m_entries[index].m_target : nullptr;
}

uint32_t LogDispatcher::GetTargetMask(const LogTarget* target) const {
    std::lock_guard<std::mutex> lock(m_tableLock);
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_entries[i].m_target == target) return m_entries[i].m_mask;
    return 0;
}

void LogDispatcher::Dispatch(va_list args, const char* format, const char* file, int line,
                             uint32_t level) {
    const uint32_t accepted = GetGlobalMask() & level;
    if (!accepted) return;

    char text[kLogBufferSize];
    int written = std::vsnprintf(text, sizeof(text), format ? format : "", args);
    if (written < 0) text[0] = 0;
    text[sizeof(text) - 1] = 0;
    if (!file) file = "";

    // The targets are called without the table lock, so that a target may log
    // or take a lock of its own; the count of this generation keeps a removed
    // target alive for the copy.
    Entry entries[kMaxTargets];
    uint32_t count = 0;
    uint32_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_tableLock);
        for (uint32_t i = 0; i < m_count; ++i)
            if (m_entries[i].m_mask & accepted) entries[count++] = m_entries[i];
        if (count == 0) return;
        generation = m_generation & 1u;
        ++m_inFlight[generation];
    }
    for (uint32_t i = 0; i < count; ++i) entries[i].m_target->Write(level, file, line, text);
    // Notified under the lock: a remover that wakes may free what the
    // dispatcher lives in.
    std::lock_guard<std::mutex> lock(m_tableLock);
    if (--m_inFlight[generation] == 0) m_drained.notify_all();
}

void LogDispatcher::Print(const char* file, int line, uint32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Dispatch(args, format, file, line, level);
    va_end(args);
}

// --- Entry points ---------------------------------------------------------

void LogPrint(const char* file, int line, uint32_t level, const char* format, ...) {
    LogDispatcher* dispatcher = g_logDispatcher;
    if (!dispatcher) return;
    va_list args;
    va_start(args, format);
    dispatcher->Dispatch(args, format, file, line, level);
    va_end(args);
}

void ConsolePrint(const char* format, ...) {
    char text[kLogBufferSize];
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(text, sizeof(text), format ? format : "", args);
    va_end(args);
    if (written < 0) text[0] = 0;
    text[sizeof(text) - 1] = 0;

    LogDispatcher* dispatcher = g_logDispatcher;
    if (dispatcher) dispatcher->Print("", 0, LOG_CONSOLE, "%s", text);
}

// --- The program's dispatcher ---------------------------------------------

LogDispatcher* GetLogDispatcher() { return g_logDispatcher; }

namespace {
// The platform layer's messages join the log while it exists.
void ForwardPlatformMessage(os::PlatformLogLevel level, const char* text) {
    const uint32_t logLevel = level == os::PlatformLogLevel::Error     ? LOG_ERROR
                              : level == os::PlatformLogLevel::Warning ? LOG_WARNING
                                                                       : LOG_INFO;
    LogPrint("", 0, logLevel, "%s", text);
}
} // namespace

void CreateLogDispatcher() {
    if (g_logDispatcher) return;
    MemoryHeap* heap = GetGlobalHeap();
    if (!heap) return;
    // Over-allocated so the object can be aligned whatever alignment the heap
    // gives its blocks.
    constexpr size_t kAlign = alignof(LogDispatcher);
    void* block = heap->Alloc(sizeof(LogDispatcher) + kAlign, __FILE__, __LINE__, nullptr);
    if (!block) return;
    const uintptr_t aligned = (uintptr_t(block) + kAlign - 1) & ~uintptr_t(kAlign - 1);
    g_logDispatcherBlock = block;
    g_logDispatcher = new (reinterpret_cast<void*>(aligned)) LogDispatcher(os::DebugOutputWanted());
    os::SetPlatformLogHandler(ForwardPlatformMessage);
}

void DestroyLogDispatcher() {
    LogDispatcher* dispatcher = g_logDispatcher;
    if (!dispatcher) return;
    // Logging stops before the dispatcher goes away.
    os::SetPlatformLogHandler(nullptr);
    g_logDispatcher = nullptr;
    dispatcher->~LogDispatcher();
    if (MemoryHeap* heap = GetGlobalHeap()) heap->Free(g_logDispatcherBlock);
    g_logDispatcherBlock = nullptr;
    delete g_earlyLog;
    g_earlyLog = nullptr;
}

// --- Lines logged before the log file opens --------------------------------

void StartEarlyLog() {
    LogDispatcher* dispatcher = g_logDispatcher;
    if (!dispatcher || g_earlyLog) return;
    // The debugger target writes every line to stderr already.
    std::FILE* echo = dispatcher->GetDebuggerTarget() ? nullptr : stderr;
    g_earlyLog = new (std::nothrow) EarlyLogTarget(echo);
    if (g_earlyLog) dispatcher->AddTarget(g_earlyLog, LOG_ALL);
}

void EndEarlyLog(FileLogTarget* target, uint32_t mask) {
    LogDispatcher* dispatcher = g_logDispatcher;
    if (!target) {
        if (g_earlyLog) g_earlyLog->StopKeeping();
        return;
    }
    // The kept lines go first, so the file holds every line in order.
    if (g_earlyLog) g_earlyLog->Replay(*target, mask);
    if (!dispatcher) return;
    dispatcher->AddTarget(target, mask);
    if (g_earlyLog) dispatcher->RemoveTarget(g_earlyLog);
}

EarlyLogTarget* GetEarlyLogTarget() { return g_earlyLog; }

EarlyLogTarget::EarlyLogTarget(std::FILE* echo)
    : m_echo(echo), m_buffer(new (std::nothrow) char[kCapacity]) {}

EarlyLogTarget::~EarlyLogTarget() { delete[] m_buffer; }

void EarlyLogTarget::Write(uint32_t level, const char* /*file*/, int /*line*/, const char* text) {
    if (!text) text = "";
    const os::LocalTime time = os::GetLocalTime();
    const size_t length = std::strlen(text);
    os::ScopedLock lock(m_lock);
    if (m_echo && (level & kEchoLevels) != 0) {
        std::fprintf(m_echo, "%s: %s\n", LogLevelName(level), text);
        std::fflush(m_echo);
    }
    if (!m_buffer) return;
    const size_t size = sizeof(EarlyRecord) + length + 1;
    if (size > kCapacity - m_used) {
        ++m_dropped;
        return;
    }
    const EarlyRecord record{level, uint32_t(length), time};
    std::memcpy(m_buffer + m_used, &record, sizeof(record));
    std::memcpy(m_buffer + m_used + sizeof(record), text, length + 1);
    m_used += uint32_t(size);
    ++m_kept;
}

void EarlyLogTarget::Replay(FileLogTarget& target, uint32_t mask) {
    os::ScopedLock lock(m_lock);
    m_echo = nullptr;
    if (!m_buffer) return;
    uint32_t offset = 0;
    while (offset + sizeof(EarlyRecord) <= m_used) {
        EarlyRecord record;
        std::memcpy(&record, m_buffer + offset, sizeof(record));
        const char* text = m_buffer + offset + sizeof(record);
        assert(offset + sizeof(record) + record.length < m_used); // only a bug gets here
        if ((record.level & mask) != 0) target.WriteAt(record.level, record.time, text);
        offset += uint32_t(sizeof(record) + record.length + 1);
    }
    if (m_dropped > 0 && (mask & LOG_WARNING) != 0) {
        char text[160];
        std::snprintf(text, sizeof(text),
                      "Log: %u lines logged before the log file opened were not kept (at most %u bytes are)",
                      m_dropped, kCapacity);
        target.WriteAt(LOG_WARNING, os::GetLocalTime(), text);
    }
    delete[] m_buffer;
    m_buffer = nullptr;
}

void EarlyLogTarget::StopKeeping() {
    os::ScopedLock lock(m_lock);
    delete[] m_buffer;
    m_buffer = nullptr;
}

uint32_t EarlyLogTarget::GetKeptCount() const {
    os::ScopedLock lock(m_lock);
    return m_kept;
}

uint32_t EarlyLogTarget::GetDroppedCount() const {
    os::ScopedLock lock(m_lock);
    return m_dropped;
}

// --- DebuggerLogTarget ----------------------------------------------------

size_t DebuggerLogTarget::FormatLine(char (&buffer)[kLogBufferSize], uint32_t level,
                                     const char* file, int line, const char* text) {
    int written = std::snprintf(buffer, sizeof(buffer), "%s(%d):[%s] %s\n", file ? file : "",
                                line, LogLevelName(level), text ? text : "");
    return TerminateLine(buffer, written);
}

void DebuggerLogTarget::Write(uint32_t level, const char* file, int line, const char* text) {
    char buffer[kLogBufferSize];
    FormatLine(buffer, level, file, line, text);
    os::OutputDebugText(buffer);
}

// --- FileLogTarget --------------------------------------------------------

FileLogTarget::~FileLogTarget() { Close(); }

bool FileLogTarget::Open(const char* path) {
    os::ScopedLock lock(m_lock);
    m_writer.Close();
    if (!path || !*path) return false;
    m_writer = GetFileServer()->Open(path, 1);
    if (!m_writer.IsOpen()) return false;
    // Every line reaches the file at once, so nothing is lost in a crash.
    m_writer.SetWriteThrough(true);
    m_writer.Flush();
    return true;
}

void FileLogTarget::Close() {
    os::ScopedLock lock(m_lock);
    m_writer.Close();
}

bool FileLogTarget::IsOpen() const {
    os::ScopedLock lock(m_lock);
    return m_writer.IsOpen();
}

size_t FileLogTarget::FormatLine(char (&buffer)[kLogBufferSize], const os::LocalTime& time,
                                 uint32_t level, const char* text) {
    int written = std::snprintf(buffer, sizeof(buffer),
                                "%04d-%02d-%02d %02d:%02d:%02d.%03d [%7s] %s\r\n", time.year,
                                time.month, time.day, time.hour, time.minute, time.second,
                                time.milliseconds, LogLevelName(level), text ? text : "");
    return TerminateLine(buffer, written);
}

void FileLogTarget::Write(uint32_t level, const char* /*file*/, int /*line*/, const char* text) {
    // Cheap early out without reading the clock; checked again under the lock.
    if (!IsOpen()) return;
    WriteAt(level, os::GetLocalTime(), text);
}

void FileLogTarget::WriteAt(uint32_t level, const os::LocalTime& time, const char* text) {
    if (!IsOpen()) return;
    char buffer[kLogBufferSize];
    const size_t length = FormatLine(buffer, time, level, text);
    os::ScopedLock lock(m_lock);
    if (!m_writer.IsOpen()) return;
    m_writer.Write(buffer, uint32_t(length));
}

} // namespace kyv

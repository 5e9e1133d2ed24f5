#pragma once
// A log target for tests: registers itself with the program's dispatcher while
// it lives and keeps every text it receives, with its level. Write may come
// from worker threads, so the entries are guarded; the readers hand out copies.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/Log.h"

namespace kyv::test {

class LogCapture : public LogTarget {
public:
    struct Entry {
        uint32_t level;
        std::string text;
        std::string source; // the source name the line was logged under
    };

    // Whether the capture creates the program's dispatcher when there is none
    // yet; without it, a capture made before the dispatcher hears nothing.
    enum class Dispatcher { UseExisting, Create };

    explicit LogCapture(uint32_t mask = LOG_ALL, Dispatcher dispatcher = Dispatcher::UseExisting) {
        if (dispatcher == Dispatcher::Create) CreateLogDispatcher();
        if (GetLogDispatcher() != nullptr) GetLogDispatcher()->AddTarget(this, mask);
    }
    ~LogCapture() override {
        if (GetLogDispatcher() != nullptr) GetLogDispatcher()->RemoveTarget(this);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void Write(uint32_t level, const char* source, int, const char* text) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back({level, text, source != nullptr ? source : ""});
    }

    std::vector<Entry> Entries() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    // Every entry as "LEVEL: text", in arrival order.
    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> lines;
        for (const Entry& e : m_entries) lines.push_back(std::string(LogLevelName(e.level)) + ": " + e.text);
        return lines;
    }
    // Every entry as "source: LEVEL: text", in arrival order.
    std::vector<std::string> SourcedLines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> lines;
        for (const Entry& e : m_entries)
            lines.push_back(e.source + ": " + LogLevelName(e.level) + ": " + e.text);
        return lines;
    }
    // The bare texts of the entries whose level is one of levels.
    std::vector<std::string> Texts(uint32_t levels = LOG_ALL) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> texts;
        for (const Entry& e : m_entries)
            if ((e.level & levels) != 0) texts.push_back(e.text);
        return texts;
    }
    size_t Size() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries.size();
    }
    bool Empty() const { return Size() == 0; }

    // Entries whose level is one of levels.
    int Count(uint32_t levels) const {
        return CountIf([&](const Entry& e) { return (e.level & levels) != 0; });
    }
    // Entries whose level is one of levels and whose text equals text.
    int Count(uint32_t levels, const std::string& text) const {
        return CountIf([&](const Entry& e) { return (e.level & levels) != 0 && e.text == text; });
    }
    bool Has(uint32_t levels, const std::string& text) const { return Count(levels, text) > 0; }

    // Entries of any level whose text holds part.
    int CountContaining(const std::string& part) const { return CountContaining(LOG_ALL, part); }
    int CountContaining(uint32_t levels, const std::string& part) const {
        return CountIf([&](const Entry& e) {
            return (e.level & levels) != 0 && e.text.find(part) != std::string::npos;
        });
    }
    bool Contains(const std::string& part) const { return CountContaining(part) > 0; }
    bool Contains(uint32_t levels, const std::string& part) const {
        return CountContaining(levels, part) > 0;
    }
    // Whether some "LEVEL: text" line holds part, the level's name included.
    bool LineContains(const std::string& part) const {
        for (const std::string& line : Lines())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    // Forgets the entries whose level is one of levels.
    void Clear(uint32_t levels = LOG_ALL) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::erase_if(m_entries, [&](const Entry& e) { return (e.level & levels) != 0; });
    }

private:
    template <typename Pred> int CountIf(Pred pred) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const Entry& e : m_entries) n += pred(e) ? 1 : 0;
        return n;
    }

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace kyv::test

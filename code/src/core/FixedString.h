#pragma once
// FixedString<N>: a string of fixed capacity stored inside its owner. It never
// allocates and silently cuts whatever does not fit. The record is a 32-bit
// length followed by N + 1 characters; after every operation the length is at
// most N and the character at index length is zero (bytes after the terminator
// carry no meaning). Copying copies the record; it owns nothing.
//
// FixedString<251> (PathString) is the engine's name and path string. The
// path operations treat the backslash as the separator and accept the slash
// wherever a path is read; a drive prefix is a letter followed by a colon and
// a path that begins with two separators names a network share.
#include <compare>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kyv {

namespace detail {
// Path helpers over a character range [chars, chars + length); implemented in
// FixedString.cpp so that every capacity shares one copy of the code.
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
// Length of the parent path (the path before its last separator, a drive root
// keeping its separator); 0 when there is none.
uint32_t ParentPathLength(const char* chars, uint32_t length);
// Index of the first character of the file name (after the last separator).
uint32_t FileNameStart(const char* chars, uint32_t length);
// Index of the last dot of the file name, or length when the file name has none.
uint32_t ExtensionDot(const char* chars, uint32_t length);
bool IsAbsolutePath(const char* chars, uint32_t length);
// Normalises the characters in place (lower case A to Z, slashes to
// backslashes, runs of backslashes collapsed from the second character on,
// trailing then leading spaces removed) and returns the new length.
uint32_t NormalizePathChars(char* chars, uint32_t length);
// Index of the first ".." at or after start, or length when there is none.
uint32_t FindDotDot(const char* chars, uint32_t length, uint32_t start);
} // namespace detail

template <uint32_t N>
class FixedString {
    static_assert(N > 0, "a FixedString holds at least one character");

public:
    static constexpr uint32_t kCapacity = N;

    FixedString() = default;
    // From a zero-terminated string (null gives the empty string).
    FixedString(const char* text) { Assign(text); }
    // From the character range [first, last).
    FixedString(const char* first, const char* last) { Assign(first, last); }
    // From a string of another capacity, cut at N.
    template <uint32_t M>
    explicit FixedString(const FixedString<M>& other) {
        Assign(other.c_str(), other.c_str() + other.Length());
    }
    FixedString(const FixedString&) = default;
    FixedString& operator=(const FixedString&) = default;

    FixedString& operator=(const char* text) {
        Assign(text);
        return *this;
    }

    void Assign(const char* text) {
        if (text == nullptr) {
            Clear();
            return;
        }
        Assign(text, text + ::strnlen(text, N));
    }
    void Assign(const char* first, const char* last) {
        if (first == m_chars) { // assigning a prefix of itself
            SetLength(last >= first ? uint32_t(last - first) : 0u);
            return;
        }
        Clear();
        Insert(0, first, last);
    }

    void Clear() {
        m_length = 0;
        m_chars[0] = 0;
    }

    // Inserts [first, last) before the character at position (clamped to the
    // length). The tail moves right and is cut at N; of the range, as many
    // characters as fit before N are copied. The range may lie in this string.
    void Insert(uint32_t position, const char* first, const char* last) {
        if (first == nullptr || last <= first) return;
        if (position > m_length) position = m_length;
        const size_t count = size_t(last - first);
        const uintptr_t begin = reinterpret_cast<uintptr_t>(m_chars);
        if (reinterpret_cast<uintptr_t>(first) < begin + sizeof(m_chars) &&
            reinterpret_cast<uintptr_t>(last) > begin) {
            // The range overlaps our own characters: insert from a copy.
            char copy[N + 1] = {};
            const size_t n = count < N ? count : N;
            std::memcpy(copy, first, n);
            Insert(position, copy, copy + n);
            return;
        }
        const size_t room = N - position; // characters that fit from position on
        // Move the tail right by count, keeping what stays below N.
        if (count < room) {
            const size_t keep = (m_length - position) < (room - count) ? (m_length - position) : (room - count);
            std::memmove(m_chars + position + count, m_chars + position, keep);
        }
        const size_t copied = count < room ? count : room;
        std::memcpy(m_chars + position, first, copied);
        const size_t total = size_t(m_length) + count;
        m_length = uint32_t(total < N ? total : N);
        m_chars[m_length] = 0;
    }

    void Append(const char* text) {
        if (text != nullptr) Insert(m_length, text, text + ::strnlen(text, N));
    }
    void Append(const char* first, const char* last) { Insert(m_length, first, last); }
    template <uint32_t M>
    void Append(const FixedString<M>& other) {
        Insert(m_length, other.c_str(), other.c_str() + other.Length());
    }

    void InsertChar(uint32_t position, char c) { Insert(position, &c, &c + 1); }

    // Removes count characters from position (at most up to the end).
    void EraseFrom(uint32_t position, uint32_t count) {
        if (position >= m_length || count == 0) return;
        const uint32_t available = m_length - position;
        if (count > available) count = available;
        std::memmove(m_chars + position, m_chars + position + count, m_length - position - count);
        m_length -= count;
        m_chars[m_length] = 0;
    }

    // Three-way comparison of the substring of at most count characters from
    // position with text[0, textLength): bytes (unsigned) over the shorter
    // length, then the shorter one is less.
    int Compare(uint32_t position, uint32_t count, const char* text, uint32_t textLength) const {
        if (position > m_length) position = m_length;
        const uint32_t available = m_length - position;
        const uint32_t length = count < available ? count : available;
        if (text == nullptr) textLength = 0;
        const uint32_t shorter = length < textLength ? length : textLength;
        if (shorter > 0) {
            const int c = std::memcmp(m_chars + position, text, shorter);
            if (c != 0) return c < 0 ? -1 : 1;
        }
        return length < textLength ? -1 : (length > textLength ? 1 : 0);
    }

    bool operator==(const char* text) const {
        const size_t textLength = text != nullptr ? std::strlen(text) : 0;
        return textLength == m_length && Compare(0, m_length, text, m_length) == 0;
    }
    bool operator==(const FixedString& other) const {
        return m_length == other.m_length && std::memcmp(m_chars, other.m_chars, m_length) == 0;
    }
    // The key order of sorted containers: bytes over the shorter length, then
    // the shorter first.
    std::strong_ordering operator<=>(const FixedString& other) const {
        const int c = Compare(0, m_length, other.m_chars, other.m_length);
        return c < 0 ? std::strong_ordering::less
                     : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
    }

    const char* c_str() const { return m_chars; }
    uint32_t Length() const { return m_length; }
    bool IsEmpty() const { return m_length == 0; }
    static constexpr uint32_t Capacity() { return N; }
    // Character at index (0 to length; the terminator at length); 0 beyond.
    char operator[](uint32_t index) const { return index <= m_length ? m_chars[index] : '\0'; }

    // Direct access for code that fills the characters itself (at most N + 1
    // bytes); follow with SetLength or RecountLength.
    char* Data() { return m_chars; }
    // Sets the length (cut at N) and writes the terminator.
    void SetLength(uint32_t length) {
        m_length = length < N ? length : N;
        m_chars[m_length] = 0;
    }
    // Takes the length from the first zero byte (at most N) and terminates.
    void RecountLength() { SetLength(uint32_t(::strnlen(m_chars, N))); }

    // ---- Path operations (used on the 251-character path string) ----

    // Joins with exactly one separator between: an empty path takes the part
    // as it is; when the path ends with a separator, one leading separator of
    // the part is dropped; when neither the path ends with nor the part begins
    // with a separator, a backslash is inserted. An empty part changes nothing.
    void AppendPath(const char* part) {
        if (part != nullptr) AppendPathN(part, uint32_t(::strnlen(part, N + 1)));
    }
    template <uint32_t M>
    void AppendPath(const FixedString<M>& part) {
        AppendPathN(part.c_str(), part.Length());
    }
    void AppendPathN(const char* part, uint32_t length) {
        if (part == nullptr || length == 0) return;
        if (m_length > 0) {
            const bool pathEnds = detail::IsPathSeparator(m_chars[m_length - 1]);
            const bool partBegins = detail::IsPathSeparator(part[0]);
            if (pathEnds && partBegins) {
                ++part;
                --length;
            } else if (!pathEnds && !partBegins) {
                InsertChar(m_length, '\\');
            }
        }
        Append(part, part + length);
    }

    // The path before its last separator; a drive root keeps its separator.
    FixedString GetParentPath() const {
        return FixedString(m_chars, m_chars + detail::ParentPathLength(m_chars, m_length));
    }
    // The part after the last separator (the whole path when there is none).
    FixedString GetFileName() const {
        return FixedString(m_chars + detail::FileNameStart(m_chars, m_length), m_chars + m_length);
    }
    // From the last dot of the file name to the end, dot included; empty when
    // the file name has no dot or ends with it.
    FixedString GetExtension() const {
        const uint32_t dot = detail::ExtensionDot(m_chars, m_length);
        if (dot + 1 >= m_length) return FixedString();
        return FixedString(m_chars + dot, m_chars + m_length);
    }
    // The file name without its extension (a trailing dot is dropped too).
    FixedString GetBaseName() const {
        return FixedString(m_chars + detail::FileNameStart(m_chars, m_length),
                           m_chars + detail::ExtensionDot(m_chars, m_length));
    }
    bool IsAbsolutePath() const { return detail::IsAbsolutePath(m_chars, m_length); }

    // With an extension (leading dot optional): replaces the existing one after
    // its dot, or appends a dot and the extension. With none (null or empty):
    // removes the existing extension and its dot.
    void SetExtension(const char* extension) {
        if (extension != nullptr && extension[0] == '.') ++extension;
        const uint32_t dot = detail::ExtensionDot(m_chars, m_length);
        if (extension == nullptr || extension[0] == '\0') {
            SetLength(dot);
            return;
        }
        if (dot < m_length) {
            SetLength(dot + 1);
        } else {
            InsertChar(m_length, '.');
        }
        Append(extension);
    }

    void NormalizePath() { m_length = detail::NormalizePathChars(m_chars, m_length); }
    FixedString GetNormalizedPath() const {
        FixedString copy(*this);
        copy.NormalizePath();
        return copy;
    }
    // Every slash becomes a backslash; nothing else changes.
    void ConvertSeparators() {
        for (uint32_t i = 0; i < m_length; ++i) {
            if (m_chars[i] == '/') m_chars[i] = '\\';
        }
    }

private:
    // A new string's unused bytes are zero, so records written out whole
    // (as some save formats do) carry no stale memory.
    uint32_t m_length = 0;
    char m_chars[N + 1] = {};
};

using PathString = FixedString<251>;

static_assert(sizeof(FixedString<251>) == 256, "the path string is a 256-byte record");
static_assert(std::is_trivially_copyable_v<FixedString<251>>);
static_assert(std::is_standard_layout_v<FixedString<251>>);

// Normalises the path, then folds every "..": the characters before it lose
// their trailing separator and the directory it cancels, and are joined with
// the characters after it (AppendPath); the search restarts from the
// beginning. Single dots stay. a\b\..\c gives a\c; a\b\..\..\c gives \c.
template <uint32_t N>
void NormalizeDotDot(FixedString<N>& path) {
    path.NormalizePath();
    // Each fold shortens the path by at least one character, so this ends.
    for (uint32_t i = detail::FindDotDot(path.c_str(), path.Length(), 0); i < path.Length();
         i = detail::FindDotDot(path.c_str(), path.Length(), 0)) {
        FixedString<N> left(path.c_str(), path.c_str() + i);
        left = left.GetParentPath();
        left = left.GetParentPath();
        left.AppendPathN(path.c_str() + i + 2, path.Length() - i - 2);
        path = left;
    }
}

// The first string of [first, last) equal to text (same length and bytes), or last.
template <class Iterator>
Iterator FindFixedString(Iterator first, Iterator last, const char* text) {
    for (; first != last; ++first) {
        if (*first == text) return first;
    }
    return last;
}

// A new string holding string followed by text, cut at N.
template <uint32_t N>
FixedString<N> String_Concat(const FixedString<N>& string, const char* text) {
    FixedString<N> result(string);
    result.Append(text);
    return result;
}

} // namespace kyv

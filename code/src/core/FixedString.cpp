#include "core/FixedString.h"

namespace kyv::detail {

namespace {
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
} // namespace

uint32_t ParentPathLength(const char* chars, uint32_t length) {
    uint32_t last = length;
    for (uint32_t i = length; i > 0; --i) {
        if (IsPathSeparator(chars[i - 1])) {
            last = i - 1;
            break;
        }
    }
    // No separator, or the only one is the first character.
    if (last == length || last == 0) return 0;
    // A drive root: c:\dir gives c:\, and c:\ itself has no parent.
    if (last == 2 && chars[1] == ':' && IsAsciiLetter(chars[0])) return length == 3 ? 0 : 3;
    return last;
}

uint32_t FileNameStart(const char* chars, uint32_t length) {
    for (uint32_t i = length; i > 0; --i) {
        if (IsPathSeparator(chars[i - 1])) return i;
    }
    return 0;
}

uint32_t ExtensionDot(const char* chars, uint32_t length) {
    const uint32_t start = FileNameStart(chars, length);
    for (uint32_t i = length; i > start; --i) {
        if (chars[i - 1] == '.') return i - 1;
    }
    return length;
}

bool IsAbsolutePath(const char* chars, uint32_t length) {
    uint32_t i = 0;
    while (i < length && chars[i] == ' ') ++i;
    const uint32_t rest = length - i;
    if (rest >= 3 && IsAsciiLetter(chars[i]) && chars[i + 1] == ':' && IsPathSeparator(chars[i + 2])) return true;
    if (rest >= 2 && chars[i] == '\\' && chars[i + 1] == '\\') return true;
    if (rest >= 2 && chars[i] == '/' && chars[i + 1] == '/') return true;
    return false;
}

uint32_t NormalizePathChars(char* chars, uint32_t length) {
    // Slashes to backslashes and A to Z to lower case; runs of backslashes
    // collapse from the second character on, so a leading pair (a network
    // share) stays.
    uint32_t out = 0;
    for (uint32_t i = 0; i < length; ++i) {
        char c = chars[i];
        if (c == '/') {
            c = '\\';
        } else if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
        if (c == '\\' && out >= 2 && chars[out - 1] == '\\') continue;
        chars[out++] = c;
    }
    // Trailing blanks, then leading blanks (spaces only).
    while (out > 0 && chars[out - 1] == ' ') --out;
    uint32_t lead = 0;
    while (lead < out && chars[lead] == ' ') ++lead;
    if (lead > 0) {
        for (uint32_t i = lead; i < out; ++i) chars[i - lead] = chars[i];
        out -= lead;
    }
    chars[out] = '\0';
    return out;
}

uint32_t FindDotDot(const char* chars, uint32_t length, uint32_t start) {
    for (uint32_t i = start; i + 1 < length; ++i) {
        if (chars[i] == '.' && chars[i + 1] == '.') return i;
    }
    return length;
}

} // namespace kyv::detail

/*
 * Implements bounded copying, comparison, parsing, matching and formatting of zero-terminated
 * strings, plus plain-text clipboard access. The equality tests rest on the three-way comparisons,
 * which treat null as the empty string and yield exactly -1, 0 or 1. The number parsers walk the
 * text once, stop at the first character that does not fit and clamp what is out of range. Every
 * formatting function ends in StrPrintfV, which does the bounding and the error handling. The only
 * state that outlives a call is the per-thread ring of buffers in FormatTempV.
 */
#include "core/StringUtils.h"

#include "platform/window/Clipboard.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kyv {

namespace {

// Works on the unsigned byte and tests A to Z directly, so the result does not depend on the
// locale and bytes from 0x80 up pass through unchanged.
unsigned char LowerByte(const char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b - 'A' + 'a') : b;
}

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// strcmp and strncmp promise only the sign of their result, so this reduces it to -1, 0 or 1.
int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

} // namespace

char* StrCopy(char* destination, size_t size, const char* source) {
    if (destination == nullptr || source == nullptr || size == 0) return nullptr;
    // Reads no further than size - 1 characters, so source needs no terminator within that range.
    // The size test above keeps size - 1 from wrapping.
    const size_t n = ::strnlen(source, size - 1);
    // memmove lets source overlap destination, for instance when text is shifted within one
    // buffer.
    std::memmove(destination, source, n);
    destination[n] = '\0';
    return destination;
}

char* StrCopyN(size_t count, const char* source, char* destination, size_t size) {
    if (destination == nullptr || source == nullptr || size == 0) return nullptr;
    // The smaller limit wins: count 10 with size 4 copies at most 3 characters, and count 0 leaves
    // an empty string.
    const size_t limit = count < size - 1 ? count : size - 1;
    const size_t n = ::strnlen(source, limit);
    std::memmove(destination, source, n);
    destination[n] = '\0';
    return destination;
}

char* StrAppend(char* destination, size_t size, const char* source) {
    if (destination == nullptr || size == 0) return nullptr;
    // The search for the terminator stays within size, so an unterminated destination is refused
    // instead of being read past its end.
    const void* end = std::memchr(destination, '\0', size);
    if (end == nullptr) return nullptr;
    const size_t length = size_t(static_cast<const char*>(end) - destination);
    if (source == nullptr) return destination;
    // Room left after the existing text and the terminator: size 8 holding "abc" takes at most 4
    // more characters. The count is fixed before the move, because the move may overwrite the
    // terminator of a source that lies in the same buffer.
    const size_t n = ::strnlen(source, size - 1 - length);
    std::memmove(destination + length, source, n);
    destination[length + n] = '\0';
    return destination;
}

size_t StrLen(const char* text) { return text != nullptr ? std::strlen(text) : 0; }

bool StrIsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

int StrCmp(const char* a, const char* b) { return Sign(std::strcmp(OrEmpty(a), OrEmpty(b))); }

// SIZE_MAX lifts the count limit, so the loop ends at the first difference or at the common
// terminator.
int StrICmp(const char* a, const char* b) { return StrNICmp(a, SIZE_MAX, b); }

int StrNCmp(const char* a, size_t count, const char* b) {
    if (count == 0 || (a == nullptr && b == nullptr)) return 0;
    return Sign(std::strncmp(OrEmpty(a), OrEmpty(b), count));
}

int StrNICmp(const char* a, size_t count, const char* b) {
    a = OrEmpty(a);
    b = OrEmpty(b);
    for (size_t i = 0; i < count; ++i) {
        const unsigned char ca = LowerByte(a[i]);
        const unsigned char cb = LowerByte(b[i]);
        // A string that ends early supplies a 0 here, which is below every other unsigned byte, so
        // a prefix sorts before the longer text.
        if (ca != cb) return ca < cb ? -1 : 1;
        // Both bytes are equal at this point, so a 0 means both strings have ended and reading on
        // would pass their terminators.
        if (ca == 0) break;
    }
    return 0;
}

bool StrEqual(const char* a, const char* b) { return StrCmp(a, b) == 0; }
bool StrNEqual(const char* a, const char* b, size_t count) { return StrNCmp(a, count, b) == 0; }
bool StrIEqual(const char* a, const char* b) { return StrICmp(a, b) == 0; }
bool StrNIEqual(const char* a, const char* b, size_t count) { return StrNICmp(a, count, b) == 0; }

const char* StrFind(const char* text, const char* pattern) {
    if (text == nullptr || pattern == nullptr) return nullptr;
    // Null is not taken as empty here, but an empty pattern is found at the start of text.
    return std::strstr(text, pattern);
}

int32_t StrToInt(const char* text) {
    if (text == nullptr) return 0;
    while (IsSpace(*text)) ++text;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    // Accumulate the magnitude, saturating just past the int range.
    int64_t magnitude = 0;
    for (; IsDigit(*text); ++text) {
        magnitude = magnitude * 10 + (*text - '0');
        // The clamp to 2147483648 runs after every digit, so the 64-bit product cannot overflow
        // however long the number is. That value is kept because its negation is exactly
        // INT32_MIN; without a minus sign it is lowered to INT32_MAX below.
        if (magnitude > int64_t(INT32_MAX) + 1) magnitude = int64_t(INT32_MAX) + 1;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX) return INT32_MAX;
    return int32_t(value);
}

uint32_t StrToUInt(const char* text) {
    if (text == nullptr) return 0;
    while (IsSpace(*text)) ++text;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    uint32_t base = 10;
    if (text[0] == '0') {
        // The prefix counts only when a hexadecimal digit follows. "0x1F" gives 31, while "0xg" is
        // read as octal, yielding 0 and stopping at the x.
        const bool hexDigitFollows = (text[1] == 'x' || text[1] == 'X') &&
                                     (IsDigit(text[2]) || (LowerByte(text[2]) >= 'a' && LowerByte(text[2]) <= 'f'));
        if (hexDigitFollows) {
            base = 16;
            text += 2;
        } else {
            base = 8;
        }
    }
    uint64_t value = 0;
    bool overflow = false;
    for (;; ++text) {
        uint32_t digit;
        const unsigned char c = LowerByte(*text);
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            break;
        }
        // Ends the number at a digit the base lacks: "12a" stops at the a in base 10, and "018"
        // stops at the 8 in base 8 and gives 1.
        if (digit >= base) break;
        value = value * base + digit;
        if (value > UINT32_MAX) {
            overflow = true;
            // Holding value at the 32-bit maximum keeps the next multiplication within 64 bits,
            // while the flag remembers the overflow.
            value = UINT32_MAX;
        }
    }
    // Overflow is settled before the sign, so a negated number that is too large also gives
    // 0xFFFFFFFF.
    if (overflow) return UINT32_MAX;
    const uint32_t result = uint32_t(value);
    // Unsigned negation wraps modulo 2^32, so "-1" gives 4294967295.
    return negative ? uint32_t(0u - result) : result;
}

// A state machine gathers sign, digits and exponent, and the power of ten is applied once at the
// end. "-1.5e2" collects sign -1, value 1 + 5 * 0.1 and exponent 2, giving -150. Leading white
// space is not skipped: it makes the result 0, unlike in the integer parsers.
float StrToFloat(const char* text) {
    if (text == nullptr) return 0.0f;
    enum class State { Start, Integer, Fraction, Exponent, Done };
    State state = State::Start;
    float sign = 1.0f;
    float value = 0.0f;
    float weight = 0.1f;
    int exponentSign = 1;
    int exponent = 0;
    for (const char* p = text; state != State::Done; ++p) {
        const char c = *p;
        switch (state) {
        case State::Start:
            if (c == '-' || c == '+') {
                sign = c == '-' ? -1.0f : 1.0f;
                state = State::Integer;
            } else if (c == '.') {
                state = State::Fraction;
            } else if (IsDigit(c)) {
                value = float(c - '0');
                state = State::Integer;
            } else {
                return 0.0f;
            }
            break;
        case State::Integer:
            if (IsDigit(c)) {
                value = value * 10.0f + float(c - '0');
            } else if (c == '.') {
                state = State::Fraction;
            } else if (c == 'e' || c == 'E') {
                state = State::Exponent;
            } else {
                state = State::Done;
            }
            break;
        case State::Fraction:
            if (IsDigit(c)) {
                value += float(c - '0') * weight;
                weight *= 0.1f;
            } else if (c == 'e' || c == 'E') {
                state = State::Exponent;
            } else {
                state = State::Done;
            }
            break;
        case State::Exponent: {
            // The whole exponent is consumed in this one visit through a separate pointer. With no
            // digits after the e the exponent stays 0, so "2e" gives 2.
            const char* q = p;
            if (*q == '-' || *q == '+') exponentSign = *q++ == '-' ? -1 : 1;
            // Digits accumulate; beyond any float's range the value no longer
            // changes, so the exponent stops growing there.
            for (; IsDigit(*q); ++q) {
                if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
            }
            state = State::Done;
            break;
        }
        case State::Done:
            break;
        }
    }
    // Zero returns early, keeping its sign, because a huge exponent makes the power infinite and
    // zero times infinity is not a number.
    if (value == 0.0f) return sign * 0.0f;
    // Scaling in double lets a result beyond the float range be detected below and turned into a
    // signed infinity before the narrowing.
    const double scaled = double(sign * value) * std::pow(10.0, double(exponentSign * exponent));
    if (scaled > double(FLT_MAX)) return HUGE_VALF;
    if (scaled < -double(FLT_MAX)) return -HUGE_VALF;
    return float(scaled);
}

bool StrIsTrue(const char* text) {
    if (text == nullptr) return false;
    return StrIEqual(text, "1") || StrIEqual(text, "true") || StrIEqual(text, "yes");
}

bool StrIsNumber(const char* text) {
    if (text == nullptr) return false;
    // Only a minus is accepted and no exponent, so "+1" and "1e5" are rejected although StrToFloat
    // reads both.
    if (*text == '-') ++text;
    bool seenDot = false;
    for (; *text != '\0'; ++text) {
        if (*text == '.') {
            if (seenDot) return false;
            seenDot = true;
        } else if (!IsDigit(*text)) {
            return false;
        }
    }
    return true;
}

bool StrMatchWildcard(const char* pattern, const char* text) {
    if (pattern == nullptr || text == nullptr) return false;
    // Greedy match with one backtrack point: the most recent "*".
    const char* starPattern = nullptr;
    const char* starText = nullptr;
    while (*text != '\0') {
        // The star is tested before the literal comparison, so a "*" in text cannot use up the
        // wildcard.
        if (*pattern == '*') {
            starPattern = ++pattern;
            starText = text;
        } else if (*pattern == '?' || *pattern == *text) {
            ++pattern;
            ++text;
        } else if (starPattern != nullptr) {
            // Lets the last star swallow one more character and retries. With "a*bc" on "abbc",
            // the star first matches nothing, c fails against the second b, and the retry from
            // there matches "bc". Earlier stars need no retry, since the latest one can absorb
            // whatever they would have.
            pattern = starPattern;
            text = ++starText;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

char* IntToString(int32_t value, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return nullptr;
    char digits[kIntToStringSize];
    size_t n = 0;
    // Work on the magnitude as unsigned so that INT32_MIN needs no negation.
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    do {
        // Digits come out lowest first and the sign goes last, so the copy below runs backwards:
        // -42 is stored as "24-". With size 3 the output is cut to "-4".
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[n++] = '-';
    size_t out = 0;
    while (n > 0 && out + 1 < size) buffer[out++] = digits[--n];
    buffer[out] = '\0';
    return buffer;
}

// Runs for length bytes and does not stop at a terminator, so length must not exceed the memory at
// text.
void StrToLowerPath(char* text, size_t length) {
    if (text == nullptr) return;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '/') {
            text[i] = '\\';
        } else {
            text[i] = char(LowerByte(text[i]));
        }
    }
}

int StrPrintfV(char* buffer, size_t size, const char* format, va_list args) {
    if (buffer == nullptr || format == nullptr || size == 0) return -1;
    const int written = std::vsnprintf(buffer, size, format, args);
    if (written < 0) {
        buffer[0] = '\0';
        return -1;
    }
    // vsnprintf returns the length the full text would have had. For 20 characters and size 8 the
    // result is therefore lowered to 7, the number actually stored.
    return size_t(written) < size ? written : int(size - 1);
}

int StrPrintf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = StrPrintfV(buffer, size, format, args);
    va_end(args);
    return result;
}

void FormatToBuffer256(char* buffer, const char* format, ...) {
    if (buffer == nullptr || format == nullptr) return;
    va_list args;
    va_start(args, format);
    StrPrintfV(buffer, kFormatBuffer256Size, format, args);
    va_end(args);
    // Byte 255 is written even for short text, so buffer must really have 256 bytes.
    buffer[kFormatBuffer256Size - 1] = '\0';
}

const char* FormatTempV(const char* format, va_list args) {
    thread_local char t_buffers[kFormatTempBuffers][kFormatTempSize];
    thread_local int t_next = 0;
    char* buffer = t_buffers[t_next];
    // The ring advances before formatting, and slot 15 is followed by slot 0. Earlier results can
    // thus serve as arguments as long as their slot is not the one being filled.
    t_next = (t_next + 1) % kFormatTempBuffers;
    // Emptied first, so a null format returns "" and not the text of an older call.
    buffer[0] = '\0';
    if (format != nullptr) StrPrintfV(buffer, kFormatTempSize, format, args);
    return buffer;
}

const char* FormatTemp(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const char* result = FormatTempV(format, args);
    va_end(args);
    return result;
}

bool SetClipboardText(const char* text) {
    if (text == nullptr) return false;
    return os::SetClipboardPlainText(text);
}

bool GetClipboardText(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return false;
    // Read into scratch first so that a failed read leaves the buffer as it was.
    char scratch[4096];
    if (size <= sizeof(scratch)) {
        if (!os::GetClipboardPlainText(scratch, size)) return false;
        StrCopy(buffer, size, scratch);
        return true;
    }
    return os::GetClipboardPlainText(buffer, size);
}

} // namespace kyv

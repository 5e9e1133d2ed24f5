#pragma once
// Helpers on zero-terminated strings: bounded copies, comparisons that accept
// null (null equals the empty string), number parsing, boolean words,
// wildcard matching, bounded formatting with rotating scratch buffers, and
// the clipboard's plain text. Comparisons are byte-wise unsigned; case
// folding covers the letters A to Z only.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace kyv {

// Copies at most size - 1 characters and a terminator. Null (nothing done)
// when an argument is null or size is 0; otherwise destination.
char* StrCopy(char* destination, size_t size, const char* source);
// As StrCopy, also stopping after count characters.
char* StrCopyN(size_t count, const char* source, char* destination, size_t size);
// Appends source after the existing text, keeping the total below size and
// terminated. Null when destination is null, size is 0 or the destination
// holds no terminator within size; a null source appends nothing.
char* StrAppend(char* destination, size_t size, const char* source);

size_t StrLen(const char* text);   // 0 for null
bool StrIsEmpty(const char* text); // true for null or ""

// Three-way comparisons (negative, zero, positive).
int StrCmp(const char* a, const char* b);
int StrICmp(const char* a, const char* b);
// At most count characters; 0 when count is 0 or both are null.
int StrNCmp(const char* a, size_t count, const char* b);
int StrNICmp(const char* a, size_t count, const char* b);

bool StrEqual(const char* a, const char* b);
bool StrNEqual(const char* a, const char* b, size_t count);
bool StrIEqual(const char* a, const char* b);
bool StrNIEqual(const char* a, const char* b, size_t count);

// First occurrence of pattern in text (case-sensitive), or null.
const char* StrFind(const char* text, const char* pattern);

// Decimal as atoi (leading white space, optional sign); out-of-range values
// saturate at the int range. 0 for null.
int32_t StrToInt(const char* text);
// As strtoul with base 0 on a 32-bit unsigned long: "0x" reads hexadecimal, a
// leading 0 octal; a "-" negates modulo 2^32; overflow gives 0xFFFFFFFF.
// 0 for null.
uint32_t StrToUInt(const char* text);
// Optional sign, digits, optional fraction and optional signed exponent,
// stopping at the first other character; 0 for null or no number.
float StrToFloat(const char* text);
// "1", "true" or "yes", ignoring case; false for null.
bool StrIsTrue(const char* text);
// An optional "-" followed by digits with at most one "." ("" and "-" count);
// false for null.
bool StrIsNumber(const char* text);
// "*" matches any run of characters (also empty), "?" any one character;
// case-sensitive. False when either is null.
bool StrMatchWildcard(const char* pattern, const char* text);

// Decimal text of value with a leading "-" for negatives (INT32_MIN
// included), cut to size - 1 characters and terminated. Null when buffer is
// null or size is 0; otherwise buffer. 12 bytes always suffice.
constexpr size_t kIntToStringSize = 12;
char* IntToString(int32_t value, char* buffer, size_t size);
template <size_t S>
char* IntToString(int32_t value, char (&buffer)[S]) {
    return IntToString(value, buffer, S);
}

// Letters A to Z to lower case and slashes to backslashes over length bytes.
void StrToLowerPath(char* text, size_t length);

// Bounded formatted print, always terminated. Returns the number of
// characters written (cut at size - 1), or -1 for a null buffer or format,
// a size of 0 or a formatting error.
int StrPrintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int StrPrintfV(char* buffer, size_t size, const char* format, va_list args);

// Formats into a 256-byte buffer: at most 255 characters, and byte 255 is
// always 0. Nothing is formatted for a null buffer or format.
constexpr size_t kFormatBuffer256Size = 256;
void FormatToBuffer256(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Formats into the next of 16 rotating 1024-byte buffers (at most 1023
// characters) and returns it; the text stays valid until 16 further calls on
// the same thread (each thread has its own ring). A null format gives "".
constexpr int kFormatTempBuffers = 16;
constexpr size_t kFormatTempSize = 1024;
const char* FormatTemp(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* FormatTempV(const char* format, va_list args);

// Puts text on the clipboard as plain text; false when that failed (also for
// null text or while no video subsystem is up).
bool SetClipboardText(const char* text);
// Copies the clipboard's plain text into buffer (cut to size - 1 and
// terminated). Does nothing and answers false when the buffer is null, size
// is 0, or the clipboard cannot be read or holds no text.
bool GetClipboardText(char* buffer, size_t size);

} // namespace kyv

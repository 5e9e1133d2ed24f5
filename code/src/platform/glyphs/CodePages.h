#pragma once
// Code pages and character sets: the Windows code page of each GDI
// character-set id and back, and conversions between code-page text and
// UTF-16 through the C library's iconv.
//
// Limits: the code pages listed in CodePages.cpp (the character-set pages,
// 437, UTF-8 65001 and UTF-16LE 1200); others fail. Conversions replace an
// invalid or unmappable sequence with '?' and go on.
//
// Thread rule: any thread (every call opens its own iconv descriptor).
#include <cstddef>
#include <cstdint>

namespace kyv::glyphs {

inline constexpr int32_t kCharsetAnsi = 0;
inline constexpr int32_t kCharsetDefault = 1;
inline constexpr int32_t kCharsetSymbol = 2;
inline constexpr int32_t kCharsetShiftJis = 128;
inline constexpr int32_t kCharsetHangul = 129;
inline constexpr int32_t kCharsetJohab = 130;
inline constexpr int32_t kCharsetGb2312 = 134;
inline constexpr int32_t kCharsetChineseBig5 = 136;
inline constexpr int32_t kCharsetGreek = 161;
inline constexpr int32_t kCharsetTurkish = 162;
inline constexpr int32_t kCharsetVietnamese = 163;
inline constexpr int32_t kCharsetHebrew = 177;
inline constexpr int32_t kCharsetArabic = 178;
inline constexpr int32_t kCharsetBaltic = 186;
inline constexpr int32_t kCharsetRussian = 204;
inline constexpr int32_t kCharsetThai = 222;
inline constexpr int32_t kCharsetEastEurope = 238;
inline constexpr int32_t kCharsetOem = 255;

inline constexpr int32_t kCodePageUtf8 = 65001;

// The character set whose code page this is; -1 when none (DEFAULT and
// SYMBOL have no code page of their own).
int32_t CharsetFromCodePage(int32_t codePage);
// The code page of a character set; -1 when none (DEFAULT, SYMBOL, unknown).
int32_t CodePageFromCharset(int32_t charset);
// True for the pages with more than one byte per character (932, 936, 949,
// 950, 1361, 65001).
bool IsMultiByteCodePage(int32_t codePage);
// True when the code page can be converted (it has an iconv name).
bool IsKnownCodePage(int32_t codePage);

// Converts inLen bytes of code-page text into out, which holds outCap units
// including the terminator. Returns the number of units written before the
// terminator. out is always terminated when outCap > 0 and never written past
// outCap; input that does not fit is cut at a whole character. An unknown
// code page gives an empty result (returns 0).
size_t CodePageToUtf16(int32_t codePage, const char* in, size_t inLen, char16_t* out, size_t outCap);
// The reverse: inLen UTF-16 units into code-page bytes, same rules (out
// holds outCap bytes including the terminator).
size_t Utf16ToCodePage(int32_t codePage, const char16_t* in, size_t inLen, char* out, size_t outCap);

// The Unicode character of one byte of a code page; 0 when the byte has no
// character on its own (unassigned, or a lead byte of a multi-byte page) or
// the page is unknown. Single-byte characters of multi-byte pages (ASCII,
// the half-width katakana of 932) map as usual.
char32_t CodePageByteToUnicode(int32_t codePage, uint8_t byte);
// The same for all 256 bytes at once (one iconv descriptor). False (table all
// 0) for an unknown code page.
bool CodePageByteTable(int32_t codePage, char32_t (&table)[256]);

} // namespace kyv::glyphs

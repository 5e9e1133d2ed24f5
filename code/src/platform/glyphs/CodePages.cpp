#include "platform/glyphs/CodePages.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace kyv::glyphs {

namespace {

struct CharsetRow {
    int32_t charset;
    int32_t codePage;
};

constexpr CharsetRow kCharsetRows[] = {
    {kCharsetAnsi, 1252},    {kCharsetShiftJis, 932}, {kCharsetHangul, 949},
    {kCharsetJohab, 1361},   {kCharsetGb2312, 936},   {kCharsetChineseBig5, 950},
    {kCharsetGreek, 1253},   {kCharsetTurkish, 1254}, {kCharsetVietnamese, 1258},
    {kCharsetHebrew, 1255},  {kCharsetArabic, 1256},  {kCharsetBaltic, 1257},
    {kCharsetRussian, 1251}, {kCharsetThai, 874},     {kCharsetEastEurope, 1250},
    {kCharsetOem, 437},
};

struct CodePageName {
    int32_t codePage;
    const char* iconvName;
};

constexpr CodePageName kCodePageNames[] = {
    {437, "CP437"},   {874, "CP874"},     {932, "CP932"},           {936, "CP936"},   {949, "CP949"},
    {950, "BIG5"},    {1200, "UTF-16LE"}, {1250, "CP1250"},         {1251, "CP1251"}, {1252, "CP1252"},
    {1253, "CP1253"}, {1254, "CP1254"},   {1255, "CP1255"},         {1256, "CP1256"}, {1257, "CP1257"},
    {1258, "CP1258"}, {1361, "JOHAB"},    {kCodePageUtf8, "UTF-8"},
};

const char* IconvName(int32_t codePage) {
    for (const CodePageName& row : kCodePageNames)
        if (row.codePage == codePage) return row.iconvName;
    return nullptr;
}

// Closes the descriptor on every path.
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (IsOpen()) iconv_close(m_cd);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool IsOpen() const { return m_cd != iconv_t(-1); }
    iconv_t Get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Converts in (inBytes) into out (outBytes of room, the terminator excluded
// by the caller), replacing each invalid or unmappable input unit of
// inUnit bytes with the replacement bytes. Returns the bytes written; stops
// at a whole character when out fills up.
size_t ConvertReplacing(iconv_t cd, const char* in, size_t inBytes, size_t inUnit, char* out, size_t outBytes,
                        const char* replacement, size_t replacementBytes) {
    char* inPtr = const_cast<char*>(in);
    char* outPtr = out;
    size_t inLeft = inBytes;
    size_t outLeft = outBytes;
    while (inLeft > 0) {
        size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        if (result != size_t(-1)) break;
        const int error = errno;
        if (error == E2BIG) break;
        // EILSEQ (invalid or unmappable): one replacement, skip one input
        // unit, reset the shift state. EINVAL (a sequence cut by the end of
        // the input): one replacement for the rest.
        if (outLeft < replacementBytes) break;
        std::memcpy(outPtr, replacement, replacementBytes);
        outPtr += replacementBytes;
        outLeft -= replacementBytes;
        if (error != EILSEQ) break;
        size_t skip = inLeft < inUnit ? inLeft : inUnit;
        inPtr += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush a stateful encoding's closing sequence when there is room.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    return size_t(outPtr - out);
}

} // namespace

int32_t CharsetFromCodePage(int32_t codePage) {
    for (const CharsetRow& row : kCharsetRows)
        if (row.codePage == codePage) return row.charset;
    return -1;
}

int32_t CodePageFromCharset(int32_t charset) {
    for (const CharsetRow& row : kCharsetRows)
        if (row.charset == charset) return row.codePage;
    return -1;
}

bool IsMultiByteCodePage(int32_t codePage) {
    switch (codePage) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 1361:
    case kCodePageUtf8:
        return true;
    default:
        return false;
    }
}

bool IsKnownCodePage(int32_t codePage) {
    return IconvName(codePage) != nullptr;
}

size_t CodePageToUtf16(int32_t codePage, const char* in, size_t inLen, char16_t* out, size_t outCap) {
    if (!out || outCap == 0) return 0;
    out[0] = 0;
    const char* name = IconvName(codePage);
    if (!name || !in || inLen == 0) return 0;
    IconvHandle cd("UTF-16LE", name);
    if (!cd.IsOpen()) return 0;
    const char16_t question = u'?';
    size_t bytes = ConvertReplacing(cd.Get(), in, inLen, 1, reinterpret_cast<char*>(out),
                                    (outCap - 1) * sizeof(char16_t), reinterpret_cast<const char*>(&question),
                                    sizeof(question));
    size_t units = bytes / sizeof(char16_t);
    // A surrogate pair cut by the end of the room would leave half a character.
    if (units > 0 && out[units - 1] >= 0xD800 && out[units - 1] <= 0xDBFF) --units;
    out[units] = 0;
    return units;
}

size_t Utf16ToCodePage(int32_t codePage, const char16_t* in, size_t inLen, char* out, size_t outCap) {
    if (!out || outCap == 0) return 0;
    out[0] = 0;
    const char* name = IconvName(codePage);
    if (!name || !in || inLen == 0) return 0;
    IconvHandle cd(name, "UTF-16LE");
    if (!cd.IsOpen()) return 0;
    size_t bytes = ConvertReplacing(cd.Get(), reinterpret_cast<const char*>(in), inLen * sizeof(char16_t),
                                    sizeof(char16_t), out, outCap - 1, "?", 1);
    out[bytes] = 0;
    return bytes;
}

namespace {

// One byte through an open descriptor into UTF-32LE; 0 when it has no
// character of its own.
char32_t ConvertOneByte(iconv_t cd, uint8_t byte) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in = char(byte);
    char* inPtr = &in;
    size_t inLeft = 1;
    uint8_t outBytes[16] = {};
    char* outPtr = reinterpret_cast<char*>(outBytes);
    size_t outLeft = sizeof(outBytes);
    // A lead byte of a multi-byte page is an incomplete sequence: no character.
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1)) return 0;
    // Pages that compose (1255, 1258) hold a base letter back until flushed.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    if (sizeof(outBytes) - outLeft != 4) return 0; // one byte, one character
    return char32_t(outBytes[0]) | char32_t(outBytes[1]) << 8 | char32_t(outBytes[2]) << 16 |
           char32_t(outBytes[3]) << 24;
}

} // namespace

char32_t CodePageByteToUnicode(int32_t codePage, uint8_t byte) {
    const char* name = IconvName(codePage);
    if (!name) return 0;
    IconvHandle cd("UTF-32LE", name);
    if (!cd.IsOpen()) return 0;
    return ConvertOneByte(cd.Get(), byte);
}

bool CodePageByteTable(int32_t codePage, char32_t (&table)[256]) {
    for (char32_t& value : table) value = 0;
    const char* name = IconvName(codePage);
    if (!name) return false;
    IconvHandle cd("UTF-32LE", name);
    if (!cd.IsOpen()) return false;
    for (int i = 0; i < 256; ++i) table[i] = ConvertOneByte(cd.Get(), uint8_t(i));
    return true;
}

} // namespace kyv::glyphs

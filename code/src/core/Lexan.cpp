// The Lexan tokenizer: pools, source records, the raw scanner, token values
// and the reading operations built on ReadToken.
#include "core/Lexan.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/FileServer.h"
#include "core/LexanInternal.h"
#include "core/Log.h"
#include "core/MemoryHeap.h"
#include "core/ReadBuffers.h"

namespace kyv {

// ---------------------------------------------------------------------------
// Pools

namespace {

// Turns text into tokens that point into it instead of copying it. Scan cuts one token from the
// top of a stack of sources; ReadRawToken returns a pushed-back token first and goes down to the
// source below when one ends. Since tokens are only pointers, the text of a finished file is kept
// until DropAll, while the space of an expansion is given back at once. An error marks the top
// source as failed, which stops reading until the next load. Records and work buffers come from
// four pools shared by the Lexan objects, so DropAll has to return them before FreePools runs.
constexpr size_t kBlockHeader = 16; // the link to the next block, padded

LexanPool g_sourcePool(sizeof(LexanSource), 32 * 1024);
// One block has room for four macros, each size rounded up to a multiple of 16: 100 bytes would
// count as 112.
LexanPool g_macroPool(sizeof(LexanMacro), 4 * ((sizeof(LexanMacro) + 15) & ~size_t(15)));
LexanPool g_expansionPool(kLexanExpansionBufferSize, 64 * 1024);
LexanPool g_bodyPool(kLexanBodyBufferSize, 16 * 1024);

// The default loader; it fails while no file server exists.
bool FileServerLoader(const char* name, void** buffer, uint32_t* size) {
    FileServer* server = GetFileServer();
    return server != nullptr && server->LoadFile(name, buffer, size, nullptr);
}

Lexan::FileLoader g_fileLoader = &FileServerLoader;

} // namespace

LexanPool& LexanSourcePool() {
    return g_sourcePool;
}
LexanPool& LexanMacroPool() {
    return g_macroPool;
}
LexanPool& LexanExpansionPool() {
    return g_expansionPool;
}
LexanPool& LexanBodyPool() {
    return g_bodyPool;
}

// Adds one block and threads its items onto the free list. The caller must hold m_lock, as Alloc
// does.
bool LexanPool::Grow() {
    MemoryHeap* heap = GetGlobalHeap();
    if (heap == nullptr) return false;
    char* block = static_cast<char*>(heap->Alloc(kBlockHeader + m_blockSize, __FILE__, __LINE__, nullptr));
    if (block == nullptr) return false;
    *reinterpret_cast<void**>(block) = m_blocks;
    m_blocks = block;
    ++m_blockCount;
    const size_t count = m_blockSize / m_itemSize;
    char* items = block + kBlockHeader;
    // Linking from the last item to the first leaves item 0 at the head, so a new block is handed
    // out in rising address order.
    for (size_t i = count; i-- > 0;) {
        void* item = items + i * m_itemSize;
        *static_cast<void**>(item) = m_free;
        m_free = item;
    }
    return true;
}

void* LexanPool::Alloc() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_free == nullptr && !Grow()) {
        KYV_LOG_ERROR("Lexan: out of memory for a %zu-byte pool item", m_itemSize);
        return nullptr;
    }
    void* item = m_free;
    // The first bytes of a free item hold the link to the next one. An item therefore has to be at
    // least as large as a pointer, and its old content is lost once it is freed.
    m_free = *static_cast<void**>(item);
    return item;
}

void LexanPool::Free(void* item) {
    if (item == nullptr) return;
    std::lock_guard<std::mutex> guard(m_lock);
    *static_cast<void**>(item) = m_free;
    m_free = item;
}

// Blocks go back whole, whether or not their items are in use, so pointers from Alloc are dead
// afterwards. The pool itself stays usable, since the next Alloc grows it from nothing.
void LexanPool::FreeAll() {
    std::lock_guard<std::mutex> guard(m_lock);
    MemoryHeap* heap = GetGlobalHeap();
    while (m_blocks != nullptr) {
        void* next = *static_cast<void**>(m_blocks);
        if (heap != nullptr) heap->Free(m_blocks);
        m_blocks = next;
    }
    m_free = nullptr;
    m_blockCount = 0;
}

bool Lexan::InitPools() {
    LexanPool* pools[] = {&g_sourcePool, &g_macroPool, &g_expansionPool, &g_bodyPool};
    bool ok = true;
    for (LexanPool* pool : pools) {
        // A pool that already has a block is left alone, so repeated calls are harmless. Free
        // ignores the null that a failed Alloc returns.
        if (pool->GetBlockCount() == 0) {
            void* item = pool->Alloc(); // grows by one block
            pool->Free(item);
            ok = ok && item != nullptr;
        }
    }
    return ok;
}

void Lexan::FreePools() {
    g_sourcePool.FreeAll();
    g_macroPool.FreeAll();
    g_expansionPool.FreeAll();
    g_bodyPool.FreeAll();
}

void Lexan::SetFileLoader(FileLoader loader) {
    // Null brings the default back. ReleaseSource gives a loaded buffer to ReadBuffers::Free, so a
    // loader has to supply buffers that can be released that way.
    g_fileLoader = loader != nullptr ? loader : &FileServerLoader;
}

Lexan::FileLoader Lexan::GetFileLoader() {
    return g_fileLoader;
}

// ---------------------------------------------------------------------------
// Source records

bool LexanSource::InitFromMemory(const void* data, size_t size, const char* name, uint32_t flags) {
    // The text is not copied: it must stay in place as long as tokens from it are used. m_buffer
    // is set to null below, so the memory remains the caller's unless m_buffer is filled in
    // afterwards.
    if (data == nullptr || size == 0 || name == nullptr) return false;
    m_start = static_cast<const char*>(data);
    m_pos = m_start;
    m_end = m_start + size;
    m_buffer = nullptr;
    m_line = 1;
    m_failed = false;
    m_hasPushed = false;
    m_isExpansion = false;
    m_isInclude = false;
    m_flags = flags;
    m_expansionOffset = 0;
    m_pushed = LexanToken();
    m_below = nullptr;
    m_name = name;
    return true;
}

// Takes characters straight from m_pos without going through Scan, so comment marks and quotes
// come out as ordinary text.
const char* LexanSource::ReadLine(PathString& out) {
    out.Clear();
    char* chars = out.Data();
    uint32_t length = 0;
    const char* p = m_pos;
    while (p < m_end && *p != '\n') {
        const unsigned char c = static_cast<unsigned char>(*p++);
        // Control characters, a carriage return among them, and codes above 127 become blanks.
        // Characters beyond the capacity are dropped but still consumed, so the next read begins
        // on the next line.
        if (length < PathString::kCapacity) chars[length++] = (c < 32 || c > 127) ? ' ' : char(c);
    }
    if (p < m_end) {
        ++p; // the line feed
        ++m_line;
    }
    m_pos = p;
    out.SetLength(length);
    return out.c_str();
}

// ---------------------------------------------------------------------------
// Character classes

namespace {

enum : uint8_t {
    kBlank = 1,     // codes 1 to 32
    kDigit = 2,     // 0-9
    kAlpha = 4,     // letters and '_'
    kPathChar = 8,  // further name characters with path names: ! - . / backslash
    kPathStart = 16, // further first characters with path names: ! . / backslash
    kHex = 32,      // hexadecimal digits
};

// Built at compile time and indexed by the unsigned character code. Zero and the codes from 127 up
// keep class 0, so they are neither blanks nor part of a name or number.
struct CharClasses {
    uint8_t c[256] = {};
    constexpr CharClasses() {
        for (int i = 1; i <= 32; ++i) c[i] = kBlank;
        for (int i = '0'; i <= '9'; ++i) c[i] = kDigit | kHex;
        for (int i = 'a'; i <= 'z'; ++i) c[i] = kAlpha;
        for (int i = 'A'; i <= 'Z'; ++i) c[i] = kAlpha;
        // The hex bit is or-ed in after the letters are set; the loops above assign, and running
        // them later would wipe it out.
        for (int i = 'a'; i <= 'f'; ++i) c[i] |= kHex;
        for (int i = 'A'; i <= 'F'; ++i) c[i] |= kHex;
        c[int('_')] = kAlpha;
        c[int('!')] = kPathChar | kPathStart;
        c[int('-')] = kPathChar;
        c[int('.')] = kPathChar | kPathStart;
        c[int('/')] = kPathChar | kPathStart;
        c[int('\\')] = kPathChar | kPathStart;
    }
};

constexpr CharClasses kClasses;

inline uint8_t ClassOf(char c) {
    return kClasses.c[static_cast<unsigned char>(c)];
}
inline bool IsDigit(char c) {
    return (ClassOf(c) & kDigit) != 0;
}
inline bool IsHexDigit(char c) {
    return (ClassOf(c) & kHex) != 0;
}
inline int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// Punctuation, longest first.
constexpr const char* kPunct3[] = {">>=", "<<="};
constexpr const char* kPunct2[] = {"+=", "-=", "*=", "/=", "%=", "++", "--", "&=", "|=",
                                   "^=", ">>", "<<", ">=", "<=", "==", "!=", "&&", "||"};
constexpr const char kPunct1[] = "=+-*/%&|^~!><{}()[];:#,$";

// Length of the punctuation at p (0 when none matches).
int MatchPunctuation(const char* p, const char* end) {
    // Trying the longer forms first makes ">>=" one token instead of ">>" and "=". The count of
    // characters left keeps the compares inside the text.
    const size_t left = size_t(end - p);
    if (left >= 3) {
        for (const char* s : kPunct3) {
            if (p[0] == s[0] && p[1] == s[1] && p[2] == s[2]) return 3;
        }
    }
    if (left >= 2) {
        for (const char* s : kPunct2) {
            if (p[0] == s[0] && p[1] == s[1]) return 2;
        }
    }
    // strchr also finds the terminating zero of its string, so a zero character has to be ruled
    // out first.
    return (p[0] != 0 && std::strchr(kPunct1, p[0]) != nullptr) ? 1 : 0;
}

} // namespace

// The raw scanner of the top source: 1 with a token, 0 at the end of the text,
// -1 after an error (reported through Lexan::Error).
struct LexanInternals {
    static int Scan(Lexan& lexan, LexanSource& s, LexanToken& out);
};

// Skips what lies before the token, then chooses its form by the first character. m_pos moves
// behind the token only on success; after an error it stays at the token's start.
int LexanInternals::Scan(Lexan& lexan, LexanSource& s, LexanToken& out) {
    const char* p = s.m_pos;
    const char* const end = s.m_end;
    uint32_t lines = 0;

    // Blanks, line continuations and comments.
    for (;;) {
        while (p < end && (ClassOf(*p) & kBlank)) {
            if (*p == '\n') ++lines;
            ++p;
        }
        // A zero byte ends the text just as its real end does. Moving m_pos to the end makes later
        // calls return 0 too.
        if (p >= end || *p == 0) {
            s.m_pos = end;
            s.m_line = uint16_t(s.m_line + lines);
            return 0;
        }
        const char c = *p;
        if (c == '\\') {
            // The joined line feed is not added to lines, so the next token still counts as part
            // of the same line.
            if (p + 1 < end && p[1] == '\n') {
                p += 2;
                continue;
            }
            if (p + 2 < end && p[1] == '\r' && p[2] == '\n') {
                p += 3;
                continue;
            }
            break;
        }
        if (c == '/' && p + 1 < end) {
            if (p[1] == '/') {
                p += 2;
                // Stops at the line feed and not behind it, so the blank loop counts it and the
                // next token is seen to start a new line.
                const void* lf = std::memchr(p, '\n', size_t(end - p));
                p = lf ? static_cast<const char*>(lf) : end;
                continue;
            }
            if (p[1] == '*') {
                p += 2;
                for (;;) {
                    // The closing mark takes two characters. An unclosed comment swallows the rest
                    // of the text, which then ends without an error.
                    if (p + 1 >= end) {
                        s.m_line = uint16_t(s.m_line + lines);
                        s.m_pos = end;
                        lexan.Warning("incomplete comments");
                        return 0;
                    }
                    if (p[0] == '*' && p[1] == '/') {
                        p += 2;
                        break;
                    }
                    if (*p == '\n') ++lines;
                    ++p;
                }
                continue;
            }
        }
        break;
    }

    s.m_line = uint16_t(s.m_line + lines);
    s.m_pos = p; // errors name the token's line
    out.m_line = s.m_line;
    // The line-based readers depend on this count: 0 means that the token continues the current
    // line.
    out.m_newlines = uint16_t(lines);

    const char c = *p;
    const uint8_t cls = ClassOf(c);
    const bool pathNames = (s.m_flags & LEXAN_PATH_NAMES) != 0;

    // Numbers.
    if ((cls & kDigit) || (c == '.' && p + 1 < end && IsDigit(p[1]))) {
        // A sign is never part of the number: "-5" gives the punctuation "-" and the number 5,
        // which ReadSignedNumber joins again.
        const char* q = p;
        uint32_t kind = LEXAN_NUMBER;
        if (c == '0' && p + 1 < end && (p[1] == 'x' || p[1] == 'X')) {
            q = p + 2;
            while (q < end && IsHexDigit(*q)) ++q;
            if (q == p + 2) {
                lexan.Error("incomplete hex number or invalid char");
                return -1;
            }
            if (q < end && (*q == 'l' || *q == 'L')) ++q;
            kind |= LEXAN_HEXADECIMAL;
        } else {
            // A leading zero means octal, and a plain "0" takes that form too. A digit 8 or 9 is
            // only noted for now, because "08.5" can still turn out to be floating.
            const bool octal = c == '0';
            bool badOctal = false;
            uint32_t dots = 0;
            while (q < end) {
                if (IsDigit(*q)) {
                    if (*q >= '8') badOctal = true;
                    ++q;
                } else if (*q == '.') {
                    ++dots;
                    ++q;
                } else {
                    break;
                }
            }
            bool floating = dots == 1;
            // An exponent makes the number floating even without a dot, as in "2e3". At least one
            // digit must follow the optional sign.
            if (dots <= 1 && q < end && (*q == 'e' || *q == 'E')) {
                floating = true;
                ++q;
                if (q < end && (*q == '+' || *q == '-')) ++q;
                if (q >= end || *q == 0) {
                    lexan.Error("expected exponent value");
                    return -1;
                }
                if (!IsDigit(*q)) {
                    lexan.Error("expected exponent value, not %c", *q);
                    return -1;
                }
                while (q < end && IsDigit(*q)) ++q;
            }
            // Two or more dots make a dotted number such as "1.2.3", accepted only with its flag
            // and only when it starts with a digit; ".1.2" is an error.
            if (dots >= 2) {
                if (!(s.m_flags & LEXAN_DOTTED_NUMBERS)) {
                    lexan.Error("invalid number");
                    return -1;
                }
                if (!IsDigit(c)) {
                    lexan.Error("invalid doted integer token");
                    return -1;
                }
                kind = LEXAN_DOTTED;
            } else {
                // The suffix is taken into the token and decides its form: "10f" is floating
                // although it has no dot.
                if (q < end && (*q == 'f' || *q == 'F' || *q == 'l' || *q == 'L')) {
                    floating = true;
                    ++q;
                }
                if (floating) {
                    kind |= LEXAN_FLOATING;
                } else if (octal) {
                    if (badOctal) {
                        lexan.Error("illegal digit for octal");
                        return -1;
                    }
                    kind |= LEXAN_OCTAL;
                } else {
                    kind |= LEXAN_DECIMAL;
                }
            }
        }
        out.m_begin = p;
        out.m_end = q;
        out.m_kind = kind;
        s.m_pos = q;
        return 1;
    }

    // Names.
    if ((cls & kAlpha) || (pathNames && (cls & kPathStart))) {
        // With path names "a/b-c.txt" is a single name; without them the name ends before the
        // slash. A "-" can continue a name but not start one. Comments were handled before this
        // point, so "//" begins one, yet inside a path name the slashes are plain characters.
        const uint8_t nameMask = uint8_t(kAlpha | kDigit | (pathNames ? kPathChar : 0));
        const char* q = p + 1;
        while (q < end && (ClassOf(*q) & nameMask)) ++q;
        out.m_begin = p;
        out.m_end = q;
        out.m_kind = LEXAN_NAME;
        s.m_pos = q;
        return 1;
    }

    // String and character literals.
    if (c == '"' || c == '\'') {
        const bool raw = (s.m_flags & LEXAN_RAW_STRINGS) != 0;
        const char* q = p + 1;
        uint32_t inner = 0; // line feeds escaped inside the literal
        for (;;) {
            if (q >= end || *q == 0) {
                lexan.Error("missing closing quote");
                return -1;
            }
            const char ch = *q;
            if (ch == c) break;
            if (ch == '\n') {
                lexan.Error("new line in string");
                return -1;
            }
            // An escape is stepped over as a pair, so an escaped quote does not close the literal.
            // Nothing is decoded here; GetString does that later. With raw strings a backslash is
            // an ordinary character.
            if (ch == '\\' && !raw && q + 1 < end) {
                if (q[1] == '\n') ++inner;
                q += 2;
                continue;
            }
            ++q;
        }
        // The token excludes its quotes, so an empty string gives equal begin and end pointers.
        out.m_begin = p + 1;
        out.m_end = q;
        if (c == '\'') {
            // One character, or one escape sequence.
            const size_t length = size_t(q - (p + 1));
            // p is at the opening quote, so p[1] is the first character inside. Length 2 covers
            // escapes like '\n', and length 4 covers '\x41' and '\101'.
            bool single = length == 1;
            if (!single && !raw && length >= 2 && p[1] == '\\') {
                if (length == 2) {
                    single = true;
                } else if (length == 4) {
                    single = p[2] == 'x' || p[2] == 'X' || (p[2] >= '0' && p[2] <= '7');
                }
            }
            if (!single) {
                lexan.Error("literal is not one character long");
                return -1;
            }
            out.m_kind = LEXAN_CHARACTER;
        } else {
            out.m_kind = LEXAN_STRING;
        }
        s.m_pos = q + 1;
        // Added after the token was built, so its own line stays the one on which the literal
        // opens.
        s.m_line = uint16_t(s.m_line + inner);
        return 1;
    }

    // Punctuation.
    const int length = MatchPunctuation(p, end);
    if (length == 0) {
        lexan.Error("invalid punctuation '%c'", c);
        return -1;
    }
    out.m_begin = p;
    out.m_end = p + length;
    out.m_kind = LEXAN_PUNCTUATION;
    s.m_pos = p + length;
    return 1;
}

// ---------------------------------------------------------------------------
// Token values

bool LexanToken::Equals(const char* text) const {
    if (text == nullptr) return false;
    const size_t length = Length();
    // Comparing the lengths first keeps "ab" from matching "abc" and lets an empty token match an
    // empty text without calling memcmp.
    return std::strlen(text) == length && (length == 0 || std::memcmp(m_begin, text, length) == 0);
}

// Decodes the escapes while copying. Returns the number of characters written and adds no
// terminating zero, so the caller has to use the count. For example, a\x41\n gives the three
// characters a, A and a line feed.
size_t LexanToken::GetString(char* out, size_t size) const {
    if (out == nullptr || m_begin == nullptr) return 0;
    size_t n = 0;
    const char* p = m_begin;
    while (p < m_end && n < size) {
        char c = *p;
        if (c == '\\') {
            if (p + 1 >= m_end) break;
            const char e = p[1];
            bool ok = true;
            switch (e) {
            case '"':
            case '\'':
            case '?':
            case '\\': c = e; p += 2; break;
            case 'a': c = '\a'; p += 2; break;
            case 'b': c = '\b'; p += 2; break;
            case 'f': c = '\f'; p += 2; break;
            case 'n': c = '\n'; p += 2; break;
            case 'r': c = '\r'; p += 2; break;
            case 't': c = '\t'; p += 2; break;
            case 'v': c = '\v'; p += 2; break;
            case 'x':
            case 'X':
                // The backslash, the x and two digits must all lie inside the token.
                if (m_end - p < 4) {
                    ok = false;
                    break;
                }
                c = char(HexValue(p[2]) * 16 + HexValue(p[3]));
                p += 4;
                break;
            default:
                if (e >= '0' && e <= '7' && m_end - p >= 4 && p[2] >= '0' && p[2] <= '7' && p[3] >= '0' &&
                    p[3] <= '7') {
                    // Exactly three octal digits are needed: \101 gives 64 + 0 + 1 = 65, the
                    // letter A.
                    c = char(((e - '0') << 6) | ((p[2] - '0') << 3) | (p[3] - '0'));
                    p += 4;
                } else {
                    ok = false;
                }
                break;
            }
            // A cut-off or unknown escape ends the copy; the characters decoded before it stay in
            // out and are counted.
            if (!ok) break;
        } else {
            ++p;
        }
        out[n++] = c;
    }
    return n;
}

namespace {

// The value of the floating form: integer part, fraction digits with weights
// 0.1, 0.01, ..., then the exponent as a power of ten built by multiplication.
double FloatingValue(const char* p, const char* end) {
    // Traced for "12.5e-1": the integer part gives 12, the fraction adds 5 * 0.1, and the exponent
    // 1 builds the power 10, by which 12.5 is divided to give 1.25. A suffix is ignored because
    // reading stops at it.
    double value = 0.0;
    while (p < end && IsDigit(*p)) value = value * 10.0 + (*p++ - '0');
    if (p < end && *p == '.') {
        ++p;
        double weight = 0.1;
        while (p < end && IsDigit(*p)) {
            value += (*p++ - '0') * weight;
            weight *= 0.1;
        }
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        int exponent = 0;
        while (p < end && IsDigit(*p)) {
            // Further digits are skipped once the exponent has reached 1000, so the int cannot
            // overflow however many digits the text has.
            if (exponent < 1000) exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        double power = 1.0;
        // The limit keeps the power finite and the loop short for very large exponents.
        for (int i = 0; i < exponent && power < 1e300; ++i) power *= 10.0;
        value = negative ? value / power : value * power;
    }
    return value;
}

uint32_t IntegerValue(uint32_t form, const char* p, const char* end) {
    // Unsigned arithmetic wraps on overflow: 4294967295 still fits and becomes -1 in GetInt, while
    // 4294967296 gives 0.
    uint32_t value = 0;
    switch (form) {
    case LEXAN_HEXADECIMAL:
        // The first two characters are the 0x prefix; a closing l or L ends the loop.
        for (p += 2; p < end && IsHexDigit(*p); ++p) value = value * 16u + uint32_t(HexValue(*p));
        break;
    case LEXAN_OCTAL:
        for (; p < end && *p >= '0' && *p <= '7'; ++p) value = value * 8u + uint32_t(*p - '0');
        break;
    default:
        for (; p < end && IsDigit(*p); ++p) value = value * 10u + uint32_t(*p - '0');
        break;
    }
    return value;
}

} // namespace

int32_t LexanToken::GetInt() const {
    if (Kind() != LEXAN_NUMBER || m_begin == nullptr) return 0;
    const uint32_t form = Form();
    if (form == LEXAN_FLOATING) {
        // The fraction is cut off toward zero, so 2.9 gives 2. The limits below are needed because
        // converting an out-of-range double to int32_t is undefined; 3e9 gives 2147483647.
        const double value = std::trunc(FloatingValue(m_begin, m_end));
        if (!(value > -2147483649.0)) return INT32_MIN; // also catches NaN below
        if (value >= 2147483647.0) return INT32_MAX;
        return int32_t(value);
    }
    return int32_t(IntegerValue(form, m_begin, m_end));
}

float LexanToken::GetFloat() const {
    if (Kind() != LEXAN_NUMBER || m_begin == nullptr) return 0.0f;
    const uint32_t form = Form();
    if (form == LEXAN_FLOATING) return float(FloatingValue(m_begin, m_end));
    // The integer forms go through the 32-bit value first, so they wrap before they become a
    // float.
    return float(IntegerValue(form, m_begin, m_end));
}

bool LexanToken::ParseInt(int32_t& out) const {
    // Strict where GetInt converts: a token of another form leaves out unchanged.
    if (!IsInteger()) return false;
    out = GetInt();
    return true;
}

bool LexanToken::ParseFloat(float& out) const {
    // Tests the form first, unlike GetFloat, which also converts the integer forms.
    if (!IsFloating()) return false;
    out = GetFloat();
    return true;
}

int32_t LexanToken::GetDottedCount() const {
    if (Kind() != LEXAN_DOTTED || m_begin == nullptr) return 0;
    // One part more than there are dots: "1.2.3" has 3 parts.
    int32_t count = 1;
    for (const char* p = m_begin; p < m_end; ++p) count += *p == '.';
    return count;
}

uint32_t LexanToken::GetDottedPart(int32_t i) const {
    if (Kind() != LEXAN_DOTTED || m_begin == nullptr || i < 0) return 0;
    const char* p = m_begin;
    // Steps over i dots, so part 1 of "1.2.3" is 2. An index past the last part gives 0, which
    // cannot be told from a part that is zero.
    for (int32_t part = 0; part < i; ++part) {
        while (p < m_end && *p != '.') ++p;
        if (p >= m_end) return 0;
        ++p;
    }
    uint32_t value = 0;
    for (; p < m_end && IsDigit(*p); ++p) value = value * 10u + uint32_t(*p - '0');
    return value;
}

// ---------------------------------------------------------------------------
// Sources of a Lexan

LexanSource* Lexan::NewSource() {
    // Spare records are chained through m_below and reused before the pool is asked. A reused
    // record is not built anew and keeps old field values, so it has to be initialised before it
    // is pushed.
    LexanSource* source = m_spareSources;
    if (source != nullptr) {
        m_spareSources = source->m_below;
    } else {
        void* item = LexanSourcePool().Alloc();
        if (item == nullptr) return nullptr;
        source = new (item) LexanSource();
    }
    source->m_below = nullptr;
    source->m_buffer = nullptr;
    return source;
}

void Lexan::ReleaseSource(LexanSource* source) {
    // Frees the loaded text, which leaves tokens pointing into it dangling. The record goes to
    // this Lexan's spare list, not back to the pool.
    if (source->m_buffer != nullptr) {
        ReadBuffers::Free(source->m_buffer);
        source->m_buffer = nullptr;
    }
    source->m_below = m_spareSources;
    m_spareSources = source;
}

void Lexan::PushSource(LexanSource* source) {
    source->m_below = m_source;
    m_source = source;
    ++m_sourceDepth;
    if (source->m_isInclude) ++m_includeDepth;
}

void Lexan::PopSource() {
    LexanSource* source = m_source;
    if (source == nullptr) return;
    m_source = source->m_below;
    --m_sourceDepth;
    if (source->m_isExpansion) {
        // Expansion texts lie in m_expansion like a stack: going back to the offset at which this
        // one began frees its space for the next expansion, so its tokens do not outlive the pop.
        m_expansionUsed = source->m_expansionOffset;
        ReleaseSource(source);
    } else {
        if (source->m_isInclude) --m_includeDepth;
        // Tokens of a file stay valid until Clear: keep its text.
        source->m_below = m_finished;
        m_finished = source;
    }
}

void Lexan::DropAll() {
    while (m_source != nullptr) {
        LexanSource* source = m_source;
        // The link is read before the release, because ReleaseSource reuses m_below for the spare
        // list.
        m_source = source->m_below;
        ReleaseSource(source);
    }
    while (m_finished != nullptr) {
        LexanSource* source = m_finished;
        m_finished = source->m_below;
        ReleaseSource(source);
    }
    // Has to follow the two loops above, which move their records to the spare list; only here do
    // they return to the pool.
    while (m_spareSources != nullptr) {
        LexanSource* source = m_spareSources;
        m_spareSources = source->m_below;
        LexanSourcePool().Free(source);
    }
    while (m_macros != nullptr) {
        LexanMacro* macro = m_macros;
        m_macros = macro->m_next;
        // The body goes first, since its address is stored in the macro record and freeing that
        // record overwrites its first bytes.
        LexanBodyPool().Free(macro->m_body);
        LexanMacroPool().Free(macro);
    }
    m_macroCount = 0;
    LexanExpansionPool().Free(m_expansion);
    m_expansion = nullptr;
    m_expansionUsed = 0;
    LexanBodyPool().Free(m_argumentText);
    m_argumentText = nullptr;
    m_sourceDepth = 0;
    m_includeDepth = 0;
    m_includeCount = 0;
    m_errorCount = 0;
    m_expandedTokens = 0;
    m_expandedBytes = 0;
    m_sourceEnded = false;
    m_depth = 0;
    m_taken = ~uint64_t(0);
    m_active = ~uint64_t(0);
}

void Lexan::Clear() {
    DropAll();
}

// Goes further than Clear, which keeps the flags and the include path.
void Lexan::Reset() {
    DropAll();
    m_flags = 0;
    m_includePath.Clear();
}

bool Lexan::StartText(LexanSource* source, uint32_t flags) {
    m_flags = flags;
    PushSource(source);
    return true;
}

bool Lexan::LoadMemory(const void* data, size_t size, const char* name, uint32_t flags) {
    // Runs before the arguments are checked, so even a refused load ends the old text and
    // invalidates its tokens.
    DropAll();
    if (data == nullptr || size == 0 || name == nullptr) return false;
    LexanSource* source = NewSource();
    if (source == nullptr) return false;
    source->InitFromMemory(data, size, name, flags);
    return StartText(source, flags);
}

bool Lexan::LoadFile(const char* path, uint32_t flags) {
    DropAll();
    if (path == nullptr || path[0] == 0) return false;
    void* buffer = nullptr;
    uint32_t size = 0;
    if (!g_fileLoader(path, &buffer, &size)) return false;
    LexanSource* source = NewSource();
    if (source == nullptr) {
        // No source owns the buffer yet, so it must be freed here.
        ReadBuffers::Free(buffer);
        return false;
    }
    // An empty file is a text without tokens.
    static const char kEmpty[1] = {0};
    // InitFromMemory refuses a size of 0, so an empty file is replaced by a single zero byte, at
    // which Scan reports the end. The byte is static because the source points to it after this
    // call returns.
    source->InitFromMemory(buffer != nullptr && size > 0 ? static_cast<const char*>(buffer) : kEmpty,
                           buffer != nullptr && size > 0 ? size : 1, path, flags);
    // Must come after InitFromMemory, which sets m_buffer to null. From here on the source owns
    // the buffer, and ReleaseSource frees it.
    source->m_buffer = buffer;
    return StartText(source, flags);
}

void Lexan::SetIncludePath(const char* folder) {
    m_includePath = folder;
    if (!m_includePath.IsEmpty()) {
        const char last = m_includePath[m_includePath.Length() - 1];
        // Makes sure that a file name can be appended directly: "scripts" becomes "scripts\",
        // while a path ending in either slash stays as it is and an empty path stays empty.
        if (last != '\\' && last != '/') m_includePath.Append("\\");
    }
}

// ---------------------------------------------------------------------------
// Raw tokens

bool Lexan::ReadRawToken(LexanToken& out, bool pop) {
    for (;;) {
        LexanSource* s = m_source;
        // A failed source is not popped, so it also blocks the sources below it.
        if (s == nullptr || s->m_failed) return false;
        if (s->m_hasPushed) {
            s->m_hasPushed = false;
            out = s->m_pushed;
            // Puts back the line feeds that PushBack subtracted, so reading the token again gives
            // the same line number.
            s->m_line = uint16_t(s->m_line + out.m_newlines);
            m_sourceEnded = false;
            return true;
        }
        const int result = LexanInternals::Scan(*this, *s, out);
        // Bounds macros that keep producing tokens. The count runs across expansions until DropAll
        // clears it, and Error marks the expansion as failed, so later reads stop too.
        if (result > 0 && s->m_isExpansion && ++m_expandedTokens > kMaxExpandedTokens) {
            Error("macro expansions give more than %u tokens", kMaxExpandedTokens);
            return false;
        }
        if (result > 0) {
            if (m_sourceEnded) {
                // The first token after the end of a file counts as starting a line even without a
                // line feed before it, so text of the file above cannot run on into the line
                // below.
                if (out.m_newlines == 0) out.m_newlines = 1;
                m_sourceEnded = false;
            }
            return true;
        }
        // The bottom source stays in place at its end, so a message about missing text still has a
        // name and a line. Without pop the end of the current source is the end for the caller.
        if (result < 0 || s->m_below == nullptr || !pop) return false;
        const bool file = !s->m_isExpansion;
        PopSource();
        if (file) m_sourceEnded = true;
    }
}

void Lexan::PushBack(const LexanToken& token) {
    LexanSource* s = m_source;
    if (s == nullptr) return;
    // There is one place per source: a second push-back before the next read replaces the first.
    s->m_pushed = token;
    s->m_hasPushed = true;
    s->m_line = uint16_t(s->m_line - token.m_newlines);
}

void Lexan::UnreadToken(const LexanToken& token) {
    PushBack(token);
}

// ---------------------------------------------------------------------------
// Messages

void Lexan::Error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    CountAndLogError(true, format, args);
    va_end(args);
}

void Lexan::RecoverableError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    CountAndLogError(false, format, args);
    va_end(args);
}

void Lexan::CountAndLogError(bool failSource, const char* format, va_list args) {
    // Without a source there is no name or line to report, so the message is neither counted nor
    // logged.
    if (m_source == nullptr) return;
    char message[kMaxMessage + 1];
    if (std::vsnprintf(message, sizeof(message), format ? format : "", args) < 0) message[0] = 0;
    // Stops at the largest value instead of overflowing.
    const int32_t count = m_errorCount < INT32_MAX ? ++m_errorCount : m_errorCount;
    if (count <= kMaxErrors) {
        KYV_LOG_ERROR("%s(%d)Parser: %s", m_source->GetName(), int(m_source->m_line), message);
    } else if (count == kMaxErrors + 1) {
        KYV_LOG_ERROR("%s(%d)Parser: more than %d errors, reading stopped", m_source->GetName(),
                      int(m_source->m_line), int(kMaxErrors));
    }
    // Past the limit even a recoverable error fails the source.
    if (failSource || count > kMaxErrors) m_source->m_failed = true;
}

void Lexan::Warning(const char* format, ...) {
    // Warnings are built like errors and dropped: reading goes on.
    char message[kMaxMessage + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format ? format : "", args);
    va_end(args);
}

// ---------------------------------------------------------------------------
// Reading operations

bool Lexan::ReadTokenOnLine(LexanToken& out) {
    LexanToken token;
    if (!ReadToken(token)) return false;
    // The token belongs to a later line, so it is put back for the next read, and out stays
    // untouched.
    if (token.m_newlines != 0) {
        UnreadToken(token);
        return false;
    }
    out = token;
    return true;
}

bool Lexan::PeekToken(LexanToken& out) {
    if (!ReadToken(out)) return false;
    UnreadToken(out);
    return true;
}

bool Lexan::SkipToken() {
    LexanToken token;
    return ReadToken(token);
}

// True means that the first token of a later line is waiting; false means that no more tokens
// could be read. At the end of a line nothing is skipped, as the first token read already starts a
// new one.
bool Lexan::SkipRestOfLine() {
    LexanToken token;
    while (ReadToken(token)) {
        if (token.m_newlines != 0) {
            UnreadToken(token);
            return true;
        }
    }
    return false;
}

namespace {

// Reads the optional sign and the number token of ReadInt and ReadFloat.
bool ReadSignedNumber(Lexan& lexan, LexanToken& number, bool& negative) {
    if (!lexan.ReadToken(number)) return false;
    negative = false;
    if (number.Kind() == LEXAN_PUNCTUATION && (number.IsChar('-') || number.IsChar('+'))) {
        negative = number.IsChar('-');
        // The sign is a token of its own, so blanks may stand between it and the number. Tokens
        // read before a failure are not put back.
        if (!lexan.ReadToken(number)) return false;
    }
    return number.Kind() == LEXAN_NUMBER;
}

// Reads one token that must be the punctuation c: no token at all is the
// error "failed read expected token", another token false.
bool ExpectPunct(Lexan& lexan, char c) {
    LexanToken token;
    if (!lexan.ReadToken(token)) {
        lexan.Error("failed read expected token");
        return false;
    }
    return LexanIsPunct(token, c);
}

} // namespace

bool Lexan::ReadInt(int32_t& out) {
    LexanToken number;
    bool negative = false;
    if (!ReadSignedNumber(*this, number, negative)) return false;
    const uint32_t value = uint32_t(number.GetInt());
    // Negated as unsigned, which is defined for the lowest value as well: for -2147483648 the
    // number reads as 0x80000000, and 0 minus that is 0x80000000 again.
    out = int32_t(negative ? 0u - value : value);
    return true;
}

bool Lexan::ReadFloat(float& out) {
    LexanToken number;
    bool negative = false;
    if (!ReadSignedNumber(*this, number, negative)) return false;
    const float value = number.GetFloat();
    out = negative ? -value : value;
    return true;
}

// Expects the values between parentheses without commas, as in "( 1 2 3 )" for n = 3. Values read
// before a failure stay in out.
bool Lexan::ReadFloatArray(int n, float* out) {
    if (!ExpectPunct(*this, '(')) return false;
    for (int i = 0; i < n; ++i) {
        if (!ReadFloat(out[i])) return false;
    }
    return ExpectPunct(*this, ')');
}

bool Lexan::ReadMatrix(int n, float* out) {
    if (!ExpectPunct(*this, '(')) return false;
    for (int i = 0; i < n; ++i) {
        // Each row is an array of four in its own parentheses, and row i starts at out[4 * i]; out
        // needs room for 4 * n floats.
        if (!ReadFloatArray(4, out + 4 * i)) return false;
    }
    return ExpectPunct(*this, ')');
}

bool Lexan::ReadString(char* out, size_t size) {
    LexanToken token;
    if (!ReadToken(token)) {
        Error("failed read expected token");
        return false;
    }
    if (token.Kind() != LEXAN_STRING || out == nullptr || size == 0) return false;
    size_t length = token.Length();
    // A longer string is cut to leave room for the zero: a size of 64 keeps 63 characters. The
    // text is copied as written, with its escapes not decoded.
    if (length > size - 1) length = size - 1;
    std::memcpy(out, token.m_begin, length);
    out[length] = 0;
    return true;
}

bool Lexan::ReadFourStrings(char (*out)[64]) {
    if (out == nullptr || !ExpectPunct(*this, '(')) return false;
    for (int i = 0; i < 4; ++i) {
        if (!ReadString(out[i], 64)) return false;
    }
    return ExpectPunct(*this, ')');
}

bool Lexan::ReadRestOfLine(std::string& out) {
    out.clear();
    LexanToken token;
    // The first token is taken even when it stands on a later line; the line test applies to the
    // tokens after it.
    if (!ReadToken(token)) return false;
    out.append(token.m_begin, token.Length());
    while (ReadToken(token)) {
        if (token.m_newlines != 0) {
            UnreadToken(token);
            break;
        }
        // Tokens are joined by one blank whatever the spacing was, so a=b comes out as "a = b".
        // Strings lose their quotes because the token does not include them.
        out.push_back(' ');
        out.append(token.m_begin, token.Length());
    }
    return true;
}

bool Lexan::ReadBracedSection(int mode, std::string& out) {
    int depth = 0;
    // Mode 0 reads the opening brace itself. Mode 2 reads none and starts at depth 1, as if the
    // brace were already consumed. With another value out is appended to, and the depth starts at
    // 0.
    if (mode == 0) {
        if (!ExpectPunct(*this, '{')) return false;
        out = "{";
        depth = 1;
    } else if (mode == 2) {
        out = "{\r\n\t";
        depth = 1;
    }
    LexanToken token;
    for (;;) {
        if (!ReadToken(token)) {
            // When the scanner has already failed the source, its error was reported; this message
            // is for a text that simply ends.
            if (!IsFailed()) Error("missing closing brace");
            return false;
        }
        const bool open = LexanIsPunct(token, '{');
        const bool close = LexanIsPunct(token, '}');
        // Traced for "{ a { b } }" in mode 0: the depth goes 1, 2, 1, 0, and out becomes "{a { b }
        // } " with a blank after each token.
        if (open) ++depth;
        if (close) --depth;
        for (uint32_t i = 0; i < token.m_newlines; ++i) out.append("\r\n");
        if (token.m_newlines != 0) {
            // An opening brace has already raised the depth, so one tab is taken off; a closing
            // brace has already lowered it. Both line up with the text around the block.
            const int tabs = open ? depth - 1 : depth;
            if (tabs > 0) out.append(size_t(tabs), '\t');
        }
        const uint32_t kind = token.Kind();
        // The token excludes its quotes, so they are put back to let the section be read again as
        // the same tokens.
        if (kind == LEXAN_STRING) out.push_back('"');
        if (kind == LEXAN_CHARACTER) out.push_back('\'');
        out.append(token.m_begin, token.Length());
        if (kind == LEXAN_STRING) out.push_back('"');
        if (kind == LEXAN_CHARACTER) out.push_back('\'');
        out.push_back(' ');
        // Tested after the closing brace was written, so out contains it; the text behind it is
        // left for the next read.
        if (close && depth <= 0) return true;
    }
}

} // namespace kyv

#pragma once
// Lexan: the tokenizer and preprocessor through which every engine text format
// is read.
//
// A Lexan is a small object that a reader keeps on its stack. It reads a text
// (a file through the file server, or a text in memory) as tokens: names,
// numbers (decimal, octal, hexadecimal, floating point, and dotted
// version-style numbers), string and character literals and punctuation. Blanks,
// "//" and "/* */" comments are skipped and lines are counted for messages.
// Every reading operation returns preprocessed tokens: "#" directives include
// files, define macros and select text conditionally, and "$name" puts the text
// of a cvar into the token stream.
//
// Tokens point into the text they were read from. Texts of files stay valid
// until the Lexan is cleared or loads another text; macro expansions are read
// from one reusable buffer, so a token taken from an expansion is valid until
// the next token is read.
//
// Source records, macro records and the text buffers come from process-wide
// free lists fed by Global-heap blocks; nothing is allocated per token. A Lexan
// belongs to one thread.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/FixedString.h"
#include "core/TokenList.h"

namespace kyv {

// Low byte of LexanToken::m_kind.
enum LexanTokenKind : uint32_t {
    LEXAN_CHARACTER = 1,
    LEXAN_NAME = 2,
    LEXAN_STRING = 3,
    LEXAN_NUMBER = 4,
    LEXAN_PUNCTUATION = 5,
    LEXAN_DOTTED = 6,
    LEXAN_KIND_MASK = 0xFF,
};

// Bits 8..10 of LexanToken::m_kind for number tokens.
enum LexanNumberForm : uint32_t {
    LEXAN_DECIMAL = 0x100,
    LEXAN_HEXADECIMAL = 0x200,
    LEXAN_OCTAL = 0x300,
    LEXAN_FLOATING = 0x400,
    LEXAN_FORM_MASK = 0x700,
};

// Flags of a loaded text.
enum LexanFlags : uint32_t {
    // A name may also contain "!", "-", ".", "/" and the backslash, and may
    // start with "!", ".", "/" or the backslash, so file paths read as one name.
    LEXAN_PATH_NAMES = 1,
    // A number with two or more dots is a dotted number token.
    LEXAN_DOTTED_NUMBERS = 2,
    // A backslash inside a string literal is an ordinary character.
    LEXAN_RAW_STRINGS = 4,
};

// One token: the characters [m_begin, m_end). For string and character
// literals m_begin is the character after the opening quote and m_end the
// closing quote.
struct LexanToken {
    const char* m_begin = nullptr;
    const char* m_end = nullptr;
    uint32_t m_kind = 0;
    uint16_t m_line = 0;     // line on which the token starts (the first line is 1)
    uint16_t m_newlines = 0; // line ends between the previous token and this one

    uint32_t Kind() const { return m_kind & LEXAN_KIND_MASK; }
    uint32_t Form() const { return m_kind & LEXAN_FORM_MASK; }
    size_t Length() const { return m_begin && m_end > m_begin ? size_t(m_end - m_begin) : 0; }
    bool StartsLine() const { return m_newlines != 0; }

    bool IsName() const { return Kind() == LEXAN_NAME; }
    bool IsString() const { return Kind() == LEXAN_STRING; }
    bool IsNumber() const { return Kind() == LEXAN_NUMBER; }
    bool IsPunctuation() const { return Kind() == LEXAN_PUNCTUATION; }
    bool IsInteger() const { return IsNumber() && Form() != LEXAN_FLOATING; }
    bool IsFloating() const { return IsNumber() && Form() == LEXAN_FLOATING; }

    // The characters equal text exactly (case-sensitive, same length).
    bool Equals(const char* text) const;
    // The token is the one character c.
    bool IsChar(char c) const { return Length() == 1 && m_begin[0] == c; }

    // Copies the characters, resolving backslash escapes, into out (at most
    // size characters, not terminated); returns the number written.
    size_t GetString(char* out, size_t size) const;
    // The integer forms' value (32 bits, wrapping); the floating form
    // truncated toward zero; 0 for other kinds.
    int32_t GetInt() const;
    // The floating form's value; the integer forms' value as an unsigned
    // number; 0 for other kinds.
    float GetFloat() const;
    // True for a number of an integer form (decimal, hexadecimal, octal),
    // which is stored in out; false (out unchanged) otherwise.
    bool ParseInt(int32_t& out) const;
    // True for a number of the floating form, stored in out.
    bool ParseFloat(float& out) const;
    // Parts of a dotted number (dots + 1); 0 for other kinds.
    int32_t GetDottedCount() const;
    // Part i (from 0) of a dotted number read as a decimal number; 0 when it
    // does not exist.
    uint32_t GetDottedPart(int32_t i) const;

    // The characters as a path string (cut at 251 characters).
    PathString ToString() const { return PathString(m_begin, m_end); }
    // The token for the text-token helpers (Token_ToString, Token_IsNotChar).
    TokenRange ToRange() const { return TokenRange{m_begin, m_end}; }
    operator TokenRange() const { return ToRange(); }
};

// One text being read. Sources form a stack inside a Lexan; a record can also
// be used alone, over a text in memory, to read it line by line.
class LexanSource {
public:
    // Sets the record up over data[0, size): line 1, not failed, no token
    // pushed back, nothing below. False (record unchanged) for null data,
    // size 0 or a null name. The caller keeps the text alive.
    bool InitFromMemory(const void* data, size_t size, const char* name, uint32_t flags);
    // Reads one line into out: every character up to the next line feed, each
    // character below 32 or above 127 (carriage return and tab included) as a
    // blank. The line feed is consumed and counted. Returns out's text; at the
    // end of the text the line is empty.
    const char* ReadLine(PathString& out);
    bool IsAtEnd() const { return m_pos >= m_end; }

    const char* GetName() const { return m_name.c_str(); }
    uint16_t GetLine() const { return m_line; }
    bool IsFailed() const { return m_failed; }
    uint32_t GetFlags() const { return m_flags; }

    // Scanner state (used by Lexan).
    const char* m_pos = nullptr;   // next character to read
    const char* m_end = nullptr;   // end of the text
    const char* m_start = nullptr; // start of the text
    void* m_buffer = nullptr;      // owned text from ReadBuffers (null for memory texts)
    uint16_t m_line = 1;
    bool m_failed = false;
    bool m_hasPushed = false;
    bool m_isExpansion = false; // a macro expansion read from the expansion buffer
    bool m_isInclude = false;   // a file pushed by #include
    uint32_t m_flags = 0;
    uint32_t m_expansionOffset = 0; // where this expansion starts in the buffer
    LexanToken m_pushed;            // the pushed-back token (with its own newlines)
    LexanSource* m_below = nullptr;
    PathString m_name;
};

struct LexanMacro;

class Lexan {
public:
    // Limits of the preprocessor.
    static constexpr int kMaxConditionalDepth = 32;
    static constexpr int kMaxMacroArguments = 16;
    static constexpr uint32_t kMaxMacroBody = 8188;       // bytes of a macro body
    static constexpr uint32_t kMaxExpansion = 32764;      // bytes of live expansions
    static constexpr uint32_t kMaxMacroName = 63;         // characters of a macro name
    static constexpr int kMaxMacros = 1024;               // distinct macros of one text
    static constexpr int kMaxIncludeDepth = 32;           // files open at once through #include
    static constexpr int kMaxIncludes = 1024;             // files included by one loaded text
    static constexpr int kMaxSourceDepth = 256;           // sources on the stack (files and expansions)
    static constexpr int kMaxExpressionNesting = 256;     // parentheses and operators in one #if
    static constexpr size_t kMaxMessage = 511;            // characters of an error message
    // Macro expansion per loaded text: a few short definitions can otherwise
    // unfold into billions of tokens.
    static constexpr uint32_t kMaxExpandedTokens = 1u << 18; // tokens read from expansions
    static constexpr uint64_t kMaxExpandedBytes = 64u << 20;  // bytes of expansion text written
    // Error lines of one loaded text; the next error stops all reading.
    static constexpr int32_t kMaxErrors = 32;

    Lexan() = default;
    ~Lexan() { Clear(); }
    Lexan(const Lexan&) = delete;
    Lexan& operator=(const Lexan&) = delete;

    // The process-wide pools: InitPools allocates one block of each (called
    // once at start-up; the pools also fill on first use), FreePools frees all
    // blocks at exit.
    static bool InitPools();
    static void FreePools();

    // Loads a whole file through the file server as the only source, dropping
    // every open source and macro; false when the file cannot be read.
    bool LoadFile(const char* path, uint32_t flags = 0);
    // The same for a text in memory that the caller keeps alive; false for null
    // data, size 0 or a null name.
    bool LoadMemory(const void* data, size_t size, const char* name, uint32_t flags = 0);
    // Drops every source, macro and the expansion buffer, giving file texts
    // back to the read buffers and records back to the pools.
    void Clear();
    // Clear, and also empties the include folder and flags.
    void Reset();
    // The folder of "#include <name>"; a backslash is appended unless it ends
    // in a backslash or slash. Null empties it.
    void SetIncludePath(const char* folder);
    const PathString& GetIncludePath() const { return m_includePath; }

    // Reading: false at the end of the text, after an error, or when the
    // expected token is not there.
    bool ReadToken(LexanToken& out);
    // As ReadToken, but a token that starts a new line is pushed back.
    bool ReadTokenOnLine(LexanToken& out);
    bool PeekToken(LexanToken& out);
    // Stores the token as the current source's pushed-back token (one slot)
    // and takes its newlines back off the line counter.
    void UnreadToken(const LexanToken& token);
    bool SkipToken();
    // Skips tokens up to the first one that starts a new line, which is pushed
    // back; false at the end.
    bool SkipRestOfLine();
    // An optional "+" or "-" token, then a number.
    bool ReadInt(int32_t& out);
    bool ReadFloat(float& out);
    // "(", n floats, ")".
    bool ReadFloatArray(int n, float* out);
    // "(", n rows of ReadFloatArray(4) into out[4 * n], ")".
    bool ReadMatrix(int n, float* out);
    // A string token copied without resolving escapes (at most size - 1
    // characters, terminated). size is 64 in the engine's formats.
    bool ReadString(char* out, size_t size = 64);
    // "(", four ReadString into 64-byte slots, ")".
    bool ReadFourStrings(char (*out)[64]);
    // The next token's text, then a blank and the text of every further token
    // on its line (strings without quotes). out is replaced.
    bool ReadRestOfLine(std::string& out);
    // Rebuilds a brace-delimited block as text. Mode 0: the next token must be
    // "{" and out becomes "{"; mode 1: out is kept and appended to, the block
    // ends with the brace that closes the first "{" read; mode 2: the caller
    // has read the "{", out becomes "{\r\n\t".
    bool ReadBracedSection(int mode, std::string& out);

    // Logs "<source>(<line>)Parser: <message>" at ERROR and marks the current
    // source failed (it gives no more tokens). Nothing happens without a source.
    // Past kMaxErrors errors of the loaded text one line says that reading
    // stopped and later errors are not logged.
    void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // An error the reader steps over: logged as Error, but reading goes on.
    // It counts towards kMaxErrors; the error past them fails the current
    // source as Error does, so a reader that logs every token it cannot use
    // stops after a bounded number of lines.
    void RecoverableError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Errors of the loaded text so far (both kinds).
    int32_t GetErrorCount() const { return m_errorCount; }
    // Builds the same text and discards it; reading goes on.
    void Warning(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool HasSource() const { return m_source != nullptr; }
    bool IsFailed() const { return m_source != nullptr && m_source->m_failed; }
    const char* GetSourceName() const { return m_source ? m_source->GetName() : ""; }
    int32_t GetLine() const { return m_source ? m_source->m_line : 0; }
    uint32_t GetFlags() const { return m_flags; }
    int32_t GetConditionalDepth() const { return m_depth; }
    // Sources on the stack (0 without a text).
    int32_t GetSourceDepth() const { return m_sourceDepth; }

    // Whole-file reads of LoadFile and #include. The default reads through the
    // file server; tests install their own. A loader hands out a buffer that
    // ReadBuffers::Free takes back.
    using FileLoader = bool (*)(const char* name, void** buffer, uint32_t* size);
    static void SetFileLoader(FileLoader loader);
    static FileLoader GetFileLoader();

private:
    friend struct LexanInternals;

    // Token level below the preprocessor. Without pop, the end of the top
    // source gives false instead of continuing in the source below.
    bool ReadRawToken(LexanToken& out, bool pop = true);
    void PushBack(const LexanToken& token);
    // The main loop of ReadToken. For the reader (expression false) tokens of
    // inactive levels are dropped; inside an #if expression nothing is dropped
    // and a "#" ends the expression instead of running a directive.
    bool ReadPreprocessed(LexanToken& out, bool expression);

    LexanSource* NewSource();
    void PushSource(LexanSource* source);
    void PopSource();
    void ReleaseSource(LexanSource* source);
    void DropAll();
    bool StartText(LexanSource* source, uint32_t flags);

    // Preprocessor.
    bool RunDirective();
    // The next token of the directive's line. A missing token, or one that
    // starts a new line (pushed back), fails with the message missing.
    bool ReadDirectiveToken(LexanToken& out, const char* missing);
    bool DirectiveInclude();
    bool DirectiveDefine();
    bool DirectiveIfdef(bool negate);
    bool DirectiveIf();
    bool DirectiveElif();
    bool DirectiveElse();
    bool DirectiveEndif();
    bool PushConditional(bool condition);
    // Marks the current level both taken and active, or neither.
    void SetCurrentLevel(bool taken);
    // False, with an error, for #elif, #else or #endif outside any #if.
    bool CheckInsideConditional(const char* directive);
    bool IsLevelActive(int level) const { return (m_active >> level) & 1u; }
    bool EvaluateExpression(bool& value);
    bool EvaluateChain(int nesting, bool& value);
    LexanMacro* FindMacro(const char* name, size_t length) const;
    LexanMacro* AddMacro(const char* name, size_t length, int argCount, bool hasParens, char* body,
                         uint32_t bodyLength);
    bool ExpandMacro(LexanMacro* macro, const LexanToken& token);
    bool SubstituteCvar(LexanToken token);
    bool PushExpansion(const char* text, uint32_t length, uint32_t offset, const LexanToken& token, bool leadingLine);
    // Counts an error of the loaded text and logs it while the count allows;
    // fails the current source when failSource is set or the count is spent.
    void CountAndLogError(bool failSource, const char* format, va_list args);

    LexanSource* m_source = nullptr;       // top of the source stack
    LexanSource* m_spareSources = nullptr; // records ready for reuse
    LexanSource* m_finished = nullptr;     // ended file sources whose texts stay valid until Clear
    uint32_t m_flags = 0;
    int32_t m_sourceDepth = 0;
    int32_t m_includeDepth = 0;
    int32_t m_includeCount = 0; // includes since the load
    int32_t m_errorCount = 0;   // errors since the load
    uint32_t m_expandedTokens = 0; // tokens read from expansions since the load
    uint64_t m_expandedBytes = 0;  // expansion text written since the load
    bool m_sourceEnded = false; // a file source ended: the next token starts a new line
    PathString m_includePath;

    LexanMacro* m_macros = nullptr;
    int32_t m_macroCount = 0;
    char* m_expansion = nullptr; // expansion buffer (kMaxExpansion bytes in use at most)
    uint32_t m_expansionUsed = 0;
    char* m_argumentText = nullptr; // scratch for macro arguments (a body-sized buffer)

    int32_t m_depth = 0; // conditional depth
    uint64_t m_taken = ~uint64_t(0);
    uint64_t m_active = ~uint64_t(0);
};

} // namespace kyv

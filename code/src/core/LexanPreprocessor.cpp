// The Lexan preprocessor: directives, macros, conditionals and cvar
// substitution, all run inside Lexan::ReadToken.
#include <cstring>
#include <new>

#include "core/Cvar.h"
#include "core/Lexan.h"
#include "core/LexanInternal.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"

namespace kyv {

namespace {

inline bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The extent of a token in its text: literals keep their quotes.
inline void TokenExtent(const LexanToken& token, const char*& begin, const char*& end) {
    begin = token.m_begin;
    end = token.m_end;
    const uint32_t kind = token.Kind();
    // The tokenizer's m_begin and m_end of a literal stand inside its quotes, so one step out on
    // each side takes the quotes in again. ExpandMacro needs them to copy an argument as it was
    // written.
    if (kind == LEXAN_STRING || kind == LEXAN_CHARACTER) {
        --begin;
        ++end;
    }
}

// Walks the components of a path, passing over separators, empty
// components and ".".
struct PathComponents {
    const char* path;
    uint32_t length;
    uint32_t pos = 0;

    // The next component as path[start, start + n); false at the end.
    bool Next(uint32_t& start, uint32_t& n) {
        // Leading separators are skipped before start is set, so "a//./b/" gives "a", then "b",
        // then false. After the last separator n is 0 and the outer loop ends. A false return
        // still overwrites start and n.
        while (pos < length) {
            while (pos < length && IsSeparator(path[pos])) ++pos;
            start = pos;
            while (pos < length && !IsSeparator(path[pos])) ++pos;
            n = pos - start;
            if (n == 0 || (n == 1 && path[start] == '.')) continue;
            return true;
        }
        return false;
    }
    bool IsParent(uint32_t start, uint32_t n) const {
        return n == 2 && path[start] == '.' && path[start + 1] == '.';
    }
};

// Number of folder levels of a path (separators and "." do not count, ".."
// takes one off).
int FolderDepth(const char* path, uint32_t length) {
    int depth = 0;
    PathComponents components{path, length};
    uint32_t start = 0;
    uint32_t n = 0;
    while (components.Next(start, n)) {
        if (components.IsParent(start, n)) {
            // A ".." at depth 0 is ignored, so the count never goes negative. "a/b/../c" counts 1,
            // 2, 1, 2.
            if (depth > 0) --depth;
        } else {
            ++depth;
        }
    }
    return depth;
}

// Joins base and a relative name, folding "." and ".." components; the case
// of every character is kept. False when the name is absolute or would climb
// above the base's root.
bool JoinIncludePath(const PathString& base, const PathString& name, PathString& out) {
    if (name.IsEmpty() || IsSeparator(name[0]) || name.IsAbsolutePath()) return false;
    // depth is how many folders ".." may still remove. With base "a/b", the name "../c" goes from
    // 2 to 1 and cuts out to "a/" before "c" is added; "../../../c" is refused at its third "..",
    // when depth is 0.
    int depth = FolderDepth(base.c_str(), base.Length());
    out = base;
    // Fold the name's components onto the base.
    PathComponents components{name.c_str(), name.Length()};
    uint32_t start = 0;
    uint32_t n = 0;
    while (components.Next(start, n)) {
        if (components.IsParent(start, n)) {
            // Tested at each component rather than at the end, so a name that climbs out and comes
            // back in is refused as well.
            if (depth == 0) return false;
            --depth;
            // Drop the last component of out (and a ".." that cannot fold stays impossible
            // here, since depth counted only real folders).
            uint32_t cut = out.Length();
            while (cut > 0 && IsSeparator(out[cut - 1])) --cut;
            while (cut > 0 && !IsSeparator(out[cut - 1])) --cut;
            out.SetLength(cut);
            continue;
        }
        out.AppendPathN(name.c_str() + start, n);
        ++depth;
    }
    return !out.IsEmpty() && out.Length() < PathString::kCapacity;
}

// Text built in a fixed buffer. A write that does not fit sets overflow and
// is dropped, and so is every write after it.
struct BoundedText {
    char* text;
    uint32_t room;
    uint32_t length = 0;
    bool overflow = false;

    void Put(const char* from, size_t n) {
        // length never exceeds room, so the subtraction cannot wrap. Comparing n with what is
        // left, rather than adding n to length, also keeps a very large n from slipping through.
        if (overflow || n > room - length) {
            overflow = true;
            return;
        }
        std::memcpy(text + length, from, n);
        length += uint32_t(n);
    }
};

inline bool HasName(const LexanMacro& macro, const char* name, size_t length) {
    // The lengths are compared first, so a name that is only the beginning of another does not
    // match and memcmp stays within both texts.
    return macro.m_nameLength == length && std::memcmp(macro.m_name, name, length) == 0;
}

} // namespace

// ---------------------------------------------------------------------------
// The main loop

bool Lexan::ReadToken(LexanToken& out) {
    return ReadPreprocessed(out, false);
}

// Returns the next token after directives, macros and $ names have been worked off; each of these
// changes the state or the source stack and the loop then reads on. With expression set, as in an
// #if condition, tokens are returned even in a skipped block and a '#' ends the reading. False
// therefore means a failure, the end of the text or, in an expression, a directive; callers tell
// them apart with IsFailed.
bool Lexan::ReadPreprocessed(LexanToken& out, bool expression) {
    for (;;) {
        LexanToken token;
        if (!ReadRawToken(token)) {
            if (!expression && m_source != nullptr && !m_source->m_failed && !IsLevelActive(m_depth)) {
                Error("unexpected end of file while #ifdef-#endif expansion");
            }
            return false;
        }
        // The token's newlines are not tested, so a '#' starts a directive wherever it stands in a
        // line, also when it comes out of a macro expansion.
        if (LexanIsPunct(token, '#')) {
            if (expression) {
                // A directive ends an #if expression; it runs when the reader gets there.
                PushBack(token);
                return false;
            }
            if (!RunDirective()) return false;
            continue;
        }
        bool substitute = false;
        if (LexanIsPunct(token, '$')) {
            LexanToken name;
            if (ReadRawToken(name)) {
                if (name.m_newlines == 0) {
                    // The name takes over the line data of the dollar sign. Otherwise a "$name" at
                    // the start of a line would look like a token in the middle of one.
                    name.m_newlines = token.m_newlines;
                    name.m_line = token.m_line;
                    token = name;
                    substitute = true;
                } else {
                    // A dollar sign without a name on its line stays a punctuation token.
                    PushBack(name);
                }
            } else if (IsFailed()) {
                return false;
            }
        }
        // Macros are looked up before cvars. Once SubstituteCvar has recorded a cvar as a macro,
        // later uses of the name, with or without the dollar sign, take the recorded text and the
        // cvar is not asked again.
        if (token.Kind() == LEXAN_NAME) {
            LexanMacro* macro = FindMacro(token.m_begin, token.Length());
            if (macro != nullptr) {
                if (!ExpandMacro(macro, token)) return false;
                continue;
            }
        }
        if (substitute) {
            if (!SubstituteCvar(token)) return false;
            continue;
        }
        // Directives were run further up, before this test, so an #if and its #endif inside a
        // skipped block still move m_depth and the outer #endif finds its own level.
        if (!expression && !IsLevelActive(m_depth)) continue; // a skipped block
        out = token;
        return true;
    }
}

// ---------------------------------------------------------------------------
// Directives

bool Lexan::ReadDirectiveToken(LexanToken& out, const char* missing) {
    if (!ReadRawToken(out)) {
        if (!IsFailed()) Error("%s", missing);
        return false;
    }
    // A token with newlines before it belongs to a later line, so the directive has ended early.
    // It goes back to the reader before the error is raised.
    if (out.m_newlines != 0) {
        PushBack(out);
        Error("%s", missing);
        return false;
    }
    return true;
}

bool Lexan::RunDirective() {
    LexanToken name;
    if (!ReadDirectiveToken(name, "found '#' without name")) return false;
    if (LexanIsPunct(name, '#')) return true;
    if (name.Kind() != LEXAN_NAME) {
        Error("invalid token '%s'", LexanTokenText(name).c_str());
        return false;
    }
    const bool active = IsLevelActive(m_depth);
    // In a skipped block #include and #define do nothing, and the rest of their line is dropped
    // token by token in ReadPreprocessed. The conditional directives run regardless, to keep the
    // levels paired.
    if (name.Equals("include")) return active ? DirectiveInclude() : true;
    if (name.Equals("define")) return active ? DirectiveDefine() : true;
    if (name.Equals("ifdef")) return DirectiveIfdef(false);
    if (name.Equals("ifndef")) return DirectiveIfdef(true);
    if (name.Equals("if")) return DirectiveIf();
    if (name.Equals("elif")) return DirectiveElif();
    if (name.Equals("else")) return DirectiveElse();
    if (name.Equals("endif")) return DirectiveEndif();
    // Only a warning: reading goes on, and the rest of the line comes through as ordinary tokens.
    Warning("unsupported directive '%s'", LexanTokenText(name).c_str());
    return true;
}

bool Lexan::DirectiveInclude() {
    LexanToken token;
    if (!ReadDirectiveToken(token, "#include - expected a filename, found 'newline'")) return false;
    PathString name;
    PathString base;
    if (token.Kind() == LEXAN_STRING) {
        // Checked before Assign because PathString cuts long text, and a cut name could open a
        // different file.
        if (token.Length() > PathString::kCapacity) {
            Error("'#include' - file name too long");
            return false;
        }
        name.Assign(token.m_begin, token.m_end);
        // A quoted name is resolved against the folder of the source being read, a name in angle
        // brackets against m_includePath. A macro expansion carries the name of the source it was
        // used in, so the folder is the same there.
        base = m_source->m_name.GetParentPath();
        // The check stays inside the current source, so that an include on
        // the last line of a file nests inside it and the depth limit holds.
        LexanSource* current = m_source;
        const char* position = current->m_pos;
        const uint16_t line = current->m_line;
        LexanToken next;
        if (ReadRawToken(next, false)) {
            if (next.m_newlines == 0) {
                Error("#include - unexpected token - expect new line");
                return false;
            }
            PushBack(next);
        } else if (IsFailed()) {
            return false;
        } else {
            // The end of the file: messages keep naming the directive's line.
            current->m_pos = position;
            current->m_line = line;
        }
    } else if (LexanIsPunct(token, '<')) {
        for (;;) {
            LexanToken part;
            if (!ReadDirectiveToken(part, "'#include' - missing '>'")) return false;
            if (LexanIsPunct(part, '>')) break;
            if (name.Length() + part.Length() > PathString::kCapacity) {
                Error("'#include' - file name too long");
                return false;
            }
            // Only the tokens' characters are joined, so blanks between the parts vanish: <dir /
            // a.h> gives "dir/a.h".
            name.Append(part.m_begin, part.m_end);
        }
        if (name.IsEmpty()) {
            Error("'#include' - no name between '<>'");
            return false;
        }
        base = m_includePath;
    } else {
        Error("'#include' - invalid token ");
        return false;
    }

    // A name from the text may not leave the folder tree it is read from.
    PathString path;
    if (!JoinIncludePath(base, name, path)) {
        Error("'#include' - file name '%s' is not allowed", name.c_str());
        return false;
    }
    // The limits are tested before the loader is called, so a refused include reads no file. The
    // depth limit stops a file that includes itself.
    if (m_includeDepth >= kMaxIncludeDepth || m_sourceDepth >= kMaxSourceDepth) {
        Error("'#include' - too many nested includes (%d)", kMaxIncludeDepth);
        return false;
    }
    // m_includeCount is not lowered when a file ends. It bounds the total work where the depth
    // limit cannot: files that each include two more reach a large number of loads within a small
    // depth.
    if (m_includeCount >= kMaxIncludes) {
        Error("'#include' - too many included files (%d)", kMaxIncludes);
        return false;
    }
    void* buffer = nullptr;
    uint32_t size = 0;
    if (!GetFileLoader()(path.c_str(), &buffer, &size)) {
        Error("'#include' - file '%s' not found", path.c_str());
        return false;
    }
    LexanSource* source = NewSource();
    if (source == nullptr) {
        // No source has taken the loaded buffer yet, so it has to be released here.
        ReadBuffers::Free(buffer);
        Error("'#include' - out of memory");
        return false;
    }
    static const char kEmpty[1] = {0};
    const bool hasText = buffer != nullptr && size > 0;
    // An empty file is read as a text of one zero byte, so InitFromMemory gets neither a null
    // pointer nor a size of 0.
    source->InitFromMemory(hasText ? static_cast<const char*>(buffer) : kEmpty, hasText ? size : 1,
                           path.c_str(), m_flags);
    // The loaded buffer is handed to the source record, also when the text read is kEmpty.
    source->m_buffer = buffer;
    source->m_isInclude = true;
    ++m_includeCount;
    PushSource(source);
    return true;
}

bool Lexan::DirectiveDefine() {
    LexanToken name;
    if (!ReadDirectiveToken(name, "#define - expected a define name, found 'newline'")) return false;
    // AddMacro copies the name into the fixed m_name array without a check of its own, so the
    // length has to be limited here.
    if (name.Length() > kMaxMacroName) {
        Error("#define - macro name '%s' is too long", LexanTokenText(name).c_str());
        return false;
    }

    // Argument list.
    struct Argument {
        const char* begin;
        size_t length;
    };
    // The entries point into the source text. They are used only to recognise the argument names
    // while the body is read, and are not kept in the macro.
    Argument arguments[kMaxMacroArguments];
    int argCount = 0;
    bool hasParens = false;
    LexanToken token;
    if (ReadRawToken(token)) {
        // Blanks before the parenthesis do not matter, unlike in C: "#define A (x)" defines a
        // macro with one argument. A token that is not '(' or stands on a later line goes back to
        // be read as body or as following text.
        if (token.m_newlines == 0 && LexanIsPunct(token, '(')) {
            hasParens = true;
            for (bool first = true;; first = false) {
                LexanToken argument;
                if (!ReadDirectiveToken(argument, "#define - expected argument name, found 'newline'")) return false;
                if (first && LexanIsPunct(argument, ')')) break; // an empty list
                if (argCount >= kMaxMacroArguments) {
                    Error("#define - too many arguments in macro '%s' (at most %d)", LexanTokenText(name).c_str(),
                          kMaxMacroArguments);
                    return false;
                }
                arguments[argCount++] = Argument{argument.m_begin, argument.Length()};
                LexanToken separator;
                if (!ReadDirectiveToken(separator,
                                        "#define - expected ',' or ')' while arguments enumerating, found 'newline'")) {
                    return false;
                }
                if (LexanIsPunct(separator, ')')) break;
            }
        } else {
            PushBack(token);
        }
    } else if (IsFailed()) {
        return false;
    }

    // Body: every further token of the line.
    char* body = static_cast<char*>(LexanBodyPool().Alloc());
    if (body == nullptr) {
        Error("#define - out of memory");
        return false;
    }
    // From here on the body buffer belongs to this function and each failure below frees it, until
    // AddMacro takes it over. It is allocated after the argument list so that the early returns
    // above have nothing to free.
    BoundedText text{body, kMaxMacroBody};
    while (ReadRawToken(token)) {
        if (token.m_newlines != 0) {
            PushBack(token);
            break;
        }
        const uint32_t kind = token.Kind();
        int marker = -1;
        // Only name tokens are compared, so an argument name inside a string literal stays as it
        // is.
        if (kind == LEXAN_NAME) {
            for (int i = 0; i < argCount; ++i) {
                if (arguments[i].length == token.Length() &&
                    std::memcmp(arguments[i].begin, token.m_begin, token.Length()) == 0) {
                    marker = i;
                    break;
                }
            }
        }
        if (marker >= 0) {
            // The argument's index is stored plus one: the first argument is byte 1, the second
            // byte 2. ExpandMacro accepts the bytes 1 to m_argCount.
            const char markerText[5] = {'@', '@', char(marker + 1), '@', '@'};
            text.Put(markerText, 5);
        } else if (kind == LEXAN_STRING || kind == LEXAN_CHARACTER) {
            const char quote = kind == LEXAN_STRING ? '"' : '\'';
            text.Put(&quote, 1);
            text.Put(token.m_begin, token.Length());
            text.Put(&quote, 1);
        } else {
            text.Put(token.m_begin, token.Length());
        }
        // The blank keeps neighbouring tokens apart when the body is read again. None follows '#'
        // or '$', so that two '#' stand together for the joining step below and a '$' stays next
        // to its name.
        if (!(LexanIsPunct(token, '#') || LexanIsPunct(token, '$'))) text.Put(" ", 1);
    }
    // The loop above ends in the same way at the end of the text and on a failed read; only the
    // failure may not define the macro.
    if (IsFailed()) {
        LexanBodyPool().Free(body);
        return false;
    }
    if (text.overflow) {
        LexanBodyPool().Free(body);
        Error("#define - body of macro '%s' is too long (at most %u bytes)", LexanTokenText(name).c_str(),
              kMaxMacroBody);
        return false;
    }
    // " ##" joins the tokens on both sides.
    const uint32_t length = text.length;
    // Compacts the body in place, which works because kept never passes i. The tokens a, '#', '#',
    // b were written as "a ##b "; dropping " ##" leaves "ab ", which reads back as one name.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < length;) {
        if (body[i] == ' ' && i + 2 < length && body[i + 1] == '#' && body[i + 2] == '#') {
            i += 3;
            continue;
        }
        body[kept++] = body[i++];
    }
    return AddMacro(name.m_begin, name.Length(), argCount, hasParens, body, kept) != nullptr;
}

// ---------------------------------------------------------------------------
// Conditionals

bool Lexan::PushConditional(bool condition) {
    if (m_depth >= kMaxConditionalDepth) {
        Error("Achieve maximum depth of #if-endif directives(%d)", kMaxConditionalDepth);
        return false;
    }
    ++m_depth;
    // A level is active only if the one around it is, so a true condition inside a skipped block
    // still opens a skipped level.
    SetCurrentLevel(IsLevelActive(m_depth - 1) && condition);
    return true;
}

void Lexan::SetCurrentLevel(bool taken) {
    // Bit m_depth stands for the current level: m_active says whether its text is read now,
    // m_taken whether one of its branches has been chosen. Bit 0 is the text outside all
    // conditionals. The shift is defined up to 63, so kMaxConditionalDepth may not be larger.
    const uint64_t bit = uint64_t(1) << m_depth;
    if (taken) {
        m_taken |= bit;
        m_active |= bit;
    } else {
        m_taken &= ~bit;
        m_active &= ~bit;
    }
}

bool Lexan::CheckInsideConditional(const char* directive) {
    if (m_depth == 0) {
        Error("invalid directive #%s", directive);
        return false;
    }
    return true;
}

bool Lexan::DirectiveIfdef(bool negate) {
    LexanToken token;
    // Read raw, so the name itself is looked up and not its expansion.
    if (!ReadRawToken(token)) {
        if (!IsFailed()) Error("#ifdef - expected a name, found end of file");
        return false;
    }
    if (token.m_newlines != 0) PushBack(token); // still used as the name
    bool defined;
    // A number is taken by its value, without a lookup: "#ifdef 0" is false and "#ifdef 1" is
    // true.
    if (token.Kind() == LEXAN_NUMBER) {
        defined = token.GetInt() != 0;
    } else {
        defined = FindMacro(token.m_begin, token.Length()) != nullptr;
    }
    return PushConditional(negate ? !defined : defined);
}

bool Lexan::DirectiveIf() {
    bool value = false;
    if (!EvaluateExpression(value)) return false;
    return PushConditional(value);
}

bool Lexan::DirectiveElif() {
    if (!CheckInsideConditional("elif")) return false;
    const uint64_t bit = uint64_t(1) << m_depth;
    if (IsLevelActive(m_depth - 1)) {
        // After "#if 0", a first "#elif 1" sets both bits of the level; a second "#elif 1" finds
        // m_taken set and only clears m_active. Its expression is not evaluated, and its tokens
        // are dropped as skipped text.
        if (m_taken & bit) {
            m_active &= ~bit;
        } else {
            bool value = false;
            if (!EvaluateExpression(value)) return false;
            // On false nothing has to be written: the level was not taken, so both of its bits are
            // already clear.
            if (value) SetCurrentLevel(true);
        }
    }
    return true;
}

bool Lexan::DirectiveElse() {
    if (!CheckInsideConditional("else")) return false;
    const uint64_t bit = uint64_t(1) << m_depth;
    // The #else text is read only if the surrounding level is active and no earlier branch of this
    // level was taken.
    SetCurrentLevel(IsLevelActive(m_depth - 1) && !(m_taken & bit));
    return true;
}

bool Lexan::DirectiveEndif() {
    if (!CheckInsideConditional("endif")) return false;
    // The bits are set before m_depth is lowered, because SetCurrentLevel works on the level
    // m_depth names.
    SetCurrentLevel(true); // as every level outside an #if
    --m_depth;
    return true;
}

// The #if expression:
//   chain   := operand [compare token] [("||" | "&&") chain]
//   operand := number | "(" chain [")"] | any other token (false)
// Operators group to the right; "&&" has no precedence over "||".
bool Lexan::EvaluateExpression(bool& value) {
    // The line end is not tested: the expression ends at the first token that cannot continue it.
    // That token is put back, so the main loop judges it after PushConditional has opened the new
    // level.
    if (!EvaluateChain(0, value)) return false;
    LexanToken next;
    if (ReadPreprocessed(next, true)) {
        // Each ')' that closes a group was consumed in EvaluateChain, so one that is left over
        // here has no partner.
        if (LexanIsPunct(next, ')')) {
            Error("Redundant ')' in #if directive");
            return false;
        }
        PushBack(next);
    }
    return !IsFailed();
}

bool Lexan::EvaluateChain(int nesting, bool& value) {
    // Parentheses and logical operators both recurse with nesting + 1, so this bounds the call
    // stack for deep groups and for long chains of "||" alike.
    if (nesting > kMaxExpressionNesting) {
        Error("#if expression is too complex");
        return false;
    }
    LexanToken operand;
    if (!ReadPreprocessed(operand, true)) {
        if (!IsFailed()) Error("expected value in #if directive");
        return false;
    }
    // The operand's text and value are kept apart from the token: reading the
    // right-hand side may expand a macro over the text the operand came from.
    const PathString operandText = LexanTokenText(operand);
    const size_t operandLength = operand.Length();
    const bool operandIsNumber = operand.Kind() == LEXAN_NUMBER;
    const float operandValue = operand.GetFloat();
    bool result = false;
    if (operand.Kind() == LEXAN_NUMBER) {
        // A number counts as true when its integer value is not 0. Any other single operand, such
        // as a name that is no macro, leaves result false, but its text can still be compared
        // below.
        result = operand.GetInt() != 0;
    } else if (LexanIsPunct(operand, '(')) {
        if (!EvaluateChain(nesting + 1, result)) return false;
        LexanToken close;
        if (ReadPreprocessed(close, true)) {
            // The closing parenthesis is optional; another token goes back and is read as the
            // operator.
            if (!LexanIsPunct(close, ')')) PushBack(close);
        } else if (IsFailed()) {
            return false;
        }
    }

    LexanToken op;
    if (!ReadPreprocessed(op, true)) {
        value = result;
        return !IsFailed();
    }
    const bool isPunct = op.Kind() == LEXAN_PUNCTUATION;
    const bool equal = isPunct && op.Equals("==");
    const bool notEqual = isPunct && op.Equals("!=");
    const bool greater = isPunct && op.Equals(">");
    const bool less = isPunct && op.Equals("<");
    const bool greaterEqual = isPunct && op.Equals(">=");
    const bool lessEqual = isPunct && op.Equals("<=");
    if (equal || notEqual || greater || less || greaterEqual || lessEqual) {
        LexanToken other;
        if (!ReadPreprocessed(other, true)) {
            if (!IsFailed()) Error("expected value in #if directive");
            return false;
        }
        // Equality compares characters, not values: "1 == 1.0" is false because the texts differ.
        // The token's kind is not looked at, so a quoted "abc" equals the name abc.
        if (equal || notEqual) {
            const size_t compared = operandLength < operandText.Length() ? operandLength : operandText.Length();
            const bool same = operandLength == other.Length() &&
                              std::memcmp(operandText.c_str(), other.m_begin, compared) == 0;
            result = equal ? same : !same;
        } else {
            // Ordering works on float values and needs numbers on both sides.
            if (!operandIsNumber || other.Kind() != LEXAN_NUMBER) {
                Error("Expect numeral operands in #if directive");
                return false;
            }
            const float a = operandValue;
            const float b = other.GetFloat();
            result = greater ? a > b : less ? a < b : greaterEqual ? a >= b : a <= b;
        }
        // A logical operator may follow a comparison.
        if (!ReadPreprocessed(op, true)) {
            value = result;
            return !IsFailed();
        }
    }
    const bool orOp = op.Kind() == LEXAN_PUNCTUATION && op.Equals("||");
    const bool andOp = op.Kind() == LEXAN_PUNCTUATION && op.Equals("&&");
    if (orOp || andOp) {
        bool rest = false;
        // The right side is evaluated even when the left one already decides, because its tokens
        // have to be consumed. As it takes in the whole rest, "0 && 1 || 1" is 0 && (1 || 1) and
        // gives false, where C gives true.
        if (!EvaluateChain(nesting + 1, rest)) return false;
        value = orOp ? (result || rest) : (result && rest);
        return true;
    }
    // What is neither a comparison nor a logical operator belongs to the caller: a ')' to the
    // enclosing group, other tokens to the text after the expression.
    PushBack(op);
    value = result;
    return true;
}

// ---------------------------------------------------------------------------
// Macros

LexanMacro* Lexan::FindMacro(const char* name, size_t length) const {
    for (LexanMacro* macro = m_macros; macro != nullptr; macro = macro->m_next) {
        if (HasName(*macro, name, length)) return macro;
    }
    return nullptr;
}

// Takes ownership of body in all cases: it is stored in the record or, on failure, returned to the
// pool, so callers must not free it after the call. The name is copied; length may be at most
// kMaxMacroName.
LexanMacro* Lexan::AddMacro(const char* name, size_t length, int argCount, bool hasParens, char* body,
                            uint32_t bodyLength) {
    // A new definition of a name replaces the old record and moves it to the
    // head: the lookup finds the newest definition either way.
    LexanMacro* macro = nullptr;
    for (LexanMacro** link = &m_macros; *link != nullptr; link = &(*link)->m_next) {
        LexanMacro* candidate = *link;
        if (HasName(*candidate, name, length)) {
            *link = candidate->m_next;
            macro = candidate;
            // The old body can go even while an expansion of it is being read, since ExpandMacro
            // copies the body into the expansion buffer.
            LexanBodyPool().Free(macro->m_body);
            break;
        }
    }
    if (macro == nullptr) {
        if (m_macroCount >= kMaxMacros) {
            LexanBodyPool().Free(body);
            Error("too many macros (at most %d)", kMaxMacros);
            return nullptr;
        }
        void* item = LexanMacroPool().Alloc();
        if (item == nullptr) {
            LexanBodyPool().Free(body);
            Error("out of memory for macro '%.*s'", int(length), name);
            return nullptr;
        }
        // Pool items are raw memory, so the record is constructed in place. A replaced record is
        // reused instead and does not count again toward kMaxMacros.
        macro = new (item) LexanMacro();
        ++m_macroCount;
    }
    std::memcpy(macro->m_name, name, length);
    macro->m_name[length] = 0;
    macro->m_nameLength = uint32_t(length);
    macro->m_argCount = argCount;
    macro->m_hasParens = hasParens;
    macro->m_body = body;
    macro->m_bodyLength = bodyLength;
    macro->m_next = m_macros;
    m_macros = macro;
    return macro;
}

bool Lexan::ExpandMacro(LexanMacro* macro, const LexanToken& token) {
    if (m_sourceDepth >= kMaxSourceDepth) {
        Error("macro '%s' nested too deeply (%d sources)", macro->m_name, kMaxSourceDepth);
        return false;
    }
    // One buffer, allocated at the first expansion, serves all nested expansions.
    if (m_expansion == nullptr) {
        m_expansion = static_cast<char*>(LexanExpansionPool().Alloc());
        if (m_expansion == nullptr) {
            Error("out of memory for macro expansion");
            return false;
        }
    }

    // Arguments: the text of their tokens as written, copied as they are read.
    struct Argument {
        uint32_t start;
        uint32_t length;
    };
    Argument arguments[kMaxMacroArguments] = {};
    int found = 0;
    // A macro defined with a list must be followed by '(' wherever its name is used; the
    // parenthesis may stand on a later line. Arguments are read raw, so names in them are not
    // expanded here but when the finished expansion is read.
    if (macro->m_hasParens) {
        LexanToken open;
        if (!ReadRawToken(open) || !LexanIsPunct(open, '(')) {
            if (!IsFailed()) Error("Expected '(' while macro expansion");
            return false;
        }
        if (m_argumentText == nullptr) {
            m_argumentText = static_cast<char*>(LexanBodyPool().Alloc());
            if (m_argumentText == nullptr) {
                Error("out of memory for macro expansion");
                return false;
            }
        }
        BoundedText text{m_argumentText, uint32_t(kLexanBodyBufferSize)};
        int nesting = 0;
        int commas = 0;
        bool anyToken = false;
        uint32_t argStart = 0;
        bool argHasTokens = false;
        const LexanSource* previousSource = nullptr;
        const char* previousEnd = nullptr;
        auto finishArgument = [&]() {
            // Surplus arguments are counted but not stored, so the array is not overrun and the
            // message below gives the real number.
            if (found < kMaxMacroArguments) arguments[found] = Argument{argStart, text.length - argStart};
            ++found;
            argStart = text.length;
            argHasTokens = false;
        };
        for (;;) {
            LexanToken t;
            if (!ReadRawToken(t)) {
                if (!IsFailed()) Error("missing ')' in arguments of macro '%s'", macro->m_name);
                return false;
            }
            // Only a comma or ')' outside inner parentheses separates arguments: M(a, f(b, c)) has
            // the two arguments "a" and "f(b, c)".
            if (LexanIsPunct(t, ')') && nesting == 0) {
                // "M()" leaves found at 0, while "M(,)" has two empty arguments and "M(a,)" has an
                // empty second one.
                if (anyToken || commas > 0) finishArgument();
                break;
            }
            if (LexanIsPunct(t, ',') && nesting == 0) {
                ++commas;
                finishArgument();
                continue;
            }
            if (LexanIsPunct(t, '(')) ++nesting;
            if (LexanIsPunct(t, ')')) --nesting;
            anyToken = true;
            const char* begin;
            const char* end;
            TokenExtent(t, begin, end);
            const LexanSource* source = m_source;
            if (argHasTokens) {
                // The text between two tokens can be copied only if both lie in the same buffer.
                // An argument may run on from one source into another; then the pointers are
                // unrelated and one blank separates the tokens.
                if (source == previousSource && previousEnd <= begin && previousEnd >= source->m_start &&
                    begin <= source->m_end) {
                    text.Put(previousEnd, size_t(begin - previousEnd)); // blanks and comments as written
                } else {
                    text.Put(" ", 1);
                }
            }
            text.Put(begin, size_t(end - begin));
            argHasTokens = true;
            previousSource = source;
            previousEnd = end;
        }
        if (text.overflow) {
            Error("arguments of macro '%s' are too long", macro->m_name);
            return false;
        }
        // The entry used is arguments[0], which is still zero-initialised and so has length 0.
        if (found == 0 && macro->m_argCount == 1) found = 1; // one empty argument
        if (found != macro->m_argCount) {
            Error("Number of arguments in macro '%s' not equal definition, expected %d, but has %d", macro->m_name,
                  macro->m_argCount, found);
            return false;
        }
    }

    // The expansion: an optional line feed, then the body with every argument
    // marker replaced by its argument's text.
    const uint32_t offset = m_expansionUsed;
    BoundedText text{m_expansion + offset, kMaxExpansion - offset};
    const bool leadingLine = token.m_newlines != 0;
    if (leadingLine) text.Put("\n", 1);
    const char* body = macro->m_body;
    const uint32_t bodyLength = macro->m_bodyLength;
    uint32_t copied = 0; // start of the body text not yet copied
    // With "#define INC(a) a + 1", the use INC(x) turns the marker into "x" and gives "x + 1 ".
    // Only the body is scanned, so argument text that looks like a marker stays as it is. With
    // m_argCount 0 no byte can match, and the body is copied unchanged.
    for (uint32_t i = 0; i + 4 < bodyLength;) {
        if (body[i] == '@' && body[i + 1] == '@' && body[i + 3] == '@' && body[i + 4] == '@' && body[i + 2] >= 1 &&
            body[i + 2] <= kMaxMacroArguments && body[i + 2] <= macro->m_argCount) {
            text.Put(body + copied, i - copied);
            const Argument& argument = arguments[body[i + 2] - 1];
            text.Put(m_argumentText + argument.start, argument.length);
            i += 5;
            copied = i;
        } else {
            ++i;
        }
    }
    text.Put(body + copied, bodyLength - copied);
    if (text.overflow) {
        Error("expansion of macro '%s' does not fit the expansion buffer (%u bytes)", macro->m_name, kMaxExpansion);
        return false;
    }
    if (text.length == 0) return true; // an empty expansion: nothing to read
    return PushExpansion(text.text, text.length, offset, token, leadingLine);
}

bool Lexan::PushExpansion(const char* text, uint32_t length, uint32_t offset, const LexanToken& token,
                          bool leadingLine) {
    // Counts the text of all expansions together. The depth limit alone would not do: a row of
    // macros that each name the next one twice doubles the text at every level.
    m_expandedBytes += length;
    if (m_expandedBytes > kMaxExpandedBytes) {
        Error("macro expansions write more than %llu bytes", static_cast<unsigned long long>(kMaxExpandedBytes));
        return false;
    }
    LexanSource* source = NewSource();
    if (source == nullptr) {
        Error("out of memory for macro expansion");
        return false;
    }
    source->InitFromMemory(text, length, m_source->GetName(), m_flags);
    // The expansion's tokens carry the line of the name they replace.
    source->m_line = uint16_t(token.m_line - (leadingLine ? 1 : 0));
    source->m_isExpansion = true;
    source->m_expansionOffset = offset;
    m_expansionUsed = offset + length;
    PushSource(source);
    return true;
}

bool Lexan::SubstituteCvar(LexanToken token) {
    const PathString name = LexanTokenText(token);
    Cvar* cvar = FindCvar(name.c_str());
    if (cvar == nullptr) {
        Error("Cant find CVar '%s' in $...", name.c_str());
        return false;
    }
    if (token.Length() > kMaxMacroName) {
        Error("CVar name '%s' is too long for $...", name.c_str());
        return false;
    }
    const char* text = cvar->GetString();
    if (text == nullptr) text = "";
    const size_t textLength = std::strlen(text);
    // The quotes make a string value read back as one string literal: the value a b becomes the
    // five characters "a b" with quotes. Values of other types are stored bare, so a number reads
    // back as a number.
    const bool quoted = cvar->GetType() == CVAR_STRING;
    if (textLength + (quoted ? 2 : 0) > kMaxMacroBody) {
        Error("CVar '%s' is too long for $...", name.c_str());
        return false;
    }
    char* body = static_cast<char*>(LexanBodyPool().Alloc());
    if (body == nullptr) {
        Error("out of memory for $%s", name.c_str());
        return false;
    }
    uint32_t length = 0;
    if (quoted) body[length++] = '"';
    std::memcpy(body + length, text, textLength);
    length += uint32_t(textLength);
    if (quoted) body[length++] = '"';
    // The cvar becomes a macro without an argument list, so no '(' is expected after it. AddMacro
    // has already freed the body if it returns null.
    if (AddMacro(token.m_begin, token.Length(), 0, false, body, length) == nullptr) return false;
    // The name is read again and now expands.
    PushBack(token);
    return true;
}

} // namespace kyv

// An allocation-free reader of Itanium C++ ABI mangled names for the crash
// report's stack text. Recursive descent over the name; the text goes
// straight into the caller's buffer. Declarators that wrap a type ("(*)" of
// a pointer to a function, "(&)" of a reference to an array) are inserted
// into the text already written, which is why substitution candidates are
// kept as copies in the workspace's pool rather than as ranges of the output.
#include "platform/crash/Demangle.h"

#include <cstring>

namespace kyv::crash {

namespace {

constexpr size_t kMaxInput = 4095;
constexpr int kMaxDepth = 64;

// How a type's text can take a further declarator.
enum class TypeShape : uint8_t {
    Plain,       // "int", "char const*": a pointer appends "*"
    Function,    // "void (int)": a pointer inserts "(*)" before the parameters
    Array,       // "char [16]": a reference inserts " (&)" before the bound
    Wrapped,     // "void (*)(int)": only a further '*', '&' or "&&" inside the parentheses
};

struct TypeInfo {
    TypeShape m_shape = TypeShape::Plain;
    size_t m_split = 0;      // Function: the '(' of the parameters; Array: the ' ' before '['
    size_t m_inner = 0;      // Wrapped: where a further declarator character goes
    uint8_t m_reference = 0; // 1 "&", 2 "&&": a reference to it collapses
    bool m_qualified = false; // the library merges a second qualification
};

// What the name of an encoding was: decides whether a return type follows
// and which qualifiers the function carries.
struct NameInfo {
    bool m_template = false;      // ends with template arguments
    bool m_ctorDtorConv = false;  // a constructor, destructor or conversion operator
    const char* m_qualifiers = ""; // " const", " volatile", " &", ... of a method
    char m_qualifierText[32] = {};
};

struct Operator {
    char code[3];
    const char* text;
};

// Two-letter operator codes and the names the library demangler gives them.
constexpr Operator kOperators[] = {
    {"nw", "new"},  {"na", "new[]"}, {"dl", "delete"}, {"da", "delete[]"}, {"ps", "+"},   {"ng", "-"},
    {"ad", "&"},    {"de", "*"},     {"co", "~"},      {"pl", "+"},        {"mi", "-"},   {"ml", "*"},
    {"dv", "/"},    {"rm", "%"},     {"an", "&"},      {"or", "|"},        {"eo", "^"},   {"aS", "="},
    {"pL", "+="},   {"mI", "-="},    {"mL", "*="},     {"dV", "/="},       {"rM", "%="},  {"aN", "&="},
    {"oR", "|="},   {"eO", "^="},    {"ls", "<<"},     {"rs", ">>"},       {"lS", "<<="}, {"rS", ">>="},
    {"eq", "=="},   {"ne", "!="},    {"lt", "<"},      {"gt", ">"},        {"le", "<="},  {"ge", ">="},
    {"ss", "<=>"},  {"nt", "!"},     {"aa", "&&"},     {"oo", "||"},       {"pp", "++"},  {"mm", "--"},
    {"cm", ","},    {"pm", "->*"},   {"pt", "->"},     {"cl", "()"},       {"ix", "[]"},  {"qu", "?"},
    {"aw", "co_await"},
};

struct Builtin {
    char code;
    const char* text;
};

constexpr Builtin kBuiltins[] = {
    {'v', "void"},          {'w', "wchar_t"},
    {'b', "bool"},          {'c', "char"},
    {'a', "signed char"},   {'h', "unsigned char"},
    {'s', "short"},         {'t', "unsigned short"},
    {'i', "int"},           {'j', "unsigned int"},
    {'l', "long"},          {'m', "unsigned long"},
    {'x', "long long"},     {'y', "unsigned long long"},
    {'n', "__int128"},      {'o', "unsigned __int128"},
    {'f', "float"},         {'d', "double"},
    {'e', "long double"},   {'g', "__float128"},
    {'z', "..."},
};

// The standard abbreviations: the short text, and the full one the library
// demangler shows before a constructor or destructor.
struct StdAbbreviation {
    char code;
    const char* text;
    const char* full;
};

constexpr StdAbbreviation kStdAbbreviations[] = {
    {'a', "std::allocator", "std::allocator"},
    {'b', "std::basic_string", "std::basic_string"},
    {'s', "std::string", "std::basic_string<char, std::char_traits<char>, std::allocator<char> >"},
    {'i', "std::istream", "std::basic_istream<char, std::char_traits<char> >"},
    {'o', "std::ostream", "std::basic_ostream<char, std::char_traits<char> >"},
    {'d', "std::iostream", "std::basic_iostream<char, std::char_traits<char> >"},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

class Demangler {
public:
    Demangler(const char* in, char* out, size_t capacity, DemangleWorkspace& workspace)
        : m_p(in), m_out(out), m_capacity(capacity), m_ws(workspace) {
        m_ws.m_poolUsed = 0;
        m_ws.m_substitutionCount = 0;
        m_ws.m_templateArgCount = 0;
    }

    bool Run() {
        if (!Take('_') || !Take('Z')) return false;
        if (Peek() == 'T' || (Peek() == 'G' && Peek(1) == 'V')) {
            if (!SpecialName()) return false;
        } else if (!Encoding()) {
            return false;
        }
        if (!CloneSuffixes() || Peek() != '\0' || !m_ok) return false;
        // Put always leaves room for the terminator.
        m_out[m_length] = '\0';
        return true;
    }

private:
    // ---- input
    char Peek(size_t ahead = 0) const {
        // The input is terminated and read one character at a time, so a
        // look-ahead never passes the terminator.
        for (size_t i = 0; i < ahead; ++i)
            if (m_p[i] == '\0') return '\0';
        return m_p[ahead];
    }
    bool Take(char c) {
        if (*m_p != c) return false;
        ++m_p;
        return true;
    }
    // A non-negative decimal number of at most nine digits.
    bool Number(uint32_t& value) {
        if (!IsDigit(*m_p)) return false;
        value = 0;
        for (int digits = 0; IsDigit(*m_p); ++digits) {
            if (digits == 9) return false;
            value = value * 10 + uint32_t(*m_p++ - '0');
        }
        return true;
    }
    // The index of "S_" (0) and "S<base 36>_" (n + 1), and of "T_" and
    // "T<decimal>_" alike when base is 10.
    bool SeqId(uint32_t base, uint32_t& index) {
        if (Take('_')) {
            index = 0;
            return true;
        }
        uint32_t value = 0;
        for (int digits = 0; *m_p != '_'; ++digits) {
            const char c = *m_p;
            uint32_t digit = 0;
            if (IsDigit(c))
                digit = uint32_t(c - '0');
            else if (base == 36 && c >= 'A' && c <= 'Z')
                digit = uint32_t(c - 'A' + 10);
            else
                return false;
            if (digits == 6) return false;
            value = value * base + digit;
            ++m_p;
        }
        ++m_p;
        index = value + 1;
        return true;
    }

    // ---- output
    bool Put(char c) { return Put(&c, 1); }
    bool Put(const char* text) { return Put(text, std::strlen(text)); }
    bool Put(const char* text, size_t length) {
        if (length >= m_capacity - m_length) return m_ok = false;
        std::memmove(m_out + m_length, text, length);
        m_length += length;
        if (length > 0) m_separatorTakenBack = false;
        return true;
    }
    bool PutNumber(uint64_t value) {
        char digits[24];
        size_t n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        char text[24];
        for (size_t i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
        return Put(text, n);
    }
    // Inserts text at position at of the output.
    bool Insert(size_t at, const char* text, size_t length) {
        if (at > m_length || length >= m_capacity - m_length) return m_ok = false;
        std::memmove(m_out + at + length, m_out + at, m_length - at);
        std::memcpy(m_out + at, text, length);
        m_length += length;
        return true;
    }
    // Moves the output's range [from, m_length) to position to (to < from).
    void MoveToFront(size_t to, size_t from) {
        // Three reversals rotate the range without a second buffer.
        Reverse(to, from);
        Reverse(from, m_length);
        Reverse(to, m_length);
    }
    void Reverse(size_t a, size_t b) {
        while (a + 1 < b) {
            const char t = m_out[a];
            m_out[a++] = m_out[--b];
            m_out[b] = t;
        }
    }
    char Last() const { return m_length > 0 ? m_out[m_length - 1] : '\0'; }
    // The library takes a separator back without forgetting that it was the
    // last text written: a '>' before it then gets no space before the next.
    void TakeSeparatorBack(size_t mark) {
        m_length = mark;
        m_separatorTakenBack = true;
    }

    // ---- workspace
    // Keeps the text written since from, with the shape of the type it is.
    bool Keep(size_t from, const TypeInfo& type, DemangleWorkspace::Span& span) {
        const size_t length = m_length - from;
        if (length > DemangleWorkspace::kTextPool - m_ws.m_poolUsed) return m_ok = false;
        std::memcpy(m_ws.m_pool + m_ws.m_poolUsed, m_out + from, length);
        span = {m_ws.m_poolUsed, uint32_t(length), 0, 0, uint8_t(type.m_shape), type.m_reference, type.m_qualified};
        if (type.m_shape == TypeShape::Function || type.m_shape == TypeShape::Array)
            span.m_split = uint32_t(type.m_split - from);
        if (type.m_shape == TypeShape::Wrapped) span.m_inner = uint32_t(type.m_inner - from);
        m_ws.m_poolUsed += uint32_t(length);
        return true;
    }
    // The text written since from becomes the next substitution candidate.
    bool AddSubstitution(size_t from, const TypeInfo& type = TypeInfo{}) {
        if (m_ws.m_substitutionCount >= DemangleWorkspace::kMaxSubstitutions) return m_ok = false;
        return Keep(from, type, m_ws.m_substitutions[m_ws.m_substitutionCount++]);
    }
    // Writes a kept text; type takes its shape, placed where it now stands.
    bool PutSpan(const DemangleWorkspace::Span& span, TypeInfo* type) {
        const size_t at = m_length;
        if (!Put(m_ws.m_pool + span.m_start, span.m_length)) return false;
        if (type) {
            type->m_shape = TypeShape(span.m_shape);
            type->m_reference = span.m_reference;
            type->m_qualified = span.m_qualified;
            type->m_split = at + span.m_split;
            type->m_inner = at + span.m_inner;
        }
        return true;
    }

    struct DepthGuard {
        explicit DepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
        ~DepthGuard() { --m_depth; }
        int& m_depth;
    };

    // ---- grammar
    bool SpecialName() {
        if (Take('G')) {
            Take('V');
            NameInfo info;
            return Put("guard variable for ") && Name(info, true);
        }
        Take('T');
        const char kind = *m_p++;
        TypeInfo type;
        switch (kind) {
        case 'V': return Put("vtable for ") && Type(type);
        case 'T': return Put("VTT for ") && Type(type);
        case 'I': return Put("typeinfo for ") && Type(type);
        case 'S': return Put("typeinfo name for ") && Type(type);
        case 'W': {
            NameInfo info;
            return Put("TLS wrapper function for ") && Name(info, true);
        }
        case 'H': {
            NameInfo info;
            return Put("TLS init function for ") && Name(info, true);
        }
        case 'h': return CallOffset() && Put("non-virtual thunk to ") && Encoding();
        case 'v': return CallOffset() && CallOffset() && Put("virtual thunk to ") && Encoding();
        default: return false;
        }
    }
    // "[n]<number>_" of a thunk's offsets; nothing is shown of them.
    bool CallOffset() {
        Take('n');
        uint32_t value = 0;
        return Number(value) && Take('_');
    }

    bool CloneSuffixes() {
        while (Peek() == '.') {
            const char* start = m_p;
            ++m_p;
            if (!IsLower(*m_p) && *m_p != '_') return false;
            while (IsLower(*m_p) || *m_p == '_') ++m_p;
            while (*m_p == '.' && IsDigit(m_p[1])) {
                ++m_p;
                while (IsDigit(*m_p)) ++m_p;
            }
            if (!Put(" [clone ") || !Put(start, size_t(m_p - start)) || !Put(']')) return false;
        }
        return true;
    }

    // top: the mangled name's own encoding. The function of a local name or
    // of a template argument shows no return type.
    bool Encoding(bool top = true) {
        const DepthGuard guard(m_depth);
        if (m_depth > kMaxDepth) return false;
        const size_t nameStart = m_length;
        NameInfo info;
        if (!Name(info, true)) return false;
        // A data name: nothing follows at the end or where a local name's
        // function ends.
        const char next = Peek();
        if (next == '\0' || next == 'E' || next == '.') return true;

        if (info.m_template && !info.m_ctorDtorConv) {
            const size_t typeStart = m_length;
            TypeInfo returned;
            if (!Type(returned) || returned.m_shape != TypeShape::Plain) return false;
            if (top) {
                MoveToFront(nameStart, typeStart);
                if (!Insert(nameStart + (m_length - typeStart), " ", 1)) return false;
            } else {
                m_length = typeStart;
            }
        }
        if (!Put('(')) return false;
        if (Peek() == 'v' && (Peek(1) == '\0' || Peek(1) == 'E' || Peek(1) == '.')) {
            ++m_p;
        } else {
            for (bool first = true; Peek() != '\0' && Peek() != 'E' && Peek() != '.'; first = false) {
                if (!first && !Put(", ")) return false;
                TypeInfo parameter;
                if (!Type(parameter)) return false;
            }
        }
        return Put(')') && Put(info.m_qualifiers);
    }

    bool Name(NameInfo& info, bool functionScope) {
        const DepthGuard guard(m_depth);
        if (m_depth > kMaxDepth) return false;
        const size_t start = m_length;
        switch (Peek()) {
        case 'N': return NestedName(info, functionScope);
        case 'Z': return LocalName(info, functionScope);
        case 'S':
            if (Peek(1) == 't') {
                m_p += 2;
                if (!Put("std::") || !UnqualifiedName(info, start)) return false;
            } else {
                // Only an unscoped template name may be substituted here.
                if (!Substitution(false) || Peek() != 'I') return false;
                return TemplateArgs(functionScope, &info);
            }
            break;
        default:
            if (!UnqualifiedName(info, start)) return false;
            break;
        }
        if (Peek() != 'I') return true;
        return AddSubstitution(start) && TemplateArgs(functionScope, &info);
    }

    bool NestedName(NameInfo& info, bool functionScope) {
        Take('N');
        // Qualifiers of a method: restrict, volatile, const, then & or &&.
        char* q = info.m_qualifierText;
        const auto addQualifier = [&q, &info](const char* text) {
            const size_t n = std::strlen(text);
            if (size_t(q - info.m_qualifierText) + n >= sizeof(info.m_qualifierText)) return;
            std::memcpy(q, text, n + 1);
            q += n;
        };
        bool isConst = false, isVolatile = false, isRestrict = false;
        for (;; ++m_p) {
            if (*m_p == 'r')
                isRestrict = true;
            else if (*m_p == 'V')
                isVolatile = true;
            else if (*m_p == 'K')
                isConst = true;
            else
                break;
        }
        if (isConst) addQualifier(" const");
        if (isVolatile) addQualifier(" volatile");
        if (isRestrict) addQualifier(" restrict");
        if (Take('R'))
            addQualifier(" &");
        else if (Take('O'))
            addQualifier(" &&");
        info.m_qualifiers = info.m_qualifierText;

        const size_t start = m_length;
        bool first = true;
        while (!Take('E')) {
            const char c = Peek();
            info.m_template = false;
            if (c != 'I') info.m_ctorDtorConv = false;
            if (c == '\0') return false;
            if (c == 'I') {
                if (first) return false;
                if (!TemplateArgs(functionScope, &info)) return false;
            } else {
                if (!first && !Put("::")) return false;
                if (c == 'S' && Peek(1) == 't') {
                    m_p += 2;
                    if (!Put("std")) return false;
                    first = false;
                    continue; // "std" alone is no candidate
                }
                if (c == 'S') {
                    if (!Substitution(true)) return false;
                    first = false;
                    continue; // a substitution is no new candidate
                }
                if (c == 'T') {
                    if (!TemplateParam()) return false;
                } else if (c == 'D' && (Peek(1) == 't' || Peek(1) == 'T')) {
                    return false; // decltype
                } else if (!UnqualifiedName(info, start)) {
                    return false;
                }
            }
            first = false;
            // Every prefix is a candidate; the whole name is not.
            if (Peek() != 'E' && !AddSubstitution(start)) return false;
        }
        return !first;
    }

    bool LocalName(NameInfo& info, bool functionScope) {
        Take('Z');
        // Inside a type the local name's function must not be a template:
        // the library demangler shows a template parameter of that function
        // that is substituted later through the arguments in force there,
        // which kept texts cannot follow.
        const uint32_t generation = m_templateArgsGeneration;
        if (!Encoding(false) || !Take('E') || !Put("::")) return false;
        if (!functionScope && m_templateArgsGeneration != generation) return false;
        if (Take('s')) {
            if (!Put("string literal")) return false;
        } else {
            if (Peek() == 'd') return false; // a default argument's scope
            NameInfo entity;
            if (!Name(entity, functionScope)) return false;
            info.m_template = entity.m_template;
            info.m_ctorDtorConv = entity.m_ctorDtorConv;
            std::memcpy(info.m_qualifierText, entity.m_qualifierText, sizeof(info.m_qualifierText));
            info.m_qualifiers = info.m_qualifierText;
        }
        return Discriminator();
    }

    // "_<digit>" or "__<number>_"; not shown.
    bool Discriminator() {
        if (Peek() != '_') return true;
        if (IsDigit(Peek(1))) {
            m_p += 2;
            return true;
        }
        if (Peek(1) != '_') return true;
        m_p += 2;
        uint32_t value = 0;
        return Number(value) && Take('_');
    }

    // prefixStart: where the enclosing nested name began (a constructor takes
    // its class's name from there).
    bool UnqualifiedName(NameInfo& info, size_t prefixStart) {
        const char c = Peek();
        bool ok = false;
        if (IsDigit(c)) {
            ok = SourceName();
        } else if (c == 'L') {
            ++m_p;
            ok = SourceName() && Discriminator();
        } else if (c == 'C' || (c == 'D' && IsDigit(Peek(1)))) {
            ok = CtorDtorName(prefixStart);
            info.m_ctorDtorConv = true;
        } else if (c == 'U') {
            ok = UnnamedTypeName();
        } else if (IsLower(c)) {
            ok = OperatorName(info);
        }
        if (!ok) return false;
        while (Take('B')) {
            if (!Put("[abi:") || !SourceName() || !Put(']')) return false;
        }
        return true;
    }

    bool SourceName() {
        uint32_t length = 0;
        if (!Number(length) || length == 0) return false;
        for (uint32_t i = 0; i < length; ++i)
            if (m_p[i] == '\0') return false;
        static constexpr char kAnonymous[] = "_GLOBAL__N";
        const bool anonymous = length >= sizeof(kAnonymous) - 1 &&
                               std::memcmp(m_p, kAnonymous, sizeof(kAnonymous) - 1) == 0;
        const bool ok = anonymous ? Put("(anonymous namespace)") : Put(m_p, length);
        m_p += length;
        return ok;
    }

    bool CtorDtorName(size_t prefixStart) {
        const bool destructor = *m_p == 'D';
        ++m_p;
        if (!IsDigit(*m_p)) return false; // CI1, CI2 (inheriting constructors) are left out
        ++m_p;
        // The class's own name: the last part of the prefix without its
        // template arguments. The prefix ends with the "::" just written.
        if (m_length < prefixStart + 2) return false;
        // Its template arguments and abi tags are left out.
        size_t end = m_length - 2;
        while (end > prefixStart && (m_out[end - 1] == '>' || m_out[end - 1] == ']')) {
            const char close = m_out[end - 1];
            const char open = close == '>' ? '<' : '[';
            int nesting = 0;
            while (end > prefixStart) {
                const char ch = m_out[--end];
                if (ch == close) ++nesting;
                if (ch == open && --nesting == 0) break;
            }
            if (nesting != 0) return false;
        }
        // The library names a lambda's or unnamed type's constructor and
        // destructor after the last source name before them; that is not
        // followed here.
        if (end > prefixStart && m_out[end - 1] == '}') return false;
        size_t begin = end;
        while (begin > prefixStart && !(begin >= prefixStart + 2 && m_out[begin - 1] == ':' && m_out[begin - 2] == ':'))
            --begin;
        if (begin == end) return false;
        char name[256];
        if (end - begin >= sizeof(name)) return m_ok = false;
        std::memcpy(name, m_out + begin, end - begin);
        return (!destructor || Put('~')) && Put(name, end - begin);
    }

    bool UnnamedTypeName() {
        ++m_p;
        if (Take('t')) {
            uint32_t number = 0;
            const bool numbered = IsDigit(*m_p);
            if (numbered && !Number(number)) return false;
            if (!Take('_')) return false;
            // The unnamed type alone is a candidate too, before the prefix
            // that ends with it (as the library counts them).
            const size_t start = m_length;
            return Put("{unnamed type#") && PutNumber(numbered ? uint64_t(number) + 2 : 1) && Put('}') &&
                   AddSubstitution(start);
        }
        if (!Take('l')) return false;
        if (!Put("{lambda(")) return false;
        if (Peek() == 'T') return false; // explicit template parameters
        if (Peek() == 'v' && Peek(1) == 'E') {
            ++m_p;
        } else {
            // A template parameter here is the generic lambda's own ("auto:1"),
            // which is left out.
            ++m_lambdaSignatures;
            for (bool first = true; Peek() != 'E'; first = false) {
                if (Peek() == '\0') return false;
                if (!first && !Put(", ")) return false;
                TypeInfo parameter;
                if (!Type(parameter)) return false;
            }
            --m_lambdaSignatures;
        }
        ++m_p;
        uint32_t number = 0;
        const bool numbered = IsDigit(*m_p);
        if (numbered && !Number(number)) return false;
        if (!Take('_')) return false;
        return Put(")#") && PutNumber(numbered ? uint64_t(number) + 2 : 1) && Put('}');
    }

    bool OperatorName(NameInfo& info) {
        const char a = Peek(), b = Peek(1);
        if (a == 'c' && b == 'v') {
            m_p += 2;
            info.m_ctorDtorConv = true;
            TypeInfo type;
            // A template conversion operator's type names its own template
            // parameters, which follow it.
            return Put("operator ") && Type(type) && Peek() != 'I';
        }
        if (a == 'l' && b == 'i') {
            m_p += 2;
            return Put("operator\"\" ") && SourceName();
        }
        for (const Operator& op : kOperators) {
            if (op.code[0] == a && op.code[1] == b) {
                m_p += 2;
                if (!Put("operator")) return false;
                // "operator new", but "operator+".
                if (IsLower(op.text[0]) && !Put(' ')) return false;
                return Put(op.text);
            }
        }
        return false;
    }

    // "I <arg>+ E". In a function's name (functionScope) the arguments become
    // the template parameters that T_ and its like name.
    bool TemplateArgs(bool functionScope, NameInfo* info) {
        const DepthGuard guard(m_depth);
        if (m_depth > kMaxDepth) return false;
        Take('I');
        // "operator< <int>".
        if (Last() == '<' && !Put(' ')) return false;
        if (!Put('<')) return false;
        DemangleWorkspace::Span args[DemangleWorkspace::kMaxTemplateArgs];
        uint32_t count = 0;
        for (bool first = true; !Take('E'); first = false) {
            if (Peek() == '\0') return false;
            const size_t mark = m_length;
            if (!first && !Put(", ")) return false;
            const size_t start = m_length;
            TypeInfo type;
            if (!TemplateArg(type)) return false;
            if (count >= DemangleWorkspace::kMaxTemplateArgs) return false;
            if (!Keep(start, type, args[count++])) return false;
            // An empty pack takes the separator before it back (as the
            // library does; one in the first place leaves the next one).
            if (m_length == start && mark != start) TakeSeparatorBack(mark);
        }
        if (Last() == '>' && !m_separatorTakenBack && !Put(' ')) return false;
        if (!Put('>')) return false;
        if (functionScope) {
            std::memcpy(m_ws.m_templateArgs, args, sizeof(args[0]) * count);
            m_ws.m_templateArgCount = count;
            ++m_templateArgsGeneration;
        }
        if (info) info->m_template = true;
        return true;
    }

    bool TemplateArg(TypeInfo& type) {
        type = TypeInfo{};
        const char c = Peek();
        if (c == 'L') return ExprPrimary();
        if (c == 'X') return false; // an expression
        if (c == 'J') {
            ++m_p;
            for (bool first = true; !Take('E'); first = false) {
                if (Peek() == '\0') return false;
                const size_t mark = m_length;
                if (!first && !Put(", ")) return false;
                const size_t start = m_length;
                TypeInfo element;
                if (!TemplateArg(element)) return false;
                if (m_length == start && mark != start) TakeSeparatorBack(mark);
            }
            return true;
        }
        return Type(type);
    }

    // "L <type> <value> E" with an integer type, or "L _Z <encoding> E".
    bool ExprPrimary() {
        Take('L');
        if (Peek() == '_' && Peek(1) == 'Z') {
            m_p += 2;
            return Encoding(false) && Take('E');
        }
        const char type = Peek();
        const char* suffix = nullptr;
        switch (type) {
        case 'b': {
            ++m_p;
            const char value = *m_p++;
            if ((value != '0' && value != '1') || !Take('E')) return false;
            return Put(value == '1' ? "true" : "false");
        }
        case 'i': suffix = ""; break;
        case 'j': suffix = "u"; break;
        case 'l': suffix = "l"; break;
        case 'm': suffix = "ul"; break;
        case 'x': suffix = "ll"; break;
        case 'y': suffix = "ull"; break;
        default: break;
        }
        if (suffix) {
            ++m_p;
        } else {
            // Other integer types and enumerations: "(type)value".
            if (type == 'f' || type == 'd' || type == 'e' || type == 'g') return false;
            TypeInfo info;
            if (!Put('(') || !Type(info) || !Put(')')) return false;
        }
        if (Take('n') && !Put('-')) return false;
        if (!IsDigit(Peek())) return false;
        while (IsDigit(Peek()))
            if (!Put(*m_p++)) return false;
        return Put(suffix ? suffix : "") && Take('E');
    }

    bool TemplateParam(TypeInfo* type = nullptr) {
        if (m_lambdaSignatures > 0) return false;
        Take('T');
        uint32_t index = 0;
        if (!SeqId(10, index) || index >= m_ws.m_templateArgCount) return false;
        return PutSpan(m_ws.m_templateArgs[index], type);
    }

    // "S_", "S<seq>_" or a standard abbreviation ("St" is read by callers).
    // Before a constructor or destructor of a nested name (prefix) the full
    // form of an abbreviation is shown.
    bool Substitution(bool prefix, TypeInfo* type = nullptr) {
        Take('S');
        if (IsLower(Peek())) {
            const char code = *m_p++;
            for (const StdAbbreviation& abbreviation : kStdAbbreviations) {
                if (abbreviation.code != code) continue;
                const bool full = prefix && (Peek() == 'C' || Peek() == 'D');
                return Put(full ? abbreviation.full : abbreviation.text);
            }
            return false;
        }
        uint32_t index = 0;
        if (!SeqId(36, index) || index >= m_ws.m_substitutionCount) return false;
        return PutSpan(m_ws.m_substitutions[index], type);
    }

    bool Type(TypeInfo& info) {
        const DepthGuard guard(m_depth);
        if (m_depth > kMaxDepth) return false;
        info = TypeInfo{};
        const size_t start = m_length;
        const char c = Peek();
        for (const Builtin& builtin : kBuiltins) {
            if (builtin.code == c) {
                ++m_p;
                return Put(builtin.text);
            }
        }
        switch (c) {
        case 'u':
            ++m_p;
            return SourceName() && AddSubstitution(start);
        case 'D': return SpecialType();
        case 'r':
        case 'V':
        case 'K': return QualifiedType(info, start);
        case 'P':
        case 'R':
        case 'O': return PointerType(info, start);
        case 'F': return FunctionType(info, start);
        case 'A': return ArrayType(info, start);
        case 'T':
            if (Peek(1) == 's' || Peek(1) == 'u' || Peek(1) == 'e') return false; // elaborated
            if (!TemplateParam(&info) || !AddSubstitution(start, info)) return false;
            if (Peek() != 'I') return true;
            info = TypeInfo{};
            return TemplateArgs(false, nullptr) && AddSubstitution(start);
        case 'S':
            if (Peek(1) != 't') {
                if (!Substitution(false, &info)) return false;
                if (Peek() != 'I') return true;
                info = TypeInfo{};
                return TemplateArgs(false, nullptr) && AddSubstitution(start);
            }
            break;
        case 'M': return false; // pointer to member
        default: break;
        }
        // A class or enumeration name.
        NameInfo name;
        return Name(name, false) && AddSubstitution(start);
    }

    bool SpecialType() {
        const char c = Peek(1);
        const char* text = nullptr;
        switch (c) {
        case 'n': text = "decltype(nullptr)"; break;
        case 'i': text = "char32_t"; break;
        case 's': text = "char16_t"; break;
        case 'u': text = "char8_t"; break;
        case 'a': text = "auto"; break;
        case 'c': text = "decltype(auto)"; break;
        default: return false; // pack expansions ('p') among them
        }
        m_p += 2;
        return Put(text);
    }

    bool QualifiedType(TypeInfo& info, size_t start) {
        bool isConst = false, isVolatile = false, isRestrict = false;
        for (;; ++m_p) {
            if (*m_p == 'r')
                isRestrict = true;
            else if (*m_p == 'V')
                isVolatile = true;
            else if (*m_p == 'K')
                isConst = true;
            else
                break;
        }
        if (Peek() == 'F') return false; // a qualified function type
        TypeInfo inner;
        if (!Type(inner) || inner.m_shape != TypeShape::Plain || inner.m_reference != 0 || inner.m_qualified)
            return false;
        if (isConst && !Put(" const")) return false;
        if (isVolatile && !Put(" volatile")) return false;
        if (isRestrict && !Put(" restrict")) return false;
        info = TypeInfo{};
        info.m_qualified = true;
        return AddSubstitution(start, info);
    }

    bool PointerType(TypeInfo& info, size_t start) {
        const char kind = *m_p++;
        const char* mark = kind == 'P' ? "*" : kind == 'R' ? "&" : "&&";
        TypeInfo inner;
        if (!Type(inner)) return false;
        const uint8_t reference = kind == 'R' ? 1 : kind == 'O' ? 2 : 0;
        if (inner.m_reference != 0) {
            // A reference to a reference collapses ("&" wins); a pointer to
            // one does not exist.
            if (reference == 0 || inner.m_shape != TypeShape::Plain) return false;
            info = TypeInfo{};
            info.m_reference = reference == 1 || inner.m_reference == 1 ? 1 : 2;
            if (info.m_reference == 1 && inner.m_reference == 2) {
                if (m_length < 2 || m_out[m_length - 1] != '&' || m_out[m_length - 2] != '&') return false;
                --m_length; // "&&" -> "&"
            }
            return AddSubstitution(start, info);
        }
        switch (inner.m_shape) {
        case TypeShape::Plain:
            if (!Put(mark)) return false;
            info = TypeInfo{};
            break;
        case TypeShape::Function: {
            // "void (int)" -> "void (*)(int)".
            char wrapped[4] = {'(', 0, 0, 0};
            const size_t n = std::strlen(mark);
            std::memcpy(wrapped + 1, mark, n);
            wrapped[1 + n] = ')';
            if (!Insert(inner.m_split, wrapped, n + 2)) return false;
            info.m_shape = TypeShape::Wrapped;
            info.m_inner = inner.m_split + 1 + n;
            break;
        }
        case TypeShape::Array: {
            // "char [16]" -> "char (&) [16]".
            char wrapped[6] = {' ', '(', 0, 0, 0, 0};
            const size_t n = std::strlen(mark);
            std::memcpy(wrapped + 2, mark, n);
            wrapped[2 + n] = ')';
            if (!Insert(inner.m_split, wrapped, n + 3)) return false;
            info.m_shape = TypeShape::Wrapped;
            info.m_inner = inner.m_split + 2 + n;
            break;
        }
        case TypeShape::Wrapped:
            // "void (*)(int)" -> "void (**)(int)".
            if (!Insert(inner.m_inner, mark, std::strlen(mark))) return false;
            info.m_shape = TypeShape::Wrapped;
            info.m_inner = inner.m_inner + std::strlen(mark);
            break;
        }
        info.m_reference = reference;
        return AddSubstitution(start, info);
    }

    bool FunctionType(TypeInfo& info, size_t start) {
        Take('F');
        Take('Y'); // extern "C": not shown
        TypeInfo returned;
        if (!Type(returned) || returned.m_shape != TypeShape::Plain) return false;
        if (!Put(' ')) return false;
        const size_t split = m_length;
        if (!Put('(')) return false;
        if (Peek() == 'v' && Peek(1) == 'E') {
            ++m_p;
        } else {
            for (bool first = true; Peek() != 'E'; first = false) {
                if (Peek() == '\0') return false;
                // "R E" or "O E": a ref-qualified function type.
                if ((Peek() == 'R' || Peek() == 'O') && Peek(1) == 'E') return false;
                if (!first && !Put(", ")) return false;
                TypeInfo parameter;
                if (!Type(parameter)) return false;
            }
        }
        ++m_p;
        if (!Put(')')) return false;
        info.m_shape = TypeShape::Function;
        info.m_split = split;
        return AddSubstitution(start, info);
    }

    bool ArrayType(TypeInfo& info, size_t start) {
        Take('A');
        char bound[12];
        size_t length = 0;
        while (IsDigit(Peek())) {
            if (length == sizeof(bound)) return false;
            bound[length++] = *m_p++;
        }
        if (!Take('_')) return false;
        TypeInfo element;
        if (!Type(element) || element.m_shape != TypeShape::Plain) return false;
        const size_t split = m_length;
        if (!Put(" [") || !Put(bound, length) || !Put(']')) return false;
        info.m_shape = TypeShape::Array;
        info.m_split = split;
        return AddSubstitution(start, info);
    }

    const char* m_p;
    char* m_out;
    size_t m_capacity;
    size_t m_length = 0;
    bool m_ok = true;
    int m_depth = 0;
    uint32_t m_templateArgsGeneration = 0;
    bool m_separatorTakenBack = false;
    int m_lambdaSignatures = 0;
    DemangleWorkspace& m_ws;
};

} // namespace

bool Demangle(const char* mangled, char* out, size_t capacity, DemangleWorkspace& workspace) {
    if (!out || capacity == 0) return false;
    out[0] = '\0';
    if (!mangled) return false;
    size_t length = 0;
    while (length <= kMaxInput && mangled[length] != '\0') ++length;
    if (length > kMaxInput) return false;
    Demangler demangler(mangled, out, capacity, workspace);
    if (demangler.Run()) return true;
    out[0] = '\0';
    return false;
}

} // namespace kyv::crash

#pragma once
// The readable form of the C++ names in a crash report's call stack, made
// without allocating: the report writes its stack text after the minidump,
// possibly with the heap left locked or broken by the fault (a fault inside
// malloc), so the library demangler, which allocates, cannot be used there.
//
// The common forms of the Itanium C++ ABI are read (nested, local and
// template names, substitutions, template parameters and packs, constructors
// and destructors, operators, lambdas, abi tags, pointers and references to
// functions and arrays, integer literals, clone suffixes, vtables, typeinfo,
// thunks and guard variables), and the text is the one the library demangler
// gives for them. Other forms (expressions, pointers to members, decltype,
// pack expansions, template conversion operators, vector types, nested
// declarators) are refused: the caller then shows the mangled name. Not
// thread-safe: one workspace per caller.
#include <cstddef>
#include <cstdint>

namespace kyv::crash {

// Scratch space of one demangling: the texts of the substitution candidates
// and of the template arguments in scope. Large; keep it in static storage.
struct DemangleWorkspace {
    static constexpr size_t kTextPool = 32 * 1024;
    static constexpr uint32_t kMaxSubstitutions = 512;
    static constexpr uint32_t kMaxTemplateArgs = 64;
    // A kept text and, for a type, where a declarator goes into it.
    struct Span {
        uint32_t m_start;
        uint32_t m_length;
        uint32_t m_split;
        uint32_t m_inner;
        uint8_t m_shape;
        uint8_t m_reference; // 1 "&", 2 "&&", 0 not a reference
        bool m_qualified;    // ends with const, volatile or restrict
    };
    char m_pool[kTextPool];
    uint32_t m_poolUsed;
    Span m_substitutions[kMaxSubstitutions];
    uint32_t m_substitutionCount;
    Span m_templateArgs[kMaxTemplateArgs];
    uint32_t m_templateArgCount;
};

// Writes the readable form of the mangled name ("_Z...", at most 4095
// characters are read) into out, terminated. False, with out holding "",
// when the name is not mangled, is malformed, uses a refused form, runs
// deeper than 64 levels, or does not fit into capacity or the workspace.
bool Demangle(const char* mangled, char* out, size_t capacity, DemangleWorkspace& workspace);

} // namespace kyv::crash

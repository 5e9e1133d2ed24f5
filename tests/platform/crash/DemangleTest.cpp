// The crash report's own demangler against the library's: a table of the
// forms it reads, every C++ symbol of this test program (it gives the same
// text or refuses), and refusals that leave the output empty.
#include "platform/crash/Demangle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace kyv::crash {
namespace {

// Large: kept off the stack.
struct DemangleFixture : ::testing::Test {
    // GoogleTest builds a new fixture for each test, so tests don't share a workspace. Within one
    // test every Run reuses the same one, so a name is read correctly only if Demangle does not
    // depend on what an earlier call, accepted or refused, left in it.
    std::unique_ptr<DemangleWorkspace> m_workspace = std::make_unique<DemangleWorkspace>();
    char m_out[8192];

    // "" when refused.
    std::string Run(const char* mangled, size_t capacity = sizeof(m_out)) {
        // The fill wipes the previous call's result. Without it, an empty string left by an
        // earlier refusal would pass for a new one; now the first byte is 'x' until Demangle
        // writes there itself.
        std::memset(m_out, 'x', sizeof(m_out));
        const bool ok = Demangle(mangled, m_out, capacity, *m_workspace);
        // The return value and the text have to agree: true with some text, false with none. This
        // is what lets callers of Run take "" as a refusal.
        EXPECT_EQ(ok, m_out[0] != '\0') << mangled;
        return m_out;
    }
};

// With a null buffer the library allocates the text with malloc, so it is copied into a string
// before being freed here. A name the library rejects gives "", and freeing the null pointer is
// then harmless.
std::string LibraryDemangle(const char* mangled) {
    int status = -1;
    char* text = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string result = status == 0 && text ? text : "";
    std::free(text);
    return result;
}

// The names of the symbol tables of an ELF file (the test program itself).
std::vector<std::string> ElfSymbolNames(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    // A file that could not be opened reads as empty and leaves here with no names, which the
    // calling test treats as a failure.
    if (file.size() < sizeof(Elf64_Ehdr)) return names;
    Elf64_Ehdr header;
    // Copied out rather than cast, here and below, because offsets into the string need not be
    // aligned for these structs.
    std::memcpy(&header, file.data(), sizeof(header));
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return names;
    // Finds a section header by index, stepping by the entry size the file states: with the table
    // at 1000 and 64-byte entries, index 3 starts at 1192 and needs a file of at least 1256 bytes.
    // On false, the output is left unset and must not be read.
    const auto sectionAt = [&](size_t index, Elf64_Shdr& section) {
        const uint64_t at = header.e_shoff + uint64_t(index) * header.e_shentsize;
        if (header.e_shentsize < sizeof(section) || at + sizeof(section) > file.size()) return false;
        std::memcpy(&section, file.data() + at, sizeof(section));
        return true;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr symbols, strings;
        // Both the full and the dynamic table are read, so a symbol listed in both is returned
        // twice; that only repeats a comparison.
        if (!sectionAt(i, symbols) || (symbols.sh_type != SHT_SYMTAB && symbols.sh_type != SHT_DYNSYM)) continue;
        // For a symbol table, sh_link is the index of the section holding its strings.
        if (!sectionAt(symbols.sh_link, strings) || strings.sh_offset + strings.sh_size > file.size()) continue;
        if (symbols.sh_offset + symbols.sh_size > file.size()) continue;
        for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, file.data() + symbols.sh_offset + at, sizeof(symbol));
            // st_name is an offset into the string table. Checking it first keeps the subtraction
            // in the strnlen bound from wrapping.
            if (symbol.st_name >= strings.sh_size) continue;
            const char* name = file.data() + strings.sh_offset + symbol.st_name;
            const size_t length = strnlen(name, strings.sh_size - symbol.st_name);
            if (length > 2 && name[0] == '_' && name[1] == 'Z') names.emplace_back(name, length);
        }
    }
    return names;
}

// Digits in a mangled name are lengths: in "_ZN3kyv12_GLOBAL__N_18g_renderE" the 12 covers
// "_GLOBAL__N_1" and the 8 that follows covers "g_render". A new row must hold the library's exact
// spelling, since it is compared with both demanglers.
TEST_F(DemangleFixture, ReadsTheCommonFormsAsTheLibraryShowsThem) {
    const struct {
        const char* mangled;
        const char* text;
    } cases[] = {
        {"_ZN3kyv10crash_test18WriteToNullAddressEi", "kyv::crash_test::WriteToNullAddress(int)"},
        {"_Z3foov", "foo()"},
        {"_ZL6helperPKcm", "helper(char const*, unsigned long)"},
        {"_ZN3kyv12_GLOBAL__N_18g_renderE", "kyv::(anonymous namespace)::g_render"},
        {"_ZNK3kyv7Console7GetCellEjj", "kyv::Console::GetCell(unsigned int, unsigned int) const"},
        {"_ZN3kyv17DebuggerLogTarget10FormatLineERA2048_cjPKciS4_",
         "kyv::DebuggerLogTarget::FormatLine(char (&) [2048], unsigned int, char const*, int, char const*)"},
        {"_ZN3kyv10WorkerPool6SubmitEPFvmmEm", "kyv::WorkerPool::Submit(void (*)(unsigned long, unsigned long), unsigned long)"},
        {"_Z1fPPFviE", "f(void (**)(int))"},
        {"_ZNSt6vectorIiSaIiEE9push_backERKi", "std::vector<int, std::allocator<int> >::push_back(int const&)"},
        {"_ZNSt6vectorIiSaIiEEC2Ev", "std::vector<int, std::allocator<int> >::vector()"},
        {"_ZNSsD1Ev", "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::~basic_string()"},
        {"_Z1fIiEvT_", "void f<int>(int)"},
        {"_Z1fIRiEvOT_", "void f<int&>(int&)"},             // a reference to a reference collapses
        {"_ZN1AIiJEE1fEv", "A<int>::f()"},                  // an empty pack leaves no separator
        {"_Z1fN1AUt_ES0_", "f(A::{unnamed type#1}, {unnamed type#1})"},
        {"_Z1fILi3ELb1ELj7ELln2EEvv", "void f<3, true, 7u, -2l>()"},
        {"_ZN1AplERKS_", "A::operator+(A const&)"},
        {"_ZN1AltIiEEbv", "bool A::operator< <int>()"},
        {"_ZN1AcviEv", "A::operator int()"},
        {"_ZZ4mainENKUliE_clEi", "main::{lambda(int)#1}::operator()(int) const"},
        {"_ZZ4mainE5count", "main::count"},
        {"_ZN1A1fB5cxx11Ev", "A::f[abi:cxx11]()"},
        {"_ZN1AIiE1fEOS0_", "A<int>::f(A<int>&&)"},
        {"_ZNKR1A1fEv", "A::f() const &"},
        {"_ZTV1A", "vtable for A"},
        {"_ZTIN3kyv9LogTargetE", "typeinfo for kyv::LogTarget"},
        {"_ZThn8_N1B1fEv", "non-virtual thunk to B::f()"},
        {"_ZGVZ4mainE1x", "guard variable for main::x"},
        {"_Z3foov.cold", "foo() [clone .cold]"},
        {"_Z3foov.constprop.0.isra.0", "foo() [clone .constprop.0] [clone .isra.0]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mangled);
        EXPECT_EQ(LibraryDemangle(c.mangled), c.text) << "the table disagrees with the library";
        EXPECT_EQ(Run(c.mangled), c.text);
    }
}

// Whatever it reads, it reads as the library does.
TEST_F(DemangleFixture, EveryNameItReadsOfThisProgramMatchesTheLibrary) {
    const std::vector<std::string> names = ElfSymbolNames("/proc/self/exe");
    // An empty list would let the loop below pass without comparing anything.
    ASSERT_FALSE(names.empty());
    // Refusals are skipped, so a demangler that refused everything would also pass the loop. At
    // least one symbol of this file's own fixture has to be read.
    bool sawOwnTest = false;
    for (const std::string& name : names) {
        const std::string text = Run(name.c_str());
        if (text.empty()) continue;
        ASSERT_EQ(text, LibraryDemangle(name.c_str())) << name;
        sawOwnTest |= text.find("kyv::crash::(anonymous namespace)::DemangleFixture") != std::string::npos;
    }
    EXPECT_TRUE(sawOwnTest);
}

TEST_F(DemangleFixture, RefusesWhatItDoesNotReadAndLeavesTheOutputEmpty) {
    const char* const refused[] = {
        "",                                  // not mangled
        "main",                              //
        "_Z",                                // nothing after the prefix
        "_ZN3kyv",                           // cut inside a nested name
        "_Z3fo",                             // a name longer than the input
        "_Z1fIiEvT0_",                       // a template parameter out of range
        "_Z1fS_",                            // a substitution before any candidate
        "_Z1fM1AFvvE",                       // a pointer to member
        "_Z1fIiEvDTcl1gEE",                  // decltype
        "_Z1fILd400921fb54442d18EEvv",       // a floating-point literal
        "_Z1fIJidEEvDpT_",                   // a pack expansion
        "_ZZ1fvENUlvE_D2Ev",                 // a lambda's destructor
        "_Z3foov.",                          // an empty clone suffix
        "_Z3foovX",                          // trailing characters
    };
    for (const char* mangled : refused) {
        SCOPED_TRACE(mangled);
        EXPECT_EQ(Run(mangled), "");
    }
    // Nesting beyond the depth limit.
    std::string deep = "_Z1f";
    // Each P adds one pointer level, so this is a function taking an int behind 200 pointers.
    for (int i = 0; i < 200; ++i) deep += "P";
    deep += "i";
    EXPECT_EQ(Run(deep.c_str()), "");
    // Output that does not fit, down to a single byte.
    const char* name = "_ZN3kyv10crash_test18WriteToNullAddressEi";
    // The full text is 40 characters, so the last capacity holds all of them but not the
    // terminator. It must give nothing rather than a cut-off name; 41 bytes, tried next, is the
    // smallest that works.
    for (size_t capacity : {size_t(1), size_t(10), std::strlen("kyv::crash_test::WriteToNullAddress(int)")}) {
        SCOPED_TRACE(capacity);
        EXPECT_EQ(Run(name, capacity), "");
    }
    EXPECT_EQ(Run(name, std::strlen("kyv::crash_test::WriteToNullAddress(int)") + 1),
              "kyv::crash_test::WriteToNullAddress(int)");
    // Called without Run, so the buffer still holds the name from the successful call above. The
    // empty first byte shows that Demangle clears the output even for a null name.
    EXPECT_FALSE(Demangle(nullptr, m_out, sizeof(m_out), *m_workspace));
    EXPECT_EQ(m_out[0], '\0');
}

} // namespace
} // namespace kyv::crash

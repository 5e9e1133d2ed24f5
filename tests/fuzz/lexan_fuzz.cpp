// Fuzz target: the tokenizer and its preprocessor. The first byte chooses the
// text's flags; the rest is the text. Any file the text includes is served as
// the text again, so includes, their bounds and macros across files are
// reached from one input. Every token is taken apart with the accessors the
// readers use, and braces and some names start the block and line readers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "core/Lexan.h"
#include "core/ReadBuffers.h"

namespace fuzz_lexan {

using namespace kyv;

void TakeApart(const LexanToken& token) {
    char text[64];
    const size_t written = token.GetString(text, sizeof text);
    if (written > sizeof text) std::abort();
    token.GetInt();
    token.GetFloat();
    int32_t i;
    float f;
    token.ParseInt(i);
    token.ParseFloat(f);
    const int32_t parts = token.GetDottedCount();
    for (int32_t p = 0; p <= parts && p < 8; ++p) token.GetDottedPart(p);
    token.ToString();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), ReadBuffers::Create(), Lexan::InitPools(),
                               true);
    (void)ready;
    if (size < 1) return 0;
    const uint32_t flags = data[0] & (LEXAN_PATH_NAMES | LEXAN_DOTTED_NUMBERS | LEXAN_RAW_STRINGS);
    fuzz::ServeIncludesFrom(data + 1, size - 1);

    fuzz::Reached();
    Lexan lexan;
    lexan.SetIncludePath("include");
    if (!lexan.LoadMemory(data + 1, size - 1, "fuzz.txt", flags)) return 0;
    LexanToken token;
    std::string block;
    while (lexan.ReadToken(token)) {
        TakeApart(token);
        if (token.IsChar('{')) {
            block.clear();
            if (!lexan.ReadBracedSection(2, block)) break;
        } else if (token.Equals("line")) {
            if (!lexan.ReadRestOfLine(block)) break;
        } else if (token.Equals("values")) {
            float values[4];
            lexan.ReadFloatArray(4, values);
        } else if (token.Equals("peek")) {
            LexanToken next;
            if (lexan.PeekToken(next)) TakeApart(next);
        }
        if (lexan.GetSourceDepth() > Lexan::kMaxSourceDepth) std::abort();
        if (fuzz::GetIncludeLoads() > uint32_t(Lexan::kMaxIncludes)) std::abort();
    }
    lexan.Clear();
    if (ReadBuffers::GetStaticBuffersInUse() != 0) std::abort(); // every text went back
    return 0;
}

} // namespace fuzz_lexan

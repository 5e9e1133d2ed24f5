// Fuzz target: global.fx texts. The input is read as a whole file (its
// section between the markers, when it has both) and as a bare section.
// Every binding word must be unbound or name registers the word can hold.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "render/ShaderParams.h"

namespace fuzz_globalfx {

using namespace kyv;
using namespace kyv::rend;

void Check(const uint32_t (&bindings)[kGlobalParamCount]) {
    for (uint32_t word : bindings) {
        if (word == kUnboundBinding)
            continue;
        if (BindingVsRegister(word) > kNoRegister)
            std::abort();
        if (BindingPsRegister(word) == kNoRegister && BindingVsRegister(word) == kNoRegister && BindingPsCount(word) == 0 &&
            BindingVsCount(word) == 0)
            std::abort(); // an unbound word spelt another way
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), true);
    (void)ready;
    fuzz::ServeIncludesFrom(data, size);

    fuzz::Reached();
    const char* text = reinterpret_cast<const char*>(data);
    uint32_t bindings[kGlobalParamCount];
    const char* begin = nullptr;
    size_t length = 0;
    if (FindGlobalParamsSection(text, size, &begin, &length)) {
        if (begin < text || begin + length > text + size)
            std::abort();
        ParseGlobalParamsSection(begin, length, bindings);
        Check(bindings);
    }
    ParseGlobalParamsSection(text, size, bindings);
    Check(bindings);
    return 0;
}

} // namespace fuzz_globalfx

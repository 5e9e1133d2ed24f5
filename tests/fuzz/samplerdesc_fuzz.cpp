// Fuzz target: sampler blocks as material and decal texts give them. Each
// input is read as a run of blocks into fresh texture handles until the text
// ends or the reader refuses it; every handle is released again, so the
// handle and map tables must come back empty.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "core/Lexan.h"
#include "render/Texture.h"

namespace fuzz_samplerdesc {

using namespace kyv;
using namespace kyv::rend;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), true);
    (void)ready;
    fuzz::ServeIncludesFrom(data, size);
    fuzz::Reached();

    Lexan lexer;
    if (!lexer.LoadMemory(data, size, "fuzz.smp"))
        return 0;
    for (int block = 0; block < 64; ++block) {
        Texture* texture = nullptr;
        AssignTexture(texture, CreateEmptyTexture());
        if (!texture)
            std::abort();
        const bool ok = Texture::ParseSamplerDesc(texture, lexer);
        if (texture->Filter() > TFILTER_Anisotropic)
            std::abort();
        ReleaseTexture(texture);
        if (!ok || lexer.IsFailed())
            break;
    }
    if (GetTextureCount() != 0 || GetTexMapCount() != 0)
        std::abort();
    return 0;
}

} // namespace fuzz_samplerdesc

// Fuzz target: the rule file of known adapters and drivers. Each input is
// read as the rule file, through the tokenizer with dotted numbers as the
// game reads it, once for an adapter of each of the two vendors the rules
// name most; an include in the rules reads the input again.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "core/Lexan.h"
#include "render/DeviceFeatures.h"

namespace fuzz_devicefeatures {

using namespace kyv;
using namespace kyv::rend;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), true);
    (void)ready;
    fuzz::ServeIncludesFrom(data, size);

    fuzz::Reached();
    const AdapterDescription adapters[] = {
        AdapterDescription::FromVersion(kVendorNvidia, 0x0191, 0x0006000E000B2710ull),
        AdapterDescription::FromVersion(kVendorAti, 0x7249, 0x0006000E000A0000ull),
    };
    for (const AdapterDescription& adapter : adapters) {
        Lexan lexer;
        if (!lexer.LoadMemory(data, size, kDevicesFeaturesFile, LEXAN_DOTTED_NUMBERS)) return 0;
        DeviceFeatures features;
        features.vs11 = features.vs20 = features.vs30 = true;
        features.ps11 = features.ps14 = features.ps20 = features.ps30 = true;
        features.UpdateVersions();
        DeviceFeatures::Parse(lexer, adapter, features);
        features.UpdateVersions();
        DeviceFeatures::ChoosePreset(features.defaultQuality, features.psVersion);
    }
    return 0;
}

} // namespace fuzz_devicefeatures

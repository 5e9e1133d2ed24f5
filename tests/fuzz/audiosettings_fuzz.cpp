// Fuzz target: the audio engine's global settings file. The input is the
// file. An accepted file keeps every count within its limit and every
// variable within its range, and the writer gives back the very bytes (the
// format has one spelling for each content).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "platform/audio/AudioFormats.h"
#include "tools/soundgen/SoundGen.h"

namespace fuzz_audiosettings {

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (fuzz::Setup(), true);
    (void)started;
    fuzz::Reached();
    audio::GlobalSettingsDesc settings;
    if (!audio::ReadGlobalSettings(data, size, "fuzz.xgs", &settings)) return 0;
    if (settings.categories.empty() || settings.categories.size() > audio::kMaxCategories) std::abort();
    if (settings.variables.size() > audio::kMaxVariables) std::abort();
    for (const audio::VariableDesc& v : settings.variables)
        if (!(v.min <= v.initial && v.initial <= v.max) || v.name.empty() || v.name.size() >= audio::kNameSize)
            std::abort();
    const soundgen::Bytes again = soundgen::WriteGlobalSettings(settings);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    return 0;
}

} // namespace fuzz_audiosettings

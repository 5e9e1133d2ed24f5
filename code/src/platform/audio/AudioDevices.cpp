// The output device listing over OpenAL's enumeration (see AudioDevices.h).
#include "platform/audio/AudioDevices.h"

#include <AL/alc.h>
#include <AL/alext.h>

#include <cstring>

namespace kyv::audio {

namespace {

// The first bytes of name, at most kMaxDeviceNameBytes, ending before a
// UTF-8 continuation byte so that no character is split.
std::string CutName(const char* name, size_t length) {
    if (length <= kMaxDeviceNameBytes) return std::string(name, length);
    size_t cut = kMaxDeviceNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name, cut);
}

} // namespace

std::vector<AudioOutputDevice> SplitDeviceList(const char* list, const char* defaultName) {
    std::vector<AudioOutputDevice> devices;
    if (!list) return devices;
    for (const char* at = list; *at != '\0' && devices.size() < kMaxListedDevices;) {
        const size_t length = std::strlen(at);
        AudioOutputDevice device;
        device.name = CutName(at, length);
        device.isDefault = defaultName && std::strcmp(at, defaultName) == 0;
        devices.push_back(std::move(device));
        at += length + 1;
    }
    return devices;
}

std::vector<AudioOutputDevice> ListOutputDevices() {
    if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT"))
        return SplitDeviceList(alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER),
                               alcGetString(nullptr, ALC_DEFAULT_ALL_DEVICES_SPECIFIER));
    if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT"))
        return SplitDeviceList(alcGetString(nullptr, ALC_DEVICE_SPECIFIER),
                               alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER));
    return {};
}

} // namespace kyv::audio

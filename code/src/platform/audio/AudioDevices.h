#pragma once
// The output devices OpenAL offers, for the developer console's listing.
// Any thread (OpenAL's enumeration is its own; it opens no device).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kyv::audio {

struct AudioOutputDevice {
    std::string name; // at most kMaxDeviceNameBytes bytes
    bool isDefault = false;
};

// Longer names are cut, never inside a UTF-8 character.
inline constexpr size_t kMaxDeviceNameBytes = 255;
// Entries past this many are dropped.
inline constexpr uint32_t kMaxListedDevices = 256;

// Every output device in OpenAL's order: ALC_ALL_DEVICES_SPECIFIER when the
// library has ALC_ENUMERATE_ALL_EXT, else ALC_DEVICE_SPECIFIER's list; the
// one whose full name equals the default specifier is marked. Empty when
// OpenAL lists nothing (no backend, or the enumeration is missing).
std::vector<AudioOutputDevice> ListOutputDevices();

// Splits OpenAL's device list (names each ended by a zero, the list by a
// second zero) and marks the entry whose whole name equals defaultName
// (null marks none). Null list: empty.
std::vector<AudioOutputDevice> SplitDeviceList(const char* list, const char* defaultName);

} // namespace kyv::audio

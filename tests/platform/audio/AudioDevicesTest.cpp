// The output device listing: OpenAL's double-zero-ended list split into
// names, the default marked, long names cut on a character boundary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/audio/AudioDevices.h"

namespace {

using namespace kyv::audio;

// OpenAL's list form: each name ended by a zero, the list by a second one.
std::string DeviceList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += name + '\0';
    return list + '\0';
}

TEST(AudioDevices, TheListSplitsIntoNamesWithTheDefaultMarked) {
    const std::string longAscii(300, 'a');
    // 254 ASCII bytes then a two-byte character: byte 255 would split it.
    const std::string longUtf8 = std::string(254, 'b') + "\xC3\xA9" + "tail";
    const struct {
        const char* label;
        std::vector<std::string> names;
        const char* defaultName;
        std::vector<std::string> expected;
        int expectedDefault; // index, -1 none
    } cases[] = {
        {"two, second default", {"Speakers", "Headset"}, "Headset", {"Speakers", "Headset"}, 1},
        {"no default given", {"Speakers"}, nullptr, {"Speakers"}, -1},
        {"default not listed", {"Speakers"}, "Gone", {"Speakers"}, -1},
        {"a prefix is not the default", {"Speakers", "Speakers 2"}, "Speakers 2", {"Speakers", "Speakers 2"}, 1},
        {"empty list", {}, "Speakers", {}, -1},
        {"long name cut to 255", {longAscii}, longAscii.c_str(), {longAscii.substr(0, 255)}, 0},
        {"cut before a split character", {longUtf8}, nullptr, {longUtf8.substr(0, 254)}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string list = DeviceList(c.names);
        const std::vector<AudioOutputDevice> devices = SplitDeviceList(list.data(), c.defaultName);
        ASSERT_EQ(devices.size(), c.expected.size());
        for (size_t i = 0; i < devices.size(); ++i) {
            EXPECT_EQ(devices[i].name, c.expected[i]) << i;
            EXPECT_EQ(devices[i].isDefault, int(i) == c.expectedDefault) << i;
        }
    }
    EXPECT_TRUE(SplitDeviceList(nullptr, "x").empty());
}

// Runs apart with OpenAL's backends turned off.
TEST(AudioNoDevice, NoOutputDeviceIsListedWithoutABackend) {
    const char* drivers = std::getenv("ALSOFT_DRIVERS");
    if (!drivers || std::string(drivers) != "none") GTEST_SKIP() << "needs ALSOFT_DRIVERS=none";
    EXPECT_TRUE(ListOutputDevices().empty());
}

} // namespace

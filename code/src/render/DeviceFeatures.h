#pragma once
// Device features: what the adapter can do, corrected by the rule file of
// known adapters and drivers ("GameData/DevicesFeatures.dat"), the default
// quality preset, the shader profile cvars, the capabilities report
// "DeviceCaps.log" in the user folder, and the verdict whether the device is
// supported at all.
#include <cstdint>

namespace kyv {
class Lexan;
}

namespace kyv::rend {

// The adapter as the rule file sees it: ids and the driver version in four
// 16-bit parts (product, version, subversion, build).
struct AdapterDescription {
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    uint32_t driver[4] = {};

    // Splits a 64-bit driver version (product in the top 16 bits).
    static AdapterDescription FromVersion(uint32_t vendorId, uint32_t deviceId, uint64_t driverVersion);
};

// Multisample mask bits (windowed and full-screen masks of the state block).
enum MsaaMaskBit : uint32_t {
    MSAA_2X = 1u << 0,
    MSAA_4X = 1u << 1,
    MSAA_6X = 1u << 2,
    MSAA_8X_COVERAGE = 1u << 3,
    MSAA_16X_COVERAGE = 1u << 4,
    MSAA_8X = 1u << 5,
    MSAA_16X = 1u << 6,
};

constexpr uint32_t kVendorAti = 0x1002;
constexpr uint32_t kVendorNvidia = 0x10DE;

struct DeviceFeatures {
    bool notSupported = false;
    bool vs11 = false, vs20 = false, vs30 = false;
    int32_t vsVersion = 0; // 0, 11, 20 or 30
    bool ps11 = false, ps14 = false, ps20 = false, ps2a = false, ps2b = false, ps30 = false;
    int32_t psVersion = 0; // 0, 11, 14, 20, 21 (2.a), 22 (2.b) or 30
    int32_t defaultQuality = 0; // 0 choose, 1 low, 2 medium, 3 high
    bool conditionalNonPow2 = false;
    int32_t maxAnisotropy = 0;

    // Evaluates the record of the renderer's state block from the adapter and
    // the rule file, fills the multisample masks, publishes the shader cvars
    // and applies the quality preset.
    static void Load();
    // Reads rule-file sections until the end of the text or a closing brace.
    // False when reading had to stop on an error.
    static bool Parse(Lexan& lexer, const AdapterDescription& adapter, DeviceFeatures& features);
    // Writes "DeviceCaps.log" and answers whether the device is supported.
    static bool WriteCapsLog();

    // Sets the version numbers from the flags (largest set flag).
    void UpdateVersions();
    // The preset's number for a default quality and pixel shader version:
    // 3 high, 2 medium, 1 low.
    static int32_t ChoosePreset(int32_t defaultQuality, int32_t psVersion);
    // Sets the preset's cvars (those that exist) and g_drawDepthTex.
    static void ApplyPreset(int32_t preset);
};

// The rule file's name.
constexpr const char* kDevicesFeaturesFile = "GameData/DevicesFeatures.dat";
constexpr const char* kDeviceCapsLogName = "DeviceCaps.log";

} // namespace kyv::rend

// Device features: the rule file, the quality presets, the published cvars,
// the multisample masks, the capabilities log and the device verdict.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "render/Texture.h"
#include "render/RenderTargets.h"

namespace kyv::rend::test {
namespace {

// Cvars of other subsystems that the preset sets when they exist.
Cvar& s_anisoLevel = g_cvarAnisoLevel;
// The render targets own these; the presets set them.
Cvar& s_drawShadows = g_cvarDrawShadows;
// Defined here under the names the presets write, so that there is something to set. They live as
// long as the program, so a value set by one test is still there in the next.
Cvar s_heatHaze("pe_heatHaze", "0", "test");
Cvar s_motionBlur("pe_motionBlur", "0", "test");
Cvar s_cubemapResolution("g_cubemapResolution", "128", "test");
Cvar& s_softParticles = g_cvarSoftParticles;
Cvar& s_drawDepthTex = g_cvarDrawDepthTex;

// The tests work at two levels: ParseRules feeds a rule text straight to the parser, while the
// later tests create a device on the recording Direct3D object, whose adapter and caps are set
// beforehand.
class DeviceFeaturesTest : public RenderFixture {
protected:
    // Parses a rule text for the adapter into a fresh record whose flags
    // start as a shader-model-3 device's.
    DeviceFeatures ParseRules(const std::string& text, const AdapterDescription& adapter, bool* ok = nullptr) {
        DeviceFeatures f;
        f.vs11 = f.vs20 = f.vs30 = true;
        f.ps11 = f.ps14 = f.ps20 = f.ps30 = true;
        f.ps2a = true;
        // The version numbers are derived from the flags, so this has to follow them.
        f.UpdateVersions();
        // The lexer is given the bytes of this member, which stay in place for as long as the
        // local lexer reads them.
        m_text = text;
        Lexan lexer;
        EXPECT_TRUE(lexer.LoadMemory(m_text.data(), m_text.size(), "GameData/DevicesFeatures.dat", LEXAN_DOTTED_NUMBERS));
        const bool result = DeviceFeatures::Parse(lexer, adapter, f);
        if (ok)
            *ok = result;
        // The record is returned even when parsing failed, so a test can see which settings were
        // applied before the reading stopped.
        return f;
    }
    static AdapterDescription Adapter(uint32_t vendor, uint32_t device, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        // The four driver parts are packed from the highest 16 bits down, so 6.14.11.10000 becomes
        // 0x0006000E000B2710. Each part must fit 16 bits or it runs into its neighbour. The casts
        // come first because shifting a 32-bit value by 48 is undefined.
        return AdapterDescription::FromVersion(vendor, device,
                                               uint64_t(a) << 48 | uint64_t(b) << 32 | uint64_t(c) << 16 | d);
    }
    // Returns an empty string when the log cannot be opened. The file is read in binary so that
    // the CR LF line ends arrive unchanged.
    std::string ReadCapsLog() {
        std::string path = GetUserFolder().c_str();
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += "DeviceCaps.log";
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string m_text;
};

// 0x0006, 0x000E, 0x000B and 0x2710 read as 6, 14, 11 and 10000.
TEST_F(DeviceFeaturesTest, DriverVersionSplitsIntoFourParts) {
    const AdapterDescription a = AdapterDescription::FromVersion(0x10DE, 0x0191, 0x0006000E000B2710ull);
    EXPECT_EQ(a.driver[0], 6u);
    EXPECT_EQ(a.driver[1], 14u);
    EXPECT_EQ(a.driver[2], 11u);
    EXPECT_EQ(a.driver[3], 10000u);
}

TEST_F(DeviceFeaturesTest, ConditionsGateTheirSection) {
    const std::string rule = "{ Vendor_id 0x10DE Drivers_max 6.14.11.9999 NotSupport }";
    struct Case {
        AdapterDescription adapter;
        bool unsupported;
    };
    const Case cases[] = {
        {Adapter(0x10DE, 1, 6, 14, 11, 9000), true},
        {Adapter(0x10DE, 1, 6, 14, 11, 9999), true},
        {Adapter(0x10DE, 1, 5, 0, 0, 0), true},
        {Adapter(0x10DE, 1, 6, 14, 12, 1), false}, // the third part is above, part by part
        {Adapter(0x1002, 1, 6, 14, 11, 9000), false},
    };
    for (const Case& c : cases) {
        bool ok = false;
        const DeviceFeatures f = ParseRules(rule, c.adapter, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(f.notSupported, c.unsupported) << c.adapter.vendorId << " " << c.adapter.driver[2] << "."
                                                 << c.adapter.driver[3];
    }
}

// Every condition is put in front of DefaultQuality 3, so a quality of 3 afterwards shows that the
// condition held.
TEST_F(DeviceFeaturesTest, EveryConditionForm) {
    struct Case {
        const char* rule;
        AdapterDescription adapter;
        bool holds;
    };
    // 0x10DE is 4318 and device 0x0400 is 1024, so the rows can write the same ids in hexadecimal
    // or decimal. Driver limits are compared one part at a time, not as a single number: 7.15
    // fails a minimum of 6.16 because 15 is below 16, even though 7 is above 6.
    const AdapterDescription nv = Adapter(0x10DE, 0x0400, 7, 15, 11, 7516);
    const Case cases[] = {
        {"Vendor_id 4318", nv, true},
        {"Vendor_id 0x1002", nv, false},
        {"Vendor_id 2 ( 0x1002 4318 )", nv, true},
        {"Vendor_id 2 ( 4098 4098.7 )", nv, false},
        {"Vendor_id 1 ( 4318.9 )", nv, true}, // list values are truncated
        {"Vendor_id_max 0x10DE", nv, true},
        {"Vendor_id_max 0x10DD", nv, false},
        {"Vendor_id_min 0x10DF", nv, false},
        {"Device_id 0x400", nv, true},
        {"Device_id 3 ( 1 2 1024 )", nv, true},
        {"Device_id 2 ( 1 2 )", nv, false},
        {"Device_id_min 0x400 Device_id_max 0x4FF", nv, true},
        {"Device_id_max 0x3FF", nv, false},
        {"Drivers 7.15.11.7516", nv, true},
        {"Drivers 7.15.11.7517", nv, false},
        {"Drivers_min 7.15.11.7516", nv, true},
        {"Drivers_min 6.16.0.0", nv, false}, // 15 is below 16 in the second part
        {"Drivers_max 8.15.11.7516", nv, true},
    };
    for (const Case& c : cases) {
        bool ok = false;
        const DeviceFeatures f = ParseRules(std::string("{ ") + c.rule + " DefaultQuality 3 }", c.adapter, &ok);
        // A condition that does not hold is not an error, so parsing succeeds in every row.
        EXPECT_TRUE(ok) << c.rule;
        EXPECT_EQ(f.defaultQuality == 3, c.holds) << c.rule;
    }
}

// The first section has no conditions, so it applies to any adapter: not supported, vertex shaders
// up to 2.0. The second matches the vendor. Its nested section for device 1 is skipped by itself,
// and the outer one goes on to limit pixel shaders to 2.0, not 1.1. The nested Support then
// cancels the earlier NotSupport.
TEST_F(DeviceFeaturesTest, SettingsApplyInOrderAndNestedSectionsSkipAlone) {
    const AdapterDescription nv = Adapter(0x10DE, 0x0400, 7, 15, 11, 7516);
    const DeviceFeatures f = ParseRules(R"(
        // Later sections override earlier ones.
        { NotSupport MaxVertexShader 20 }
        {
            Vendor_id 0x10DE
            Message "Old drivers"
            { Device_id 1 MaxPixelShader 11 }
            MaxPixelShader 20
            { Support }
            DefaultQuality 2
        }
    )",
                                       nv);
    EXPECT_FALSE(f.notSupported);
    // This limit comes from the first section; the second sets no vertex shader limit, so it
    // stays.
    EXPECT_EQ(f.vsVersion, 20);
    EXPECT_TRUE(f.vs20);
    // Lowering the maximum also clears the flags above it, so the flags and the version number
    // agree.
    EXPECT_FALSE(f.vs30);
    EXPECT_EQ(f.psVersion, 20);
    EXPECT_TRUE(f.ps20);
    EXPECT_FALSE(f.ps30);
    EXPECT_TRUE(f.ps2a); // 2.a and 2.b are left as they were
    EXPECT_EQ(f.defaultQuality, 2);
}

// The NotSupport after each fault shows how far the reading got: it takes effect after an unknown
// word, but not after a malformed value, which ends the parse. An unclosed section is an error
// only when its conditions fail, because skipping it needs the closing brace.
TEST_F(DeviceFeaturesTest, BadDataIsReportedAndNeverCrashes) {
    const AdapterDescription nv = Adapter(0x10DE, 0x0400, 7, 15, 11, 7516);
    struct Case {
        const char* rule;
        bool ok;
        bool unsupported;
        const char* message;
    };
    const Case cases[] = {
        // An unknown word is reported and the section goes on.
        {"{ Frobnicate NotSupport }", true, true, "can't analyze 'Frobnicate' token"},
        {"{ 42 NotSupport }", true, true, "can't analyze '42' token"},
        // These stop reading.
        {"{ Drivers 7.15 NotSupport }", false, false, "driver version has wrong format"},
        {"{ Drivers_min 1.2.3.4.5 NotSupport }", false, false, "driver version has wrong format"},
        {"{ Vendor_id 2 ( 0x10DE ) NotSupport }", false, false, "can't parse vector of vendor id values"},
        {"{ Device_id 2 ( 1 x ) NotSupport }", false, false, "can't parse vector of device id values"},
        {"{ Device_id -1 ( ) NotSupport }", false, false, "can't parse vector of device id values"},
        {"{ Vendor_id 1 NotSupport", false, false, "can't find end of section"},
        {"{ Vendor_id 1 { NotSupport }", false, false, "can't find end of section"},
        {"{ MaxPixelShader }", false, false, "can't read the value of 'MaxPixelShader'"},
        {"{ NotSupport", true, true, nullptr}, // an open section that holds simply ends with the text
        {"} NotSupport", true, false, nullptr}, // a closing brace ends the reading
    };
    for (const Case& c : cases) {
        // Emptied for each row, so a message left by an earlier row cannot satisfy the check.
        m_log.Clear();
        // Starts as the opposite of what is expected, so the check passes only if the parser's
        // result was really stored.
        bool ok = !c.ok;
        const DeviceFeatures f = ParseRules(c.rule, nv, &ok);
        EXPECT_EQ(ok, c.ok) << c.rule;
        EXPECT_EQ(f.notSupported, c.unsupported) << c.rule;
        if (c.message) {
            EXPECT_TRUE(m_log.Contains(LOG_ERROR, std::string("Can't parse DeviceCompatibility file: ") + c.message)) << c.rule;
        }
    }
}

// The braces balance and no section has a condition, so the depth of 40 is the only reason to
// refuse the text. The innermost NotSupport must not be reached.
TEST_F(DeviceFeaturesTest, DeepNestingIsRefused) {
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "{ ";
    text += "NotSupport";
    for (int i = 0; i < 40; ++i)
        text += " }";
    bool ok = true;
    const DeviceFeatures f = ParseRules(text, Adapter(1, 1, 1, 1, 1, 1), &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(f.notSupported);
    EXPECT_TRUE(m_log.Contains(LOG_ERROR, "sections nested too deeply"));
}

// 61 bytes whose nested call unfolds into 4^13 tokens: the start must not
// hang on it nor fill the log.
TEST_F(DeviceFeaturesTest, AMacroBombEndsQuicklyWithABoundedLog) {
    std::string call;
    for (int i = 0; i < 13; ++i)
        call += "f(";
    call += "a";
    for (int i = 0; i < 13; ++i)
        call += ")";
    const std::string define = "#define f(x) x x x x\n";
    // The two texts take different paths. In the first, each token stands outside any section and
    // is an unknown word. In the second, vendor 1 does not match the adapter, so the tokens are
    // only skipped and no unknown-word error would bound the work.
    const std::string cases[] = {
        define + call,                           // every token is reported
        define + "{ Vendor_id 1 " + call + " }", // a skipped section reads silently
    };
    for (const std::string& rule : cases) {
        SCOPED_TRACE(rule);
        m_log.Clear();
        bool ok = true;
        ParseRules(rule, Adapter(0x10DE, 1, 1, 1, 1, 1), &ok);
        EXPECT_FALSE(ok);
        EXPECT_GE(m_log.Count(LOG_ERROR), 1);
        // The bound follows the lexer's own error limit, with room for two lines more.
        EXPECT_LE(m_log.Count(LOG_ERROR), Lexan::kMaxErrors + 2);
    }
}

// Qualities 1 to 3 are taken as they are, whatever the shader version. Quality 0 lets the pixel
// shader version decide: 22 and above give preset 2, and 21 or less gives preset 1. Anything else,
// such as 4 or -1, falls back to preset 1 even on a 3.0 device.
TEST_F(DeviceFeaturesTest, PresetChoice) {
    struct Case {
        int32_t quality, ps, preset;
    };
    const Case cases[] = {
        {0, 22, 2}, {0, 30, 2}, {0, 21, 1}, {0, 20, 1}, {0, 0, 1}, {1, 30, 1},
        {2, 11, 2}, {3, 11, 3}, {4, 30, 1}, {-1, 30, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceFeatures::ChoosePreset(c.quality, c.ps), c.preset) << c.quality << " " << c.ps;
}

TEST_F(DeviceFeaturesTest, PresetsSetTheirCvars) {
    struct Case {
        int32_t preset;
        const char* msaa;
        const char* mode;
        int aniso, shadows, haze, blur, soft, depthTex, cubeFace;
    };
    const Case cases[] = {
        {1, "0", "0", 2, 0, 0, 0, 0, 0, 64},
        {2, "1", "2xMSAA", 4, 1, 1, 0, 1, 1, 128},
        {3, "1", "4xMSAA", 8, 2, 1, 1, 1, 1, 128},
    };
    // The presets run one after another on the same cvars, so each has to write its values over
    // those of the one before. The cube face starts at 128, so the 64 of preset 1 proves a write.
    for (const Case& c : cases) {
        DeviceFeatures::ApplyPreset(c.preset);
        EXPECT_STREQ(g_cvarMsaa.GetString(), c.msaa);
        EXPECT_STREQ(g_cvarMsaaMode.GetString(), c.mode);
        EXPECT_EQ(s_anisoLevel.GetInt(), c.aniso);
        EXPECT_EQ(s_drawShadows.GetInt(), c.shadows);
        EXPECT_EQ(s_heatHaze.GetInt(), c.haze);
        EXPECT_EQ(s_motionBlur.GetInt(), c.blur);
        EXPECT_EQ(s_softParticles.GetInt(), c.soft);
        EXPECT_EQ(s_drawDepthTex.GetInt(), c.depthTex) << c.preset;
        EXPECT_EQ(s_cubemapResolution.GetInt(), c.cubeFace) << c.preset;
    }
    // Soft particles alone also need the depth texture.
    DeviceFeatures::ApplyPreset(1);
    s_softParticles.SetInt(1);
    DeviceFeatures::ApplyPreset(1);
    EXPECT_EQ(s_drawDepthTex.GetInt(), 0); // the preset put soft particles back to 0 first
}

// Device creation loads the rules itself, so the file, the vendor and the multisample levels must
// all be in place before CreateDevice. Quality 3 from the rule then shows as preset 3's 4xMSAA.
TEST_F(DeviceFeaturesTest, LoadReadsTheRuleFileAndPublishesTheResult) {
    TestFiles()[kDevicesFeaturesFile] = "{ Vendor_id 0x10DE DefaultQuality 3 }";
    m_object->adapter.vendorId = kVendorNvidia;
    m_object->msaaLevels = {{2, 1}, {4, 5}, {16, 1}};
    ASSERT_TRUE(CreateDevice(640, 480, false));
    const DeviceFeatures& f = Globals().features;
    EXPECT_EQ(f.defaultQuality, 3);
    EXPECT_EQ(f.psVersion, 30);
    EXPECT_EQ(f.vsVersion, 30);
    EXPECT_EQ(f.maxAnisotropy, 16);
    EXPECT_STREQ(g_cvarVendor.GetString(), "NVIDIA");
    EXPECT_STREQ(g_cvarPsProfile.GetString(), "3_0");
    EXPECT_STREQ(g_cvarVsProfile.GetString(), "3_0");
    EXPECT_EQ(g_cvarPsVersion.GetInt(), 30);
    EXPECT_STREQ(g_cvarMsaaMode.GetString(), "4xMSAA");
    // The plain bits follow the listed sample counts 2, 4 and 16. The two coverage bits are added
    // for this vendor; the same {4, 5} entry on another vendor's adapter gives none.
    const uint32_t mask = MSAA_2X | MSAA_4X | MSAA_16X | MSAA_8X_COVERAGE | MSAA_16X_COVERAGE;
    EXPECT_EQ(Globals().msaa.windowedMask, mask);
    EXPECT_EQ(Globals().msaa.fullScreenMask, mask);
}

// The bundled rules: a software rasteriser gets the low preset, a graphics
// card what its shader versions give.
TEST_F(DeviceFeaturesTest, TheBundledRulesGiveASoftwareRasteriserTheLowPreset) {
    // The rule file is read from the laid-out game data and handed to the device through the test
    // files, so the rules checked here are the ones that are bundled.
    std::ifstream in(std::string(KYV_LAID_OUT_DATA) + "/gamedata/devicesfeatures.dat", std::ios::binary);
    ASSERT_TRUE(in) << "the laid-out rule file";
    std::stringstream text;
    text << in.rdbuf();
    const struct {
        uint32_t vendor;
        int32_t quality;
        const char* msaa;
    } kCases[] = {{kSoftwareRasterizerVendorId, 1, "0"}, {kVendorNvidia, 2, "1"}, {0, 2, "1"}};
    TestFiles()[kDevicesFeaturesFile] = text.str();
    m_object->msaaLevels = {{2, 1}, {4, 1}};
    ASSERT_TRUE(CreateDevice(640, 480, false));
    // The device is created once; each pass changes only the vendor and loads the features again.
    // The low preset comes first, so the later passes also show that Load raises the settings
    // again.
    for (const auto& c : kCases) {
        m_object->adapter.vendorId = c.vendor;
        DeviceFeatures::Load();
        EXPECT_EQ(Globals().features.defaultQuality, c.quality) << std::hex << c.vendor;
        EXPECT_STREQ(g_cvarMsaa.GetString(), c.msaa) << std::hex << c.vendor;
        EXPECT_EQ(s_drawShadows.GetInt(), c.quality == 1 ? 0 : 1) << std::hex << c.vendor;
    }
}

// No rule sets a quality, so pixel shader version 30 picks preset 2, and with it 2xMSAA.
TEST_F(DeviceFeaturesTest, WithoutTheRuleFileTheCapabilitiesDecide) {
    m_object->adapter.vendorId = kVendorAti;
    m_object->msaaLevels = {{2, 1}, {4, 5}};
    ASSERT_TRUE(CreateDevice(640, 480, false));
    EXPECT_EQ(Globals().features.defaultQuality, 2);
    EXPECT_STREQ(g_cvarVendor.GetString(), "ATI");
    EXPECT_STREQ(g_cvarMsaaMode.GetString(), "2xMSAA");
    // The coverage modes are asked of one vendor only.
    EXPECT_EQ(Globals().msaa.windowedMask, uint32_t(MSAA_2X | MSAA_4X));
}

// The caps hold the major version in the high byte and the minor in the low one: 0x200 becomes
// version 20 and profile 2_0, 0x104 becomes 14 and 1_4. With pixel shaders at 14, below 22, the
// low preset is chosen.
TEST_F(DeviceFeaturesTest, ShaderFlagsProfilesAndVersionsFollowTheCaps) {
    m_object->caps.vertexShaderVersion = 0x200;
    m_object->caps.pixelShaderVersion = 0x104;
    m_object->caps.pow2Only = true;
    m_object->caps.nonPow2Conditional = true;
    // CreateOrResetDevice makes the device without the verdict of CreateDevice, which refuses
    // pixel shaders below 3.0. The features are therefore loaded by hand in the next step.
    ASSERT_TRUE(CreateOrResetDevice(256, 256, false));
    DeviceFeatures::Load();
    const DeviceFeatures& f = Globals().features;
    EXPECT_TRUE(f.vs20);
    EXPECT_FALSE(f.vs30);
    EXPECT_TRUE(f.ps14);
    EXPECT_FALSE(f.ps20);
    EXPECT_EQ(f.vsVersion, 20);
    EXPECT_EQ(f.psVersion, 14);
    EXPECT_TRUE(f.conditionalNonPow2);
    EXPECT_STREQ(g_cvarVsProfile.GetString(), "2_0");
    EXPECT_STREQ(g_cvarPsProfile.GetString(), "1_4");
    EXPECT_EQ(f.defaultQuality, 1); // low
    EXPECT_STREQ(g_cvarVendor.GetString(), "UNKNOWN");
}

// The recording device offers 3.0, but the rule lowers it to 2.0, and the verdict goes by the
// lowered version. Creation then fails with a fatal line and the matching result code.
TEST_F(DeviceFeaturesTest, RuleFileCanRefuseTheDevice) {
    TestFiles()[kDevicesFeaturesFile] = "{ MaxPixelShader 20 }";
    EXPECT_FALSE(CreateDevice(640, 480, false));
    EXPECT_TRUE(m_log.Contains(LOG_FATAL, "Device must support pixel shaders version 3.0 and above"));
    EXPECT_EQ(Globals().lastResult, kErrDeviceNotSupported);
}

// The checks do not stop at the first failure: three faults are planted and each must log its own
// line. The flags are changed after Load, which would otherwise overwrite them.
TEST_F(DeviceFeaturesTest, VerdictNamesEveryMissingFeature) {
    ASSERT_TRUE(CreateOrResetDevice(256, 256, false));
    DeviceFeatures::Load();
    Globals().features.notSupported = true;
    Globals().features.vs11 = false;
    Globals().caps.separateAlphaBlend = false;
    EXPECT_FALSE(DeviceFeatures::WriteCapsLog());
    EXPECT_TRUE(m_log.Contains(LOG_FATAL, "This device is not supported"));
    EXPECT_TRUE(m_log.Contains(LOG_FATAL, "This device does not support shaders"));
    EXPECT_TRUE(m_log.Contains(LOG_FATAL, "Device must support separate alpha blending"));
    // Pixel shaders were left intact, so no line may blame them; the general line about shaders
    // does not contain these words.
    EXPECT_FALSE(m_log.Contains(LOG_FATAL, "pixel shaders"));
}

TEST_F(DeviceFeaturesTest, CapsLogContent) {
    m_object->adapter.vendorId = 0x10DE;
    m_object->adapter.deviceId = 0x4AB;
    m_object->adapter.subSysId = 0x12345678;
    m_object->adapter.revision = 3;
    m_object->adapter.driverVersion = 0x0006000E000B2710ull;
    // Both edges are logged as whole numbers cut towards zero: -8192.7 becomes -8192, where
    // rounding down would give -8193.
    m_object->caps.guardBandLeft = -8192.7f;
    m_object->caps.guardBandRight = 8192.2f;
    ASSERT_TRUE(CreateDevice(640, 480, false));
    const std::string log = ReadCapsLog();
    ASSERT_FALSE(log.empty());

    std::vector<std::string> lines;
    size_t at = 0;
    // Splits at each CR LF and steps over both characters. Text left after the last pair fails the
    // assertion, so the final line must be terminated too.
    while (at < log.size()) {
        const size_t end = log.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
        lines.push_back(log.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 58u);
    // Ids are printed in hexadecimal without padding. The caps' shader versions are hexadecimal as
    // well, so 0x300 prints as 300, while the current versions are the decimal 30 left after the
    // rules.
    const std::pair<size_t, const char*> expected[] = {
        {0, "Description: Test adapter"},
        {1, "Driver:      test.drv"},
        {2, "VendorId:    10DE"},
        {3, "DeviceId:    4AB"},
        {4, "SubSysId:    12345678"},
        {5, "Revision:    3"},
        {6, "Driver version info:"},
        {7, "  Product:    6"},
        {8, "  Version:    14"},
        {9, "  SubVersion: 11"},
        {10, "  Build:      10000"},
        {11, "WHQLLevel:    0"},
        {12, "Texture max size: 8192 x 8192"},
        {13, "Guard band: ( -8192, 0, 8192, 0 )"},
        {18, "VertexShaderVersion: 300"},
        {19, "PixelShaderVersion: 300"},
        {20, "CurrentVertexShaderVersion: 30"},
        {21, "CurrentPixelShaderVersion: 30"},
        {22, "Geometry instancing: supported"},
        {23, "Depth bias supported: yes"},
        {24, "Slope-scale based depth bias supported: yes"},
        {25, "HwRasterization: true"},
        {30, "TextureAddressCaps:"},
        {31, "\twrap: true"},
        {35, "MaxPointSize: 64"},
        {40, "MaxAnisotropy: 16"},
        {43, "FullScreenGamma: false"},
        {56, "Lerp: false"},
        {57, "MaxNpatchTessellationLevel: 0"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(lines[e.first], e.second) << "line " << e.first;
}

// Vertex shaders 2.0 do not bring instancing by themselves, so the answer comes from the device's
// probe format. When the probe succeeds, that format is also written to the point size state,
// once; when it fails, the state is left alone.
TEST_F(DeviceFeaturesTest, InstancingWithoutShaderModelThree) {
    struct Case {
        bool probe;
        const char* line;
    };
    for (const Case& c : {Case{true, "Geometry instancing: supported"}, Case{false, "Geometry instancing: not supported"}}) {
        m_object->caps.vertexShaderVersion = 0x200;
        m_object->instancingProbe = c.probe;
        // Only the first pass creates the device; the second keeps it and changes the probe's
        // answer before loading again.
        if (!Dev()) {
            ASSERT_TRUE(CreateOrResetDevice(256, 256, false));
        }
        DeviceFeatures::Load();
        // Cleared after Load, so the count below holds only the state writes made while the log is
        // written.
        Rec()->ClearCalls();
        DeviceFeatures::WriteCapsLog();
        EXPECT_NE(ReadCapsLog().find(std::string(c.line) + "\r\n"), std::string::npos) << c.line;
        EXPECT_EQ(CountStateWrites(RS_PointSize), c.probe ? 1u : 0u);
        if (c.probe) {
            EXPECT_EQ(State(RS_PointSize), uint32_t(Format::InstancingProbe));
        }
    }
}

} // namespace
} // namespace kyv::rend::test

/*
 * Finds out what the graphics adapter can do and turns it into variable settings. Load fills the
 * shared render globals from the adapter's caps, lets the features file override them through
 * Parse, then publishes the shader versions and applies a quality preset. The parser is a
 * recursive descent over one token stream: ParseSection loops, ParseStatement handles one
 * statement and enters nested sections, and a condition that does not hold skips the rest of its
 * section. WriteCapsLog reports what Load stored, so it has to run after it, and answers whether
 * the adapter meets the minimum.
 */
#include "render/DeviceFeatures.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "core/Cvar.h"
#include "core/FixedString.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/UserFolders.h"
#include "platform/gfx/GfxImage.h"
#include "platform/os/FileSystem.h"
#include "render/RenderDevice.h"

namespace kyv::rend {

using namespace gfx;

namespace {

constexpr const char* kParseError = "Can't parse DeviceCompatibility file: ";
// Sections nested deeper than this are refused (the reader recurses per level).
constexpr int kMaxSectionDepth = 32;

// SectionEnd means the closing brace has already been consumed. Stop unwinds the whole recursion:
// ParseSection turns it into false, and the statement that opened the section turns that into Stop
// again.
enum class Step { Continue, SectionEnd, Stop };

// A list value truncated to a whole number equals id.
bool ListValueEquals(float value, uint32_t id) {
    // The negated comparison also turns away NaN, and the upper bound is 2 to the power 32, so the
    // casts below stay in range. A value of 100.9 becomes 100 and matches id 100.
    if (!(value >= 0.0f) || value >= 4294967296.0f)
        return false;
    return uint32_t(int64_t(value)) == id;
}

// Reading goes on after the message, but the lexer stops the text after a
// bounded number of errors.
void LogUnknownToken(Lexan& lexer, const LexanToken& token) {
    char word[64];
    // The message needs a zero-terminated string, so the token is copied, cut to 63 characters to
    // leave room for the zero.
    const size_t length = std::min(token.Length(), sizeof word - 1);
    std::memcpy(word, token.m_begin, length);
    word[length] = '\0';
    lexer.RecoverableError("%scan't analyze '%s' token", kParseError, word);
}

// Skips the rest of a section whose condition failed, nested sections
// included, up to and with its closing brace.
Step SkipSection(Lexan& lexer) {
    // Counts the braces opened inside the skipped part. For "a { b } c }" it goes to 1, back to 0,
    // and the last brace, met at 0, ends the section.
    int depth = 0;
    LexanToken token;
    while (lexer.ReadToken(token)) {
        if (token.IsChar('{')) {
            ++depth;
        } else if (token.IsChar('}')) {
            if (depth == 0)
                return Step::SectionEnd;
            --depth;
        }
    }
    // The tokens ran out before the closing brace, so there is nothing left to go on with.
    KYV_LOG_ERROR("%scan't find end of section", kParseError);
    return Step::Stop;
}

// `Vendor_id n` or `Vendor_id count ( values )`; holds tells whether the id
// is among them. False when the statement cannot be read.
bool ReadIdCondition(Lexan& lexer, uint32_t id, const char* listError, bool& holds) {
    // The first number is the id itself, or the count of a list when a parenthesis follows:
    // "Vendor_id 5" compares 5, while "Vendor_id 2 ( 7 9 )" compares 7 and 9.
    int32_t n = 0;
    if (!lexer.ReadInt(n)) {
        lexer.Error("%s%s", kParseError, listError);
        return false;
    }
    LexanToken next;
    // Only peeked at, because without a parenthesis this token belongs to the next statement and
    // must stay in the stream. The end of the text after the number is fine too.
    if (!lexer.PeekToken(next) || !next.IsChar('(')) {
        holds = uint32_t(n) == id;
        return true;
    }
    lexer.SkipToken();
    if (n < 0) {
        lexer.Error("%s%s", kParseError, listError);
        return false;
    }
    holds = false;
    for (int32_t i = 0; i < n; ++i) {
        float value = 0.0f;
        if (!lexer.ReadFloat(value)) {
            lexer.Error("%s%s", kParseError, listError);
            return false;
        }
        // The loop goes on after a match, since the remaining values have to be consumed before
        // the closing parenthesis can be checked. A count of 0 reads nothing and leaves holds
        // false.
        holds = holds || ListValueEquals(value, id);
    }
    LexanToken close;
    if (!lexer.ReadToken(close) || !close.IsChar(')')) {
        lexer.Error("%s%s", kParseError, listError);
        return false;
    }
    return true;
}

bool ReadDriverVersion(Lexan& lexer, uint32_t (&parts)[4]) {
    LexanToken token;
    if (!lexer.ReadToken(token) || token.Kind() != LEXAN_DOTTED || token.GetDottedCount() != 4) {
        lexer.Error("%sdriver version has wrong format", kParseError);
        return false;
    }
    for (int i = 0; i < 4; ++i)
        parts[i] = token.GetDottedPart(i);
    return true;
}

bool ReadValue(Lexan& lexer, const char* statement, int32_t& value) {
    if (lexer.ReadInt(value))
        return true;
    lexer.Error("%scan't read the value of '%s'", kParseError, statement);
    return false;
}

// Declared ahead because ParseStatement and ParseSection call each other.
bool ParseSection(Lexan& lexer, const AdapterDescription& adapter, DeviceFeatures& f, int depth, bool& closed);

// One statement; Continue to go on with the section.
Step ParseStatement(Lexan& lexer, const LexanToken& token, const AdapterDescription& adapter, DeviceFeatures& f,
                    int depth) {
    if (token.IsChar('{')) {
        // The top level is depth 0, so 32 sections open at once are accepted and the 33rd stops
        // the reading before it recurses.
        if (depth + 1 > kMaxSectionDepth) {
            lexer.Error("%ssections nested too deeply", kParseError);
            return Step::Stop;
        }
        bool closed = false;
        if (!ParseSection(lexer, adapter, f, depth + 1, closed))
            return Step::Stop;
        return Step::Continue;
    }
    if (token.IsChar('}'))
        return Step::SectionEnd;
    if (!token.IsName()) {
        LogUnknownToken(lexer, token);
        return Step::Continue;
    }

    // A condition that holds merely lets reading go on, so conditions in a row act as a logical
    // "and". The last branch clears condition, so plain settings never lead to SkipSection.
    bool holds = true;
    bool condition = true;
    int32_t n = 0;
    uint32_t parts[4] = {};
    if (token.Equals("Vendor_id")) {
        if (!ReadIdCondition(lexer, adapter.vendorId, "can't parse vector of vendor id values", holds))
            return Step::Stop;
    } else if (token.Equals("Device_id")) {
        if (!ReadIdCondition(lexer, adapter.deviceId, "can't parse vector of device id values", holds))
            return Step::Stop;
    } else if (token.Equals("Vendor_id_max") || token.Equals("Vendor_id_min") || token.Equals("Device_id_max") ||
               token.Equals("Device_id_min")) {
        if (!ReadValue(lexer, "id limit", n))
            return Step::Stop;
        // The token is already known to be one of four names, so its first letter tells vendor
        // from device and its last letter max from min. Both limits are inclusive.
        const bool vendor = token.m_begin[0] == 'V';
        const bool max = token.m_end[-1] == 'x';
        const uint32_t id = vendor ? adapter.vendorId : adapter.deviceId;
        holds = max ? id <= uint32_t(n) : id >= uint32_t(n);
    } else if (token.Equals("Drivers") || token.Equals("Drivers_max") || token.Equals("Drivers_min")) {
        if (!ReadDriverVersion(lexer, parts))
            return Step::Stop;
        const int mode = token.Equals("Drivers") ? 0 : token.Equals("Drivers_max") ? 1 : 2;
        for (int i = 0; i < 4 && holds; ++i) {
            const uint32_t d = adapter.driver[i];
            holds = mode == 0 ? d == parts[i] : mode == 1 ? d <= parts[i] : d >= parts[i];
        }
    } else {
        condition = false;
        if (token.Equals("NotSupport")) {
            // The last statement reached wins: a NotSupport for a whole vendor can be lifted by a
            // later Support in a section for one of its devices.
            f.notSupported = true;
        } else if (token.Equals("Support")) {
            f.notSupported = false;
        } else if (token.Equals("MaxVertexShader")) {
            if (!ReadValue(lexer, "MaxVertexShader", n))
                return Step::Stop;
            // Number and flags are set together so that they agree: 20 sets vs11 and vs20 and
            // clears vs30. This replaces what the caps reported, upwards as well as downwards.
            f.vsVersion = n;
            f.vs11 = n >= 11;
            f.vs20 = n >= 20;
            f.vs30 = n >= 30;
        } else if (token.Equals("MaxPixelShader")) {
            if (!ReadValue(lexer, "MaxPixelShader", n))
                return Step::Stop;
            f.psVersion = n;
            f.ps11 = n >= 11;
            f.ps14 = n >= 14;
            f.ps20 = n >= 20;
            f.ps30 = n >= 30;
        } else if (token.Equals("Message")) {
            LexanToken text;
            // The text is read and dropped; left in the stream, it would be taken for the next
            // statement.
            if (!lexer.ReadToken(text)) {
                lexer.Error("%scan't read the value of 'Message'", kParseError);
                return Step::Stop;
            }
        } else if (token.Equals("DefaultQuality")) {
            if (!ReadValue(lexer, "DefaultQuality", n))
                return Step::Stop;
            // Kept as written here; Load passes it through ChoosePreset, which brings it into the
            // range 1 to 3.
            f.defaultQuality = n;
        } else {
            LogUnknownToken(lexer, token);
        }
    }
    // SkipSection also consumes the closing brace and answers SectionEnd, so the enclosing
    // ParseSection ends as if it had read the section normally.
    if (condition && !holds)
        return SkipSection(lexer);
    return Step::Continue;
}

// Reads statements up to the closing brace of the section (or the end of the
// text at the top level). False when reading has to stop.
bool ParseSection(Lexan& lexer, const AdapterDescription& adapter, DeviceFeatures& f, int depth, bool& closed) {
    closed = false;
    LexanToken token;
    while (lexer.ReadToken(token)) {
        const Step step = ParseStatement(lexer, token, adapter, f, depth);
        if (step == Step::Stop)
            return false;
        if (step == Step::SectionEnd) {
            closed = true;
            return true;
        }
    }
    // ReadToken fails at the end of the text as well as after a lexer error; only the error counts
    // as a failure.
    return !lexer.IsFailed();
}

// Answers null and changes nothing when the variable does not exist, so a preset may name
// variables that are not registered.
Cvar* SetCvarIfExists(const char* name, const char* value) {
    Cvar* cvar = FindCvar(name);
    if (cvar)
        cvar->SetFromString(value);
    return cvar;
}

const char* YesNo(bool b, const char* yes, const char* no) {
    return b ? yes : no;
}

const char* TrueFalse(bool b) {
    return b ? "true" : "false";
}

// Writes formatted lines to a file. If Open failed, the handle stays invalid and Line and Close do
// nothing, so the caller need not check before each line.
class CapsLogWriter {
public:
    ~CapsLogWriter() { Close(); }
    bool Open(const char* path) {
        m_file = os::OpenFileHandle(path, os::FileOpenMode::Write);
        return m_file != os::kInvalidFileHandle;
    }
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        // StrPrintfV gets the size without the two extra bytes, so the line end fits even after
        // the longest text. It overwrites the terminating zero, which is why the length is passed
        // on explicitly.
        char buffer[kFormatBuffer256Size + 2];
        va_list args;
        va_start(args, format);
        StrPrintfV(buffer, kFormatBuffer256Size, format, args);
        va_end(args);
        const size_t length = std::strlen(buffer);
        buffer[length] = '\r';
        buffer[length + 1] = '\n';
        if (m_file != os::kInvalidFileHandle)
            os::WriteFileHandle(m_file, buffer, length + 2);
    }
    void Close() {
        if (m_file != os::kInvalidFileHandle)
            os::CloseFileHandle(m_file);
        // Makes a second Close harmless: WriteCapsLog closes the file itself and the destructor
        // calls Close again.
        m_file = os::kInvalidFileHandle;
    }

private:
    os::FileHandle m_file = os::kInvalidFileHandle;
};

} // namespace

// Splits the 64-bit driver version into four 16-bit parts, highest first, in the order the
// features file writes them: 0x0006000E000A0001 becomes 6, 14, 10, 1.
AdapterDescription AdapterDescription::FromVersion(uint32_t vendorId, uint32_t deviceId, uint64_t driverVersion) {
    AdapterDescription a;
    a.vendorId = vendorId;
    a.deviceId = deviceId;
    a.driver[0] = uint32_t(driverVersion >> 48) & 0xFFFF;
    a.driver[1] = uint32_t(driverVersion >> 32) & 0xFFFF;
    a.driver[2] = uint32_t(driverVersion >> 16) & 0xFFFF;
    a.driver[3] = uint32_t(driverVersion) & 0xFFFF;
    return a;
}

// Takes the highest flag set, so the order of the tests matters. The 2_a and 2_b profiles become
// 21 and 22, between 20 and 30, which lets ChoosePreset compare plain numbers.
void DeviceFeatures::UpdateVersions() {
    psVersion = ps30 ? 30 : ps2b ? 22 : ps2a ? 21 : ps20 ? 20 : ps14 ? 14 : ps11 ? 11 : 0;
    vsVersion = vs30 ? 30 : vs20 ? 20 : vs11 ? 11 : 0;
}

// A quality of 3 or 2 is taken as it is. With 0 the pixel shader version decides: 22 and above
// gives 2, lower gives 1. Anything else gives 1, so preset 3 is reached only by asking for it.
int32_t DeviceFeatures::ChoosePreset(int32_t defaultQuality, int32_t psVersion) {
    if (defaultQuality == 3)
        return 3;
    if (defaultQuality == 2 || (defaultQuality == 0 && psVersion >= 22))
        return 2;
    return 1;
}

void DeviceFeatures::ApplyPreset(int32_t preset) {
    struct Row {
        const char* name;
        const char* values[3]; // low, medium, high
    };
    static constexpr Row kRows[] = {
        {"r_msaa", {"0", "1", "1"}},
        {"r_msaaMode", {"0", "2xMSAA", "4xMSAA"}},
        {"r_anisoLevel", {"2", "4", "8"}},
        {"g_drawShadows", {"0", "1", "2"}},
        {"pe_heatHaze", {"0", "1", "1"}},
        {"pe_motionBlur", {"0", "0", "1"}},
        {"g_softParticles", {"0", "1", "1"}},
        {"r_shadersQuality", {"0", "1", "2"}},
        // The dynamic cube map's face: each face drawn costs a pass and a
        // blit per mip level, so the low preset takes a smaller face (one
        // level fewer) with a quarter of the pixels.
        {"g_cubemapResolution", {"64", "128", "128"}},
    };
    // Values above 3 use the high column; 1, 0 and negative values use the low one.
    const int index = preset >= 3 ? 2 : preset == 2 ? 1 : 0;
    for (const Row& row : kRows)
        SetCvarIfExists(row.name, row.values[index]);

    Cvar* heatHaze = FindCvar("pe_heatHaze");
    Cvar* motionBlur = FindCvar("pe_motionBlur");
    // Soft particles may be missing, but without both of the other variables g_drawDepthTex is
    // left alone. This has to follow the loop, because it reads the values just set: the low
    // column turns all three effects off and gives "0", the medium one has heat haze on and gives
    // "1".
    if (heatHaze && motionBlur) {
        Cvar* soft = FindCvar("g_softParticles");
        const bool depth = heatHaze->GetInt() != 0 || motionBlur->GetInt() != 0 || (soft && soft->GetInt() != 0);
        SetCvarIfExists("g_drawDepthTex", depth ? "1" : "0");
    }
}

void DeviceFeatures::Load() {
    RenderGlobals& g = Globals();
    DeviceFeatures& f = g.features;
    // Reset first, so nothing from an earlier Load survives. Without a render object the features
    // keep these defaults and no variable is touched.
    f = DeviceFeatures{};
    Object* object = g.object;
    if (!object)
        return;

    // Cleared so that a failed query does not leave the identity of a previous adapter behind.
    // Failures are logged and loading goes on.
    g.adapter = AdapterIdentifier{};
    if (Failed(KeepResult(object->GetAdapterIdentifier(&g.adapter))))
        KYV_LOG_ERROR("Could not read the adapter identifier - %s", DeviceErrorText(g.lastResult));
    if (Failed(KeepResult(object->GetDeviceCaps(&g.caps))))
        KYV_LOG_ERROR("Could not read the device caps - %s", DeviceErrorText(g.lastResult));
    const Caps& caps = g.caps;

    // The caps hold the major version in the high byte and the minor in the low one, so 0x104 is
    // 1.4.
    f.vs11 = caps.vertexShaderVersion >= 0x101;
    f.vs20 = caps.vertexShaderVersion >= 0x200;
    f.vs30 = caps.vertexShaderVersion >= 0x300;
    f.ps11 = caps.pixelShaderVersion >= 0x101;
    f.ps14 = caps.pixelShaderVersion >= 0x104;
    f.ps20 = caps.pixelShaderVersion >= 0x200;
    f.ps30 = caps.pixelShaderVersion >= 0x300;
    // Both 2_a and 2_b count as version 2.0 in the caps, so only the device's profile name can
    // tell them apart. Before a device exists the two flags keep their defaults.
    if (g.device) {
        const char* profile = GetPixelShaderProfile(g.device);
        f.ps2a = profile && StrEqual(profile, "ps_2_a");
        f.ps2b = profile && StrEqual(profile, "ps_2_b");
    }
    // Must come after the flags it reads and before the file is parsed, since the file sets the
    // numbers directly.
    f.UpdateVersions();
    // True only for a device that limits textures to powers of two but lifts the limit under
    // conditions; a device without the limit gets false.
    f.conditionalNonPow2 = caps.pow2Only && caps.nonPow2Conditional;
    f.maxAnisotropy = int32_t(caps.maxAnisotropy);

    const uint32_t vendor = g.adapter.vendorId;
    // The first pass probes windowed mode, the second full screen. The answers may differ, so each
    // has its own mask.
    for (int pass = 0; pass < 2; ++pass) {
        const bool windowed = pass == 0;
        uint32_t mask = 0;
        static constexpr uint32_t kSamples[][2] = {{2, MSAA_2X}, {4, MSAA_4X}, {6, MSAA_6X}, {8, MSAA_8X}, {16, MSAA_16X}};
        for (const auto& s : kSamples)
            if (CheckMultisampleModeFor(s[0], 0, windowed))
                mask |= s[1];
        // Coverage modes are asked for as four samples with a second argument of 2 or 4, where the
        // plain modes pass 0.
        if (vendor == kVendorNvidia) {
            if (CheckMultisampleModeFor(4, 2, windowed))
                mask |= MSAA_8X_COVERAGE;
            if (CheckMultisampleModeFor(4, 4, windowed))
                mask |= MSAA_16X_COVERAGE;
        }
        (windowed ? g.msaa.windowedMask : g.msaa.fullScreenMask) = mask;
    }

    Lexan lexer;
    // The file is optional: if it does not load, the values from the caps stand. The result of
    // Parse is not used, so statements read before an error stay in effect.
    if (lexer.LoadFile(kDevicesFeaturesFile, LEXAN_DOTTED_NUMBERS)) {
        const AdapterDescription adapter = AdapterDescription::FromVersion(vendor, g.adapter.deviceId,
                                                                           g.adapter.driverVersion);
        Parse(lexer, adapter, f);
    }

    // The variables are set only after the parse, so the versions they show include the file's
    // overrides.
    g_cvarVendor.SetFromString(vendor == kVendorAti ? "ATI" : vendor == kVendorNvidia ? "NVIDIA" : "UNKNOWN");
    g_cvarPsVersion.SetInt(f.psVersion);
    g_cvarVsVersion.SetInt(f.vsVersion);
    // With no vertex shader support the profile variable keeps the value it had.
    if (f.vs30)
        g_cvarVsProfile.SetFromString("3_0");
    else if (f.vs20)
        g_cvarVsProfile.SetFromString("2_0");
    else if (f.vs11)
        g_cvarVsProfile.SetFromString("1_1");
    const char* ps = f.ps30 ? "3_0" : f.ps2b ? "2_b" : f.ps2a ? "2_a" : f.ps20 ? "2_0" : f.ps14 ? "1_4" : f.ps11 ? "1_1"
                                                                                                           : nullptr;
    if (ps)
        g_cvarPsProfile.SetFromString(ps);

    const int32_t preset = ChoosePreset(f.defaultQuality, f.psVersion);
    // Stores the preset really used, so later readers find 1, 2 or 3 here and not the file's raw
    // value.
    f.defaultQuality = preset;
    ApplyPreset(preset);
}

// Changes only the fields the statements name, so features has to be filled beforehand. On false,
// the changes made up to the stop remain.
bool DeviceFeatures::Parse(Lexan& lexer, const AdapterDescription& adapter, DeviceFeatures& features) {
    bool closed = false;
    return ParseSection(lexer, adapter, features, 0, closed);
}

bool DeviceFeatures::WriteCapsLog() {
    RenderGlobals& g = Globals();
    const DeviceFeatures& f = g.features;
    const Caps& c = g.caps;
    const AdapterIdentifier& id = g.adapter;

    PathString path(GetUserFolder());
    os::CreateDirectories(path.c_str());
    // Adds the separator only where the folder name lacks one.
    if (path.Length() > 0 && path.c_str()[path.Length() - 1] != '/')
        path.Append("/");
    path.Append(kDeviceCapsLogName);
    CapsLogWriter log;
    // A log that cannot be opened is only reported; the checks at the end still run and decide the
    // result.
    if (!log.Open(path.c_str()))
        KYV_LOG_ERROR("Can't write %s", path.c_str());

    const AdapterDescription a = AdapterDescription::FromVersion(id.vendorId, id.deviceId, id.driverVersion);
    log.Line("Description: %s", id.description);
    log.Line("Driver:      %s", id.driver);
    log.Line("VendorId:    %X", id.vendorId);
    log.Line("DeviceId:    %X", id.deviceId);
    log.Line("SubSysId:    %X", id.subSysId);
    log.Line("Revision:    %d", int(id.revision));
    log.Line("Driver version info:");
    log.Line("  Product:    %d", int(a.driver[0]));
    log.Line("  Version:    %d", int(a.driver[1]));
    log.Line("  SubVersion: %d", int(a.driver[2]));
    log.Line("  Build:      %d", int(a.driver[3]));
    log.Line("WHQLLevel:    %d", int(id.whqlLevel));
    log.Line("Texture max size: %d x %d", int(c.maxTextureWidth), int(c.maxTextureHeight));
    log.Line("Guard band: ( %d, %d, %d, %d )", int(c.guardBandLeft), int(c.guardBandTop), int(c.guardBandRight),
             int(c.guardBandBottom));
    log.Line("MaxTextureBlendStages: %d", int(c.maxTextureBlendStages));
    log.Line("MaxSimultaneousTextures: %d", int(c.maxSimultaneousTextures));
    log.Line("MaxActiveLights: %d", int(c.maxActiveLights));
    log.Line("MaxUserClipPlanes: %d", int(c.maxUserClipPlanes));
    log.Line("VertexShaderVersion: %X", c.vertexShaderVersion);
    log.Line("PixelShaderVersion: %X", c.pixelShaderVersion);
    // These two come from the features, after the file's overrides, so they can differ from the
    // raw caps versions in the lines above.
    log.Line("CurrentVertexShaderVersion: %d", int(f.vsVersion));
    log.Line("CurrentPixelShaderVersion: %d", int(f.psVersion));

    // Vertex shader 3.0 is taken to include instancing. Otherwise the adapter is asked about a
    // special probe format, and if it accepts, writing the same code to the point size state
    // switches instancing on. Calling this method can therefore change device state.
    bool instancing = f.vsVersion >= 30;
    if (!instancing && g.object &&
        Succeeded(g.object->CheckDeviceFormat(Format::X8R8G8B8, 0, ResourceType::Surface, Format::InstancingProbe))) {
        instancing = true;
        if (g.device)
            g.device->SetRenderState(RS_PointSize, uint32_t(Format::InstancingProbe));
    }
    log.Line("Geometry instancing: %s", instancing ? "supported" : "not supported");
    log.Line("Depth bias supported: %s", YesNo(c.depthBias, "yes", "no"));
    log.Line("Slope-scale based depth bias supported: %s", YesNo(c.slopeScaleDepthBias, "yes", "no"));
    log.Line("HwRasterization: %s", TrueFalse(c.hwRasterization));
    log.Line("HwTnL: %s", TrueFalse(c.hwTransformAndLight));
    log.Line("PureDevice: %s", TrueFalse(c.pureDevice));
    log.Line("CubeMap: %s", TrueFalse(c.cubeMap));
    log.Line("VolumeMap: %s", TrueFalse(c.volumeMap));
    log.Line("TextureAddressCaps:");
    log.Line("\twrap: %s", TrueFalse(c.addressWrap));
    log.Line("\tclamp: %s", TrueFalse(c.addressClamp));
    log.Line("\tborder: %s", TrueFalse(c.addressBorder));
    log.Line("Projective textures: %s", TrueFalse(c.projected));
    log.Line("MaxPointSize: %d", int(c.maxPointSize));
    log.Line("MaxPrimitiveCount: %d", int(c.maxPrimitiveCount));
    log.Line("MaxVertexIndex: %d", int(c.maxVertexIndex));
    log.Line("MaxStreams: %d", int(c.maxStreams));
    log.Line("MaxStreamsStride: %d", int(c.maxStreamStride));
    log.Line("MaxAnisotropy: %d", int(c.maxAnisotropy));
    log.Line("MaxVertexBlendMatrices: %d", int(c.maxVertexBlendMatrices));
    log.Line("MaxVertexBlendMatrixIndex: %d", int(c.maxVertexBlendMatrixIndex));
    log.Line("FullScreenGamma: %s", TrueFalse(c.fullScreenGamma));
    log.Line("COLORWRITEENABLE: %s", TrueFalse(c.colorWriteEnable));
    log.Line("MASKZ: %s", TrueFalse(c.maskZ));
    log.Line("BLENDOP: %s", TrueFalse(c.blendOp));
    log.Line("CLIPPLANESCALEDPOINTS: %s", TrueFalse(c.clipPlaneScaledPoints));
    log.Line("CLIPTLVERTS: %s", TrueFalse(c.clipTransformedVerts));
    log.Line("TSSARGTEMP: %s", TrueFalse(c.tssArgTemp));
    log.Line("DIRECTIONALLIGHTS: %s", TrueFalse(c.directionalLights));
    log.Line("LOCALVIEWER: %s", TrueFalse(c.localViewer));
    log.Line("POSITIONALLIGHTS: %s", TrueFalse(c.positionalLights));
    log.Line("TEXGEN: %s", TrueFalse(c.texGen));
    log.Line("TWEENING: %s", TrueFalse(c.tweening));
    log.Line("Dp3: %s", TrueFalse(c.opDotProduct3));
    log.Line("Lerp: %s", TrueFalse(c.opLerp));
    log.Line("MaxNpatchTessellationLevel: %d", int(c.maxNpatchTessellationLevel));

    // None of the checks returns early, so an adapter that fails several gets a message for each.
    bool supported = true;
    if (f.notSupported) {
        KYV_LOG_FATAL("This device is not supported");
        supported = false;
    }
    if (!f.vs11) {
        KYV_LOG_FATAL("This device does not support shaders");
        supported = false;
    }
    // The flag may come from the file: "MaxPixelShader 20" clears ps30, and the adapter is then
    // refused here even if its caps report 3.0.
    if (!f.ps30) {
        KYV_LOG_FATAL("Device must support pixel shaders version 3.0 and above");
        supported = false;
    }
    if (!c.separateAlphaBlend) {
        KYV_LOG_FATAL("Device must support separate alpha blending");
        supported = false;
    }
    log.Close();
    return supported;
}

} // namespace kyv::rend

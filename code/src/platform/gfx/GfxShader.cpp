/*
 * Packs a compiled shader's stage, constant table and source text into one byte blob, and unpacks
 * such a blob again. Both directions share one layout: a 20-byte header (magic, version, stage,
 * constant count, source size), the constant records, then the source. Integers are little-endian
 * whatever the host, so writer and reader must change together, along with kShaderCodeVersion.
 */
#include "platform/gfx/GfxShader.h"

#include <cstring>

namespace kyv::gfx {

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    // Low byte first: 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

struct Reader {
    const uint8_t* p;
    size_t left;
    bool Take(void* dst, size_t n) {
        // A short read fails before anything moves, so p and left always stay in step.
        if (n > left)
            return false;
        std::memcpy(dst, p, n);
        p += n;
        left -= n;
        return true;
    }
    bool U32(uint32_t* v) {
        uint8_t b[4];
        if (!Take(b, 4))
            return false;
        *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    bool U16(uint16_t* v) {
        uint8_t b[2];
        if (!Take(b, 2))
            return false;
        *v = uint16_t(b[0] | b[1] << 8);
        return true;
    }
    bool U8(uint8_t* v) { return Take(v, 1); }
};

} // namespace

std::vector<uint8_t> EncodeShaderCode(const ShaderCode& code) {
    std::vector<uint8_t> out = {'K', 'Y', 'V', 'S'};
    PutU32(out, kShaderCodeVersion);
    PutU32(out, uint32_t(code.stage));
    PutU32(out, uint32_t(code.constants.size()));
    PutU32(out, uint32_t(code.source.size()));
    for (const ShaderConstant& c : code.constants) {
        // The length is stored in one byte, so a longer name is cut to its first 255 bytes.
        size_t len = c.name.size() > 255 ? 255 : c.name.size();
        out.push_back(uint8_t(len));
        out.insert(out.end(), c.name.begin(), c.name.begin() + len);
        out.push_back(uint8_t(c.set));
        PutU16(out, c.registerIndex);
        PutU16(out, c.registerCount);
    }
    out.insert(out.end(), code.source.begin(), code.source.end());
    return out;
}

bool DecodeShaderCode(const void* data, size_t size, ShaderCode* out) {
    if (!data || !out)
        return false;
    Reader r{static_cast<const uint8_t*>(data), size};
    char magic[4];
    uint32_t version, stage, count, sourceSize;
    if (!r.Take(magic, 4) || std::memcmp(magic, "KYVS", 4) != 0)
        return false;
    // The stage is range-checked here because it is cast to the enum below.
    if (!r.U32(&version) || version != kShaderCodeVersion || !r.U32(&stage) || stage > 1 ||
        !r.U32(&count) || !r.U32(&sourceSize))
        return false;
    // Each constant takes at least 7 bytes: refuse counts the data cannot hold.
    if (count > r.left / 7 || sourceSize > r.left)
        return false;
    ShaderCode code;
    code.stage = ShaderStage(stage);
    code.constants.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t len = 0, set = 0;
        ShaderConstant c;
        // The name is read straight from r.p without Take, so its length must be checked against
        // the remaining bytes first.
        if (!r.U8(&len) || len == 0 || len > r.left)
            return false;
        c.name.assign(reinterpret_cast<const char*>(r.p), len);
        r.p += len;
        r.left -= len;
        if (!r.U8(&set) || set > uint8_t(RegisterSet::Sampler) || !r.U16(&c.registerIndex) ||
            !r.U16(&c.registerCount))
            return false;
        c.set = RegisterSet(set);
        code.constants.push_back(std::move(c));
    }
    // The source must fill the rest exactly; trailing bytes are refused as well as missing ones.
    // *out is written only after this last check, so a failed decode leaves it untouched.
    if (r.left != sourceSize)
        return false;
    code.source.assign(reinterpret_cast<const char*>(r.p), sourceSize);
    *out = std::move(code);
    return true;
}

} // namespace kyv::gfx

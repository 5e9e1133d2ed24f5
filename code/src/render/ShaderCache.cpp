// Shader keys and the shader cache file: writing an image, and reading one
// with every size, count and sum checked before anything is used.
#include <cstring>

#include "render/ShaderCacheInternal.h"

namespace kyv::rend {

namespace {

// Turns a list of compiled shader entries into one byte buffer and back, and builds the text key
// of a shader and its defines. The encoder lays down a 28-byte header, the padded code blocks, the
// names, one hash per name and one pair of counts per entry. ParseShaderCacheView recomputes that
// layout from the header alone, so a change to the order or padding on one side must be made on
// the other. DecodeShaderCache relies on its checks and then walks the blocks with running
// cursors.
constexpr uint8_t kTag[4] = {'S', 'C', '7', 0};
constexpr size_t kMaxKeyLength = 255;

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    out.insert(out.end(), bytes, bytes + 4);
}

// Overwrites four bytes already in the buffer, low byte first like PutU32, so offset + 4 must not
// exceed its size.
void PatchU32(std::vector<uint8_t>& out, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[offset + size_t(i)] = uint8_t(value >> (8 * i));
}

} // namespace

// Only the name is lower-cased and given backslashes; defines keep their case and order, so the
// same defines in another order make another key. For example "Misc/Rect2D" as a vertex shader
// with define A of value 1 gives "misc\rect2d_v A=1". A null name counts as empty.
std::string ShaderKey(const char* name, const ShaderDefine* defines, uint32_t count, bool vertex) {
    std::string key = name ? name : "";
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        else if (c == '/')
            c = '\\';
    }
    if (vertex)
        key += "_v";
    // The length test is made before each define, so the last one added may overshoot; the resize
    // below cuts the key to 255 characters.
    for (uint32_t i = 0; defines && i < count && key.size() < kMaxKeyLength; ++i) {
        key += ' ';
        key += defines[i].name;
        key += '=';
        key += defines[i].value;
    }
    if (key.size() > kMaxKeyLength)
        key.resize(kMaxKeyLength);
    return key;
}

std::vector<uint8_t> EncodeShaderCache(const ShaderCacheImage& image) {
    std::vector<uint8_t> out(kTag, kTag + 4);
    PutU32(out, image.sourceHash);
    PutU32(out, image.globalHash);
    // Places for code size, names size, name count and entry count, which are known only at the
    // end and patched in at offsets 12 to 24.
    for (int i = 0; i < 4; ++i)
        PutU32(out, 0);

    // Code blocks of the entries that keep a name, remembering their pairs.
    std::vector<uint32_t> pairs;
    // These point into the image's own strings, which stay put while it is encoded; names and
    // hashes grow together, so index n in both means the same name.
    std::vector<const std::string*> names;
    std::vector<uint32_t> hashes;
    for (const ShaderCacheEntry& entry : image.entries) {
        uint32_t kept = 0;
        for (size_t i = 0; i < entry.names.size(); ++i) {
            // A name without a hash is treated like one with hash 0, and both are left out.
            const uint32_t hash = i < entry.hashes.size() ? entry.hashes[i] : 0;
            if (hash == 0)
                continue;
            names.push_back(&entry.names[i]);
            hashes.push_back(hash);
            ++kept;
        }
        if (kept == 0)
            continue;
        pairs.push_back(kept);
        // The pair keeps the unpadded code size; readers round it up to 16 themselves to find the
        // next block.
        pairs.push_back(uint32_t(entry.code.size()));
        out.insert(out.end(), entry.code.begin(), entry.code.end());
        // Padding is measured from the end of the header, since 28 is not a multiple of 16: 20
        // bytes of code take 32, and the buffer ends at 60.
        out.resize(size_t(PadTo(out.size() - kShaderCacheHeaderSize, kShaderCodeAlign)) + kShaderCacheHeaderSize, 0);
    }
    if (pairs.empty())
        return out;

    const size_t codeSize = out.size() - kShaderCacheHeaderSize;
    const size_t namesStart = out.size();
    for (const std::string* name : names) {
        out.insert(out.end(), name->begin(), name->end());
        out.push_back(0);
    }
    // Taken before the padding below, because the reader adds the same padding again. With code
    // ending at 60, the names "a" and "bc" take 5 bytes, the hashes start at 68, the pairs at 76,
    // and one entry ends the file at 84.
    const size_t namesSize = out.size() - namesStart;
    out.resize(size_t(PadTo(out.size(), 4)), 0);
    for (uint32_t hash : hashes)
        PutU32(out, hash);
    for (uint32_t word : pairs)
        PutU32(out, word);
    PatchU32(out, 12, uint32_t(codeSize));
    PatchU32(out, 16, uint32_t(namesSize));
    PatchU32(out, 20, uint32_t(names.size()));
    PatchU32(out, 24, uint32_t(pairs.size() / 2));
    return out;
}

// On success the view points into data, so that memory must outlive it; on any other status out is
// left untouched.
ShaderCacheStatus ParseShaderCacheView(const void* data, size_t size, ShaderCacheView* out) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || size < 4 || std::memcmp(bytes, kTag, 4) != 0)
        return ShaderCacheStatus::NotCache;
    if (size < kShaderCacheHeaderSize)
        return ShaderCacheStatus::Damaged;
    ShaderCacheView v;
    v.sourceHash = ReadU32(bytes + 4);
    v.globalHash = ReadU32(bytes + 8);
    v.codeSize = ReadU32(bytes + 12);
    v.namesSize = ReadU32(bytes + 16);
    v.nameCount = ReadU32(bytes + 20);
    v.entryCount = ReadU32(bytes + 24);
    if (v.namesSize == 0 || v.namesSize >= kShaderCacheNamesSize)
        return ShaderCacheStatus::Damaged;
    if (v.codeSize == 0 || v.codeSize >= kShaderCacheCodeSize)
        return ShaderCacheStatus::Damaged;
    if (v.entryCount == 0 || v.entryCount > kShaderCacheMaxEntries)
        return ShaderCacheStatus::Damaged;
    // Each name needs at least its terminator, so there cannot be more names than name bytes.
    if (v.nameCount == 0 || v.nameCount > v.namesSize)
        return ShaderCacheStatus::Damaged;

    // The blocks, in 64 bits: every size is bounded above, so nothing wraps.
    const uint64_t namesAt = uint64_t(kShaderCacheHeaderSize) + v.codeSize;
    const uint64_t hashesAt = PadTo(namesAt + v.namesSize, 4);
    const uint64_t pairsAt = hashesAt + 4ull * v.nameCount;
    const uint64_t end = pairsAt + 8ull * v.entryCount;
    // Must pass before the block pointers are read through, as it proves that all four blocks lie
    // inside the buffer.
    if (end != size)
        return ShaderCacheStatus::Damaged;
    v.code = bytes + kShaderCacheHeaderSize;
    v.names = reinterpret_cast<const char*>(bytes + namesAt);
    v.hashes = bytes + hashesAt;
    v.pairs = bytes + pairsAt;

    // K names, the last one closed by the block's last byte.
    if (v.names[v.namesSize - 1] != '\0')
        return ShaderCacheStatus::Damaged;
    uint64_t terminators = 0;
    // After the final terminator p equals the end of the block, so the search length is 0 and
    // memchr ends the loop.
    for (const char* p = v.names; (p = static_cast<const char*>(std::memchr(p, 0, size_t(v.names + v.namesSize - p))));
         ++p)
        ++terminators;
    if (terminators != v.nameCount)
        return ShaderCacheStatus::Damaged;

    uint64_t nameSum = 0;
    uint64_t codeSum = 0;
    for (uint32_t i = 0; i < v.entryCount; ++i) {
        nameSum += ReadU32(v.pairs + 8 * i);
        codeSum += PadTo(ReadU32(v.pairs + 8 * i + 4), kShaderCodeAlign);
    }
    if (nameSum != v.nameCount || codeSum != v.codeSize)
        return ShaderCacheStatus::Damaged;
    *out = v;
    return ShaderCacheStatus::Ok;
}

// Builds into a local image and moves it out last, so a failed parse leaves out as it was.
ShaderCacheStatus DecodeShaderCache(const void* data, size_t size, ShaderCacheImage* out) {
    ShaderCacheView v;
    const ShaderCacheStatus status = ParseShaderCacheView(data, size, &v);
    if (status != ShaderCacheStatus::Ok)
        return status;
    ShaderCacheImage image;
    image.sourceHash = v.sourceHash;
    image.globalHash = v.globalHash;
    image.entries.resize(v.entryCount);
    const uint8_t* code = v.code;
    const char* name = v.names;
    uint32_t nameIndex = 0;
    for (uint32_t i = 0; i < v.entryCount; ++i) {
        ShaderCacheEntry& entry = image.entries[i];
        const uint32_t names = ReadU32(v.pairs + 8 * i);
        const uint32_t codeSize = ReadU32(v.pairs + 8 * i + 4);
        // Copies just the real code bytes, while the cursor then skips the padding too.
        entry.code.assign(code, code + codeSize);
        code += PadTo(codeSize, kShaderCodeAlign);
        for (uint32_t n = 0; n < names; ++n, ++nameIndex) {
            // The parser's checks on the last byte and the name total keep strlen inside the names
            // block.
            const size_t length = std::strlen(name);
            entry.names.emplace_back(name, length);
            entry.hashes.push_back(ReadU32(v.hashes + 4 * nameIndex));
            name += length + 1;
        }
    }
    *out = std::move(image);
    return ShaderCacheStatus::Ok;
}

} // namespace kyv::rend

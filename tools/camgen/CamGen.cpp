/*
 * Turns a line-based camera description into a CameraFileDesc, and that structure into the bytes
 * of a chunk file. ParseDescription checks the form of each line but not whether counts, sizes and
 * keys agree. EncodeCameraFile then has EncodeCameraRecord lay out each camera and adds the result
 * to a ChunkFileWriter as one chunk. Overrides take effect only during encoding, so the parsed
 * keys stay as they were given. Nothing is kept between calls.
 */
#include "tools/camgen/CamGen.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "core/ChunkFile.h"
#include "tools/TextWords.h"

namespace kyv::camgen {

namespace {

// Low byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void PutF32(std::vector<uint8_t>& out, float value) { PutU32(out, std::bit_cast<uint32_t>(value)); }

// The key's time is counted in: time and one value for fov, time and three values for the rest.
uint32_t FloatsPerKey(uint32_t track) { return track == kFov ? 2 : 4; }

} // namespace

// Each lone 4 is a track's size word. One key in every track gives 112 + 4 * 4 + 3 * 16 + 8 = 184
// bytes. Must change together with EncodeCameraRecord.
uint64_t RecordSize(uint64_t eyeKeys, uint64_t targetKeys, uint64_t upKeys, uint64_t fovKeys) {
    return kHeaderSize + 4 + 16 * eyeKeys + 4 + 16 * targetKeys + 4 + 16 * upKeys + 4 + 8 * fovKeys;
}

std::vector<uint8_t> EncodeCameraRecord(const CameraDesc& camera) {
    std::vector<uint8_t> out(kNameSize, 0);
    // The buffer is already zero, so a shorter name ends up zero-padded.
    std::memcpy(out.data(), camera.name.data(), std::min<size_t>(camera.name.size(), kNameSize));
    PutF32(out, camera.length);
    for (const float* v : {camera.eye, camera.target, camera.up})
        for (int i = 0; i < 3; ++i) PutF32(out, v[i]);
    PutF32(out, camera.fov);
    PutF32(out, camera.aspect);
    for (uint32_t t = 0; t < kTrackCount; ++t) PutU32(out, camera.count[t].value_or(uint32_t(camera.keys[t].size())));
    // 96 bytes are written by now: 32 of name, 48 of floats and 16 of counts. Growing to 112 adds
    // the 16 zeros.
    out.resize(kHeaderSize, 0); // the reserved bytes
    for (uint32_t t = 0; t < kTrackCount; ++t) {
        const uint32_t floats = FloatsPerKey(t);
        // An override changes this word alone; the loop below still writes the keys held. Two eye
        // keys give 2 * 4 * 4 = 32.
        PutU32(out, camera.size[t].value_or(uint32_t(camera.keys[t].size() * floats * 4)));
        for (const Key& key : camera.keys[t]) {
            PutF32(out, key.time);
            for (uint32_t i = 0; i + 1 < floats; ++i) PutF32(out, key.value[i]);
        }
    }
    out.resize(out.size() + camera.extra, 0);
    // Runs after the extra zeros are added, so those go first: extra 4 with cut 6 also drops the
    // record's last 2 bytes. The clamp keeps the unsigned subtraction from wrapping when cut
    // exceeds the record.
    out.resize(out.size() - std::min<size_t>(camera.cut, out.size()));
    return out;
}

std::vector<uint8_t> EncodeCameraFile(const CameraFileDesc& file) {
    ChunkFileWriter writer;
    writer.SetTypeName(file.type.c_str());
    writer.SetVersion(file.version);
    for (const CameraDesc& camera : file.cameras) {
        const std::vector<uint8_t> record = EncodeCameraRecord(camera);
        const int32_t chunk = writer.AddChunk(camera.kind);
        // One refused chunk gives up the whole file; the empty result is the only sign of failure.
        if (chunk < 0 || !writer.WriteChunkData(uint32_t(chunk), uint32_t(record.size()), record.data())) return {};
    }
    std::vector<uint8_t> bytes(writer.GetFileSize());
    writer.Serialize(bytes.data());
    return bytes;
}

namespace {

// A name's position in the table is its Track value, so the table must keep the enum's order. A
// missing word matches no name and leaves *out untouched.
bool ReadTrack(std::istringstream& in, uint32_t* out) {
    std::string word;
    in >> word;
    const char* names[kTrackCount] = {"eye", "target", "up", "fov"};
    for (uint32_t t = 0; t < kTrackCount; ++t)
        if (word == names[t]) {
            *out = t;
            return true;
        }
    return false;
}

} // namespace

bool ParseDescription(const std::string& text, CameraFileDesc* out, std::string* error) {
    // Filled locally and moved to *out only at the end, so a failed parse leaves the caller's
    // structure unchanged.
    CameraFileDesc file;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    const auto fail = [&](const char* what) {
        if (error) *error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(lines, line)) {
        // Counted before blank and comment lines are skipped, so messages give the line's place in
        // the text.
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream in(line);
        std::string word;
        if (!(in >> word)) continue;
        // Fetched anew for each line, because adding a camera can move the vector's elements.
        CameraDesc* camera = file.cameras.empty() ? nullptr : &file.cameras.back();
        bool ok = true;
        if (word == "type") {
            ok = !camera && bool(in >> file.type);
        } else if (word == "version") {
            ok = !camera && tools::ReadWordU32(in, &file.version, 0);
        } else if (word == "camera") {
            file.cameras.emplace_back();
            ok = bool(in >> file.cameras.back().name);
        } else if (!camera) {
            // The branches below use camera without a null test, so this one must stay ahead of
            // them.
            return fail("expected 'camera' first");
        } else if (word == "length") {
            ok = tools::ReadWordFloats(in, &camera->length, 1);
        } else if (word == "eye" || word == "target" || word == "up") {
            float* vector = word == "eye" ? camera->eye : word == "target" ? camera->target : camera->up;
            ok = tools::ReadWordFloats(in, vector, 3);
        } else if (word == "fov") {
            ok = tools::ReadWordFloats(in, &camera->fov, 1);
        } else if (word == "aspect") {
            ok = tools::ReadWordFloats(in, &camera->aspect, 1);
        } else if (word == "key") {
            uint32_t track = 0;
            Key key;
            ok = ReadTrack(in, &track) && tools::ReadWordFloats(in, &key.time, 1) &&
                 tools::ReadWordFloats(in, key.value, track == kFov ? 1 : 3);
            if (ok) camera->keys[track].push_back(key);
        } else if (word == "count" || word == "size") {
            uint32_t track = 0, value = 0;
            ok = ReadTrack(in, &track) && tools::ReadWordU32(in, &value, 0);
            if (ok) (word == "count" ? camera->count : camera->size)[track] = value;
        } else if (word == "kind") {
            ok = tools::ReadWordU32(in, &camera->kind, 0);
        } else if (word == "extra") {
            ok = tools::ReadWordU32(in, &camera->extra, 0);
        } else if (word == "cut") {
            ok = tools::ReadWordU32(in, &camera->cut, 0);
        } else {
            return fail(("unknown word '" + word + "'").c_str());
        }
        std::string rest;
        if (!ok) return fail(("bad or missing values after '" + word + "'").c_str());
        // Catches surplus words on a line whose values were good: "length 5 6" fails with
        // "unexpected '6'".
        if (in >> rest) return fail(("unexpected '" + rest + "'").c_str());
    }
    *out = std::move(file);
    return true;
}

} // namespace kyv::camgen

/*
 * Turns a line-based text into a navigation mesh description and a description into the bytes of a
 * mesh image. ParseDescription feeds each line to ParseLine, which fills one NavMeshDesc, and
 * EncodeNavMesh then writes that description out front to back. The two halves meet only in
 * NavMeshDesc, so a caller can also build one by hand and skip the text. Neither half checks that
 * links name existing nodes or that counts match, which lets deliberately inconsistent images
 * through.
 */
#include "tools/navgen/NavGen.h"

#include <algorithm>
#include <bit>
#include <sstream>

#include "tools/TextWords.h"

namespace kyv::navgen {

namespace {

// Shifting out the low byte first makes the file little-endian whatever the host's byte order;
// 0x01020304 is stored as 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void PutU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void PutF32(std::vector<uint8_t>& out, float value) {
    PutU32(out, std::bit_cast<uint32_t>(value));
}

// Per node, the run of links from it: its first link and how many follow
// (at most 255); nodes without links get (0, 0).
void LinkRuns(const NavMeshDesc& mesh, std::vector<int32_t>& first, std::vector<uint8_t>& count) {
    // -1 marks a node with no link yet, since 0 is a valid link index; the last loop turns the
    // remaining marks into 0.
    first.assign(mesh.nodes.size(), -1);
    count.assign(mesh.nodes.size(), 0);
    for (size_t i = 0; i < mesh.links.size(); ++i) {
        const int32_t from = mesh.links[i].from;
        // A link from a node that doesn't exist joins no run, but EncodeNavMesh still writes it.
        if (from < 0 || size_t(from) >= mesh.nodes.size()) continue;
        if (first[size_t(from)] < 0) first[size_t(from)] = int32_t(i);
        // Only links directly following the first one count. With `from` values 0, 0, 1, 0, node 0
        // gets (0, 2): at link 3 the run's end is 0 + 2, not 3, so that link is left out.
        const bool inRun = size_t(first[size_t(from)]) + count[size_t(from)] == i;
        if (inRun && count[size_t(from)] < 255) ++count[size_t(from)];
    }
    for (int32_t& f : first) f = f < 0 ? 0 : f;
}

} // namespace

// The fixed layout is a 32-byte header, 20 bytes a node, a 4-byte link count and 32 bytes a link.
// The order of the writes is the format, so a field moved here shifts everything after it.
std::vector<uint8_t> EncodeNavMesh(const NavMeshDesc& mesh) {
    std::vector<uint8_t> out(16, 0);
    std::copy_n(mesh.tag.begin(), std::min<size_t>(mesh.tag.size(), 16), out.begin());
    PutU32(out, mesh.version);
    PutU32(out, mesh.hash);
    PutF32(out, mesh.cellSize);
    // An override changes this word alone; the node records below still follow mesh.nodes.
    PutU32(out, uint32_t(mesh.nodeCount.value_or(int32_t(mesh.nodes.size()))));
    std::vector<int32_t> runFirst;
    std::vector<uint8_t> runCount;
    LinkRuns(mesh, runFirst, runCount);
    for (size_t i = 0; i < mesh.nodes.size(); ++i) {
        const NodeDesc& node = mesh.nodes[i];
        const int32_t first = node.firstLink.value_or(runFirst[i]);
        const uint8_t count = node.linkCount.value_or(runCount[i]);
        PutF32(out, node.height);
        PutU16(out, node.cellX);
        PutU16(out, node.cellZ);
        PutU16(out, uint16_t(node.normalX));
        PutU16(out, uint16_t(node.normalZ));
        PutU32(out, uint32_t(first));
        out.push_back(count);
        out.push_back(node.flags);
        out.push_back(node.sizeX);
        out.push_back(node.sizeZ);
    }
    PutU32(out, uint32_t(mesh.linkCount.value_or(int32_t(mesh.links.size()))));
    for (const LinkDesc& link : mesh.links) {
        PutU32(out, uint32_t(link.from));
        PutU32(out, uint32_t(link.to));
        for (float v : link.start) PutF32(out, v);
        for (float v : link.end) PutF32(out, v);
    }
    // Zeros are added before the cut, so `cut` removes them first: extra 4 with cut 4 gives back
    // the plain image.
    out.resize(out.size() + mesh.extra, 0);
    // The clamp keeps the unsigned subtraction from wrapping. A mesh without nodes or links has 36
    // bytes, so cut 100 leaves an empty image.
    out.resize(out.size() - std::min<size_t>(mesh.cut, out.size()));
    return out;
}

namespace {

// Reads at full 32-bit width and checks the range before narrowing, so 256 for a byte field is
// refused instead of becoming 0. On failure *out keeps its value.
template <typename T> bool ReadInRange(std::istringstream& in, int64_t lo, int64_t hi, T* out) {
    int32_t value = 0;
    if (!tools::ReadWordI32(in, &value) || value < lo || value > hi) return false;
    *out = T(value);
    return true;
}

bool ReadNodeOption(const std::string& word, std::istringstream& in, NodeDesc& node) {
    if (word == "normal")
        return ReadInRange(in, -32768, 32767, &node.normalX) && ReadInRange(in, -32768, 32767, &node.normalZ);
    if (word == "links") {
        int32_t first = 0;
        uint8_t count = 0;
        // Both numbers go through locals, so the node gets either the whole range or none of it.
        if (!ReadInRange(in, INT32_MIN, INT32_MAX, &first) || !ReadInRange(in, 0, 255, &count)) return false;
        node.firstLink = first;
        node.linkCount = count;
        return true;
    }
    if (word == "flags") return ReadInRange(in, 0, 255, &node.flags);
    return false;
}

// Handles the one item named by key and takes its values from the rest of the line. Words left
// over are not noticed here; ParseDescription refuses them.
bool ParseLine(const std::string& key, std::istringstream& in, NavMeshDesc& mesh) {
    if (key == "tag") {
        std::string word;
        if (!(in >> word) || word.size() > 16) return false;
        mesh.tag = word;
        return true;
    }
    if (key == "version") return tools::ReadWordU32(in, &mesh.version, 0);
    if (key == "hash") return tools::ReadWordU32(in, &mesh.hash, 0);
    if (key == "cellsize") return tools::ReadWordFloats(in, &mesh.cellSize, 1);
    if (key == "node") {
        NodeDesc node;
        if (!ReadInRange(in, 0, 65535, &node.cellX) || !ReadInRange(in, 0, 65535, &node.cellZ) ||
            !ReadInRange(in, 0, 255, &node.sizeX) || !ReadInRange(in, 0, 255, &node.sizeZ) ||
            !tools::ReadWordFloats(in, &node.height, 1))
            return false;
        std::string word;
        // Options may come in any order until the line ends, and a repeated one overwrites the
        // earlier. The node is added only once all of them are read.
        while (in >> word)
            if (!ReadNodeOption(word, in, node)) return false;
        mesh.nodes.push_back(node);
        return true;
    }
    if (key == "link") {
        LinkDesc link;
        if (!tools::ReadWordI32(in, &link.from) || !tools::ReadWordI32(in, &link.to) ||
            !tools::ReadWordFloats(in, link.start, 3) || !tools::ReadWordFloats(in, link.end, 3))
            return false;
        mesh.links.push_back(link);
        return true;
    }
    if (key == "nodecount" || key == "linkcount") {
        int32_t count = 0;
        if (!tools::ReadWordI32(in, &count)) return false;
        (key == "nodecount" ? mesh.nodeCount : mesh.linkCount) = count;
        return true;
    }
    if (key == "extra") return tools::ReadWordU32(in, &mesh.extra, 0);
    if (key == "cut") return tools::ReadWordU32(in, &mesh.cut, 0);
    return false;
}

} // namespace

// Stops at the first bad line. *out is assigned only after the whole text has parsed, so a failure
// leaves the caller's description as it was; error may be null.
bool ParseDescription(const std::string& text, NavMeshDesc* out, std::string* error) {
    NavMeshDesc mesh;
    std::istringstream lines(text);
    std::string line;
    // Blank and comment lines are skipped but still counted, so the number in the message matches
    // the text, starting at 1.
    for (int number = 1; std::getline(lines, line); ++number) {
        const size_t hashMark = line.find('#');
        if (hashMark != std::string::npos) line.resize(hashMark);
        std::istringstream in(line);
        std::string key;
        if (!(in >> key)) continue;
        std::string rest;
        if (!ParseLine(key, in, mesh) || (in >> rest)) {
            if (error) *error = "line " + std::to_string(number) + ": cannot read '" + key + "'";
            return false;
        }
    }
    *out = std::move(mesh);
    return true;
}

} // namespace kyv::navgen

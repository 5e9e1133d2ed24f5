// Collision image layout: header, body, shape and joint records, the string
// table, then the data area with one 16-byte aligned block per hull or mesh.
#include "tools/mdpgen/MdpGen.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "core/ChunkFile.h"
#include "tools/TextWords.h"

namespace kyv::mdpgen {

namespace {

// Lowest byte first whatever the host's byte order, so 0x01020304 becomes 04 03 02 01. The record
// builders below append only through these Put helpers, so a field's offset is the number of bytes
// put before it.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
// Copies the bit pattern instead of converting the value: 1.0f is 0x3F800000 and goes out as 00 00
// 80 3F.
void PutF32(std::vector<uint8_t>& out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutU32(out, bits);
}
void PutZeros(std::vector<uint8_t>& out, size_t count) {
    out.insert(out.end(), count, 0);
}
// Twelve floats, 48 bytes, rotation before position. Body and shape records both start with it, so
// their other fields begin at byte 48.
void PutTransform(std::vector<uint8_t>& out, const float rotation[9], const float position[3]) {
    for (int i = 0; i < 9; ++i) PutF32(out, rotation[i]);
    for (int i = 0; i < 3; ++i) PutF32(out, position[i]);
}

// Strings: each distinct text once, "" at offset 0.
class StringTable {
public:
    // Seeding the table with the empty text gives it offset 0, which body seconds and shape labels
    // left empty then share.
    StringTable() { Add(""); }
    // Returns the byte offset of the text within the table, adding it with a closing zero if it is
    // new. After the seed, "root" lands at 1 and "Default" at 6 (1 + 4 letters + the zero).
    // m_texts and m_offsets run in parallel, so both must grow together.
    uint32_t Add(const std::string& text) {
        for (size_t i = 0; i < m_texts.size(); ++i)
            if (m_texts[i] == text) return m_offsets[i];
        m_texts.push_back(text);
        m_offsets.push_back(uint32_t(m_bytes.size()));
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        m_bytes.push_back(0);
        return m_offsets.back();
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<std::string> m_texts;
    std::vector<uint32_t> m_offsets;
    std::vector<uint8_t> m_bytes;
};

// The block is a head of kHullHeadSize bytes with the bounds and the point count, then 16 bytes a
// point: 8 points give 80 + 128 = 208 bytes.
std::vector<uint8_t> HullBlock(const ShapeDesc& shape) {
    std::vector<uint8_t> b;
    const uint32_t count = uint32_t(shape.points.size() / 3);
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (uint32_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) {
            const float v = shape.points[3 * i + c];
            // The first point seeds both bounds; comparing against the initial zeros would stretch
            // the box to the origin. With no points the bounds stay zero.
            lo[c] = (i == 0 || v < lo[c]) ? v : lo[c];
            hi[c] = (i == 0 || v > hi[c]) ? v : hi[c];
        }
    PutZeros(b, 16);
    for (float v : lo) PutF32(b, v);
    PutF32(b, 0);
    for (float v : hi) PutF32(b, v);
    PutF32(b, 0);
    PutU32(b, count);
    // The count ends at byte 52, so 28 zeros follow and the points start at 80.
    PutZeros(b, kHullHeadSize - b.size());
    for (uint32_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) PutF32(b, shape.points[3 * i + c]);
        PutF32(b, 0);
    }
    return b;
}

// Builds the head at fixed offsets, then the vertices, then the indices. Each pad is a target
// offset minus the current size, an unsigned subtraction, so fields added before a pad must not
// run past its target or the count wraps to a huge number.
std::vector<uint8_t> MeshBlock(const ShapeDesc& shape) {
    std::vector<uint8_t> b;
    const uint32_t vertices = uint32_t(shape.vertices.size() / 3);
    const uint32_t triangles = uint32_t(shape.indices.size() / 3);
    PutZeros(b, 16);
    for (int i = 0; i < 3; ++i) PutF32(b, 1.0f); // scaling
    PutF32(b, 0);
    PutZeros(b, 176 - b.size());
    // Bytes 176 and 177 hold 0 for the compact form (u16 indices, three-float vertices) and 1 for
    // the wide one. They must agree with the strides below and with the loops that write the data.
    b.push_back(shape.indices16 ? 0 : 1);
    b.push_back(shape.vertices3 ? 0 : 1);
    PutZeros(b, 2);
    PutF32(b, 0.0f); // welding threshold
    PutZeros(b, 208 - b.size());
    PutU32(b, triangles);
    PutU32(b, 0);
    // Bytes per triangle, not per index: three indices of 2 or 4 bytes.
    PutU32(b, shape.indices16 ? 6 : 12);
    PutU32(b, vertices);
    PutU32(b, 0);
    // Bytes per vertex; the wide form carries a fourth float, written as zero below.
    PutU32(b, shape.vertices3 ? 12 : 16);
    PutZeros(b, kMeshHeadSize - b.size());
    for (uint32_t v = 0; v < vertices; ++v) {
        for (int c = 0; c < 3; ++c) PutF32(b, shape.vertices[3 * v + c]);
        if (!shape.vertices3) PutF32(b, 0);
    }
    for (uint32_t i = 0; i < triangles * 3; ++i) {
        // The u16 form keeps only the low 16 bits. ParseDescription refuses larger indices, but a
        // description built directly as records has no such check here.
        if (shape.indices16)
            PutU16(b, uint16_t(shape.indices[i]));
        else
            PutU32(b, shape.indices[i]);
    }
    return b; // the tree part is empty
}

} // namespace

// Bodies, shapes, joints and data grow in separate buffers in one pass, because the offsets of the
// later parts are known only once all records and strings exist. The parts are then joined in file
// order.
std::vector<uint8_t> EncodeCollisionImage(const ModelDesc& model, ImageLayout* layout) {
    StringTable strings;
    std::vector<uint8_t> bodies, shapes, joints, data;
    std::vector<uint32_t> blockAt;
    uint32_t shapeCount = 0;
    for (const BodyDesc& body : model.bodies) {
        PutTransform(bodies, body.rotation, body.position);
        PutU32(bodies, 0);
        PutU32(bodies, strings.Add(body.name));
        PutU32(bodies, strings.Add(body.second));
        // Index of the body's first shape in the shared shape list, so it must be read before the
        // loop below raises the count. Bodies with 2 and 1 shapes store (0, 2) and (2, 1) as first
        // and count.
        PutU32(bodies, shapeCount);
        PutU32(bodies, uint32_t(body.shapes.size()));
        for (const ShapeDesc& shape : body.shapes) {
            ++shapeCount;
            PutTransform(shapes, shape.rotation, shape.position);
            PutU32(shapes, 0);
            PutU32(shapes, uint32_t(shape.kind));
            PutU32(shapes, strings.Add(shape.label));
            PutU32(shapes, strings.Add(shape.material));
            // Both branches must add exactly 12 bytes to the record, to keep each shape at
            // kShapeSize: block size, block offset and a zero here, three parameters in the other.
            if (shape.kind == 5 || shape.kind == 6) {
                const std::vector<uint8_t> block = shape.kind == 5 ? HullBlock(shape) : MeshBlock(shape);
                // Pads to the next multiple of 16; the outer remainder turns a pad of 16 into
                // none. A size of 20 gets 12 zeros, a size of 208 gets none. The offsets below are
                // taken after this pad and before the block is appended.
                PutZeros(data, (16 - data.size() % 16) % 16);
                blockAt.push_back(shape.emptyBlock ? 0 : uint32_t(data.size()));
                PutU32(shapes, shape.emptyBlock ? 0 : uint32_t(block.size()));
                PutU32(shapes, shape.emptyBlock ? 0 : uint32_t(data.size()));
                PutU32(shapes, 0);
                if (!shape.emptyBlock) data.insert(data.end(), block.begin(), block.end());
            } else {
                // Keeps blockAt at one entry per shape. The first block in the data area also lies
                // at 0, so a zero alone does not tell the two cases apart.
                blockAt.push_back(0);
                for (float p : shape.params) PutF32(shapes, p);
            }
        }
    }
    for (const std::string& name : model.joints) {
        // The name offset sits at byte 120; the zeros after it fill the record up to kJointSize.
        PutZeros(joints, 120);
        PutU32(joints, strings.Add(name));
        PutZeros(joints, kJointSize - 124);
    }

    std::vector<uint8_t> out;
    const uint32_t stringsAt = kHeaderSize + uint32_t(bodies.size() + shapes.size() + joints.size());
    uint32_t dataAt = stringsAt + uint32_t(strings.Bytes().size());
    // Rounds up to 16, so that blocks aligned within the data area are aligned in the whole image
    // too. One body "root" with one "Default" sphere: strings at 24 + 68 + 76 = 168, 14 bytes of
    // text, end at 182, data at 192.
    dataAt = (dataAt + 15) & ~15u;
    PutU32(out, kCollisionVersion);
    PutU32(out, uint32_t(model.bodies.size()));
    PutU32(out, shapeCount);
    PutU32(out, uint32_t(model.joints.size()));
    PutU32(out, 0);
    PutU32(out, dataAt);
    out.insert(out.end(), bodies.begin(), bodies.end());
    out.insert(out.end(), shapes.begin(), shapes.end());
    out.insert(out.end(), joints.begin(), joints.end());
    out.insert(out.end(), strings.Bytes().begin(), strings.Bytes().end());
    PutZeros(out, dataAt - out.size());
    out.insert(out.end(), data.begin(), data.end());
    if (layout) {
        layout->shapesAt = kHeaderSize + uint32_t(bodies.size());
        layout->jointsAt = layout->shapesAt + uint32_t(shapes.size());
        layout->stringsAt = stringsAt;
        layout->dataAt = dataAt;
        layout->blockAt = blockAt;
    }
    return out;
}

std::vector<uint8_t> EncodeMdpFile(const ModelDesc& model) {
    const std::vector<uint8_t> image = EncodeCollisionImage(model);
    ChunkFileWriter writer;
    writer.SetTypeName("MODEL");
    writer.SetVersion(3);
    const int32_t chunk = writer.AddChunk(kCollisionChunkKind);
    // The chunk must hold its data before the file size is asked for below, since the buffer
    // handed to Serialize is made from that size.
    if (chunk < 0 || !writer.WriteChunkData(uint32_t(chunk), uint32_t(image.size()), image.data())) return {};
    std::vector<uint8_t> file(writer.GetFileSize());
    writer.Serialize(file.data());
    return file;
}

namespace {

// The trailing "material", "pos" and "rot" words of a shape line.
bool ReadShapeOptions(std::istringstream& in, ShapeDesc& shape, std::string* why) {
    std::string word;
    while (in >> word) {
        if (word == "material") {
            // The comma operator stores the reason and then returns false; the caller's fail adds
            // the line number.
            if (!(in >> shape.material)) return *why = "material needs a name", false;
        } else if (word == "pos") {
            if (!tools::ReadWordFloats(in, shape.position, 3)) return *why = "pos needs three numbers", false;
        } else if (word == "rot") {
            if (!tools::ReadWordFloats(in, shape.rotation, 9)) return *why = "rot needs nine numbers", false;
        } else {
            return *why = "unknown word '" + word + "'", false;
        }
    }
    return true;
}

} // namespace

// Fills a local model and moves it out only at the end, so a failure leaves *model as it was. The
// error pointer may be null.
bool ParseDescription(const std::string& text, ModelDesc* model, std::string* error) {
    ModelDesc out;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    std::string why;
    auto fail = [&](const std::string& reason) {
        if (error) *error = "line " + std::to_string(number) + ": " + reason;
        return false;
    };
    // Points into the shapes vector of the last body, which may move its elements when it grows.
    // It is therefore set anew after each shape and cleared at each body. A joint line leaves it
    // alone, so vertices may go on after one.
    ShapeDesc* mesh = nullptr; // the mesh that vertex and triangle lines fill
    while (std::getline(lines, line)) {
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream in(line);
        std::string word;
        if (!(in >> word)) continue;
        if (word == "body") {
            BodyDesc body;
            if (!(in >> body.name)) return fail("body needs a name");
            std::string option;
            while (in >> option) {
                // A known option with bad numbers falls through to the same failure as an unknown
                // option.
                if (option == "pos" && tools::ReadWordFloats(in, body.position, 3)) continue;
                if (option == "rot" && tools::ReadWordFloats(in, body.rotation, 9)) continue;
                return fail("bad body option '" + option + "'");
            }
            out.bodies.push_back(body);
            mesh = nullptr;
            continue;
        }
        if (word == "joint") {
            std::string name;
            if (!(in >> name)) return fail("joint needs a name");
            out.joints.push_back(name);
            continue;
        }
        if (word == "vertex" || word == "triangle") {
            if (!mesh) return fail(word + " outside a mesh");
            if (word == "vertex") {
                float v[3];
                if (!tools::ReadWordFloats(in, v, 3)) return fail("vertex needs three numbers");
                mesh->vertices.insert(mesh->vertices.end(), v, v + 3);
            } else {
                uint32_t t[3];
                if (!tools::ReadWordU32(in, &t[0], 10) || !tools::ReadWordU32(in, &t[1], 10) ||
                    !tools::ReadWordU32(in, &t[2], 10))
                    return fail("triangle needs three indices");
                mesh->indices.insert(mesh->indices.end(), t, t + 3);
            }
            std::string extra;
            if (in >> extra) return fail("unexpected '" + extra + "'");
            continue;
        }
        if (out.bodies.empty()) return fail("shape '" + word + "' before a body");
        ShapeDesc shape;
        int params = 0;
        if (word == "none") {
            shape.kind = 0;
        } else if (word == "sphere") {
            shape.kind = 1, params = 1;
        } else if (word == "box") {
            shape.kind = 2, params = 3;
        } else if (word == "capsule") {
            shape.kind = 3, params = 2;
        } else if (word == "wheel") {
            shape.kind = 4, params = 1;
        } else if (word == "hull") {
            shape.kind = 5;
        } else if (word == "mesh") {
            shape.kind = 6;
        } else {
            return fail("unknown word '" + word + "'");
        }
        // Kinds without parameters skip the read. Parameters a kind doesn't use stay zero and are
        // still written, such as a capsule's third.
        if (params && !tools::ReadWordFloats(in, shape.params, params))
            return fail(word + " needs " + std::to_string(params) + " numbers");
        if (shape.kind == 5) {
            // Numbers up to the first option word.
            std::string rest, token;
            std::getline(in, rest);
            std::istringstream tokens(rest);
            std::string options;
            while (tokens >> token) {
                char* end = nullptr;
                const float v = std::strtof(token.c_str(), &end);
                // A token is a coordinate only if strtof consumes all of it and no option word has
                // come yet. In "hull 0 0 0 1 0 0 0 1 0 pos 0 2 0" the first nine become points and
                // "pos 0 2 0" goes to the options. A token like "1x" lands there too and is
                // refused as an unknown word.
                if (end != token.c_str() && *end == 0 && options.empty()) {
                    shape.points.push_back(v);
                } else {
                    options += token + " ";
                }
            }
            if (shape.points.empty() || shape.points.size() % 3 != 0)
                return fail("hull needs points of three numbers");
            std::istringstream optionStream(options);
            if (!ReadShapeOptions(optionStream, shape, &why)) return fail(why);
        } else {
            if (shape.kind == 6) {
                std::streampos at = in.tellg();
                std::string flag;
                while (in >> flag) {
                    if (flag == "indices16")
                        shape.indices16 = true;
                    else if (flag == "vertices3")
                        shape.vertices3 = true;
                    else {
                        // The word is not a flag, so the stream goes back to just after the last
                        // flag and ReadShapeOptions reads the word again. In "mesh vertices3 pos 0
                        // 1 0" that word is "pos".
                        in.clear();
                        in.seekg(at);
                        break;
                    }
                    at = in.tellg();
                }
                // Running out of words leaves the stream in a failed state; reset it before
                // passing it on.
                in.clear();
            }
            if (!ReadShapeOptions(in, shape, &why)) return fail(why);
        }
        out.bodies.back().shapes.push_back(shape);
        // The address must be that of the stored copy, taken after push_back, not of the local
        // shape.
        mesh = shape.kind == 6 ? &out.bodies.back().shapes.back() : nullptr;
    }
    // Meshes are checked only after the last line, so a triangle may name a vertex given further
    // down. With 4 vertices the indices 0 to 3 pass. A failure from here on reports the number of
    // the last line read.
    for (const BodyDesc& body : out.bodies)
        for (const ShapeDesc& shape : body.shapes) {
            if (shape.kind != 6) continue;
            if (shape.indices.empty()) return fail("a mesh of body '" + body.name + "' has no triangles");
            for (uint32_t index : shape.indices)
                if (index >= shape.vertices.size() / 3 || (shape.indices16 && index > 0xFFFF))
                    return fail("a triangle of body '" + body.name + "' names a missing vertex");
        }
    if (out.bodies.empty()) return fail("no body");
    *model = std::move(out);
    return true;
}

void PatchU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    // Testing the offset first keeps the subtraction from wrapping. In 10 bytes offset 6 is the
    // last one accepted; at 7 nothing is written, not even the bytes that would fit.
    if (offset > bytes.size() || bytes.size() - offset < 4) return;
    for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
}

} // namespace kyv::mdpgen

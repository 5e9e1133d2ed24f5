/*
 * Turns a line-based text description of a model or an animation into the matching binary file.
 * The text is read one line at a time, and each line is split into words and handled according to
 * its first word, with the first statement deciding which of the two grammars applies. Results
 * build up directly in the caller's result object, while raw vertices wait in the parser. Rules
 * that depend on the whole text, and the encoding of vertex streams, run after the last line. The
 * first failure stops the parse with a message naming source and line, and nothing is saved.
 */
#include "tools/model/ModelText.h"

#include "render/VertexFormats.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace kyv::modeltool {

namespace {

// Together with the 0..255 range accepted for vertex bone indices, this limit lets a vertex name
// the last possible bone.
constexpr size_t kMaxBones = 256;
constexpr size_t kMaxBoneName = 31;
// Triangle indices are stored as uint16_t, so a full mesh uses indices 0..65534.
constexpr size_t kMaxVertices = 65535;
constexpr size_t kMaxMeshes = 4096;

// The words are views into the text given to Run, so they are usable only while that text is
// alive. Anything kept longer has to be copied, as the bone name is.
struct Line {
    std::vector<std::string_view> words;
    // Starts at 1 because words[0] is the statement keyword. Readers step it forward once a word
    // is accepted, and NoMore reports whatever is left.
    size_t pos = 1; // next operand
};

// Holds references to the caller's result and error string, so both must outlive it. The result
// has to arrive freshly reset, because its kind doubles as the parser's state: kNone means that no
// statement has been seen yet.
class Parser {
public:
    Parser(const char* source, ModelTextResult& out, std::string& error)
        : m_source(source ? source : "model text"), m_out(out), m_error(error) {}

    bool Run(std::string_view text) {
        size_t start = 0;
        // The comparison is <= so that the text after the last newline, even if empty, counts as a
        // line. For "a\n" the second pass starts at 2, equal to the size, and handles an empty
        // line; start then becomes 3 and the loop ends.
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            ++m_lineNumber;
            if (!Statement(text.substr(start, end - start))) return false;
            start = end + 1;
        }
        // Errors found here carry the number of the last line, since the counter stays where the
        // loop left it.
        return Finish();
    }

private:
    // Returns false so that a caller can record the message and leave in one statement.
    bool Fail(const std::string& what) {
        m_error = m_source + "(" + std::to_string(m_lineNumber) + "): " + what;
        return false;
    }

    static Line Split(std::string_view text) {
        Line line;
        // A '#' starts a comment even in the middle of a word, so "bone#1" reads as "bone" and
        // names cannot contain it.
        const size_t comment = text.find('#');
        if (comment != std::string_view::npos) text = text.substr(0, comment);
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
            const size_t begin = i;
            while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') ++i;
            if (i > begin) line.words.push_back(text.substr(begin, i - begin));
        }
        return line;
    }

    // Leaves pos on the offending word when it fails and moves past it on success, so a sequence
    // of calls reads consecutive operands.
    bool Float(Line& line, float& value, const char* what) {
        if (line.pos >= line.words.size()) return Fail(std::string("expected ") + what);
        const std::string_view word = line.words[line.pos];
        const char* begin = word.data();
        // std::from_chars does not accept a leading plus, so it is skipped here. For "+-1" the
        // plus is kept, which makes the conversion fail instead of reading -1.
        if (word.size() > 1 && begin[0] == '+' && begin[1] != '-') ++begin;
        const auto [ptr, ec] = std::from_chars(begin, word.data() + word.size(), value);
        // The whole word must be consumed, so "1.5x" is an error. from_chars also understands
        // "inf" and "nan", which the finite test rejects; later code can therefore compare values
        // without considering NaN.
        if (ec != std::errc() || ptr != word.data() + word.size() || !std::isfinite(value))
            return Fail(std::string("bad number '") + std::string(word) + "' for " + what);
        ++line.pos;
        return true;
    }

    // Both limits are inclusive. A number too large for long long is reported as a bad integer
    // rather than as out of range, because the conversion itself fails first.
    bool Int(Line& line, long long minimum, long long maximum, long long& value, const char* what) {
        if (line.pos >= line.words.size()) return Fail(std::string("expected ") + what);
        const std::string_view word = line.words[line.pos];
        const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (ec != std::errc() || ptr != word.data() + word.size())
            return Fail(std::string("bad integer '") + std::string(word) + "' for " + what);
        if (value < minimum || value > maximum)
            return Fail(std::string(what) + " " + std::string(word) + " out of range " +
                        std::to_string(minimum) + ".." + std::to_string(maximum));
        ++line.pos;
        return true;
    }

    bool Floats(Line& line, float* values, int count, const char* what) {
        for (int i = 0; i < count; ++i)
            if (!Float(line, values[i], what)) return false;
        return true;
    }

    bool NoMore(const Line& line) {
        if (line.pos < line.words.size())
            return Fail("unexpected '" + std::string(line.words[line.pos]) + "'");
        return true;
    }

    bool Statement(std::string_view text) {
        Line line = Split(text);
        if (line.words.empty()) return true;
        const std::string_view key = line.words[0];
        // The first line with any words must be the bare keyword. Once the kind is set, a second
        // "model" or "animation" line goes to the chosen grammar and fails there as an unknown
        // statement.
        if (m_out.kind == ModelTextResult::kNone) {
            if (key == "model")
                m_out.kind = ModelTextResult::kModel;
            else if (key == "animation")
                m_out.kind = ModelTextResult::kAnimation;
            else
                return Fail("expected 'model' or 'animation' first, got '" + std::string(key) + "'");
            return NoMore(line);
        }
        if (m_out.kind == ModelTextResult::kModel) return ModelStatement(key, line);
        return AnimationStatement(key, line);
    }

    // ---- model -----------------------------------------------------------

    int32_t FindBone(std::string_view name) const {
        // Linear search in definition order. The position found is what gets stored as a child's
        // parent index.
        const auto& bones = m_out.model.skeleton.bones;
        for (size_t i = 0; i < bones.size(); ++i)
            if (bones[i].name == name) return int32_t(i);
        return -1;
    }

    bool ModelStatement(std::string_view key, Line& line) {
        ModelFileDesc& model = m_out.model;
        // While a mesh is open, just "v", "tri" and "end" are understood, so header and bone
        // statements must stand outside the mesh blocks.
        if (m_inMesh) {
            if (key == "v") return Vertex(line);
            if (key == "tri") return Triangle(line);
            if (key == "end") {
                m_inMesh = false;
                return NoMore(line);
            }
            return Fail("unknown mesh statement '" + std::string(key) + "'");
        }
        if (key == "bounds") {
            if (!Floats(line, model.header.boundsMin, 3, "bounds") ||
                !Floats(line, model.header.boundsMax, 3, "bounds"))
                return false;
            // Equal values pass, which permits a flat model with no extent along an axis.
            for (int i = 0; i < 3; ++i)
                if (model.header.boundsMin[i] > model.header.boundsMax[i])
                    return Fail("bounds minimum above maximum");
            // Stops FinishModel from replacing these bounds with ones computed from the vertices.
            m_haveBounds = true;
            return NoMore(line);
        }
        if (key == "slots") {
            long long n;
            if (!Int(line, 1, 65535, n, "slot count")) return false;
            model.header.slotCount = uint16_t(n);
            return NoMore(line);
        }
        // Levels count from 1 in the text and from 0 in the header: "lod 2 10 35" sets
        // lodBoundaries[1] to 10 and lodDistances[1] to 35. The first mesh is checked against the
        // mesh count in FinishModel, since later meshes are not known yet.
        if (key == "lod") {
            long long level, first;
            float distance;
            if (!Int(line, 1, 4, level, "LOD level") || !Int(line, 0, 65535, first, "LOD first mesh") ||
                !Float(line, distance, "LOD distance"))
                return false;
            if (distance < 0.0f) return Fail("negative LOD distance");
            model.header.lodBoundaries[level - 1] = uint16_t(first);
            model.header.lodDistances[level - 1] = distance;
            return NoMore(line);
        }
        if (key == "bone") return Bone(line);
        if (key == "mesh") return Mesh(line);
        if (key == "end") return Fail("'end' without a mesh");
        return Fail("unknown statement '" + std::string(key) + "'");
    }

    bool Bone(Line& line) {
        auto& bones = m_out.model.skeleton.bones;
        // Two operands are needed, so the second one, at pos + 1, must exist before both are taken
        // without further checks.
        if (line.pos + 1 >= line.words.size()) return Fail("expected bone name and parent");
        const std::string_view name = line.words[line.pos++];
        const std::string_view parent = line.words[line.pos++];
        if (name.size() > kMaxBoneName)
            return Fail("bone name '" + std::string(name) + "' longer than 31 characters");
        // A lone "-" in the parent column means no parent, so a bone with that name could not be
        // referred to.
        if (name == "-") return Fail("bone name '-' is reserved");
        if (FindBone(name) >= 0) return Fail("bone '" + std::string(name) + "' defined twice");
        if (bones.size() >= kMaxBones) return Fail("more than 256 bones");
        ModelBoneDesc bone;
        bone.name = std::string(name);
        if (parent != "-") {
            // The new bone is not in the list yet, so a parent must be defined on an earlier line
            // and a bone cannot be its own parent. Parent indices are therefore lower than the
            // child's own index.
            bone.parent = FindBone(parent);
            if (bone.parent < 0) return Fail("unknown parent bone '" + std::string(parent) + "'");
        }
        float t[3];
        if (!Floats(line, t, 3, "bone position")) return false;
        // Identity rotation, kept when the line ends after the position. Otherwise exactly four
        // more numbers are needed: the axis and the angle.
        float q[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (line.pos < line.words.size()) {
            float axis[4];
            if (!Floats(line, axis, 4, "bone rotation")) return false;
            if (!UnitAxis(axis)) return false;
            AxisAngleQuat(q, axis[0], axis[1], axis[2], axis[3]);
        }
        // QuatMatrix resets the whole matrix, so the translation has to be written after it, and
        // the inverse taken once both are in place. With row vectors the translation sits in
        // elements 12 to 14.
        QuatMatrix(q, bone.bind);
        bone.bind[12] = t[0];
        bone.bind[13] = t[1];
        bone.bind[14] = t[2];
        InverseRigid(bone.bind, bone.inverseBind);
        bones.push_back(bone);
        return NoMore(line);
    }

    // Checks the first three elements; the fourth is the angle. The tolerance allows for rounded
    // text: 0.707 0.707 0 has length 0.99985 and passes, while 0.7 0.7 0 has 0.98995 and fails.
    bool UnitAxis(const float (&axis)[4]) {
        const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        if (std::fabs(length - 1.0f) > 1e-3f) return Fail("rotation axis is not a unit vector");
        return true;
    }

    // Expects a unit quaternion in x, y, z, w order. A quarter turn about z, (0, 0, 0.7071,
    // 0.7071), gives m[0] = 0, m[1] = 1, m[4] = -1 and m[5] = 0, so the row vector (1, 0, 0)
    // becomes (0, 1, 0).
    static void QuatMatrix(const float (&q)[4], float (&m)[16]) {
        const float x = q[0], y = q[1], z = q[2], w = q[3];
        IdentityMatrix(m);
        // Row-vector convention: p' = p M.
        m[0] = 1 - 2 * (y * y + z * z);
        m[1] = 2 * (x * y + z * w);
        m[2] = 2 * (x * z - y * w);
        m[4] = 2 * (x * y - z * w);
        m[5] = 1 - 2 * (x * x + z * z);
        m[6] = 2 * (y * z + x * w);
        m[8] = 2 * (x * z + y * w);
        m[9] = 2 * (y * z - x * w);
        m[10] = 1 - 2 * (x * x + y * y);
    }

    bool Mesh(Line& line) {
        ModelFileDesc& model = m_out.model;
        if (model.meshes.size() >= kMaxMeshes) return Fail("more than 4096 meshes");
        if (line.pos >= line.words.size()) return Fail("expected vertex format");
        const std::string format(line.words[line.pos++]);
        const uint32_t word = rend::ParseVertexFormat(format.c_str());
        // Zero from the format parser marks a name it does not recognise.
        if (word == 0) return Fail("unknown vertex format '" + format + "'");
        ModelMeshDesc mesh;
        mesh.vertexFormat = word;
        // Options may come in any order, and a repeated one overrides the earlier value. The loop
        // runs to the end of the line, so no check for leftover words is needed.
        while (line.pos < line.words.size()) {
            const std::string_view option = line.words[line.pos++];
            long long n, count;
            if (option == "slot") {
                // The slot count is at most 65535 and a slot must be below it, so 65534 is the
                // highest usable slot.
                if (!Int(line, 0, 65534, n, "material slot")) return false;
                mesh.materialSlot = uint16_t(n);
            } else if (option == "bones") {
                // The range is compared with the skeleton in FinishModel, which lets bones be
                // defined after the meshes that use them.
                if (!Int(line, -1, 255, n, "first bone") || !Int(line, 0, 256, count, "bone count"))
                    return false;
                mesh.firstBone = int32_t(n);
                mesh.boneCount = uint32_t(count);
            } else if (option == "word") {
                if (!Int(line, 0, 65535, n, "mesh word")) return false;
                mesh.word = uint16_t(n);
            } else if (option == "channel") {
                if (!Int(line, 0, 0x7FFFFFFF, n, "channel vertex")) return false;
                mesh.firstChannelVertex = uint32_t(n);
            } else {
                return Fail("unknown mesh option '" + std::string(option) + "'");
            }
        }
        model.meshes.push_back(mesh);
        // Grows in step with model.meshes, so index m means the same mesh in both lists and back()
        // of each is the open mesh.
        m_vertices.emplace_back();
        m_inMesh = true;
        return true;
    }

    bool Vertex(Line& line) {
        std::vector<VertexDesc>& vertices = m_vertices.back();
        if (vertices.size() >= kMaxVertices) return Fail("more than 65535 vertices in a mesh");
        // Parts missing from the line keep the defaults of VertexDesc.
        VertexDesc v;
        if (!Floats(line, v.position, 3, "vertex position")) return false;
        // After the position come markers, each followed by its own fixed number of values, in any
        // order: "v 0 0 0 t 0.5 1 n 0 0 1" is as good as with the normal first.
        while (line.pos < line.words.size()) {
            const std::string_view part = line.words[line.pos++];
            bool ok;
            if (part == "n")
                ok = Floats(line, v.normal, 3, "normal");
            else if (part == "t")
                ok = Floats(line, v.uv0, 2, "texture coordinates");
            else if (part == "t2")
                ok = Floats(line, v.uv1, 2, "texture coordinates");
            else if (part == "c")
                ok = Floats(line, v.color, 4, "colour");
            else if (part == "b") {
                ok = true;
                for (int i = 0; i < 4 && ok; ++i) {
                    long long index;
                    ok = Int(line, 0, 255, index, "bone index");
                    v.boneIndices[i] = float(index);
                }
            } else if (part == "w")
                ok = Floats(line, v.boneWeights, 4, "weights");
            else
                return Fail("unknown vertex part '" + std::string(part) + "'");
            if (!ok) return false;
        }
        // Finite values can still leave the integer range of a packed
        // element once scaled (a colour of 1e30 becomes 2.55e32, one of
        // 2e36 infinity): they cannot be stored.
        const uint32_t format = m_out.model.meshes.back().vertexFormat;
        // Checked here rather than at encoding time so that the message points at the line of the
        // offending vertex. The stream range includes its last element.
        for (uint32_t s = rend::FirstVertexStream(format); s <= rend::LastVertexStream(format); ++s) {
            float value = 0.0f;
            const char* field = FindUnstorableValue(rend::StreamFormatCode(format, s), v, &value);
            // Null means that the values fit this stream; otherwise the field name and the value
            // go into the message.
            if (field == nullptr) continue;
            char shown[32];
            std::snprintf(shown, sizeof shown, "%g", double(value));
            return Fail(std::string(field) + " " + shown + " does not fit the mesh's vertex format");
        }
        vertices.push_back(v);
        return true;
    }

    bool Triangle(Line& line) {
        ModelMeshDesc& mesh = m_out.model.meshes.back();
        const size_t count = m_vertices.back().size();
        for (int i = 0; i < 3; ++i) {
            long long index;
            if (!Int(line, 0, 65535, index, "index")) return false;
            // Only vertices listed above this line in the same mesh count: after three "v" lines,
            // indices 0 to 2 are accepted and 3 fails.
            if (size_t(index) >= count)
                return Fail("index " + std::to_string(index) + " beyond the " + std::to_string(count) +
                            " vertices");
            mesh.indices.push_back(uint16_t(index));
        }
        return NoMore(line);
    }

    // Runs the checks that need the complete text, then encodes the vertices. Its messages name
    // the mesh by number because the reported line is merely the last one.
    bool FinishModel() {
        ModelFileDesc& model = m_out.model;
        if (m_inMesh) return Fail("mesh not closed with 'end'");
        if (model.meshes.empty()) return Fail("a model needs a mesh");
        const size_t boneCount = model.skeleton.bones.size();
        for (size_t m = 0; m < model.meshes.size(); ++m) {
            ModelMeshDesc& mesh = model.meshes[m];
            const std::vector<VertexDesc>& vertices = m_vertices[m];
            const std::string which = "mesh " + std::to_string(m);
            if (vertices.empty()) return Fail(which + " has no vertices");
            if (mesh.materialSlot >= model.header.slotCount)
                return Fail(which + " uses a slot beyond 'slots'");
            // A range may end exactly at the last bone: first bone 10 with count 5 needs at least
            // 15 bones. Widening to size_t keeps the sum from wrapping.
            if (mesh.firstBone >= 0 && size_t(mesh.firstBone) + mesh.boneCount > boneCount)
                return Fail(which + " bone range beyond the skeleton");
            // With -1 there is no starting bone to add, so the count alone must fit the skeleton.
            if (mesh.firstBone < 0 && mesh.boneCount > boneCount)
                return Fail(which + " bone count beyond the skeleton");
            mesh.vertexCount = uint32_t(vertices.size());
            const uint32_t first = rend::FirstVertexStream(mesh.vertexFormat);
            const uint32_t last = rend::LastVertexStream(mesh.vertexFormat);
            for (uint32_t s = first; s <= last; ++s) {
                const uint32_t code = rend::StreamFormatCode(mesh.vertexFormat, s);
                // Code 0 marks a stream number that the format does not use. Such numbers are
                // skipped, so a position in mesh.streams need not equal the stream number.
                if (code != 0) mesh.streams.push_back({code, EncodeVertices(code, vertices)});
            }
        }
        for (uint16_t boundary : model.header.lodBoundaries)
            if (boundary > model.meshes.size()) return Fail("LOD boundary beyond the mesh count");
        if (!m_haveBounds) {
            // Stays true for all three axes of the first vertex, so that vertex replaces whatever
            // the header held. Vertices (1, 2, 3) and (-1, 5, 0) give a minimum of (-1, 2, 0) and
            // a maximum of (1, 5, 3). The checks above guarantee at least one vertex.
            bool first = true;
            for (const auto& vertices : m_vertices)
                for (const VertexDesc& v : vertices)
                    for (int i = 0; i < 3; ++i) {
                        if (first || v.position[i] < model.header.boundsMin[i])
                            model.header.boundsMin[i] = v.position[i];
                        if (first || v.position[i] > model.header.boundsMax[i])
                            model.header.boundsMax[i] = v.position[i];
                        if (i == 2) first = false;
                    }
        }
        return true;
    }

    // ---- animation -------------------------------------------------------

    bool AnimationStatement(std::string_view key, Line& line) {
        AnimationDesc& animation = m_out.animation;
        if (key == "length") {
            if (!Float(line, animation.length, "length")) return false;
            if (animation.length < 0.0f) return Fail("negative length");
            return NoMore(line);
        }
        if (key == "track") {
            long long bone;
            if (!Int(line, 0, 255, bone, "track bone")) return false;
            if (line.pos >= line.words.size()) return Fail("expected key type");
            // The word is only looked at here; pos moves on after the type has been recognised.
            const std::string_view type = line.words[line.pos];
            AnimTrackDesc track;
            track.bone = uint32_t(bone);
            // The key type decides which values a key line carries: 0 has position and rotation, 1
            // position alone, 2 rotation alone. Names and digits are interchangeable.
            if (type == "posrot" || type == "0")
                track.keyType = 0;
            else if (type == "pos" || type == "1")
                track.keyType = 1;
            else if (type == "rot" || type == "2")
                track.keyType = 2;
            else
                return Fail("unknown key type '" + std::string(type) + "'");
            ++line.pos;
            for (const AnimTrackDesc& other : animation.tracks)
                if (other.bone == track.bone) return Fail("bone " + std::to_string(bone) + " has two tracks");
            // A new track closes the previous one, which must have received a key by then. The
            // last track has no successor, so FinishAnimation repeats this test for it.
            if (!animation.tracks.empty() && animation.tracks.back().keys.empty())
                return Fail("track of bone " + std::to_string(animation.tracks.back().bone) + " has no key");
            animation.tracks.push_back(track);
            return NoMore(line);
        }
        if (key == "key" || key == "turn") return Key(key == "turn", line);
        if (key == "maskb") {
            if (line.pos >= line.words.size()) return Fail("expected bone numbers");
            while (line.pos < line.words.size()) {
                long long bone;
                if (!Int(line, 0, 255, bone, "mask bone")) return false;
                // One bit per bone in 32-bit words: bone 37 sets bit 5 of maskB[1], and bone 255
                // sets bit 31 of maskB[7]. Bits are added, so several "maskb" lines combine.
                animation.maskB[bone / 32] |= 1u << (bone % 32);
            }
            return true;
        }
        return Fail("unknown statement '" + std::string(key) + "'");
    }

    // Adds a key to the most recent track. Operands are the time, then the position unless the
    // track is rotation only, then the rotation unless it is position only. A "key" line gives the
    // rotation as four quaternion components, a "turn" line as a unit axis and an angle.
    bool Key(bool turn, Line& line) {
        AnimationDesc& animation = m_out.animation;
        if (animation.tracks.empty()) return Fail("key before any track");
        AnimTrackDesc& track = animation.tracks.back();
        AnimKeyDesc key;
        if (!Float(line, key.time, "key time")) return false;
        if (track.keyType != 2 && !Floats(line, key.position, 3, "key position")) return false;
        if (turn) {
            if (track.keyType == 1) return Fail("'turn' on a position track");
            float axis[4];
            if (!Floats(line, axis, 4, "key rotation")) return false;
            if (!UnitAxis(axis)) return false;
            AxisAngleQuat(key.rotation, axis[0], axis[1], axis[2], axis[3]);
        } else if (track.keyType != 1 && !Floats(line, key.rotation, 4, "key rotation")) {
            return false;
        }
        // Times must rise strictly, so a key repeating the previous time is refused.
        if (!track.keys.empty() && !(key.time > track.keys.back().time)) return Fail("key times must rise");
        track.keys.push_back(key);
        return NoMore(line);
    }

    bool FinishAnimation() {
        const AnimationDesc& animation = m_out.animation;
        if (animation.tracks.empty()) return Fail("an animation needs a track");
        if (animation.tracks.back().keys.empty())
            return Fail("track of bone " + std::to_string(animation.tracks.back().bone) + " has no key");
        return true;
    }

    bool Finish() {
        switch (m_out.kind) {
        case ModelTextResult::kModel:
            return FinishModel();
        case ModelTextResult::kAnimation:
            return FinishAnimation();
        default:
            // Reached when the text held nothing but blank lines and comments.
            return Fail("empty text: expected 'model' or 'animation'");
        }
    }

    std::string m_source;
    ModelTextResult& m_out;
    std::string& m_error;
    // Raised before each line is handled, so messages count lines from 1.
    size_t m_lineNumber = 0;
    bool m_inMesh = false;
    bool m_haveBounds = false;
    // Kept apart from the result because the model stores encoded streams, which are produced in
    // FinishModel.
    std::vector<std::vector<VertexDesc>> m_vertices; // per mesh
};

} // namespace

bool ParseModelText(std::string_view text, const char* sourceName, ModelTextResult& out, std::string& error) {
    // Clears what an earlier parse may have left; the parser relies on the kind being unset. After
    // a failure the result can hold the part read so far, so use it only when true is returned.
    out = ModelTextResult();
    error.clear();
    Parser parser(sourceName, out, error);
    return parser.Run(text);
}

bool BuildFromText(const std::string& inPath, const std::string& outPath, std::string& error) {
    // Binary mode leaves carriage returns in the text; Split treats them as blanks, so both line
    // ending styles work.
    std::ifstream in(inPath, std::ios::binary);
    if (!in) {
        error = "cannot read '" + inPath + "'";
        return false;
    }
    // The extra parentheses around the first argument keep this from being read as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ModelTextResult result;
    if (!ParseModelText(text, inPath.c_str(), result, error)) return false;
    const bool model = result.kind == ModelTextResult::kModel;
    // Compares the exact ending, including case.
    const auto endsWith = [&](const char* tail) {
        const size_t n = std::strlen(tail);
        return outPath.size() >= n && outPath.compare(outPath.size() - n, n, tail) == 0;
    };
    // Refuses just the two contradictory endings, before anything is written. Other file names are
    // accepted, and the content alone then selects the writer.
    if ((model && endsWith(".anim")) || (!model && endsWith(".mdl"))) {
        error = "'" + outPath + "' names " + (model ? "an animation" : "a mesh") + " file but '" + inPath +
                "' describes " + (model ? "a model" : "an animation");
        return false;
    }
    if (result.kind == ModelTextResult::kModel) return SaveModel(outPath, result.model, &error);
    return SaveAnimation(outPath, result.animation, &error);
}

} // namespace kyv::modeltool

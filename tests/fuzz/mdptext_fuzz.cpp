// Fuzz target: the collision model text of kyvmdpgen (tools/mdpgen/MdpGen.h).
// A text that does not parse must say so with its line ("line N: ..."). One
// that parses is laid out as a .mdp file, which must read back as a chunk
// file whose one kind-9 chunk is the image (padded to 4 bytes); the
// collision model reader then reads the image (it may refuse it: the writer
// lays out whatever it is given), and a model it takes must hold the
// description's bodies, shapes and joints in order, each body with its own
// shapes, and a shape kind that is the described one or, for a size the
// reader refuses, none.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "core/ChunkFile.h"
#include "physics/CollisionModel.h"
#include "tools/mdpgen/MdpGen.h"

namespace fuzz_mdptext {

using namespace kyv;

void CheckModel(const CollisionModel& model, const mdpgen::ModelDesc& desc) {
    if (model.GetBodyCount() != desc.bodies.size() || model.GetJointCount() != desc.joints.size())
        std::abort();
    const CollisionModelShape* shape = model.GetShapes();
    uint32_t shapes = 0;
    for (uint32_t b = 0; b < model.GetBodyCount(); ++b) {
        const CollisionModelBody& body = model.GetBodies()[b];
        const mdpgen::BodyDesc& described = desc.bodies[b];
        // Names are compared up to a zero byte, where the string table ends them.
        if (std::strcmp(body.name, described.name.c_str()) != 0 || body.shapes != shape ||
            body.shapeCount != described.shapes.size())
            std::abort();
        for (const mdpgen::ShapeDesc& s : described.shapes) {
            if (shape->kind != s.kind && shape->kind != int32_t(CollisionShapeKind::None)) std::abort();
            if (std::strcmp(shape->material, s.material.c_str()) != 0) std::abort();
            ++shape;
        }
        shapes += body.shapeCount;
    }
    if (shapes != model.GetShapeCount()) std::abort();
    for (uint32_t j = 0; j < model.GetJointCount(); ++j)
        if (std::strcmp(model.GetJoints()[j].name, desc.joints[j].c_str()) != 0) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), true);
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzz::Reached();
    mdpgen::ModelDesc desc;
    std::string error;
    if (!mdpgen::ParseDescription(text, &desc, &error)) {
        if (error.rfind("line ", 0) != 0) std::abort();
        return 0;
    }

    const std::vector<uint8_t> file = mdpgen::EncodeMdpFile(desc);
    const std::vector<uint8_t> image = mdpgen::EncodeCollisionImage(desc);
    if (file.empty() || image.size() > 0xFFFFFFFFu) std::abort();
    ChunkFile chunks;
    if (ChunkFile::Parse("fuzz.mdp", chunks, file.data(), uint32_t(file.size())) != CHUNKFILE_OK)
        std::abort();
    const int32_t chunk = chunks.FindChunk(mdpgen::kCollisionChunkKind);
    // The chunk is the image padded to 4 bytes.
    if (chunk < 0 || chunks.GetChunkSize(uint32_t(chunk)) != (image.size() + 3) / 4 * 4 ||
        std::memcmp(chunks.GetChunkData(uint32_t(chunk)), image.data(), image.size()) != 0)
        std::abort();

    CollisionModel model;
    if (CollisionModel::Load(&model, image.data(), uint32_t(image.size()), "fuzz.mdp")) {
        CheckModel(model, desc);
        CollisionModel::Release(&model);
    }
    return 0;
}

} // namespace fuzz_mdptext

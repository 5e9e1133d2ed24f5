// Fuzz target: the model tool's text input. A text that parses must describe
// files the writer can lay out: streams of vertex count x stride bytes,
// indices below the vertex count, slots, LOD boundaries and bone ranges
// inside their counts, parents before their bones, tracks with rising key
// times on distinct bones; the laid-out image must parse as a chunk file
// with one chunk per piece.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "core/ChunkFile.h"
#include "render/VertexFormats.h"
#include "tools/model/ModelText.h"

namespace fuzz_modeltext {

using namespace kyv;
using namespace kyv::modeltool;

// Parses the laid-out bytes back, so the writer is checked against the chunk reader; the caller
// works out how many chunks its description should give.
void CheckImage(const std::vector<uint8_t>& image, uint32_t chunks) {
    ChunkFile file;
    if (ChunkFile::Parse("fuzz", file, image.data(), image.size()) != CHUNKFILE_OK) std::abort();
    if (!file.HasType("MODEL") || file.GetChunkCount() != chunks) std::abort();
}

// Tests the parsed description before it is written, so a bad index or size aborts here and never
// reaches WriteModel.
void CheckModel(const ModelFileDesc& model) {
    const size_t bones = model.skeleton.bones.size();
    if (bones > 256) std::abort();
    for (size_t b = 0; b < bones; ++b) {
        const ModelBoneDesc& bone = model.skeleton.bones[b];
        // A parent must have a lower index than its bone, so bone 0 can only have -1, and one
        // forward pass meets parents first.
        if (bone.parent >= int32_t(b) || bone.parent < -1 || bone.name.empty() || bone.name.size() > 31)
            std::abort();
    }
    if (model.meshes.empty()) std::abort();
    for (const ModelMeshDesc& mesh : model.meshes) {
        if (mesh.materialSlot >= model.header.slotCount || mesh.vertexCount == 0 || mesh.vertexCount > 65535)
            std::abort();
        if (mesh.streams.empty() || mesh.streams.size() != rend::CountVertexStreams(mesh.vertexFormat))
            std::abort();
        for (const ModelStreamDesc& stream : mesh.streams)
            if (stream.bytes.size() != size_t(mesh.vertexCount) * rend::VertexFormatStride(stream.formatCode))
                std::abort();
        for (uint16_t index : mesh.indices)
            if (index >= mesh.vertexCount) std::abort();
        if (mesh.indices.size() % 3 != 0) std::abort();
        // A negative firstBone skips the range test. The sum is taken as size_t, and a range may
        // end exactly at the bone count.
        if (mesh.firstBone >= 0 && size_t(mesh.firstBone) + mesh.boneCount > bones) std::abort();
    }
    // A boundary equal to the mesh count passes, since it may stand one past the last mesh.
    for (uint16_t boundary : model.header.lodBoundaries)
        if (boundary > model.meshes.size()) std::abort();
    // One chunk, plus one per mesh, plus one for a skeleton if there are bones: two meshes with
    // bones give 4, without bones 3.
    CheckImage(WriteModel(model), uint32_t(1 + model.meshes.size() + (bones ? 1 : 0)));
}

void CheckAnimation(const AnimationDesc& animation) {
    // A 256-bit set of the bones met so far: bone 37 is bit 5 of word 1. The range test below must
    // come first, as it keeps the index within the 8 words.
    uint32_t seen[8] = {};
    if (animation.tracks.empty()) std::abort();
    for (const AnimTrackDesc& track : animation.tracks) {
        if (track.bone >= 256 || track.keyType > 2 || track.keys.empty()) std::abort();
        if (seen[track.bone / 32] & (1u << (track.bone % 32))) std::abort();
        seen[track.bone / 32] |= 1u << (track.bone % 32);
        // Equal times abort too, as each key must be later than the one before it.
        for (size_t k = 1; k < track.keys.size(); ++k)
            if (!(track.keys[k].time > track.keys[k - 1].time)) std::abort();
    }
    const std::vector<uint8_t> chunk = WriteAnimationChunk(animation);
    uint32_t bits = 0;
    for (int w = 0; w < 8; ++w) {
        // The written bone mask fills bytes 8 to 39 as little-endian words, so word 1 starts at
        // byte 12 and bone 37 sets 0x20 there.
        const size_t at = 8 + 4 * w;
        const uint32_t word = uint32_t(chunk[at]) | uint32_t(chunk[at + 1]) << 8 |
                              uint32_t(chunk[at + 2]) << 16 | uint32_t(chunk[at + 3]) << 24;
        if (word != seen[w]) std::abort();
        bits += uint32_t(std::popcount(word));
    }
    if (bits != animation.tracks.size()) std::abort();
    CheckImage(WriteAnimation(animation), 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), true);
    (void)ready;
    fuzz::Reached();
    ModelTextResult result;
    std::string error;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!ParseModelText(text, "fuzz", result, error)) {
        // A refusal must begin with the source name given to the parser and an opening bracket.
        if (error.rfind("fuzz(", 0) != 0) std::abort();
        return 0;
    }
    if (result.kind == ModelTextResult::kModel)
        CheckModel(result.model);
    else if (result.kind == ModelTextResult::kAnimation)
        CheckAnimation(result.animation);
    else
        std::abort();
    return 0;
}

} // namespace fuzz_modeltext

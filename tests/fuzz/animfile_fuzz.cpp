// Fuzz target: the bone animation reader. Each input is parsed as a chunk
// file; its first bone animation chunk is read into a record, and an admitted
// record is sampled at several times, with a pose through every sampling
// entry, so keys or tracks outside the record show up under the sanitizer.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "core/ChunkFile.h"
#include "render/Animation.h"

namespace fuzz_animfile {

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), true);
    (void)ready;

    ChunkFile file;
    if (ChunkFile::Parse("fuzz.anim", file, data, size) != CHUNKFILE_OK) return 0;
    const int32_t chunk = file.FindChunk(kAnimationChunkKind);
    if (chunk < 0) return 0;
    fuzz::Reached();
    AnimationData record;
    if (!SourceAnimation::ReadChunk(uint32_t(chunk), record, file)) {
        // A refused chunk leaves the record owning nothing.
        if (record.tracks != nullptr || record.keys != nullptr || record.GetTrackCount() != 0) std::abort();
        return 0;
    }
    if (record.GetTrackCount() != record.maskA.Count()) std::abort();
    static Pose pose;
    ResetPose(pose);
    for (float t : {-1.0f, 0.0f, 0.25f, 1.0f, 1e9f}) {
        SourceAnimation::Sample(record, t, pose);
        SourceAnimation::SampleInto(record, t, pose);
        for (uint32_t i = 0; i <= record.GetTrackCount(); ++i) { // one past the end on purpose
            BonePose out;
            SourceAnimation::SampleTrack(t, i, record, out);
        }
        for (uint32_t bone = 0; bone <= kMaxPoseBones; bone += 17) {
            BonePose out;
            SourceAnimation::SampleBoneTrack(out, bone, record, t);
        }
    }
    FreeAnimationData(record);
    return 0;
}

} // namespace fuzz_animfile

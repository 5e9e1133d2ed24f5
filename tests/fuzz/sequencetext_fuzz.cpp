// Fuzz target: the "anim" statement reader. The input is a model description
// text; every "anim" statement is read against a model whose animation cache
// holds a fixed set (walk, run, g0 to g8), each sequence read is sampled with
// pose parameters at both ends of their ranges, and the text is then
// rewritten as the description saver does, which must stay inside the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/ChunkFile.h"
#include "core/Lexan.h"
#include "core/ReadBuffers.h"
#include "render/Animation.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "tools/model/ModelWriter.h"

namespace fuzz_sequencetext {

using namespace kyv;

// Builds a one-track, two-key animation with the model writer and reads it back through the normal
// chunk reader, so the cache holds records made the way a loaded file's are. A failure aborts,
// because it means a broken fixture, not a bad input.
void AddAnimation(RenderModel& model, const char* name, float length, uint32_t bone, float x) {
    modeltool::AnimationDesc desc;
    desc.length = length;
    modeltool::AnimKeyDesc a;
    modeltool::AnimKeyDesc b;
    b.time = length;
    b.position[0] = x;
    // The two squares sum to 1, so the key is a unit rotation as long as the other components are
    // zero.
    b.rotation[2] = 0.7071068f;
    b.rotation[3] = 0.7071068f;
    desc.tracks.push_back({bone, 0, {a, b}});
    const std::vector<uint8_t> image = modeltool::WriteAnimation(desc);
    ChunkFile file;
    if (ChunkFile::Parse(name, file, image.data(), image.size()) != CHUNKFILE_OK) std::abort();
    auto* record = new AnimationData;
    if (!SourceAnimation::ReadChunk(0, *record, file)) std::abort();
    std::strncpy(record->name, name, kAnimationNameSize - 1);
    model.animations.push_back({record, RenderModel::AnimationPath("models/fuzz/", name)});
}

// Built on the first call and shared by all later inputs. The entry point must empty its sequence
// list before returning.
RenderModel& Model() {
    static RenderModel* model = [] {
        auto* m = new RenderModel;
        m->Init();
        m->name = "models/fuzz/thing";
        AddAnimation(*m, "walk", 2.0f, 1, 1.0f);
        AddAnimation(*m, "run", 1.0f, 1, 2.0f);
        AddAnimation(*m, "still", 0.0f, 2, 0.0f);
        // Lengths, bones and offsets all differ: g3 lasts 4 seconds, moves bone 3 and ends at x =
        // 3.
        for (int i = 0; i < 9; ++i) AddAnimation(*m, ("g" + std::to_string(i)).c_str(), 1.0f + float(i), uint32_t(i), float(i));
        return m;
    }();
    return *model;
}

void Exercise(const Sequence& s) {
    // Static, so it keeps the last call's result; the reset stops one sequence from affecting the
    // next.
    static Pose pose;
    ResetPose(pose);
    float params[kPoseParameterCount] = {};
    float lo = 0.0f;
    float hi = 0.0f;
    for (int32_t p = 0; p < kPoseParameterCount; ++p)
        if (s.GetPoseParameterRange(p, lo, hi)) params[p] = hi;
    s.UsesMoveYaw();
    s.GetBlendTimeTo(kActivityNone);
    // The start, a point inside every fixture but the zero-length "still", and a time far past the
    // longest one (g8, 9 seconds).
    for (float t : {0.0f, 0.5f, 100.0f}) {
        BoneMask a;
        BoneMask b;
        s.SampleLayers(t, params, pose, a, b);
        s.SampleAndBlend(a, t, 0.5f, params, pose, b);
        BonePose one;
        s.SampleBone(one, 1, t, params);
        // Takes effect from the next pass: time 0 samples at the upper bound, 0.5 and 100 far
        // below any sensible range. An index past the array falls back to parameter 0.
        params[s.poseParameterX < kPoseParameterCount ? s.poseParameterX : 0] = -1e30f;
    }
    std::string menu;
    s.DebugMenuText(menu);
    for (const SequenceFrameCommand& c : s.frameCommands) {
        if (c.params == nullptr) continue;
        // The sum points at the terminating zero, which must also lie inside paramText.
        if (c.params < s.paramText || c.params + std::strlen(c.params) >= s.paramText + kSequenceParamTextSize)
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), ReadBuffers::Create(), Lexan::InitPools(), true);
    (void)ready;
    if (size == 0 || size > 65536) return 0;
    RenderModel& model = Model();
    const std::string text(reinterpret_cast<const char*>(data), size);

    fuzz::Reached();
    Lexan source;
    if (!source.LoadMemory(text.data(), text.size(), "fuzz.model", LEXAN_PATH_NAMES)) return 0;
    LexanToken token;
    // At most 64 sequences are kept per input. After a refused statement, reading goes on from
    // where the parser stopped.
    while (model.sequences.size() < 64 && source.ReadToken(token)) {
        if (!token.Equals("anim")) continue;
        auto* sequence = new Sequence;
        if (Sequence::ParseFile(source, *sequence, "models/fuzz/", model)) {
            model.sequences.push_back(sequence);
            Exercise(*sequence);
        } else {
            delete sequence;
        }
    }

    // Rewrite the text's statements.
    Lexan again;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (again.LoadMemory(begin, text.size(), "fuzz.model", LEXAN_PATH_NAMES)) {
        // Marks how far the source text has been dealt with; Save moves it forward while adding to
        // out.
        const char* copied = begin;
        std::string out;
        while (again.ReadToken(token)) {
            if (!token.Equals("anim")) continue;
            if (!again.ReadToken(token)) break;
            const Sequence* s = model.FindSequence(token.ToString().c_str());
            // A name with no kept sequence leaves copied where it is, so that text is still ahead
            // of the mark.
            if (s == nullptr) continue;
            if (!s->Save(again, copied, out, end)) break;
            if (copied < begin || copied > end) std::abort();
        }
        // The length would wrap to a huge size if copied were past end.
        out.append(copied, size_t(end - copied));
    }

    // The model outlives this input, so leftovers would count towards the next one's 64.
    for (Sequence* s : model.sequences) delete s;
    model.sequences.clear();
    return 0;
}

} // namespace fuzz_sequencetext

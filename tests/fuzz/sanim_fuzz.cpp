// Fuzz target: sprite animation files. Each input is read as the text of a
// .sanim file (path names, preprocessor) with textures that always load.
// Checks, whatever the reader answers: every texture reference taken is
// given back by Release. For a file that reads: counts within their limits
// and equal to the arrays' sizes, a full track table, the name indices are
// permutations, every sprite's grid lies in the vertex pool, every sprite
// track has its sprite's vertex count, every object track carries frames;
// then every track is sampled at a few positions (also outside 0..1) into a
// copy of its sprite's vertices or an object's pose.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "ui/anim/SpriteAnim.h"

namespace fuzz_sanim {

using namespace kyv;

void Check(bool condition) {
    if (!condition) std::abort();
}

class CountingTextures final : public SpriteTextureSource {
public:
    int32_t Acquire(const char* name) override {
        Check(name != nullptr);
        ++held;
        return 7;
    }
    void Release(int32_t handle) override {
        Check(handle == 7);
        --held;
    }
    void SetAddressing(int32_t handle, bool, bool) override { Check(handle == 7); }
    int held = 0;
};

void CheckPermutation(const uint8_t* indices, uint32_t count) {
    uint64_t seen = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Check(indices[i] < count);
        seen |= uint64_t(1) << indices[i];
    }
    Check(seen == (uint64_t(1) << count) - 1);
}

void CheckAndSample(const SpriteAnimData& data) {
    Check(data.objectCount <= SpriteAnimData::kMaxObjects && data.spriteCount <= SpriteAnimData::kMaxSprites);
    Check(uint32_t(data.objectCount) + data.spriteCount <= data.elementCount);
    Check(data.objects.size() == data.objectCount && data.sprites.size() == data.spriteCount);
    Check(data.animations.size() == data.animationCount);
    Check(data.tracks.size() == size_t(data.animationCount) * data.elementCount);
    Check(data.vertices.size() == data.vertexCount);
    CheckPermutation(data.objectsByName, data.objectCount);
    CheckPermutation(data.spritesByName, data.spriteCount);
    uint32_t ids = 0;
    for (const SpriteAnimDesc& anim : data.animations) {
        Check(anim.id >= 0 && anim.id < data.animationCount);
        Check(anim.cycleTime >= 0.000001f);
        // No bit past the objects and sprites there are.
        Check(data.objectCount == 32 || (anim.objectMask >> data.objectCount) == 0);
        Check(data.spriteCount == 32 || (anim.spriteMask >> data.spriteCount) == 0);
        ids += uint32_t(anim.id);
        Check(FindAnimByName(data, anim.name.c_str()) != nullptr);
    }
    Check(ids == uint32_t(data.animationCount) * (data.animationCount - (data.animationCount > 0)) / 2);
    for (const SpriteDef& sprite : data.sprites) {
        Check(sprite.texture == 7 && sprite.rows > 0 && sprite.cols > 0);
        Check(uint64_t(sprite.firstVertex) + sprite.VertexCount() <= data.vertexCount);
    }

    const float positions[] = {0.0f, 0.37f, 0.5f, 0.99999988f, 1.5f, -2.0f};
    std::vector<SpriteVertex> vertices;
    for (int32_t a = 0; a < data.animationCount; ++a) {
        for (uint32_t e = 0; e < data.elementCount; ++e) {
            const SpriteTrack* track = data.GetTrack(a, e);
            Check(track != nullptr);
            if (!track->IsAnimated()) continue;
            if (e < data.objectCount) {
                Check(track->IsObjectTrack() && (track->GetFrameCount(0) | track->GetFrameCount(1)) != 0);
                const SpriteObjectDef& object = data.objects[e];
                SpriteObjectPose pose{object.x, object.y, object.opacity};
                for (float t : positions) track->Evaluate(pose, t);
            } else {
                Check(e < uint32_t(data.objectCount) + data.spriteCount && track->IsSpriteTrack());
                const SpriteDef& sprite = data.sprites[e - data.objectCount];
                Check(track->GetVertexCount() == sprite.VertexCount());
                vertices.assign(data.vertices.begin() + sprite.firstVertex,
                                data.vertices.begin() + sprite.firstVertex + sprite.VertexCount());
                for (float t : positions) track->Evaluate(vertices.data(), t);
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), true);
    (void)ready;
    CountingTextures textures;
    {
        SpriteAnimData anim;
        fuzz::Reached();
        const bool ok = ReadSpriteAnimationText("fuzz", "ui\\effects\\fuzz.sanim", reinterpret_cast<const char*>(data),
                                                size, textures, anim);
        if (ok) CheckAndSample(anim);
        anim.Release();
        Check(textures.held == 0);
    }
    return 0;
}

} // namespace fuzz_sanim

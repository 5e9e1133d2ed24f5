// The lens-flare record: the shared materials, texture table and record
// pool, the fade, the occlusion-query cycle and the draw submissions.
#include "world/entity/FlareInstance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/TextConversions.h"
#include "core/Timer.h"
#include "particles/HeldMaterial.h"
#include "particles/ParticlesStorage.h"
#include "platform/gfx/GfxDevice.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "scene/Scene.h"
#include "world/entity/Variant.h"

namespace kyv::ai {

namespace {

// How fast UpdateFade closes the gap to the target, per second: a higher value is faster, and 0
// holds the visibility still.
Cvar g_flaresInertness(CVAR_FLOAT, "flares_inertness", "10.0f", nullptr, 0);

constexpr const char* kFlareSpritePattern = "flares";
constexpr const char* kFlareOccluderPattern = "flares_occluder";
constexpr uint32_t kFlareTextureLoadFlags = 2;
constexpr uint32_t kFlarePoolBlockBytes = 64 * 1024;
constexpr uint32_t kFlareQuadIndices = 6;
// An item's view mask keeps six bits for each view set: set 0 has bits 0 to 5 (0x3F), set 1 has
// bits 6 to 11 (0xFC0). The cube faces start at bit 26.
constexpr uint32_t kFlareWrapCopies = 6;
// The pins of a cube-face submission (Cubepass 1).
constexpr uint32_t kFlareCubeFacePins = 0x80000100u;
constexpr uint32_t kFlareFirstCubeFaceBit = 26;
constexpr float kFlarePi = 3.14159265358979f;

// A texture shared by name among the records. The pointer stays null until a record with a size is
// drawn with it, and also after a load that failed.
struct FlareTexture {
    FixedString<251> name;
    rend::Texture* texture = nullptr;
};

// State common to all records. They refer to a texture by its slot number, so entries are only
// appended until ReleaseShared empties the table; moving one would change what existing records
// draw.
struct FlareShared {
    rend::Material* flareMaterial = nullptr;
    rend::Material* occluderMaterial = nullptr;
    FlareTexture textures[FlareInstance::kMaxTextures];
    uint32_t textureCount = 0;
    std::vector<unsigned char*> blocks;
    uint32_t blockUsed = kFlarePoolBlockBytes; // no room: the first Alloc takes a block
    FlareInstance* freeList = nullptr;
    bool materialsTried = false; // made once per InitShared, at the first draw
};

FlareShared g_flareShared;

// The handle loaded with the flare's sampler (clamped at both edges),
// holding one reference; null when nothing loads.
rend::Texture* LoadFlareTexture(const char* name) {
    rend::Texture* texture = rend::LoadTexture(name, kFlareTextureLoadFlags);
    if (texture == nullptr) return nullptr;
    // This reference belongs to the table; ReleaseShared gives it back.
    texture->refs.fetch_add(1, std::memory_order_acq_rel);
    rend::Texture::SetSamplerOption(texture, rend::SAMPOPT_AddressUV, rend::TADDR_Clamp);
    return texture;
}

// 32768 + high + low / 256: two bytes in one float of the constants.
float FlarePair(uint32_t high, uint32_t low) {
    // Between 32768 and 65536 neighbouring floats lie exactly 1/256 apart, so both bytes survive
    // without rounding. High 128 and low 64 give 32896.25.
    return 32768.0f + float(high) + float(low) / 256.0f;
}

float FlareClamp01(float value) {
    // Written as a negated test so that a NaN gives 0.
    if (!(value > 0.0f)) return 0.0f;
    return value < 1.0f ? value : 1.0f;
}

void SetFlareConstants(rend::MaterialInstance* instance, const rend::Vector4* rows, uint32_t count) {
    if (rend::MaterialParam* slot = rend::MaterialInstance::FindParam(rend::PARAM_InstanceData, instance))
        rend::MaterialParam::SetFloat4Array(count, slot, rows);
}

// The screen's pixel count that an occluder of the size covers at depth,
// for the view set's camera.
float FlareExpectedPixels(const Camera& camera, float occlusionSize, float depth) {
    const float sy = 1.0f / std::tan(camera.m_fov * 0.5f);
    const float sx = camera.m_aspect > 0.0f ? sy / camera.m_aspect : sy;
    // Without the screen cvars (a renderer without the game's shell) the
    // device's back buffer is the screen.
    const rend::RenderGlobals& globals = rend::Globals();
    const int32_t backWidth = int32_t(globals.presentParams.backBufferWidth & 0x7FFFFFFFu);
    const int32_t backHeight = int32_t(globals.presentParams.backBufferHeight & 0x7FFFFFFFu);
    float width = float(std::max(CvarIntOr("r_width", backWidth), 0));
    float height = float(std::max(CvarIntOr("r_height", backHeight), 0));
    // Bit 0 halves the width and bit 1 the height, so mode 3 leaves a quarter of the screen.
    const int32_t split = CvarIntOr("r_splitScreenMode", 0);
    if ((split & 1) != 0) width *= 0.5f;
    if ((split & 2) != 0) height *= 0.5f;
    // Size 1 at depth 10 with a 90 degree fov and a 16:9 aspect on 1920 x 1080: r is 0.05, rows
    // and columns are both 54, which makes 2916 pixels, or 11664 with 4 samples. Less than half a
    // pixel either way rounds to 0, and Draw then takes the target as 0.
    const float r = occlusionSize / (2.0f * depth);
    const float rows = std::floor(r * height * sy + 0.5f);
    const float columns = std::floor(r * width * sx + 0.5f);
    // The query can't count more than the view holds. Without this cap a flare close to the camera
    // would never reach full visibility.
    float pixels = std::min(rows * columns, width * height);
    return pixels * float(globals.msaa.samples > 0 ? globals.msaa.samples : 1u);
}

bool IsFiniteFlareValue(float value) {
    return std::isfinite(value);
}

} // namespace

// --- Shared resources ---------------------------------------------------------------

void FlareInstance::InitShared() {
    ReleaseShared();
    // The materials and the default texture are made by the first draw:
    // a container without a renderer, or one that never draws a flare,
    // needs neither.
    FlareTexture& first = g_flareShared.textures[0];
    // Slot 0 is also the fallback that SetTexture uses when the table is full.
    first.name.Assign(kDefaultTexture);
    first.texture = nullptr;
    g_flareShared.textureCount = 1;
    g_flareShared.materialsTried = false;
}

void FlareInstance::ReleaseShared() {
    for (uint32_t i = 0; i < g_flareShared.textureCount; ++i) {
        FlareTexture& entry = g_flareShared.textures[i];
        if (entry.texture != nullptr) rend::ReleaseTexture(entry.texture);
        entry.texture = nullptr;
        entry.name.Assign("");
    }
    g_flareShared.textureCount = 0;
    DropHeldMaterial(g_flareShared.flareMaterial);
    DropHeldMaterial(g_flareShared.occluderMaterial);
    g_flareShared.materialsTried = false;
    // Records from Alloc live in these blocks, so they must have gone through Free before: here
    // neither their queries nor their material instances are given back, and pointers to them
    // dangle afterwards.
    for (unsigned char* block : g_flareShared.blocks) ::operator delete(block);
    g_flareShared.blocks.clear();
    // Counts as a full block, so the next Alloc takes a new one instead of calling back() on the
    // empty vector.
    g_flareShared.blockUsed = kFlarePoolBlockBytes;
    g_flareShared.freeList = nullptr;
}

FlareInstance* FlareInstance::Alloc() {
    void* memory = nullptr;
    if (g_flareShared.freeList != nullptr) {
        memory = g_flareShared.freeList;
        // The first bytes of a freed record hold the pointer to the next free one. It is taken out
        // before the constructor below writes over it.
        std::memcpy(&g_flareShared.freeList, memory, sizeof(FlareInstance*));
    } else {
        // The size is rounded up so that every record in a block starts aligned: with an alignment
        // of 16, 100 bytes would take 112.
        constexpr uint32_t kRecord = (sizeof(FlareInstance) + alignof(std::max_align_t) - 1) &
                                     ~uint32_t(alignof(std::max_align_t) - 1);
        if (g_flareShared.blockUsed + kRecord > kFlarePoolBlockBytes) {
            auto* block = static_cast<unsigned char*>(::operator new(kFlarePoolBlockBytes, std::nothrow));
            if (block == nullptr) return nullptr;
            g_flareShared.blocks.push_back(block);
            g_flareShared.blockUsed = 0;
        }
        memory = g_flareShared.blocks.back() + g_flareShared.blockUsed;
        g_flareShared.blockUsed += kRecord;
    }
    return new (memory) FlareInstance();
}

void FlareInstance::Free(FlareInstance* record) {
    if (record == nullptr) return;
    // The order matters: resources first, then the destructor, and only then the link over the
    // dead object. Pass only records from Alloc, and once each: the records inside a Flare are not
    // pool memory, and a second Free would tie the free list into a loop.
    record->Release();
    record->~FlareInstance();
    std::memcpy(static_cast<void*>(record), &g_flareShared.freeList, sizeof(FlareInstance*));
    g_flareShared.freeList = record;
}

uint32_t FlareInstance::GetTextureCount() {
    return g_flareShared.textureCount;
}

const char* FlareInstance::GetTextureName(uint32_t slot) {
    return slot < g_flareShared.textureCount ? g_flareShared.textures[slot].name.c_str() : nullptr;
}

// --- Parameters -----------------------------------------------------------------------

void FlareInstance::SetTexture(const char* name) {
    if (name == nullptr) return;
    m_texture.Assign(name);
    // Set even if the slot turns out the same, so the next Draw of a flare with a size binds the
    // texture again.
    m_setupPending = true;
    FixedString<251> path(name);
    path.NormalizePath();
    // The extension: the text after the last '.' behind the last separator.
    const char* chars = path.c_str();
    const char* dot = std::strrchr(chars, '.');
    const char* separator = std::strrchr(chars, '\\');
    if (dot != nullptr && (separator == nullptr || dot > separator)) path = FixedString<251>(chars, dot);
    for (uint32_t i = 0; i < g_flareShared.textureCount; ++i) {
        if (g_flareShared.textures[i].name == path) {
            m_textureSlot = uint8_t(i);
            return;
        }
    }
    if (g_flareShared.textureCount >= kMaxTextures) {
        KYV_LOG_ERROR("Flare texture '%s': the table holds %u textures; the default texture is drawn",
                      path.c_str(), kMaxTextures);
        m_textureSlot = 0;
        return;
    }
    FlareTexture& entry = g_flareShared.textures[g_flareShared.textureCount];
    entry.name = path;
    // Loaded by the first Draw that needs it, so naming a texture works without a renderer.
    entry.texture = nullptr;
    m_textureSlot = uint8_t(g_flareShared.textureCount++);
}

bool FlareInstance::ReadParam(const char* text, const char* key) {
    if (text == nullptr || key == nullptr) return false;
    if (StrCmp(key, "base_size") == 0) {
        m_baseSize = StrToFloat(text);
    } else if (StrCmp(key, "size_warp") == 0) {
        m_sizeWarp = StrToFloat(text);
    } else if (StrCmp(key, "occl_size") == 0) {
        m_occlusionSize = StrToFloat(text);
    } else if (StrCmp(key, "base_color") == 0) {
        uint32_t colour = 0;
        // Unreadable text keeps the old colour, and the key still counts as known.
        if (ParseColor(text, colour)) m_color = colour;
    } else if (StrCmp(key, "vis_angle") == 0) {
        m_visibilityCos = std::cos(StrToFloat(text) * kFlarePi / 180.0f);
    } else if (StrCmp(key, "texture") == 0) {
        SetTexture(text);
    } else {
        return false;
    }
    return true;
}

bool FlareInstance::GetParam(const char* key, Variant& out) const {
    if (key == nullptr) return false;
    if (StrCmp(key, "base_size") == 0) {
        out.SetFloat(m_baseSize);
    } else if (StrCmp(key, "size_warp") == 0) {
        out.SetFloat(m_sizeWarp);
    } else if (StrCmp(key, "occl_size") == 0) {
        out.SetFloat(m_occlusionSize);
    } else if (StrCmp(key, "base_color") == 0) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", m_color);
        out.SetString(text);
    } else if (StrCmp(key, "vis_angle") == 0) {
        // Only angles from 0 to 180 come back as they went in: 270 has the same cosine as 90 and
        // is read as 90. The clamp keeps acos from giving a NaN.
        out.SetFloat(std::acos(std::clamp(m_visibilityCos, -1.0f, 1.0f)) * 180.0f / kFlarePi);
    } else if (StrCmp(key, "texture") == 0) {
        const char* name = GetTextureName(m_textureSlot);
        out.SetString(name != nullptr ? name : kDefaultTexture);
    } else {
        return false;
    }
    return true;
}

// --- Fade and drawing -----------------------------------------------------------------

void FlareInstance::UpdateFade() {
    float k = g_flaresInertness.GetFloat() * GetGameTimer().GetDelta();
    // k is the share of the gap closed this frame: with k at 0.25, visibility 0.2 and target 1
    // give 0.4. The limit keeps a long frame from overshooting, and a NaN becomes 1.
    if (!(k < 1.0f)) k = 1.0f;
    if (!(k > 0.0f)) k = 0.0f;
    m_visibility = FlareClamp01(m_visibility + (m_target - m_visibility) * k);
    // The query brought no result in time, as when the flare is out of view and Draw returns
    // before reading it. The flare then fades out, and the next Draw that gets as far as the query
    // cycle takes a new query.
    if (m_framesSinceQuery == kQueryGiveUpAge) {
        m_target = 0.0f;
        if (m_query != kNoQuery) rend::FreeOcclusionQuery(m_query);
        m_query = kNoQuery;
    }
    m_framesSinceQuery = uint8_t(m_framesSinceQuery + 1);
}

void FlareInstance::Draw(const Matrix4& world, uint16_t sceneItem) {
    if (!m_enabled && m_visibility < 0.01f) return;
    if (m_viewSet >= rend::kViewSetCount) return;
    Scene& scene = GetScene();
    const uint32_t viewSet = m_viewSet;
    const uint32_t setMask = ((1u << kFlareWrapCopies) - 1u) << (viewSet * kFlareWrapCopies);
    const SceneItem* item = scene.GetItem(sceneItem);
    if (item == nullptr || !scene.IsItemVisible(sceneItem, setMask)) return;
    ParticlesStorage* storage = ParticlesStorage::Get();
    rend::Geometry* quad = storage != nullptr ? storage->GetRenderShared().spriteGeometry : nullptr;

    // Without a material manager the attempt waits for a later draw. Once made it is not repeated,
    // even if a material could not be had.
    if (!g_flareShared.materialsTried && rend::GetMaterialManager() != nullptr) {
        g_flareShared.materialsTried = true;
        g_flareShared.occluderMaterial = NewHeldMaterial(kFlareOccluderPattern);
        g_flareShared.flareMaterial = NewHeldMaterial(kFlareSpritePattern);
    }
    if (m_setupPending || m_flareInstance == nullptr) {
        if (m_flareInstance == nullptr) {
            m_occluderInstance = NewHeldInstance(g_flareShared.occluderMaterial);
            m_flareInstance = NewHeldInstance(g_flareShared.flareMaterial);
        }
        // A flare without a sprite (the vehicles' roof flares) needs no
        // texture; its set-up waits until it has a size.
        if (m_baseSize > 0.0f) {
            if (m_textureSlot < g_flareShared.textureCount) {
                FlareTexture& entry = g_flareShared.textures[m_textureSlot];
                if (entry.texture == nullptr) entry.texture = LoadFlareTexture(entry.name.c_str());
                if (rend::MaterialParam* slot =
                        rend::MaterialInstance::FindParam(rend::PARAM_DiffuseSampler, m_flareInstance))
                    rend::MaterialParam::SetTexture(entry.texture, slot);
            }
            m_setupPending = false;
        }
    }

    Vec3 position = world.GetTranslation();
    const float visibility = FlareClamp01(m_visibility);
    // Full visibility gives 253 and half gives 126, so the value fits the low byte of a FlarePair.
    const uint32_t v = uint32_t(int32_t(visibility * 253.44f)) & 0xFFFFu;
    // This layout must match what the flare material reads. Colour 0xFFFF8040 at full visibility
    // packs into 33023.25 (0xFF with 0x40) and 32896.98828125 (0x80 with 253); the colour's top
    // byte is not sent.
    const rend::Vector4 flare[2] = {
        {position.x, position.y, position.z, m_baseSize},
        {FlarePair((m_color >> 16) & 0xFFu, m_color & 0xFFu), FlarePair((m_color >> 8) & 0xFFu, v),
         m_sizeWarp, item->m_maxViewDistSq},
    };
    SetFlareConstants(m_flareInstance, flare, 2);

    // The query cycle; a query is only issued with something to carry it.
    if (quad != nullptr && m_occluderInstance != nullptr) {
        const Camera* camera = scene.GetViewCamera(viewSet);
        const float* offset = scene.GetItemWrapOffset(viewSet, sceneItem);
        // The offset moves the flare to the wrapped copy the view sees. It serves only depth and
        // angle here: the constants keep the plain position, and the copy's number goes to
        // SubmitObject.
        const Vec3 placed = offset != nullptr ? position + Vec3{offset[0], offset[1], offset[2]} : position;
        float depth = 0.0f;
        Vec3 toCamera{};
        if (camera != nullptr) {
            toCamera = camera->m_position - placed;
            const Vec3 forward = (camera->m_target - camera->m_position).GetNormalized();
            // Measured along the view direction and positive in front of the camera.
            depth = -Dot(toCamera, forward);
        }
        if (m_query != kNoQuery) {
            // A young query is not asked yet, and one whose result is not ready stays in place to
            // be asked again at the next Draw.
            gfx::Query* query =
                m_framesSinceQuery >= kQueryReadAge ? rend::GetOcclusionQuery(m_query) : nullptr;
            uint32_t seen = 0;
            if (query != nullptr && query->GetData(&seen, sizeof seen, 0) == gfx::kOk) {
                // A depth of 0 (or behind the eye) measured nothing to compare with.
                if (m_queryDepth > 0.0f && camera != nullptr) {
                    // The result belongs to the frame that issued the query, so it is compared at
                    // that frame's depth, not today's. With 2916 expected, 1458 seen give a target
                    // of 0.5.
                    const float expected = FlareExpectedPixels(*camera, m_occlusionSize, m_queryDepth);
                    float target = expected > 0.0f ? FlareClamp01(float(seen) / expected) : 0.0f;
                    if (m_visibilityCos > -1.0f && depth != 0.0f) {
                        // The cone has a soft edge: the factor is 0 at the limit and reaches 1
                        // once the value is 1/32 above it. With a limit of 0.5, 0.515625 gives one
                        // half.
                        const float along = Dot(world.GetRow(1), toCamera) / depth;
                        target *= FlareClamp01((along - m_visibilityCos) * 32.0f);
                    }
                    m_target = target;
                }
                rend::FreeOcclusionQuery(m_query);
                // If no query is to be had, the handle stays at none and the next Draw tries again
                // in the branch below.
                m_query = rend::AllocOcclusionQuery();
                if (m_query != kNoQuery) {
                    m_framesSinceQuery = 0;
                    m_queryDepth = depth;
                }
            }
        } else {
            m_query = rend::AllocOcclusionQuery();
            if (m_query != kNoQuery) {
                m_framesSinceQuery = 0;
                m_queryDepth = depth;
            }
        }
    }
    // Has to follow the query cycle, which may just have written a new target; before it, a
    // disabled flare could light up again.
    if (!m_enabled) m_target = 0.0f;

    const rend::Vector4 occluder[1] = {{position.x, position.y, position.z, m_occlusionSize}};
    SetFlareConstants(m_occluderInstance, occluder, 1);
    const uint32_t copies =
        (item->m_viewMask >> (viewSet * kFlareWrapCopies)) & ((1u << kFlareWrapCopies) - 1u);
    // Picks the lowest copy set in the mask: 000100 gives 2, and an empty mask ends at 5.
    uint32_t wrap = 0;
    while (wrap + 1 < kFlareWrapCopies && (copies & (1u << wrap)) == 0) ++wrap;
    if (quad == nullptr) return;
    // The occluder is drawn only in the frame its query was taken and while that query is the
    // current one. The handle is tested too, because the 8-bit age wraps from 255 to 0 and can be
    // 0 without any query.
    if (m_framesSinceQuery == 0 && m_query != kNoQuery && rend::GetCurrentOcclusionQuery() == m_query)
        rend::SubmitObject(0, quad, m_occluderInstance, 0, kFlareQuadIndices, 0.0f, 0, 0, viewSet, wrap);
    if (m_baseSize > 0.0f)
        rend::SubmitObject(0, quad, m_flareInstance, 0, kFlareQuadIndices, 0.0f, 0, 0, viewSet, wrap);
    // Only the record of view set 0 goes to the cube faces; otherwise both records of a Flare
    // could add the same sprite there.
    if (m_reflect && viewSet == 0 && m_baseSize > 0.0f) {
        for (uint32_t face = 0; face < rend::kCubeFaceCount; ++face) {
            if (!scene.IsItemVisible(sceneItem, 1u << (kFlareFirstCubeFaceBit + face))) continue;
            rend::SetCurrentSubPass(face);
            rend::SubmitObject(kFlareCubeFacePins, quad, m_flareInstance, 0, kFlareQuadIndices, 0.0f,
                               kFlareCubeFacePins, 0, 0, 0);
        }
        // Put back so that later submissions do not go to the last cube face.
        rend::SetCurrentSubPass(0);
    }
}

void FlareInstance::Release() {
    if (m_query != kNoQuery) rend::FreeOcclusionQuery(m_query);
    m_query = kNoQuery;
    DropHeldInstance(m_occluderInstance);
    DropHeldInstance(m_flareInstance);
    // A released record may be drawn again: the next Draw then repeats the set-up.
    m_setupPending = true;
}

// --- Save image -----------------------------------------------------------------------

bool FlareInstance::Save(BinaryBuffer& image) const {
    // 25 bytes: floats at 0, 4 and 8, the colour at 12, the cosine at 16, the view set at 20 and
    // the enabled byte at 24. IsRecordSound uses these offsets and Restore this order, so the
    // three must change together. The texture and the fade are not stored.
    bool written = image.WriteValue(m_baseSize);
    written = image.WriteValue(m_sizeWarp) && written;
    written = image.WriteValue(m_occlusionSize) && written;
    written = image.WriteValue(m_color) && written;
    written = image.WriteValue(m_visibilityCos) && written;
    written = image.WriteValue(uint32_t(m_viewSet)) && written;
    return image.WriteByte(m_enabled ? 1 : 0) && written;
}

bool FlareInstance::IsRecordSound(const BinaryBuffer& image) {
    if (image.GetRemaining() < kRecordSize) return false;
    // Looks ahead without moving the read position, so a Restore can still follow from the same
    // place.
    const uint8_t* at = image.GetData() + image.GetReadPos();
    // base_size, size_warp, occl_size and the cone's cosine.
    constexpr uint32_t kFloatOffsets[] = {0, 4, 8, 16};
    for (uint32_t offset : kFloatOffsets) {
        float value = 0.0f;
        std::memcpy(&value, at + offset, sizeof value);
        if (!std::isfinite(value)) return false;
    }
    return true;
}

bool FlareInstance::Restore(BinaryBuffer& image) {
    float* const floats[3] = {&m_baseSize, &m_sizeWarp, &m_occlusionSize};
    for (float* field : floats) {
        float value = 0.0f;
        if (image.GetRemaining() < sizeof value || !image.ReadValue(value)) return false;
        // A NaN or infinity is read past, and the field keeps its value.
        if (IsFiniteFlareValue(value)) *field = value;
    }
    uint32_t colour = 0;
    // Fields are set as they are read, so an image that ends early returns false with the earlier
    // fields already changed.
    if (image.GetRemaining() < sizeof colour || !image.ReadValue(colour)) return false;
    m_color = colour;
    float cosine = 0.0f;
    if (image.GetRemaining() < sizeof cosine || !image.ReadValue(cosine)) return false;
    if (IsFiniteFlareValue(cosine)) m_visibilityCos = std::clamp(cosine, -1.0f, 1.0f);
    uint32_t viewSet = 0;
    if (image.GetRemaining() < sizeof viewSet || !image.ReadValue(viewSet)) return false;
    // Only the low byte counts, so 0x101 is read as 1. A number outside the view sets leaves the
    // record's own.
    if ((viewSet & 0xFFu) < rend::kViewSetCount) m_viewSet = uint8_t(viewSet & 0xFFu);
    uint8_t enabled = 0;
    if (image.GetRemaining() < 1 || !image.ReadByte(enabled)) return false;
    m_enabled = enabled != 0;
    return true;
}

} // namespace kyv::ai

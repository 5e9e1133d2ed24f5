// The render queue: submission into pass lists, their growth inside one
// store, the occlusion query pool, and the drawing of one view set's passes.
#include "render/RenderQueue.h"

#include <cassert>
#include <cstring>

#include "core/Log.h"
#include "platform/gfx/GfxDevice.h"
#include "render/CommandStream.h"
#include "render/FrameCost.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/RenderDevice.h"
#include "render/RenderStats.h"
#include "render/RenderStates.h"
#include "render/RenderTargets.h"
#include "render/ShaderParams.h"
#include "render/TextureManager.h"

namespace kyv::rend {
namespace {

// The rooms of view set 0's lists at start-up, in list order: pass 0, the
// six cube faces of pass 1, then passes 2 to 12.
constexpr uint16_t kInitialRooms[kPassListsPerViewSet] = {
    512, 128, 128, 128, 128, 128, 128, 4, 32, 1024, 1536, 128, 512, 512, 256, 10, 512, 256,
};
// The first list of each pass within a view set.
constexpr uint32_t kFirstListOfPass[PASS_Count] = {0, 1, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};

// The limit counts the terminating zero, so the longest accepted dump name has 255 characters.
constexpr uint32_t kMaxDumpName = 256;

struct CallbackEntry {
    PassCallback function = nullptr;
    void* userData = nullptr;
};

// The first four arrays run in parallel: object i has its sort key in keys[i], its distance in
// distances[i] and its wrap index in wraps[i]. The pass lists hold only such indices, so sorting a
// list never moves a record.
struct QueueState {
    RenderObject objects[kMaxRenderObjects];
    SortKey keys[kMaxRenderObjects];
    float distances[kMaxRenderObjects];
    uint8_t wraps[kMaxRenderObjects];
    uint32_t objectCount = 0;

    // All lists lie back to back here. List l uses begins[l] to ends[l] - 1 and has room up to
    // begins[l + 1], so begins[l] <= ends[l] <= begins[l + 1] must hold after every change.
    uint16_t store[kPassListStoreSize];
    // begins[kPassListCount] is the end of the used store.
    uint16_t begins[kPassListCount + 1] = {};
    uint16_t ends[kPassListCount] = {};

    uint32_t subPass = 0;
    // The query that the next submitted technique pass takes with it. AllocOcclusionQuery sets it,
    // and SubmitObject clears it once it is handed over.
    uint16_t currentQuery = kNoOcclusionQuery;
    CallbackEntry callbacks[PASS_Count];

    bool dumpRequested = false;
    char dumpName[kMaxDumpName] = {};
    void (*dumpWriter)(const char*) = nullptr;

    // An index given to a caller stays the same across a device reset; only the object behind it
    // is replaced. An entry can be null when that replacement failed.
    gfx::Query* queries[kMaxOcclusionQueries] = {};
    uint32_t queryCount = 0; // indices handed out so far (free ones included)
    uint16_t freeStack[kMaxOcclusionQueries] = {};
    uint32_t freeCount = 0;
    // Mirrors freeStack, so that a repeated free and a lookup of a freed index are caught without
    // searching the stack.
    bool isFree[kMaxOcclusionQueries] = {};
};

QueueState g_queue;

// What the list drawing keeps between objects (render task). The pass's
// states, shaders and the base values they override are kept by the command
// stream (ApplyTechniquePass).
struct DrawState {
    const Technique* technique = nullptr;
    const Material* material = nullptr;
};
DrawState g_draw;

// Gives each list its start-up room and empties it. Lists 0 to 6 begin at 0, 512, 640, 768, 896,
// 1024 and 1152, list 7 at 1280, and the lists of view set 0 end at 6062. Later view sets have no
// room yet, so their lists all begin there too.
void ResetLayout() {
    uint32_t position = 0;
    for (uint32_t list = 0; list < kPassListCount; ++list) {
        g_queue.begins[list] = uint16_t(position);
        g_queue.ends[list] = uint16_t(position);
        position += InitialPassListRoom(list);
    }
    g_queue.begins[kPassListCount] = uint16_t(position);
}

// Moves the lists after `list` up by kPassListGrowth entries. False when the
// store has no room for them.
bool GrowList(uint32_t list) {
    // The end of the last list's room, not the number of entries in use: unused room inside the
    // lists counts as taken.
    const uint32_t used = g_queue.begins[kPassListCount];
    if (used + kPassListGrowth > kPassListStoreSize) return false;
    const uint32_t from = g_queue.begins[list + 1];
    // Source and destination overlap whenever more than kPassListGrowth entries move, hence
    // memmove. Unused room moves along with the entries, which keeps every later list's room
    // unchanged.
    std::memmove(&g_queue.store[from + kPassListGrowth], &g_queue.store[from],
                 (used - from) * sizeof(uint16_t));
    // The loop includes kPassListCount, so the end of the used store moves as well. The grown list
    // keeps its own begin and end; only the begin of its successor moves, and that is what gives
    // it more room.
    for (uint32_t k = list + 1; k <= kPassListCount; ++k)
        g_queue.begins[k] = uint16_t(g_queue.begins[k] + kPassListGrowth);
    for (uint32_t k = list + 1; k < kPassListCount; ++k)
        g_queue.ends[k] = uint16_t(g_queue.ends[k] + kPassListGrowth);
    return true;
}

PassSortSource SortSource() {
    PassSortSource source;
    source.keys = g_queue.keys;
    source.distances = g_queue.distances;
    source.wrapIndices = g_queue.wraps;
    return source;
}

// The inverse of PassListIndex, without the sub-pass: it stops at the last pass whose first list
// is not beyond this one. List 5 gives pass 1, as 1 <= 5 < 7. List 27 is list 9 of view set 1 and
// gives pass 4.
uint32_t PassOfList(uint32_t list) {
    const uint32_t inSet = list % kPassListsPerViewSet;
    uint32_t pass = 0;
    while (pass + 1 < PASS_Count && kFirstListOfPass[pass + 1] <= inSet) ++pass;
    return pass;
}

// The slot a technique reads for description j: the pattern's own, the
// material's or the instance's; null for globals (uploaded by
// UpdateGlobalConstants) and slots that are missing.
const MaterialParam* SlotOfDescription(const MaterialPattern* pattern, const MaterialInstance* instance,
                                       uint32_t j) {
    const MaterialParam* description = pattern->descriptions[j];
    // Descriptions can have gaps; a null entry has no slot.
    if (!description) return nullptr;
    switch (description->storage) {
    case STORAGE_Pattern:
        return description;
    case STORAGE_PerMaterial: {
        // The description's id is turned into an index into the material's own value array. The
        // size test below turns an id without a value there into null instead of a read past the
        // end.
        const uint8_t slot = pattern->MaterialSlotOf(description->id);
        const Material* material = instance->material;
        return slot < material->values.size() ? material->values[slot] : nullptr;
    }
    case STORAGE_PerInstance: {
        const uint8_t slot = pattern->InstanceSlotOf(description->id);
        return slot < instance->values.size() ? instance->values[slot] : nullptr;
    }
    default:
        return nullptr;
    }
}

// Uploads the values of one storage class only, so DrawList can refresh pattern, material and
// instance values at different rates. Entry j of the technique's bindings belongs to entry j of
// the pattern's descriptions; the shorter of the two bounds the walk.
void SetParamsOfStorage(uint32_t storage, const Technique* technique, const MaterialPattern* pattern,
                        const MaterialInstance* instance, uint32_t blockIndex) {
    const uint32_t count = technique->bindingCount < pattern->descriptions.size()
                               ? technique->bindingCount
                               : uint32_t(pattern->descriptions.size());
    for (uint32_t j = 0; j < count; ++j) {
        const MaterialParam* description = pattern->descriptions[j];
        if (!description || description->storage != storage) continue;
        if (const MaterialParam* slot = SlotOfDescription(pattern, instance, j))
            MaterialParams::SetConstants(slot, technique->bindings[j], blockIndex);
    }
}

// Draws the list in its present order and uploads only what changed since the previous object:
// technique and pattern values, then material values, then the instance's values for every object.
// The sort done beforehand pays off here, as neighbours that share a technique or material skip
// those steps.
void DrawList(uint32_t list) {
    UpdateGlobalConstants();
    // Nothing is carried over from an earlier list, so the first drawn object sets its technique
    // and material in full.
    g_draw.technique = nullptr;
    g_draw.material = nullptr;
    // Objects at the head of the list that carry kNoWrapIndex upload no wrap offset, since their
    // value equals this start value.
    uint32_t lastWrap = kNoWrapIndex;
    const MaterialParam* wrapSlot = GetGlobalParamSlot(PARAM_WrapOffset);
    const uint32_t wrapBinding = GetGlobalParamBinding(PARAM_WrapOffset);
    const uint16_t* indices = &g_queue.store[g_queue.begins[list]];
    const uint32_t count = g_queue.ends[list] - g_queue.begins[list];
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t index = indices[i];
        assert(index < g_queue.objectCount); // lists only hold submitted objects
        const RenderObject& object = g_queue.objects[index];
        MaterialInstance* instance = object.instance;
        const MaterialPattern* pattern = instance->material ? instance->material->pattern : nullptr;
        // A material reloaded or detached since submission: its technique
        // table may be gone; the object is not drawn.
        if (!pattern || object.techniquePass >= pattern->techniques.size()) continue;
        const Technique* technique = pattern->techniques[object.techniquePass];
        if (!technique) continue;
        // The technique must be applied before any values are set, because SetParamsOfStorage
        // uploads through that technique's bindings.
        if (technique != g_draw.technique) {
            ApplyTechniquePass(technique);
            g_draw.technique = technique;
            SetParamsOfStorage(STORAGE_Pattern, technique, pattern, instance, object.blockIndex);
            g_draw.material = nullptr; // a new pass sets the material's values again
        }
        if (instance->material != g_draw.material) {
            g_draw.material = instance->material;
            CountRenderSwitch(RenderSwitch::Material);
            SetParamsOfStorage(STORAGE_PerMaterial, technique, pattern, instance, object.blockIndex);
        }
        // Null when the object carries no query, when its query has been freed since submission,
        // or when the query object could not be created again after a reset. The object is then
        // drawn without one.
        gfx::Query* query = GetOcclusionQuery(object.occlusionQuery);
        if (query) query->Issue(gfx::kIssueBegin);
        if (query) CountRenderSwitch(RenderSwitch::QueryIssued);
        // Runs for every object, even when two neighbours share an instance, because the block
        // index may differ between them.
        SetParamsOfStorage(STORAGE_PerInstance, technique, pattern, instance, object.blockIndex);
        if (object.wrapIndex != lastWrap && wrapSlot) {
            MaterialParams::SetConstants(wrapSlot, wrapBinding, object.wrapIndex);
            lastWrap = object.wrapIndex;
        }
        CountRenderObject();
        object.geometry->Draw(kPrimOwn, object.first, object.count);
        if (query) query->Issue(gfx::kIssueEnd);
    }
}

// ---------------------------------------------------------------------------
// Who reads the screen copies

ScreenCopyRule g_copyRule = ScreenCopyRule::AsRead;
uint32_t g_drawCopies = 0; // the copies of the running (or last) DrawRenderQueue

// globalsRead has one bit per global parameter, at the position of the parameter's id; these two
// masks pick out the samplers of the screen copies.
constexpr uint32_t kDepthReadBit = 1u << PARAM_DepthSampler;
constexpr uint32_t kBackBufferReadBit = 1u << PARAM_BackBufferSampler;

// The texture maps behind the two copies (null before the targets exist).
struct CopyMaps {
    const TexMap* depth = nullptr;
    const TexMap* backBuffer = nullptr;
};

// Looked up afresh on each call, so the maps always belong to the targets that exist at that
// moment.
CopyMaps CurrentCopyMaps() {
    CopyMaps maps;
    if (const Texture* t = GetNamedTarget(TARGET_Depth)) maps.depth = t->map;
    if (const Texture* t = GetNamedTarget(TARGET_BackBuffer)) maps.backBuffer = t->map;
    return maps;
}

uint32_t CopiesOfTexture(const Texture* texture, const CopyMaps& maps) {
    // A texture without a map has to stop here: before the targets exist both entries of maps are
    // null, and a null map would compare equal to them. The comparison is by map, so a different
    // Texture that shares the map counts as a reader too.
    if (!texture || !texture->map) return 0;
    return (texture->map == maps.depth ? SCREENCOPY_Depth : 0u) |
           (texture->map == maps.backBuffer ? SCREENCOPY_BackBuffer : 0u);
}

// Only sampler and sampler array slots can name a copy. An array gives the union of what its
// textures name.
uint32_t CopiesOfSlot(const MaterialParam* slot, const CopyMaps& maps) {
    if (!slot) return 0;
    if (slot->type == PARAM_Sampler) return CopiesOfTexture(slot->GetTexture(), maps);
    if (slot->type != PARAM_SamplerArray) return 0;
    uint32_t copies = 0;
    for (uint32_t i = 0; i < slot->GetArrayCount(); ++i) copies |= CopiesOfTexture(slot->GetTextureAt(i), maps);
    return copies;
}

// The copies a technique's shaders sample through the global samplers. A
// technique not bound yet is taken as sampling both.
uint32_t CopiesOfTechnique(const Technique* technique) {
    if (!technique) return 0;
    // The acquire load keeps the read of globalsRead below from being moved ahead of the test.
    // Assuming both copies for an unbound technique can cost a needless blit, but never leaves out
    // one that is needed.
    if (!technique->valid.load(std::memory_order_acquire)) return SCREENCOPY_Depth | SCREENCOPY_BackBuffer;
    return ((technique->globalsRead & kDepthReadBit) ? SCREENCOPY_Depth : 0u) |
           ((technique->globalsRead & kBackBufferReadBit) ? SCREENCOPY_BackBuffer : 0u);
}

// A queue object: its technique's globals and the texture slots it binds.
uint32_t CopiesOfObject(const RenderObject& object, const CopyMaps& maps) {
    const MaterialInstance* instance = object.instance;
    const MaterialPattern* pattern = instance && instance->material ? instance->material->pattern : nullptr;
    // The same test as in DrawList: an object that will not be drawn must not cause a copy.
    if (!pattern || object.techniquePass >= pattern->techniques.size()) return 0;
    const Technique* technique = pattern->techniques[object.techniquePass];
    if (!technique) return 0;
    uint32_t copies = CopiesOfTechnique(technique);
    const uint32_t count = technique->bindingCount < pattern->descriptions.size()
                               ? technique->bindingCount
                               : uint32_t(pattern->descriptions.size());
    for (uint32_t j = 0; j < count; ++j)
        if (technique->bindings[j] != kUnboundBinding)
            copies |= CopiesOfSlot(SlotOfDescription(pattern, instance, j), maps);
    return copies;
}

// An instance the command stream draws: any technique of its pattern (its
// pins may change on the way) and any texture slot it holds.
uint32_t CopiesOfInstance(const MaterialInstance* instance, const CopyMaps& maps) {
    const MaterialPattern* pattern = instance && instance->material ? instance->material->pattern : nullptr;
    if (!pattern) return 0;
    uint32_t copies = 0;
    // No single technique can be picked here, so the result is the union over all of them and may
    // name more copies than the draw ends up reading.
    for (const Technique* technique : pattern->techniques) copies |= CopiesOfTechnique(technique);
    for (uint32_t j = 0; j < pattern->descriptions.size(); ++j)
        copies |= CopiesOfSlot(SlotOfDescription(pattern, instance, j), maps);
    return copies;
}

// The frame's recorded commands, which run after the queue.
uint32_t CopiesOfCommandStream(const CopyMaps& maps) {
    uint32_t count = 0;
    const RenderCommand* commands = GetPendingReadCommands(count);
    uint32_t copies = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const RenderCommand& c = commands[i];
        // The operand that holds the pointer depends on the opcode: the instance is in p2 for
        // draws, the texture in p3 when one is set, and in p1 for copies and textured rectangles.
        // A new command that reads a texture needs a case here, or its copy may not be made.
        switch (c.opcode) {
        case uint32_t(RenderOp::Draw):
        case uint32_t(RenderOp::DrawPinned):
            copies |= CopiesOfInstance(RenderCommand::ToPointer<MaterialInstance>(c.p2), maps);
            break;
        case uint32_t(RenderOp::SetTexture):
        case uint32_t(RenderOp::SetTextureAt):
            copies |= CopiesOfTexture(RenderCommand::ToPointer<Texture>(c.p3), maps);
            break;
        case uint32_t(RenderOp::CopyTexture):
        case uint32_t(RenderOp::DrawTexturedRect):
        case kDebugTexturedBoxOpcode:
        case kDebugTexture2DOpcode:
            copies |= CopiesOfTexture(RenderCommand::ToPointer<Texture>(c.p1), maps);
            break;
        default:
            break;
        }
    }
    return copies;
}

// Whether an object drawn into the scene target (the sky to the transparency
// pass) samples the back-buffer copy.
bool BackBufferReadInScene(uint32_t viewSet, const CopyMaps& maps) {
    // Relies on the pass constants being in drawing order, with every scene pass between these
    // two.
    for (uint32_t pass = PASS_Skydome; pass <= PASS_Transparency; ++pass) {
        for (uint32_t subPass = 0; subPass < PassSubPassCount(pass); ++subPass) {
            const uint32_t list = PassListIndex(pass, subPass, viewSet);
            for (uint32_t i = g_queue.begins[list]; i < g_queue.ends[list]; ++i)
                if (CopiesOfObject(g_queue.objects[g_queue.store[i]], maps) & SCREENCOPY_BackBuffer) return true;
        }
    }
    return false;
}

// Without multisampling the scene can draw straight into the texture the
// back-buffer copy would fill, which saves the copy: only when that texture
// matches the scene target and nothing reads it while the scene draws (the
// sky copy made for the depth texture's users writes it too). A reference to
// the texture's surface, or null.
gfx::Surface* SceneTargetInBackBufferCopy(uint32_t viewSet, uint32_t copies) {
    const RenderGlobals& globals = Globals();
    const Texture* texture = GetNamedTarget(TARGET_BackBuffer);
    if (!(copies & SCREENCOPY_BackBuffer) || !globals.sceneColor || !texture || !texture->map ||
        !texture->map->texture || texture->map->texture->GetType() != gfx::ResourceType::Texture ||
        g_cvarDrawDepthTex.GetInt() != 0)
        return nullptr;
    gfx::SurfaceDesc scene;
    // A multisampled scene cannot be drawn into the plain texture, so it keeps its own target and
    // the copy resolves it later.
    if (gfx::Failed(globals.sceneColor->GetDesc(&scene)) || scene.multiSampleType != 0) return nullptr;
    // The scan over the scene's lists comes after the cheap tests. A texture must not be sampled
    // while it is also the render target.
    if (BackBufferReadInScene(viewSet, CurrentCopyMaps())) return nullptr;
    // GetSurfaceLevel returns its surface with a reference added. It is released below when format
    // or size differ; otherwise it passes to the caller, and DrawRenderQueue releases it after the
    // last pass.
    gfx::Surface* surface = nullptr;
    if (gfx::Failed(static_cast<gfx::Texture*>(texture->map->texture)->GetSurfaceLevel(0, &surface)) || !surface)
        return nullptr;
    gfx::SurfaceDesc copy;
    if (gfx::Failed(surface->GetDesc(&copy)) || copy.format != scene.format || copy.width != scene.width ||
        copy.height != scene.height) {
        surface->Release();
        return nullptr;
    }
    return surface;
}

// A null surface leaves the target of that kind as it is. The viewport is applied last, after both
// targets are in place.
void SetTargets(gfx::Device* device, gfx::Surface* color, gfx::Surface* depth) {
    if (color) KeepResult(device->SetRenderTarget(0, color));
    if (color) CountRenderSwitch(RenderSwitch::RenderTarget);
    if (depth) KeepResult(device->SetDepthStencilSurface(depth));
    ApplyViewport(Globals().viewport);
}

// Leaves queryCount, the free stack and isFree alone, so indices held by callers survive and
// RecreateQueriesAfterReset can fill the same slots again.
void ReleaseQueryObjects() {
    for (uint32_t i = 0; i < g_queue.queryCount; ++i) {
        if (g_queue.queries[i]) {
            g_queue.queries[i]->Release();
            g_queue.queries[i] = nullptr;
        }
    }
}

void OnQueueRelease() {
    ReleaseQueryObjects();
}
void OnQueueRestore(bool) {
    RecreateQueriesAfterReset();
}
// ReleaseOcclusionQueries and ClearRenderQueue both leave the pending query and the dump request
// as they are, so these are reset here.
void OnQueueShutdown() {
    ReleaseOcclusionQueries();
    ClearRenderQueue();
    g_queue.currentQuery = kNoOcclusionQuery;
    g_queue.dumpRequested = false;
}

} // namespace

// An unknown pass has 0 sub-passes, so loops over its lists do nothing and the range check in
// DrawQueuedPass refuses every sub-pass of it.
uint32_t PassSubPassCount(uint32_t pass) {
    if (pass >= PASS_Count) return 0;
    return pass == PASS_Cubemap ? kCubeFaceCount : 1;
}

// Pass 1, sub-pass 3 of view set 0 is list 1 + 3 = 4; pass 4 of view set 1 is list 9 + 18 = 27. An
// unknown pass falls back to pass 0, but sub-pass and view set are not checked, so callers must
// have done that.
uint32_t PassListIndex(uint32_t pass, uint32_t subPass, uint32_t viewSet) {
    return kFirstListOfPass[pass < PASS_Count ? pass : 0] + subPass + viewSet * kPassListsPerViewSet;
}

// Lists of later view sets start without room and take their first space through GrowList at their
// first submission. A game with one view therefore spends no store on them.
uint32_t InitialPassListRoom(uint32_t list) {
    return list < kPassListsPerViewSet ? kInitialRooms[list] : 0;
}

// Records one object per selected technique, each in the list of that technique's render pass.
// Geometry and instance are kept as bare pointers, so both must stay alive until the queue is
// drawn or cleared.
void SubmitObject(const uint32_t& pinMask, Geometry* geometry, MaterialInstance* instance, uint32_t first,
                  uint32_t count, float distance, const uint32_t& pinValues, uint32_t blockIndex,
                  uint32_t viewSet, uint32_t wrapIndex) {
    if (!geometry || !instance) return;
    if (viewSet >= kViewSetCount) return;
    // The record keeps 16-bit spans and 8-bit blocks: a larger value would be
    // cut into another part of the geometry or another block.
    if (first > 0xFFFFu || count > 0xFFFFu || blockIndex > 0xFFu || wrapIndex > 0xFFu) {
        KYV_LOG_ERROR("RenderQueue: object span %u+%u or block %u/%u out of range", first, count, blockIndex,
                      wrapIndex);
        return;
    }
    Material* material = instance->material;
    MaterialPattern* pattern = material ? material->pattern : nullptr;
    if (!pattern) return;
    uint16_t local[kMaxSelectedTechniques] = {};
    const uint16_t* selected = local;
    uint32_t selectedCount = 0;
    // The cache is refreshed in both cases: a later zero-mask submission of
    // the same instance relies on it.
    MaterialInstance::RefreshTechniques(instance);
    // With a mask, the techniques are chosen for this submission into the local array, using
    // pinValues; without one, the instance's cached selection is used directly.
    if (pinMask) {
        selectedCount = MaterialInstance::SelectTechniquesWith(pinMask, instance, local, pinValues);
    } else {
        selected = instance->techniques;
        selectedCount = instance->techniqueCount;
    }
    // The local array has this many entries, so the loop below must not go beyond it.
    if (selectedCount > kMaxSelectedTechniques) selectedCount = kMaxSelectedTechniques;

    for (uint32_t i = 0; i < selectedCount; ++i) {
        if (g_queue.objectCount >= kMaxRenderObjects) return;
        const uint16_t query = g_queue.currentQuery;
        // Only the first technique pass carries the query.
        g_queue.currentQuery = kNoOcclusionQuery;
        const uint16_t techniqueIndex = selected[i];
        if (techniqueIndex >= pattern->techniques.size() || !pattern->techniques[techniqueIndex]) continue;
        const Technique* technique = pattern->techniques[techniqueIndex];
        const uint32_t pass = technique->renderPass;
        if (pass >= PASS_Count) continue;
        // The sub-pass only selects among a pass's own lists.
        const uint32_t subPass = g_queue.subPass < PassSubPassCount(pass) ? g_queue.subPass : 0;
        const uint32_t list = PassListIndex(pass, subPass, viewSet);
        // A list is full when its end meets the next list's begin. List 7 starts with room for 4
        // entries at 1280 to 1283; the fifth finds its end at 1284, where list 8 begins, and makes
        // it grow. This comes before a record is taken, so an object left out uses up none.
        if (g_queue.ends[list] == g_queue.begins[list + 1] && !GrowList(list))
            continue; // the store is full: the object is left out

        const uint32_t index = g_queue.objectCount++;
        RenderObject& object = g_queue.objects[index];
        object.first = uint16_t(first);
        object.count = uint16_t(count);
        object.techniquePass = techniqueIndex;
        object.occlusionQuery = query;
        object.blockIndex = uint8_t(blockIndex);
        object.wrapIndex = uint8_t(wrapIndex);
        object.geometry = geometry;
        object.instance = instance;
        // The material keeps one 64-bit sort key per technique. A technique beyond that table gets
        // the reset key, so the record still has a defined place in the order.
        const uint64_t materialKey =
            techniqueIndex < material->keys.size() ? material->keys[techniqueIndex] : kResetMaterialKey;
        SortKey& key = g_queue.keys[index];
        key.geometry = geometry->SortId();
        key.technique = technique->techniqueId;
        key.keyLow = uint32_t(materialKey);
        key.keyHigh = uint32_t(materialKey >> 32);
        g_queue.distances[index] = distance;
        g_queue.wraps[index] = object.wrapIndex;
        // The entry is written last, when record, key, distance and wrap index are complete.
        g_queue.store[g_queue.ends[list]++] = uint16_t(index);
    }
}

namespace {

// Looks at what the objects carry, not at whether their queries are still live.
bool ListHoldsQueries(uint32_t list) {
    for (uint32_t i = g_queue.begins[list]; i < g_queue.ends[list]; ++i)
        if (g_queue.objects[g_queue.store[i]].occlusionQuery != kNoOcclusionQuery) return true;
    return false;
}

// One pass list: its set-up handler's begin (which may skip it), the list
// sorted and drawn, the handler's end.
void DrawPassList(uint32_t pass, uint32_t subPass, uint32_t viewSet) {
    const uint32_t list = PassListIndex(pass, subPass, viewSet);
    const uint32_t count = g_queue.ends[list] - g_queue.begins[list];
    const CallbackEntry& callback = g_queue.callbacks[pass];
    // The handler is called for an empty list too, with a count of 0, so it can do set-up work of
    // its own. When it returns false, the sort, the drawing and the end call are all left out.
    if (callback.function && !callback.function(pass, subPass, viewSet, 1, count, callback.userData)) return;
    SortQueuedPassList(list);
    if (count) DrawList(list);
    if (callback.function) callback.function(pass, subPass, viewSet, 0, count, callback.userData);
}

} // namespace

// Draws a single list on its own. Unlike DrawRenderQueue it sets no render targets, makes no
// screen copies and writes no pass markers, so the caller must have the right targets bound.
void DrawQueuedPass(uint32_t pass, uint32_t subPass, uint32_t viewSet) {
    if (viewSet >= kViewSetCount || pass >= PASS_Count || subPass >= PassSubPassCount(pass)) {
        KYV_LOG_ERROR("RenderQueue: pass %u, sub-pass %u of view set %u has no list", pass, subPass, viewSet);
        return;
    }
    if (!Globals().device) return;
    // Taken and restored as a pair around the drawing, so state changes made by the techniques do
    // not leak to whatever draws next.
    TakeRenderStateBases();
    DrawPassList(pass, subPass, viewSet);
    RestoreRenderStateBases();
    g_draw.technique = nullptr;
    g_draw.material = nullptr;
}

uint32_t ScreenCopiesRead(uint32_t viewSet) {
    if (viewSet >= kViewSetCount) return 0;
    const CopyMaps maps = CurrentCopyMaps();
    // The commands run after the whole queue, when both copies could have been made, so all their
    // reads count without regard to a pass.
    uint32_t copies = CopiesOfCommandStream(maps);
    // A pass reads a copy made before it: the depth copy follows the depth
    // pass, the back-buffer copy the transparency pass.
    for (uint32_t pass = PASS_Depth + 1; pass < PASS_Count; ++pass) {
        // Up to and including the transparency pass, a read of the back-buffer copy is not
        // counted, as that copy is made only after it. From the next pass on, both count.
        const uint32_t wanted = pass > PASS_Transparency ? (SCREENCOPY_Depth | SCREENCOPY_BackBuffer) : SCREENCOPY_Depth;
        // Once every copy that this pass could add is already known to be needed, its lists need
        // not be walked.
        if ((copies & wanted) == wanted) continue;
        for (uint32_t subPass = 0; subPass < PassSubPassCount(pass); ++subPass) {
            const uint32_t list = PassListIndex(pass, subPass, viewSet);
            for (uint32_t i = g_queue.begins[list]; i < g_queue.ends[list]; ++i)
                copies |= CopiesOfObject(g_queue.objects[g_queue.store[i]], maps) & wanted;
        }
    }
    return copies;
}

void SetScreenCopyRule(ScreenCopyRule rule) {
    g_copyRule = rule;
}

uint32_t ScreenCopiesOfCurrentDraw() {
    return g_drawCopies;
}

void DrawRenderQueue(uint32_t viewSet) {
    if (viewSet >= kViewSetCount) {
        KYV_LOG_ERROR("RenderQueue: view set %u has no lists", viewSet);
        return;
    }
    gfx::Device* device = Globals().device;
    if (!device) return;
    if (g_queue.dumpRequested) {
        // Cleared before the writer runs, so one request gives at most one dump, and a request
        // made by the writer itself stays for the next draw.
        g_queue.dumpRequested = false;
        if (g_queue.dumpWriter) g_queue.dumpWriter(g_queue.dumpName);
    }
    TakeRenderStateBases();
    // Each copy costs a full-screen blit: it is made only when something
    // drawn after it this frame reads it (the queue and the recorded
    // commands are complete by now).
    const uint32_t copies = g_copyRule == ScreenCopyRule::Always  ? (SCREENCOPY_Depth | SCREENCOPY_BackBuffer)
                            : g_copyRule == ScreenCopyRule::Never ? 0u
                                                                  : ScreenCopiesRead(viewSet);
    // Stored before the first pass, so pass callbacks can already ask ScreenCopiesOfCurrentDraw
    // what this draw will make.
    g_drawCopies = copies;

    RenderGlobals& globals = Globals();
    // Decided once, before any pass: the scene targets and the skipped copy below must agree on
    // the same answer.
    gfx::Surface* const direct = SceneTargetInBackBufferCopy(viewSet, copies);
    for (uint32_t pass = 0; pass < PASS_Count; ++pass) {
        for (uint32_t subPass = 0; subPass < PassSubPassCount(pass); ++subPass) {
            BeginPassMarker(pass);
            // The samples of a pass whose objects issue their own occlusion
            // queries are not counted: one such query may be open at a time.
            if (IsFrameCostMeasuring())
                FrameCostSection(PassMarkerName(pass), !ListHoldsQueries(PassListIndex(pass, subPass, viewSet)));
            // The scene's targets are bound ahead of the sky pass's begin handler, so the handler
            // finds them in place.
            if (pass == PASS_Skydome) SetTargets(device, direct ? direct : globals.sceneColor, globals.sceneDepth);
            DrawPassList(pass, subPass, viewSet);
            // Comes after the depth pass's list and before the next pass, the first one whose
            // objects can sample the copy.
            if (pass == PASS_Depth && g_cvarDrawDepthTex.GetInt() != 0 && (copies & SCREENCOPY_Depth)) {
                FrameCostSection("Depth copy");
                CopyRenderTargetToTexture(false, GetNamedTarget(TARGET_Depth));
            }
            if (pass == PASS_Transparency) {
                // When the scene was drawn straight into the texture, it already holds the image
                // and there is nothing to copy.
                if ((copies & SCREENCOPY_BackBuffer) && !direct) {
                    FrameCostSection("Back-buffer copy");
                    CopyRenderTargetToTexture(true, GetNamedTarget(TARGET_BackBuffer));
                }
                // The remaining passes draw into the back buffer. This must follow the copy above,
                // which takes the finished scene.
                SetTargets(device, globals.backBuffer, globals.backBufferDepth);
            }
            EndPassMarker();
        }
    }

    // Drops the reference taken by GetSurfaceLevel; the transparency pass has already moved the
    // render target to the back buffer.
    if (direct) direct->Release();
    RestoreRenderStateBases();
    g_draw.technique = nullptr;
    g_draw.material = nullptr;
}

uint32_t ViewSetsInUse() {
    return g_cvarSplitScreenMode.GetInt() != 0 ? 2 : 1;
}

// Stays in force for later submissions until it is set again or the queue is cleared. Passes other
// than the cube map have one list, and SubmitObject uses 0 for them whatever is set here.
void SetCurrentSubPass(uint32_t subPass) {
    if (subPass >= kCubeFaceCount) {
        KYV_LOG_ERROR("RenderQueue: sub-pass %u out of range", subPass);
        return;
    }
    g_queue.subPass = subPass;
}

uint32_t GetCurrentSubPass() {
    return g_queue.subPass;
}

// The new index also becomes the current query, so the next submission carries it without further
// calls. When no query can be had, the previous current query stays in place.
uint16_t AllocOcclusionQuery() {
    if (g_queue.freeCount > 0) {
        // The index freed last is reused first: after freeing 3 and then 5, the next call returns
        // 5. Its query object was kept, so nothing is created.
        const uint16_t index = g_queue.freeStack[--g_queue.freeCount];
        g_queue.isFree[index] = false;
        g_queue.currentQuery = index;
        return index;
    }
    if (g_queue.queryCount >= kMaxOcclusionQueries) return kNoOcclusionQuery;
    gfx::Device* device = Globals().device;
    gfx::Query* query = nullptr;
    if (!device || gfx::Failed(KeepResult(device->CreateQuery(gfx::QueryType::Occlusion, &query))) || !query)
        return kNoOcclusionQuery;
    // The count goes up only after the query was created, so a failure uses up no index.
    const uint16_t index = uint16_t(g_queue.queryCount++);
    g_queue.queries[index] = query;
    g_queue.isFree[index] = false;
    g_queue.currentQuery = index;
    return index;
}

void FreeOcclusionQuery(uint16_t index) {
    // A second free of one index would let two callers share a query.
    if (index >= g_queue.queryCount || g_queue.isFree[index]) return;
    g_queue.isFree[index] = true;
    g_queue.freeStack[g_queue.freeCount++] = index;
    // Otherwise the next submission would carry an index that has been given back and may soon
    // belong to another caller.
    if (g_queue.currentQuery == index) g_queue.currentQuery = kNoOcclusionQuery;
}

gfx::Query* GetOcclusionQuery(uint16_t index) {
    if (index >= g_queue.queryCount || g_queue.isFree[index]) return nullptr;
    return g_queue.queries[index];
}

uint16_t GetCurrentOcclusionQuery() {
    return g_queue.currentQuery;
}

uint32_t GetOcclusionQueryCount() {
    return g_queue.queryCount;
}

// A null callback removes the entry, and its user data is dropped with it so no stale pointer
// stays behind.
void SetPassCallback(uint32_t pass, PassCallback callback, void* userData) {
    if (pass >= PASS_Count) return;
    g_queue.callbacks[pass].function = callback;
    g_queue.callbacks[pass].userData = callback ? userData : nullptr;
}

void ClearPassCallbacks() {
    for (CallbackEntry& entry : g_queue.callbacks) entry = CallbackEntry{};
}

void RequestRenderQueueDump(const char* name) {
    // A null or empty name withdraws a pending request. A name that is too long, in contrast,
    // leaves an earlier request standing.
    if (!name || !*name) {
        g_queue.dumpRequested = false;
        return;
    }
    const size_t length = std::strlen(name);
    if (length >= kMaxDumpName) {
        KYV_LOG_ERROR("RenderQueue: dump file name too long (%.64s...)", name);
        return;
    }
    // The extra byte copies the terminating zero; the length test above leaves room for it.
    std::memcpy(g_queue.dumpName, name, length + 1);
    g_queue.dumpRequested = true;
}

bool IsRenderQueueDumpRequested() {
    return g_queue.dumpRequested;
}

void SetRenderQueueDumpWriter(void (*writer)(const char* fileName)) {
    g_queue.dumpWriter = writer;
}

// Returns the queue to its start-up layout, giving up all growth, and drops callbacks and any dump
// request. The query pool and the dump writer are kept. ClearRenderQueue is the lighter, per-frame
// form.
void LayoutPassLists() {
    ResetLayout();
    g_queue.objectCount = 0;
    g_queue.subPass = 0;
    g_queue.currentQuery = kNoOcclusionQuery;
    g_queue.dumpRequested = false;
    ClearPassCallbacks();
}

void ClearRenderQueue() {
    // Only the ends go back. The begins keep any growth, so a list that was too small in one frame
    // has its larger room in the next. Callbacks and the current query are also left alone.
    for (uint32_t list = 0; list < kPassListCount; ++list) g_queue.ends[list] = g_queue.begins[list];
    g_queue.objectCount = 0;
    g_queue.subPass = 0;
}

void RecreateQueriesAfterReset() {
    gfx::Device* device = Globals().device;
    // Whatever is still held is released first, so calling this without a preceding release leaks
    // nothing.
    ReleaseQueryObjects();
    if (!device) return;
    // Freed indices are covered as well, because AllocOcclusionQuery hands them out again without
    // creating anything. A failed creation leaves null, which GetOcclusionQuery passes on.
    for (uint32_t i = 0; i < g_queue.queryCount; ++i) {
        gfx::Query* query = nullptr;
        if (gfx::Failed(KeepResult(device->CreateQuery(gfx::QueryType::Occlusion, &query)))) query = nullptr;
        g_queue.queries[i] = query;
    }
}

// Unlike ReleaseQueryObjects this also forgets the indices, so numbering starts at 0 again and an
// index held from before must no longer be used.
void ReleaseOcclusionQueries() {
    ReleaseQueryObjects();
    g_queue.queryCount = 0;
    g_queue.freeCount = 0;
    std::memset(g_queue.isFree, 0, sizeof g_queue.isFree);
}

void RegisterRenderQueueClient() {
    DeviceClient client;
    client.name = "renderQueue";
    client.order = kClientQueries;
    client.onRelease = &OnQueueRelease;
    client.onRestore = &OnQueueRestore;
    // Emptying the lists at the end of each frame also drops the bare geometry and instance
    // pointers in them.
    client.onFrameEnd = &ClearRenderQueue;
    client.onShutdown = &OnQueueShutdown;
    RegisterDeviceClient(client);
}

uint32_t GetRenderObjectCount() {
    return g_queue.objectCount;
}

const RenderObject* GetRenderObject(uint32_t index) {
    return index < g_queue.objectCount ? &g_queue.objects[index] : nullptr;
}

const SortKey* GetRenderObjectKey(uint32_t index) {
    return index < g_queue.objectCount ? &g_queue.keys[index] : nullptr;
}

// The result for an index out of range is also a valid distance, so callers should check against
// GetRenderObjectCount first.
float GetRenderObjectDistance(uint32_t index) {
    return index < g_queue.objectCount ? g_queue.distances[index] : 0.0f;
}

// A list out of range gives a default view. Right after LayoutPassLists, list 9 has begin 1316,
// count 0 and room 1024. The indices point into the shared store, so a submission that makes an
// earlier list grow moves the entries away from under the view.
PassListView GetPassList(uint32_t list) {
    PassListView view;
    if (list >= kPassListCount) return view;
    view.begin = g_queue.begins[list];
    view.indices = &g_queue.store[view.begin];
    view.count = uint32_t(g_queue.ends[list] - g_queue.begins[list]);
    view.room = uint32_t(g_queue.begins[list + 1] - g_queue.begins[list]);
    return view;
}

uint32_t GetPassListStoreEnd() {
    return g_queue.begins[kPassListCount];
}

// Sorts the list's indices in place; records, keys and distances stay where they are. DrawPassList
// calls it just before drawing, and other callers may do so earlier to look at the sorted order.
void SortQueuedPassList(uint32_t list) {
    if (list >= kPassListCount) return;
    const uint32_t count = g_queue.ends[list] - g_queue.begins[list];
    SortPassList(&g_queue.store[g_queue.begins[list]], count, PassOfList(list), SortSource());
}

} // namespace kyv::rend

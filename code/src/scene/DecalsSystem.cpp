// The decal system's storage: lists, blocks, owner masks and their cells.
#include "scene/DecalsSystem.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/Log.h"
#include "core/Timer.h"
#include "scene/Scene.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/MaterialPattern.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"

namespace kyv {

namespace {

// fetch_sub returns the count before the decrement, so subtracting 1 gives the references left.
// The call that brings it to zero destroys the contents first and then deletes the record.
void ReleaseMaterial(rend::Material* material) {
    if (material != nullptr && material->refs.fetch_sub(1) - 1 <= 0) {
        rend::Material::Destroy(material);
        delete material;
    }
}

// The pointer is taken by reference and nulled, so a second release of the same member does
// nothing.
void ReleaseGeometry(rend::Geometry*& geometry) {
    if (geometry != nullptr) geometry->Release();
    geometry = nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Cell pool

int32_t DecalCellPool::Alloc() {
    int32_t c;
    // Freed cells are used again before the high water mark rises. The result is -1 only when the
    // free chain is empty and all kDecalCells have been handed out.
    if (m_freeHead >= 0) {
        c = m_freeHead;
        m_freeHead = m_cells[c].m_next;
    } else if (m_highWater < kDecalCells) {
        c = int32_t(m_highWater++);
    } else {
        return -1;
    }
    // A reused cell still holds its free-chain link in m_next, which must not leak into the
    // caller's chain.
    m_cells[c] = DecalCell{};
    ++m_inUse;
    return c;
}

// Joins the neighbours of c to each other and leaves c alone. A chain head kept outside the pool
// is not updated, so a caller that unlinks a head must move it itself.
void DecalCellPool::Unlink(int32_t c) {
    DecalCell& cell = m_cells[c];
    if (Valid(cell.m_prev)) m_cells[cell.m_prev].m_next = cell.m_next;
    if (Valid(cell.m_next)) m_cells[cell.m_next].m_prev = cell.m_prev;
    cell.m_prev = cell.m_next = -1;
}

void DecalCellPool::Free(int32_t c) {
    if (!Valid(c)) return;
    // Must come before m_next is overwritten below, because Unlink still needs the old neighbour.
    // The free chain is linked through m_next alone.
    Unlink(c);
    m_cells[c].m_mask = nullptr;
    m_cells[c].m_next = m_freeHead;
    m_freeHead = c;
    if (m_inUse > 0) --m_inUse;
}

// Puts a directly in front of b: with the chain 5, 7, Link(9, 7) gives 5, 9, 7. An invalid b makes
// a a chain of its own. If b was the head, a is the new head and the caller has to store it.
void DecalCellPool::Link(int32_t a, int32_t b) {
    if (!Valid(a) || a == b) return;
    if (!Valid(b)) b = -1;
    Unlink(a);
    DecalCell& cell = m_cells[a];
    cell.m_next = b;
    if (b < 0) {
        cell.m_prev = -1;
        return;
    }
    // Read only after Unlink(a): if a already stood in front of b, Unlink has set b's m_prev to
    // the cell before a. An earlier read would make a its own predecessor.
    cell.m_prev = m_cells[b].m_prev;
    m_cells[b].m_prev = a;
    if (Valid(cell.m_prev)) m_cells[cell.m_prev].m_next = a;
}

void DecalCellPool::FreeChain(int32_t c) {
    while (Valid(c)) {
        // Fetched first, since Free turns m_next into the free-chain link.
        const int32_t next = m_cells[c].m_next;
        Free(c);
        c = next;
    }
}

// The cells themselves are not touched; Alloc wipes each one as it hands it out. Every index held
// elsewhere is stale afterwards, which is why Init and Shutdown also set m_spareMasks to -1.
void DecalCellPool::Reset() {
    m_highWater = 0;
    m_freeHead = -1;
    m_inUse = 0;
}

namespace {
// A plain pointer that this code never deletes. The scene's decal calls return early while it is
// null.
DecalsSystem* g_decalsSystem = nullptr;
}

DecalsSystem* GetDecalsSystem() { return g_decalsSystem; }
void SetDecalsSystem(DecalsSystem* system) { g_decalsSystem = system; }

// ---------------------------------------------------------------------------
// Life

DecalsSystem::~DecalsSystem() {
    // Only the records: the render system may be gone by now, so geometries,
    // instances and materials are left to it (Shutdown releases them).
    for (DecalList& list : m_lists)
        for (DecalBlock* b = list.m_first; b != nullptr;) {
            DecalBlock* next = b->m_next;
            delete b;
            b = next;
        }
    for (DecalBlock* b = m_freeBlocks; b != nullptr;) {
        DecalBlock* next = b->m_next;
        delete b;
        b = next;
    }
}

void DecalsSystem::Init(const char* descriptionFile) {
    // A repeated Init starts from nothing, so the geometries and blocks of the previous run are
    // released before new ones are made.
    if (m_initialised) Shutdown();
    m_initialised = true;
    m_keys.clear();
    m_lists.clear();
    m_owners.clear();
    m_masksHandedOut = 0;
    m_cells.Reset();
    m_spareMasks = -1;
    // Must differ from m_warnedFrame, or WarnRefused would swallow the warnings of the first
    // frame.
    m_frame = 1;
    m_warnedFrame = 0;
    m_storedDecals = 0;
    m_averageVertices = 0.0f;

    // StoreDecal copies a decal's vertices out of this buffer, so they must be written here, from
    // the start, before it is called.
    m_temp = std::make_unique<uint8_t[]>(size_t(kDecalTempVertices) * kDecalVertexBytes);
    m_tempWriter.BeginOver(m_temp.get(), kDecalTempVertices, kDecalVertexFormat);

    m_frameGeometry =
        rend::CreateGeometryRewrite(kDecalFrameVertices, 0, rend::kPrimTriangleList, kDecalVertexFormat);
    // This reference is given back by ReleaseGeometry in Shutdown.
    if (m_frameGeometry != nullptr) m_frameGeometry->AddRef();

    // All made first, then chained, so that the chain runs from id 1 up.
    DecalBlock* made[kDecalInitialBlocks] = {};
    // A block put on the free chain at once would be handed straight back by the next AllocBlock
    // call. An entry stays null when its block could not be made.
    for (DecalBlock*& b : made) b = AllocBlock();
    for (uint32_t i = kDecalInitialBlocks; i-- > 0;)
        if (made[i] != nullptr) {
            made[i]->m_next = m_freeBlocks;
            m_freeBlocks = made[i];
        }

    if (descriptionFile != nullptr) m_descriptions.LoadDescriptions(descriptionFile);
}

void DecalsSystem::Shutdown() {
    if (!m_initialised) return;
    // Comes before the loop below: Clear moves the blocks of all lists to the free chain, so that
    // the loop finds and deletes those too.
    Clear();
    ReleaseGeometry(m_frameGeometry);
    while (m_freeBlocks != nullptr) {
        DecalBlock* b = m_freeBlocks;
        m_freeBlocks = b->m_next;
        ReleaseGeometry(b->m_geometry);
        delete b;
    }
    m_nextBlockId = 1;
    m_temp.reset();
    // Takes the writer off the buffer that was just freed.
    m_tempWriter.BeginOver(nullptr, 0, kDecalVertexFormat);
    m_descriptions.Shutdown();
    m_cells.Reset();
    m_spareMasks = -1;
    m_masksHandedOut = 0;
    m_owners = {};
    m_lists = {};
    m_keys = {};
    m_initialised = false;
}

// Empties all lists but keeps the blocks with their geometries on the free chain for reuse. Owner
// indices from AddOwner and handles from StoreDecal mean nothing afterwards. m_masksHandedOut
// stays as it is, because the mask records come back through the spare chain.
void DecalsSystem::Clear() {
    for (DecalList& list : m_lists) {
        for (DecalBlock* b = list.m_first; b != nullptr;) {
            // FreeBlock reuses m_next for the free chain, so the successor is read first.
            DecalBlock* next = b->m_next;
            FreeBlock(b);
            b = next;
        }
        list.m_first = list.m_last = nullptr;
        ReleaseMaterial(list.m_material);
        list.m_material = nullptr;
    }
    m_keys.clear();
    m_lists.clear();
    m_owners.clear();
    ClearFrameData();
}

void DecalsSystem::ClearFrameData() {
    // The jobs go together with the request slots they point at: resetting m_requestIndex lets
    // TakeRequestSlot overwrite those slots.
    m_jobCount = 0;
    m_frameRequestCount = 0;
    m_frameListCount = 0;
    m_requestIndex = 0;
    ReleaseFrameRanges();
}

// ---------------------------------------------------------------------------
// Blocks and masks

void DecalsSystem::ResetBlock(DecalBlock& block) {
    // Mask cells and the instance are only forgotten here, so FreeBlock must have given them back
    // before. The geometry and the id stay with the block for its whole life.
    block.m_firstMaskCell = -1;
    block.m_decalCount = 0;
    block.m_instance = nullptr;
    block.m_next = nullptr;
    std::fill(std::begin(block.m_stamps), std::end(block.m_stamps), kDecalNoStamp);
    // Without a start stamp CloseOldGroup leaves the block alone. Permanent decals never set one,
    // so their blocks are never padded.
    block.m_groupStart = kDecalNoStamp;
}

DecalBlock* DecalsSystem::AllocBlock() {
    DecalBlock* block = m_freeBlocks;
    if (block != nullptr) {
        m_freeBlocks = block->m_next;
    } else {
        if (m_nextBlockId == 0) return nullptr; // every 16-bit id given out
        rend::Geometry* geometry =
            rend::CreateGeometry(kDecalBlockVertices, 0, rend::kPrimTriangleList, kDecalVertexFormat);
        if (geometry == nullptr) return nullptr;
        geometry->AddRef();
        // A geometry that got no vertex memory (the render system logged
        // why) could never be locked: no block is made of it.
        if (geometry->StreamCount() == 0) {
            geometry->Release();
            return nullptr;
        }
        block = new DecalBlock;
        block->m_geometry = geometry;
        // Giving out id 65535 wraps the counter to 0, which the test above takes as used up. No
        // block therefore has id 0, and a handle, which carries the id in its upper half, can
        // never be 0, the value for failure.
        block->m_id = m_nextBlockId++;
    }
    ResetBlock(*block);
    return block;
}

// The block must not be reachable from a list any more, since m_next is rewritten. The block
// itself stays allocated, with its geometry and id.
void DecalsSystem::FreeBlock(DecalBlock* block) {
    if (block == nullptr) return;
    // The records go to the spare chain in the cells that held them.
    for (int32_t c = block->m_firstMaskCell; m_cells.Valid(c);) {
        // Link below rewrites m_next, so the rest of the block's chain is remembered first.
        const int32_t next = m_cells.At(c).m_next;
        if (DecalMask* mask = m_cells.At(c).m_mask) *mask = DecalMask{};
        m_cells.Link(c, m_spareMasks);
        m_spareMasks = c;
        c = next;
    }
    block->m_firstMaskCell = -1;
    if (block->m_instance != nullptr) rend::ReleaseInstance(block->m_instance);
    block->m_instance = nullptr;
    block->m_next = m_freeBlocks;
    m_freeBlocks = block;
}

DecalMask* DecalsSystem::AllocMask() {
    DecalMask* mask = nullptr;
    if (m_spareMasks >= 0) {
        mask = m_cells.At(m_spareMasks).m_mask;
        // Read before Free, which overwrites m_next. Freeing the cell also guarantees that the
        // m_cells.Alloc following in StoreDecal succeeds.
        const int32_t next = m_cells.At(m_spareMasks).m_next;
        m_cells.Free(m_spareMasks);
        m_spareMasks = next;
    } else if (m_masksHandedOut < kDecalMaskRecords) {
        mask = &m_masks[m_masksHandedOut++];
    }
    if (mask != nullptr) *mask = DecalMask{};
    return mask;
}

// StoreDecal adds a record only when this finds none, so a block has at most one per owner and the
// first match is the answer.
DecalMask* DecalsSystem::FindMask(const DecalBlock& block, uint32_t owner) const {
    for (int32_t c = block.m_firstMaskCell; m_cells.Valid(c); c = m_cells.At(c).m_next) {
        DecalMask* mask = m_cells.At(c).m_mask;
        if (mask != nullptr && mask->m_owner == owner) return mask;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Owners and lists

uint32_t DecalsSystem::AddOwner(const LightList* lights) {
    // Only the pointer to the lights is stored. The index returned stays valid until the owners
    // are cleared by Clear or Init.
    DecalOwner owner;
    owner.m_lights = lights;
    m_owners.push_back(owner);
    return uint32_t(m_owners.size() - 1);
}

int32_t DecalsSystem::FindOrCreateList(const DecalDescription* description, const LeafSurface* surface,
                                       bool permanent) {
    if (description == nullptr) return -1;
    const rend::Texture* texture = surface != nullptr ? surface->m_texture : nullptr;
    const rend::TexMap* map = texture != nullptr ? texture->map : nullptr;
    const uint8_t shading = surface != nullptr ? surface->m_shading : 0;
    const uint8_t permanentFlag = permanent ? 1 : 0;
    const bool alpha = description->m_blend == DecalBlendMode::Alpha;
    // m_keys[i] describes m_lists[i], so both must grow and be cleared together. Surface texture
    // and shading count only for Alpha: the other modes take their blend pin from the mode itself
    // and share one list across surfaces.
    for (size_t i = 0; i < m_keys.size(); ++i) {
        const DecalListKey& key = m_keys[i];
        if (key.m_materialIndex != description->m_materialIndex || key.m_permanent != permanentFlag) continue;
        if (alpha && (key.m_texMap != map || key.m_shading != shading)) continue;
        return int32_t(i);
    }
    // The index has to fit the low 8 bits of a StoreDecal handle, so this limit must not exceed
    // 256.
    if (m_lists.size() >= kDecalMaxLists) return -1;
    rend::MaterialManager* manager = rend::GetMaterialManager();
    if (manager == nullptr) return -1;
    rend::MaterialPattern* pattern = manager->FindPattern(kDecalPatternName);
    rend::Material* material = pattern != nullptr ? rend::MaterialPattern::CreateMaterial(pattern) : nullptr;
    if (material == nullptr) return -1;
    // The list's own reference, dropped by ReleaseMaterial in Clear.
    material->refs.fetch_add(1);
    DecalList list;
    list.m_material = material;
    m_lists.push_back(list);
    SetupListMaterial(material, texture, *description, shading);
    DecalListKey key;
    key.m_texMap = map;
    key.m_shading = shading;
    key.m_materialIndex = description->m_materialIndex;
    key.m_permanent = permanentFlag;
    m_keys.push_back(key);
    return int32_t(m_lists.size() - 1);
}

void DecalsSystem::SetupListMaterial(rend::Material* material, const rend::Texture* surfaceTexture,
                                     const DecalDescription& description, uint32_t shading) {
    // Alpha passes the surface's shading on as the pin value; another mode gives its enum value
    // plus 3, so a mode of value 2 gives 5.
    const uint32_t blend =
        description.m_blend != DecalBlendMode::Alpha ? uint32_t(description.m_blend) + 3 : shading;
    const uint32_t type = uint32_t(description.m_material);
    // Clears just the two 4-bit fields and keeps all other pins. The 0xF masks stop a larger value
    // from spilling into neighbouring bits.
    material->pins = (material->pins & ~(0xFu << kDecalBlendPinShift | 0xFu << kDecalMaterialPinShift)) |
                     (blend & 0xFu) << kDecalBlendPinShift | (type & 0xFu) << kDecalMaterialPinShift;
    // A missing texture or a parameter the material does not have leaves the material's setting as
    // it is.
    auto bind = [material](uint32_t param, const rend::Texture* texture) {
        if (texture == nullptr) return;
        if (rend::MaterialParam* slot = rend::Material::FindParam(param, material))
            rend::MaterialParam::SetTexture(const_cast<rend::Texture*>(texture), slot);
    };
    bind(rend::PARAM_LightmapSampler, surfaceTexture);
    bind(rend::PARAM_DiffuseSampler, description.m_diffuse);
    bind(rend::PARAM_NormalSampler, description.m_normal);
    if (rend::MaterialParam* slot = rend::Material::FindParam(rend::PARAM_UserParam0_Float4, material))
        rend::MaterialParam::SetFloat4(rend::Vector4{35.0f, 0.2f, 0.0f, 0.0f}, slot);
}

// ---------------------------------------------------------------------------
// Storing

void DecalsSystem::WarnRefused(const char* why, uint64_t value) {
    // One warning per frame: the first refusal is logged and later ones stay silent, even for
    // another reason.
    if (m_warnedFrame == m_frame) return;
    m_warnedFrame = m_frame;
    KYV_LOG(LOG_WARNING, "DecalsSystem: decal not stored, %s: %llu", why,
            static_cast<unsigned long long>(value));
}

// Appends the first n vertices of m_temp to the last block of the matching list, or to a new
// block, and marks the slot in the owner's mask. Returns a handle, or 0 when nothing was stored.
uint32_t DecalsSystem::StoreDecal(const DecalRequest& request, uint32_t n, uint32_t owner,
                                  const LeafSurface* surface, bool permanent) {
    if (n == 0 || request.m_description == nullptr || !m_temp) return 0;
    if (owner >= m_owners.size()) {
        WarnRefused("owner index past the owner table", owner);
        return 0;
    }
    n = std::min(n, kDecalBlockVertices); // a larger decal keeps its first vertices

    const int32_t k = FindOrCreateList(request.m_description, surface, permanent);
    if (k < 0) {
        WarnRefused("no decal list, lists in use", m_lists.size());
        return 0;
    }
    DecalList& list = m_lists[size_t(k)];
    // Has to run before the last block's count is read below, because padding can fill its last
    // slots and so force a new block.
    if (!permanent) CloseOldGroup(list.m_last);

    // Starts as full, so that a list without blocks or a last block without free slots leads to a
    // new block for any n of at least 1.
    uint32_t used = kDecalBlockVertices;
    if (const DecalBlock* last = list.m_last; last != nullptr && last->m_decalCount < kDecalBlockSlots) {
        // The free vertices begin where the last span ends: first 120 and count 36 give 156.
        // Padding slots from CloseOldGroup keep this true, as they start at that end with count 0.
        used = last->m_decalCount == 0 ? 0
                                       : uint32_t(last->m_decals[last->m_decalCount - 1].m_first) +
                                             last->m_decals[last->m_decalCount - 1].m_count;
    }
    const bool newBlock = used + n > kDecalBlockVertices;
    // When no new block is needed, m_last cannot be null, since used was lowered only for an
    // existing block.
    DecalMask* mask = newBlock ? nullptr : FindMask(*list.m_last, owner);
    // A new record needs a spare one (whose cell is freed first) or an
    // unused one and a free cell: checked before anything changes.
    if (mask == nullptr && m_spareMasks < 0 &&
        (m_masksHandedOut >= kDecalMaskRecords || !m_cells.CanAlloc())) {
        WarnRefused("owner mask records in use", m_masksHandedOut);
        return 0;
    }

    DecalBlock* block = list.m_last;
    if (newBlock) {
        block = AllocBlock();
        if (block == nullptr) {
            WarnRefused("no vertex block, blocks made", m_nextBlockId - 1u);
            return 0;
        }
        rend::MaterialInstance* instance = rend::AllocMaterialInstance();
        if (instance == nullptr || rend::MaterialInstance::Init(instance, list.m_material) == nullptr) {
            // No reference has been taken yet, so the bare record is freed directly. The block
            // still has a null instance, which FreeBlock skips.
            if (instance != nullptr) rend::FreeMaterialInstanceRecord(instance);
            FreeBlock(block);
            WarnRefused("no material instance, list", uint32_t(k));
            return 0;
        }
        // The block's reference, given back by FreeBlock.
        rend::AddRefInstance(instance);
        block->m_instance = instance;
        used = 0;
    }

    rend::GeometryWriter* writer = block->m_geometry->Lock(int32_t(n), used, 0, 0, 0);
    if (writer == nullptr) {
        if (newBlock) FreeBlock(block);
        // The id can still be read: FreeBlock only chains the block and does not delete it.
        WarnRefused("vertex block cannot be locked, block id", block->m_id);
        return 0;
    }
    writer->WriteVertices(m_temp.get(), n);
    block->m_geometry->Unlock();

    if (newBlock) {
        // Linked only now that the vertices are written, so a failure above leaves the list's
        // chain unchanged.
        if (list.m_last != nullptr)
            list.m_last->m_next = block;
        else
            list.m_first = block;
        list.m_last = block;
    }

    if (mask == nullptr) {
        // AllocMask goes first: with the cell pool full, it is the spare record's freed cell that
        // Alloc then takes.
        mask = AllocMask();
        const int32_t cell = m_cells.Alloc();
        // Both were checked above; the cell of a spare record was just freed.
        m_cells.Link(cell, block->m_firstMaskCell);
        m_cells.At(cell).m_mask = mask;
        block->m_firstMaskCell = cell;
        mask->m_owner = owner;
    }

    const uint32_t slot = block->m_decalCount;
    // One bit per slot in 32-bit words: slot 37 is bit 5 of word 1.
    mask->m_bits[slot / 32] |= 1u << (slot % 32);
    block->m_decals[slot] = DecalSpan{uint16_t(used), uint16_t(n)};
    block->m_decalCount = uint16_t(slot + 1);
    if (!permanent) {
        const float now = GetGameTimer().GetGameTime();
        // A group gets its own stamp when its last slot is filled. The last stamp is also renewed
        // by each timed decal, so it holds the time of the block's newest one.
        if (slot % kDecalGroupSlots == kDecalGroupSlots - 1) block->m_stamps[slot / kDecalGroupSlots] = now;
        block->m_stamps[kDecalGroups - 1] = now;
        if (slot % kDecalGroupSlots == 0) block->m_groupStart = now;
    }

    ++m_storedDecals;
    const float m = float(m_storedDecals);
    // Running mean without a stored sum: an average of 30 over 3 decals and a new one of 42
    // vertices give 30 * 3/4 + 42/4 = 33.
    m_averageVertices = m_averageVertices * (m - 1.0f) / m + float(n) / m;
    // List index in bits 0 to 7, slot in bits 8 to 15, block id above: list 3, slot 10, block 2
    // give 0x00020A03.
    return uint32_t(k) | slot << 8 | uint32_t(block->m_id) << 16;
}

// Ends a partly filled group once its first decal is old enough, so that new decals do not join
// old ones under one stamp. The method is const for the system but does change the block.
void DecalsSystem::CloseOldGroup(DecalBlock* block) const {
    if (block == nullptr || block->m_groupStart == kDecalNoStamp) return;
    const uint32_t count = block->m_decalCount;
    // A count on a group boundary means that no group is partly filled.
    if (count == 0 || count >= kDecalBlockSlots || count % kDecalGroupSlots == 0) return;
    if (!(GetGameTimer().GetGameTime() - block->m_groupStart >= kDecalGroupCloseAge)) return;
    // Rounds up to the next group boundary: with 32 slots to a group, a count of 37 gives 64, and
    // slots 37 to 63 are padded.
    const uint32_t end = (count / kDecalGroupSlots + 1) * kDecalGroupSlots;
    const DecalSpan& last = block->m_decals[count - 1];
    // Empty slots at the end of the vertices: no mask bit names them.
    const DecalSpan empty{uint16_t(last.m_first + last.m_count), 0};
    for (uint32_t s = count; s < end; ++s) block->m_decals[s] = empty;
    // The group's newest decal is the block's newest (stamp 7).
    block->m_stamps[(end - 1) / kDecalGroupSlots] = block->m_stamps[kDecalGroups - 1];
    // The next timed decal now opens a new group and sets m_groupStart afresh. If end reaches
    // kDecalBlockSlots, the block counts as full.
    block->m_decalCount = uint16_t(end);
}

// ---------------------------------------------------------------------------
// Counts

uint32_t DecalsSystem::CountDecalLinks() const {
    // Counts set mask bits rather than slots, so padding slots add nothing.
    uint32_t links = 0;
    for (const DecalList& list : m_lists)
        for (const DecalBlock* b = list.m_first; b != nullptr; b = b->m_next)
            for (int32_t c = b->m_firstMaskCell; m_cells.Valid(c); c = m_cells.At(c).m_next)
                if (const DecalMask* mask = m_cells.At(c).m_mask)
                    for (uint32_t w : mask->m_bits) links += uint32_t(std::popcount(w));
    return links;
}

uint32_t DecalsSystem::CountBlocks() const {
    // A block is either on one list or on the free chain, so none is counted twice.
    uint32_t blocks = 0;
    for (const DecalList& list : m_lists)
        for (const DecalBlock* b = list.m_first; b != nullptr; b = b->m_next) ++blocks;
    for (const DecalBlock* b = m_freeBlocks; b != nullptr; b = b->m_next) ++blocks;
    return blocks;
}

} // namespace kyv

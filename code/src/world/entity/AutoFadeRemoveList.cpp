// The auto-fade remove list: one fixed array of entries in the order they
// were added, walked once a frame.
#include "world/entity/AutoFadeRemoveList.h"

#include <cstring>

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "scene/Scene.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EffectEntity.h"

namespace kyv::ai {

namespace {

#define AUTO_FADE_LOG_ERROR(...) ::kyv::LogPrint("AutoFadeRemoveList", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

// The views an entity counts as on screen in: every view but the shadow and
// reflection passes.
constexpr uint32_t kOnScreenViewMask = 0x01F7FFFFu;
// Children deeper than this are not listed (a hierarchy is never this deep;
// damaged links could make a cycle).
constexpr int32_t kMaxChildDepth = 64;
// Bytes of one saved entry: id, delay, delay left, fade time, seen, is effect.
constexpr uint32_t kSavedEntrySize = 18;

struct FadeListState {
    uint32_t count = 0;
    AutoFadeRemoveList::Entry entries[AutoFadeRemoveList::kCapacity];
};

FadeListState& FadeList() {
    static FadeListState list;
    return list;
}

// The index of the first entry that resolves to the entity, -1 when none.
int32_t FindEntry(const FadeListState& list, const BaseEntity* entity) {
    for (uint32_t i = 0; i < list.count; ++i)
        if (EntityId::Get(list.entries[i].entity) == entity) return int32_t(i);
    return -1;
}

// Drops entry i; the later ones move down, so the order stays. Rare next to
// the entries that wait: kept out of the frame pass's loop.
[[gnu::noinline, gnu::cold]] void DropEntry(FadeListState& list, uint32_t index) {
    if (index >= list.count) return;
    std::memmove(&list.entries[index], &list.entries[index + 1],
                 (list.count - index - 1) * sizeof(AutoFadeRemoveList::Entry));
    --list.count;
}

void AddTree(BaseEntity* entity, float delay, float fadeTime, int32_t depth) {
    FadeListState& list = FadeList();
    // Listed already: nothing changes, its children included.
    if (FindEntry(list, entity) >= 0) return;
    if (list.count >= AutoFadeRemoveList::kCapacity) {
        AUTO_FADE_LOG_ERROR("Too many entities in the AutoRemoveList, specified entity will be removed immediately");
        entity->Remove();
        return;
    }
    // A lifetime shorter than the fade itself is stretched to the fade.
    if (fadeTime > 0.0f && fadeTime < AutoFadeRemoveList::kFadeSeconds) fadeTime = AutoFadeRemoveList::kFadeSeconds;
    AutoFadeRemoveList::Entry& entry = list.entries[list.count++];
    entry.entity = entity->m_id;
    entry.delay = delay;
    entry.delayLeft = delay;
    entry.fadeTime = fadeTime;
    entry.seen = false;
    entry.isEffect = entity->GetClass() == &EffectEntity::s_classInfo;
    if (depth >= kMaxChildDepth) return;
    BaseEntity* child = entity->GetFirstChild();
    for (int32_t walked = 0; child != nullptr && walked < EntityList::kCapacity; ++walked) {
        // The child's own add may remove it (a full list), which does not
        // unlink it from its siblings.
        BaseEntity* next = child->GetNextSibling();
        AddTree(child, delay, fadeTime, depth + 1);
        child = next;
    }
}

} // namespace

void AutoFadeRemoveList::Add(BaseEntity* entity, float delay, float fadeTime) {
    if (entity == nullptr) return;
    AddTree(entity, delay, fadeTime, 0);
}

void AutoFadeRemoveList::RemoveEntity(BaseEntity* entity) {
    if (entity == nullptr) return;
    FadeListState& list = FadeList();
    const int32_t index = FindEntry(list, entity);
    if (index >= 0) DropEntry(list, uint32_t(index));
}

void AutoFadeRemoveList::Update() {
    FadeListState& list = FadeList();
    const float dt = GetGameTimer().GetDelta();
    const Scene& scene = GetScene();
    uint32_t visibleWaiting = 0;
    uint32_t i = 0;
    while (i < list.count) {
        Entry& entry = list.entries[i];
        BaseEntity* entity = EntityId::Get(entry.entity);
        if (entity == nullptr) [[unlikely]] {
            DropEntry(list, i);
            continue;
        }
        // BaseEntity::IsVisible, with the scene looked up once for the pass
        // and the flags (another cache line) read only for a drawn item.
        const uint16_t item = entity->m_sceneItem;
        const bool onScreen =
            item != ITEM_NONE && scene.IsItemVisible(item, kOnScreenViewMask) && !entity->IsRemoved();
        // Most entries wait out of sight with no lifetime: one countdown.
        if (!onScreen && entry.fadeTime < 0.0f) [[likely]] {
            entry.delayLeft -= dt;
            if (!(entry.delayLeft < 0.0f)) [[likely]] {
                ++i;
                continue;
            }
            DropEntry(list, i);
            entity->Remove();
            continue;
        }
        bool expired = false;
        if (onScreen) {
            entry.delayLeft = entry.delay;
            entry.seen = true;
        } else {
            entry.delayLeft -= dt;
            expired = entry.delayLeft < 0.0f;
        }
        bool fading = false;
        if (entry.fadeTime >= 0.0f) {
            entry.fadeTime -= dt;
            if (entry.fadeTime <= 0.0f) {
                expired = true;
            } else if (entry.fadeTime < kFadeSeconds) {
                if (entry.isEffect) {
                    // The effect finishes its particles and removes itself.
                    if (EffectEntity* effect = KyvCast<EffectEntity>(entity)) {
                        effect->Stop();
                        effect->SetKillAfterPlay();
                    }
                    DropEntry(list, i);
                    continue;
                }
                entity->SetAlpha(entry.fadeTime * 0.5f);
                fading = true;
            }
        }
        if (expired) {
            DropEntry(list, i);
            entity->Remove();
            continue;
        }
        if (onScreen && !fading) ++visibleWaiting;
        ++i;
    }
    if (visibleWaiting <= kMaxVisibleWaiting) return;
    // Too many on screen: the oldest that have been seen start their fade.
    uint32_t toChange = visibleWaiting - kMaxVisibleWaiting;
    for (uint32_t j = 0; j < list.count && toChange > 0; ++j) {
        Entry& entry = list.entries[j];
        if (!entry.seen || (entry.fadeTime >= 0.0f && entry.fadeTime <= kFadeSeconds)) continue;
        entry.fadeTime = kFadeSeconds;
        --toChange;
    }
}

void AutoFadeRemoveList::Clear() {
    FadeList().count = 0;
}

uint32_t AutoFadeRemoveList::GetCount() {
    return FadeList().count;
}

const AutoFadeRemoveList::Entry* AutoFadeRemoveList::GetEntry(uint32_t index) {
    const FadeListState& list = FadeList();
    return index < list.count ? &list.entries[index] : nullptr;
}

bool AutoFadeRemoveList::Save(BinaryBuffer& image) {
    const FadeListState& list = FadeList();
    if (!image.WriteValue(list.count)) return false;
    for (uint32_t i = 0; i < list.count; ++i) {
        const Entry& entry = list.entries[i];
        const uint8_t seen = entry.seen ? 1 : 0;
        const uint8_t isEffect = entry.isEffect ? 1 : 0;
        if (!image.WriteValue(entry.entity.value) || !image.WriteValue(entry.delay) ||
            !image.WriteValue(entry.delayLeft) || !image.WriteValue(entry.fadeTime) || !image.WriteByte(seen) ||
            !image.WriteByte(isEffect))
            return false;
    }
    return true;
}

bool AutoFadeRemoveList::Restore(BinaryBuffer& image) {
    const uint32_t start = image.GetReadPos();
    uint32_t count = 0;
    if (!image.ReadValue(count)) return false;
    if (uint64_t(count) * kSavedEntrySize > image.GetRemaining()) {
        image.SetReadPos(start);
        return false;
    }
    FadeListState& list = FadeList();
    bool reported = false;
    for (uint32_t i = 0; i < count; ++i) {
        Entry entry;
        uint8_t seen = 0, isEffect = 0;
        // The count was checked against the bytes left: these reads succeed.
        image.ReadValue(entry.entity.value);
        image.ReadValue(entry.delay);
        image.ReadValue(entry.delayLeft);
        image.ReadValue(entry.fadeTime);
        image.ReadByte(seen);
        image.ReadByte(isEffect);
        entry.seen = seen != 0;
        entry.isEffect = isEffect != 0;
        if (list.count >= kCapacity) {
            if (!reported)
                AUTO_FADE_LOG_ERROR("AutoFadeRemoveList::Restore: %u saved entries; the list holds %u", count,
                                    kCapacity);
            reported = true;
            continue;
        }
        list.entries[list.count++] = entry;
    }
    return true;
}

} // namespace kyv::ai

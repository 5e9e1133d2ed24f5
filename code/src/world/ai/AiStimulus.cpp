// The AI stimulus record: its position rule and its 40-byte save record.
#include "world/ai/AiStimulus.h"

#include <cassert>

#include "core/BinaryBuffer.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityId.h"

namespace kyv::ai {

namespace {
// Kinds whose position is wherever their source is now.
constexpr int32_t kKindFollowsSourceA = 3;
constexpr int32_t kKindFollowsSourceB = 6;
} // namespace

Vec3 AiStimulus::GetPosition() const {
    if (kind == kKindFollowsSourceA || kind == kKindFollowsSourceB) {
        if (BaseEntity* source = EntityId::Get(EntityId(sourceId))) return source->GetWorldPosition();
    }
    return position;
}

bool AiStimulus::Save(BinaryBuffer& image) const {
    // Field by field: the record's bytes are its file format, whatever the
    // struct's padding. A record goes in whole or not at all.
    const uint32_t sizeBefore = image.GetSize();
    const bool written = image.WriteValue(sourceId) && image.WriteValue(secondId) &&
                         image.WriteValue(radius) && image.WriteValue(category) && image.WriteValue(kind) &&
                         image.WriteValue(expiry) && image.WriteValue(position.x) &&
                         image.WriteValue(position.y) && image.WriteValue(position.z) &&
                         image.WriteValue(next);
    if (!written) image.Resize(sizeBefore);
    return written;
}

bool AiStimulus::Restore(BinaryBuffer& image) {
    // Each read takes its field only when all its bytes are there, so a short
    // image leaves the fields after the cut as they were; the kind alone
    // falls back to 0.
    bool whole = image.ReadValue(sourceId);
    whole = image.ReadValue(secondId) && whole;
    whole = image.ReadValue(radius) && whole;
    whole = image.ReadValue(category) && whole;
    if (!image.ReadValue(kind)) {
        kind = 0;
        whole = false;
    }
    whole = image.ReadValue(expiry) && whole;
    whole = image.ReadValue(position.x) && whole;
    whole = image.ReadValue(position.y) && whole;
    whole = image.ReadValue(position.z) && whole;
    whole = image.ReadValue(next) && whole;
    return whole;
}

// --- The stimulus slots ---------------------------------------------------------------

namespace {
AiStimulus g_stimuli[AiStimuli::kSlots];
// The list's first slot; each record's next links on, -1 ends it. A slot is
// linked exactly while it is in the list.
int32_t g_stimulusHead = -1;
bool g_stimulusLinked[AiStimuli::kSlots] = {};

// Unlinks every expired slot, keeping the order of the others.
void StimulusPruneExpired(float now) {
    int32_t* link = &g_stimulusHead;
    for (int32_t steps = 0; *link != -1 && steps < AiStimuli::kSlots; ++steps) {
        const int32_t slot = *link;
        if (AiStimuli::IsActive(g_stimuli[slot], now)) {
            link = &g_stimuli[slot].next;
            continue;
        }
        *link = g_stimuli[slot].next;
        g_stimuli[slot].next = -1;
        g_stimulusLinked[slot] = false;
    }
}
} // namespace

int32_t AiStimuli::FindOrAllocate(int32_t sourceId, int32_t kind, float now) {
    if (const AiStimulus* same = FindForSource(sourceId, kind, now)) return int32_t(same - g_stimuli);
    for (int32_t i = 0; i < kSlots; ++i)
        if (!IsActive(g_stimuli[i], now)) return i;
    return -1;
}

const AiStimulus* AiStimuli::FindForSource(int32_t sourceId, int32_t kind, float now) {
    if (sourceId == -1) return nullptr;
    for (const AiStimulus& stimulus : g_stimuli)
        if (IsActive(stimulus, now) && stimulus.sourceId == sourceId && stimulus.kind == kind) return &stimulus;
    return nullptr;
}

bool AiStimuli::Add(const BaseEntity* source, const Vec3& position, float radius, int32_t category,
                    float duration, int32_t kind, float now) {
    const int32_t sourceId = source != nullptr ? source->m_id.value : -1;
    StimulusPruneExpired(now);
    const int32_t slot = FindOrAllocate(sourceId, kind, now);
    if (slot < 0) return false;
    AiStimulus& record = g_stimuli[slot];
    const int32_t next = record.next;
    record = AiStimulus{};
    record.sourceId = sourceId;
    record.radius = radius;
    record.category = category;
    record.kind = kind;
    record.expiry = now + duration;
    record.position = position;
    if (g_stimulusLinked[slot]) {
        record.next = next; // a refreshed stimulus keeps its place
    } else {
        record.next = g_stimulusHead;
        g_stimulusHead = slot;
        g_stimulusLinked[slot] = true;
    }
    return true;
}

void AiStimuli::Clear() {
    for (AiStimulus& stimulus : g_stimuli) stimulus = AiStimulus{};
    for (bool& linked : g_stimulusLinked) linked = false;
    g_stimulusHead = -1;
}

int32_t AiStimuli::CountActive(float now) {
    int32_t count = 0;
    for (const AiStimulus& stimulus : g_stimuli) count += AiStimuli::IsActive(stimulus, now) ? 1 : 0;
    return count;
}

int32_t AiStimuli::Head() {
    return g_stimulusHead;
}

const AiStimulus& AiStimuli::Get(int32_t slot) {
    assert(slot >= 0 && slot < kSlots); // callers walk the list's own links
    return g_stimuli[slot];
}

} // namespace kyv::ai

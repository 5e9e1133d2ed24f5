// The AI stimulus record: its position rule and its 40-byte save record.
#include "world/ai/AiStimulus.h"

#include <cassert>

#include "core/BinaryBuffer.h"
#include "world/BaseEntity.h"
#include "world/EntityId.h"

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

bool InUse(const AiStimulus& stimulus, float now) { return stimulus.expiry > now; }
} // namespace

bool AiStimuli::Add(const BaseEntity* source, const Vec3& position, float radius, int32_t category,
                    float duration, int32_t kind, float now) {
    const int32_t sourceId = source != nullptr ? source->m_id.value : -1;
    AiStimulus* slot = nullptr;
    if (sourceId != -1) {
        for (AiStimulus& stimulus : g_stimuli)
            if (InUse(stimulus, now) && stimulus.sourceId == sourceId && stimulus.kind == kind) slot = &stimulus;
    }
    for (int32_t i = 0; slot == nullptr && i < kSlots; ++i)
        if (!InUse(g_stimuli[i], now)) slot = &g_stimuli[i];
    if (slot == nullptr) return false;
    *slot = AiStimulus{};
    slot->sourceId = sourceId;
    slot->radius = radius;
    slot->category = category;
    slot->kind = kind;
    slot->expiry = now + duration;
    slot->position = position;
    return true;
}

void AiStimuli::Clear() {
    for (AiStimulus& stimulus : g_stimuli) stimulus = AiStimulus{};
}

int32_t AiStimuli::CountActive(float now) {
    int32_t count = 0;
    for (const AiStimulus& stimulus : g_stimuli) count += InUse(stimulus, now) ? 1 : 0;
    return count;
}

const AiStimulus& AiStimuli::Get(int32_t slot) {
    assert(slot >= 0 && slot < kSlots); // callers walk 0..kSlots-1
    return g_stimuli[slot];
}

} // namespace kyv::ai

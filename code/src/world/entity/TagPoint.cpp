// Tag points and their index by name.
#include "world/entity/TagPoint.h"

#include <algorithm>
#include <cstring>

#include "core/Log.h"
#include "core/Rand.h"
#include "render/DebugDraw.h"
#include "world/entity/TagPointDataDesc.h"

namespace kyv::ai {

// Keeps named world points in one fixed-size, file-wide array of pointers and answers lookups by
// exact name, by name prefix and by distance. A point enters the array when constructed and leaves
// it when removed or destroyed; the array does not own it. Adding only marks the array unsorted,
// and the next name or prefix query sorts it before its binary search. The prefix queries share
// one helper that yields a contiguous slice, which callers then pick from, copy or filter by
// distance.
KYV_IMPLEMENT_CLASS(TagPoint, kyv::ai::BaseEntity, kyv::kNoScriptExports)

namespace {

constexpr float kDebugSphereRadius = 0.3f;
constexpr float kDebugSphereAlpha = 0.6f;
constexpr uint32_t kDebugGreen = 0xFF00FF00u;
constexpr uint32_t kDebugCyan = 0xFF00FFFFu;
constexpr uint32_t kDebugBlue = 0xFF0000FFu;

struct TagIndex {
    TagPoint* entries[TagPoint::kMaxIndex] = {};
    int32_t count = 0;
    // True while entries are in name order. Removal shifts entries without reordering them, so
    // only adding a point or a forced sort clears it.
    bool sorted = true;
};

TagIndex g_index;

// Byte order, so case matters. The binary searches below rely on this same order.
bool TagNameLess(const TagPoint* a, const TagPoint* b) {
    return std::strcmp(a->GetName(), b->GetName()) < 0;
}

void EnsureSorted() {
    if (g_index.sorted) return;
    std::sort(g_index.entries, g_index.entries + g_index.count, TagNameLess);
    g_index.sorted = true;
}

// The entries whose names begin with the prefix (all for null), after
// sorting the index when it needs it.
struct Range {
    TagPoint** first;
    TagPoint** last;
    int32_t Size() const { return int32_t(last - first); }
};

// The slice points into the index itself, so it holds only until a point is added or removed or
// the index is sorted again.
Range PrefixRange(const char* prefix) {
    EnsureSorted();
    TagPoint** begin = g_index.entries;
    TagPoint** end = g_index.entries + g_index.count;
    if (prefix == nullptr) return {begin, end};
    const size_t length = std::strlen(prefix);
    // Comparing only the prefix's length makes every name that begins with it count as equal. With
    // Door, ExploreA, ExploreB, Zone and the prefix "Explore", first lands on index 1 and last on
    // 3, giving a size of 2. An empty prefix matches every entry.
    TagPoint** first = std::lower_bound(begin, end, prefix, [length](const TagPoint* tag, const char* text) {
        return std::strncmp(tag->GetName(), text, length) < 0;
    });
    TagPoint** last = std::upper_bound(first, end, prefix, [length](const char* text, const TagPoint* tag) {
        return std::strncmp(tag->GetName(), text, length) > 0;
    });
    return {first, last};
}

// The point's world position. The nearby walks visit many points: while the
// world matrix is up to date it is read in place instead of through the
// transform call.
Vec3 PositionOf(TagPoint& tag) {
    if (tag.m_boneCount > 0 && (tag.m_worldDirty[0] & 1u) == 0) return tag.m_boneWorld[0].GetTranslation();
    return tag.GetWorldPosition();
}

float DistanceSquared(const Vec3& a, const Vec3& b) {
    const Vec3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// Does nothing for a point that is not in the index, so it may be called twice for the same one.
void LeaveIndex(const TagPoint* tag) {
    TagPoint** end = g_index.entries + g_index.count;
    TagPoint** found = std::find(g_index.entries, end, tag);
    if (found == end) return;
    std::copy(found + 1, end, found);
    g_index.entries[--g_index.count] = nullptr;
}

} // namespace

TagPoint::TagPoint() {
    SetClass(&s_classInfo);
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
    m_flags2 = uint8_t((m_flags2 | kEntityAlwaysVisible | kEntityPoseOnly) & ~kEntityUpdating);
    JoinUpdatingList(false);
    m_color = kColour;
    // A point beyond the capacity still exists as an entity, but no query here returns it.
    if (g_index.count >= kMaxIndex) {
        KYV_LOG_ERROR("Too many tag points");
        return;
    }
    g_index.entries[g_index.count++] = this;
    // Sorted at the next query: the name is not known yet while a scene or
    // a spawn is filling the entity in.
    g_index.sorted = false;
}

TagPoint::~TagPoint() {
    LeaveIndex(this);
}

const DataDescHeader* TagPoint::GetDataDesc() const {
    return GetTagPointDataDesc();
}

void TagPoint::Remove() {
    BaseEntity::Remove();
    // Leaves the index at once, so queries stop returning the point before its destructor runs.
    LeaveIndex(this);
}

void TagPoint::DrawDebug() {
    const Vec3 position = GetWorldPosition();
    switch (m_type) {
    case 1:
    case 2:
    case 3:
    case 4:
        rend::DebugDrawSolidSphere(position, kDebugSphereRadius, m_type == 4 ? kDebugCyan : kDebugGreen,
                                   kDebugSphereAlpha);
        rend::DebugDrawLine(position, position + GetDir(), kDebugBlue);
        break;
    default:
        rend::DebugDrawSolidSphere(position, kDebugSphereRadius, kDebugBlue, kDebugSphereAlpha);
        rend::DebugDrawAxes(GetWorldTransform());
        break;
    }
}

TagPoint* TagPoint::FindByName(const char* name) {
    if (name == nullptr) return nullptr;
    EnsureSorted();
    TagPoint** end = g_index.entries + g_index.count;
    TagPoint** found = std::lower_bound(g_index.entries, end, name, [](const TagPoint* tag, const char* text) {
        return std::strcmp(tag->GetName(), text) < 0;
    });
    // lower_bound gives the first name not less than the one sought, so equality must still be
    // checked. Among duplicates, which one comes first is unspecified because std::sort is not
    // stable.
    return found != end && std::strcmp((*found)->GetName(), name) == 0 ? *found : nullptr;
}

TagPoint* TagPoint::FindRandom(const char* prefix) {
    const Range range = PrefixRange(prefix);
    const int32_t size = range.Size();
    // Also keeps the modulo below from dividing by zero.
    if (size <= 0) return nullptr;
    return range.first[Rand() % size];
}

int32_t TagPoint::GetBonusSpawnPoints(TagPoint* (&out)[kMaxBonusSpawnPoints]) {
    const Range range = PrefixRange("BonusSpawnPoint");
    const int32_t count = std::min(range.Size(), kMaxBonusSpawnPoints);
    std::copy(range.first, range.first + count, out);
    return count;
}

int32_t TagPoint::FindNearby(TagPoint** out, int32_t count, const char* prefix, const Vec3& point, float radius) {
    if (out == nullptr || count <= 0) return 0;
    const Range range = PrefixRange(prefix);
    const float limit = radius * radius;
    int32_t found = 0;
    // Hits come in name order, not nearest first, and the walk stops once out is full. The
    // comparison is strict, so a point exactly at the radius is left out.
    for (TagPoint** it = range.first; it != range.last && found < count; ++it)
        if (DistanceSquared(PositionOf(**it), point) < limit) out[found++] = *it;
    return found;
}

int32_t TagPoint::GetExplorePoints(TagPoint* (&out)[kMaxExplorePoints], const Vec3& point, float radius) {
    const Range range = PrefixRange("ExplorePoint");
    const float limit = radius * radius;
    constexpr float kNear = kExploreMinDistance * kExploreMinDistance;
    int32_t found = 0;
    for (TagPoint** it = range.first; it != range.last && found < kMaxExplorePoints; ++it) {
        const float d = DistanceSquared(PositionOf(**it), point);
        // Both bounds are strict: a radius no larger than kExploreMinDistance finds nothing.
        if (d < limit && d > kNear) out[found++] = *it;
    }
    return found;
}

void TagPoint::SortIndex() {
    // EnsureSorted returns early while the flag is set, so clearing it forces a sort, as needed
    // when an indexed point's name has changed.
    g_index.sorted = false;
    EnsureSorted();
}

// Points still alive are forgotten, not destroyed; their later removal finds no entry and changes
// nothing.
void TagPoint::ClearIndex() {
    std::fill(g_index.entries, g_index.entries + kMaxIndex, nullptr);
    g_index.count = 0;
    g_index.sorted = true;
}

int32_t TagPoint::GetIndexCount() {
    return g_index.count;
}

void TagPoint::SetLocker(BaseEntity* entity) {
    // Keeps the entity's id rather than its pointer; null resets it to a default EntityId.
    m_locker = entity != nullptr ? entity->m_id : EntityId();
}

} // namespace kyv::ai

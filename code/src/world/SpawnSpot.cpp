// The level's start points and their list.
#include "world/SpawnSpot.h"

#include <algorithm>
#include <cstring>

#include "core/Log.h"

namespace kyv::ai {

// Keeps the level's start points in a fixed array without gaps: a spot enters itself when
// constructed and leaves in Remove or, failing that, in its destructor. Get and SortByName see the
// first g_spotCount slots, so an index holds only until a spot leaves or the list is sorted.
KYV_IMPLEMENT_CLASS(SpawnSpot, kyv::ai::BaseEntity, kyv::kNoScriptExports)

namespace {

SpawnSpot* g_spots[SpawnSpot::kMaxSpots] = {};
int32_t g_spotCount = 0;

} // namespace

SpawnSpot::SpawnSpot() {
    SetClass(&s_classInfo);
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
    m_flags2 = uint8_t((m_flags2 | kEntityAlwaysVisible | kEntityPoseOnly) & ~kEntityUpdating);
    JoinUpdatingList(false);
    if (g_spotCount >= kMaxSpots) {
        KYV_LOG_ERROR("Too many SpawnSpots on level (maximum allowed '%d')", kMaxSpots);
        return;
    }
    g_spots[g_spotCount++] = this;
}

SpawnSpot::~SpawnSpot() {
    LeaveList();
}

void SpawnSpot::Remove() {
    LeaveList();
    BaseEntity::Remove();
}

void SpawnSpot::LeaveList() {
    SpawnSpot** end = g_spots + g_spotCount;
    SpawnSpot** found = std::find(g_spots, end, this);
    // Normal for a spot refused at the limit, or one that Remove took out before its destructor
    // ran.
    if (found == end) return;
    // The others keep their order.
    std::copy(found + 1, end, found);
    // The shift leaves the last pointer in two slots; the spare one is cleared.
    g_spots[--g_spotCount] = nullptr;
}

Vec3 SpawnSpot::ComputeSpawnDir() {
    return GetDir();
}

int32_t SpawnSpot::GetCount() {
    return g_spotCount;
}

SpawnSpot* SpawnSpot::Get(int32_t index) {
    return index >= 0 && index < g_spotCount ? g_spots[index] : nullptr;
}

void SpawnSpot::SortByName() {
    std::stable_sort(g_spots, g_spots + g_spotCount, [](const SpawnSpot* a, const SpawnSpot* b) {
        return std::strcmp(a->GetName(), b->GetName()) < 0;
    });
}

} // namespace kyv::ai

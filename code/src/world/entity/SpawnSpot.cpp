// The level's start points and their list.
#include "world/entity/SpawnSpot.h"

#include <algorithm>
#include <cstring>

#include "core/Log.h"
#include "core/Rand.h"
#include "physics/PhysicsOverlap.h"
#include "script/ScriptCall.h"
#include "world/entity/DataDesc.h"

namespace kyv::ai {

namespace {

// Every 15-bit random number to a turn from minus pi to just under pi.
constexpr float kRandomTurnScale = 0.00019175345f;
// Static and dynamic bodies alike.
constexpr uint32_t kBusyKinds = 3u;

// The used slots are 0 to g_spotCount - 1 without gaps; the list doesn't own the spots.
SpawnSpot* g_spots[SpawnSpot::kMaxSpots] = {};
int32_t g_spotCount = 0;

using SpawnSpotDesc = DataDescFor<SpawnSpot>;

// Ties the level's "spawn_dir" key to m_dirType; the header below chains to the base entity's
// description, so the inherited fields are still found.
constexpr DataDescEntry kSpawnSpotEntries[] = {
    SpawnSpotDesc::Field(&SpawnSpot::m_dirType, "m_dirType", kDescKeyed, "spawn_dir"),
};

constinit const DataDescHeader kSpawnSpotDataDesc =
    MakeDataDesc(kSpawnSpotEntries, "SpawnSpot", &g_baseEntityDataDesc);

SpawnSpot* SpotOf(IScriptMethodCall& call) {
    return static_cast<SpawnSpot*>(call.GetObject(0, SpawnSpot::s_classInfo));
}

// A null object yields the zero vector, the same answer as an unknown spawn_dir. With spawn_dir 1
// each call draws a new random direction.
int MethodGetSpawnDir(IScriptMethodCall& call) {
    SpawnSpot* self = SpotOf(call);
    call.PushVec3(self != nullptr ? self->ComputeSpawnDir() : Vec3{});
    return 1;
}

int MethodIsVisible(IScriptMethodCall& call) {
    const SpawnSpot* self = SpotOf(call);
    call.PushBool(self != nullptr && self->IsSeen());
    return 1;
}

int MethodIsBusy(IScriptMethodCall& call) {
    SpawnSpot* self = SpotOf(call);
    call.PushBool(self != nullptr && self->IsBusy());
    return 1;
}

const ScriptExportEntry kSpawnSpotExports[] = {
    {"GetSpawnDir", &MethodGetSpawnDir},
    {"IsVisible", &MethodIsVisible},
    {"IsBusy", &MethodIsBusy},
    {nullptr, nullptr},
};

} // namespace

KYV_IMPLEMENT_CLASS(SpawnSpot, kyv::ai::BaseEntity, kSpawnSpotExports)

SpawnSpot::SpawnSpot() {
    SetClass(&s_classInfo);
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
    m_flags2 = uint8_t((m_flags2 | kEntityAlwaysVisible | kEntityPoseOnly) & ~kEntityUpdating);
    JoinUpdatingList(false);
    SetLocalBounds(Vec3{-2.0f, -2.0f, -2.0f}, Vec3{2.0f, 2.0f, 2.0f});
    // A spot past the limit is still a complete entity; it is just absent from the list, so Get
    // never returns it.
    if (g_spotCount >= kMaxSpots) {
        KYV_LOG_ERROR("Too many SpawnSpots on level (maximum allowed '%d')", kMaxSpots);
        return;
    }
    g_spots[g_spotCount++] = this;
}

SpawnSpot::~SpawnSpot() {
    LeaveList();
}

const DataDescHeader* SpawnSpot::GetDataDesc() const {
    return &kSpawnSpotDataDesc;
}

void SpawnSpot::Remove() {
    LeaveList();
    BaseEntity::Remove();
}

// Can run twice for one spot, from Remove and then from the destructor: the second search finds
// nothing and returns. The same holds after ClearList and for a spot that never got a place.
void SpawnSpot::LeaveList() {
    SpawnSpot** end = g_spots + g_spotCount;
    SpawnSpot** found = std::find(g_spots, end, this);
    if (found == end) return;
    // The others keep their order.
    std::copy(found + 1, end, found);
    // With A, B, C, D listed, taking out B gives A, C, D; the stale last slot is nulled and the
    // count becomes 3.
    g_spots[--g_spotCount] = nullptr;
}

Vec3 SpawnSpot::ComputeSpawnDir() {
    switch (m_dirType) {
    case 0:
        return GetDir();
    case 1:
        // Forward is minus the matrix's third row. A random 0 gives an angle of -pi and 16384
        // gives about 0.0001, nearly no turn, so the result is close to (0, 0, -1).
        return -Matrix4::RotationY(float(Rand()) * kRandomTurnScale - kPi).GetRow(2);
    default:
        return Vec3{};
    }
}

bool SpawnSpot::IsSeen() const {
    return IsVisible(kSeenViewMask);
}

bool SpawnSpot::IsBusy() {
    return PhysicsShared_TestSphere(GetWorldPosition(), kBusyRadius, kBusyKinds, kBusyGroupMask, false);
}

int32_t SpawnSpot::GetCount() {
    return g_spotCount;
}

SpawnSpot* SpawnSpot::Get(int32_t index) {
    return index >= 0 && index < g_spotCount ? g_spots[index] : nullptr;
}

void SpawnSpot::SortByName() {
    // Plain byte order: "Spot10" comes before "Spot2". A spot made after the sort is appended at
    // the end, and indices held from before the sort may name other spots.
    std::stable_sort(g_spots, g_spots + g_spotCount, [](const SpawnSpot* a, const SpawnSpot* b) {
        return std::strcmp(a->GetName(), b->GetName()) < 0;
    });
}

// Only forgets the spots and doesn't destroy them; their destructors later find an empty list and
// do nothing.
void SpawnSpot::ClearList() {
    std::fill(g_spots, g_spots + kMaxSpots, nullptr);
    g_spotCount = 0;
}

} // namespace kyv::ai

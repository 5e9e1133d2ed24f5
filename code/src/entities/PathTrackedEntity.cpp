// PathTrackedEntity: the path lookup and the glide between way points.
#include "entities/PathTrackedEntity.h"

#include "core/Log.h"
#include "core/Timer.h"
#include "scene/Scene.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/GameClasses.h"
#include "world/entity/PathObject.h"

namespace kyv::game {

using namespace ai;

namespace {

using PathTrackedDesc = DataDescFor<PathTrackedEntity>;
// m_path has no level key but is saved: SetPath changes it and leaves m_pathName alone, so the id
// is what records a path chosen during play.
constexpr DataDescEntry kPathTrackedEntries[] = {
    PathTrackedDesc::Field(&PathTrackedEntity::m_pathName, "m_pathName", kDescKeyed, "path_name"),
    PathTrackedDesc::Field(&PathTrackedEntity::m_timeBetweenWaypoints, "m_timeBetweenWaypoints", kDescKeyed,
                           "time_between_wp"),
    PathTrackedDesc::Field(&PathTrackedEntity::m_path, "m_path", kDescSaved),
    PathTrackedDesc::Input<&PathTrackedEntity::ActionSetPath>("ActionSetPath", "SetPath"),
};
constinit const DataDescHeader kPathTrackedDataDesc =
    MakeDataDesc(kPathTrackedEntries, "PathTrackedEntity", &g_baseEntityDataDesc);

kyvUnk* CreatePathTrackedEntity() {
    return new PathTrackedEntity();
}

// An entity of the right name but of another class gives null as well, so callers report it with
// the same line as a missing one.
PathObject* FindPath(const char* name) {
    EntityContainer* container = GetEntityContainer();
    BaseEntity* entity = container != nullptr ? container->FindEntityByName(name) : nullptr;
    return KyvCast<PathObject>(entity);
}

} // namespace

ClassInfo& PathTrackedEntity::ClassRecord() {
    static ClassInfo& record = *FindGameClass("PathTrackedEntity");
    return record;
}

PathTrackedEntity* PathTrackedEntity::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<PathTrackedEntity*>(object) : nullptr;
}

PathTrackedEntity::PathTrackedEntity() {
    SetClass(&ClassRecord());
    SetUpdating(false);
}

const DataDescHeader* PathTrackedEntity::GetDataDesc() const {
    return &kPathTrackedDataDesc;
}

bool PathTrackedEntity::PostLoad() {
    if (!BaseEntity::PostLoad()) return false;
    // An empty path_name is no error: the entity loads and stays off the updating list until
    // SetPath gives it a path.
    if (!m_pathName.IsEmpty()) {
        PathObject* path = FindPath(m_pathName.c_str());
        if (path == nullptr) {
            KYV_LOG_ERROR("Can not find path '%s' for PathTrackedEntity '%s'", m_pathName.c_str(), GetName());
            return false;
        }
        // The id is kept instead of the pointer, so that Update can notice when the path has been
        // removed.
        m_path = path->m_id;
        SetUpdating(true);
    }
    // Written so that a time that is not a number takes the floor too.
    if (!(m_timeBetweenWaypoints >= kMinTimeBetweenWaypoints))
        m_timeBetweenWaypoints = kMinTimeBetweenWaypoints;
    // The first leg, from where the entity was placed to point 0, thus takes a full leg time too.
    m_timeLeft = m_timeBetweenWaypoints;
    return true;
}

void PathTrackedEntity::SetPath(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        m_path = EntityId{};
        SetUpdating(false);
        return;
    }
    PathObject* path = FindPath(name);
    if (path == nullptr) {
        KYV_LOG_ERROR("Can not find path '%s' for PathTrackedEntity '%s'", name, GetName());
        SetUpdating(false);
        return;
    }
    m_path = path->m_id;
    // The position is left alone, so the entity glides from where it stands to point 0 of the new
    // path instead of jumping there.
    m_timeLeft = m_timeBetweenWaypoints;
    m_nextPoint = 0;
    SetUpdating(true);
}

void PathTrackedEntity::ActionSetPath(InputData& data) {
    SetPath(data.value.ToString());
}

void PathTrackedEntity::Update() {
    const PathObject* path = KyvCast<PathObject>(EntityId::Get(m_path));
    if (path == nullptr) {
        SetUpdating(false);
        return;
    }
    const int32_t count = path->GetPointCount();
    // Unlike a missing path, a short one keeps the entity on the updating list, so it starts
    // moving once the path has two points.
    if (count < 2) return;
    // The index may not fit the path's present count: with index 4 and 3 points it falls back to
    // 0.
    if (m_nextPoint < 0 || m_nextPoint >= count) m_nextPoint = 0;
    const Scene& scene = GetScene();
    const Vec3 point = scene.WrapPosition(path->GetPointPos(m_nextPoint));
    const float dt = GetGameTimer().GetDelta();
    // The frame outlasts the leg, so the entity lands exactly on the point. The excess is not
    // carried over: with 0.02 left and a delta of 0.05, the next leg still gets its full time.
    if (dt > m_timeLeft) {
        SetPos(point);
        m_timeLeft = m_timeBetweenWaypoints;
        m_nextPoint = (m_nextPoint + 1) % count;
        return;
    }
    const Vec3 here = GetWorldPosition();
    const Vec3 target = scene.WrapNear(point, here);
    // Dividing by the time left, not the leg time, keeps the speed even. With 8 units and 2
    // seconds to go, a delta of 0.5 moves a quarter, 2 units; next, 0.5 of 1.5 seconds moves a
    // third of 6, again 2. The share must be taken before m_timeLeft shrinks, and the test avoids
    // dividing by zero.
    const float share = m_timeLeft > 0.0f ? dt / m_timeLeft : 1.0f;
    m_timeLeft -= dt;
    SetPos(here + (target - here) * share);
}

bool InstallPathTrackedEntityClass() {
    return InstallGameClass("PathTrackedEntity", sizeof(PathTrackedEntity), &CreatePathTrackedEntity, nullptr,
                            nullptr);
}

} // namespace kyv::game

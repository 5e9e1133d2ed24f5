#include "world/vehicles/ObstacleList.h"

namespace kyv::ai {

namespace {
const Matrix4 kIdentity = Matrix4::Identity();
} // namespace

bool Obstacle::AddBox(Obstacle* record, const Vec3& min, const Vec3& max, uint32_t flags) {
    (void)record, (void)min, (void)max, (void)flags;
    return false;
}
const Matrix4& Obstacle::GetTransform(const Obstacle* record) {
    (void)record;
    return kIdentity;
}
bool Obstacle::IsPassableFrom(const Obstacle* record, int32_t box, const Vec3& point) {
    (void)record, (void)box, (void)point;
    return false;
}
Obstacle* ObstacleList::Register(BaseEntity* entity) {
    (void)entity;
    return nullptr;
}
void ObstacleList::Unregister(Obstacle* record) { (void)record; }
int32_t ObstacleList::CollectNear(float radius, const Vec3& point, const BaseEntity* excluded, BaseEntity** out) {
    (void)radius, (void)point, (void)excluded, (void)out;
    return 0;
}
bool ObstacleList::TestSphere(float radius, const Vec3& point, const BaseEntity* excluded, bool hardOnly) {
    (void)radius, (void)point, (void)excluded, (void)hardOnly;
    return false;
}
void ObstacleList::Clear() {}
int32_t ObstacleList::GetCount() { return 0; }
Obstacle* ObstacleList::GetAt(int32_t index) {
    (void)index;
    return nullptr;
}
void TrafficatorsList::Add(BaseEntity* entity) { (void)entity; }
void TrafficatorsList::Remove(BaseEntity* entity) { (void)entity; }
void TrafficatorsList::Update() {}
void TrafficatorsList::Clear() {}
int32_t TrafficatorsList::GetCount() { return 0; }
RoadMap* RoadMap::Get() { return nullptr; }
void RoadMap::AddPath(BaseEntity* path) { (void)path; }
void RoadMap::RemovePath(BaseEntity* path) { (void)path; }
void RoadMap::Clear() {}

} // namespace kyv::ai

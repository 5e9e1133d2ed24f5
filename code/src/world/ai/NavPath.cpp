// The path record all movers share.
#include "world/ai/NavMesh.h"

#include "core/BinaryBuffer.h"

namespace kyv::ai {

void NavPath::PushBack(const Vec3& position, int32_t id, float length, int32_t flags) {
    (void)position;
    (void)id;
    (void)length;
    (void)flags;
}

void NavPath::PopBack() {}

const NavPathPoint& NavPath::GetPrevious() const {
    return m_points[0];
}

void NavPath::Assign(const NavPath& other) {
    *this = other;
}

void NavPath::CopyPoints(const NavPath& other) {
    (void)other;
}

void NavPath::Join(const NavPath& other) {
    (void)other;
}

bool NavPath::GetLinkIds(int32_t& lastId, int32_t& nextId) const {
    lastId = nextId = -1;
    return false;
}

float NavPath::LengthFrom(const Vec3& position) const {
    (void)position;
    return 0.0f;
}

Vec3 NavPath::PointAhead(const Vec3& position, float distance) const {
    (void)distance;
    return position;
}

void NavPath::Write(BinaryBuffer& buffer) const {
    (void)buffer;
}

void NavPath::Read(BinaryBuffer& buffer) {
    (void)buffer;
    Clear();
}

void NavPath::DebugDraw(uint32_t colour) const {
    (void)colour;
}

} // namespace kyv::ai

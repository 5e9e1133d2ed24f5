// BloodSplatDecal: its ray, the decal's frame, size and kind.
#include "entities/BloodSplatDecal.h"

#include <cmath>

#include "core/Rand.h"
#include "physics/PhysicsTraces.h"
#include "render/DebugDraw.h"
#include "world/entity/DataDesc.h"
#include "world/entity/Decal.h"
#include "world/entity/GameClasses.h"

namespace kyv::game {

using namespace ai;

namespace {

// Added under the square root so that a zero vector divides by about 0.000345 instead of zero and
// stays zero.
constexpr float kSplatNormEpsilon = 1.1920929e-7f;
constexpr float kTangentNudge = 0.0001f;
// A draw of 0 gives an angle of -pi and a draw of 32767 gives +pi, once Project has taken off
// kSplatPi.
constexpr float kAnglePerRand = 0.00019175345f;  // 2 pi / 32767
constexpr float kSizePerRand = 3.0518509e-5f;    // 1 / 32767
constexpr float kSplatPi = 3.14159265f;
constexpr uint32_t kSplatHelperColour = 0xFFFF0000u;

using BloodSplatDecalDesc = DataDescFor<BloodSplatDecal>;
constexpr DataDescEntry kBloodSplatDecalEntries[] = {
    BloodSplatDecalDesc::Field(&BloodSplatDecal::m_maxSize, "m_maxSize", kDescKeyed, "max_size"),
    BloodSplatDecalDesc::Field(&BloodSplatDecal::m_projectOnStart, "m_projectOnStart", kDescKeyed,
                               "project_on_start"),
    BloodSplatDecalDesc::Input<&BloodSplatDecal::ActionProject>("ActionProject", "ProjectDecal"),
};
constinit const DataDescHeader kBloodSplatDecalDataDesc =
    MakeDataDesc(kBloodSplatDecalEntries, "BloodSplatDecal", &g_baseEntityDataDesc);

kyvUnk* CreateBloodSplatDecal() { return new BloodSplatDecal(); }

Vec3 SplatNormalised(const Vec3& v) { return v * (1.0f / std::sqrt(Dot(v, v) + kSplatNormEpsilon)); }

} // namespace

ClassInfo& BloodSplatDecal::ClassRecord() {
    // Looked up once, on the first call, and kept; the constructor needs it, so
    // InstallBloodSplatDecalClass has to run before the first marker is made.
    static ClassInfo& record = *FindGameClass("BloodSplatDecal");
    return record;
}

BloodSplatDecal::BloodSplatDecal() {
    SetClass(&ClassRecord());
    // A new marker gets no updates until PostLoad or ActionProject turns them on.
    m_flags2 = uint8_t(m_flags2 & ~kEntityUpdating);
    JoinUpdatingList(false);
}

const DataDescHeader* BloodSplatDecal::GetDataDesc() const { return &kBloodSplatDecalDataDesc; }

bool BloodSplatDecal::PostLoad() {
    SetUpdating(m_projectOnStart);
    return true;
}

void BloodSplatDecal::Update() {
    // The result is ignored on purpose of the one-shot: a ray that hits nothing still uses the
    // marker up.
    Project();
    SetUpdating(false);
    Remove();
}

void BloodSplatDecal::ActionProject(InputData& data) {
    (void)data;
    // Only schedules the work. The ray is cast in the next Update, from wherever the marker stands
    // then.
    SetUpdating(true);
}

// For n = (0, 1, 0) the second vector is (0, 0, 1.0001), u is (1, 0, 0) and the tangent (0, 0, 1).
// Without the nudge, a normal whose y and z are equal would be crossed with itself and give zero.
Vec3 BloodSplatDecal::SurfaceTangent(const Vec3& n) {
    // n crossed with a vector a little off n itself, then back across n.
    const Vec3 u = SplatNormalised(Cross(n, Vec3{n.x, n.z, n.y + kTangentNudge}));
    // The second normalising is needed: for n = (1, 0, 0) the first cross product is so short that
    // the epsilon leaves u about 0.28 long.
    return SplatNormalised(Cross(u, n));
}

bool BloodSplatDecal::Project() {
    const Matrix4& world = GetWorldTransform();
    const Vec3 start = world.GetTranslation();
    TraceResult hit;
    TraceLine(&TraceFilterNone::Instance(), start, start + world.GetRow(2) * kRayLength, hit, kRayKinds, kRayMask);
    if (hit.m_hits == 0 || hit.m_entity == nullptr) return false;

    const Vec3 n = hit.m_normal;
    // The random draws come in this order: angle, size, kind.
    const float angle = float(Rand()) * kAnglePerRand - kSplatPi;
    // Turning about n keeps the tangent in the surface's plane.
    const Vec3 tangent = Quat::FromAxisAngle(n, angle).RotateVector(SurfaceTangent(n));
    // With m_maxSize 2, a draw of 0 gives size 1 and a draw of 32767 gives size 2.
    const float size = m_maxSize * 0.5f * (1.0f + float(Rand()) * kSizePerRand);
    Decal decal(kDecalNames[Rand() % 3]);
    const int32_t bone = hit.m_entity->GetBoneOfPhysicsObject(hit.m_object);
    hit.m_entity->AddDecal(&decal, hit.m_point, n, tangent, size, bone);
    return true;
}

void BloodSplatDecal::DrawDebug() {
    const Matrix4& world = GetWorldTransform();
    const Vec3 start = world.GetTranslation();
    rend::DebugDrawSegment(start, start + world.GetRow(2), kSplatHelperColour);
}

bool InstallBloodSplatDecalClass() {
    return InstallGameClass("BloodSplatDecal", sizeof(BloodSplatDecal), &CreateBloodSplatDecal, nullptr, nullptr);
}

} // namespace kyv::game

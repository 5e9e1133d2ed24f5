// The soldier's leg IK: the model's legs, the ground trace under each ankle,
// the two-bone solve in the hip's parent space and the record's save image.
//
// Matrices are row vectors (world = local x parent world). The solve works
// in the space of the hip's parent bone, with every position taken there, so
// that the answers are local matrices: the hip turns about its own place,
// the knee keeps its offset in the hip's frame (the thigh's length) and the
// ankle its offset in the knee's frame (the shin's length); only rotations
// change. The toe keeps its local matrix and so follows the foot.
#include "creatures/classes/SoldierLegIK.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "physics/PhysicsTraces.h"
#include "render/RenderModel.h"
#include "world/entity/BaseEntity.h"

#define SOLDIER_LEG_IK_LOG(level, ...) ::kyv::LogPrint("Pelnor/SoldierLegIK", __LINE__, level, __VA_ARGS__)

namespace kyv::game {

namespace {

// Bodies of every kind (static ones and the others) are ground.
constexpr uint32_t kLegIKTraceKinds = 3u;
// The reach is pulled in this far short of a straight leg.
constexpr float kLegIKReachMargin = 0.0001f;
// Shorter bones or reaches than this have no direction.
constexpr float kLegIKMinLength = 1e-5f;

Cvar g_ikLeg("ik_leg", "0", "Soldiers stand their feet on the ground", CVAR_NOSAVE);

// The rotation (row vectors) that turns unit vector from onto unit vector
// to by the shortest arc: about their normalised cross product by the angle
// between them. Opposite vectors turn half a turn about an axis across them.
Matrix4 LegIKShortestArc(const Vec3& from, const Vec3& to) {
    const float cosine = std::clamp(Dot(from, to), -1.0f, 1.0f);
    Vec3 axis = Cross(from, to);
    const float sine = axis.Length();
    if (sine < 1e-6f) {
        if (cosine > 0.0f) return Matrix4::Identity();
        axis = Cross(from, std::fabs(from.x) < 0.9f ? Vec3{1.0f, 0.0f, 0.0f} : Vec3{0.0f, 1.0f, 0.0f});
    }
    return Matrix4::FromAxisAngle(axis.GetNormalized(), std::acos(cosine));
}

// The 3x3 part of a matrix (row 3 the identity's).
Matrix4 LegIKRotationOf(const Matrix4& m) {
    Matrix4 r = m;
    r.SetTranslation(Vec3{});
    return r;
}

// The local matrix whose frame turns by rotation (given in the bone's parent
// frame, row vectors) and keeps its place. The frame's axes are made
// orthonormal again (handedness kept): a pose that is adapted frame after
// frame without an animation in between feeds its rounding back, and the
// transposes taken as inverses would let it grow until the bones collapse.
Matrix4 LegIKTurned(const Matrix4& local, const Matrix4& rotation) {
    const Matrix4 turned = LegIKRotationOf(local) * rotation;
    const Vec3 x = turned.GetRow(0).GetNormalized();
    const Vec3 y = (turned.GetRow(1) - x * Dot(x, turned.GetRow(1))).GetNormalized();
    const Vec3 z = Cross(x, y);
    Matrix4 r = Matrix4::FromAxes(x, y, Dot(z, turned.GetRow(2)) < 0.0f ? -z : z);
    r.SetTranslation(local.GetTranslation());
    return r;
}

// A rotation given in the parent space, seen from the frame whose rotation
// (relative to the parent space) is frame: frame x rotation x frameᵀ.
Matrix4 LegIKInFrame(const Matrix4& rotation, const Matrix4& frame) {
    return frame * rotation * frame.Transpose();
}

// A unit vector across axis (unit): the part of direction across it, else
// of the first fallback with a part across it.
Vec3 LegIKAcross(const Vec3& axis, const Vec3& direction, const Vec3& fallbackA, const Vec3& fallbackB) {
    for (const Vec3& candidate : {direction, fallbackA, fallbackB}) {
        const Vec3 across = candidate - axis * Dot(candidate, axis);
        if (across.LengthSquared() > 1e-8f) return across.GetNormalized();
    }
    return Vec3{};
}

// A whole decimal number with optional blanks round it; false for anything
// else or a value past max.
bool LegIKParseIndex(const char* text, int32_t max, int32_t& out) {
    if (text == nullptr) return false;
    while (*text == ' ' || *text == '\t') ++text;
    if (*text < '0' || *text > '9') return false;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > max) return false;
    }
    while (*text == ' ' || *text == '\t') ++text;
    if (*text != '\0') return false;
    out = int32_t(value);
    return true;
}

} // namespace

Cvar& IkLegCvar() {
    return g_ikLeg;
}

// --- The model's legs ------------------------------------------------------------

void SoldierLegIK::SetFromModel(const RenderModel* model) {
    *this = SoldierLegIK{};
    if (model == nullptr) return;
    const uint32_t legCount = std::min<uint32_t>(model->legCount, uint32_t(kMaxLegs));
    for (uint32_t i = 0; i < legCount; ++i) {
        const ModelLeg& leg = model->legs[i];
        legs[count][kHip] = leg.hip;
        legs[count][kKnee] = leg.knee;
        legs[count][kAnkle] = leg.foot;
        legs[count][kToe] = leg.toe;
        enabled[count] = 1;
        ++count;
    }
}

void SoldierLegIK::SetEnabled(int32_t leg, bool on) {
    if (leg < 0 || leg >= count) return;
    enabled[leg] = on ? 1 : 0;
}

void SoldierLegIK::SetEnabledFromText(const char* text, bool on) {
    int32_t leg = 0;
    if (count <= 0 || !LegIKParseIndex(text, count - 1, leg)) return;
    SetEnabled(leg, on);
}

// --- The solve -------------------------------------------------------------------

void SoldierLegIK::Update(ai::BaseEntity& soldier, uint32_t clipMask) {
    for (int32_t i = 0; i < count; ++i) {
        Matrix4 solved[4];
        if (!SolveLeg(solved, i, soldier, clipMask)) continue;
        for (int32_t b = 0; b < 4; ++b) soldier.SetBoneLocalTransform(legs[i][b], solved[b]);
    }
}

bool SoldierLegIK::SolveLeg(Matrix4 out[4], int32_t leg, ai::BaseEntity& soldier, uint32_t clipMask) const {
    if (leg < 0 || leg >= count || IkLegCvar().GetInt() == 0) return false;
    const int32_t* bones = legs[leg];
    // A leg over bones the soldier's skeleton does not have stays as it is.
    for (int32_t b = 0; b < 4; ++b)
        if (bones[b] < 0 || bones[b] >= soldier.m_boneCount) return false;

    const Vec3 hip = soldier.GetBoneWorldTransform(bones[kHip]).GetTranslation();
    const Vec3 knee = soldier.GetBoneWorldTransform(bones[kKnee]).GetTranslation();
    const Vec3 ankle = soldier.GetBoneWorldTransform(bones[kAnkle]).GetTranslation();
    const float toeHeight = soldier.GetBoneWorldTransform(bones[kToe]).GetTranslation().y;
    if (!IsFinite(hip) || !IsFinite(knee) || !IsFinite(ankle) || !std::isfinite(toeHeight)) return false;

    // The ground from a little above the ankle to a metre below it.
    const TraceFilterIgnoreEntity filter(&soldier);
    TraceResult ground;
    TraceLine(&filter, ankle + Vec3{0.0f, kTraceAbove, 0.0f}, ankle - Vec3{0.0f, kTraceBelow, 0.0f}, ground,
              kLegIKTraceKinds, clipMask);
    if (ground.m_hits == 0) return false;

    // The ankle stands as high over the ground as it stands over the toe.
    float targetHeight = ground.m_point.y;
    if (toeHeight < ankle.y) targetHeight += ankle.y - toeHeight;
    const Vec3 normal = ground.m_normal.GetNormalized();
    if (normal.y < kMinGroundCos) return false;
    if (enabled[leg] == 0 && !(ankle.y < targetHeight)) return false;

    // Everything from here on in the hip's parent space, the hip the origin.
    const Matrix4& parentWorld = soldier.GetBoneWorldTransform(soldier.GetBoneParent(bones[kHip]));
    const Matrix4 toParent = parentWorld.InverseRigid();
    const Vec3 kneeRel = toParent.TransformVector(knee - hip);
    const Vec3 ankleRel = toParent.TransformVector(ankle - hip);
    Vec3 target = toParent.TransformVector(Vec3{ground.m_point.x, targetHeight, ground.m_point.z} - hip);
    const Vec3 groundNormal = toParent.TransformVector(normal);

    const float thigh = kneeRel.Length();
    const float shin = (ankleRel - kneeRel).Length();
    if (thigh < kLegIKMinLength || shin < kLegIKMinLength) return false;
    float reach = target.Length();
    const float longest = thigh + shin - kLegIKReachMargin;
    if (reach > longest) {
        target = target * (longest / reach);
        reach = longest;
    }
    if (reach < kLegIKMinLength || reach < std::fabs(thigh - shin)) return false;

    // The knee on the circle where the thigh's sphere round the hip meets the
    // shin's round the target, on the side the knee points to now (forward,
    // then up, for a leg that is straight). The radius is exact: the side
    // comes from the knee, not from the circle, so a leg at full stretch
    // needs no slack, and any would leave the ankle short of the target.
    const Vec3 axis = target * (1.0f / reach);
    const float fromTarget = (shin * shin - thigh * thigh + reach * reach) / (2.0f * reach);
    const float radius = std::sqrt(std::max(0.0f, shin * shin - fromTarget * fromTarget));
    const Matrix4& soldierWorld = soldier.GetWorldTransform();
    const Vec3 forward = toParent.TransformVector(-soldierWorld.GetRow(2));
    const Vec3 up = toParent.TransformVector(soldierWorld.GetRow(1));
    const Vec3 bend = LegIKAcross(axis, kneeRel, forward, up);
    if (bend.IsZero()) return false;
    const Vec3 newKnee = axis * (reach - fromTarget) + bend * radius;

    // The hip turns the thigh onto the new knee; the knee stays a thigh's
    // length from the hip.
    const Vec3 thighDir = newKnee.GetNormalized();
    const Matrix4 hipTurn = LegIKShortestArc(kneeRel * (1.0f / thigh), thighDir);
    const Matrix4& hipLocal = soldier.GetBoneLocalTransform(bones[kHip]);
    out[kHip] = LegIKTurned(hipLocal, hipTurn);
    const Matrix4 hipFrame = LegIKRotationOf(out[kHip]);

    // The knee turns the shin (as the hip left it) onto the target.
    const Vec3 kneeAt = thighDir * thigh;
    const Vec3 shinNow = hipTurn.TransformVector((ankleRel - kneeRel) * (1.0f / shin));
    const Vec3 shinDir = (target - kneeAt).GetNormalized();
    const Matrix4 kneeTurn = LegIKShortestArc(shinNow, shinDir);
    const Matrix4& kneeLocal = soldier.GetBoneLocalTransform(bones[kKnee]);
    out[kKnee] = LegIKTurned(kneeLocal, LegIKInFrame(kneeTurn, hipFrame));
    const Matrix4 kneeFrame = LegIKRotationOf(out[kKnee]) * hipFrame;

    // The foot turns its up axis (as the leg now holds it) onto the ground's
    // normal.
    const Matrix4& ankleLocal = soldier.GetBoneLocalTransform(bones[kAnkle]);
    const Vec3 footUp = (LegIKRotationOf(ankleLocal) * kneeFrame).GetRow(1).GetNormalized();
    const Matrix4 footTurn = LegIKShortestArc(footUp, groundNormal);
    out[kAnkle] = LegIKTurned(ankleLocal, LegIKInFrame(footTurn, kneeFrame));
    out[kToe] = soldier.GetBoneLocalTransform(bones[kToe]);
    return true;
}

// --- Save image ------------------------------------------------------------------

bool SoldierLegIK::Save(BinaryBuffer& image) const {
    assert(count >= 0 && count <= kMaxLegs); // SetFromModel and Restore keep it there
    bool written = image.WriteValue(count);
    for (int32_t i = 0; i < count && written; ++i) {
        written = image.WriteByte(enabled[i]);
        for (int32_t b = 0; b < 4 && written; ++b) written = image.WriteValue(legs[i][b]);
    }
    return written;
}

bool SoldierLegIK::Restore(BinaryBuffer& image, int32_t boneCount) {
    int32_t legCount = 0;
    if (!image.ReadValue(legCount)) return false;
    if (legCount < 0 || legCount > kMaxLegs) {
        SOLDIER_LEG_IK_LOG(LOG_ERROR, "SoldierLegIK::Restore: %d legs, at most %d; the record is kept",
                           legCount, kMaxLegs);
        return false;
    }
    if (image.GetRemaining() < uint32_t(legCount) * kLegSaveSize) return false;
    SoldierLegIK read;
    read.count = legCount;
    for (int32_t i = 0; i < legCount; ++i) {
        image.ReadByte(read.enabled[i]);
        bool inside = true;
        for (int32_t b = 0; b < 4; ++b) {
            image.ReadValue(read.legs[i][b]);
            inside = inside && read.legs[i][b] >= 0 && read.legs[i][b] < boneCount;
        }
        if (inside) continue;
        SOLDIER_LEG_IK_LOG(LOG_WARNING,
                           "SoldierLegIK::Restore: leg %d names bones %d %d %d %d, outside the %d of the "
                           "skeleton; the leg is off",
                           i, read.legs[i][kHip], read.legs[i][kKnee], read.legs[i][kAnkle],
                           read.legs[i][kToe], boneCount);
        read.enabled[i] = 0;
        for (int32_t b = 0; b < 4; ++b) read.legs[i][b] = -1;
    }
    *this = read;
    return true;
}

bool SoldierLegIKSerializer::Save(const ai::DataDescContext<ai::BaseEntity>& context,
                                  BinaryBuffer& image) const {
    return static_cast<const SoldierLegIK*>(context.member)->Save(image);
}

bool SoldierLegIKSerializer::Restore(const ai::DataDescContext<ai::BaseEntity>& context,
                                     BinaryBuffer& image) const {
    // The model comes back before the members: its skeleton bounds the bones.
    const RenderModel* model = context.object->GetModel();
    const int32_t boneCount = model != nullptr ? int32_t(model->skeleton.BoneCount()) : 0;
    return static_cast<SoldierLegIK*>(context.member)->Restore(image, boneCount);
}

constinit const SoldierLegIKSerializer g_soldierLegIKSerializer;

} // namespace kyv::game

// Projector: its keys and bounds, its texture, its frame registration and
// its saved state.
#include "entities/Projector.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/TextConversions.h"
#include "render/DebugDraw.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "scene/Scene.h"
#include "script/ScriptDict.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/Variant.h"
#include "world/entity/XmlAttributes.h"

namespace kyv::game {

using namespace ai;

namespace {

// Turns the entity's pose, field of view and size into a perspective frustum and hands it to the
// scene with a texture. Spawn reads and bounds the definition's values, Load may replace the
// texture, and PostLoad derives the local box from the result. UpdateModelIfVisible then registers
// the projector again for each frame in which it is seen, so a change to a member shows at the
// next registration. The box is stored, not derived on demand, so code that changes the geometry
// has to call ComputeBounds afterwards.
constexpr const char* kDefaultTexture = "textures/effects/projectors/gk_spotlight_lg";
constexpr float kFovDegreesToRadians = 0.017453292f;
// In radians the limits are about 0.436 and 2.880. Half of either stays below a quarter turn, so
// tan(fov / 2) is positive and finite, as ComputeBounds and ApexDistance need.
constexpr float kMinFov = 25.0f * kFovDegreesToRadians;
constexpr float kMaxFov = 165.0f * kFovDegreesToRadians;
constexpr float kMinNear = 0.01f;
constexpr uint32_t kTextureLoadFlags = 2;
constexpr uint32_t kDebugColour = 0xFFFF00FFu;
// The view bits a drawn entity answers to (the base's drawing mask).
constexpr uint32_t kSeenViewMask = 0x01F7FFFFu;

using ProjectorDesc = DataDescFor<Projector>;
// The colour is keyed "base_color" here, while Spawn reads it from the definition as "color". The
// fov entry binds m_fov itself, which is held in radians.
constexpr DataDescEntry kProjectorEntries[] = {
    ProjectorDesc::Field(&Projector::m_fov, "m_fov", kDescKeyed, "fov"),
    ProjectorDesc::Field(&Projector::m_farDist, "m_farDist", kDescKeyed, "far_dist"),
    ProjectorDesc::Field(&Projector::m_nearDist, "m_nearDist", kDescKeyed, "near_dist"),
    ProjectorDesc::Field(&Projector::m_width, "m_width", kDescKeyed, "width"),
    ProjectorDesc::Field(&Projector::m_height, "m_height", kDescKeyed, "height"),
    ProjectorDesc::Field(&Projector::m_enabled, "m_enabled", kDescKeyed, "enabled"),
    ProjectorDesc::Field<uint32_t>(&Projector::m_color, "m_color", kDescKeyed, "base_color"),
    ProjectorDesc::Input<&Projector::ActionTurnOn>("ActionTurnOn", "TurnOnLight"),
    ProjectorDesc::Input<&Projector::ActionTurnOff>("ActionTurnOff", "TurnOffLight"),
    ProjectorDesc::Input<&Projector::ActionToggle>("ActionToggle", "ToggleLight"),
};
constinit const DataDescHeader kProjectorDataDesc =
    MakeDataDesc(kProjectorEntries, "Projector", &g_baseEntityDataDesc);

kyvUnk* CreateProjector() { return new Projector(); }

// lo .. hi; below lo, and not a number, gives lo.
float Bounded(float value, float lo, float hi) {
    // The negated test is what catches NaN, for which every ordered comparison is false. Written
    // as value < lo, it would let NaN through to the next line, which would return hi.
    if (!(value >= lo)) return lo;
    return value < hi ? value : hi;
}

// These are the keys of the five members that ComputeBounds reads; a new member used there needs
// its key here too.
bool IsGeometryKey(const char* key) {
    for (const char* name : {"near_dist", "far_dist", "fov", "width", "height"})
        if (StrCmp(key, name) == 0) return true;
    return false;
}

} // namespace

ClassInfo& Projector::ClassRecord() {
    // Looked up on the first call and kept; the constructor calls this, so the class must be
    // registered before any projector is created.
    static ClassInfo& record = *FindGameClass("Projector");
    return record;
}

Projector* Projector::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Projector*>(object) : nullptr;
}

Projector::Projector() {
    SetClass(&ClassRecord());
    m_color = 0xFFFFFFFFu;
    m_flags2 = uint8_t((m_flags2 | kEntityPoseOnly) & ~kEntityUpdating);
    JoinUpdatingList(false);
}

// Assigning null gives back the counted reference.
Projector::~Projector() { rend::AssignTexture(m_texture, nullptr); }

const DataDescHeader* Projector::GetDataDesc() const { return &kProjectorDataDesc; }

// --- Texture and bounds ------------------------------------------------------------

void Projector::LoadProjectedTexture(const char* name) {
    HoldTexture(rend::LoadTexture(name != nullptr ? name : "", kTextureLoadFlags));
}

void Projector::HoldTexture(rend::Texture* texture) {
    rend::AssignTexture(m_texture, texture);
    if (m_texture == nullptr) return;
    // Clamping keeps the picture from repeating where coordinates leave the 0 to 1 range. The
    // options are set on the texture object, not on this entity.
    rend::Texture::SetSamplerOption(m_texture, rend::SAMPOPT_AddressU, rend::TADDR_Clamp);
    rend::Texture::SetSamplerOption(m_texture, rend::SAMPOPT_AddressV, rend::TADDR_Clamp);
}

const char* Projector::GetTextureName() const {
    // The pointer refers to the map's own string, so it must not be kept across a change of
    // texture.
    return m_texture != nullptr && m_texture->map != nullptr ? m_texture->map->name.c_str() : "";
}

void Projector::ComputeBounds() {
    // The half height at the far end, measured from the apex: tan(fov / 2) x (f + far), where
    // tan(fov / 2) x f is just the height. With fov 0.5, far 10 and height 0.5 it is 0.2553 x 10 +
    // 0.5, about 3.05.
    const float a = std::tan(m_fov * 0.5f) * m_farDist + m_height;
    const float r = m_width / m_height;
    SetLocalBounds(Vec3{-r * a, m_nearDist, -a}, Vec3{r * a, m_farDist, a});
}

// The rotation stands on the left, so it acts in the entity's local space and leaves the world
// translation untouched.
Matrix4 Projector::FrustumAxes() { return Matrix4::RotationX(-kPi * 0.5f) * GetWorldTransform(); }

// With height 0.5 and fov 0.5 this gives 0.5 / 0.2553, about 1.96 units. A narrower angle moves
// the apex further back.
float Projector::ApexDistance() const { return m_height / std::tan(m_fov * 0.5f); }

Vec3 Projector::Apex() {
    const Matrix4 axes = FrustumAxes();
    return axes.GetTranslation() - axes.GetRow(2) * ApexDistance();
}

// True when the entity is not hidden and IsVisible accepts the mask. Registration and the debug
// view share this test.
bool Projector::IsSeenThisFrame() const {
    return (m_flags & kEntityHidden) == 0 && IsVisible(kSeenViewMask);
}

// --- Inputs -----------------------------------------------------------------------------

void Projector::ActionTurnOn(InputData& data) {
    (void)data;
    // Only the flag changes here; UpdateModelIfVisible reads it when it next runs.
    m_enabled = true;
}

void Projector::ActionTurnOff(InputData& data) {
    (void)data;
    m_enabled = false;
}

void Projector::ActionToggle(InputData& data) {
    (void)data;
    m_enabled = !m_enabled;
}

// --- Spawn, scene attributes, save image ---------------------------------------------

void Projector::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
    const char* texture = kDefaultTexture;
    if (defTable.IsValid()) {
        // A member is overwritten only when its key is found, so a missing key keeps the earlier
        // value.
        float value = 0.0f;
        if (defTable.GetFloat("near_dist", value)) m_nearDist = value;
        if (defTable.GetFloat("far_dist", value)) m_farDist = value;
        if (defTable.GetFloat("fov", value)) m_fov = value * kFovDegreesToRadians;
        if (defTable.GetFloat("width", value)) m_width = value;
        if (defTable.GetFloat("height", value)) m_height = value;
        const char* text = nullptr;
        // A missing colour is no error. One that cannot be parsed is logged and spawning goes on.
        if (defTable.GetString("color", text) && !ParseColor(text, m_color)) {
            const char* defName = GetDefName();
            KYV_LOG_ERROR("'%s': Can't read color", defName != nullptr ? defName : "");
        }
        if (defTable.GetString("texture", text) && text != nullptr) texture = text;
    }
    // Near is bounded before far because it is far's lower limit: near 5 with far 2 ends as 5 and
    // 5. This also runs without a valid table, so the default near of 0 becomes 0.01.
    m_nearDist = Bounded(m_nearDist, kMinNear, FLT_MAX);
    m_farDist = Bounded(m_farDist, m_nearDist, FLT_MAX);
    m_fov = Bounded(m_fov, kMinFov, kMaxFov);
    LoadProjectedTexture(texture);
}

bool Projector::Load(const xml::Node& node) {
    if (!BaseEntity::Load(node)) return false;
    // Without the attribute the texture already held stays.
    if (const char* texture = GetXmlAttribute(node, "texture")) LoadProjectedTexture(texture);
    return true;
}

bool Projector::Save(xml::Node& node) {
    if (!BaseEntity::Save(node)) return false;
    const char* defTexture = m_def != nullptr ? m_def->GetText("texture") : nullptr;
    // Held names are normalised: the definition's is compared the same way.
    const PathString wanted = rend::NormalizeTextureName(defTexture != nullptr ? defTexture : "");
    const char* held = GetTextureName();
    // Leaving the attribute out means that loading the node again does not override the
    // definition's texture.
    if (StrCmp(held, wanted.c_str()) == 0) return true;
    return SetXmlAttribute(node, "texture", held);
}

bool Projector::PostLoad() {
    const bool loaded = BaseEntity::PostLoad();
    // The box depends on all the geometry members, so it is derived here, after the steps that set
    // them, and not in Spawn or Load.
    if (loaded) ComputeBounds();
    return loaded;
}

bool Projector::SaveState(BinaryBuffer& image) {
    const bool written = BaseEntity::SaveState(image);
    // The name is written first and the base's result tested second, so the string goes into the
    // image even when the base reported a failure.
    return image.WriteString(GetTextureName()) && written;
}

bool Projector::RestoreState(BinaryBuffer& image) {
    bool whole = BaseEntity::RestoreState(image);
    int32_t length = 0;
    std::string name;
    // The length is checked for sign, limit and remaining bytes before anything is allocated or
    // read. A length of 300 exceeds 251, so the restore returns false and the held texture stays.
    if (whole && image.ReadValue(length) && length >= 0 && uint32_t(length) <= kMaxTextureName &&
        uint32_t(length) <= image.GetRemaining()) {
        name.resize(size_t(length));
        whole = image.Read(name.data(), uint32_t(length));
        // A projector saved without a texture comes back without one.
        if (whole && name.empty()) HoldTexture(nullptr);
        else if (whole) LoadProjectedTexture(name.c_str());
    } else {
        whole = false;
    }
    // Runs on failure as well, so that the box matches whatever the geometry members hold by now.
    ComputeBounds();
    return whole;
}

// --- Frame registration and debug view -----------------------------------------------

void Projector::UpdateModelIfVisible() {
    if (!IsSeenThisFrame() || !m_enabled || m_texture == nullptr) return;
    const Matrix4 axes = FrustumAxes();
    const float apexDistance = ApexDistance();
    // The same sum as Apex(), written out because the axes and the distance are needed again
    // below.
    const Vec3 apex = axes.GetTranslation() - axes.GetRow(2) * apexDistance;
    // The scene takes the axes as columns.
    GetScene().AddProjector(m_texture, axes.Transpose(), apex, m_fov, m_width / m_height,
                            apexDistance + m_nearDist, apexDistance + m_farDist, m_color);
}

void Projector::DrawDebug() {
    // Neither m_enabled nor the texture is tested, so a projector that is switched off still shows
    // its frustum.
    if (!IsSeenThisFrame()) return;
    Matrix4 axes = FrustumAxes();
    rend::DebugDrawAxes(axes);
    const float apexDistance = ApexDistance();
    // The axes are drawn at the entity first; only then is the matrix moved back to the apex,
    // where the frustum starts.
    axes.SetTranslation(axes.GetTranslation() - axes.GetRow(2) * apexDistance);
    rend::DebugDrawFrustum(axes, m_fov, m_width / m_height, apexDistance + m_nearDist, apexDistance + m_farDist,
                           kDebugColour);
}

// --- Properties -------------------------------------------------------------------------

bool Projector::SetProperty(const char* key, const char* text) {
    if (key == nullptr) return false;
    // The texture has no descriptor entry, so it is handled before the base sees the key. The
    // result is true even when the load leaves no texture.
    if (StrCmp(key, "texture") == 0) {
        LoadProjectedTexture(text != nullptr ? text : "");
        return true;
    }
    if (IsGeometryKey(key)) {
        const bool set = BaseEntity::SetProperty(key, text);
        // The base writes the member, so the box can only be derived after that call.
        ComputeBounds();
        return set;
    }
    return BaseEntity::SetProperty(key, text);
}

bool Projector::GetProperty(const char* key, Variant& out) {
    // Without a held texture the key goes on to the base, as does a null key.
    if (key != nullptr && StrCmp(key, "texture") == 0 && m_texture != nullptr) {
        out.SetString(GetTextureName());
        return true;
    }
    return BaseEntity::GetProperty(key, out);
}

bool InstallProjectorClass() {
    return InstallGameClass("Projector", sizeof(Projector), &CreateProjector, nullptr, nullptr);
}

} // namespace kyv::game

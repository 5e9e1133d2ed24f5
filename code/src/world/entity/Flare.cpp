// The Flare entity: its definition keys, scene attributes, saved state,
// inputs and debug view over its two flare records.
#include "world/entity/Flare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/TextConversions.h"
#include "render/DebugDraw.h"
#include "render/RenderDevice.h"
#include "render/TextureManager.h"
#include "scene/Scene.h"
#include "script/ScriptDict.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/Variant.h"
#include "world/entity/XmlAttributes.h"

namespace kyv::ai {

namespace {

// The attributes that belong to the records rather than to the base. Load and the property calls
// go by this list, but Spawn and Save name their keys one by one, and FlareInstance has to know a
// new key in ReadParam and GetParam.
constexpr const char* kFlareKeys[] = {"base_size", "size_warp", "occl_size",
                                      "vis_angle", "texture",   "base_color"};
constexpr float kFlareDefaultBaseSize = 1.0f;
constexpr float kFlareDefaultSizeWarp = 0.2f;
constexpr float kFlareDefaultOcclusionSize = 1.0f;
constexpr float kFlareDefaultAngle = 180.0f;
constexpr float kFlareAttributeTolerance = 0.001f;
constexpr float kFlareBoundsScale = 1.1f;
constexpr int32_t kFlareConeSegments = 16;
constexpr float kFlareEntityPi = 3.14159265358979f;

using FlareDesc = DataDescFor<Flare>;
constexpr DataDescEntry kFlareEntries[] = {
    FlareDesc::Field(&Flare::m_startDisabled, "m_startDisabled", kDescKeyed, "start_disabled"),
    FlareDesc::Input<&Flare::ActionEnable>("ActionEnable", "Enable"),
    FlareDesc::Input<&Flare::ActionDisable>("ActionDisable", "Disable"),
};
constinit const DataDescHeader kFlareDataDesc = MakeDataDesc(kFlareEntries, "Flare", &g_baseEntityDataDesc);

bool IsFlareKey(const char* key) {
    for (const char* name : kFlareKeys)
        if (StrCmp(key, name) == 0) return true;
    return false;
}

// A texture name as the table keeps it: normalised, extension cut.
FixedString<251> FlareTableName(const char* name) {
    // Cuts the name the way FlareInstance::SetTexture does, because Save compares the result with
    // a table name; the two must change together. "fx\glow.dds" gives "fx\glow", while the dot in
    // "fx.v2\glow" stays.
    FixedString<251> path(name != nullptr ? name : "");
    path.NormalizePath();
    const char* chars = path.c_str();
    const char* dot = std::strrchr(chars, '.');
    const char* separator = std::strrchr(chars, '\\');
    if (dot != nullptr && (separator == nullptr || dot > separator)) return FixedString<251>(chars, dot);
    return path;
}

} // namespace

KYV_IMPLEMENT_CLASS(Flare, kyv::ai::BaseEntity, kyv::kNoScriptExports)

Flare* Flare::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Flare*>(object) : nullptr;
}

Flare::Flare() {
    SetClass(&s_classInfo);
    // A record draws for one view set only, so record 0 serves set 0 and record 1 serves set 1.
    for (int32_t i = 0; i < kInstances; ++i) m_instances[i].m_viewSet = uint8_t(i);
}

Flare::~Flare() {
    for (FlareInstance& instance : m_instances) instance.Release();
}

const DataDescHeader* Flare::GetDataDesc() const {
    return &kFlareDataDesc;
}

void Flare::SetEnabled(bool enabled) {
    // Switching off does not hide the flare at once: Draw sets the target to 0 and goes on drawing
    // until the fade falls below 0.01.
    for (FlareInstance& instance : m_instances) instance.m_enabled = enabled;
}

void Flare::ActionEnable(InputData& data) {
    (void)data;
    SetEnabled(true);
}

void Flare::ActionDisable(InputData& data) {
    (void)data;
    SetEnabled(false);
}

// --- Spawn and update -----------------------------------------------------------------

void Flare::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
    // Update moves the fade and the age of the queries; without it the visibility would stand
    // still.
    SetUpdating(true);
    float baseSize = kFlareDefaultBaseSize, sizeWarp = kFlareDefaultSizeWarp,
          occlusion = kFlareDefaultOcclusionSize;
    float angle = kFlareDefaultAngle;
    uint32_t colour = 0xFFFFFFFFu;
    const char* texture = nullptr;
    if (defTable.IsValid()) {
        baseSize = defTable.GetFloatDef("base_size", kFlareDefaultBaseSize);
        sizeWarp = defTable.GetFloatDef("size_warp", kFlareDefaultSizeWarp);
        occlusion = defTable.GetFloatDef("occl_size", kFlareDefaultOcclusionSize);
        angle = defTable.GetFloatDef("vis_angle", kFlareDefaultAngle);
        texture = defTable.GetStringDef("texture", nullptr);
        const char* text = nullptr;
        // A missing key keeps white without a message; only a value that is there but can't be
        // read is logged, and white is then set again whatever ParseColor left behind.
        if (defTable.GetString("base_color", text) && !ParseColor(text != nullptr ? text : "", colour)) {
            colour = 0xFFFFFFFFu;
            const char* defName = GetDefName();
            KYV_LOG_ERROR("'%s': Can't read color", defName != nullptr ? defName : "");
        }
    }
    // The records keep the cosine so that Draw can compare it with a dot product: 60 degrees gives
    // 0.5, and the default 180 gives -1, which turns the cone test off.
    const float cosine = std::cos(angle * kFlareEntityPi / 180.0f);
    for (FlareInstance& instance : m_instances) {
        instance.m_baseSize = baseSize;
        instance.m_sizeWarp = sizeWarp;
        instance.m_occlusionSize = occlusion;
        instance.m_visibilityCos = cosine;
        instance.m_color = colour;
        // Without a name the records keep the texture slot they have.
        if (!StrIsEmpty(texture)) instance.SetTexture(texture);
    }
    const float half = kFlareBoundsScale * occlusion;
    SetLocalBounds(Vec3{-half, -half, -half}, Vec3{half, half, half});
}

void Flare::Precache() {
    const char* texture = m_def != nullptr ? m_def->GetText("texture") : nullptr;
    if (!StrIsEmpty(texture) && rend::Globals().device != nullptr) rend::PreloadTexMap(texture);
}

void Flare::Update() {
    for (FlareInstance& instance : m_instances) instance.UpdateFade();
}

void Flare::UpdateModelIfVisible() {
    BaseEntity::UpdateModelIfVisible();
    if (IsRemoved() || (m_flags & kEntityHidden) != 0) return;
    const Matrix4 world = GetWorldTransform();
    for (FlareInstance& instance : m_instances) instance.Draw(world, m_sceneItem);
}

// --- Scene attributes -----------------------------------------------------------------

bool Flare::Load(const xml::Node& node) {
    if (!BaseEntity::Load(node)) return false;
    for (const char* key : kFlareKeys) {
        const char* text = GetXmlAttribute(node, key);
        // An absent attribute leaves the value the record already has. ReadParam's result is not
        // used, so text it can't read does not fail the load.
        if (text == nullptr) continue;
        for (FlareInstance& instance : m_instances) instance.ReadParam(text, key);
    }
    return true;
}

bool Flare::Save(xml::Node& node) {
    if (!BaseEntity::Save(node)) return false;
    const FlareInstance& first = m_instances[0];
    const ScriptDict* def = m_def != nullptr ? &m_def->m_table : nullptr;
    bool written = true;
    char text[64];
    // Leaves out a value within 0.001 of the definition's: with 0.2 there, 0.2005 is skipped and
    // 0.21 is written as "0.21000". A key the definition lacks is written even at its default.
    auto saveFloat = [&](const char* key, float value) {
        float defValue = 0.0f;
        if (def != nullptr && def->GetFloat(key, defValue) &&
            std::fabs(defValue - value) <= kFlareAttributeTolerance)
            return;
        std::snprintf(text, sizeof text, "%.5f", double(value));
        written = SetXmlAttribute(node, key, text) && written;
    };
    saveFloat("base_size", first.m_baseSize);
    saveFloat("size_warp", first.m_sizeWarp);
    saveFloat("occl_size", first.m_occlusionSize);
    Variant angle;
    // The record holds a cosine while the definition holds degrees. The way through cos and acos
    // may bring an angle back slightly off, so it can match only within the tolerance.
    first.GetParam("vis_angle", angle);
    saveFloat("vis_angle", angle.ToFloat());

    const char* defColour = nullptr;
    uint32_t colour = 0;
    if (def == nullptr || !def->GetString("base_color", defColour) || defColour == nullptr ||
        !ParseColor(defColour, colour) || colour != first.m_color) {
        std::snprintf(text, sizeof text, "0x%X", first.m_color);
        written = SetXmlAttribute(node, "base_color", text) && written;
    }

    const char* name = FlareInstance::GetTextureName(first.m_textureSlot);
    if (name == nullptr) name = FlareInstance::kDefaultTexture;
    const char* defTexture = def != nullptr ? def->GetStringDef("texture", nullptr) : nullptr;
    // The definition's name is brought to the table's form first: "glow.dds" there and "glow" in
    // the table mean the same texture and must not count as a difference.
    const FixedString<251> reference =
        FlareTableName(!StrIsEmpty(defTexture) ? defTexture : FlareInstance::kDefaultTexture);
    if (!(reference == name)) written = SetXmlAttribute(node, "texture", name) && written;
    return written;
}

bool Flare::PostLoad() {
    if (m_startDisabled) SetEnabled(false);
    return BaseEntity::PostLoad();
}

// --- Save image -----------------------------------------------------------------------

bool Flare::SaveState(BinaryBuffer& image) {
    bool written = BaseEntity::SaveState(image);
    // The call stands before && so that both records are written even after a failure.
    // RestoreState reads them back in this order, right behind the base state.
    for (const FlareInstance& instance : m_instances) written = instance.Save(image) && written;
    return written;
}

bool Flare::RestoreState(BinaryBuffer& image) {
    if (!BaseEntity::RestoreState(image)) return false;
    for (FlareInstance& instance : m_instances)
        if (!instance.Restore(image)) return false;
    return true;
}

// --- Properties and debug view --------------------------------------------------------

bool Flare::SetProperty(const char* key, const char* text) {
    if (key == nullptr) return false;
    if (!IsFlareKey(key)) return BaseEntity::SetProperty(key, text);
    bool read = true;
    // ReadParam stands first here too: behind &&, a failure in record 0 would leave record 1 with
    // its old value.
    for (FlareInstance& instance : m_instances) read = instance.ReadParam(text, key) && read;
    return read;
}

bool Flare::GetProperty(const char* key, Variant& out) {
    if (key == nullptr) return false;
    if (IsFlareKey(key)) return m_instances[0].GetParam(key, out);
    return BaseEntity::GetProperty(key, out);
}

void Flare::DrawDebug() {
    const FlareInstance& flare = m_instances[0];
    const Matrix4 world = GetWorldTransform();
    const Vec3 at = world.GetTranslation();
    rend::DebugDrawSphere(at, flare.m_occlusionSize * 0.5f, flare.m_color);
    const Camera* camera = GetScene().GetViewCamera(0);
    if (camera != nullptr) {
        const Vec3 toViewer = camera->m_position - at;
        const float distance = toViewer.Length();
        // The size equals base_size at 10 units and changes with distance by the power size_warp:
        // a warp of 0.2 at 40 units gives 4^0.2, about 1.32 times as much.
        const float size = flare.m_baseSize * std::pow(distance * 0.1f, flare.m_sizeWarp);
        // Guards the division below, and a pow that is not finite, as for distance 0 with a
        // negative warp.
        if (distance > 0.0f && std::isfinite(size))
            rend::DebugDrawLine(at, at + toViewer * (size * 0.5f / distance), flare.m_color);
    }
    // A cosine of -1 is the 180 degree cone, which hides nothing; Draw skips its test for the same
    // value. A NaN returns here as well.
    if (!(flare.m_visibilityCos > -1.0f)) return;
    // The cone about the up axis, one unit long.
    const Vec3 up = world.GetRow(1).GetNormalized();
    // The helper axis must not run along up, or the cross product would be near zero and have no
    // direction. For up (0, 1, 0) the x axis is taken.
    const Vec3 side = std::fabs(up.y) < 0.9f ? Cross(up, Vec3{0.0f, 1.0f, 0.0f}).GetNormalized()
                                             : Cross(up, Vec3{1.0f, 0.0f, 0.0f}).GetNormalized();
    const Vec3 other = Cross(up, side);
    const float cosine = std::clamp(flare.m_visibilityCos, -1.0f, 1.0f);
    // Cosine and sine put the rim one unit from the flare: at 60 degrees the circle lies 0.5 up
    // with a radius of 0.866.
    const float sine = std::sqrt(1.0f - cosine * cosine);
    Vec3 previous{};
    // 17 points for 16 sides of 22.5 degrees; the last point falls on the first and closes the
    // circle.
    for (int32_t i = 0; i <= kFlareConeSegments; ++i) {
        const float a = float(i) * 2.0f * kFlareEntityPi / float(kFlareConeSegments);
        const Vec3 rim = at + up * cosine + (side * std::cos(a) + other * std::sin(a)) * sine;
        if (i > 0) {
            rend::DebugDrawLine(previous, rim, flare.m_color);
            rend::DebugDrawLine(at, rim, flare.m_color);
        }
        previous = rim;
    }
}

} // namespace kyv::ai

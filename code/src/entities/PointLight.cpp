// PointLight: its patterns, its slot in the scene's light table, its keys,
// its scene attributes and its saved state.
#include "entities/PointLight.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/TextConversions.h"
#include "core/Timer.h"
#include "render/DebugDraw.h"
#include "scene/Scene.h"
#include "script/ScriptDict.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/Variant.h"
#include "world/entity/XmlAttributes.h"

namespace kyv::game {

using namespace ai;

namespace {

// Runs a point light that can flicker and grow by letter patterns. m_light holds the light's own
// values and m_slot its place in the scene: TurnOn adds m_light there, TurnOff gives the slot
// back, and property or transform changes reach the scene only while the light is on. Update plays
// both patterns over one shared cycle, with m_animTime running from 0 to 1. Level data comes in
// through Load and PostLoad, saved games through RestoreState, and SpawnExplosionLight makes a
// light that removes itself after one cycle.
Cvar g_explosionLightPattern(CVAR_STRING, "cl_explosionLightPattern", "azzzttjjffcca", nullptr, CVAR_NOSAVE);

constexpr const char* kExplosionLightDef = "Lights_PointLight";
// Makes a to z span 0 to 1: z is 25 steps, 25 * 0.04 = 1, and m is 12 steps, 0.48. Other
// characters are not clamped, so 'A', 32 below 'a', gives -1.28.
constexpr float kLetterStep = 0.04f;
// The shortest explosion flash: a duration of 0 or less (or not a number)
// plays the pattern this fast.
constexpr float kShortestFlash = 0.001f;
// Names the fields SpawnExplosionLight overwrites. A field added there needs its flag here, or a
// light that is already on keeps its old value in the scene.
constexpr uint32_t kExplosionLightFlags = LIGHT_FALLOFF | LIGHT_RADIUS | LIGHT_COLOR | LIGHT_COLOR2;

using PointLightDesc = DataDescFor<PointLight>;
// Only the pattern lengths, time and speed are listed as saved; SaveState writes the letters and
// the light's values itself.
constexpr DataDescEntry kPointLightEntries[] = {
    PointLightDesc::Field(&PointLight::m_flickerSize, "m_flickerSize", kDescSaved),
    PointLightDesc::Field(&PointLight::m_expandSize, "m_expandSize", kDescSaved),
    PointLightDesc::Field(&PointLight::m_animTime, "m_animTime", kDescSaved),
    PointLightDesc::Field(&PointLight::m_fps, "m_fps", kDescSaved),
    PointLightDesc::Field(&PointLight::m_killAfterPlay, "m_killAfterPlay", kDescSaved),
    PointLightDesc::Field(&PointLight::m_startOff, "m_startOff", kDescKeyed, "start_off"),
    PointLightDesc::Input<&PointLight::ActionTurnOn>("ActionTurnOn", "TurnOn"),
    PointLightDesc::Input<&PointLight::ActionTurnOff>("ActionTurnOff", "TurnOff"),
};
constinit const DataDescHeader kPointLightDataDesc =
    MakeDataDesc(kPointLightEntries, "PointLight", &g_baseEntityDataDesc);

kyvUnk* CreatePointLight() { return new PointLight(); }

float PatternLetterValue(char letter) { return float(int32_t(letter) - 'a') * kLetterStep; }

// RestoreState reads these numbers as raw bytes, which can form an infinity or a value that is not
// a number. Colours are integers and need no such test.
bool IsFinitePointLight(const LightDesc& desc) {
    return std::isfinite(desc.m_position.x) && std::isfinite(desc.m_position.y) &&
           std::isfinite(desc.m_position.z) && std::isfinite(desc.m_falloffStart) &&
           std::isfinite(desc.m_radius) && std::isfinite(desc.m_intensity);
}

// Pattern lengths the buffer holds with both closing copies.
bool PatternsFit(int32_t flicker, int32_t expand) {
    // The 2 stands for one closing copy per pattern. Adding in 64 bits keeps two huge restored
    // lengths from overflowing.
    return flicker >= 0 && expand >= 0 && int64_t(flicker) + expand + 2 <= PointLight::kPatternBytes;
}

} // namespace

ClassInfo& PointLight::ClassRecord() {
    static ClassInfo& record = *FindGameClass("PointLight");
    return record;
}

PointLight* PointLight::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<PointLight*>(object) : nullptr;
}

PointLight::PointLight() {
    SetClass(&ClassRecord());
    m_light.m_radius = 1.0f;
    m_light.m_color = 0xFFFFFFFFu;
    m_light.m_color2 = 0xFFFFFFFFu;
    m_light.m_intensity = 1.0f;
    // Starts off the updating list; TurnOn joins it only when there is a pattern to play.
    m_flags2 = uint8_t((m_flags2 | kEntityAlwaysVisible) & ~kEntityUpdating);
    JoinUpdatingList(false);
}

const DataDescHeader* PointLight::GetDataDesc() const { return &kPointLightDataDesc; }

// --- Patterns -----------------------------------------------------------------------

bool PointLight::SetFlicker(const char* pattern) {
    const size_t length = pattern != nullptr ? std::strlen(pattern) : 0;
    // A length equal to the buffer is refused too, because the closing copy needs one byte after
    // the letters.
    if (length >= size_t(kPatternBytes)) {
        KYV_LOG_ERROR("Can't set point light flicker. Number of anim frames exceed. Allow only %d", kPatternBytes);
        return false;
    }
    const int32_t flicker = int32_t(length);
    // The expand letters keep their place; a longer flicker runs over them,
    // which the expand length then no longer describes.
    if (!PatternsFit(flicker, m_expandSize)) m_expandSize = 0;
    if (flicker > 0) {
        std::memcpy(m_patterns, pattern, length);
        // Repeating the first letter after the last lets PatternAt blend back to the start, so a
        // looping pattern has no jump.
        m_patterns[flicker] = pattern[0];
    }
    // The expand letters are looked for at m_flickerSize + 1, so this also moves their place. Set
    // the flicker first and the expand pattern after it, as Spawn does.
    m_flickerSize = flicker;
    return true;
}

bool PointLight::SetExpand(const char* pattern) {
    const size_t length = pattern != nullptr ? std::strlen(pattern) : 0;
    if (length == 0) {
        m_expandSize = 0;
        return true;
    }
    // The left side is the index of the closing copy, which must lie inside the buffer. A refused
    // pattern leaves the current one as it is.
    if (size_t(m_flickerSize) + 1 + length >= size_t(kPatternBytes)) {
        KYV_LOG_ERROR("Can't set point light expand animation. Number of anim frames exceed. Allow only %d",
                      kPatternBytes);
        return false;
    }
    const int32_t expand = int32_t(length);
    std::memcpy(m_patterns + m_flickerSize + 1, pattern, length);
    m_patterns[m_flickerSize + 1 + expand] = pattern[0];
    m_expandSize = expand;
    return true;
}

float PointLight::PatternAt(int32_t first, int32_t count, float t) const {
    // count letters and the closing copy: indices first .. first + count.
    float x = float(count) * t;
    // The negated test also turns a time that is not a number into 0, which the cast to int32_t
    // below could not take.
    if (!(x > 0.0f)) x = 0.0f;
    if (x > float(count)) x = float(count);
    // For "az", count 2, t = 0.25 gives x = 0.5, halfway from a to z: 0.5. At 0.75 x is 1.5,
    // halfway from z to the closing a: 0.5 again. At t = 1 both indices are the closing copy.
    const int32_t i = int32_t(x);
    const int32_t next = i < count ? i + 1 : count;
    if (first < 0 || first + next >= kPatternBytes) return 0.0f;
    const float a = PatternLetterValue(m_patterns[first + i]);
    const float b = PatternLetterValue(m_patterns[first + next]);
    return a + (b - a) * (x - float(i));
}

float PointLight::FlickerAt(float t) const { return PatternAt(0, m_flickerSize, t); }

float PointLight::ExpandAt(float t) const { return PatternAt(m_flickerSize + 1, m_expandSize, t); }

// --- On and off -----------------------------------------------------------------------

void PointLight::TurnOn() {
    // Adding the light a second time would overwrite m_slot, and the first slot could no longer be
    // given back.
    if (IsOn()) return;
    m_animTime = 0.0f;
    m_slot = GetScene().AddLight(m_light);
    const bool animated = m_flickerSize + m_expandSize != 0;
    SetUpdating(animated);
    SetPosRot(Quat::Identity(), m_light.m_position);
    // Applies the first letters at once, so the light does not wait for the next update to take
    // its animated strength. This also moves m_animTime on by one step.
    if (animated) Update();
}

void PointLight::TurnOff() {
    if (!IsOn()) return;
    GetScene().RemoveLight(m_slot);
    m_slot = kNoSlot;
    SetUpdating(false);
}

void PointLight::ActionTurnOn(InputData& data) {
    (void)data;
    TurnOn();
}

void PointLight::ActionTurnOff(InputData& data) {
    (void)data;
    TurnOff();
}

// --- Spawn and update -----------------------------------------------------------------

void PointLight::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
    if (!defTable.IsValid()) return;
    const char* text = nullptr;
    if (defTable.GetString("flicker", text) && !StrIsEmpty(text)) SetFlicker(text);
    // Must follow the flicker, whose length decides where these letters go. A refused pattern ends
    // the reading, so the fields set below keep their values.
    if (defTable.GetString("expand", text) && !StrIsEmpty(text) && !SetExpand(text)) return;
    bool kill = false;
    if (defTable.GetBool("kill_after_play", kill)) m_killAfterPlay = kill;
    float value = 0.0f;
    if (defTable.GetFloat("ext_rad", value)) m_light.m_radius = value;
    if (defTable.GetFloat("int_rad", value)) m_light.m_falloffStart = value;
    if (defTable.GetFloat("fps", value)) m_fps = value;
    for (const char* key : {"diffuse_color", "specular_color"}) {
        if (!defTable.GetString(key, text)) continue;
        uint32_t& colour = key[0] == 'd' ? m_light.m_color : m_light.m_color2;
        if (!ParseColor(text, colour)) {
            const char* defName = GetDefName();
            KYV_LOG_ERROR("'%s': Can't read color", defName != nullptr ? defName : "");
        }
    }
}

void PointLight::Update() {
    // The longer pattern sets the cycle and the shorter is stretched over it: with 10 flicker and
    // 5 expand letters, one expand letter lasts as long as two of the flicker.
    const int32_t longer = m_flickerSize > m_expandSize ? m_flickerSize : m_expandSize;
    // A light with nothing to play takes itself off the updating list. The return also keeps a
    // zero length out of the division below.
    if (!IsOn() || longer <= 0) {
        SetUpdating(false);
        return;
    }
    const float t = m_animTime;
    uint32_t flags = 0;
    if (m_flickerSize > 0) {
        m_light.m_intensity = FlickerAt(t);
        flags |= LIGHT_INTENSITY;
    }
    // The scene gets the scaled radii, then m_light gets these back. Without that, each update
    // would scale the result of the one before.
    const float falloff = m_light.m_falloffStart;
    const float radius = m_light.m_radius;
    if (m_expandSize > 0) {
        const float scale = ExpandAt(t);
        m_light.m_falloffStart = falloff * scale;
        m_light.m_radius = radius * scale;
        flags |= LIGHT_FALLOFF | LIGHT_RADIUS;
    }
    GetScene().UpdateLight(m_slot, m_light, flags);
    m_light.m_falloffStart = falloff;
    m_light.m_radius = radius;

    // One cycle lasts longer / fps seconds.
    float next = t + GetGameTimer().GetDelta() * m_fps / float(longer);
    // At 26 letters a second and 13 letters, a delta of 0.02 adds 0.02 * 26 / 13 = 0.04, so a
    // cycle takes 25 updates, half a second. When the light is to end after playing, a time of
    // exactly 1 is still kept for one more update.
    if (m_killAfterPlay) {
        m_animTime = next;
        if (!(next <= 1.0f)) Remove(); // past the end, or not a number
        return;
    }
    // The patterns loop: the fractional part (a step is a small part of a
    // cycle, so one subtraction mostly does).
    if (next >= 1.0f) next -= 1.0f;
    // Handles what one subtraction leaves: 2.6 was cut to 1.6 and becomes 0.6. A negative speed
    // that leads to -0.2 gives 0.8, so the pattern runs backwards.
    if (!(next >= 0.0f && next < 1.0f)) next = std::isfinite(next) ? next - std::floor(next) : 0.0f;
    m_animTime = next;
}

void PointLight::Remove() {
    // The slot goes back first, or the scene would keep a light whose entity is gone.
    TurnOff();
    BaseEntity::Remove();
}

// --- Scene attributes ---------------------------------------------------------------

bool PointLight::Load(const xml::Node& node) {
    if (!BaseEntity::Load(node)) return false;
    const char* pos = GetXmlAttribute(node, "Pos");
    Vec3 position;
    // Fewer than three numbers fail the load with the same message as an empty text.
    if (StrIsEmpty(pos) || std::sscanf(pos, "%f %f %f", &position.x, &position.y, &position.z) != 3) {
        KYV_LOG_ERROR("PointLight::Load: Empty 'Pos' attribute for entity '%s'", GetName());
        return false;
    }
    m_light.m_position = position;
    Matrix4 placed = Matrix4::Identity();
    placed.SetTranslation(position);
    SetTransform(placed);
    XmlGetBoolAttribute(node, "start_off", m_startOff);
    XmlGetFloatAttribute(node, "radius", m_light.m_radius);
    // Read after "radius", so this value wins when a node has both.
    XmlGetFloatAttribute(node, "ext_rad", m_light.m_radius);
    XmlGetFloatAttribute(node, "int_rad", m_light.m_falloffStart);
    GetXmlAttributeUInt(node, "diffuse_color", m_light.m_color);
    GetXmlAttributeUInt(node, "specular_color", m_light.m_color2);
    m_light.m_intensity = 1.0f;
    return true;
}

bool PointLight::Save(xml::Node& node) {
    if (!BaseEntity::Save(node)) return false;
    char text[64];
    // 64 bytes hold the longest finite float in this form: a sign, 39 digits, the point, 5
    // decimals and the closing zero make 47.
    std::snprintf(text, sizeof(text), "%.5f", double(m_light.m_radius));
    bool written = SetXmlAttribute(node, "ext_rad", text);
    std::snprintf(text, sizeof(text), "%.5f", double(m_light.m_falloffStart));
    // The call stands before && so that the later attributes are still written when an earlier one
    // fails.
    written = SetXmlAttribute(node, "int_rad", text) && written;
    std::snprintf(text, sizeof(text), "0x%X", m_light.m_color);
    written = SetXmlAttribute(node, "diffuse_color", text) && written;
    std::snprintf(text, sizeof(text), "0x%X", m_light.m_color2);
    return SetXmlAttribute(node, "specular_color", text) && written;
}

bool PointLight::PostLoad() {
    const bool loaded = BaseEntity::PostLoad();
    // Load only fills m_light; the light enters the scene here, once the base has loaded too.
    if (loaded && !m_startOff) TurnOn();
    return loaded;
}

// --- Save image -----------------------------------------------------------------------

bool PointLight::SaveState(BinaryBuffer& image) {
    bool written = BaseEntity::SaveState(image);
    // The whole buffer is written whatever the pattern lengths, so this item has a fixed size.
    // RestoreState must read the same order: base state, letters, light, on byte.
    written = image.Write(m_patterns, kPatternBytes) && written;
    // Written as raw bytes, so a change to the fields of LightDesc changes the layout of the
    // image.
    written = image.Write(&m_light, sizeof(m_light)) && written;
    return image.WriteByte(IsOn() ? 1 : 0) && written;
}

bool PointLight::RestoreState(BinaryBuffer& image) {
    // A light restored over a live one gives its slot back first.
    TurnOff();
    bool whole = BaseEntity::RestoreState(image);
    uint8_t on = 0;
    // Each item only when the one before it was read whole.
    if (whole && image.GetRemaining() >= uint32_t(kPatternBytes) && image.Read(m_patterns, kPatternBytes)) {
        // Read into a local first, so that a failed read leaves m_light as it was.
        LightDesc light;
        if (image.GetRemaining() >= sizeof(light) && image.Read(&light, sizeof(light))) {
            m_light = light;
            whole = image.ReadByte(on);
        } else {
            whole = false;
        }
    } else {
        whole = false;
    }

    // Lengths that cannot fit the buffer are dropped as a pair, which leaves a steady light.
    if (!PatternsFit(m_flickerSize, m_expandSize)) {
        m_flickerSize = 0;
        m_expandSize = 0;
    }
    if (!std::isfinite(m_animTime) || m_animTime < 0.0f) m_animTime = 0.0f;
    // Uses AddLight and not TurnOn, which would set m_animTime to 0 and lose the restored place in
    // the cycle. Only the value 1 counts as on, and a light with a number that is not finite stays
    // out of the scene.
    if (on == 1 && IsFinitePointLight(m_light)) m_slot = GetScene().AddLight(m_light);
    SetUpdating(IsOn() && m_flickerSize + m_expandSize != 0);
    return whole;
}

// --- Properties and transforms --------------------------------------------------------

bool PointLight::SetProperty(const char* key, const char* text) {
    if (key == nullptr) return false;
    if (text == nullptr) text = "";
    if (StrCmp(key, "ext_rad") == 0 || StrCmp(key, "int_rad") == 0) {
        const bool outer = key[0] == 'e';
        (outer ? m_light.m_radius : m_light.m_falloffStart) = StrToFloat(text);
        // While the light is off the value waits in m_light, which the next TurnOn adds as a
        // whole.
        if (IsOn()) GetScene().UpdateLight(m_slot, m_light, outer ? LIGHT_RADIUS : LIGHT_FALLOFF);
        return true;
    }
    if (StrCmp(key, "diffuse_color") == 0 || StrCmp(key, "specular_color") == 0) {
        const bool diffuse = key[0] == 'd';
        // Parsed into a local so that unreadable text leaves the present colour alone.
        uint32_t colour = 0;
        if (!ParseColor(text, colour)) return false;
        (diffuse ? m_light.m_color : m_light.m_color2) = colour;
        if (IsOn()) GetScene().UpdateLight(m_slot, m_light, diffuse ? LIGHT_COLOR : LIGHT_COLOR2);
        return true;
    }
    return BaseEntity::SetProperty(key, text);
}

bool PointLight::GetProperty(const char* key, Variant& out) {
    if (key == nullptr) return false;
    if (StrCmp(key, "ext_rad") == 0) {
        // Gives the set radius even while the light grows or shrinks, because Update puts the
        // unscaled value back after sending the scaled one.
        out.SetFloat(m_light.m_radius);
        return true;
    }
    if (StrCmp(key, "int_rad") == 0) {
        out.SetFloat(m_light.m_falloffStart);
        return true;
    }
    if (StrCmp(key, "diffuse_color") == 0) {
        out.SetUInt(m_light.m_color);
        return true;
    }
    if (StrCmp(key, "specular_color") == 0) {
        out.SetUInt(m_light.m_color2);
        return true;
    }
    return BaseEntity::GetProperty(key, out);
}

void PointLight::MoveLight(const Matrix4& matrix) {
    // Stored while the light is off too, so that TurnOn adds it where the entity now stands.
    m_light.m_position = matrix.GetTranslation();
    if (IsOn()) GetScene().UpdateLight(m_slot, m_light, LIGHT_POSITION);
}

void PointLight::SetTransform(const Matrix4& matrix) {
    BaseEntity::SetTransform(matrix);
    MoveLight(matrix);
}

void PointLight::SetKinematicTransform(const Matrix4& matrix) {
    BaseEntity::SetKinematicTransform(matrix);
    MoveLight(matrix);
}

void PointLight::DrawDebug() {
    rend::DebugDrawSphere(m_light.m_position, m_light.m_radius, m_light.m_color);
    rend::DebugDrawSphere(m_light.m_position, m_light.m_falloffStart, m_light.m_color);
}

// --- Explosion lights -----------------------------------------------------------------

PointLight* PointLight::SpawnExplosionLight(const Vec3& position, float innerRadius, float outerRadius,
                                            uint32_t colour, float duration) {
    EntityContainer* container = GetEntityContainer();
    if (container == nullptr) return nullptr;
    const EntityDefs* defs = GetEntityDefs();
    const EntityDef* def = defs != nullptr ? defs->Find(kExplosionLightDef) : nullptr;
    BaseEntity* entity =
        container->GetEntity(container->SpawnEntity(kExplosionLightDef, def, nullptr, kNoEntity, true));
    if (entity == nullptr) return nullptr;
    PointLight* light = Cast(entity);
    if (light == nullptr) {
        // The caller gets null and could not remove an entity of another class, so it is removed
        // here.
        entity->Remove();
        return nullptr;
    }
    light->m_flags = uint8_t(light->m_flags | kEntityRuntime);
    light->m_light.m_falloffStart = innerRadius;
    light->m_light.m_radius = outerRadius;
    light->m_light.m_color = colour;
    light->m_light.m_color2 = colour;
    // Spawning may already have turned the light on. TurnOn below then returns at once, so the new
    // values have to be sent here.
    if (light->IsOn()) GetScene().UpdateLight(light->m_slot, light->m_light, kExplosionLightFlags);
    light->SetPosRot(Quat::Identity(), position);
    const char* pattern = g_explosionLightPattern.GetString();
    // Set before TurnOn, which runs the first Update at once and needs the speed and the end rule
    // by then.
    light->m_killAfterPlay = true;
    // The default pattern has 13 letters: a duration of 0.5 gives 13 / 0.5 = 26 letters a second,
    // and Update's cycle of 13 / 26 is the 0.5 again.
    light->m_fps = float(std::strlen(pattern)) / (duration > kShortestFlash ? duration : kShortestFlash);
    light->SetFlicker(pattern);
    light->TurnOn();
    return light;
}

// Has to run before the first light is made or cast, since both look the class up through
// ClassRecord.
bool InstallPointLightClass() {
    return InstallGameClass("PointLight", sizeof(PointLight), &CreatePointLight, nullptr, nullptr);
}

} // namespace kyv::game

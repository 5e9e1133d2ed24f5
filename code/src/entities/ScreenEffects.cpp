// EnvShake and EnvFade: their keys, their bounds and their requests to the
// player view.
#include "entities/ScreenEffects.h"

#include <cmath>

#include "script/ScriptDict.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/entity/Variant.h"
#include "world/game/GameViews.h"
#include "world/game/OnFootPlayer.h"

namespace kyv::game {

using namespace ai;

namespace {

using EnvShakeDesc = DataDescFor<EnvShake>;
// Each entity is a small store of parameters with a trigger. The tables below tie definition keys
// to fields and input names to handlers; Spawn fills the fields, the Set inputs change them later,
// and the start inputs read whatever is stored at that moment and pass it to player view 0. A Set
// input therefore has to arrive before the start input it is meant for. EnvFade keeps its colour
// packed in 32 bits and unpacks it only when the fade starts.
constexpr DataDescEntry kEnvShakeEntries[] = {
    EnvShakeDesc::Field(&EnvShake::m_amplitude, "m_amplitude", kDescKeyed, "amplitude"),
    EnvShakeDesc::Field(&EnvShake::m_frequency, "m_frequency", kDescKeyed, "frequency"),
    EnvShakeDesc::Field(&EnvShake::m_radius, "m_radius", kDescKeyed, "radius"),
    EnvShakeDesc::Field(&EnvShake::m_duration, "m_duration", kDescKeyed, "duration"),
    EnvShakeDesc::Field(&EnvShake::m_playerOriented, "m_playerOriented", kDescKeyed, "player_oriented"),
    EnvShakeDesc::Input<&EnvShake::ActionStartShake>("ActionStartShake", "StartShake"),
    EnvShakeDesc::Input<&EnvShake::ActionSetAmplitude>("ActionSetAmplitude", "SetAmplitude"),
    EnvShakeDesc::Input<&EnvShake::ActionSetFrequency>("ActionSetFrequency", "SetFrequency"),
    EnvShakeDesc::Input<&EnvShake::ActionSetRadius>("ActionSetRadius", "SetRadius"),
    EnvShakeDesc::Input<&EnvShake::ActionSetDuration>("ActionSetDuration", "SetDuration"),
};
constinit const DataDescHeader kEnvShakeDataDesc = MakeDataDesc(kEnvShakeEntries, "EnvShake", &g_baseEntityDataDesc);

using EnvFadeDesc = DataDescFor<EnvFade>;
constexpr DataDescEntry kEnvFadeEntries[] = {
    EnvFadeDesc::Field(&EnvFade::m_color, "m_color", kDescKeyed, "fade_color"),
    EnvFadeDesc::Field(&EnvFade::m_alpha, "m_alpha", kDescKeyed, "fade_alpha"),
    EnvFadeDesc::Field(&EnvFade::m_fadeTime, "m_fadeTime", kDescKeyed, "fade_time"),
    EnvFadeDesc::Input<&EnvFade::ActionSetColor>("ActionSetColor", "SetFadeColor"),
    EnvFadeDesc::Input<&EnvFade::ActionSetAlpha>("ActionSetAlpha", "SetFadeAlpha"),
    EnvFadeDesc::Input<&EnvFade::ActionSetTime>("ActionSetTime", "SetFadeTime"),
    EnvFadeDesc::Input<&EnvFade::ActionStart>("ActionStart", "StartFade"),
};
constinit const DataDescHeader kEnvFadeDataDesc = MakeDataDesc(kEnvFadeEntries, "EnvFade", &g_baseEntityDataDesc);

kyvUnk* CreateEnvShake() { return new EnvShake(); }
kyvUnk* CreateEnvFade() { return new EnvFade(); }

// Entities that only pass requests on: not drawn, always visible, off the
// updating list.
void MarkScreenEffectEntity(BaseEntity& entity) {
    entity.m_flags = uint8_t(entity.m_flags | kEntityNoDrawing);
    // One bit is set and another cleared in the same byte; the updating bit goes down together
    // with leaving the list, so that the two agree.
    entity.m_flags2 = uint8_t((entity.m_flags2 | kEntityAlwaysVisible) & ~kEntityUpdating);
    entity.JoinUpdatingList(false);
}

float BoundedShakeValue(const Variant& value, float upper) {
    const float v = value.ToFloat();
    // Written as a negated comparison because every comparison with a NaN is false. A plain v < 0
    // test would let a NaN through to the next line, which would then return the upper bound.
    if (!(v >= 0.0f)) return 0.0f; // below 0, or not a number
    return v < upper ? v : upper;
}

// A colour part 0 .. 1 as a byte: times 255, truncated, modulo 256.
uint32_t FadeColourByte(float part) {
    // Examples: 0.5 gives 127.5 and so 127, 1.0 gives 255, 2.0 gives 510 and so 254, and -0.1
    // gives -25 and so 231.
    const float scaled = part * 255.0f;
    if (!std::isfinite(scaled)) return 0;
    // Truncated through a wide integer, then its low byte.
    const double held = std::fmod(double(std::trunc(scaled)), 256.0);
    // The remainder keeps its sign and lies between -255 and 255, so the conversion to int32_t is
    // always defined, which a direct cast of a huge float would not be. The mask then turns a
    // negative remainder into its byte modulo 256.
    return uint32_t(int32_t(held)) & 0xFFu;
}

} // namespace

// --- EnvShake -------------------------------------------------------------------------

ClassInfo& EnvShake::ClassRecord() {
    // The lookup result is dereferenced at once and kept for good, so InstallScreenEffectClasses
    // must come before the first EnvShake.
    static ClassInfo& record = *FindGameClass("EnvShake");
    return record;
}

EnvShake::EnvShake() {
    SetClass(&ClassRecord());
    MarkScreenEffectEntity(*this);
}

const DataDescHeader* EnvShake::GetDataDesc() const { return &kEnvShakeDataDesc; }

void EnvShake::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
    const bool valid = defTable.IsValid();
    // These defaults repeat the member initialisers in the class, so a change to one has to be
    // made to both.
    m_amplitude = valid ? defTable.GetFloatDef("amplitude", 0.8f) : 0.8f;
    m_frequency = valid ? defTable.GetFloatDef("frequency", 80.0f) : 80.0f;
    m_radius = valid ? defTable.GetFloatDef("radius", 30.0f) : 30.0f;
    m_duration = valid ? defTable.GetFloatDef("duration", 5.0f) : 5.0f;
    m_playerOriented = valid && defTable.GetBoolDef("player_oriented", false);
}

Vec3 EnvShake::GetShakeCentre() {
    // Worked out at the moment of the request: the view is given a point, not the player. With
    // player_oriented set but no player, control falls through to the entity's own position.
    if (m_playerOriented) {
        if (const OnFootPlayer* player = GetOnFootPlayer()) return player->GetPosition();
    }
    return GetWorldTransform().GetTranslation();
}

void EnvShake::StartShake() {
    IPlayerView* view = GetPlayerView(0);
    if (view == nullptr) return;
    // The radius comes before the amplitude here, unlike the order of the fields. All of them are
    // floats, so a swap would still compile.
    view->AddShake(GetShakeCentre(), m_radius, m_amplitude, m_frequency, m_duration, -1);
}

void EnvShake::ActionStartShake(InputData& data) {
    (void)data;
    StartShake();
}

// A SetAmplitude of 35 stores 20 and one of -3 stores 0. Nothing is sent to the view here; the
// next StartShake picks the value up.
void EnvShake::ActionSetAmplitude(InputData& data) { m_amplitude = BoundedShakeValue(data.value, kMaxAmplitude); }
void EnvShake::ActionSetFrequency(InputData& data) { m_frequency = BoundedShakeValue(data.value, kMaxFrequency); }
void EnvShake::ActionSetRadius(InputData& data) { m_radius = BoundedShakeValue(data.value, kMaxRadius); }
void EnvShake::ActionSetDuration(InputData& data) { m_duration = BoundedShakeValue(data.value, kMaxDuration); }

// --- EnvFade --------------------------------------------------------------------------

ClassInfo& EnvFade::ClassRecord() {
    static ClassInfo& record = *FindGameClass("EnvFade");
    return record;
}

EnvFade::EnvFade() {
    SetClass(&ClassRecord());
    MarkScreenEffectEntity(*this);
}

const DataDescHeader* EnvFade::GetDataDesc() const { return &kEnvFadeDataDesc; }

uint32_t EnvFade::ColourFromVec3(const Vec3& rgb) {
    // The parts (1, 0.5, 0) give 0xFFFF7F00. The top byte is constant and carries no opacity: that
    // is held in m_alpha, and StartFade does not read the top byte.
    return 0xFF000000u | FadeColourByte(rgb.x) << 16 | FadeColourByte(rgb.y) << 8 | FadeColourByte(rgb.z);
}

void EnvFade::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
    // Without a table only the time is set; colour and opacity keep what they hold, which is
    // opaque black from the initialisers unless something changed them.
    if (!defTable.IsValid()) {
        m_fadeTime = 2.0f;
        return;
    }
    Vec3 rgb;
    if (defTable.GetVec3("fade_color", rgb)) m_color = ColourFromVec3(rgb);
    float alpha = 0.0f;
    // Read into a local first, so that a missing key leaves m_alpha as it was.
    if (defTable.GetFloat("fade_alpha", alpha)) m_alpha = alpha;
    m_fadeTime = defTable.GetFloatDef("fade_time", 2.0f);
}

void EnvFade::StartFade() {
    IPlayerView* view = GetPlayerView(0);
    if (view == nullptr) return;
    // The inverse of ColourFromVec3 apart from the truncation: a part of 0.5 was stored as 127 and
    // comes back as about 0.498.
    const ViewColour colour{float((m_color >> 16) & 0xFFu) / 255.0f, float((m_color >> 8) & 0xFFu) / 255.0f,
                            float(m_color & 0xFFu) / 255.0f, m_alpha};
    view->FadeTo(colour, m_fadeTime);
}

void EnvFade::ActionSetColor(InputData& data) { m_color = ColourFromVec3(data.value.ToVec3()); }
void EnvFade::ActionSetAlpha(InputData& data) { m_alpha = data.value.ToFloat(); }
void EnvFade::ActionSetTime(InputData& data) { m_fadeTime = data.value.ToFloat(); }

void EnvFade::ActionStart(InputData& data) {
    (void)data;
    StartFade();
}

bool InstallScreenEffectClasses() {
    bool ok = InstallGameClass("EnvShake", sizeof(EnvShake), &CreateEnvShake, nullptr, nullptr);
    // The install call stands before && ok on purpose: the other way round, a failed EnvShake
    // would short-circuit and EnvFade would never be installed.
    return InstallGameClass("EnvFade", sizeof(EnvFade), &CreateEnvFade, nullptr, nullptr) && ok;
}

} // namespace kyv::game

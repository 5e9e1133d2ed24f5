// The player view effects.
#include "cameras/PlayerView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "cameras/GameCameras.h"
#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/FixedString.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "core/StringUtils.h"
#include "core/Timer.h"
#include "particles/ParticleEffect.h"
#include "particles/ParticlesStorage.h"
#include "render/Camera.h"
#include "render/DebugDraw.h"
#include "render/RenderDevice.h"
#include "render/RenderTargets.h"
#include "text/DebugText.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameMaterial.h"
#include "world/entity/LevelEnvironment.h"
#include "world/game/GameLogic.h"

namespace kyv {

// Keeps one player's camera shake, colour fade and view-attached particle effects and moves them
// on frame by frame. AddShake fills a packed array; Update drops the expired shakes and sums the
// rest into one offset and roll, which ShakeCamera fetches through GetShake and adds to a camera.
// FadeTo and Flash only set colours and a timer, and DrawFade both runs that clock and draws, so a
// fade stands still unless it is called. Effects are held by entity id and resolved at each use;
// Update makes its own anew when an id no longer resolves, but leaves the screen slots to their
// own methods.
Cvar g_cvarDbgPlayerView("dbg_playerView", "0", "Debug text of the player views' effects", CVAR_NOSAVE, 0, 1);
Cvar g_cvarVehSurroundEffect("veh_surroundEffect", "1", "The surround effect of the player's vehicle", CVAR_NOSAVE,
                             0, 1);
Cvar g_cvarVehAreaEffectSpeed("veh_areaEffectSpeed", "10", "Speed above which the level's fast area effect is used",
                              CVAR_SAVED, std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max());
Cvar g_cvarVehWheelScreenEffect("veh_wheelScreenEffect", "1", "The screen effect of the ground under the wheels",
                                CVAR_NOSAVE, 0, 1);
// Scripts and the configuration set it; nothing in the views reads it.
Cvar g_cvarCamIgnoreShakeData("cam_ignoreShakeData", "0", "Ignore the shake data of the data files", 0, 0, 1);

namespace {

// A marker compared for exact equality, so a running fade's timer must not come to rest on this
// value.
constexpr float kNoFade = -1.0f;
// A shake in the last share of its duration contributes nothing.
constexpr float kShakeTail = 0.05f;
// Roll jitter is a quarter of the amplitude, read as degrees: amplitude 4 moves the eye by up to 4
// units an axis and rolls it by up to 1 degree.
constexpr float kJitterRollShare = 0.25f;
constexpr float kDegreesToRadians = kPi / 180.0f;

// A value in [-1, 1] from one draw of the engine's generator.
float RandSigned() {
    return float(Rand()) * 2.0f / float(kRandMax) - 1.0f;
}

float Now() {
    return GetGameTimer().GetGameTime();
}

// The scene's cvar; looked up once (it lives as long as the program).
bool SceneCameraFixed() {
    // The lookup happens on the first call only, so the cvar has to be registered by then; a null
    // result is kept and counts as 0.
    static Cvar* fix = FindCvar("scene_fixCamera");
    return fix != nullptr && fix->GetInt() != 0;
}

// Null both for an id that resolves to nothing and for an entity of another type; StopEntity tells
// the two apart with a second lookup.
ai::EffectEntity* ResolveEffect(ai::EntityId id) {
    return KyvCast<ai::EffectEntity>(ai::EntityId::Get(id));
}

// Takes the entity away at once, particles included, where StopEntity lets them play out. The id
// is cleared in either case, so calling it again does nothing.
void RemoveEntity(ai::EntityId& id) {
    if (ai::BaseEntity* entity = ai::EntityId::Get(id)) entity->Remove();
    id = ai::kNoEntity;
}

// Emission off and the entity gone once its particles are over.
void StopEntity(ai::EntityId& id) {
    if (ai::EffectEntity* effect = ResolveEffect(id)) {
        effect->Stop();
        effect->SetKillAfterPlay();
    } else if (ai::BaseEntity* entity = ai::EntityId::Get(id)) {
        // A slot can hold an entity that is no effect, handed in through SetScreenEffectEntity; it
        // has no emission to stop and goes at once.
        entity->Remove();
    }
    id = ai::kNoEntity;
}

// Drawn whatever the scene's visibility says, in this view only, at the
// view's origin until the view places it.
void AttachToView(ai::BaseEntity* entity, uint8_t viewIndex) {
    entity->m_flags = uint8_t(entity->m_flags | ai::kEntityRuntime);
    // One bit for each view: view 0 gives 1 and view 1 gives 2, which keeps the effect out of the
    // other player's half.
    entity->m_alwaysVisibleKind = uint8_t(1u << (viewIndex & 1u));
    if ((entity->m_flags2 & ai::kEntityAlwaysVisible) != 0)
        entity->UpdateRenderObject(); // the same flag: the new view bit still needs a new scene item
    else
        entity->SetAlwaysVisible(true);
    entity->SetTransform(Matrix4::Identity());
}

// The effect the storage plays for a name: the named one, or the default
// effect an effect entity falls back to.
const ParticleEffect* EffectPlayedFor(const char* name) {
    const ParticlesStorage* storage = ParticlesStorage::Get();
    if (storage == nullptr) return nullptr;
    const ParticleEffect* effect = storage->FindEffect(name);
    return effect != nullptr ? effect : storage->GetDefaultEffect();
}

// Keeps the view effect `id` playing the named effect: removed for an empty
// name, replaced when it plays another effect, placed with the view's
// transform each frame.
void KeepViewEffect(ai::EntityId& id, const char* name, uint8_t viewIndex, const Matrix4& transform,
                    const uint32_t* colour) {
    if (name == nullptr || name[0] == '\0') {
        RemoveEntity(id);
        return;
    }
    ai::EffectEntity* effect = ResolveEffect(id);
    // The comparison is with what the storage would really play, the default effect included.
    // Comparing by name instead would make an unknown name look different each frame and restart
    // the effect without end.
    if (effect == nullptr || effect->IsRemoved() || effect->GetEffectInstance().GetEffect() != EffectPlayedFor(name)) {
        StopEntity(id);
        effect = ai::EffectEntity::Create();
        // StopEntity has already cleared the id, so the next Update simply tries again.
        if (effect == nullptr) return;
        // The colour is handed over only when the effect is created; a later change reaches the
        // next effect, not the one playing.
        if (colour != nullptr) effect->m_color = *colour;
        effect->SetEffect(name);
        effect->Start(false);
        AttachToView(effect, viewIndex);
        id = effect->m_id;
    }
    // With scene_fixCamera set the effect stays where it last was instead of following the view. A
    // newly made one then stays at the identity transform AttachToView gave it.
    if (!SceneCameraFixed()) effect->SetTransform(transform);
}

// This view's local player entity (its vehicle), or null.
ai::BaseEntity* LocalPlayerOf(uint8_t viewIndex) {
    const ai::GameLogic* logic = ai::GetGameLogic();
    if (logic == nullptr) return nullptr;
    return logic->GetPlayers().GetLocalPlayerEntity(viewIndex, logic->GetLocalSlot(), logic->IsSplitScreen());
}

const char* DefString(const ai::BaseEntity* entity, const char* key) {
    // Without an entity or a definition the name is empty, which KeepViewEffect takes as a request
    // to remove the effect.
    if (entity == nullptr || entity->m_def == nullptr) return "";
    return entity->m_def->m_table.GetStringDef(key, "");
}

const char* EffectNameOf(ai::EntityId id) {
    const ai::EffectEntity* effect = ResolveEffect(id);
    const ParticleEffect* played = effect != nullptr ? effect->GetEffectInstance().GetEffect() : nullptr;
    return played != nullptr ? played->GetName() : "none";
}

// A frequency of 0 or less, or any value that is not finite, would turn
// every later offset into not-a-number.
bool ShakeAccepted(const Vec3& origin, float radius, float amplitude, float frequency, float duration) {
    return frequency > 0.0f && std::isfinite(origin.x) && std::isfinite(origin.y) && std::isfinite(origin.z) &&
           std::isfinite(radius) && std::isfinite(amplitude) && std::isfinite(frequency) && std::isfinite(duration);
}

bool FiniteVec(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool FiniteColour(const ai::ViewColour& c) {
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

// A restored shake the update can work with: what AddShake accepts, and
// finite clocks and jitter (a shake ending at not-a-number would never end).
bool RestoredShakeSound(const PlayerView::Shake& s) {
    return ShakeAccepted(s.origin, s.radius, s.amplitude, s.frequency, s.duration) && std::isfinite(s.startTime) &&
           std::isfinite(s.endTime) && std::isfinite(s.nextJitterTime) && FiniteVec(s.jitter) &&
           std::isfinite(s.jitterRoll);
}

// One shake record's 60 bytes, field by field.
void PackShake(const PlayerView::Shake& s, uint8_t (&out)[PlayerView::kShakeRecordSize]) {
    // The groups follow the record and not the struct: 24 bytes of times and strengths, 16 of
    // origin and radius at 24, the id at 40 and 16 of jitter at 44, which ends at 60. UnpackShake
    // mirrors these offsets, so both must change together.
    const float front[6] = {s.startTime, s.endTime, s.duration, s.nextJitterTime, s.amplitude, s.frequency};
    const float back[4] = {s.jitter.x, s.jitter.y, s.jitter.z, s.jitterRoll};
    const float origin[4] = {s.origin.x, s.origin.y, s.origin.z, s.radius};
    std::memcpy(out, front, 24);
    std::memcpy(out + 24, origin, 16);
    std::memcpy(out + 40, &s.id, 4);
    std::memcpy(out + 44, back, 16);
}

// Copies without checking; LoadState runs RestoredShakeSound over the records afterwards.
void UnpackShake(const uint8_t (&in)[PlayerView::kShakeRecordSize], PlayerView::Shake& s) {
    float front[6], origin[4], back[4];
    std::memcpy(front, in, 24);
    std::memcpy(origin, in + 24, 16);
    std::memcpy(&s.id, in + 40, 4);
    std::memcpy(back, in + 44, 16);
    s.startTime = front[0], s.endTime = front[1], s.duration = front[2], s.nextJitterTime = front[3];
    s.amplitude = front[4], s.frequency = front[5];
    s.origin = Vec3{origin[0], origin[1], origin[2]};
    s.radius = origin[3];
    s.jitter = Vec3{back[0], back[1], back[2]};
    s.jitterRoll = back[3];
}

uint32_t ColourByte(float channel) {
    // Also a not-a-number channel reads 0.
    if (!(channel > 0.0f)) return 0;
    // Truncates and does not round: 0.5 gives 127. Values of 1 and above are caught first, as the
    // cast could otherwise spill into the neighbouring channel once shifted.
    return channel >= 1.0f ? 255u : uint32_t(channel * 255.0f);
}

} // namespace

PlayerView::PlayerView(uint8_t viewIndex) : m_viewIndex(viewIndex) {}
PlayerView::~PlayerView() = default;

// --- State record -----------------------------------------------------------

void PlayerView::SaveState(BinaryBuffer& out) const {
    // LoadState reads the same fields in the same order. The shake cooldown, the fade delay count,
    // the wheel surface and the effect entities are not part of the record.
    out.WriteValue(m_shakeCount);
    for (int32_t i = 0; i < m_shakeCount; ++i) {
        uint8_t record[kShakeRecordSize];
        PackShake(m_shakes[i], record);
        out.Write(record, kShakeRecordSize);
    }
    out.WriteValue(m_totalShakeOffset);
    out.WriteValue(m_totalShakeRoll);
    out.WriteValue(m_fadeColour);
    out.WriteValue(m_fadeTarget);
    out.WriteValue(m_fadeFrom);
    out.WriteValue(m_fadeTimer);
    out.WriteValue(m_fadeInvTime);
}

bool PlayerView::LoadState(BinaryBuffer& in) {
    int32_t count = 0;
    if (!in.ReadValue(count)) return false;
    // The count comes from the buffer and indexes a fixed array, so it is checked before any
    // record is read.
    if (count < 0 || count > kMaxShakes) {
        KYV_LOG_ERROR("PlayerView::LoadState: shake count %d outside 0..%d, view reset", count, kMaxShakes);
        Reset();
        return false;
    }
    // Only the records the buffer holds whole are kept; after a cut record
    // nothing more is read (the rest would start inside it).
    m_shakeCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t record[kShakeRecordSize];
        if (!in.Read(record, kShakeRecordSize)) return false;
        UnpackShake(record, m_shakes[i]);
        // Raised only after a record is unpacked, so the early return above leaves a count that
        // covers whole records alone.
        m_shakeCount = i + 1;
    }
    // The chain stops at the first field that cannot be read, so later fields are not filled from
    // the wrong place.
    const bool whole = in.ReadValue(m_totalShakeOffset) && in.ReadValue(m_totalShakeRoll) &&
                       in.ReadValue(m_fadeColour) && in.ReadValue(m_fadeTarget) && in.ReadValue(m_fadeFrom) &&
                       in.ReadValue(m_fadeTimer) && in.ReadValue(m_fadeInvTime);
    // Values the update could not work with (a damaged record) leave no
    // shake or fade running on them.
    bool sound = FiniteVec(m_totalShakeOffset) && std::isfinite(m_totalShakeRoll) && FiniteColour(m_fadeColour) &&
                 FiniteColour(m_fadeTarget) && FiniteColour(m_fadeFrom) && std::isfinite(m_fadeTimer) &&
                 std::isfinite(m_fadeInvTime) && m_fadeInvTime >= 0.0f;
    // The loop ends at the first unusable shake, since one is enough to reset the whole view.
    for (int32_t i = 0; i < m_shakeCount && sound; ++i) sound = RestoredShakeSound(m_shakes[i]);
    if (!sound) {
        KYV_LOG_ERROR("PlayerView::LoadState: a shake or fade value is not usable, view reset");
        Reset();
    }
    // Tells only whether the buffer held every field; a complete record with unusable values
    // resets the view and still returns true.
    return whole;
}

// --- Fades ------------------------------------------------------------------

void PlayerView::FadeTo(const ai::ViewColour& colour, float time) {
    // A running fade goes on from the colour now shown, so there is no jump. Otherwise it starts
    // from black with the opposite alpha: a fade to alpha 1 starts clear, and a fade to alpha 0
    // starts from full black.
    m_fadeFrom = m_fadeTimer != kNoFade ? m_fadeColour : ai::ViewColour{0.0f, 0.0f, 0.0f, 1.0f - colour.a};
    m_fadeTarget = colour;
    // An instant change. Timer and inverse are both 0, so DrawFade gets a weight of 0 for the
    // start colour and shows the target, without dividing by the time.
    if (time <= 0.0f || !std::isfinite(time)) {
        m_fadeColour = colour;
        m_fadeInvTime = 0.0f;
        m_fadeTimer = 0.0f;
    } else {
        m_fadeInvTime = 1.0f / time;
        m_fadeTimer = time;
    }
}

// A flash is a fade that starts at the given colour and ends at a default ViewColour. The start
// must be set after FadeTo, which writes its own. With a time of 0 or less the start colour has no
// weight and does not show.
void PlayerView::Flash(const ai::ViewColour& colour, float time) {
    FadeTo(ai::ViewColour{}, time);
    m_fadeFrom = colour;
}

void PlayerView::DrawFade() {
    if (m_fadeTimer == kNoFade) return;
    // The first five draws with a fade active after a Reset hold the clock, so long frames at that
    // point do not eat up the fade. FadeTo does not restart this count.
    if (m_fadeDelayFrames < kFadeDelayFrames)
        ++m_fadeDelayFrames;
    else if (m_fadeTimer >= 0.0f)
        // Once below 0 the timer stays: counting on would let it land on -1,
        // which reads as no fade, and drop a held colour.
        m_fadeTimer -= GetGameTimer().GetRealDelta();

    if (m_fadeTimer < 0.0f) {
        m_fadeColour = m_fadeTarget;
        // A clear target ends the fade here. One with some alpha, such as a fade to black, stays
        // drawn until another fade or a Reset.
        if (m_fadeColour.a == 0.0f) m_fadeTimer = kNoFade;
    } else {
        // The share of the start colour, falling from 1 to 0: for a 2 second fade with 1.5 seconds
        // left it is 1.5 * 0.5 = 0.75, so three quarters start and one quarter target.
        const float t = m_fadeTimer * m_fadeInvTime;
        m_fadeColour.r = m_fadeTarget.r + (m_fadeFrom.r - m_fadeTarget.r) * t;
        m_fadeColour.g = m_fadeTarget.g + (m_fadeFrom.g - m_fadeTarget.g) * t;
        m_fadeColour.b = m_fadeTarget.b + (m_fadeFrom.b - m_fadeTarget.b) * t;
        m_fadeColour.a = m_fadeTarget.a + (m_fadeFrom.a - m_fadeTarget.a) * t;
    }
    if (m_fadeColour.a == 0.0f) return;
    // Packed as red, green, blue from the high byte down; alpha goes to the rectangle separately
    // as a float.
    const uint32_t rgb =
        ColourByte(m_fadeColour.r) << 16 | ColourByte(m_fadeColour.g) << 8 | ColourByte(m_fadeColour.b);
    // The whole screen, in the rectangle's pixels.
    const float width = float(std::max(rend::g_cvarWidth.GetInt(), 0));
    const float height = float(std::max(rend::g_cvarHeight.GetInt(), 0));
    rend::DebugDrawRect2D(rend::DebugRect{0.0f, 0.0f, width, height}, rgb, m_fadeColour.a);
}

// --- Shakes -----------------------------------------------------------------

void PlayerView::AddShake(const Vec3& origin, float radius, float amplitude, float frequency, float duration,
                          int32_t id) {
    if (!ShakeAccepted(origin, radius, amplitude, frequency, duration)) {
        KYV_LOG_WARNING("PlayerView::AddShake: refused (radius %g, amplitude %g, frequency %g, duration %g)",
                        double(radius), double(amplitude), double(frequency), double(duration));
        return;
    }
    const float now = Now();
    // A refreshed shake keeps its jitter; a new one starts without.
    const auto start = [&](Shake& s) {
        s.startTime = now;
        s.endTime = now + duration;
        s.duration = duration;
        s.amplitude = amplitude;
        s.frequency = frequency;
        s.origin = origin;
        s.radius = radius;
    };
    // An id of -1 marks a shake without identity: it is not matched and takes a new entry each
    // time. Any other id refreshes its running shake, so a repeated source does not fill the
    // array.
    if (id != -1) {
        for (int32_t i = 0; i < m_shakeCount; ++i) {
            if (m_shakes[i].id != id) continue;
            start(m_shakes[i]);
            return;
        }
    }
    // With 32 shakes running a new one is dropped; none of the running ones gives way.
    if (m_shakeCount >= kMaxShakes) return;
    Shake& s = m_shakes[m_shakeCount++];
    // The entry may still hold an expired shake. Clearing it sets the next jitter time to 0, so
    // the first Update draws a jitter at once.
    s = Shake{};
    start(s);
    s.id = id;
}

void PlayerView::AddShakeOnce(const Vec3& origin, float radius, float amplitude, float frequency, float duration,
                              int32_t id) {
    // While the cooldown runs the call is ignored, whatever its id. Update counts it down, so a
    // shake of 0.5 seconds blocks further calls here for about that long; AddShake itself is not
    // held back.
    if (m_shakeCooldown > 0.0f) return;
    AddShake(origin, radius, amplitude, frequency, duration, id);
    // A refused shake starts no cooldown.
    if (ShakeAccepted(origin, radius, amplitude, frequency, duration)) m_shakeCooldown = duration;
}

// Returns what the last Update summed; a shake added since then does not show yet. The roll is
// kept in degrees and handed out in radians.
void PlayerView::GetShake(Vec3& offset, float& roll) const {
    offset = m_totalShakeOffset;
    roll = m_totalShakeRoll * kDegreesToRadians;
}

void ShakeCamera(const ai::IPlayerView& view, Camera& camera) {
    Vec3 offset;
    float roll = 0.0f;
    view.GetShake(offset, roll);
    // Without any shake the camera is left untouched, and its changed flag too.
    if (offset == Vec3() && roll == 0.0f) return;
    // Eye and look-at point move by the same offset, so the viewing direction stays as it was.
    camera.m_position += offset;
    camera.m_target += offset;
    camera.m_changed = 1;
    if (roll != 0.0f) camera.TurnLocal(Vec3(0.0f, 0.0f, 1.0f), roll);
}

void PlayerView::Reset() {

    m_totalShakeOffset = Vec3();
    m_totalShakeRoll = 0.0f;
    // Lowering the count is enough: entries beyond it are not read, and AddShake clears an entry
    // before reuse.
    m_shakeCount = 0;
    m_shakeCooldown = -1.0f;
    // The screen slots' effects stop emitting and play out, while the surround, wheel and area
    // effects below are removed at once.
    ClearScreenEffects();
    m_fadeDelayFrames = 0;
    m_wheelSurface = -1;
    RemoveEntity(m_surroundEffect);
    RemoveEntity(m_wheelEffect);
    RemoveEntity(m_areaEffect1);
    RemoveEntity(m_areaEffect2);
    // The fade colours may keep their old values, as FadeTo does not use the current colour while
    // no fade is marked.
    m_fadeTimer = kNoFade;
}

// --- Frame ------------------------------------------------------------------

void PlayerView::Update(const Vec3& viewPosition, float dt, const Matrix4& cameraTransform) {
    const float now = Now();
    Vec3 offset;
    float roll = 0.0f;
    int32_t i = 0;
    while (i < m_shakeCount) {
        Shake& s = m_shakes[i];
        if (now > s.endTime) {
            // Closes the gap and keeps the order. The index stays put, because the next shake has
            // just moved into this place.
            for (int32_t j = i + 1; j < m_shakeCount; ++j) m_shakes[j - 1] = m_shakes[j];
            --m_shakeCount;
            continue;
        }
        // Advanced before the rest of the body, so the continue for a shake in its tail cannot
        // loop on the same entry.
        ++i;
        if (now >= s.nextJitterTime) {
            // A frequency of 10 draws a new random direction every 0.1 seconds of game time;
            // between draws only the sine below moves the camera.
            s.nextJitterTime = now + 1.0f / s.frequency;
            s.jitter.x = s.amplitude * RandSigned();
            s.jitter.y = s.amplitude * RandSigned();
            s.jitter.z = s.amplitude * RandSigned();
            s.jitterRoll = s.amplitude * RandSigned() * kJitterRollShare;
        }
        float f = 1.0f;
        float w = s.frequency;
        // A duration of 0 would divide by zero here. Such a shake keeps full strength and lasts
        // only while the game time has not passed its start.
        if (s.duration > 0.0f) {
            // The share of time left, from 1 down to 0. Leaving at the tail also keeps the
            // division below away from 0, which the last moment would reach.
            f = (s.endTime - now) / s.duration;
            if (f <= kShakeTail) continue;
            w = s.frequency / f;
        }
        const float d = (viewPosition - s.origin).Length();
        // Linear with distance: at 4 units from a source of radius 10 the strength is 0.6, and
        // from 10 units on it is 0. A radius of 0 fails the comparison and so is not divided by.
        const float falloff = d < s.radius ? 1.0f - d / s.radius : 0.0f;
        // Strength falls with the square of the time left while the sine quickens: halfway
        // through, the factor is 0.25 and the frequency doubled.
        const float k = falloff * std::sin(now * w) * f * f;
        offset += s.jitter * k;
        roll += s.jitterRoll * k;
        // A further slow decay that affects the next jitter drawn: at frequency 10, duration 2 and
        // a step of 0.02 the amplitude loses a thousandth.
        if (s.duration > 0.0f) s.amplitude -= dt / (s.frequency * s.duration) * s.amplitude;
    }
    if (std::isnan(offset.x) || std::isnan(offset.y) || std::isnan(offset.z) || std::isnan(roll)) {
        KYV_LOG_FATAL("!IsNumber( m_totalShakeOffset ) || !IsNumber( m_totalShakeRoll )   curTime %f", double(now));
        offset = Vec3();
        roll = 0.0f;
    }
    m_totalShakeOffset = offset;
    m_totalShakeRoll = roll;

    const bool chase = g_cvarCamMode.GetInt() == kCameraChase;
    // Debug text also triggers the lookup, but the effects that use the vehicle test for the chase
    // camera again.
    ai::BaseEntity* vehicle = chase || g_cvarDbgPlayerView.GetInt() != 0 ? LocalPlayerOf(m_viewIndex) : nullptr;

    // The surround effect of the player's vehicle.
    const bool surround = g_cvarVehSurroundEffect.GetInt() != 0 && chase && vehicle != nullptr;
    // Outside the chase camera the name is empty, so switching camera mode removes the effect.
    KeepViewEffect(m_surroundEffect, surround ? DefString(vehicle, "surround_effect") : "", m_viewIndex,
                   cameraTransform, nullptr);

    // The level's area effects (weather) from its environment settings: the
    // fast one while this view's vehicle is faster than veh_areaEffectSpeed
    // (the plain one when the level names no fast one), and the second one.
    const ai::LevelEnvironment& environment = ai::GetLevelEnvironment();
    const char* areaEffect = environment.GetAreaEffect();
    ai::BaseEntity* areaVehicle = LocalPlayerOf(m_viewIndex);
    if (areaVehicle != nullptr) {
        const char* fast = environment.GetAreaEffectOnSpeed();
        const float speed = areaVehicle->GetLinearVelocity().Length();
        // Without a vehicle, or at exactly the limit, the plain effect stays. Crossing the limit
        // changes the name, and KeepViewEffect then replaces the effect.
        if (fast[0] != '\0' && speed > g_cvarVehAreaEffectSpeed.GetFloat()) areaEffect = fast;
    }
    KeepViewEffect(m_areaEffect1, areaEffect, m_viewIndex, cameraTransform, nullptr);
    KeepViewEffect(m_areaEffect2, environment.GetAreaEffect2(), m_viewIndex, cameraTransform, nullptr);

    // The screen effect of the ground under the wheels.
    const char* wheelName = "";
    if (g_cvarVehWheelScreenEffect.GetInt() != 0 && chase && vehicle != nullptr && m_wheelSurface != -1) {
        const ai::GameMaterialManager* materials = ai::GetGameMaterialManager();
        // The surface is tested for negative values before the cast, which would turn them into
        // huge indices.
        const GameMaterial* material =
            materials != nullptr && m_wheelSurface >= 0 ? materials->GetAt(uint32_t(m_wheelSurface)) : nullptr;
        if (material != nullptr) wheelName = material->GetTable().GetStringDef("screen_effect", "");
    }
    KeepViewEffect(m_wheelEffect, wheelName, m_viewIndex, cameraTransform, &m_wheelEffectColour);

    if (m_shakeCooldown > 0.0f) m_shakeCooldown -= dt;

    if (g_cvarDbgPlayerView.GetInt() != 0) {
        // Lines are 10 apart: the four slots take 210 to 240 and the loop leaves y at 250 for the
        // surround effect, so only the lines after that one add to y first.
        float y = 210.0f;
        for (int32_t slot = 0; slot < kScreenEffectSlots; ++slot, y += 10.0f)
            DebugText_Printf(20.0f, y, "^1screen effect %d: %s", slot, EffectNameOf(m_screenEffects[slot]));
        DebugText_Printf(20.0f, y, "^1surround effect: %s", EffectNameOf(m_surroundEffect));
        DebugText_Printf(20.0f, y += 10.0f, "^1area effect 1  : %s", EffectNameOf(m_areaEffect1));
        DebugText_Printf(20.0f, y += 10.0f, "^1area effect 2  : %s", EffectNameOf(m_areaEffect2));
        DebugText_Printf(20.0f, y += 10.0f, "^1wheel effect   : %s", EffectNameOf(m_wheelEffect));
        DebugText_Printf(20.0f, y += 10.0f, "wheel effect color: %d %d %d", int((m_wheelEffectColour >> 16) & 255u),
                         int((m_wheelEffectColour >> 8) & 255u), int(m_wheelEffectColour & 255u));
    }
}

// --- Screen effects ---------------------------------------------------------

void PlayerView::SetScreenEffectEntity(int32_t slot, ai::BaseEntity* entity) {
    if (slot < 0 || slot >= kScreenEffectSlots) return;
    m_screenEffects[slot] = entity != nullptr ? entity->m_id : ai::kNoEntity;
    if (entity != nullptr) AttachToView(entity, m_viewIndex);
}

void PlayerView::ClearScreenEffects() {
    // StopEntity takes the id by reference and clears it, so the slots are empty afterwards though
    // particles may still be playing.
    for (ai::EntityId& id : m_screenEffects) StopEntity(id);
}

// Only stores the values; the next Update looks up the material and starts or replaces the effect.
// A surface of -1 means none.
void PlayerView::SetWheelSurface(int32_t surface, uint32_t colour) {
    m_wheelSurface = surface;
    m_wheelEffectColour = colour;
}

ai::BaseEntity* PlayerView::StartScreenEffect(int32_t slot, const char* name) {
    if (slot < 0 || slot >= kScreenEffectSlots) return nullptr;
    // The slot is emptied before the name is checked, so a null or empty name serves to clear it.
    RemoveEntity(m_screenEffects[slot]);
    if (name == nullptr || name[0] == '\0') return nullptr;

    // The wide variant on a wide screen that shows one view.
    PathString chosen(name);
    const Camera* camera = GetCurrentCamera();
    // An aspect of 16:9 (1.78) asks for the wide variant and 4:3 (1.33) does not. The plain name
    // stays unless the storage has an effect with the suffix.
    if (camera != nullptr && rend::g_cvarSplitScreenMode.GetInt() == 0 && camera->m_aspect >= 1.5f) {
        PathString wide(name);
        wide.Append("_wide");
        const ParticlesStorage* storage = ParticlesStorage::Get();
        if (storage != nullptr && storage->FindEffect(wide.c_str()) != nullptr) chosen = wide;
    }
    ai::EffectEntity* effect = ai::EffectEntity::Create();
    if (effect == nullptr) return nullptr;
    effect->SetEffect(chosen.c_str());
    effect->Start(false);
    AttachToView(effect, m_viewIndex);
    m_screenEffects[slot] = effect->m_id;
    return effect;
}

} // namespace kyv

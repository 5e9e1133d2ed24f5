// The rifle, the shotgun, the pistol and the chain gun: their shots, their
// fire cycles, reloads and activity maps, and their class rows.
#include "creatures/weapons/Firearms.h"

#include <algorithm>
#include <cassert>

#include "core/BinaryBuffer.h"
#include "core/ClassInfo.h"
#include "core/ImpulseSystem.h"
#include "core/PadRumble.h"
#include "core/Timer.h"
#include "creatures/weapons/BulletFiring.h"
#include "render/Sequence.h"
#include "sound/SoundSystem.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/GameClasses.h"
#include "world/game/OnFootPlayer.h"

namespace kyv::game {

using namespace ai;

namespace {

// Shared by all four guns, since each shot goes through FireFirearmShot.
constexpr const char* kFirearmImpactEffect = "common_bullet";
// These four are def keys, not sound names. The first three play one after another under the spin
// sound key; the last has a key of its own, so stopping the spin does not cut it off.
constexpr const char* kChainGunWarmUpStart = "warmup_start_sound_npc";
constexpr const char* kChainGunWarmUpLoop = "warmup_loop_sound_npc";
constexpr const char* kChainGunShotLoop = "shot_loop_sound_npc";
constexpr const char* kChainGunShotEnd = "shot_end_sound_npc";

kyvUnk* CreateWeaponAKM() {
    return new WeaponAKM();
}
kyvUnk* CreateWeaponShotgun() {
    return new WeaponShotgun();
}
kyvUnk* CreateWeaponPM() {
    return new WeaponPM();
}
kyvUnk* CreateWeaponChainGun() {
    return new WeaponChainGun();
}

// The shot every firearm builds: the holder, the barrel as tracer start,
// the direction from the origin to the aim point.
FirearmShot MakeFirearmShot(WeaponBase& weapon, const Vec3& origin, const Vec3& aim, float dispersion,
                            uint32_t pellets) {
    FirearmShot shot;
    shot.attacker = weapon.GetOwner();
    // The tracer starts at the barrel even when the hit path starts elsewhere: origin is the
    // caller's choice and need not be the muzzle.
    shot.tracerStart = weapon.GetBarrelMatrix().GetTranslation();
    shot.origin = origin;
    shot.direction = (aim - origin).GetNormalized();
    shot.dispersion = dispersion;
    shot.pellets = pellets;
    // The def's damage is that of the whole shot, split evenly over the pellets: 80 with 8 pellets
    // gives 10 each, and a single bullet keeps all 80. The count must be at least 1.
    shot.damage = weapon.m_bulletDamage / float(pellets);
    return shot;
}

// Range, speed, mass and impact history come from the weapon at the moment of firing; the rest
// comes from the shot, so a MakeShot override decides only aim, spread, pellets and damage.
void FireFirearmShot(WeaponBase& weapon, const FirearmShot& shot) {
    FireBullet(&weapon.m_impactHistory, &weapon, shot.attacker, shot.origin, shot.direction,
               weapon.m_fireRange, shot.dispersion, weapon.m_bulletSpeed, weapon.m_bulletMass, shot.damage,
               shot.tracerStart, shot.pellets, kFirearmImpactEffect);
}

// The local player's pad (the primary pad of the input system; 0 without one).
int32_t FirearmRumblePad() {
    const ImpulseSystem* system = ImpulseSystem::Get();
    return system != nullptr ? system->GetPrimaryPad() : 0;
}

// --- Activity maps ----------------------------------------------------------------------

// One entry of an activity map, by the activity table's names.
struct FirearmActivityName {
    const char* from;
    const char* to;
};

// What the rifle and the shotgun share: the jumps, falls, landings and kicks.
constexpr FirearmActivityName kRifleMovesAG[] = {
    {"STAND_JUMP", "STAND_JUMP_AG"},
    {"FALL", "FALL_AG"},
    {"LONG_FALL", "LONG_FALL_AG"},
    {"STAND_LANDING", "STAND_LANDING_AG"},
    {"STAND_LONG_LANDING", "STAND_LONG_LANDING_AG"},
    {"RUN_JUMP", "RUN_JUMP_AG"},
    {"RUN_FALL", "RUN_FALL_AG"},
    {"RUN_LONG_FALL", "RUN_LONG_FALL_AG"},
    {"RUN_LANDING", "RUN_LANDING_AG"},
    {"RUN_STOP_LANDING", "RUN_STOP_LANDING_AG"},
    {"RUN_LONG_LANDING", "RUN_LONG_LANDING_AG"},
    {"ATTACK_KICK", "ATTACK_KICK_AG"},
    {"ATTACK_LOW_KICK", "ATTACK_LOW_KICK_AG"},
};

// Kept apart from the moves above because the shotgun replaces these with its own activities.
constexpr FirearmActivityName kRifleOwnAG[] = {
    {"IDLE", "STAND_AG"},
    {"RUN", "RUN_AG"},
    {"ROT_LEFT", "ROT_LEFT_AG"},
    {"ROT_RIGHT", "ROT_RIGHT_AG"},
    {"STAND_AIM", "STAND_AIM_AG"},
    {"STAND_AIM_FIRE", "STAND_AIM_FIRE_AG"},
    {"STAND_AIM_FIRE_CYCLE", "STAND_AIM_FIRE_CYCLE_AG"},
    {"RUN_AIM", "RUN_AIM_AG"},
    {"RUN_AIM_FIRE", "RUN_AIM_FIRE_AG"},
    {"RUN_AIM_FIRE_CYCLE", "RUN_AIM_FIRE_CYCLE_AG"},
    {"WALK_AIM", "WALK_AIM_AG"},
    {"WALK_AIM_FIRE", "WALK_AIM_FIRE_AG"},
    {"AIM_ROT_LEFT", "AIM_ROT_LEFT_AG"},
    {"AIM_ROT_RIGHT", "AIM_ROT_RIGHT_AG"},
    {"AIM_ROT_BACK_LEFT", "AIM_ROT_BACK_LEFT_AG"},
    {"AIM_ROT_BACK_RIGHT", "AIM_ROT_BACK_RIGHT_AG"},
};

// These answer the same whether or not the holder aims. The fire cycles map to NONE. The last
// three start from _AG names, which the rifle's map leaves as they are, so only the shotgun
// redirects them.
constexpr FirearmActivityName kShotgunOwn[] = {
    {"IDLE", "STAND_SHOTGUN"},
    {"RUN", "RUN_SHOTGUN"},
    {"ROT_LEFT", "ROT_LEFT_SHOTGUN"},
    {"ROT_RIGHT", "ROT_RIGHT_SHOTGUN"},
    {"STAND_AIM_FIRE_CYCLE", "NONE"},
    {"RUN_AIM_FIRE_CYCLE", "NONE"},
    {"WALK_AIM", "WALK_AIM_SHOTGUN"},
    {"WALK_AIM_FIRE", "WALK_AIM_FIRE_SHOTGUN"},
    {"SIT_AIM_FIRE_AG", "SIT_AIM_FIRE_SHOTGUN"},
    {"STAND_RELOAD_AG", "STAND_RELOAD_SHOTGUN"},
    {"RUN_RELOAD_AG", "RUN_RELOAD_SHOTGUN"},
};

// The shotgun's aimed activities: (from, from the hip, aimed).
struct FirearmAimedActivityName {
    const char* from;
    const char* hip;
    const char* aimed;
};

// The middle column goes to the notAiming table and the last to the aiming table, so STAND_AIM
// becomes STAND_HIP_SHOTGUN until the holder aims and STAND_AIM_SHOTGUN while he does.
constexpr FirearmAimedActivityName kShotgunAimed[] = {
    {"STAND_AIM", "STAND_HIP_SHOTGUN", "STAND_AIM_SHOTGUN"},
    {"STAND_AIM_FIRE", "STAND_HIP_FIRE_SHOTGUN", "STAND_AIM_FIRE_SHOTGUN"},
    {"RUN_AIM", "RUN_HIP_SHOTGUN", "RUN_AIM_SHOTGUN"},
    {"RUN_AIM_FIRE", "RUN_HIP_FIRE_SHOTGUN", "RUN_AIM_FIRE_SHOTGUN"},
    {"AIM_ROT_LEFT", "HIP_ROT_LEFT_SHOTGUN", "AIM_ROT_LEFT_SHOTGUN"},
    {"AIM_ROT_RIGHT", "HIP_ROT_RIGHT_SHOTGUN", "AIM_ROT_RIGHT_SHOTGUN"},
    {"AIM_ROT_BACK_LEFT", "HIP_ROT_BACK_LEFT_SHOTGUN", "AIM_ROT_BACK_LEFT_SHOTGUN"},
    {"AIM_ROT_BACK_RIGHT", "HIP_ROT_BACK_RIGHT_SHOTGUN", "AIM_ROT_BACK_RIGHT_SHOTGUN"},
};

// A map from every activity id to the weapon's, built once from the names
// (an activity the map does not name maps to itself). Two tables: the
// second answers when the holder aims (it differs only for the shotgun).
struct FirearmActivityMap {
    int32_t notAiming[kActivityCount];
    int32_t aiming[kActivityCount];

    FirearmActivityMap() {
        // Starting from the identity lets the name tables list only what changes.
        for (int32_t i = 0; i < kActivityCount; ++i) notAiming[i] = aiming[i] = i;
    }
    void Add(const char* from, const char* hip, const char* aimed) {
        const int32_t a = LookupActivity(from);
        const int32_t h = LookupActivity(hip);
        const int32_t b = LookupActivity(aimed);
        assert(a < kActivityCount && h < kActivityCount && b < kActivityCount); // the names are the table's
        // Where asserts are compiled out, an entry with an id past the tables is dropped, and its
        // activity keeps the mapping it had.
        if (a >= kActivityCount || h >= kActivityCount || b >= kActivityCount) return;
        notAiming[a] = h;
        aiming[a] = b;
    }
    template <size_t N> void Add(const FirearmActivityName (&names)[N]) {
        for (const FirearmActivityName& name : names) Add(name.from, name.to, name.to);
    }
    int32_t Translate(int32_t activity, bool aim) const {
        // Ids outside the tables come back unchanged, so a caller may pass a value that is no
        // activity at all.
        if (activity < 0 || activity >= kActivityCount) return activity;
        return aim ? aiming[activity] : notAiming[activity];
    }
};

const FirearmActivityMap& RifleActivityMap() {
    // Built on the first call instead of at program start, so the names are looked up only once a
    // weapon asks for a translation. Later calls share the finished map.
    static const FirearmActivityMap map = [] {
        FirearmActivityMap m;
        m.Add(kRifleMovesAG);
        m.Add(kRifleOwnAG);
        return m;
    }();
    return map;
}

const FirearmActivityMap& ShotgunActivityMap() {
    static const FirearmActivityMap map = [] {
        FirearmActivityMap m;
        m.Add(kRifleMovesAG);
        m.Add(kShotgunOwn);
        for (const FirearmAimedActivityName& name : kShotgunAimed) m.Add(name.from, name.hip, name.aimed);
        return m;
    }();
    return map;
}

// --- The chain gun's data description ---------------------------------------------------

using ChainGunDesc = DataDescFor<WeaponChainGun>;
// Only the state is described here; the base's own members come through the base's table, to which
// GetDataDesc chains this one.
constexpr DataDescEntry kChainGunEntries[] = {
    ChainGunDesc::Field(&WeaponChainGun::m_state, "m_state", kDescSaved),
};

} // namespace

// --- WeaponAKM ---------------------------------------------------------------------------

ClassInfo& WeaponAKM::ClassRecord() {
    // The lookup runs on the first call and the reference is kept for good, so the class table
    // must hold the name by then and the record must stay where it is. The other three weapons do
    // the same.
    static ClassInfo& record = *FindGameClass("WeaponAKM");
    return record;
}

WeaponAKM* WeaponAKM::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<WeaponAKM*>(object) : nullptr;
}

WeaponAKM::WeaponAKM() {
    SetClass(&ClassRecord());
    m_fireMode = kFireModeAutomatic;
}

WeaponAKM::~WeaponAKM() {
    // The light belongs to the weapon's muzzle state, so it is put out here; otherwise it could
    // outlast a gun deleted in the middle of a burst.
    MuzzleFlashLight::SetOn(m_muzzleLight, false);
}

FirearmShot WeaponAKM::MakeShot() {
    float spread = GetDispersion();
    // Only the player's opening shots are scaled: counts 0, 1 and 2 pick the matching kBurstSpread
    // entry, and from 3 on the plain dispersion holds. The range test also keeps the index inside
    // the table.
    if (ai::IsOnFootPlayer(GetOwner()) && m_shotsFired >= 0 && m_shotsFired < 3)
        spread *= kBurstSpread[m_shotsFired];
    return MakeFirearmShot(*this, GetShotOrigin(), GetAimPoint(), spread, 1);
}

void WeaponAKM::FireShot() {
    FireFirearmShot(*this, MakeShot());
    ApplyShake();
}

void WeaponAKM::UpdateFiring() {
    WeaponBase::UpdateFiring();
    // Tested after the base's update, so a trigger or ammo change made there darkens the muzzle in
    // the same frame.
    if (!m_fire || m_ammoLeft <= 0) {
        MuzzleFlashLight::SetOn(m_muzzleLight, false);
        return;
    }
    UpdateMuzzleFlash(m_muzzleLight, GetBarrelMatrix().GetTranslation());
    // Under the weapon's id each frame renews the one entry: the pad runs
    // while the trigger is held and stops 0.2 s after.
    if (ai::IsOnFootPlayer(GetOwner()))
        GetRumbleManager().AddToPad(FirearmRumblePad(), m_id.value, kRumbleSeconds, kRumbleSpeed,
                                    kRumbleSpeed);
}

bool WeaponAKM::SetFire(bool on) {
    const bool firing = WeaponBase::SetFire(on);
    // Goes by the base's answer and not by the request, so a refused trigger pull also leaves the
    // light off.
    if (!firing) MuzzleFlashLight::SetOn(m_muzzleLight, false);
    return firing;
}

int32_t WeaponAKM::TranslateActivity(int32_t activity, bool aiming) {
    (void)aiming;
    // Both tables of the rifle's map are equal, so aiming makes no difference.
    return RifleActivityMap().Translate(activity, false);
}

// --- WeaponShotgun -----------------------------------------------------------------------

ClassInfo& WeaponShotgun::ClassRecord() {
    static ClassInfo& record = *FindGameClass("WeaponShotgun");
    return record;
}

WeaponShotgun* WeaponShotgun::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<WeaponShotgun*>(object) : nullptr;
}

WeaponShotgun::WeaponShotgun() {
    SetClass(&ClassRecord());
    m_fireMode = kFireModeSingle;
}

WeaponShotgun::~WeaponShotgun() {
    MuzzleFlashLight::SetOn(m_muzzleLight, false);
}

FirearmShot WeaponShotgun::MakeShot() {
    // The player's shot leaves the barrel towards m_npcAimingPoint, which despite its name serves
    // the player here, and has its own pellet count. As damage is split by that count, a shot
    // whose pellets all hit adds up to m_bulletDamage in both branches.
    if (ai::IsOnFootPlayer(GetOwner()))
        return MakeFirearmShot(*this, GetBarrelMatrix().GetTranslation(), m_npcAimingPoint, m_shotDispersion,
                               kPlayerPellets);
    return MakeFirearmShot(*this, GetShotOrigin(), GetAimPoint(), m_shotDispersion, kPellets);
}

void WeaponShotgun::FireShot() {
    // Kept in a local because the flash and the rumble below must use the same muzzle point and
    // holder as the shot itself.
    const FirearmShot shot = MakeShot();
    FireFirearmShot(*this, shot);
    UpdateMuzzleFlash(m_muzzleLight, shot.tracerStart);
    ApplyShake();
    // One pulse for each shot, unlike the rifle, which renews an entry under its own id every
    // frame.
    if (ai::IsOnFootPlayer(shot.attacker))
        GetRumbleManager().AddToPad(FirearmRumblePad(), -1, kRumbleSeconds, kRumbleSpeed, kRumbleSpeed);
}

void WeaponShotgun::UpdateFiring() {
    // An old flash is ended before the base's update, so a shot fired during that update lights
    // the muzzle after this check and its flash is not cut short in the same frame.
    if (m_muzzleLight.m_lightSlot != MuzzleFlashLight::kNoLight &&
        GetGameTimer().GetGameTime() > m_muzzleLight.m_nextFlashTime)
        MuzzleFlashLight::SetOn(m_muzzleLight, false);
    WeaponBase::UpdateFiring();
}

bool WeaponShotgun::SetFire(bool on) {
    const bool firing = WeaponBase::SetFire(on);
    if (!firing) MuzzleFlashLight::SetOn(m_muzzleLight, false);
    return firing;
}

// Takes one shell per call and answers what is left over: with 3 of 6 loaded, AddAmmo(5) makes it
// 4 and returns 4. A full gun, or a count of zero or less, gets its number back unchanged, so a
// caller must not loop until the answer is zero.
int32_t WeaponShotgun::AddAmmo(int32_t rounds) {
    if (m_ammoLeft >= m_clipSize || rounds <= 0) return rounds;
    ++m_ammoLeft;
    return rounds - 1;
}

int32_t WeaponShotgun::TranslateActivity(int32_t activity, bool aiming) {
    return ShotgunActivityMap().Translate(activity, aiming);
}

// --- WeaponPM ----------------------------------------------------------------------------

ClassInfo& WeaponPM::ClassRecord() {
    static ClassInfo& record = *FindGameClass("WeaponPM");
    return record;
}

WeaponPM* WeaponPM::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<WeaponPM*>(object) : nullptr;
}

WeaponPM::WeaponPM() {
    SetClass(&ClassRecord());
    m_fireMode = kFireModeSingle;
}

FirearmShot WeaponPM::MakeShot() {
    return MakeFirearmShot(*this, GetShotOrigin(), GetAimPoint(), GetDispersion(), 1);
}

void WeaponPM::FireShot() {
    FireFirearmShot(*this, MakeShot());
}

// --- WeaponChainGun ----------------------------------------------------------------------

ClassInfo& WeaponChainGun::ClassRecord() {
    static ClassInfo& record = *FindGameClass("WeaponChainGun");
    return record;
}

WeaponChainGun* WeaponChainGun::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<WeaponChainGun*>(object) : nullptr;
}

// No fire mode is set, because UpdateFiring replaces the base's cycle without calling it and goes
// by m_state instead.
WeaponChainGun::WeaponChainGun() {
    SetClass(&ClassRecord());
}

WeaponChainGun::~WeaponChainGun() {
    MuzzleFlashLight::SetOn(m_muzzleLight, false);
}

const DataDescHeader* WeaponChainGun::GetDataDesc() const {
    // Chained to the base's table, whichever object that is.
    static const DataDescHeader header =
        MakeDataDesc(kChainGunEntries, "WeaponChainGun", WeaponBase::GetDataDesc());
    return &header;
}

bool WeaponChainGun::RestoreState(BinaryBuffer& image) {
    const bool restored = WeaponBase::RestoreState(image);
    // Relies on idle being the lowest state and firing the highest. Any other value would match no
    // case in UpdateFiring, and StartWarmUpNpc would ignore it too, so the gun would hang until
    // StopFireNpc. It goes back to idle with the trigger released, and the restore reports failure
    // even if the base succeeded.
    if (m_state >= kStateIdle && m_state <= kStateFiring) return restored;
    m_state = kStateIdle;
    m_fire = false;
    return false;
}

FirearmShot WeaponChainGun::MakeShot() {
    return MakeFirearmShot(*this, GetBarrelMatrix().GetTranslation(), GetAimPoint(), GetDispersion(), 1);
}

void WeaponChainGun::FireShot() {
    FireFirearmShot(*this, MakeShot());
}

// The base's trigger handling is bypassed: m_fire stays as it was, and the answer is that the gun
// is not firing. The spin cycle only reads m_fire; StartWarmUpNpc and StopFireNpc clear it.
bool WeaponChainGun::SetFire(bool on) {
    (void)on;
    return false;
}

void WeaponChainGun::PlaySpinSound(const char* defKey) {
    // Every spin cue shares one key, so IsSoundPlaying(kSpinSoundKey) asks about whichever of them
    // was started last.
    PlaySoundFromDef(defKey, kSpinSoundKey, 0, 1.0f);
}

// Runs the whole cycle from m_state: idle, warm-up start, warm-up loop, firing. The start cue's
// length sets the warm-up time; when it does not play, a held trigger takes the gun from idle to
// its firing state in a single call. This cycle does not look at m_ammoLeft.
void WeaponChainGun::UpdateFiring() {
    UpdateAnimation();
    // Each state may hand on to the next within the frame.
    switch (m_state) {
    case kStateIdle:
        if (!m_fire) break;
        m_state = kStateWarmUpStart;
        EnsureActivity(kActivityFire, true, false);
        PlaySpinSound(kChainGunWarmUpStart);
        [[fallthrough]];
    case kStateWarmUpStart:
        // The trigger is not asked here, so releasing it during the start cue does not stop the
        // warm-up; the gun goes on to the loop and waits there.
        if (IsSoundPlaying(kSpinSoundKey)) break;
        m_state = kStateWarmUpLoop;
        EnsureActivity(kActivityFire, true, false);
        PlaySpinSound(kChainGunWarmUpLoop);
        [[fallthrough]];
    case kStateWarmUpLoop:
        if (!m_fire) {
            // The gun keeps spinning until told otherwise.
            if (!IsSoundPlaying(kSpinSoundKey)) PlaySpinSound(kChainGunWarmUpLoop);
            break;
        }
        m_state = kStateFiring;
        EnsureActivity(kActivityFire, true, false);
        // The warm-up loop may have been started a moment ago in this same call, and it holds the
        // key the shot loop needs.
        if (m_soundEmitter != nullptr) m_soundEmitter->Stop(kSpinSoundKey);
        PlaySpinSound(kChainGunShotLoop);
        [[fallthrough]];
    case kStateFiring: {
        const float interval = m_timeBetweenShots;
        if (!m_fire) {
            // Leaves at most one interval in store: with 0.1 s between shots, 0.15 becomes 0.1.
            // The next burst can then open at once, but with no second shot waiting.
            m_timeFromLastShot = std::clamp(m_timeFromLastShot, 0.0f, interval);
            MuzzleFlashLight::SetOn(m_muzzleLight, false);
            m_state = kStateIdle;
            if (m_soundEmitter != nullptr) m_soundEmitter->Stop(kSpinSoundKey);
            PlaySoundFromDef(kChainGunShotEnd, kEndSoundKey, 0, 1.0f);
            break;
        }
        // At most twice the interval of backlog: one shot a frame, and a
        // long frame does not store up a burst.
        if (m_timeFromLastShot < interval)
            m_timeFromLastShot =
                std::clamp(m_timeFromLastShot + GetGameTimer().GetDelta(), 0.0f, 2.0f * interval);
        // Subtracting the interval keeps the remainder, so the rate holds over uneven frames. With
        // an interval of 0.1, 0.06 plus a frame of 0.05 gives 0.11: one shot, 0.01 kept. A frame
        // of 0.5 is cut to 0.2: one shot now, and the 0.1 left fires another next frame without
        // adding time.
        if (m_timeFromLastShot >= interval) {
            m_timeFromLastShot -= interval;
            FireShot();
            // The effect is held by id, so it is looked up for each shot, and the restart is
            // skipped when no EffectEntity is found.
            if (auto* effect = KyvCast<EffectEntity>(EntityId::Get(m_shotEffect))) effect->Restart(false);
        }
        // Called on every firing frame, also those between two shots.
        UpdateMuzzleFlash(m_muzzleLight, GetBarrelMatrix().GetTranslation());
        if (!IsSoundPlaying(kSpinSoundKey)) PlaySpinSound(kChainGunShotLoop);
        break;
    }
    default:
        break;
    }
    // The spinning gun's sounds go where its holder carries it.
    UpdateSoundPosition();
}

// Brings the gun to a spin without shooting. From idle it begins the warm-up; from firing it drops
// back to the loop, with no second warm-up. While already warming up it does nothing, so repeated
// calls do not restart the cue.
void WeaponChainGun::StartWarmUpNpc() {
    if (m_state == kStateIdle) {
        m_state = kStateWarmUpStart;
        m_fire = false;
        EnsureActivity(kActivityFire, true, false);
        PlaySpinSound(kChainGunWarmUpStart);
    } else if (m_state == kStateFiring) {
        m_state = kStateWarmUpLoop;
        m_fire = false;
        EnsureActivity(kActivityFire, true, false);
        PlaySoundFromDef(kChainGunShotEnd, kEndSoundKey, 0, 1.0f);
        // The shot loop must give up the shared key before the warm-up loop takes it; the end cue
        // started above plays under its own key and goes on.
        if (m_soundEmitter != nullptr) m_soundEmitter->Stop(kSpinSoundKey);
        PlaySpinSound(kChainGunWarmUpLoop);
        MuzzleFlashLight::SetOn(m_muzzleLight, false);
    }
}

void WeaponChainGun::StopFireNpc() {
    // Must come before the state is reset, as only a gun that was really firing plays the end cue;
    // one that was just warming up falls silent.
    if (m_state == kStateFiring) PlaySoundFromDef(kChainGunShotEnd, kEndSoundKey, 0, 1.0f);
    m_state = kStateIdle;
    m_fire = false;
    EnsureActivity(kActivityIdle, true, false);
    if (m_soundEmitter != nullptr) m_soundEmitter->Stop(kSpinSoundKey);
    MuzzleFlashLight::SetOn(m_muzzleLight, false);
}

// --- Class rows --------------------------------------------------------------------------

bool InstallFirearmClasses() {
    // Each size must belong to the class its factory creates. In the rows below the call stands to
    // the left of the &&, so every row is tried even after one fails, and a single failure still
    // makes the answer false.
    bool ok = InstallGameClass("WeaponAKM", sizeof(WeaponAKM), &CreateWeaponAKM, nullptr, nullptr);
    ok = InstallGameClass("WeaponShotgun", sizeof(WeaponShotgun), &CreateWeaponShotgun, nullptr, nullptr) &&
         ok;
    ok = InstallGameClass("WeaponPM", sizeof(WeaponPM), &CreateWeaponPM, nullptr, nullptr) && ok;
    ok =
        InstallGameClass("WeaponChainGun", sizeof(WeaponChainGun), &CreateWeaponChainGun, nullptr, nullptr) &&
        ok;
    return ok;
}

} // namespace kyv::game

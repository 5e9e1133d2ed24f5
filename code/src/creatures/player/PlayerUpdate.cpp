// The on-foot player's frame: its own time scale, the blast ringing's end,
// the form change, the turret's hold, the timers, the use target, the state
// thread, the pose parameters and the animation, the root-motion move, the
// fall grace and the weapons' and abilities' frame; air control and what the
// player stands on, touches and pushes.
#include <cfloat>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Timer.h"
#include "creatures/creatures/MoveProbe.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/props/Items.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsCharacter.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "render/Sequence.h"
#include "world/ai/MoveTester.h"
#include "world/ai/NavHulls.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameMaterial.h"
#include "world/entity/StateNames.h"
#include "world/vehicles/VehicleMath.h"

namespace kyv::game {

namespace {

constexpr float kPlayerUpdFloatMin = -FLT_MAX;
constexpr float kPlayerUpdFloatMax = FLT_MAX;

Cvar g_playerUpdSlomoScaleRage("game_playerSlomoScaleRage", "1.5", nullptr, CVAR_SAVED, kPlayerUpdFloatMin,
                               kPlayerUpdFloatMax);
Cvar g_playerUpdSlomoSwarmIsolate("game_playerSlomoSwarmIsolate", "1.5", nullptr, CVAR_SAVED,
                                  kPlayerUpdFloatMin, kPlayerUpdFloatMax);
Cvar g_playerUpdParalyzeScale("game_playerParalyzeScale", "0.5", nullptr, CVAR_SAVED, kPlayerUpdFloatMin,
                              kPlayerUpdFloatMax);
Cvar g_playerUpdParalyzeOnlyRun("test_playerParalyzeOnlyRun", "1", nullptr, CVAR_NOSAVE);
Cvar g_playerUpdExplosionRingDuration("game_explosionRingDuration", "2.5", nullptr, CVAR_SAVED,
                                      kPlayerUpdFloatMin, kPlayerUpdFloatMax);
Cvar g_playerUpdMutantChangeTime("game_mutantChangeTime", "1", nullptr, CVAR_SAVED, kPlayerUpdFloatMin,
                                 kPlayerUpdFloatMax);
Cvar g_playerUpdRelaxTimeout("game_playerRelaxTimeout", "10", nullptr, CVAR_SAVED, kPlayerUpdFloatMin,
                             kPlayerUpdFloatMax);
Cvar g_playerUpdDebugUse("cl_debugUse", "0", nullptr, CVAR_NOSAVE);
Cvar g_playerUpdMoverDebug("mover_debug", "0", nullptr, CVAR_NOSAVE);

// Below this game delta the frame is a pause.
constexpr float kPlayerUpdMinDelta = 1e-6f;
// The ringing ends when both marks have passed (the first is the shorter).
constexpr float kPlayerUpdRingFirstMark = 0.75f;
// The form change's transition parameter: -1.5 in the human form, 1.0 in
// the mutant form.
constexpr float kPlayerUpdFormScale = 2.5f;
constexpr float kPlayerUpdFormOffset = -1.5f;
// mover_debug sweeps this far along the camera direction.
constexpr float kPlayerUpdMoverDebugReach = 5.0f;
// cl_debugUse's sphere.
constexpr float kPlayerUpdUseSphereRadius = 0.9f;
constexpr uint32_t kPlayerUpdUseSphereColour = 0x8000ff00u;

// The activities in which the player runs (IsRunning, the paralysis rule).
constexpr const char* kPlayerUpdRunningActivityNames[] = {
    "RUN",
    "RUN_FIRE",
    "RUN_AIM",
    "RUN_AIM_FIRE",
    "RUN_AIM_FIRE_CYCLE",
    "RUN_AG",
    "RUN_AIM_AG",
    "RUN_AIM_FIRE_AG",
    "RUN_AIM_FIRE_CYCLE_AG",
    "RUN_SHOTGUN",
    "RUN_AIM_SHOTGUN",
    "RUN_AIM_FIRE_SHOTGUN",
    "RUN_HIP_SHOTGUN",
    "RUN_HIP_FIRE_SHOTGUN",
};
constexpr int32_t kPlayerUpdRunningActivityCount =
    int32_t(sizeof kPlayerUpdRunningActivityNames / sizeof kPlayerUpdRunningActivityNames[0]);

// The ids of the running activities, looked up once.
struct PlayerUpdRunningActivities {
    int32_t ids[kPlayerUpdRunningActivityCount];
    PlayerUpdRunningActivities() {
        for (int32_t i = 0; i < kPlayerUpdRunningActivityCount; ++i)
            ids[i] = LookupActivity(kPlayerUpdRunningActivityNames[i]);
    }
};

// Puts the world's game delta back on every way out of the player's
// update, also when the player dies during it.
class PlayerUpdDeltaRestore {
public:
    explicit PlayerUpdDeltaRestore(float delta) : m_delta(delta) {}
    ~PlayerUpdDeltaRestore() { GetGameTimer().SetDelta(m_delta); }
    PlayerUpdDeltaRestore(const PlayerUpdDeltaRestore&) = delete;
    PlayerUpdDeltaRestore& operator=(const PlayerUpdDeltaRestore&) = delete;

private:
    float m_delta;
};

// A model the def names under the key, from the model cache; null without
// the key, a cache or the model.
RenderModel* PlayerUpdDefModel(const ai::EntityDef* def, const char* key) {
    const char* name = def != nullptr ? def->GetText(key) : nullptr;
    ModelManager* models = ModelManager::Instance();
    return name != nullptr && models != nullptr ? models->Get(name) : nullptr;
}

// The game-material kind under the ground the player stands on: the
// material's place in the material table plus 1; 0 when it has none.
int32_t PlayerUpdGroundMaterialKind(const PhysicsObject* ground, const Vec3& point) {
    const GameMaterial* material = GetBodyGameMaterial(ground);
    if (material == nullptr) material = GetLandscapeGameMaterialAt(point);
    const ai::GameMaterialManager* materials = ai::GetGameMaterialManager();
    if (material == nullptr || materials == nullptr) return 0;
    const uint32_t entry = materials->FindEntry(material->GetName());
    return entry < materials->GetCount() ? int32_t(entry) + 1 : 0;
}

// The change between the human and the mutant form: the transition model
// first, then the transition parameter over game_mutantChangeTime,
// then the form's own model.
void PlayerUpdFormChange(PlayerCharacter& player, float delta) {
    if (!player.m_mutantChanging) return;
    if (player.m_mutantChangeTime < 0.0f) {
        if (RenderModel* model = PlayerUpdDefModel(player.m_def, "transitionModel"))
            player.ChangeModel(model);
        player.m_mutantChangeTime = 0.0f;
    }
    const float t = player.m_mutantChangeTime;
    if (t >= 1.0f) {
        RenderModel* model = PlayerUpdDefModel(player.m_def, player.m_isMutant ? "mutantModel" : "model");
        if (model != nullptr) player.ChangeModel(model);
        player.m_mutantChanging = false;
        return;
    }
    if (player.m_modelInstance != nullptr) {
        const float progress = player.m_isMutant ? t : 1.0f - t;
        player.m_modelInstance->SetTransitionParameter(progress * kPlayerUpdFormScale + kPlayerUpdFormOffset,
                                                       true);
    }
    player.m_mutantChangeTime = t + delta / g_playerUpdMutantChangeTime.GetFloat();
}

// The player's own delta from the world's. Faster than a slowed
// world in rage mode and under swarm isolate; slower while paralysed.
float PlayerUpdTimeScaledDelta(PlayerCharacter& player, float delta) {
    if (GetGameTimer().GetTimeFactor() != 1.0f) {
        if (player.rageMode)
            delta *= g_playerUpdSlomoScaleRage.GetFloat();
        else if (player.m_doSwarmIsolate)
            delta *= g_playerUpdSlomoSwarmIsolate.GetFloat();
    }
    player.m_paralyzeTime -= delta;
    if (player.m_paralyzeTime > 0.0f && !(g_playerUpdParalyzeOnlyRun.GetInt() != 0 && !player.IsRunning()))
        delta *= g_playerUpdParalyzeScale.GetFloat();
    return delta;
}

} // namespace

void PlayerCharacter::Update() {
    GameTimer& timer = GetGameTimer();
    const float worldDelta = timer.GetDelta();
    // 1. A paused game changes nothing.
    if (worldDelta < kPlayerUpdMinDelta) return;
    const float now = timer.GetGameTime();

    // 2. The ringing after a near blast ends by time.
    if (m_explosionRing && m_explosionRingStarted >= 0.0f) {
        const float duration = g_playerUpdExplosionRingDuration.GetFloat();
        if (now > m_explosionRingStarted + kPlayerUpdRingFirstMark * duration &&
            now > m_explosionRingStarted + duration) {
            m_explosionRing = false;
            m_explosionRingStarted = -1.0f;
        }
    }

    // 3. A fatality's soul charge, the form change, regeneration and
    // poisoning run on the world's time (a turret in use does not stop them).
    if (m_fatalityMode && m_harvestTime >= 0.0f) UpdateSoulCharge();
    PlayerUpdFormChange(*this, worldDelta);
    UpdateHealth();

    // 4. On a turret the player only waits for it.
    if (ai::GetPresentEntity(m_turret) != nullptr) {
        UpdateAiming();
        m_turretUsingDelay -= worldDelta;
        return;
    }

    // 5. The move-probe debug view: a sweep along the camera direction.
    if (g_playerUpdMoverDebug.GetInt() != 0) {
        MoveProbe probe;
        probe.Init(this);
        const int32_t hull = CvarIntOr("wg_hullType", 0);
        probe.m_hullType = hull >= 0 && hull < ai::kNavHullCount ? hull : 0;
        const Vec3 from = GetWorldPosition();
        ai::MoveResult result;
        probe.SweepStep(from, result, from + m_cameraDir * kPlayerUpdMoverDebugReach);
    }

    // 6. From here the game delta is the player's own; it goes back on every
    // way out.
    const PlayerUpdDeltaRestore restore(worldDelta);
    const float delta = PlayerUpdTimeScaledDelta(*this, worldDelta);
    timer.SetDelta(delta);

    // 7. The count-downs.
    if (m_stateTimer > 0.0f) m_stateTimer -= delta;
    m_turretUsingDelay -= delta;
    m_reloadDelay -= delta;
    m_fireOnceDelay -= delta;

    // 8. Relax counts down only while the player idles with the weapon down.
    if (m_stateThread.GetRunningStateId() == kStateIdle && IsWeaponLowered() && m_rotDir == 0 &&
        !m_mutantChanging)
        m_relaxTimer -= delta;
    else
        ResetRelaxTimer();

    // 9. The use target; 10. the states.
    UpdateUseTarget();
    m_stateThread.Update();

    // 11. A player who died in its states ends the frame here.
    if (IsDead()) return;

    // 12. A thread left empty goes back to idle.
    if (m_stateThread.IsEmpty()) m_stateThread.ResetToState(kStateIdle, 0.0f);

    // 13. The aim trace, the pose parameters, then the animation (which
    // reads them).
    UpdateAiming();
    UpdatePoseParameters(delta);
    // The animation's root motion moves the player through its body: the
    // move step below carries it, not the animation.
    const Vec3 before = GetWorldPosition();
    UpdateAnimation();
    if (!(GetWorldPosition() == before)) SetPos(before);

    // 14. The frame's root motion, turned into the world, plus what the
    // states added; the extra displacement is used once.
    const Vec3 move = GetWorldTransform().TransformVector(m_moveVector) + m_addDisplacement;
    MoveStep(move, delta);
    m_addDisplacement = Vec3{};

    // 15. The jump request lasts one frame; 16. the fall grace follows the ground.
    m_wantJump = false;
    if (m_standingOnCollision)
        m_fallTime = kFallGraceTime;
    else if (m_fallTime > 0.0f)
        m_fallTime -= delta;
    m_slideTime = 0.0f;

    // 17. The weapons' and the abilities' frame.
    UpdateMelee();
    UpdateRangedFire();
    UpdateWeaponFade();
    UpdateRage();
    UpdateAlienView();
    // 18. PlayerUpdDeltaRestore puts the world's delta back.
}

// The use target and the entity in use. Every kUseSearchInterval of the
// player's time the search picks the target, none at once while the player
// can use nothing; a change moves the highlight and is posted. The entity
// in use stays in use while it is the target and agrees.
void PlayerCharacter::UpdateUseTarget() {
    PlayerCharacter& player = *this;
    const bool barred = player.rageMode || player.m_fatalityMode || player.m_isHarvesting ||
                        player.IsDead() || player.IsInAir() || player.m_isCastedAway;
    ai::EntityId target = player.m_wouldBeUsedEntity;
    player.m_useSearchTimer -= GetGameTimer().GetDelta();
    if (barred) {
        target = ai::EntityId();
    } else if (!(player.m_useSearchTimer > 0.0f)) {
        target = player.FindUseTarget();
        player.m_useSearchTimer = kUseSearchInterval;
    }
    if (player.m_wouldBeUsedEntity != target) {
        SetUseHighlight(ai::EntityId::Get(player.m_wouldBeUsedEntity), false);
        player.m_wouldBeUsedEntity = target;
        SetUseHighlight(ai::EntityId::Get(target), true);
        if (Kernel* kernel = GetKernel()) kernel->Post(KernelEvent{kEventPlayerUseTarget, target.value, 0});
    }
    if (g_playerUpdDebugUse.GetInt() != 0) {
        // The player's place, and the target's centre when there is one.
        DebugDraw_AddSphere(GetGameDebugShapes(), player.GetWorldPosition(), 0.0f, kPlayerUpdUseSphereRadius,
                            kPlayerUpdUseSphereColour);
        if (ai::BaseEntity* shown = ai::EntityId::Get(target))
            DebugDraw_AddSphere(GetGameDebugShapes(), shown->GetCenter(), 0.0f, kPlayerUpdUseSphereRadius,
                                kPlayerUpdUseSphereColour);
    }
    if (!player.m_using) return;
    ai::BaseEntity* used = player.m_usingEntity == target ? ai::EntityId::Get(player.m_usingEntity) : nullptr;
    if (used == nullptr || !used->Use(&player, nullptr, 1)) {
        player.m_usingEntity = ai::EntityId();
        player.m_using = false;
    }
}

bool PlayerCharacter::IsRunning() const {
    static const PlayerUpdRunningActivities running;
    for (int32_t id : running.ids) {
        if (id == m_currentActivity) return true;
    }
    return false;
}

void PlayerCharacter::ApplyAirControl() {
    if (!m_moveInput.HasInput()) return;
    // The move-input angle is a yaw (positive to the right); the up-axis
    // turn's positive angle goes to the left.
    Vec3 direction;
    ai::RotateAroundUpAxis(direction, m_cameraDir, -m_moveInput.GetDirectionAngle());
    m_addDisplacement = m_addDisplacement + direction * (GetGameTimer().GetDelta() * m_airControlSpeed);
}

void PlayerCharacter::ResetRelaxTimer() {
    m_relaxTimer = g_playerUpdRelaxTimeout.GetFloat();
}

void PlayerCharacter::OnStandOn(ai::BaseEntity* entity, float value, const Vec3& point) {
    BaseCharacter::OnStandOn(entity, value, point);
    m_groundSurface = PlayerUpdGroundMaterialKind(GetLastMove().ground, point);
    // Standing on an item touches it: the move's ground probe can set the
    // player down on a box without a contact, and no touch comes then.
    if (ItemBase* item = ItemBase::Cast(entity)) item->OnTouched(this);
}

void PlayerCharacter::OnTouchEntity(ai::BaseEntity* entity) {
    BaseCharacter::OnTouchEntity(entity);
    // An item the player walks into or stands on is picked up.
    if (ItemBase* item = ItemBase::Cast(entity)) item->OnTouched(this);
}

void PlayerCharacter::OnPushEntity(ai::BaseEntity* entity, const Vec3& displacement) {
    BaseCharacter::OnPushEntity(entity, displacement);
    // The jump kick: what the player runs into in the air is knocked away.
    if (entity == nullptr || (m_jumpStage != 2 && m_jumpStage != 3)) return;
    Vec3 direction = displacement;
    if (direction.x == 0.0f && direction.z == 0.0f)
        direction = entity->GetWorldPosition() - GetWorldPosition();
    direction = Vec3::MakeHorizontalDir(direction.x, direction.z);
    ai::DamageInfo damage;
    damage.InitWithDir(direction, Vec3{}, displacement.Length(), this, this,
                       ai::kDmgPhysics | ai::kDmgCastTargetAway);
    entity->TakeDamage(damage);
}

} // namespace kyv::game

// Fuzz target: the walking characters' definitions. Each input runs as a
// script on a freshly started script server; EntityDefs::Load then reads the
// `Def` table it left, every def is precached and spawned once through the
// entity container, and everything is torn down, so no input sees another's
// defs or entities. An instruction budget ends endless loops.
//
// The entity library's and the creatures' classes are installed over a
// small level: a physics world with flat ground and, in the data folder, the
// walker (bones, hit boxes and sequences, no meshes) and a chunk with a
// collision model. Every spawned entity makes its physics body as a level's
// entities do after loading; the frames then run (the characters think,
// walk and attack), every character still alive is hit by a club, by a
// fall and by an explosion in turn (its death makes gibs, chopped pieces,
// ragdolls, blasts and respawn waits from what its def names), and more
// frames run the deaths' after-effects.
//
// Creatures (BaseMonster) also read their damage and corpse keys: before the
// hits each living creature is asked for its fatality, genes and chest,
// takes a bullet (its blood and pain) and a cast-away push, and is isolated
// from its swarm; the frames then run its isolation and corpse.
//
// Shields (Shield) read their level keys again at every level pair 0..5 and
// one outside; each is then bound to the first character spawned (or held
// by nobody), switched on, hit by every damage kind and by more bullets
// than it queues, and left fading out for the frames.
//
// Melee weapons (MeleeWeaponBase) read their keys at spawn (hit_bone,
// tail_bone, box_scale, damage, blood_drops, change_sound); each one then
// is held by the first character, swings, bleeds, hides, shows and is
// dropped.
//
// Weapons (WeaponBase) read their fire, clip, range, bone, effect, bullet and
// shake keys: each spawned weapon is taken by the first spawned character
// (or by nobody), fires, reloads, aims, shakes and is dropped again, and its
// clip, interval and range stay inside their bounds throughout.
//
// Players (PlayerCharacter) read their turning, fall, energy and rage keys
// at spawn: every spawned player keeps its turning and fall limits, answers
// its accuracy and its camera questions and is precached by its def; the
// newest then gives way once to a player of the first player def spawned,
// and when everything is torn down no player is left current, replaced or
// installed as the world's on-foot player.
//
// --- harvest
// Players also read their ability tables (up to six floats a level) when an
// ability is allowed or its levels applied: each player is given every
// ability at every level pair from -1 to 6, harvests and finishes every
// creature, starts every active ability and then loses every ability; its
// levels stay in 0..5, its energy in 0..its capacity and every value
// finite throughout.
// --- end harvest
// --- grenades
// Grenades (BaseGrenade and its kinds) read their fuse and blast keys at the
// throw and their ping keys at spawn: each is thrown by the first character
// (or by itself), its fuse then finite, its sweep radius not negative; a
// sword blow that casts away and a plain one reach it, and the frames run
// its fuse, sweep, ping, lamp and blast.
// --- end grenades
#include <cmath>
// Items (ItemBase and its four classes) read their amounts, ammunition
// types and player_only when collected: each item's def is precached
// through the world's services, then every item is touched by every
// spawned character (the player among them) and used by the current
// player; the player's health, pools and grenades stay within their
// limits throughout.
// --- bridge
// Cocoons (Cocoon, GuardCocoon) read regen_timeout, soul_charge,
// health_charge, gene_count, harvest_sound and alien_reactor_cocoon: each
// keeps a timeout and charges that are numbers (one that is not is
// refused with an ERROR naming the def), is harvested by the current
// player (or nobody) through its whole drain, confirmed and not, with its
// units never negative. The player-state entities (EnvPlayerState,
// LogicChangePlayer) take every input; at most one EnvPlayerState stays.
// --- end bridge
// --- switches
// Levers and valves (SwitchLever, Valve) read the valve's six value keys at
// spawn: each is used by the current player (or nobody) and by the "Use"
// input, levers also take SetUnusable and SetUsable, and the frames then
// run their states and the valves' fall. Through the uses a valve's value
// stays within its range and its pose within its pose range whenever those
// are sound ones.
// --- end switches
// --- movers
// Elevators read travel_dist, travel_axis and travel_speed at spawn: each
// keeps a distance and speed of 0.01 or more and an axis in 0..2 after
// its load, is toggled (its body carries it through the frames) and keeps
// its place within its ends. Doors (SimpleDoor) read dps and their sweep
// box from the model's hit boxes: each is opened, closed and toggled over
// the frames, its state within 0..3.
// --- end movers
// --- buttongen
// MonsterButtons read trigger and trigger_pos, Generators work_effect and
// effect_joint at spawn (work_sound, death_effect and death_sound when
// used): each button is hit inside and outside its box (its health never
// changes), pressed, opened and highlighted; each generator is used,
// switched by its inputs and, during the frames, started up, then killed
// by the hits after them (it stays down).
#include "creatures/props/Generator.h"
#include "creatures/props/MonsterButton.h"
// --- end buttongen
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <lua.hpp>

#include "FuzzScripts.h"
#include "FuzzSupport.h"
#include "core/ClassInfo.h"
#include "core/FileServer.h"
#include "core/Timer.h"
#include "creatures/CreatureClasses.h"
#include "creatures/creatures/BaseCharacter.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/Grenade.h"
#include "creatures/props/Items.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "creatures/weapons/Shield.h"
#include "creatures/weapons/WeaponBase.h"
// --- bolt
#include <cmath>

#include "creatures/weapons/DisrupterProjectile.h"
// --- end bolt
// --- bridge
#include "creatures/creatures/Cocoon.h"
#include "creatures/creatures/PlayerStateEntities.h"
#include "world/entity/Variant.h"
// --- end bridge
// --- turret
#include "creatures/props/Turret.h"
// --- end turret
// --- switches
#include "creatures/props/SwitchLever.h"
#include "creatures/props/Valve.h"
// --- end switches
// --- fx
#include "creatures/props/BeamEntity.h"
#include "creatures/props/BulletLauncherEntity.h"
#include "creatures/props/StaticShield.h"
// --- end fx
// --- movers
#include "creatures/props/Elevator.h"
#include "creatures/props/SimpleDoor.h"
// --- end movers
#include "entities/EntityLibraryClasses.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "render/CollisionModelService.h"
#include "render/ModelManager.h"
#include "script/ScriptServer.h"
#include "tools/mdpgen/MdpGen.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/GameEntityServices.h"
#include "world/game/GameLogic.h"
#include "world/game/OnFootPlayer.h"

namespace fuzz_creaturedefs {

using namespace kyv;

namespace {

constexpr float kFuzzFrame = 0.05f;
constexpr int32_t kFuzzFrames = 8;
// The most entities one input spawns from its defs (the rest are only
// precached): the deaths multiply what exists.
constexpr uint32_t kMaxFuzzSpawns = 24;

void PutFuzzCreatureLevel() {
    fuzz::StartFileServer();
    std::string error;
    const std::string models = fuzz::DataFolder() + "/models/fuzz";
    std::filesystem::create_directories(models);
    if (!modeltool::WriteWalker(models + "/walker", error, false)) std::abort();
    modeltool::ModelFileDesc chunk;
    chunk.header.slotCount = 0;
    chunk.skeleton = modeltool::MakeChainSkeleton(1, 0.5f);
    chunk.skeleton.bones[0].name = "root";
    const std::vector<uint8_t> bytes = modeltool::WriteModel(chunk);
    if (!fuzz::WriteFile(models + "/chunk.mdl", bytes.data(), bytes.size()) ||
        !fuzz::PutDataFile("models/fuzz/chunk.mdf", "materials\n{\n}\n"))
        std::abort();
    mdpgen::ModelDesc chunkBody;
    if (!mdpgen::ParseDescription("body root\nbox 0.2 0.2 0.2\n", &chunkBody, &error)) std::abort();
    const std::vector<uint8_t> physics = mdpgen::EncodeMdpFile(chunkBody);
    if (!fuzz::WriteFile(models + "/chunk.mdp", physics.data(), physics.size())) std::abort();
    // --- turret
    // The turret: root, Rot, Aim and three barrels in a chain.
    modeltool::ModelFileDesc turret;
    turret.header.slotCount = 0;
    const char* const turretBones[] = {"root", "Rot", "Aim", "Fire01", "Fire02", "Fire03"};
    turret.skeleton = modeltool::MakeChainSkeleton(6, 0.25f);
    for (uint32_t i = 0; i < 6; ++i) turret.skeleton.bones[i].name = turretBones[i];
    const std::vector<uint8_t> turretBytes = modeltool::WriteModel(turret);
    if (!fuzz::WriteFile(models + "/turret.mdl", turretBytes.data(), turretBytes.size()) ||
        !fuzz::PutDataFile("models/fuzz/turret.mdf", "materials\n{\n}\n"))
        std::abort();
    // --- end turret
    GetFileServer()->Rescan();
    static const CollisionModelHooks hooks{&LoadCollisionModelImage, &ReleaseCollisionModelImage};
    SetCollisionModelHooks(&hooks);
    ModelManager::Create();
    PhysicsWorld::Init();
    if (!PhysicsWorld::CreateWorld(Vec3{-100, -100, -100}, Vec3{100, 100, 100}, 0.0f)) std::abort();
    PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
    Matrix4 ground = Matrix4::Identity();
    ground.SetTranslation(Vec3{0.0f, -0.5f, 0.0f});
    if (PhysicsWorld::CreateStaticBox(nullptr, Vec3{80.0f, 0.5f, 80.0f}, ground, kPhysicsGroupStatic) == nullptr)
        std::abort();
}

bool Prepare() {
    fuzz::Setup();
    PutFuzzCreatureLevel();
    if (!game::InstallEntityLibraryClasses() || !game::InstallCreatureClasses()) std::abort();
    ClassInfo::ResetRegistry();
    if (!ClassInfo::Register(ai::EntityContainer::s_classInfo)) std::abort();
    if (!ai::RegisterGameClasses()) std::abort();
    return true;
}

void RunFrames(ai::EntityContainer& container) {
    for (int32_t i = 0; i < kFuzzFrames; ++i) {
        GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + kFuzzFrame);
        container.Update(kFuzzFrame);
    }
}

// A club, a fall and an explosion on whatever character still lives.
void HitCharacters(ai::EntityContainer& container, const std::vector<ai::EntityId>& spawned) {
    const uint32_t types[] = {ai::kDmgClub, ai::kDmgFall, ai::kDmgExplosion};
    for (uint32_t type : types) {
        for (const ai::EntityId id : spawned) {
            game::BaseCharacter* character = game::BaseCharacter::Cast(ai::EntityId::Get(id));
            if (character == nullptr || character->IsRemoved() || (character->m_flags & ai::kEntityDead) != 0)
                continue;
            ai::DamageInfo damage;
            damage.InitWithDir(Vec3{0.0f, 0.0f, 1.0f}, character->GetWorldPosition(), 1e6f, nullptr, nullptr, type);
            character->TakeDamage(damage);
        }
        container.Update(kFuzzFrame);
    }
}

// The creatures' own queries and reactions, on every living creature.
void UseCreatures(const std::vector<ai::EntityId>& spawned) {
    for (const ai::EntityId id : spawned) {
        game::BaseMonster* creature = game::BaseMonster::Cast(ai::EntityId::Get(id));
        if (creature == nullptr || creature->IsRemoved() || creature->IsDead()) continue;
        (void)creature->CanDoFatality(creature);
        (void)creature->GetFatalityDisp();
        (void)creature->GetCorpseGenes();
        (void)creature->GetChestPos();
        ai::DamageInfo bullet;
        bullet.InitWithDir(Vec3{0.0f, -1.0f, 0.0f}, creature->GetWorldPosition() + Vec3{0.0f, 1.0f, 0.0f}, 1.0f,
                           nullptr, nullptr, ai::kDmgBullet | ai::kDmgCastTargetAway);
        creature->TakeDamage(bullet);
        if (creature->IsRemoved() || creature->IsDead()) continue;
        ai::InputData input;
        creature->ActionIsolateFromSwarm(input);
    }
}

// The weapons' fire cycle and handling, on every spawned weapon.
void RequireWeaponKeysBounded(const game::WeaponBase& weapon) {
    if (weapon.m_clipSize < 0 || weapon.m_ammoLeft < 0 || weapon.m_ammoLeft > weapon.m_clipSize) std::abort();
    if (!(weapon.m_timeBetweenShots >= 60.0f / game::WeaponBase::kMaxFireRate &&
          weapon.m_timeBetweenShots <= 60.0f / game::WeaponBase::kMinFireRate))
        std::abort();
    if (!(weapon.m_fireRange >= 0.0f && weapon.m_fireRange <= game::WeaponBase::kMaxFireRange)) std::abort();
}

void UseWeapons(const std::vector<ai::EntityId>& spawned) {
    ai::BaseEntity* holder = nullptr;
    for (const ai::EntityId id : spawned) {
        holder = game::BaseCharacter::Cast(ai::EntityId::Get(id));
        if (holder != nullptr) break;
    }
    for (const ai::EntityId id : spawned) {
        game::WeaponBase* weapon = game::WeaponBase::Cast(ai::EntityId::Get(id));
        if (weapon == nullptr || weapon->IsRemoved()) continue;
        RequireWeaponKeysBounded(*weapon);
        weapon->SetOwner(holder);
        (void)weapon->GetBindBone();
        weapon->SetUseHighlight(1);
        weapon->SetFire(true);
        for (int32_t i = 0; i < 3; ++i) weapon->UpdateFiring();
        (void)weapon->AddAmmo(7);
        (void)weapon->GetAimPoint();
        (void)weapon->GetShotOrigin();
        (void)weapon->GetDispersion();
        weapon->ApplyShake();
        RequireWeaponKeysBounded(*weapon);
        weapon->Drop(Vec3{0.0f, 1.0f, -2.0f});
        if (weapon->m_fireMode == game::WeaponBase::kFireModeAutomatic && weapon->m_fire) std::abort();
    }
}

// Every melee weapon held, swung through the frame, bloodied and dropped.
void UseMeleeWeapons(const std::vector<ai::EntityId>& spawned) {
    ai::BaseEntity* holder = nullptr;
    for (const ai::EntityId id : spawned) {
        holder = game::BaseCharacter::Cast(ai::EntityId::Get(id));
        if (holder != nullptr) break;
    }
    for (const ai::EntityId id : spawned) {
        game::MeleeWeaponBase* weapon = game::MeleeWeaponBase::Cast(ai::EntityId::Get(id));
        if (weapon == nullptr || weapon->IsRemoved()) continue;
        weapon->SetOwner(holder);
        weapon->StartSwing();
        weapon->SetPos(weapon->GetWorldPosition() + Vec3{0.0f, 0.0f, -1.0f});
        weapon->UpdateHeld(ai::kDmgClub, 1.0f);
        weapon->StartSwing(Matrix4::FromTranslation(Vec3{1.0f, 1.0f, 0.0f}));
        weapon->UpdateSwing(Matrix4::FromTranslation(Vec3{1.0f, 1.0f, -1.0f}), 0.05f, 0, 2.0f);
        weapon->UpdateTail(Matrix4::Identity(), GetGameTimer().GetGameTime(), 0.05f);
        weapon->SetBloodDropsRate(3.0f);
        weapon->SetHidden(true);
        weapon->SetHidden(false);
        weapon->SetUseHighlight(1);
        weapon->PlayChangeSound();
        weapon->StopSwing();
        weapon->Drop(Vec3{0.0f, 1.0f, 0.0f});
    }
}

// Every shield's levels, damage and returned bullets.
void UseShields(const std::vector<ai::EntityId>& spawned) {
    ai::BaseEntity* holder = nullptr;
    for (const ai::EntityId id : spawned) {
        game::BaseCharacter* character = game::BaseCharacter::Cast(ai::EntityId::Get(id));
        if (character != nullptr && !character->IsRemoved()) {
            holder = character;
            break;
        }
    }
    for (const ai::EntityId id : spawned) {
        game::Shield* shield = game::Shield::Cast(ai::EntityId::Get(id));
        if (shield == nullptr || shield->IsRemoved()) continue;
        for (int32_t a = -1; a <= game::Shield::kMaxLevel + 1; ++a) shield->ApplyLevels(a, game::Shield::kMaxLevel - a);
        if (holder != nullptr && shield->GetParent() == nullptr) ai::BaseEntity::BindChildToBone(0, shield, holder);
        shield->Activate();
        const uint32_t kinds[] = {ai::kDmgSword, ai::kDmgClub, ai::kDmgBullet, ai::kDmgPlasma, ai::kDmgHeat};
        for (uint32_t kind : kinds) {
            ai::DamageInfo damage;
            damage.InitWithDir(Vec3{0.0f, 0.0f, 1.0f}, shield->GetWorldPosition(), 1.0f, nullptr, shield, kind);
            shield->TakeDamage(damage);
            if (shield->IsRemoved()) break;
        }
        if (shield->IsRemoved()) continue;
        for (int32_t i = 0; i <= game::Shield::kMaxPendingReturns; ++i)
            shield->OnBulletHit(shield->GetWorldPosition(), float(i), 1.0f, float(i * 100), 1.0f, 20.0f);
        (void)shield->GetReturnDirection(Vec3{});
        shield->Deactivate();
    }
}

// The limits a spawned player's def keys keep.
void RequirePlayerKeysBounded(const game::PlayerCharacter& player) {
    if (!(player.m_startRotationAngle <= 70.0f)) std::abort();
    if (!(player.m_stopRotationAngle >= 5.0f && player.m_stopRotationAngle <= 20.0f)) std::abort();
    if (!(player.m_safeFallHeight >= 0.0f)) std::abort();
    if (!(player.m_fatalFallHeight >= player.m_safeFallHeight)) std::abort();
}

// Every player's keys and answers, then one replacement of the current one.
void UsePlayers(const std::vector<ai::EntityId>& spawned) {
    const char* firstDef = nullptr;
    for (const ai::EntityId id : spawned) {
        game::PlayerCharacter* player = game::PlayerCharacter::Cast(ai::EntityId::Get(id));
        if (player == nullptr || player->IsRemoved()) continue;
        if (firstDef == nullptr) firstDef = player->GetDefName();
        RequirePlayerKeysBounded(*player);
        (void)player->GetAccuracy();
        Vec3 bone;
        (void)player->GetCameraBone(bone);
        (void)player->GetForward();
        (void)player->GetCentre();
        (void)player->GetVelocity();
        (void)game::PlayerCharacter::PrecachePlayerDef(player->GetDefName());
    }
    if (firstDef == nullptr || game::PlayerCharacter::GetCurrent() == nullptr) return;
    if (game::PlayerCharacter::ReplacePlayer(firstDef)) {
        const game::PlayerCharacter* current = game::PlayerCharacter::GetCurrent();
        if (current == nullptr || game::PlayerCharacter::GetReplaced() == nullptr) std::abort();
        RequirePlayerKeysBounded(*current);
        if (game::PlayerCharacter::ReplacePlayer(firstDef)) std::abort(); // the first is still pending
    }
}

// --- grenades
// Every grenade thrown, its armed members bounded, then struck.
void UseGrenades(const std::vector<ai::EntityId>& spawned) {
    ai::BaseEntity* holder = nullptr;
    for (const ai::EntityId id : spawned) {
        holder = game::BaseCharacter::Cast(ai::EntityId::Get(id));
        if (holder != nullptr) break;
    }
    for (const ai::EntityId id : spawned) {
        game::BaseGrenade* grenade = game::BaseGrenade::Cast(ai::EntityId::Get(id));
        if (grenade == nullptr || grenade->IsRemoved()) continue;
        grenade->SetUseHighlight(1);
        grenade->Throw(Vec3{0.0f, 2.0f, -6.0f}, holder != nullptr ? holder : grenade);
        if (grenade->m_physicsObject != nullptr &&
            (!std::isfinite(grenade->m_detonateCountdown) || !(grenade->m_sweepRadius >= 0.0f)))
            std::abort();
        for (const uint32_t type : {ai::kDmgSword | ai::kDmgCastTargetAway, ai::kDmgSword}) {
            if (grenade->IsRemoved()) break;
            ai::DamageInfo blow;
            blow.InitWithDir(Vec3{0.0f, 0.0f, 1.0f}, grenade->GetWorldPosition(), 1.0f, nullptr, nullptr, type);
            grenade->TakeDamage(blow);
        }
    }
}
// --- end grenades
// --- bolt: plasma bolts ----------------------------------------------------------------------
//
// Bolts (DisrupterProjectile) read speed, range, damage, mass, radius,
// effect, effect_joint, light_color, sound and impact_type: each spawned
// bolt keeps its speed and radius in their bounds and a finite lifetime, is
// fired by the first character (or by nobody) down at the ground, and flies
// and flashes through the frames; a second bolt of its def comes through
// SpawnDisrupterProjectile fired by the player's hand.
void RequireBoltKeysBounded(const game::DisrupterProjectile& bolt) {
    using Bolt = game::DisrupterProjectile;
    if (!(bolt.m_speed >= Bolt::kMinSpeed && bolt.m_speed <= Bolt::kMaxSpeed)) std::abort();
    if (!(bolt.m_radius >= 0.0f && bolt.m_radius <= Bolt::kMaxRadius)) std::abort();
    if (std::isnan(bolt.m_ttl) || !std::isfinite(bolt.m_damageVal) || !std::isfinite(bolt.m_mass))
        std::abort();
}

void UseBolts(const std::vector<ai::EntityId>& spawned) {
    ai::BaseEntity* shooter = nullptr;
    for (const ai::EntityId id : spawned) {
        shooter = game::BaseCharacter::Cast(ai::EntityId::Get(id));
        if (shooter != nullptr && !shooter->IsRemoved()) break;
        shooter = nullptr;
    }
    for (const ai::EntityId id : spawned) {
        game::DisrupterProjectile* bolt = game::DisrupterProjectile::Cast(ai::EntityId::Get(id));
        if (bolt == nullptr || bolt->IsRemoved()) continue;
        RequireBoltKeysBounded(*bolt);
        Matrix4 aim = Matrix4::FromDirection(Vec3{0.3f, -0.5f, -1.0f});
        aim.SetTranslation(bolt->GetWorldPosition() + Vec3{0.0f, 1.5f, 0.0f});
        bolt->SetTransform(aim);
        bolt->SetOwner(shooter);
        game::DisrupterProjectile* hand = game::SpawnDisrupterProjectile(bolt->GetDefName());
        if (hand == nullptr) continue;
        RequireBoltKeysBounded(*hand);
        hand->SetTransform(aim);
        hand->SetOwner(game::PlayerCharacter::GetCurrent());
        hand->m_lanchedByPlayer = true;
        hand->m_damageVal *= 2.0f;
    }
}
// --- end bolt
// --- items --------------------------------------------------------------------------------------

// The limits the current player's health (an item raises it to the
// maximum at most), pools and grenades keep.
void RequireItemTakerBounded(float healthBefore) {
    const game::PlayerCharacter* player = game::PlayerCharacter::GetCurrent();
    if (player == nullptr) return;
    if (player->m_health > healthBefore && player->m_health > player->m_maxHealth) std::abort();
    for (int32_t t = 0; t < game::PlayerCharacter::kAmmoPools; ++t)
        if (player->m_ammo[t] < 0 || player->m_ammo[t] > std::max(player->m_ammoCapacity[t], 0)) std::abort();
    if (player->m_grenadeCount < 0 || player->m_grenadeCount > std::max(player->m_maxGrenadeCount, 0)) std::abort();
}

float ItemTakerHealth() {
    const game::PlayerCharacter* player = game::PlayerCharacter::GetCurrent();
    return player != nullptr ? player->m_health : 0.0f;
}

// Every item precached by its def, touched by every character and used by
// the player.
void UseItems(const std::vector<ai::EntityId>& spawned) {
    for (const ai::EntityId id : spawned) {
        game::ItemBase* item = game::ItemBase::Cast(ai::EntityId::Get(id));
        if (item == nullptr) continue;
        ai::GetGameEntityServices().PrecacheItemDef(item->GetDefName());
        item->SetUseHighlight(1);
        for (const ai::EntityId other : spawned) {
            ai::BaseEntity* toucher = ai::EntityId::Get(other);
            if (toucher == nullptr || toucher->IsRemoved() || item->IsRemoved()) continue;
            const float health = ItemTakerHealth();
            (void)item->OnTouched(toucher);
            RequireItemTakerBounded(health);
        }
        const float health = ItemTakerHealth();
        if (!item->IsRemoved()) (void)item->Use(game::PlayerCharacter::GetCurrent(), nullptr, 0);
        RequireItemTakerBounded(health);
    }
    ai::GetGameEntityServices().PrecacheItemDef("no_such_item_def");
}

// --- end items
// --- movers: elevators and doors ---------------------------------------------------------------

void RequireMoversBounded(const std::vector<ai::EntityId>& spawned) {
    for (const ai::EntityId id : spawned) {
        if (const game::Elevator* lift = game::Elevator::Cast(ai::EntityId::Get(id))) {
            if (!(lift->m_dist >= game::Elevator::kMinTravel) || !(lift->m_speed >= game::Elevator::kMinTravel))
                std::abort();
            if (!(lift->m_current >= 0.0f && lift->m_current <= lift->m_dist)) std::abort();
        }
        if (const game::SimpleDoor* door = game::SimpleDoor::Cast(ai::EntityId::Get(id))) {
            if (door->m_state < game::SimpleDoor::kDoorOpening || door->m_state > game::SimpleDoor::kDoorClosed)
                std::abort();
        }
    }
}

// Every elevator toggled and every door opened, with frames between, then
// the doors closed and toggled.
void UseMovers(ai::EntityContainer& container, const std::vector<ai::EntityId>& spawned) {
    const auto send = [&spawned](const char* elevatorInput, const char* doorInput) {
        for (const ai::EntityId id : spawned) {
            ai::BaseEntity* entity = ai::EntityId::Get(id);
            if (entity == nullptr || entity->IsRemoved()) continue;
            if (game::Elevator::Cast(entity) != nullptr && elevatorInput != nullptr)
                entity->AcceptEvent(elevatorInput, nullptr, nullptr, ai::Variant());
            if (game::SimpleDoor::Cast(entity) != nullptr)
                entity->AcceptEvent(doorInput, nullptr, nullptr, ai::Variant());
        }
    };
    RequireMoversBounded(spawned);
    send("Toggle", "Open");
    RunFrames(container);
    RequireMoversBounded(spawned);
    send(nullptr, "Close");
    container.Update(kFuzzFrame);
    send("Toggle", "Toggle");
    RunFrames(container);
    RequireMoversBounded(spawned);
}
// --- end movers
// --- harvest: ability tables, harvests and fatalities ---------------------------------------

void RequireAbilitiesBounded(const game::PlayerCharacter& player) {
    for (int32_t a = 0; a < game::kAbilityCount; ++a) {
        const int32_t l1 = player.m_abilityLevel1[a], l2 = player.m_abilityLevel2[a];
        if (l1 < 0 || l1 > game::PlayerCharacter::kMaxAbilityLevel || l2 < 0 ||
            l2 > game::PlayerCharacter::kMaxAbilityLevel)
            std::abort();
    }
    const float values[] = {player.m_maxEnergy,          player.m_energy,
                            player.m_weaponEnergy,       player.m_weaponMaxEnergy,
                            player.m_harvestSoulScale,   player.m_harvestGeneProb,
                            player.m_rageEnergyCost,     player.m_alienViewEnergyCost,
                            player.m_meleeDamageScale,   player.m_weaponEnergyRegenerateRate,
                            player.m_healthRegenerateRate, player.m_timeToIsolateFromSwarm};
    for (float value : values)
        if (!std::isfinite(value)) std::abort();
    if (player.m_energy < 0.0f || player.m_energy > std::max(player.m_maxEnergy, 0.0f)) std::abort();
}

void UseAbilities(const std::vector<ai::EntityId>& spawned) {
    for (const ai::EntityId id : spawned) {
        game::PlayerCharacter* player = game::PlayerCharacter::Cast(ai::EntityId::Get(id));
        if (player == nullptr || player->IsRemoved()) continue;
        for (int32_t a = 0; a < game::kAbilityCount; ++a) player->SetAbilityAllowed(a, true);
        RequireAbilitiesBounded(*player);
        for (int32_t a = 0; a < game::kAbilityCount; ++a)
            for (int32_t level = -1; level <= game::PlayerCharacter::kMaxAbilityLevel + 1; ++level) {
                game::PlayerCharacter::ApplyAbilityLevels(a, player, level, 6 - level, (level & 1) != 0);
                RequireAbilitiesBounded(*player);
            }
        for (const ai::EntityId other : spawned) {
            game::BaseMonster* creature = game::BaseMonster::Cast(ai::EntityId::Get(other));
            if (creature == nullptr || creature->IsRemoved()) continue;
            player->m_harvestCorpse = other;
            if (player->StartHarvest()) {
                for (int32_t i = 0; i < 3; ++i) player->UpdateHarvest();
                player->ApproachHarvestTarget();
                player->FinishHarvest();
            }
            player->m_isHarvesting = false;
            (void)player->TryFatality(creature);
            (void)player->IsLivingAllyMonster(creature);
            player->m_fatalityTarget = other;
            player->StartFatality();
            player->SetSoulCharge(0.0f);
            player->SetSoulCharge(0.2f);
            player->UpdateSoulCharge();
            player->ReleaseFatalityVictim();
            player->EndFatality();
            RequireAbilitiesBounded(*player);
        }
        (void)player->HasWeaponEnergy();
        player->SetBlockRequest(true);
        player->SetAlienView(true);
        (void)player->StartRageMode();
        (void)player->StartSwarmIsolate();
        player->SetBlockRequest(false);
        player->SetAlienView(false);
        player->SwitchOffAbilities();
        RequireAbilitiesBounded(*player);
        for (int32_t a = 0; a < game::kAbilityCount; ++a) player->SetAbilityAllowed(a, false);
        if (player->m_maxEnergy != 0.0f || player->m_energy != 0.0f) std::abort();
        GetGameTimer().SetTimeFactor(1.0f);
    }
}

// --- end harvest
// --- bridge: cocoons and the player-state entities ---------------------------------------------

void RequireCocoonKeysBounded(const game::Cocoon& cocoon) {
    if (std::isnan(cocoon.m_regenTimeout) || !std::isfinite(cocoon.GetSoulCharge()) ||
        !std::isfinite(cocoon.GetHealthCharge()))
        std::abort();
    if (cocoon.m_healthUnit < 0 || cocoon.m_energyUnit < 0 || cocoon.m_geneUnit < 0) std::abort();
    const int32_t type = cocoon.GetPuzzleType();
    if (type < 0 || type > 2) std::abort();
}

void UseBridgeEntities(const std::vector<ai::EntityId>& spawned) {
    int32_t singles = 0;
    for (const ai::EntityId id : spawned) {
        ai::BaseEntity* entity = ai::EntityId::Get(id);
        if (entity == nullptr || entity->IsRemoved()) continue;
        if (game::Cocoon* cocoon = game::Cocoon::Cast(entity)) {
            RequireCocoonKeysBounded(*cocoon);
            (void)cocoon->GetGeneCount();
            (void)cocoon->IsTilted();
            cocoon->SetHighlight(2);
            cocoon->StartHarvest();
            for (float progress : {0.0f, 0.5f, 1.0f}) cocoon->Harvest(progress);
            RequireCocoonKeysBounded(*cocoon);
            cocoon->OnHarvested(game::PlayerCharacter::GetCurrent(), false);
            cocoon->OnHarvested(game::PlayerCharacter::GetCurrent(), true);
            continue;
        }
        if (game::EnvPlayerState::Cast(entity) != nullptr) {
            ++singles;
            for (const char* input : {"EnableHarvest", "EnableShield", "DisableShield", "EnableAlienView",
                                      "DisableAlienView", "EnableRageMode", "DisableRageMode",
                                      "EnableSwarmIsolate", "DisableSwarmIsolate", "EnableAbilityEvolution",
                                      "DisableAbilityEvolution", "EnableAbilityTransformation",
                                      "DisableAbilityTransformation", "ToggleOffAbilities"})
                entity->AcceptEvent(input, nullptr, nullptr, ai::Variant());
            continue;
        }
        if (game::LogicChangePlayer::Cast(entity) != nullptr)
            entity->AcceptEvent("ChangePlayer", nullptr, nullptr, ai::Variant());
    }
    if (singles > 1) std::abort(); // a second one removes itself at its spawn
}

// --- end bridge
// --- turret: turrets held, fired and let go -------------------------------------------------

void RequireTurretKeysBounded(const game::Turret& turret) {
    if (!(turret.m_timeBetweenShots >= 0.05f && turret.m_timeBetweenShots <= 60.0f)) std::abort();
    if (!(turret.m_feedbackForce >= 0.0f && turret.m_feedbackForce <= 1.0f)) std::abort();
    if (turret.m_fireBoneCount < 0 || turret.m_fireBoneCount > game::Turret::kMaxFireBones) std::abort();
    if (turret.GetShotEffectCount() < 0 || turret.GetShotEffectCount() > turret.m_fireBoneCount) std::abort();
}

void UseTurrets(const std::vector<ai::EntityId>& spawned) {
    ai::BaseEntity* user = nullptr;
    for (const ai::EntityId id : spawned) {
        ai::BaseEntity* entity = ai::EntityId::Get(id);
        if (entity != nullptr && !entity->IsRemoved() && game::Turret::Cast(entity) == nullptr) {
            user = entity;
            break;
        }
    }
    for (const ai::EntityId id : spawned) {
        game::Turret* turret = game::Turret::Cast(ai::EntityId::Get(id));
        if (turret == nullptr || turret->IsRemoved()) continue;
        RequireTurretKeysBounded(*turret);
        turret->Use(user, user, 0);
        if (user != nullptr) turret->SetOwner(user);
        turret->TurnAim(10.0f, 10.0f);
        turret->TurnRight();
        turret->SetTrigger(true);
        for (int32_t i = 0; i < 4; ++i) turret->Update();
        ai::DamageInfo damage;
        damage.Init(nullptr, nullptr, 1.0f, ai::kDmgBullet);
        turret->TakeDamage(damage);
        turret->SetOwner(nullptr);
        turret->Update();
        RequireTurretKeysBounded(*turret);
    }
}
// --- end turret
// --- switches: levers and valves ------------------------------------------------------------

void RequireValveKeysBounded(const game::Valve& valve) {
    const float start = valve.m_startValue, maximum = valve.m_maxValue, value = valve.m_curValue;
    if (std::isfinite(start) && std::isfinite(maximum) && start <= maximum && !(value >= start && value <= maximum))
        std::abort();
    const float low = valve.m_minPoseValue, high = valve.m_maxPoseValue;
    const float pose = valve.GetPoseParameter(game::Valve::kPoseParameter);
    if (std::isfinite(low) && std::isfinite(high - low) && high - low > 0.0f && !(pose >= low && pose <= high))
        std::abort();
}

void UseSwitches(const std::vector<ai::EntityId>& spawned) {
    for (const ai::EntityId id : spawned) {
        ai::BaseEntity* entity = ai::EntityId::Get(id);
        if (entity == nullptr || entity->IsRemoved()) continue;
        if (game::SwitchLever* lever = game::SwitchLever::Cast(entity)) {
            lever->SetUseHighlight(1);
            (void)lever->Use(game::PlayerCharacter::GetCurrent(), nullptr, 1);
            lever->AcceptEvent("SetUnusable", nullptr, nullptr, ai::Variant());
            lever->AcceptEvent("Use", nullptr, nullptr, ai::Variant());
            lever->AcceptEvent("SetUsable", nullptr, nullptr, ai::Variant());
            continue;
        }
        game::Valve* valve = game::Valve::Cast(entity);
        if (valve == nullptr) continue;
        RequireValveKeysBounded(*valve);
        for (int32_t i = 0; i < 4; ++i) {
            if (!valve->Use(game::PlayerCharacter::GetCurrent(), nullptr, 1)) std::abort();
            RequireValveKeysBounded(*valve);
        }
        valve->AcceptEvent("Use", nullptr, nullptr, ai::Variant());
        RequireValveKeysBounded(*valve);
    }
}

// --- end switches
// --- fx: bullet launchers, light beams and static shields -------------------------------------

// The props' inputs and properties: launchers fire started and once and
// stop (their interval within 0.05..60 s, their range within 0..300),
// beams take halo and base properties (updating exactly while a halo is
// shown), shields switch by input and property and take widths (held to
// 2..20 unless only_shield).
void UseFxProps(ai::EntityContainer& container, const std::vector<ai::EntityId>& spawned) {
    const ai::Variant none;
    for (const ai::EntityId id : spawned) {
        ai::BaseEntity* entity = ai::EntityId::Get(id);
        if (entity == nullptr || entity->IsRemoved()) continue;
        if (auto* launcher = game::BulletLauncherEntity::Cast(entity)) {
            if (!(launcher->m_timeBetweenShots >= 0.05f && launcher->m_timeBetweenShots <= 60.0f)) std::abort();
            if (!(launcher->m_fireRange >= 0.0f && launcher->m_fireRange <= 300.0f) &&
                !std::isnan(launcher->m_fireRange))
                std::abort();
            launcher->AcceptEvent("StartFire", nullptr, nullptr, none);
            container.Update(kFuzzFrame);
            launcher->AcceptEvent("FireOnce", nullptr, nullptr, none);
            launcher->AcceptEvent("StopFire", nullptr, nullptr, none);
        } else if (auto* beam = game::BeamEntity::Cast(entity)) {
            beam->SetProperty("halo1_vis_angle", "45");
            beam->SetProperty("soft", "true");
            beam->SetProperty("has_halo_2", "true");
            beam->UpdateModelIfVisible();
            if (beam->IsUpdating() != (beam->m_hasHalo1 || beam->m_hasHalo2)) std::abort();
        } else if (auto* shield = game::StaticShield::Cast(entity)) {
            shield->AcceptEvent("Deactivate", nullptr, nullptr, none);
            shield->AcceptEvent("Activate", nullptr, nullptr, none);
            shield->SetProperty("width", "0.5");
            if (!shield->m_onlyShield && shield->m_width != game::StaticShield::kMinWidth) std::abort();
            shield->SetProperty("active", "false");
            if (shield->m_renderValue != 0.0f) std::abort();
        }
    }
}
// --- end fx
// --- buttongen ---------------------------------------------------------------------------------
// Every button hit in and out of its box, pressed and opened; every
// generator used and switched on.
void UseButtonsAndGenerators(const std::vector<ai::EntityId>& spawned) {
    for (const ai::EntityId id : spawned) {
        ai::BaseEntity* entity = ai::EntityId::Get(id);
        if (entity == nullptr || entity->IsRemoved()) continue;
        if (game::MonsterButton* button = game::MonsterButton::Cast(entity)) {
            const float health = button->m_health;
            const Vec3 inside = button->GetWorldPosition() + button->m_triggerTranslation;
            for (const Vec3& at : {inside + Vec3{50.0f, 0.0f, 0.0f}, inside}) {
                ai::DamageInfo hit;
                hit.InitAtPos(at, 1e6f, nullptr, nullptr, ai::kDmgBullet);
                button->TakeDamage(hit);
            }
            if (!(button->m_health == health || std::isnan(health))) std::abort();
            button->AcceptEvent("Open", nullptr, nullptr, ai::Variant());
            button->AcceptEvent("ActivateAndClose", nullptr, nullptr, ai::Variant());
            button->SetUseHighlight(1);
            button->SetUseHighlight(0);
        } else if (game::Generator* generator = game::Generator::Cast(entity)) {
            (void)generator->Use(nullptr, nullptr, 1);
            generator->AcceptEvent("SetUnusable", nullptr, nullptr, ai::Variant());
            generator->AcceptEvent("SetUsable", nullptr, nullptr, ai::Variant());
            generator->AcceptEvent("Deactivate", nullptr, nullptr, ai::Variant());
            generator->AcceptEvent("Activate", nullptr, nullptr, ai::Variant());
        }
    }
}

// Every living generator killed (through its damage when damageable).
void HitGenerators(ai::EntityContainer& container, const std::vector<ai::EntityId>& spawned) {
    for (const ai::EntityId id : spawned) {
        game::Generator* generator = game::Generator::Cast(ai::EntityId::Get(id));
        if (generator == nullptr || generator->IsRemoved() || generator->IsDead()) continue;
        ai::DamageInfo damage;
        damage.InitAtPos(generator->GetWorldPosition(), 1e6f, nullptr, nullptr, ai::kDmgExplosion);
        generator->TakeDamage(damage);
        if (!generator->IsDead()) generator->Killed(damage);
    }
    container.Update(kFuzzFrame);
}

// A dead generator never offers itself for use again.
void RequireDeadGeneratorsDown(const std::vector<ai::EntityId>& spawned) {
    for (const ai::EntityId id : spawned) {
        const game::Generator* generator = game::Generator::Cast(ai::EntityId::Get(id));
        if (generator == nullptr || generator->IsRemoved() || !generator->IsDead()) continue;
        if ((generator->m_flags & ai::kEntityUsable) != 0) std::abort();
    }
}
// --- end buttongen

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    (void)ready;
    lua_State* state = fuzz::StartBudgetedScripts(fuzz::kScriptIntervals, fuzz::kScriptMemory);
    ScriptServer& server = GetScriptServer();

    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzz::Reached();
    server.ExecuteString(text.c_str(), "fuzz");

    const int top = lua_gettop(state);
    {
        ai::EntityDefs defs;
        ai::SetEntityDefs(&defs);
        defs.Load();
        ai::GameLogic logic;
        ai::SetGameLogic(&logic);
        GetGameTimer().SetGameTime(1.0f);
        GetGameTimer().SetDelta(kFuzzFrame);
        ai::EntityContainer* container = ai::CreateEntityContainer();
        std::vector<ai::EntityId> spawned;
        for (uint32_t i = 0; i < defs.GetCount(); ++i) {
            const ai::EntityDef* def = defs.GetAt(i);
            ai::EntityDef::Precache(*def);
            if (container == nullptr || spawned.size() >= kMaxFuzzSpawns) continue;
            ai::BaseEntity* entity =
                container->GetEntity(container->SpawnEntity(def->GetName(), def, def->GetName(), ai::kNoEntity, true));
            if (entity == nullptr || entity->IsRemoved()) continue;
            entity->SetPos(Vec3{float(spawned.size() % 5) * 3.0f, 0.0f, float(spawned.size() / 5) * 3.0f});
            entity->InitPhysics();
            entity->PostLoad();
            spawned.push_back(entity->m_id);
        }
        if (container) {
            UseCreatures(spawned);
            UseShields(spawned);
            UseMeleeWeapons(spawned);
            UseWeapons(spawned);
            UsePlayers(spawned);
            UseGrenades(spawned); // --- grenades
            UseBolts(spawned); // --- bolt
            UseItems(spawned); // --- items
            UseAbilities(spawned); // --- harvest
            UseBridgeEntities(spawned); // --- bridge
            UseTurrets(spawned); // --- turret
            UseSwitches(spawned); // --- switches
            UseFxProps(*container, spawned); // --- fx
            UseMovers(*container, spawned); // --- movers
            UseButtonsAndGenerators(spawned); // --- buttongen
            RunFrames(*container);
            HitCharacters(*container, spawned);
            HitGenerators(*container, spawned); // --- buttongen
            RunFrames(*container);
            RequireDeadGeneratorsDown(spawned); // --- buttongen
            ai::DestroyEntityContainer();
            if (game::PlayerCharacter::GetCurrent() != nullptr || game::PlayerCharacter::GetReplaced() != nullptr ||
                ai::GetOnFootPlayer() != nullptr)
                std::abort();
        }
        ai::SetGameLogic(nullptr);
        PhysicsWorld::FreeDeletedObjects();
        ai::SetEntityDefs(nullptr);
        GetGameTimer().SetGameTime(0.0f);
    }
    if (lua_gettop(state) != top) std::abort(); // the reads leave the stack as they found it

    server.Shutdown();
    return 0;
}

} // namespace fuzz_creaturedefs

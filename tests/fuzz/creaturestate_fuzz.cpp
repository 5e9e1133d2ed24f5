// Fuzz target: the saved state of the walking characters, by the input's
// first byte; the rest of the input is the save image.
//
// 0x00: a character base's state (BaseCharacter), 0x01: a zombie's
// (BaseZombie), 0x02: an armed zombie's, 0x03: an explosive zombie's. Each
// input is read twice into entities of the class: as the saved members alone
// (the class's data description over its bases'), and as the whole entity
// record (the animated entity's record, then the members). Accepted or
// refused, what was read must save again, and that save must read back whole
// into a fresh entity and save to the same bytes. Then the record is read
// once more and the physics byte after it, over a physics world: a character
// that comes back with a body has one, and the entities leave no zombie
// counted behind them.
//
// 0x04: a creature's entity memory, 0x05: its sound memory, 0x06: its
// attention list, each read straight from the bytes. Accepted or refused,
// the memory must save, read its save back whole and save the same bytes
// again; then it is used (a report, the upkeep, the queries, the blend)
// without leaving its bounds.
//
// 0x07: a creature's state (BaseMonster: its goal record, route and facing
// targets in the members, the memories after the animated entity's state),
// read as a character's above. 0x08: a squad's state (Squad), read as the
// saved members alone and as the whole record, with the same round trip.
//
// 0x09: a creature's state read as in 0x07; then what its death, corpse,
// fatality and isolation members drive runs on them: the chest position
// (the chest bone's index), the corpse user and the running state's id,
// the glow fade, the isolation highlight and its pulse. The record then
// saves.
//
// 0x0A: a weapon's state (WeaponBase), read as a character's above; then the
// restored weapon fires, reloads and aims with its clip, interval, range and
// bones inside their bounds.
//
// 0x0B: a melee hit query read straight from the bytes, round-tripped as
// the memories above; then it swings a step (sub-stepped when its flags
// say so) and its hit list is read without leaving its bounds. 0x0C: a
// melee weapon's state (MeleeWeaponBase: the query and the ribbon in its
// members), read as a character's above.
//
// 0x0D: a slash tail's state read alone; accepted, cut or refused, it saves,
// reads its save back whole to the same bytes, and is then fed and drawn.
//
// 0x0E: a shield's state (Shield: its members, then its pending returned
// bullets after the entity's record), read as a squad's; then the restored
// shield updates (the due returns, the fade, its light) and is switched off.
//
// 0x0F: a chain gun's state (WeaponChainGun: the weapon's members, then its
// spin state), read as the members alone and as the whole record with the
// round trip above; then the restored gun spins, fires and stops, its spin
// state within 0..3 throughout.
//
// 0x10: a player's state (PlayerCharacter: its members, then the body-blow
// slots, the ability levels and the ammunition pools after the animated
// entity's state), read as a character's above; then the restored player's
// joint bones, levels, pools and capacities lie inside their bounds and its
// requests are dropped, it answers the world's and the cameras' questions,
// finishes a pick-up, lets its grenade go, forbids an ability and fills its
// pools within those bounds, and saves; once it is gone no player is current
// or installed.
//
// --- grenades
// 0x11: a grenade's state: the next byte picks the class (even: HandGrenade,
// odd: RollingGrenade) and the rest is the image (the grenade's members, the
// rolling grenade's lamp record among them, then its physics bytes). Read as
// the members alone and as the whole record with the round trip above; then
// the restored grenade gets its body back as a load gives it, is updated,
// damaged, lit and put out, and saves. No lamp outlives its grenade.
// --- end grenades
// 0x13: an adapting ammunition box's state (ItemAmmoBoxDynamic: player_only,
// the OnTouch actions and the box type), read as the members alone and as
// the whole record with the round trip above; the restored type lies in
// 0..3, and the box's effect on a player keeps its pools within their
// capacities.
// --- bridge
// 0x14: a cocoon's or a player-state entity's state: the next byte picks
// the class (0 Cocoon, 1 GuardCocoon, 2 EnvPlayerState, 3
// LogicChangePlayer; others end the input) and the rest is the image. Read
// as the members alone and as the whole record with the round trip above;
// a restored cocoon's state lies in 0..4 and its unit counts are not
// negative; it then starts a harvest, is drained, updates through its
// cycle, is harvested (confirmed or not), highlighted and asked for its
// tilt, and saves. The player-state entities take their inputs without a
// player and save; no single instance outlives them.
// --- end bridge
// --- hunter
// 0x15: a Hunter's state (Hunter: its strike, bones, corpse and watched
// entity among the members), read as the members alone and as the whole
// record with the round trip above; then the restored Hunter's bones, corpse
// and watched entity are used: the strike starts and ends on its frame
// commands and steps (as a leap too), the head turns, the debug view draws,
// a pushed entity is hurt in the air and the corpse state runs; no bone
// index is used outside the skeleton. The record then saves.
#include "creatures/classes/Hunter.h"
#include "render/Sequence.h"
// --- end hunter
// --- soldier
// 0x16: a soldier's state (Soldier: its members, the butt stroke's melee
// query and the leg IK block among them, then the creature's record), read
// as the members alone and as the whole record with the round trip above;
// then the restored soldier thinks a full frame, aims, judges its
// readiness, answers its accuracy, activities and weapon questions, runs
// its frame commands (the stroke, the leg switches) and saves. Its weapon,
// targets and damage source may name nothing; its leg count stays within
// 0..4, its stroke's hits within 0..16 and its voice within 0..1.
#include "creatures/classes/Soldier.h"
#include "render/Sequence.h"
// --- end soldier
// --- legik
// 0x17: a soldier's leg IK record read alone: the next byte is the
// skeleton's bone count, the rest the image. Accepted or refused, the record
// holds at most four legs whose bones lie inside the skeleton (or are off,
// with indices -1); it saves, its save reads back whole and saves the same
// bytes. Then its legs are switched by index and by frame command text, and
// it poses a small entity (the walker's skeleton over flat ground) with
// ik_leg on, without leaving its bones.
#include "core/ChunkFile.h"
#include "creatures/classes/SoldierLegIK.h"
#include "render/RenderModel.h"
#include "tools/model/ModelGenerators.h"
#include "world/entity/BaseEntity.h"
// --- end legik
// --- explorer
// 0x18: an Explorer's state (Explorer: its strike, bones, scan, exploration
// point and head targets among the members, then the creature's record and
// the wait until the shared flash time), read as the members alone and as
// the whole record with the round trip above (the shared flash time is
// then always a finite time, now for an image that ends before the wait);
// then the restored Explorer's bones and point are used: the strike starts
// and ends on its frame commands and steps, the scan beam's command runs,
// the head aims, the readiness and the state choice are judged, the
// exploration and the flight run and a state change frees the point; no
// bone index is used outside the skeleton. The record then saves.
#include "creatures/classes/Explorer.h"
#include "render/Sequence.h"
// --- end explorer
// --- sparg
// 0x19: a Sparg's state (Sparg: its bones, strike, ribbon, fade and aiming
// point among the members), read as the members alone and as the whole
// record with the round trip above; then the restored Sparg uses them: the
// strikes start (with either bone), follow their bone with the ribbon and
// end, the bolts fire from either fire bone toward the aiming point, it
// aims, judges its readiness, is hit, touched and highlighted, fades (and
// may be removed), and runs its state choice and its eight states. No bone
// index is used outside the skeleton and the fade stays within 0..1. The
// record then saves.
#include "creatures/classes/Sparg.h"
#include "render/Sequence.h"
// --- end sparg
// --- terminator
// 0x1A: a Terminator's state (Terminator: its gun's id, the blow's melee
// query and the kneeling and spin-up members, then the creature's record),
// read as the members alone and as the whole record with the round trip
// above; then the restored Terminator uses what it restored: the gun's id
// (which may name nothing, or no chain gun) through the fire control, the
// spin-up timeout and the aim, the blow on its frame commands and its step,
// the damage rule on a lethal and an explosive hit, the fatality queries,
// the state choice and each of its six states; it then saves. The blow's
// hits stay within 0..16 and a lethal hit never leaves it below 1 point
// unless it kneels.
#include "creatures/classes/Terminator.h"
#include "render/Sequence.h"
// --- end terminator
// --- kamikadze
// 0x1B: a Kamikadze's state (Kamikadze: its members, the kicked mark and its
// timeouts among them; the physics byte tells whether the kicked body
// existed), read as the members alone and as the whole record with the
// round trip above. A kicked Kamikadze restored with the byte set has its
// dynamic body again and no character body. The restored Kamikadze then
// answers its physics questions, is moved, asked for its states, runs each
// of its five states, is pushed, collides, updates (a kicked one may burst),
// is kicked and saves.
#include "creatures/classes/Kamikadze.h"
#include "physics/PhysicsObject.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/ContactPairs.h"
#include "world/entity/StateNames.h"
// --- end kamikadze
// --- marauder
// 0x1C: a Marauder's state (Marauder: BaseMonster's record, then its block:
// the weapon's id, the attack interval and the time left until the next
// attack), read as the members alone and as the whole record with the round
// trip above. Then it is read once more over a container that holds a melee
// weapon (id 0x102) and an entity that is none (id 0x101), with the game's
// classes registered for that input only (the class tests need them): the
// id comes back only when it names the weapon; the restored Marauder swings and stops on
// frame commands 31 and 32, thinks (the held weapon steps), is deactivated
// and activated, runs its attack and destroy states and saves, its saved id
// the weapon's or -1.
#include "core/ClassInfo.h"
#include "creatures/classes/Marauder.h"
#include "render/Sequence.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/GameClasses.h"
// --- end marauder
// --- surgeon
// 0x1D: a Surgeon's state (Surgeon: its birth and claw bones, its birth
// timer, its two claws and its strike timeout among the members), read as
// the members alone and as the whole record with the round trip above; then
// the restored Surgeon's claws start, step and end on their frame commands,
// its birth bones give places, a birth without a level fails, it judges its
// readiness, chooses a state and runs its three states; no bone index is
// used outside the skeleton. The record then saves. 0x1E: a Parasite's
// state (its damage, paralysis time and gene count), read the same way;
// then it judges its readiness (never able to attack), chooses a state,
// steps its restored route, runs its birth and its approach, is shown by
// its frame command and saves; last it touches an entity of another group
// and bursts (removed, no damage after that).
#include "creatures/classes/Parasite.h"
#include "creatures/classes/Surgeon.h"
#include "render/Sequence.h"
#include "world/entity/ActionEvent.h"
// --- end surgeon
// --- gunner
// 0x1F: a Gunner's state (Gunner: its fire bone, the ids of its two shields,
// its aiming direction and its cover timeout among the members), read as
// the members alone and as the whole record with the round trip above; then
// the restored Gunner uses them: the shield ids (which may name nothing, or
// no shield) are switched on, off and disabled, the readiness and the aim
// are judged, a bolt is fired from the fire bone, the hearing and gib
// questions are asked, the state choice and each of its ten states run, the
// five position searches run, and it dies (its shields go). No bone index is
// used outside the skeleton. The record then saves.
#include "creatures/classes/Gunner.h"
#include "render/Sequence.h"
// --- end gunner
// --- sentry
// 0x20: a SentryGun's state (its effect ids, mood, switch, turret angles,
// barrel direction, gun keys and game times among the members), read as the
// members alone and as the whole record with the round trip above; then the
// restored gun resolves its effect ids (none here: no container), aims,
// turns, fires, updates its shooting effects, mood and ping, runs each of
// its four states, is deactivated and activated and saves; its shot
// interval stays within 0.1..60 s. 0x21: a Disrupter's state (its barrel
// angles, turn rate, dispersion and timeouts), read the same way; then it
// takes its sights, turns its barrel (the pose parameters stay numbers when
// its members are), fires on "ai_attack2" (no bolt without a container),
// runs its guard from each stage and saves.
#include "creatures/classes/Disrupter.h"
#include "creatures/classes/SentryGun.h"
#include "render/Sequence.h"
// --- end sentry
// --- colossus
// 0x22: a Colossus's state (Colossus: its five hit zones, their bones, the
// fire bone, the behaviour, the reach, shake and pain members, then the
// creature's record and the attacked-enemies block: a count and that many
// ids), read as the members alone and as the whole record with the round
// trip above. Then it is read once more over a container that holds two
// entities (ids 0x101 and 0x102), with the game's classes registered for
// that input only: a count above 16 or past the image's end refuses the
// block, ids that name nothing are dropped. The restored Colossus then uses
// what it restored: its bones (checked against the skeleton) through the
// hand commands, a bolt, the hit zones in every behaviour, the aim and the
// feet; its list through the enemy preference and a new attacked enemy;
// its readiness, state choice and each of its ten states; heavy damage; and
// it saves, its saved list at most 16 ids of entities that exist.
#include "core/ClassInfo.h"
#include "creatures/classes/Colossus.h"
#include "render/Sequence.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"
// --- end colossus
// --- annihilator
// 0x23: an Annihilator's state (Annihilator: its ram and hip zones, its
// three bones, aim point, shake, stamp and static-hit members, then the
// creature's record), read as the members alone and as the whole record
// with the round trip above; then the restored Annihilator uses them: its
// zones run under every activity that switches them (a bone outside the
// skeleton is none), it fires and shakes on its frame commands, aims, is
// hurt during its stun (the damage value stays within 0..4), judges its
// readiness, looks, walks its restored route, chooses a state, runs each
// of its seven states and saves; a change of state leaves the playback
// rate at 1. The zones' hits stay within 0..16.
#include "creatures/classes/Annihilator.h"
#include "render/ModelInstance.h"
#include "render/Sequence.h"
#include "world/entity/StateNames.h"
// --- end annihilator
// --- spawner
// 0x24: a monster spawner's state (MonsterSpawner: its keyed settings and
// its saved members: the prototype's definition name and skin, the squad's
// id, the last spawn time, the hull and the spawn count), read as the
// members alone and as the whole record with the round trip above. Then it
// is read once more into a spawner of a small level, with the game's classes
// registered for that input only: a squad (id 0x201), an entity that is no
// squad (0x202) and the definitions "fuzz_creature" (a BaseMonster),
// "fuzz_squad", "fuzz_rock" and "fuzz_spawner". The restored spawner
// updates and spawns, the clock moving past every delay: a squad id that
// names nothing or no squad removes it, a definition that is unknown or
// makes no creature spawns nothing, the count stops at max_spawn_npc and at
// its own limit, and the squad never takes more than 16; a spawner still in
// the level then saves.
#include <climits>

#include "core/ClassInfo.h"
#include "creatures/CreatureClasses.h"
#include "creatures/monsters/MonsterSpawner.h"
#include "script/ScriptServer.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
// --- end spawner
// --- turret
// 0x25: a Turret's state (its owner, barrel, joints, shot keys, angles and
// quadrant among the members; then the fire bones, the shot effects and the
// muzzle light after the animated entity's state), read as the members
// alone and as the whole record with the round trip above; then the
// restored turret's barrels and joints lie inside its skeleton (none here)
// and its counts within 0..4, it turns, fires, is taken and let go, takes
// damage, updates a few frames with the trigger held and released, and
// saves.
#include "creatures/props/Turret.h"
// --- end turret
// --- fx
// 0x26: a BulletLauncherEntity's state (its interval, dispersion, range,
// bullet keys, timer, effect id and tail flag), read as the members alone
// and as the whole record with the round trip above; then the restored
// launcher resolves its effect id (none here: no container), is started,
// updates a few frames (one shot a frame at most), fires once, stops and
// saves. 0x27: a BeamEntity's state (colour, size, width, soft, the two
// halo flags, then a halo record for each shown halo), read the same way:
// a halo record cut short or holding a size, warp or cone that is no finite
// number fails the restore, and every halo's values stay finite numbers;
// then the beam refreshes, fades its halos, is drawn, takes halo and base
// properties and saves. 0x28: a StaticShield's state (active, width,
// visibility, only_shield) and its physics byte, read the same way; then it
// updates a few frames, is switched by its inputs and its property, takes
// widths (held to 2..20 unless only_shield) and saves.
#include <cmath>

#include "creatures/props/BeamEntity.h"
#include "creatures/props/BulletLauncherEntity.h"
#include "creatures/props/StaticShield.h"
#include "world/entity/DataDesc.h"
#include "world/entity/FlareInstance.h"
// --- end fx
// --- movers
// 0x29: an Elevator's state (its distance, speed, axis, finish, the frame's
// displacement and velocity, its place along the axis, its target and its
// velocity), read as the members alone and as the whole record with the
// round trip above; the restored distance and speed lie in 0.01 .. the
// largest float, the axis in 0..2 and the place and target in 0..distance.
// Then it is toggled, updated over frames of 0.05 s, of no time and of a
// negative time (its place stays within its ends and a number), toggled
// back and saved. 0x2A: a SimpleDoor's state (sweep box, control point,
// damage rate, state, state thread, startOpened, the pose request and the
// four outputs), read the same way; the restored state lies in 0..3 and the
// control point is -1 or a bone of the door. Then it is updated (its state
// thread runs), opened, closed and toggled with updates between, handed a
// frame command 36, the bones' notification and the debug view, and saves.
#include <cmath>

#include "creatures/props/Elevator.h"
#include "creatures/props/SimpleDoor.h"
#include "render/Sequence.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/StateNames.h"
#include "world/entity/Variant.h"
// --- end movers
// --- switches
// 0x2B: a SwitchLever's state (its last user's id, reset time, state thread,
// flags and its four outputs), read as the members alone and as the whole
// record with the round trip above; then the restored lever's user resolves
// to nothing (no container), its restored thread runs through frames that
// pass its delays, it is used, takes its three inputs, is highlighted and
// saves; its thread holds at most five entries a list. 0x2C: a Valve's
// state (its value, fall time, speeds, value and pose ranges, flags and
// outputs), read the same way; then it is turned, left to fall with and
// without an on-foot player and used by input, its value within its range
// and its pose within its pose range whenever those are sound ranges, and
// saves.
#include <cmath>

#include "creatures/props/SwitchLever.h"
#include "creatures/props/Valve.h"
#include "world/entity/ActionEvent.h"
// --- end switches
// --- buttongen
// 0x2D: a MonsterButton's state (its state thread, trigger box, switches and
// OnActivated output among the members), read as the members alone and as
// the whole record with the round trip above; then the restored button
// updates, takes hits in and out of its box (its health never changes),
// is pressed and opened by its inputs, shows and hides its highlight, is
// disabled and enabled, runs each of its two states and saves. 0x2E: a
// Generator's state (its switches, last-seen time, work effect id and state
// thread), read the same way; then it resolves its effect id (none here: no
// container), updates with the clock moving past the sleep delay, is used,
// switched by its four inputs, hums, runs each of its four states from
// every stage, is killed (a dead one never runs again) and saves.
#include "creatures/props/Generator.h"
#include "creatures/props/MonsterButton.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/StateNames.h"
// --- end buttongen
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "FuzzSupport.h"
#include "core/BinaryBuffer.h"
#include "core/Timer.h"
#include "creatures/creatures/BaseCharacter.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/MonsterMemory.h"
#include "creatures/monsters/Squad.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/props/Items.h"
#include "creatures/weapons/Firearms.h"
#include "creatures/weapons/Grenade.h"
#include "creatures/weapons/MeleeHitQuery.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "creatures/weapons/Shield.h"
#include "creatures/weapons/SlashTail.h"
#include "creatures/weapons/WeaponBase.h"
#include "creatures/zombies/Zombie.h"
#include "creatures/zombies/ZombieVariants.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "scene/Scene.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/DamageInfo.h"
#include "world/game/OnFootPlayer.h"
// --- bolt: the plasma bolt's state
#include <cmath>

#include "creatures/weapons/DisrupterProjectile.h"
#include "scene/Scene.h"
// --- end bolt
// --- bridge
#include "creatures/creatures/Cocoon.h"
#include "creatures/creatures/PlayerStateEntities.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/Variant.h"
// --- end bridge

namespace fuzz_creaturestate {

using namespace kyv;

namespace {

bool Prepare() {
    fuzz::Setup();
    PhysicsWorld::Init();
    if (!PhysicsWorld::CreateWorld(Vec3{-100, -100, -100}, Vec3{100, 100, 100}, 0.0f)) std::abort();
    PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
    GetGameTimer().SetGameTime(100.0f);
    return true;
}

void RequireSameBytes(const BinaryBuffer& a, const BinaryBuffer& b) {
    if (a.GetSize() != b.GetSize() || std::memcmp(a.GetData(), b.GetData(), a.GetSize()) != 0) std::abort();
}

// Restore, save, restore the save, save again: the two saves are equal.
template <class Entity, class Restore, class Save>
void RoundTrip(BinaryBuffer& input, Restore restore, Save save) {
    Entity entity;
    restore(entity, input);
    if (input.GetReadPos() > input.GetSize()) std::abort();
    BinaryBuffer saved;
    if (!save(entity, saved)) std::abort();
    Entity again;
    if (!restore(again, saved) || saved.GetRemaining() != 0) std::abort();
    BinaryBuffer resaved;
    if (!save(again, resaved)) std::abort();
    // A restore puts each action at the front of its output's list, so a
    // list of several actions comes back reversed: a third trip gives the
    // first save's bytes again.
    Entity third;
    if (!restore(third, resaved) || resaved.GetRemaining() != 0) std::abort();
    BinaryBuffer thirdSave;
    if (!save(third, thirdSave)) std::abort();
    RequireSameBytes(saved, thirdSave);
}

template <class Entity>
void FuzzCharacterState(BinaryBuffer& input) {
    RoundTrip<Entity>(
        input, [](Entity& e, BinaryBuffer& b) { return e.RestorePropertiesState(b); },
        [](Entity& e, BinaryBuffer& b) { return e.SavePropertiesState(b); });
    input.Rewind();
    RoundTrip<Entity>(
        input, [](Entity& e, BinaryBuffer& b) { return e.RestoreState(b); },
        [](Entity& e, BinaryBuffer& b) { return e.SaveState(b); });

    input.Rewind();
    {
        Entity entity;
        entity.RestoreState(input);
        entity.RestorePhysicsState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        BinaryBuffer physics;
        if (!entity.SavePhysicsState(physics)) std::abort();
    }
    PhysicsWorld::FreeDeletedObjects();
    if (game::BaseZombie::GetZombieCount() != 0 || game::BaseZombie::GetAlwaysThinkCount() != 0) std::abort();
}

// Restore, save, restore the save, save again: the two saves are equal; then
// the memory is used.
template <class Memory, class Use>
void FuzzMemoryRecord(BinaryBuffer& input, Use use) {
    Memory memory;
    memory.RestoreState(input);
    if (input.GetReadPos() > input.GetSize()) std::abort();
    BinaryBuffer saved;
    if (!memory.SaveState(saved)) std::abort();
    Memory again;
    if (!again.RestoreState(saved) || saved.GetRemaining() != 0) std::abort();
    BinaryBuffer resaved;
    if (!again.SaveState(resaved)) std::abort();
    RequireSameBytes(saved, resaved);
    use(memory);
}

void UseEntityMemory(game::EntityMemory& memory) {
    (void)memory.GetMostRecent();
    (void)memory.GetLastSeenTime(nullptr);
    memory.Update(Vec3{1, 2, 3}, nullptr, true, true);
    memory.SetFirstFlag(nullptr);
    memory.Refresh();
    if (memory.GetCount() < 0 || memory.GetCount() > game::EntityMemory::kCapacity) std::abort();
}

void UseSoundMemory(game::SoundMemory& sounds) {
    (void)sounds.IsNear(nullptr, Vec3{});
    sounds.Add(Vec3{1, 2, 3}, nullptr);
    if (sounds.GetWriteIndex() < 0 || sounds.GetWriteIndex() >= game::SoundMemory::kCapacity) std::abort();
}

void UseAttentionList(game::AttentionList& list) {
    Vec3 direction;
    float total = 0.0f;
    list.AddEntityPoint(nullptr, Vec3{1, 0, 0}, 0.5f);
    list.BlendDirection(Vec3{}, direction, total);
    if (list.GetCount() < 0 || list.GetCount() > game::AttentionList::kCapacity) std::abort();
}

void FuzzSquadState(BinaryBuffer& input) {
    RoundTrip<game::Squad>(
        input, [](game::Squad& e, BinaryBuffer& b) { return e.RestorePropertiesState(b); },
        [](game::Squad& e, BinaryBuffer& b) { return e.SavePropertiesState(b); });
    input.Rewind();
    RoundTrip<game::Squad>(
        input, [](game::Squad& e, BinaryBuffer& b) { return e.RestoreState(b); },
        [](game::Squad& e, BinaryBuffer& b) { return e.SaveState(b); });
    input.Rewind();
    game::Squad squad;
    squad.RestoreState(input);
    if (squad.GetMemberCount() < 0 || squad.GetMemberCount() > game::Squad::kMaxMembers) std::abort();
    (void)game::Squad::CountLivingMembersOf(&squad);
    (void)game::Squad::GetNearestMember(&squad, Vec3{});
}

// The death, corpse, fatality and isolation members of a restored creature
// in use.
void FuzzMonsterCorpseState(BinaryBuffer& input) {
    GetGameTimer().SetDelta(0.05f);
    game::BaseMonster monster;
    monster.RestoreState(input);
    if (input.GetReadPos() > input.GetSize()) std::abort();
    const Vec3 chest = monster.GetChestPos();
    (void)chest;
    (void)monster.GetCorpseUser();
    (void)monster.GetRunningStateId();
    (void)monster.CanDoFatality(nullptr);
    monster.UpdateGlowFade();
    monster.KeepIsolationHighlight();
    if (monster.m_isolateHighlightTime != 0.0f) monster.UpdateIsolationPulse();
    BinaryBuffer saved;
    if (!monster.SaveState(saved)) std::abort();
    GetGameTimer().SetDelta(0.0f);
}

// A restored swing steps once and its hits are read.
void UseMeleeHitQuery(game::MeleeHitQuery& query) {
    const int32_t before = query.GetHitCount();
    const int32_t added =
        query.Update(Matrix4::FromTranslation(Vec3{0.5f, 1.0f, -0.5f}), 0.05f, ai::kDmgSword, 1.0f, nullptr);
    if (added < 0 || query.GetHitCount() != before + added) std::abort();
    if (query.GetHitCount() < 0 || query.GetHitCount() > game::MeleeHitQuery::kMaxHits) std::abort();
    for (int32_t i = -1; i <= game::MeleeHitQuery::kMaxHits; ++i) (void)query.GetHitEntity(i);
    (void)query.WasHit(nullptr);
}

// A slash tail's state: the round trip, then the restored ring fed and
// written as a strip.
void FuzzSlashTailState(BinaryBuffer& input) {
    FuzzMemoryRecord<game::SlashTail>(input, [](game::SlashTail& tail) {
        game::SlashTail::StripVertex vertices[game::SlashTail::kMaxDrawnSamples * 2];
        game::SlashTail::StripRun runs[game::SlashTail::kSegmentCount];
        const float now = GetGameTimer().GetGameTime();
        const uint32_t count = tail.BuildStrip(now, vertices, runs);
        if (count > uint32_t(game::SlashTail::kSegmentCount)) std::abort();
        uint32_t samples = 0;
        for (uint32_t r = 0; r < count; ++r) samples += runs[r].count / 2;
        if (samples > uint32_t(game::SlashTail::kMaxDrawnSamples)) std::abort();
        tail.Update(Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f}, now, 0.012f);
        tail.Begin(now + 1.0f);
        tail.Update(Vec3{1.0f, 0.0f, 0.0f}, Vec3{1.0f, 1.0f, 0.0f}, now, 0.012f);
        tail.Update(Vec3{2.0f, 0.0f, 0.0f}, Vec3{2.0f, 1.0f, 0.0f}, now, 0.012f);
        if (tail.GetNewestIndex() < 0 || tail.GetNewestIndex() >= game::SlashTail::kSampleCount) std::abort();
        (void)tail.BuildStrip(now, vertices, runs);
        tail.Draw();
        tail.Stop();
    });
}

// --- The weapon base's state (0x0A) ---------------------------------------------------------

// The bounds a restored weapon keeps.
void RequireWeaponBounds(const game::WeaponBase& weapon) {
    if (weapon.m_clipSize < 0 || weapon.m_ammoLeft < 0 || weapon.m_ammoLeft > weapon.m_clipSize) std::abort();
    if (!(weapon.m_timeBetweenShots >= 60.0f / game::WeaponBase::kMaxFireRate &&
          weapon.m_timeBetweenShots <= 60.0f / game::WeaponBase::kMinFireRate))
        std::abort();
    if (!(weapon.m_timeFromLastShot >= 0.0f && weapon.m_timeFromLastShot <= weapon.m_timeBetweenShots))
        std::abort();
    if (!(weapon.m_fireRange >= 0.0f && weapon.m_fireRange <= game::WeaponBase::kMaxFireRange)) std::abort();
    if (weapon.m_barrelJointIdx < -1 || weapon.m_barrelJointIdx >= weapon.m_boneCount) std::abort();
    if (weapon.m_sightJoint < -1 || weapon.m_sightJoint >= weapon.m_boneCount) std::abort();
    if (weapon.m_shotsFired < 0) std::abort();
}

void FuzzWeaponState(BinaryBuffer& input) {
    FuzzCharacterState<game::WeaponBase>(input);
    input.Rewind();
    GetGameTimer().SetDelta(0.05f);
    {
        game::WeaponBase weapon;
        weapon.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        RequireWeaponBounds(weapon);
        weapon.SetFire(true);
        for (int32_t i = 0; i < 3; ++i) weapon.UpdateFiring();
        (void)weapon.AddAmmo(5);
        (void)weapon.GetAimPoint();
        (void)weapon.GetShotOrigin();
        (void)weapon.GetDispersion();
        weapon.ApplyShake();
        weapon.SetFire(false);
        weapon.UpdateFiring();
        RequireWeaponBounds(weapon);
        BinaryBuffer saved;
        if (!weapon.SaveState(saved)) std::abort();
    }
    ai::AiStimuli::Clear();
    GetGameTimer().SetDelta(0.0f);
}

// --- The chain gun's state (0x0F) -----------------------------------------------------------

// A restored chain gun in use: the spin cycle over a few frames with the
// trigger held, let go and held again, the holder's calls, and a save.
void FuzzChainGunState(BinaryBuffer& input) {
    RoundTrip<game::WeaponChainGun>(
        input, [](game::WeaponChainGun& e, BinaryBuffer& b) { return e.RestorePropertiesState(b); },
        [](game::WeaponChainGun& e, BinaryBuffer& b) { return e.SavePropertiesState(b); });
    input.Rewind();
    RoundTrip<game::WeaponChainGun>(
        input, [](game::WeaponChainGun& e, BinaryBuffer& b) { return e.RestoreState(b); },
        [](game::WeaponChainGun& e, BinaryBuffer& b) { return e.SaveState(b); });
    input.Rewind();
    GetGameTimer().SetDelta(0.05f);
    {
        game::WeaponChainGun gun;
        gun.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        const auto inRange = [&gun] {
            return gun.m_state >= game::WeaponChainGun::kStateIdle && gun.m_state <= game::WeaponChainGun::kStateFiring;
        };
        if (!inRange()) std::abort();
        RequireWeaponBounds(gun);
        for (int32_t i = 0; i < 4; ++i) {
            gun.m_fire = i != 1;
            gun.UpdateFiring();
            if (!inRange()) std::abort();
        }
        gun.StartWarmUpNpc();
        gun.UpdateFiring();
        gun.StopFireNpc();
        if (gun.m_state != game::WeaponChainGun::kStateIdle) std::abort();
        RequireWeaponBounds(gun);
        BinaryBuffer saved;
        if (!gun.SaveState(saved)) std::abort();
    }
    ai::AiStimuli::Clear();
    GetGameTimer().SetDelta(0.0f);
}

// A shield's state: the round trips, then the restored shield in use.
void FuzzShieldState(BinaryBuffer& input) {
    RoundTrip<game::Shield>(
        input, [](game::Shield& e, BinaryBuffer& b) { return e.RestorePropertiesState(b); },
        [](game::Shield& e, BinaryBuffer& b) { return e.SavePropertiesState(b); });
    input.Rewind();
    RoundTrip<game::Shield>(
        input, [](game::Shield& e, BinaryBuffer& b) { return e.RestoreState(b); },
        [](game::Shield& e, BinaryBuffer& b) { return e.SaveState(b); });
    input.Rewind();
    GetGameTimer().SetDelta(0.05f);
    {
        game::Shield shield;
        shield.RestoreState(input);
        if (shield.GetPendingCount() < 0 || shield.GetPendingCount() > game::Shield::kMaxPendingReturns) std::abort();
        shield.Update();
        shield.OnBulletHit(Vec3{1, 2, 3}, 10.0f, 5.0f, 800.0f, 1.0f, 50.0f);
        if (shield.GetPendingCount() > game::Shield::kMaxPendingReturns) std::abort();
        (void)shield.GetReturnDirection(Vec3{});
        shield.Deactivate();
        shield.Update();
    }
    GetGameTimer().SetDelta(0.0f);
    PhysicsWorld::FreeDeletedObjects();
}

// --- The player's state (0x10) -----------------------------------------------------------------

// The bounds a restored player keeps.
void RequirePlayerBounds(const game::PlayerCharacter& player) {
    for (const game::PlayerMeleeSlot& slot : player.m_meleeSlots)
        if (slot.joint < -1 || slot.joint >= player.m_boneCount || slot.tail == nullptr) std::abort();
    for (int32_t a = 0; a < game::kAbilityCount; ++a) {
        if (player.m_abilityLevel1[a] < 0 || player.m_abilityLevel1[a] > game::PlayerCharacter::kMaxAbilityLevel)
            std::abort();
        if (player.m_abilityLevel2[a] < 0 || player.m_abilityLevel2[a] > game::PlayerCharacter::kMaxAbilityLevel)
            std::abort();
    }
    for (int32_t t = 0; t < game::PlayerCharacter::kAmmoPools; ++t)
        if (player.m_ammo[t] < 0 || player.m_ammoCapacity[t] < 0) std::abort();
    if (player.m_wantAim || player.m_wantFire || player.m_wantBlocking || player.m_using) std::abort();
    if (ai::EntityId::IsValid(player.m_usingEntity)) std::abort();
}

void FuzzPlayerState(BinaryBuffer& input) {
    FuzzCharacterState<game::PlayerCharacter>(input);
    input.Rewind();
    GetGameTimer().SetDelta(0.05f);
    {
        game::PlayerCharacter player;
        player.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        RequirePlayerBounds(player);
        if (game::PlayerCharacter::GetCurrent() != &player || ai::GetOnFootPlayerEntity() != &player) std::abort();
        (void)player.GetAccuracy();
        (void)player.IsMoving();
        (void)player.IsDead();
        Vec3 bone;
        (void)player.GetCameraBone(bone);
        (void)player.GetForward();
        (void)player.GetCentre();
        (void)player.GetVelocity();
        for (int32_t t = -1; t <= game::PlayerCharacter::kAmmoPools; ++t) {
            (void)player.GetAmmoPool(t);
            (void)player.GetAmmoCapacity(t);
        }
        // --- handling: the weapon handling over the restored members (ids and
        // pointers of weapons, grenade and turret, the allowed-abilities word)
        player.FinishWeaponPickUp();
        player.ReleaseGrenade();
        (void)player.GetThrowBone();
        (void)player.GetTurret();
        (void)player.HoldsRifle();
        (void)player.HoldsSword();
        player.SetAbilityAllowed(player.m_alowedAbilities & 31, false);
        player.FillAmmunition();
        RequirePlayerBounds(player);
        // --- end handling
        // --- states: the restored state thread runs its entries (the image's
        // states and stages) over the restored requests for a few frames
        for (int32_t frame = 0; frame < 3; ++frame) (void)player.m_stateThread.Update();
        (void)player.SelectState();
        // --- end states
        BinaryBuffer saved;
        if (!player.SaveState(saved)) std::abort();
    }
    if (game::PlayerCharacter::GetCurrent() != nullptr || ai::GetOnFootPlayer() != nullptr) std::abort();
    GetGameTimer().SetDelta(0.0f);
    PhysicsWorld::FreeDeletedObjects();
}

// --- grenades: a grenade's state (0x11) -------------------------------------------------------

int32_t GrenadeLightsInUse() {
    int32_t count = 0;
    for (uint32_t slot = 0; slot < kSceneMaxLights; ++slot) count += GetScene().GetLight(uint8_t(slot)).m_inUse ? 1 : 0;
    return count;
}

// The round trips, then the restored grenade in use: the body a load gives
// it back, a few frames, a blow, its lamp on and off, and a save.
template <class Grenade>
void FuzzGrenadeKind(BinaryBuffer& input) {
    const int32_t lights = GrenadeLightsInUse();
    FuzzCharacterState<Grenade>(input);
    if (GrenadeLightsInUse() != lights) std::abort();
    input.Rewind();
    GetGameTimer().SetDelta(0.05f);
    {
        Grenade grenade;
        grenade.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        if constexpr (std::is_same_v<Grenade, game::RollingGrenade>) {
            if (grenade.m_lightHandle != ai::kNoLightHandle && !GetScene().GetLight(grenade.m_lightHandle).m_inUse)
                std::abort();
        }
        // As the load does: a body only for a grenade saved with one.
        if (grenade.m_savedWithBody) grenade.InitPhysics();
        for (int32_t i = 0; i < 3; ++i) grenade.Update();
        ai::DamageInfo blow;
        blow.InitWithDir(Vec3{1.0f, 0.0f, 0.0f}, Vec3{}, 1.0f, nullptr, nullptr, ai::kDmgSword | ai::kDmgCastTargetAway);
        grenade.TakeDamage(blow);
        grenade.SetUseHighlight(1);
        (void)grenade.GetSweepMask();
        if constexpr (std::is_same_v<Grenade, game::RollingGrenade>) {
            grenade.SetLampOn(true);
            grenade.Update();
            grenade.SetLampOn(false);
            if (grenade.m_lightHandle != ai::kNoLightHandle) std::abort();
        }
        BinaryBuffer saved;
        if (!grenade.SaveState(saved)) std::abort();
    }
    if (GrenadeLightsInUse() != lights) std::abort();
    ai::AiStimuli::Clear();
    GetGameTimer().SetDelta(0.0f);
    PhysicsWorld::FreeDeletedObjects();
}

void FuzzGrenadeState(BinaryBuffer& input) {
    uint8_t kind = 0;
    if (!input.ReadByte(kind)) return;
    BinaryBuffer image;
    if (input.GetRemaining() > 0 && !image.Write(input.GetData() + input.GetReadPos(), input.GetRemaining()))
        std::abort();
    if ((kind & 1u) == 0)
        FuzzGrenadeKind<game::HandGrenade>(image);
    else
        FuzzGrenadeKind<game::RollingGrenade>(image);
}
// --- end grenades
// --- bolt: the plasma bolt's state (0x12) ------------------------------------------------------
//
// 0x12: a plasma bolt's state (DisrupterProjectile: its members with both
// light records), read as the members alone and as the whole record with the
// round trip above; then the restored bolt keeps its speed, radius and times
// in bounds, holds only lights in use in the scene and one of its two
// thinks, flies and flashes a few frames and saves; once it is gone every
// light it held is back in the scene's table.

bool BoltLightHeld(uint8_t slot) {
    return slot == ai::kNoLightHandle || (slot < kSceneMaxLights && GetScene().GetLight(slot).m_inUse != 0);
}

int32_t BoltLightsInUse() {
    int32_t count = 0;
    for (uint32_t i = 0; i < kSceneMaxLights; ++i)
        count += GetScene().GetLight(uint8_t(i)).m_inUse != 0 ? 1 : 0;
    return count;
}

void RequireBoltBounds(const game::DisrupterProjectile& bolt) {
    using Bolt = game::DisrupterProjectile;
    if (!(bolt.m_speed >= Bolt::kMinSpeed && bolt.m_speed <= Bolt::kMaxSpeed)) std::abort();
    if (!(bolt.m_radius >= 0.0f && bolt.m_radius <= Bolt::kMaxRadius)) std::abort();
    if (!std::isfinite(bolt.m_ttl) || !std::isfinite(bolt.m_flyTime) || !std::isfinite(bolt.m_impactTime) ||
        !std::isfinite(bolt.m_damageVal) || !std::isfinite(bolt.m_mass))
        std::abort();
    if (!BoltLightHeld(bolt.m_lightHandle) || !BoltLightHeld(bolt.m_lightHandleImpact)) std::abort();
    const ai::BaseEntity::ThinkFn think = bolt.GetThink();
    if (think != static_cast<ai::BaseEntity::ThinkFn>(&Bolt::FlyThink) &&
        think != static_cast<ai::BaseEntity::ThinkFn>(&Bolt::ImpactThink))
        std::abort();
}

void FuzzBoltState(BinaryBuffer& input) {
    const int32_t lightsBefore = BoltLightsInUse();
    RoundTrip<game::DisrupterProjectile>(
        input, [](game::DisrupterProjectile& e, BinaryBuffer& b) { return e.RestorePropertiesState(b); },
        [](game::DisrupterProjectile& e, BinaryBuffer& b) { return e.SavePropertiesState(b); });
    input.Rewind();
    RoundTrip<game::DisrupterProjectile>(
        input, [](game::DisrupterProjectile& e, BinaryBuffer& b) { return e.RestoreState(b); },
        [](game::DisrupterProjectile& e, BinaryBuffer& b) { return e.SaveState(b); });
    input.Rewind();
    GetGameTimer().SetDelta(0.05f);
    {
        game::DisrupterProjectile bolt;
        bolt.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        RequireBoltBounds(bolt);
        for (int32_t i = 0; i < 4 && !bolt.IsRemoved(); ++i) {
            GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + 0.2f);
            bolt.Update();
            if (!bolt.IsRemoved()) RequireBoltBounds(bolt);
        }
        BinaryBuffer saved;
        if (!bolt.SaveState(saved)) std::abort();
        bolt.Remove();
        if (bolt.m_lightHandle != ai::kNoLightHandle || bolt.m_lightHandleImpact != ai::kNoLightHandle)
            std::abort();
    }
    if (BoltLightsInUse() != lightsBefore) std::abort();
    ai::AiStimuli::Clear();
    GetGameTimer().SetDelta(0.0f);
    GetGameTimer().SetGameTime(100.0f);
    PhysicsWorld::FreeDeletedObjects();
}
// --- end bolt
// --- items: an adapting box's state (0x13) -----------------------------------------------------

void FuzzItemBoxState(BinaryBuffer& input) {
    RoundTrip<game::ItemAmmoBoxDynamic>(
        input, [](game::ItemAmmoBoxDynamic& e, BinaryBuffer& b) { return e.RestorePropertiesState(b); },
        [](game::ItemAmmoBoxDynamic& e, BinaryBuffer& b) { return e.SavePropertiesState(b); });
    input.Rewind();
    RoundTrip<game::ItemAmmoBoxDynamic>(
        input, [](game::ItemAmmoBoxDynamic& e, BinaryBuffer& b) { return e.RestoreState(b); },
        [](game::ItemAmmoBoxDynamic& e, BinaryBuffer& b) { return e.SaveState(b); });
    input.Rewind();
    {
        game::ItemAmmoBoxDynamic box;
        box.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        if (box.m_ammoType < 0 || box.m_ammoType > game::ItemAmmoBoxDynamic::kTypeUnset) std::abort();
        game::PlayerCharacter player;
        player.m_ammoCapacity[1] = 300;
        player.m_ammo[1] = 290;
        (void)box.Apply(&player);
        for (int32_t t = 0; t < game::PlayerCharacter::kAmmoPools; ++t)
            if (player.m_ammo[t] < 0 || player.m_ammo[t] > player.m_ammoCapacity[t]) std::abort();
        BinaryBuffer saved;
        if (!box.SaveState(saved)) std::abort();
    }
    PhysicsWorld::FreeDeletedObjects();
}

// --- end items
// --- bridge: cocoons and the player-state entities (0x14) -------------------------------------

template <class Entity>
void BridgeRoundTrips(BinaryBuffer& input) {
    RoundTrip<Entity>(
        input, [](Entity& e, BinaryBuffer& b) { return e.RestorePropertiesState(b); },
        [](Entity& e, BinaryBuffer& b) { return e.SavePropertiesState(b); });
    input.Rewind();
    RoundTrip<Entity>(
        input, [](Entity& e, BinaryBuffer& b) { return e.RestoreState(b); },
        [](Entity& e, BinaryBuffer& b) { return e.SaveState(b); });
    input.Rewind();
}

void RequireCocoonBounded(const game::Cocoon& cocoon) {
    if (cocoon.m_state < game::Cocoon::kCocoonReady || cocoon.m_state > game::Cocoon::kCocoonRegenerating)
        std::abort();
    if (cocoon.m_healthUnit < 0 || cocoon.m_energyUnit < 0 || cocoon.m_geneUnit < 0) std::abort();
}

template <class Entity>
void FuzzCocoonState(BinaryBuffer& input, bool confirmed) {
    BridgeRoundTrips<Entity>(input);
    {
        Entity cocoon;
        cocoon.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        RequireCocoonBounded(cocoon);
        (void)cocoon.GetPuzzleType();
        (void)cocoon.GetHarvestPuzzleId();
        (void)cocoon.IsTilted();
        cocoon.SetHighlight(2);
        cocoon.StartHarvest();
        cocoon.Harvest(0.5f);
        RequireCocoonBounded(cocoon);
        GetGameTimer().SetDelta(0.05f);
        for (int32_t i = 0; i < 3; ++i) cocoon.Update();
        cocoon.OnHarvested(nullptr, confirmed);
        cocoon.Update();
        RequireCocoonBounded(cocoon);
        GetGameTimer().SetDelta(0.0f);
        BinaryBuffer saved;
        if (!cocoon.SaveState(saved)) std::abort();
    }
    PhysicsWorld::FreeDeletedObjects();
}

void FuzzPlayerStateEntities(BinaryBuffer& input, bool change) {
    if (change) {
        BridgeRoundTrips<game::LogicChangePlayer>(input);
        game::LogicChangePlayer logic;
        logic.RestoreState(input);
        logic.AcceptEvent("ChangePlayer", nullptr, nullptr, ai::Variant());
    } else {
        BridgeRoundTrips<game::EnvPlayerState>(input);
        game::EnvPlayerState state;
        state.RestoreState(input);
        if (game::EnvPlayerState::Get() != &state) std::abort();
        for (const char* name : {"EnableShield", "DisableAlienView", "DisableRageMode", "ToggleOffAbilities", "Die"})
            state.AcceptEvent(name, nullptr, nullptr, ai::Variant());
        game::EnvPlayerState::FireOnPain(nullptr, nullptr);
    }
    if (game::EnvPlayerState::Get() != nullptr) std::abort();
}

void FuzzBridgeState(BinaryBuffer& input) {
    uint8_t kind = 0;
    if (!input.ReadByte(kind)) return;
    // The image starts after the class byte.
    BinaryBuffer image;
    if (input.GetRemaining() > 0 && !image.Write(input.GetData() + input.GetReadPos(), input.GetRemaining()))
        std::abort();
    switch (kind) {
    case 0: FuzzCocoonState<game::Cocoon>(image, true); break;
    case 1: FuzzCocoonState<game::GuardCocoon>(image, false); break;
    case 2: FuzzPlayerStateEntities(image, false); break;
    case 3: FuzzPlayerStateEntities(image, true); break;
    default: break;
    }
    // What the outputs queued goes with the entities.
    ai::ActionEvent::ClearQueue();
}
// --- end bridge
// --- hunter
// A restored Hunter in use (0x15).
void FuzzHunterState(BinaryBuffer& input) {
    FuzzCharacterState<game::Hunter>(input);
    input.Rewind();
    GetGameTimer().SetDelta(0.05f);
    {
        game::Hunter hunter;
        hunter.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        for (const int32_t bone : {hunter.m_attackBone, hunter.m_rightClawBoneIdx, hunter.m_leftClawBoneIdx,
                                   hunter.m_tongueBoneIdx}) {
            const int32_t checked = hunter.CheckedBone(bone);
            if (checked < -1 || checked >= hunter.m_boneCount) std::abort();
        }
        SequenceFrameCommand command;
        for (const int32_t kind : {21, 31, 22}) {
            command.command = kind;
            hunter.HandleFrameCommand(command, 0.0f);
        }
        hunter.UpdateSwing(false);
        hunter.UpdateSwing(true);
        command.command = 32;
        hunter.HandleFrameCommand(command, 0.0f);
        if (hunter.m_meleeAttack.GetLife() != 0.0f) std::abort();
        hunter.ThinkExtras();
        hunter.DrawDebug();
        hunter.SetActivity(22, true, true, false);
        game::Hunter other;
        hunter.OnPushEntity(&other, Vec3{0.1f, -0.2f, 0.0f});
        hunter.ChooseMeleeAttack();
        hunter.m_stateThread.ResetToState(kStateConsume, 0.0f);
        hunter.m_stateThread.Update();
        (void)hunter.GetIdleState();
        (void)hunter.SelectState();
        BinaryBuffer saved;
        if (!hunter.SaveState(saved)) std::abort();
    }
    GetGameTimer().SetDelta(0.0f);
    PhysicsWorld::FreeDeletedObjects();
}
// --- end hunter
// --- soldier: a soldier's state (0x16) --------------------------------------------------------

void RequireSoldierBounded(const game::Soldier& soldier) {
    if (soldier.m_legIK.count < 0 || soldier.m_legIK.count > game::SoldierLegIK::kMaxLegs) std::abort();
    if (soldier.m_melee.GetHitCount() < 0 || soldier.m_melee.GetHitCount() > game::MeleeHitQuery::kMaxHits)
        std::abort();
}

void SoldierFrameCommand(game::Soldier& soldier, const char* name, const char* params) {
    SequenceFrameCommand command;
    command.command = LookupFrameCommand(name);
    command.params = params;
    soldier.HandleFrameCommand(command, 0.0f);
}

void FuzzSoldierState(BinaryBuffer& input) {
    FuzzCharacterState<game::Soldier>(input);
    input.Rewind();
    GetGameTimer().SetDelta(0.05f);
    {
        game::Soldier soldier;
        soldier.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        RequireSoldierBounded(soldier);
        if (soldier.m_voicePackIdx < 0 || soldier.m_voicePackIdx > 1) std::abort();
        // A full think: the line of fire is traced.
        soldier.m_flags = uint8_t(soldier.m_flags & ~game::BaseMonster::kFlagLightThink);
        soldier.Think();
        soldier.ThinkExtras();
        soldier.UpdateAttackReady();
        for (int32_t shots : {-1, 0, 1, 3, soldier.m_maxAccuracyShot - 1, soldier.m_maxAccuracyShot, 1 << 30})
            (void)soldier.GetAccuracy(shots);
        (void)soldier.TranslateActivity(LookupActivity("STAND_AIM"));
        (void)soldier.GetAimOrigin();
        (void)soldier.IsClipEmpty();
        (void)soldier.IsClipLow();
        (void)soldier.HasFatality();
        SoldierFrameCommand(soldier, "ai_attack1", nullptr);
        SoldierFrameCommand(soldier, "ai_attack1_stop", nullptr);
        SoldierFrameCommand(soldier, "ai_attack2", nullptr);
        SoldierFrameCommand(soldier, "leg_ik_enable", "0");
        SoldierFrameCommand(soldier, "leg_ik_disable", "3");
        SoldierFrameCommand(soldier, "leg_ik_disable", "-1");
        SoldierFrameCommand(soldier, "leg_ik_enable", nullptr);
        soldier.m_melee.Update(Matrix4::FromTranslation(Vec3{0.5f, 1.0f, -0.5f}), 0.05f, ai::kDmgClub, 1.0f,
                               nullptr);
        RequireSoldierBounded(soldier);
        BinaryBuffer saved;
        if (!soldier.SaveState(saved)) std::abort();
    }
    GetGameTimer().SetDelta(0.0f);
    PhysicsWorld::FreeDeletedObjects();
}
// --- end soldier
// --- legik: the leg IK record read alone (0x17) --------------------------------------------

// The walker's skeleton with its two legs, made once; null when it cannot be
// made.
RenderModel* LegIKFuzzModel() {
    static RenderModel model;
    static const bool made = [] {
        model.Init();
        model.name = "models/fuzz/legs";
        const modeltool::ModelFileDesc walker = modeltool::MakeWalker(false);
        const std::vector<uint8_t> image = modeltool::BuildChunkFile(
            {{modeltool::kChunkSkeleton, modeltool::WriteSkeletonChunk(walker.skeleton)}});
        ChunkFile file;
        if (ChunkFile::Parse(model.name.c_str(), file, image.data(), image.size()) != CHUNKFILE_OK)
            return false;
        if (!ModelSkeleton::Load(0, file, model.skeleton, model.name.c_str())) return false;
        const char* const names[2][4] = {{"Lhip", "Lknee", "Lankle", "Ltoe"},
                                         {"Rhip", "Rknee", "Rankle", "Rtoe"}};
        for (const auto& leg : names) {
            ModelLeg& out = model.legs[model.legCount++];
            int32_t* bones[4] = {&out.hip, &out.knee, &out.foot, &out.toe};
            for (int32_t b = 0; b < 4; ++b)
                if ((*bones[b] = model.skeleton.FindBone(leg[b])) < 0) return false;
        }
        return true;
    }();
    return made ? &model : nullptr;
}

void RequireLegIKBounded(const game::SoldierLegIK& legs, int32_t boneCount) {
    if (legs.count < 0 || legs.count > game::SoldierLegIK::kMaxLegs) std::abort();
    for (int32_t i = 0; i < legs.count; ++i) {
        // A leg outside the skeleton comes back with no bones (and off, though
        // a frame command may switch it on again).
        const bool off =
            legs.legs[i][0] == -1 && legs.legs[i][1] == -1 && legs.legs[i][2] == -1 && legs.legs[i][3] == -1;
        for (int32_t b = 0; b < 4 && !off; ++b)
            if (legs.legs[i][b] < 0 || legs.legs[i][b] >= boneCount) std::abort();
    }
}

void FuzzLegIKRecord(BinaryBuffer& input) {
    uint8_t bones = 0;
    if (!input.ReadByte(bones)) return;
    const int32_t boneCount = bones;
    game::SoldierLegIK legs;
    legs.Restore(input, boneCount);
    if (input.GetReadPos() > input.GetSize()) std::abort();
    RequireLegIKBounded(legs, boneCount);
    for (int32_t i = 0; i < legs.count; ++i)
        if (legs.legs[i][0] == -1 && legs.enabled[i] != 0) std::abort();
    BinaryBuffer saved;
    if (!legs.Save(saved)) std::abort();
    game::SoldierLegIK again;
    if (!again.Restore(saved, boneCount) || saved.GetRemaining() != 0) std::abort();
    BinaryBuffer resaved;
    if (!again.Save(resaved)) std::abort();
    RequireSameBytes(saved, resaved);

    for (int32_t leg = -1; leg <= game::SoldierLegIK::kMaxLegs; ++leg) legs.SetEnabled(leg, (leg & 1) != 0);
    for (const char* text : {"0", "3", "4", "-1", "1.5", "x", "", " 2 ", "99999999999"})
        legs.SetEnabledFromText(text, text[0] != '3');
    RequireLegIKBounded(legs, boneCount);

    RenderModel* model = LegIKFuzzModel();
    if (model == nullptr) std::abort();
    Matrix4 placement = Matrix4::Identity();
    placement.SetTranslation(Vec3{0.0f, -0.5f, 0.0f});
    PhysicsObject* ground =
        PhysicsWorld::CreateStaticBox(nullptr, Vec3{5.0f, 0.5f, 5.0f}, placement, kPhysicsGroupStatic);
    {
        ai::BaseEntity entity;
        entity.SetRenderModel(model);
        game::IkLegCvar().SetInt(1);
        legs.Update(entity, 0x903u);
        Matrix4 solved[4];
        for (int32_t leg = -1; leg <= game::SoldierLegIK::kMaxLegs; ++leg)
            (void)legs.SolveLeg(solved, leg, entity, 0x903u);
        game::IkLegCvar().SetInt(0);
        for (int32_t bone = 0; bone < entity.m_boneCount; ++bone) (void)entity.GetBoneWorldTransform(bone);
    }
    PhysicsWorld::DeleteObject(ground);
    PhysicsWorld::FreeDeletedObjects();
}
// --- end legik
// --- explorer
// A restored Explorer in use (0x18).
void RequireExplorerFlashTime() {
    if (!std::isfinite(game::Explorer::NextFlashTime())) std::abort();
}

void FuzzExplorerState(BinaryBuffer& input) {
    FuzzCharacterState<game::Explorer>(input);
    RequireExplorerFlashTime();
    input.Rewind();
    GetGameTimer().SetDelta(0.05f);
    {
        game::Explorer explorer;
        explorer.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        RequireExplorerFlashTime();
        if (game::Explorer::NextFlashTime() < GetGameTimer().GetGameTime()) std::abort();
        for (const int32_t bone :
             {explorer.m_firstHitBone, explorer.m_secondHitBone, explorer.m_curHitBone, explorer.m_eyeBone}) {
            const int32_t checked = explorer.CheckedBone(bone);
            if (checked < -1 || checked >= explorer.m_boneCount) std::abort();
        }
        explorer.PostThink();
        SequenceFrameCommand command;
        for (const int32_t kind : {29, 31, 30}) {
            command.command = kind;
            explorer.HandleFrameCommand(command, 0.0f);
        }
        command.command = 31;
        command.params = "2";
        explorer.HandleFrameCommand(command, 0.0f);
        explorer.PostThink();
        command.command = 32;
        command.params = nullptr;
        explorer.HandleFrameCommand(command, 0.0f);
        if (explorer.m_meleeAttack.GetLife() != 0.0f) std::abort();
        explorer.m_scanning = true;
        explorer.UpdateModelIfVisible();
        explorer.ThinkExtras();
        explorer.UpdateAttackReady();
        (void)explorer.GetIdleState();
        (void)explorer.SelectState();
        (void)explorer.GetExploreTarget();
        (void)explorer.FindExplorePoint();
        explorer.m_flags = uint8_t(explorer.m_flags & ~game::BaseMonster::kFlagLightThink);
        for (const int32_t state :
             {kStateExploration, kStateFlee, kStateTakeCoverFromDamage, kStateRangeAttack}) {
            explorer.m_stateThread.ResetToState(state, 0.0f);
            explorer.m_stateThread.Update();
        }
        explorer.ChangeState(kStateCombat, true);
        if (ai::EntityId::IsValid(explorer.m_exploreTarget) || explorer.m_scanning) std::abort();
        BinaryBuffer saved;
        if (!explorer.SaveState(saved)) std::abort();
    }
    GetGameTimer().SetDelta(0.0f);
    game::Explorer::SetNextFlashTime(0.0f);
    PhysicsWorld::FreeDeletedObjects();
}
// --- end explorer
// --- sparg
// A restored Sparg in use (0x19).
void SpargFuzzCommand(game::Sparg& sparg, int32_t command, const char* text) {
    SequenceFrameCommand frame;
    frame.command = command;
    frame.params = text;
    sparg.HandleFrameCommand(frame, 0.0f);
}

void FuzzSpargState(BinaryBuffer& input) {
    FuzzCharacterState<game::Sparg>(input);
    input.Rewind();
    GetGameTimer().SetDelta(0.05f);
    {
        game::Sparg sparg;
        sparg.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        for (const int32_t bone : {sparg.m_firstHitBone, sparg.m_secondHitBone, sparg.m_firstFireBone,
                                   sparg.m_secondFireBone, sparg.m_curHitBone}) {
            const int32_t checked = sparg.CheckedBone(bone);
            if (checked < -1 || checked >= sparg.m_boneCount) std::abort();
        }
        for (const char* text : {static_cast<const char*>(nullptr), "2", "x"}) {
            SpargFuzzCommand(sparg, 31, text);
            sparg.PostThink();
            SpargFuzzCommand(sparg, 32, text);
            if (sparg.m_meleeAttack.GetLife() != 0.0f || sparg.m_slashTail.IsActive()) std::abort();
            SpargFuzzCommand(sparg, 14, text);
        }
        sparg.ThinkExtras();
        sparg.UpdateAttackReady();
        (void)sparg.CanDoFatality(nullptr);
        sparg.SetHarvestHighlight(2);
        game::Sparg other;
        sparg.OnPushedBy(&other);
        ai::DamageInfo damage;
        damage.Init(nullptr, nullptr, 1.0f, ai::kDmgBullet);
        sparg.TakeDamage(damage);
        sparg.UpdateInvisibility(0.05f);
        if (!(sparg.m_invisibleVal >= 0.0f && sparg.m_invisibleVal <= 1.0f)) std::abort();
        (void)sparg.IsHiddenFromCreatures();
        (void)sparg.SelectState();
        for (const int32_t state : {kStateApproaching, kStateMeleeAttack, kStateHide, kStateEstablishLineOfFire,
                                    kStateRangeAttack, kStateThreat, kStateTakeCover, kStateWaitInCover}) {
            sparg.m_stateThread.ResetToState(state, 0.0f);
            sparg.m_stateThread.Update();
        }
        BinaryBuffer saved;
        if (!sparg.SaveState(saved)) std::abort();
    }
    GetGameTimer().SetDelta(0.0f);
    PhysicsWorld::FreeDeletedObjects();
}
// --- end sparg
// --- terminator
// A restored Terminator in use (0x1A).
void RequireTerminatorBounded(const game::Terminator& terminator) {
    const int32_t hits = terminator.m_meleeAttack.GetHitCount();
    if (hits < 0 || hits > game::MeleeHitQuery::kMaxHits) std::abort();
}

void FuzzTerminatorState(BinaryBuffer& input) {
    FuzzCharacterState<game::Terminator>(input);
    input.Rewind();
    GetGameTimer().SetDelta(0.05f);
    {
        game::Terminator terminator;
        terminator.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        RequireTerminatorBounded(terminator);
        (void)terminator.GetChainGun();
        SequenceFrameCommand command;
        command.command = 31;
        terminator.HandleFrameCommand(command, 0.0f);
        terminator.PostThink();
        command.command = 32;
        terminator.HandleFrameCommand(command, 0.0f);
        if (terminator.m_meleeAttack.GetLife() != 0.0f) std::abort();
        RequireTerminatorBounded(terminator);
        // A full think, then the aim and the fire control.
        terminator.m_flags = uint8_t(terminator.m_flags & ~game::BaseMonster::kFlagLightThink);
        terminator.Think();
        terminator.ThinkExtras();
        terminator.UpdateAttackReady();
        terminator.StartWarmUp();
        terminator.Think();
        terminator.StartFire();
        terminator.StopFire();
        (void)terminator.GetAttackTurnActivity();
        (void)terminator.IsEngaged();
        (void)terminator.IsStunned();
        (void)terminator.GetIdleState();
        (void)terminator.SelectState();
        game::Terminator player;
        (void)terminator.CanDoFatality(&player);
        (void)terminator.CanDoFatality(nullptr);
        // A lethal bullet leaves 1 point unless the kneeling rule lets it kill.
        const float health = terminator.m_health;
        ai::DamageInfo hit;
        hit.Init(nullptr, nullptr, 1e6f, ai::kDmgBullet);
        const bool kneeling = terminator.m_pain;
        terminator.ApplyHitBoxDamageScale(hit);
        if (std::isfinite(health) && hit.m_amount > health - 1.0f && !kneeling) std::abort();
        hit.Init(nullptr, nullptr, 1e6f, ai::kDmgExplosion);
        terminator.ApplyHitBoxDamageScale(hit);
        for (const int32_t state : {kStateApproaching, kStateEstablishLineOfFire, kStateRangeAttack,
                                    kStateMeleeAttack, kStatePain, kStateCombat, kStateDissolve}) {
            terminator.m_stateThread.ResetToState(state, 0.0f);
            terminator.m_stateThread.Update();
        }
        RequireTerminatorBounded(terminator);
        BinaryBuffer saved;
        if (!terminator.SaveState(saved)) std::abort();
    }
    GetGameTimer().SetDelta(0.0f);
    PhysicsWorld::FreeDeletedObjects();
}
// --- end terminator
// --- kamikadze
// A restored Kamikadze in use (0x1B).
void RequireKamikadzeBodies(game::Kamikadze& kamikadze) {
    if (kamikadze.m_kicked && kamikadze.GetCharacterBody() != nullptr) std::abort();
    PhysicsObject* body = kamikadze.m_physicsObject;
    if (body != nullptr && body->m_owner != &kamikadze) std::abort();
    PhysicsObject* bodies[2] = {};
    const int32_t count = kamikadze.GetPhysicsObjects(bodies, 2);
    if (count < 0 || count > 1 || (count == 1 && bodies[0] != body)) std::abort();
}

void FuzzKamikadzeState(BinaryBuffer& input) {
    FuzzCharacterState<game::Kamikadze>(input);
    input.Rewind();
    GetGameTimer().SetDelta(0.05f);
    {
        game::Kamikadze kamikadze;
        kamikadze.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        RequireKamikadzeBodies(kamikadze);
        (void)kamikadze.GetBoneOfPhysicsObject(kamikadze.m_physicsObject);
        kamikadze.OnPhysicsMoved(kamikadze.m_physicsObject);
        const Matrix4 world = kamikadze.GetWorldTransform();
        kamikadze.SetPhysicsTransform(world);
        kamikadze.SetKinematicPhysicsTransform(world);
        ai::BoneBits bones = {1u};
        kamikadze.OnBonesMovedPhysics(bones);
        kamikadze.Move(Vec3{0.01f, 0.0f, -0.01f}, 0.05f);
        (void)kamikadze.GetIdleState();
        (void)kamikadze.SelectState();
        (void)kamikadze.ChangeState(kStateCombat, false);
        const int32_t states[] = {kStateMeleeAttack, kStateApproaching, kStateHang, kStateFall, kStateThreat};
        for (const int32_t state : states) {
            kamikadze.m_stateThread.ResetToState(state, 0.0f);
            kamikadze.m_stateThread.Update();
            kamikadze.m_stateThread.Update();
        }
        game::Kamikadze other;
        kamikadze.OnPushedBy(&other);
        ai::ContactRecord record;
        record.a = &kamikadze;
        kamikadze.OnCollision(record, 0);
        kamikadze.Update();
        ai::DamageInfo blow;
        blow.InitWithDir(Vec3{1.0f, 0.0f, 0.5f}, Vec3{}, 5.0f, nullptr, nullptr,
                         ai::kDmgSword | ai::kDmgCastTargetAway);
        kamikadze.TakeDamage(blow);
        RequireKamikadzeBodies(kamikadze);
        BinaryBuffer saved;
        if (!kamikadze.SaveState(saved)) std::abort();
    }
    // What the outputs queued goes with the entities.
    ai::ActionEvent::ClearQueue();
    GetGameTimer().SetDelta(0.0f);
    PhysicsWorld::FreeDeletedObjects();
}
// --- end kamikadze
// --- marauder
// The ids the Marauder's seeds name: an entity that is no weapon and a melee
// weapon (tests/fuzz/MakeSeeds.cpp writes them into the block).
constexpr int32_t kMarauderFuzzRockId = 0x101;
constexpr int32_t kMarauderFuzzBladeId = 0x102;

// The saved block's weapon id: the last 12 bytes' first four.
int32_t MarauderFuzzSavedWeaponId(const BinaryBuffer& saved) {
    if (saved.GetSize() < game::Marauder::kSavedBlockSize) std::abort();
    int32_t id = 0;
    std::memcpy(&id, saved.GetData() + saved.GetSize() - game::Marauder::kSavedBlockSize, sizeof(id));
    return id;
}

void FuzzMarauderState(BinaryBuffer& input) {
    FuzzCharacterState<game::Marauder>(input);
    input.Rewind();
    if (ai::GetEntityContainer() != nullptr) std::abort();
    // The registry goes back to its bare state at the end, so the other
    // selectors run as they always do.
    ClassInfo::ResetRegistry();
    if (!ai::RegisterGameClasses()) std::abort();
    ai::EntityContainer* container = ai::CreateEntityContainer();
    if (container == nullptr) std::abort();
    auto* rock = new ai::BaseEntity();
    rock->m_id = ai::EntityId(kMarauderFuzzRockId);
    auto* blade = new game::MeleeWeaponBase();
    blade->m_id = ai::EntityId(kMarauderFuzzBladeId);
    if (!container->AddWithOwnId(rock) || !container->AddWithOwnId(blade)) std::abort();
    GetGameTimer().SetDelta(0.05f);
    {
        game::Marauder marauder;
        marauder.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        game::MeleeWeaponBase* weapon = marauder.GetWeapon();
        if (weapon != nullptr && weapon != blade) std::abort();
        if (weapon == nullptr && !marauder.m_weapon.IsNone()) std::abort();
        SequenceFrameCommand command;
        for (const int32_t kind : {31, 32, 31, 33, 34}) {
            command.command = kind;
            marauder.HandleFrameCommand(command, 0.0f);
        }
        if (weapon != nullptr && !(weapon->GetQuery().GetLife() > 0.0f)) std::abort();
        marauder.m_flags = uint8_t(marauder.m_flags & ~game::BaseMonster::kFlagLightThink);
        marauder.Think();
        marauder.OnActiveChanged(true);
        marauder.OnActiveChanged(false);
        command.command = 32;
        marauder.HandleFrameCommand(command, 0.0f);
        if (weapon != nullptr && weapon->GetQuery().GetLife() != 0.0f) std::abort();
        for (const int32_t state : {kStateMeleeAttack, kStateDestroy, kStateMeleeAttack}) {
            marauder.m_stateThread.ResetToState(state, 0.0f);
            marauder.m_stateThread.Update();
            marauder.m_stateThread.Update();
        }
        (void)marauder.GetCharacterKind();
        BinaryBuffer saved;
        if (!marauder.SaveState(saved)) std::abort();
        const int32_t savedId = MarauderFuzzSavedWeaponId(saved);
        if (savedId != (marauder.GetWeapon() != nullptr ? kMarauderFuzzBladeId : -1)) std::abort();
    }
    GetGameTimer().SetDelta(0.0f);
    rock->Remove();
    blade->Remove();
    container->FlushDeletions();
    container->FlushDeletions();
    ai::DestroyEntityContainer();
    PhysicsWorld::FreeDeletedObjects();
    ClassInfo::ResetRegistry();
}
// --- end marauder
// --- surgeon
// A restored Surgeon in use (0x1D).
void FuzzSurgeonState(BinaryBuffer& input) {
    FuzzCharacterState<game::Surgeon>(input);
    input.Rewind();
    GetGameTimer().SetDelta(0.05f);
    {
        game::Surgeon surgeon;
        surgeon.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        for (const int32_t bone : {surgeon.m_leftBornBone, surgeon.m_rightBornBone, surgeon.m_meleeBone1,
                                   surgeon.m_meleeBone2}) {
            const int32_t checked = surgeon.CheckedBone(bone);
            if (checked < -1 || checked >= surgeon.m_boneCount) std::abort();
        }
        SequenceFrameCommand command;
        command.command = 31;
        for (const char* text : {static_cast<const char*>(nullptr), "1", "2"}) {
            command.params = text;
            surgeon.HandleFrameCommand(command, 0.0f);
        }
        surgeon.PostThink();
        command.command = 32;
        for (const char* text : {static_cast<const char*>(nullptr), "2"}) {
            command.params = text;
            surgeon.HandleFrameCommand(command, 0.0f);
        }
        if (surgeon.m_melee1.GetLife() != 0.0f || surgeon.m_melee2.GetLife() != 0.0f) std::abort();
        (void)surgeon.GetBirthTransform(surgeon.m_leftBornBone);
        // No level: nothing can be born.
        if (surgeon.GiveBirth(surgeon.GetBirthTransform(surgeon.m_rightBornBone)) != nullptr) std::abort();
        surgeon.UpdateAttackReady();
        (void)surgeon.SelectState();
        for (const int32_t state : {kStateBorn, kStateMeleeAttack, kStateFlee}) {
            surgeon.m_stateThread.ResetToState(state, 0.0f);
            surgeon.m_stateThread.Update();
            surgeon.m_stateThread.Update();
        }
        BinaryBuffer saved;
        if (!surgeon.SaveState(saved)) std::abort();
    }
    GetGameTimer().SetDelta(0.0f);
    PhysicsWorld::FreeDeletedObjects();
}

// A restored Parasite in use (0x1E).
void FuzzParasiteState(BinaryBuffer& input) {
    FuzzCharacterState<game::Parasite>(input);
    input.Rewind();
    GetGameTimer().SetDelta(0.05f);
    {
        game::Parasite parasite;
        parasite.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        parasite.UpdateAttackReady();
        if ((parasite.m_perceptionFlags &
             (game::BaseMonster::kPerceptCanAttack | game::BaseMonster::kPerceptFree)) != 0)
            std::abort();
        (void)parasite.SelectState();
        parasite.MoveAlongRoute();
        for (const int32_t state : {kStateBorn, kStateApproaching}) {
            parasite.m_stateThread.ResetToState(state, 0.0f);
            parasite.m_stateThread.Update();
            parasite.m_stateThread.Update();
        }
        parasite.StartBorn();
        parasite.m_stateThread.Update();
        SequenceFrameCommand command;
        command.command = 39;
        parasite.HandleFrameCommand(command, 0.0f);
        BinaryBuffer saved;
        if (!parasite.SaveState(saved)) std::abort();
        ai::BaseEntity other;
        other.m_relationshipGroup = parasite.m_relationshipGroup == 3 ? 4 : 3;
        parasite.OnPushEntity(&other, Vec3{0.1f, 0.0f, 0.0f});
        if (!parasite.IsRemoved()) std::abort();
        parasite.OnPushEntity(&other, Vec3{0.1f, 0.0f, 0.0f});
    }
    // What the death's output queued goes with the Parasite.
    ai::ActionEvent::ClearQueue();
    ai::AiStimuli::Clear();
    GetGameTimer().SetDelta(0.0f);
    PhysicsWorld::FreeDeletedObjects();
}
// --- end surgeon
// --- gunner
// The record read as the members alone and whole (FuzzCharacterState), then
// once more into a new creature that the function puts to use with a frame
// of 0.05 s; the creature then saves, and its bodies go with it.
template <class Creature, class Use>
void FuzzRestoredCreature(BinaryBuffer& input, Use use) {
    FuzzCharacterState<Creature>(input);
    input.Rewind();
    GetGameTimer().SetDelta(0.05f);
    {
        Creature creature;
        creature.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        use(creature);
        BinaryBuffer saved;
        if (!creature.SaveState(saved)) std::abort();
    }
    GetGameTimer().SetDelta(0.0f);
    PhysicsWorld::FreeDeletedObjects();
}

// A restored Gunner in use (0x1F).
void FuzzGunnerState(BinaryBuffer& input) {
    FuzzRestoredCreature<game::Gunner>(input, [](game::Gunner& gunner) {
        const int32_t bone = gunner.CheckedBone(gunner.m_fireBone);
        if (bone < -1 || bone >= gunner.m_boneCount) std::abort();
        (void)game::Gunner::GetShield(gunner.m_leftShield);
        (void)game::Gunner::GetShield(gunner.m_rightShield);
        gunner.ActivateShields();
        gunner.DeactivateShields();
        gunner.OnActiveChanged(true);
        gunner.OnActiveChanged(false);
        gunner.UpdateAttackReady();
        if ((gunner.m_perceptionFlags & game::BaseMonster::kPerceptCanAttack) != 0) std::abort();
        gunner.ThinkExtras();
        SequenceFrameCommand frame;
        frame.command = 14;
        gunner.HandleFrameCommand(frame, 0.0f);
        (void)gunner.GetHeardStimulusMask();
        ai::DamageInfo damage;
        damage.Init(nullptr, nullptr, 1.0f, ai::kDmgExplosion);
        (void)gunner.CanGib(damage, 0);
        (void)gunner.CanGib(damage, 1);
        (void)gunner.SelectState();
        for (const int32_t state : {kStateApproaching, kStateEstablishLineOfFire, kStateRangeAttack,
                                    kStateRetreat, kStateTakeCover, kStateWaitInCover, kStateEvade,
                                    kStateChangeShootPosition, kStateTakeCoverFromBestSound, kStatePain}) {
            gunner.m_stateThread.ResetToState(state, 0.0f);
            gunner.m_stateThread.Update();
        }
        (void)gunner.FindFirePosition();
        (void)gunner.FindNewShootPos();
        (void)gunner.FindEvade();
        (void)gunner.FindRetreat();
        (void)gunner.FindCover();
        gunner.OnDeath(nullptr);
        if (ai::EntityId::IsValid(gunner.m_leftShield) || ai::EntityId::IsValid(gunner.m_rightShield))
            std::abort();
    });
}
// --- end gunner
// --- sentry
// A restored SentryGun in use (0x20).
void FuzzSentryGunState(BinaryBuffer& input) {
    FuzzRestoredCreature<game::SentryGun>(input, [](game::SentryGun& gun) {
        if (gun.GetShootEffect() != nullptr || gun.GetActivityEffect() != nullptr) std::abort();
        const float interval = gun.GetShotInterval();
        if (!(interval >= 0.1f && interval <= 60.0f)) std::abort();
        gun.m_enemy = ai::EntityId();
        gun.UpdateAim();
        gun.TurnTurret();
        gun.Fire();
        gun.UpdateShootEffects();
        gun.SetActivityEffect(game::SentryGun::kEffectAlarm);
        gun.SetActivityEffect(game::SentryGun::kEffectPing);
        gun.UpdatePing();
        gun.OnActiveChanged(true);
        gun.OnActiveChanged(false);
        (void)gun.GetUseableType();
        gun.m_stateThread.Update();
        for (const int32_t state : {kStateActivate, kStateActive, kStateDeactivate, kStateInactive}) {
            gun.m_stateThread.ResetToState(state, 0.0f);
            gun.m_stateThread.Update();
            gun.m_stateThread.Update();
        }
        if (gun.ChangeState(kStateIdle, true)) std::abort();
    });
}

// A restored Disrupter in use (0x21).
void FuzzDisrupterState(BinaryBuffer& input) {
    FuzzRestoredCreature<game::Disrupter>(input, [](game::Disrupter& gun) {
        gun.UpdateAttackReady();
        gun.ThinkExtras();
        gun.ThinkExtras();
        const int32_t yaw = LookupPoseParameter("AimYaw");
        if (std::isfinite(gun.m_idealYaw) && std::isfinite(gun.m_turningSpeed) &&
            !std::isfinite(gun.GetPoseParameter(yaw)))
            std::abort();
        SequenceFrameCommand command;
        command.command = LookupFrameCommand("ai_attack2");
        gun.HandleFrameCommand(command, 0.0f);
        gun.m_stateThread.Update();
        for (int32_t stage = 0; stage < 6; ++stage) {
            gun.m_stateThread.ResetToState(kStateIdle, 0.0f);
            gun.m_perceptionFlags = uint8_t(stage & 1 ? game::Disrupter::kPerceptTargetInSights : 0);
            gun.m_stateThread.Update();
            gun.m_stateThread.Update();
        }
        gun.Move(Vec3{1.0f, 0.0f, 0.0f}, 0.05f);
        gun.UpdateCorpse();
        if (gun.ChangeState(kStateCombat, true)) std::abort();
    });
}
// --- end sentry
// --- colossus
constexpr int32_t kColossusFuzzFirstId = 0x101;
constexpr int32_t kColossusFuzzSecondId = 0x102;

// The saved list's count and ids: the last 4 + 4 x count bytes of the image.
void ColossusFuzzCheckSavedList(const BinaryBuffer& saved, const game::Colossus& colossus) {
    const int32_t count = colossus.GetAttackedEnemyCount();
    if (count < 0 || count > game::Colossus::kMaxAttackedEnemies) std::abort();
    const uint32_t block = 4u + 4u * uint32_t(count);
    if (saved.GetSize() < block) std::abort();
    int32_t savedCount = -1;
    std::memcpy(&savedCount, saved.GetData() + saved.GetSize() - block, sizeof(savedCount));
    if (savedCount != count) std::abort();
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        std::memcpy(&id, saved.GetData() + saved.GetSize() - block + 4u + 4u * uint32_t(i), sizeof(id));
        if (id != kColossusFuzzFirstId && id != kColossusFuzzSecondId) std::abort();
    }
}

void FuzzColossusState(BinaryBuffer& input) {
    FuzzCharacterState<game::Colossus>(input);
    input.Rewind();
    if (ai::GetEntityContainer() != nullptr) std::abort();
    // The registry goes back to its bare state at the end, so the other
    // selectors run as they always do.
    ClassInfo::ResetRegistry();
    if (!ai::RegisterGameClasses()) std::abort();
    ai::EntityContainer* container = ai::CreateEntityContainer();
    if (container == nullptr) std::abort();
    auto* first = new ai::BaseEntity();
    first->m_id = ai::EntityId(kColossusFuzzFirstId);
    auto* second = new ai::BaseEntity();
    second->m_id = ai::EntityId(kColossusFuzzSecondId);
    if (!container->AddWithOwnId(first) || !container->AddWithOwnId(second)) std::abort();
    GetGameTimer().SetDelta(0.05f);
    {
        game::Colossus colossus;
        colossus.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        if (colossus.GetAttackedEnemyCount() < 0 ||
            colossus.GetAttackedEnemyCount() > game::Colossus::kMaxAttackedEnemies)
            std::abort();
        for (const int32_t bone : {colossus.m_hitBone1, colossus.m_hitBone2, colossus.m_footBone1,
                                   colossus.m_footBone2, colossus.m_fireBone}) {
            const int32_t checked = colossus.CheckedBone(bone);
            if (checked < -1 || checked >= colossus.m_boneCount) std::abort();
        }
        SequenceFrameCommand command;
        for (const char* name : {"ai_attack1_start", "footstep_left", "ai_attack2", "ai_attack1_stop"}) {
            command.command = LookupFrameCommand(name);
            for (const char* text : {static_cast<const char*>(nullptr), "2"}) {
                command.params = text;
                colossus.HandleFrameCommand(command, 0.0f);
            }
        }
        const int32_t restoredBehavior = colossus.m_behavior;
        for (const int32_t behavior : {restoredBehavior, 0, 1, 2, 3, 9}) {
            colossus.m_behavior = behavior;
            colossus.PostThink();
            colossus.ThinkExtras();
            colossus.UpdateAttackReady();
            (void)colossus.SelectState();
            (void)colossus.ChooseBetterEnemy(first, second);
            (void)colossus.ChooseBetterEnemy(second, nullptr);
        }
        colossus.m_behavior = restoredBehavior;
        colossus.MoveAlongRoute();
        colossus.m_enemy = second->m_id;
        colossus.m_numHitsToEnemy = 3;
        colossus.RememberAttackedEnemy();
        if (!colossus.IsAttackedEnemy(second)) std::abort();
        for (const int32_t state : {kStateMeleeAttack, kStateMeleeAttack2, kStateRangeAttack, kStateThrow,
                                    kStateApproaching, kStateThreat, kStatePain, kStateIdleWait, kStateFaceEnemy,
                                    kStateStrafe}) {
            colossus.m_stateThread.ResetToState(state, 0.0f);
            colossus.m_stateThread.Update();
            colossus.m_stateThread.Update();
        }
        ai::DamageInfo blast;
        blast.Init(nullptr, nullptr, 600.0f, ai::kDmgExplosion);
        colossus.TakeDamage(blast);
        colossus.TakeDamage(blast);
        BinaryBuffer saved;
        if (!colossus.SaveState(saved)) std::abort();
        ColossusFuzzCheckSavedList(saved, colossus);
    }
    // What the outputs queued goes with the entities.
    ai::ActionEvent::ClearQueue();
    GetGameTimer().SetDelta(0.0f);
    first->Remove();
    second->Remove();
    container->FlushDeletions();
    container->FlushDeletions();
    ai::DestroyEntityContainer();
    PhysicsWorld::FreeDeletedObjects();
    ClassInfo::ResetRegistry();
}
// --- end colossus
// --- annihilator
// A restored Annihilator in use (0x23).
void RequireAnnihilatorBounded(const game::Annihilator& annihilator) {
    for (const game::MeleeHitQuery* zone : {&annihilator.m_ramAttack, &annihilator.m_hipAttack}) {
        const int32_t hits = zone->GetHitCount();
        if (hits < 0 || hits > game::MeleeHitQuery::kMaxHits) std::abort();
    }
    for (const int32_t bone : {annihilator.m_ramBone, annihilator.m_hipBone, annihilator.m_fireBone}) {
        const int32_t checked = annihilator.CheckedBone(bone);
        if (checked < -1 || checked >= annihilator.m_boneCount) std::abort();
    }
}

void FuzzAnnihilatorState(BinaryBuffer& input) {
    FuzzRestoredCreature<game::Annihilator>(input, [](game::Annihilator& annihilator) {
        RequireAnnihilatorBounded(annihilator);
        // Walk, run, gallop, the turns and standing: each zone's switch.
        for (const int32_t activity : {9, 10, 11, 12, 13, 1, 177, 0}) {
            annihilator.m_currentActivity = activity;
            annihilator.PostThink();
            RequireAnnihilatorBounded(annihilator);
        }
        SequenceFrameCommand command;
        for (const int32_t kind : {13, 14, 38}) {
            command.command = kind;
            annihilator.HandleFrameCommand(command, 0.0f);
        }
        annihilator.ThinkExtras();
        annihilator.m_currentActivity = 177;
        ai::DamageInfo damage;
        damage.Init(nullptr, nullptr, 1.0f, ai::kDmgBullet);
        annihilator.TakeDamage(damage);
        if (annihilator.m_modelInstance != nullptr) {
            const float value = annihilator.m_modelInstance->GetDamageValue();
            if (!(value >= 0.0f && value <= 4.0f)) std::abort();
        }
        annihilator.UpdateAttackReady();
        annihilator.UpdatePerception();
        annihilator.MoveAlongRoute();
        (void)annihilator.GetTurnSpeed();
        (void)annihilator.IsStunned();
        (void)annihilator.SelectState();
        for (const int32_t state : {kStateRamAttack, kStateMeleeAttack, kStateRangeAttack, kStateFlee, kStatePain,
                                    kStateThreat, kStateEstablishLineOfFire}) {
            annihilator.m_stateThread.ResetToState(state, 0.0f);
            annihilator.m_stateThread.Update();
            annihilator.m_stateThread.Update();
        }
        if (annihilator.ChangeState(kStateCombat, true) && annihilator.GetPlaybackRate() != 1.0f) std::abort();
        RequireAnnihilatorBounded(annihilator);
    });
}
// --- end annihilator
// --- spawner
// The level's entities the spawner seeds name (tests/fuzz/MakeSeeds.cpp).
constexpr int32_t kSpawnerFuzzSquadId = 0x201;
constexpr int32_t kSpawnerFuzzRockId = 0x202;
constexpr int32_t kSpawnerFuzzSpawnerId = 0x203;
constexpr const char* kSpawnerFuzzDefs =
    "Def = {"
    " fuzz_creature = { class = 'BaseMonster', health = 10 },"
    " fuzz_squad = { class = 'Squad' },"
    " fuzz_rock = { class = 'BaseEntity' },"
    " fuzz_spawner = { class = 'MonsterSpawner' },"
    "}";

ai::BaseEntity* SpawnerFuzzPlace(ai::EntityContainer& container, const ai::EntityDefs& defs, const char* def,
                                 const char* name, int32_t id) {
    const ai::EntityDef* entry = defs.Find(def);
    if (entry == nullptr) std::abort();
    ai::BaseEntity* entity = container.GetEntity(container.SpawnEntity(def, entry, name, ai::EntityId(id), true));
    if (entity == nullptr) std::abort();
    return entity;
}

void FuzzSpawnerState(BinaryBuffer& input) {
    FuzzCharacterState<game::MonsterSpawner>(input);
    input.Rewind();
    if (ai::GetEntityContainer() != nullptr || ai::GetEntityDefs() != nullptr) std::abort();
    static const bool installed = game::InstallCreatureClasses();
    (void)installed;
    // The registry goes back to its bare state at the end, so the other
    // selectors run as they always do.
    ClassInfo::ResetRegistry();
    if (!ai::RegisterGameClasses()) std::abort();
    ScriptServer& server = GetScriptServer();
    if (!server.Init() || !server.ExecuteString(kSpawnerFuzzDefs, "spawner")) std::abort();
    {
        ai::EntityDefs defs;
        ai::SetEntityDefs(&defs);
        if (!defs.Load()) std::abort();
        ai::EntityContainer* container = ai::CreateEntityContainer();
        if (container == nullptr) std::abort();
        auto* squad = game::Squad::Cast(SpawnerFuzzPlace(*container, defs, "fuzz_squad", "sq", kSpawnerFuzzSquadId));
        SpawnerFuzzPlace(*container, defs, "fuzz_rock", "rock", kSpawnerFuzzRockId);
        auto* spawner = game::MonsterSpawner::Cast(
            SpawnerFuzzPlace(*container, defs, "fuzz_spawner", "sp", kSpawnerFuzzSpawnerId));
        if (squad == nullptr || spawner == nullptr) std::abort();
        GetGameTimer().SetDelta(0.05f);
        spawner->RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        const bool squadNamed = spawner->m_squad.value == kSpawnerFuzzSquadId;
        if ((spawner->GetSquad() != nullptr) != squadNamed) std::abort();
        for (int32_t attempt = 0; attempt < 6 && !spawner->IsRemoved(); ++attempt) {
            GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + 1000.0f);
            const int32_t before = spawner->m_spawnCount;
            const int32_t members = squad->GetMemberCount();
            bool spawned = false;
            if (attempt % 2 == 0) {
                spawned = spawner->SpawnNpc();
                // Without its squad the attempt removes the spawner.
                if (!squadNamed && !spawner->IsRemoved()) std::abort();
            } else {
                spawner->Update();
                spawned = spawner->m_spawnCount != before;
            }
            if (spawned) {
                if (!squadNamed || squad->GetMemberCount() != members + 1) std::abort();
                if (spawner->m_spawnCount != (before < INT_MAX ? before + 1 : before)) std::abort();
            }
            if (squad->GetMemberCount() > game::Squad::kMaxMembers) std::abort();
            if (spawner->m_maxSpawnNPC >= 0 && before >= spawner->m_maxSpawnNPC && spawner->m_spawnCount != before)
                std::abort();
        }
        if (!spawner->IsRemoved()) {
            BinaryBuffer saved;
            if (!spawner->SaveState(saved)) std::abort();
        }
        GetGameTimer().SetDelta(0.0f);
        // What the outputs queued goes with the entities.
        ai::ActionEvent::ClearQueue();
        ai::DestroyEntityContainer();
        ai::SetEntityDefs(nullptr);
    }
    server.Shutdown();
    PhysicsWorld::FreeDeletedObjects();
    ClassInfo::ResetRegistry();
    GetGameTimer().SetGameTime(100.0f);
}
// --- end spawner
// --- turret
// A restored Turret in use (0x25).
void RequireTurretBounded(const game::Turret& turret) {
    if (turret.m_fireBoneCount < 0 || turret.m_fireBoneCount > game::Turret::kMaxFireBones) std::abort();
    if (turret.GetShotEffectCount() < 0 || turret.GetShotEffectCount() > game::Turret::kMaxFireBones) std::abort();
    for (int32_t i = 0; i < turret.m_fireBoneCount; ++i)
        if (turret.m_fireBones[i] < 0 || turret.m_fireBones[i] >= turret.m_boneCount) std::abort();
    for (const int32_t joint : {turret.m_rotJoint, turret.m_aimJoint})
        if (joint < -1 || joint >= turret.m_boneCount) std::abort();
}

void FuzzTurretState(BinaryBuffer& input) {
    FuzzRestoredCreature<game::Turret>(input, [](game::Turret& turret) {
        RequireTurretBounded(turret);
        for (int32_t i = -1; i <= game::Turret::kMaxFireBones; ++i) (void)turret.GetShotEffect(i);
        Vec3 position;
        Vec3 forward;
        for (int32_t i = -1; i <= turret.GetSightBarrelCount(); ++i) (void)turret.GetSightBarrel(i, position, forward);
        (void)turret.GetAimView(position, forward);
        turret.TurnAim(0.5f, -0.25f);
        turret.PoseBones();
        (void)turret.FireShot();
        turret.TurnRight();
        turret.TurnLeft();
        turret.SetOwner(&turret);
        ai::DamageInfo damage;
        damage.Init(nullptr, nullptr, 1.0f, ai::kDmgBullet);
        turret.TakeDamage(damage);
        turret.SetOwner(nullptr);
        turret.TakeDamage(damage);
        turret.SetTrigger(true);
        for (int32_t i = 0; i < 3; ++i) turret.Update();
        turret.SetTrigger(false);
        turret.Update();
        (void)turret.PostLoad();
        RequireTurretBounded(turret);
    });
}
// --- end turret
// --- fx
// A restored prop in use: the state read as the members alone and whole
// (FuzzCharacterState), then once more into a new prop that the function
// puts to use with a frame of 0.05 s; the prop then saves.
template <class Prop, class Use>
void FuzzRestoredProp(BinaryBuffer& input, Use use) {
    FuzzCharacterState<Prop>(input);
    input.Rewind();
    GetGameTimer().SetDelta(0.05f);
    {
        Prop prop;
        prop.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        use(prop);
        BinaryBuffer saved;
        if (!prop.SaveState(saved)) std::abort();
    }
    GetGameTimer().SetDelta(0.0f);
    PhysicsWorld::FreeDeletedObjects();
}

// A restored BulletLauncherEntity in use (0x26).
void FuzzBulletLauncherState(BinaryBuffer& input) {
    FuzzRestoredProp<game::BulletLauncherEntity>(input, [](game::BulletLauncherEntity& launcher) {
        if (launcher.GetShotEffect() != nullptr) std::abort();
        ai::InputData data;
        launcher.ActionStartFire(data);
        for (int32_t frame = 0; frame < 4; ++frame) launcher.Update();
        launcher.ActionFireOnce(data);
        launcher.ActionStopFire(data);
        if (launcher.m_playEndSound) std::abort();
    });
}

// Every halo of the beam holds finite values.
void FuzzRequireFiniteHalos(const game::BeamEntity& beam) {
    for (int32_t halo = 0; halo < game::BeamEntity::kHalos; ++halo) {
        const ai::FlareInstance* record = beam.GetHalo(halo);
        if (record == nullptr) continue;
        if (!std::isfinite(record->m_baseSize) || !std::isfinite(record->m_sizeWarp) ||
            !std::isfinite(record->m_occlusionSize) || !std::isfinite(record->m_visibilityCos))
            std::abort();
    }
}

// A restored BeamEntity in use (0x27).
void FuzzBeamEntityState(BinaryBuffer& input) {
    FuzzRestoredProp<game::BeamEntity>(input, [](game::BeamEntity& beam) {
        FuzzRequireFiniteHalos(beam);
        beam.PostLoad();
        for (int32_t frame = 0; frame < 3; ++frame) beam.Update();
        beam.UpdateModelIfVisible();
        beam.SetProperty("halo1_vis_angle", "60");
        beam.SetProperty("halo2_base_color", "0xFF336699");
        beam.SetProperty("soft", beam.m_soft ? "false" : "true");
        beam.SetProperty("has_halo_1", "true");
        ai::Variant value;
        beam.GetProperty("halo2_base_color", value);
        beam.GetProperty("size", value);
        if (beam.IsUpdating() != (beam.m_hasHalo1 || beam.m_hasHalo2)) std::abort();
        FuzzRequireFiniteHalos(beam);
    });
}

// A restored StaticShield in use (0x28).
void FuzzStaticShieldState(BinaryBuffer& input) {
    FuzzRestoredProp<game::StaticShield>(input, [](game::StaticShield& shield) {
        for (int32_t frame = 0; frame < 3; ++frame) shield.Update();
        ai::InputData data;
        shield.ActionDeactivate(data);
        shield.Update();
        shield.ActionActivate(data);
        shield.Update();
        shield.SetProperty("active", "false");
        if (shield.m_active || shield.m_renderValue != 0.0f) std::abort();
        const bool only = shield.m_onlyShield;
        shield.SetProperty("width", "50");
        shield.ApplyWidth();
        const bool held =
            shield.m_width >= game::StaticShield::kMinWidth && shield.m_width <= game::StaticShield::kMaxWidth;
        if (!only && !held) std::abort();
        if (only && shield.m_width != 50.0f) std::abort();
        BinaryBuffer physics;
        if (!shield.SavePhysicsState(physics) || physics.GetSize() != 1) std::abort();
        shield.ReleasePhysics();
    });
}
// --- end fx
// --- movers
// A restored Elevator in use (0x29).
void FuzzElevatorState(BinaryBuffer& input) {
    FuzzCharacterState<game::Elevator>(input);
    input.Rewind();
    {
        game::Elevator lift;
        lift.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        const auto check = [&lift] {
            if (!(lift.m_dist >= game::Elevator::kMinTravel) || !(lift.m_speed >= game::Elevator::kMinTravel))
                std::abort();
            if (lift.m_axis < 0 || lift.m_axis > 2) std::abort();
            if (!(lift.m_current >= 0.0f && lift.m_current <= lift.m_dist)) std::abort();
            if (!(lift.m_target >= 0.0f && lift.m_target <= lift.m_dist)) std::abort();
        };
        check();
        ai::InputData data;
        for (const float dt : {0.05f, 0.0f, -0.05f, 0.05f}) {
            GetGameTimer().SetDelta(dt);
            lift.Update();
            check();
        }
        lift.ActionToggle(data);
        GetGameTimer().SetDelta(0.05f);
        for (int32_t i = 0; i < 4; ++i) lift.Update();
        check();
        lift.ActionToggle(data);
        lift.ActionToggle(data);
        lift.Update();
        lift.DrawDebugShape(true, 0, 0.0f, 0x80);
        check();
        BinaryBuffer saved;
        if (!lift.SaveState(saved)) std::abort();
    }
    GetGameTimer().SetDelta(0.0f);
    PhysicsWorld::FreeDeletedObjects();
}

// A restored SimpleDoor in use (0x2A).
void FuzzSimpleDoorState(BinaryBuffer& input) {
    FuzzCharacterState<game::SimpleDoor>(input);
    input.Rewind();
    GetGameTimer().SetDelta(0.05f);
    {
        game::SimpleDoor door;
        door.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        const auto check = [&door] {
            if (door.m_state < game::SimpleDoor::kDoorOpening || door.m_state > game::SimpleDoor::kDoorClosed)
                std::abort();
            if (door.m_controlPoint < -1 || door.m_controlPoint >= door.m_boneCount) std::abort();
        };
        check();
        door.Update();
        door.Update();
        ai::InputData data;
        door.ActionOpen(data);
        door.Update();
        door.ActionClose(data);
        door.Update();
        door.ActionToggle(data);
        door.Update();
        door.Open();
        door.Close();
        door.Update();
        check();
        SequenceFrameCommand command;
        command.command = game::SimpleDoor::kFrameFullyOpen;
        door.HandleFrameCommand(command, 0.0f);
        ai::BoneBits bones = {};
        bones[0] = 1u;
        door.OnBonesMovedPhysics(bones);
        door.DrawDebug();
        BinaryBuffer saved;
        if (!door.SaveState(saved)) std::abort();
    }
    ai::ActionEvent::ClearQueue();
    GetGameTimer().SetDelta(0.0f);
    PhysicsWorld::FreeDeletedObjects();
}
// --- end movers
// --- switches
template <class Prop>
void SwitchPropRoundTrips(BinaryBuffer& input) {
    RoundTrip<Prop>(
        input, [](Prop& e, BinaryBuffer& b) { return e.RestorePropertiesState(b); },
        [](Prop& e, BinaryBuffer& b) { return e.SavePropertiesState(b); });
    input.Rewind();
    RoundTrip<Prop>(
        input, [](Prop& e, BinaryBuffer& b) { return e.RestoreState(b); },
        [](Prop& e, BinaryBuffer& b) { return e.SaveState(b); });
    input.Rewind();
}

// Frames of 0.25 s on the game clock (the restored delays pass).
template <class Step>
void SwitchPropFrames(int32_t frames, Step step) {
    GetGameTimer().SetDelta(0.25f);
    for (int32_t i = 0; i < frames; ++i) {
        GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + 0.25f);
        step();
    }
}

void SwitchPropEnd() {
    // What the outputs queued goes with the props.
    ai::ActionEvent::ClearQueue();
    GetGameTimer().SetDelta(0.0f);
    GetGameTimer().SetGameTime(100.0f);
}

// A restored SwitchLever in use (0x2B).
void FuzzSwitchLeverState(BinaryBuffer& input) {
    SwitchPropRoundTrips<game::SwitchLever>(input);
    {
        game::SwitchLever lever;
        lever.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        if (lever.GetActivator() != nullptr) std::abort();
        const auto bounded = [&lever] {
            if (lever.m_stateThread.GetRunningCount() > ai::EntityStateThread::kListCapacity ||
                lever.m_stateThread.GetPendingCount() > ai::EntityStateThread::kListCapacity)
                std::abort();
        };
        bounded();
        SwitchPropFrames(12, [&lever, &bounded] {
            lever.Update();
            bounded();
        });
        if (lever.Use(nullptr, nullptr, 1)) std::abort();
        ai::InputData data;
        lever.ActionSetUnusable(data);
        lever.ActionSetUsable(data);
        lever.ActionUse(data);
        SwitchPropFrames(12, [&lever, &bounded] {
            lever.Update();
            bounded();
        });
        lever.SetUseHighlight(1);
        lever.SetUseHighlight(0);
        if (lever.GetUseableType() != game::SwitchLever::kUseableLever) std::abort();
        BinaryBuffer saved;
        if (!lever.SaveState(saved)) std::abort();
    }
    SwitchPropEnd();
}

// The value within start..max and the pose within its range, where those
// are finite ranges that are not inverted.
void RequireValveBounded(const game::Valve& valve) {
    const float start = valve.m_startValue, maximum = valve.m_maxValue, value = valve.m_curValue;
    if (std::isfinite(start) && std::isfinite(maximum) && start <= maximum && !(value >= start && value <= maximum))
        std::abort();
    const float low = valve.m_minPoseValue, high = valve.m_maxPoseValue;
    const float pose = valve.GetPoseParameter(game::Valve::kPoseParameter);
    if (std::isfinite(low) && std::isfinite(high - low) && high - low > 0.0f && !(pose >= low && pose <= high))
        std::abort();
}

// A restored Valve in use (0x2C).
void FuzzValveState(BinaryBuffer& input) {
    SwitchPropRoundTrips<game::Valve>(input);
    {
        game::Valve valve;
        valve.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        valve.ApplyValue();
        RequireValveBounded(valve);
        SwitchPropFrames(3, [&valve] {
            if (!valve.Use(nullptr, nullptr, 1)) std::abort();
            RequireValveBounded(valve);
        });
        // No player: nothing moves.
        const float held = valve.m_curValue;
        SwitchPropFrames(3, [&valve] { valve.Update(); });
        if (!(valve.m_curValue == held) && !std::isnan(held)) std::abort();
        {
            game::PlayerCharacter player;
            SwitchPropFrames(6, [&valve] {
                valve.Update();
                RequireValveBounded(valve);
            });
            ai::InputData data;
            valve.ActionUse(data);
            RequireValveBounded(valve);
        }
        if (valve.GetUseableType() != game::Valve::kUseableValve) std::abort();
        BinaryBuffer saved;
        if (!valve.SaveState(saved)) std::abort();
    }
    SwitchPropEnd();
}
// --- end switches
// --- buttongen
// A restored MonsterButton in use (0x2D).
void FuzzMonsterButtonState(BinaryBuffer& input) {
    FuzzRestoredCreature<game::MonsterButton>(input, [](game::MonsterButton& button) {
        const float health = button.m_health;
        const Vec3 inside = button.GetWorldPosition() + button.m_triggerTranslation;
        for (const Vec3& at : {inside, inside + Vec3{1e6f, 0.0f, 0.0f}}) {
            ai::DamageInfo hit;
            hit.InitAtPos(at, 1e6f, nullptr, nullptr, ai::kDmgBullet);
            button.TakeDamage(hit);
            button.Update();
        }
        ai::InputData data;
        button.ActionActivateAndClose(data);
        button.Update();
        button.ActionOpen(data);
        button.Update();
        button.SetUseHighlight(1);
        button.SetUseHighlight(0);
        button.SetDisabled(true);
        button.SetDisabled(false);
        button.DrawDebug();
        for (const int32_t state : {kStateClosing, kStateOpening}) {
            button.m_stateThread.ResetToState(state, 0.0f);
            for (int32_t i = 0; i < 3; ++i) button.Update();
        }
        if (!(button.m_health == health || (std::isnan(health) && std::isnan(button.m_health)))) std::abort();
    });
    ai::ActionEvent::ClearQueue();
}

// A restored Generator in use (0x2E).
void FuzzGeneratorState(BinaryBuffer& input) {
    FuzzRestoredCreature<game::Generator>(input, [](game::Generator& generator) {
        if (generator.GetWorkEffect() != nullptr) std::abort();
        (void)generator.IsInView();
        for (int32_t i = 0; i < 3; ++i) generator.Update();
        GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + 4.0f);
        generator.Update();
        generator.Update();
        (void)generator.Use(nullptr, nullptr, 1);
        const int32_t useable = generator.GetUseableType();
        if (useable != game::Generator::kUseableOn && useable != game::Generator::kUseableOff) std::abort();
        ai::InputData data;
        generator.ActionActivate(data);
        generator.ActionSetUnusable(data);
        generator.ActionSetUsable(data);
        generator.Update();
        generator.ActionDeactivate(data);
        generator.Update();
        generator.SetHumVolume(0.5f);
        generator.SetHumVolume(0.0f);
        for (const int32_t state : {kStateActivate, kStateActive, kStateDeactivate, kStateInactive}) {
            generator.m_active = state != kStateInactive;
            generator.m_stateThread.ResetToState(state, 0.0f);
            for (int32_t i = 0; i < 4; ++i) {
                generator.Update();
                GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + 2.0f);
            }
        }
        ai::DamageInfo damage;
        damage.InitAtPos(Vec3{}, 1.0f, nullptr, nullptr, ai::kDmgBullet);
        generator.Killed(damage);
        generator.m_active = true;
        generator.m_stateThread.ResetToState(kStateInactive, 0.0f);
        for (int32_t i = 0; i < 3; ++i) generator.Update();
        if (generator.m_stateThread.GetRunningStateId() != kStateInactive ||
            (generator.m_flags & ai::kEntityUsable) != 0)
            std::abort();
    });
    ai::ActionEvent::ClearQueue();
    GetGameTimer().SetGameTime(100.0f);
}
// --- end buttongen

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    (void)ready;
    if (size == 0) return 0;
    fuzz::Reached();
    BinaryBuffer input;
    if (!input.Write(data + 1, uint32_t(size - 1))) std::abort();
    switch (data[0]) {
    case 0x00:
        FuzzCharacterState<game::BaseCharacter>(input);
        break;
    case 0x01:
        FuzzCharacterState<game::BaseZombie>(input);
        break;
    case 0x02:
        FuzzCharacterState<game::ArmedZombie>(input);
        break;
    case 0x03:
        FuzzCharacterState<game::ExplosiveZombie>(input);
        break;
    case 0x04:
        FuzzMemoryRecord<game::EntityMemory>(input, UseEntityMemory);
        break;
    case 0x05:
        FuzzMemoryRecord<game::SoundMemory>(input, UseSoundMemory);
        break;
    case 0x06:
        FuzzMemoryRecord<game::AttentionList>(input, UseAttentionList);
        break;
    case 0x07:
        FuzzCharacterState<game::BaseMonster>(input);
        break;
    case 0x08:
        FuzzSquadState(input);
        break;
    case 0x09:
        FuzzMonsterCorpseState(input);
        break;
    case 0x0A:
        FuzzWeaponState(input);
        break;
    case 0x0B:
        FuzzMemoryRecord<game::MeleeHitQuery>(input, UseMeleeHitQuery);
        break;
    case 0x0C:
        FuzzCharacterState<game::MeleeWeaponBase>(input);
        break;
    case 0x0D:
        FuzzSlashTailState(input);
        break;
    case 0x0E:
        FuzzShieldState(input);
        break;
    case 0x0F:
        FuzzChainGunState(input);
        break;
    case 0x10:
        FuzzPlayerState(input);
        break;
    // --- grenades
    case 0x11:
        FuzzGrenadeState(input);
        break;
    // --- end grenades
    // --- bolt
    case 0x12:
        FuzzBoltState(input);
        break;
    // --- end bolt
    case 0x13: // --- items
        FuzzItemBoxState(input);
        break;
    // --- bridge
    case 0x14:
        FuzzBridgeState(input);
        break;
    // --- end bridge
    // --- hunter
    case 0x15:
        FuzzHunterState(input);
        break;
    // --- end hunter
    // --- soldier
    case 0x16:
        FuzzSoldierState(input);
        break;
    // --- end soldier
    // --- legik
    case 0x17:
        FuzzLegIKRecord(input);
        break;
    // --- end legik
    // --- explorer
    case 0x18:
        FuzzExplorerState(input);
        break;
    // --- end explorer
    // --- sparg
    case 0x19:
        FuzzSpargState(input);
        break;
    // --- end sparg
    // --- terminator
    case 0x1A:
        FuzzTerminatorState(input);
        break;
    // --- end terminator
    // --- kamikadze
    case 0x1B:
        FuzzKamikadzeState(input);
        break;
    // --- end kamikadze
    // --- marauder
    case 0x1C:
        FuzzMarauderState(input);
        break;
    // --- end marauder
    // --- surgeon
    case 0x1D:
        FuzzSurgeonState(input);
        break;
    case 0x1E:
        FuzzParasiteState(input);
        break;
    // --- end surgeon
    // --- gunner
    case 0x1F:
        FuzzGunnerState(input);
        break;
    // --- end gunner
    // --- sentry
    case 0x20:
        FuzzSentryGunState(input);
        break;
    case 0x21:
        FuzzDisrupterState(input);
        break;
    // --- end sentry
    // --- colossus
    case 0x22:
        FuzzColossusState(input);
        break;
    // --- end colossus
    // --- annihilator
    case 0x23:
        FuzzAnnihilatorState(input);
        break;
    // --- end annihilator
    // --- spawner
    case 0x24:
        FuzzSpawnerState(input);
        break;
    // --- end spawner
    // --- turret
    case 0x25:
        FuzzTurretState(input);
        break;
    // --- end turret
    // --- fx
    case 0x26:
        FuzzBulletLauncherState(input);
        break;
    case 0x27:
        FuzzBeamEntityState(input);
        break;
    case 0x28:
        FuzzStaticShieldState(input);
        break;
    // --- end fx
    // --- movers
    case 0x29:
        FuzzElevatorState(input);
        break;
    case 0x2A:
        FuzzSimpleDoorState(input);
        break;
    // --- end movers
    // --- switches
    case 0x2B:
        FuzzSwitchLeverState(input);
        break;
    case 0x2C:
        FuzzValveState(input);
        break;
    // --- end switches
    // --- buttongen
    case 0x2D:
        FuzzMonsterButtonState(input);
        break;
    case 0x2E:
        FuzzGeneratorState(input);
        break;
    // --- end buttongen
    default:
        break;
    }
    return 0;
}

} // namespace fuzz_creaturestate

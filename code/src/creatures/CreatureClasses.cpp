// The creature classes' installation.
#include "creatures/CreatureClasses.h"

#include "creatures/classes/Annihilator.h"
#include "creatures/classes/Colossus.h"
#include "creatures/classes/Disrupter.h"
#include "creatures/classes/Explorer.h"
#include "creatures/classes/Gunner.h"
#include "creatures/classes/Hunter.h"
#include "creatures/classes/Kamikadze.h"
#include "creatures/classes/Marauder.h"
#include "creatures/classes/Parasite.h"
#include "creatures/classes/SentryGun.h"
#include "creatures/classes/Soldier.h"
#include "creatures/classes/Sparg.h"
#include "creatures/classes/Surgeon.h"
#include "creatures/classes/Terminator.h"
#include "creatures/creatures/BaseCharacter.h"
#include "creatures/creatures/Cocoon.h"
#include "creatures/creatures/MoveProbe.h"
#include "creatures/creatures/PlayerStateEntities.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/MonsterSpawner.h"
#include "creatures/monsters/Squad.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/props/BeamEntity.h"
#include "creatures/props/BulletLauncherEntity.h"
#include "creatures/props/Elevator.h"
#include "creatures/props/Generator.h"
#include "creatures/props/Items.h"
#include "creatures/props/MonsterButton.h"
#include "creatures/props/SimpleDoor.h"
#include "creatures/props/StaticShield.h"
#include "creatures/props/SwitchLever.h"
#include "creatures/props/Turret.h"
#include "creatures/props/Valve.h"
#include "creatures/weapons/DisrupterProjectile.h"
#include "creatures/weapons/Grenade.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "creatures/weapons/Shield.h"
#include "creatures/weapons/WeaponBase.h"
#include "creatures/zombies/Zombie.h"
#include "creatures/zombies/ZombieVariants.h"
#include "entities/SimpleGib.h"

namespace kyv::game {

// Runs the install calls group by group and folds their answers into one result. Each group stands
// to the left of "&& ok", so it runs even after an earlier group has failed; with ok first, one
// failure would skip everything that follows. Inside a group the calls are joined directly, so the
// first failure there skips the rest of that group. After the groups come the move probe and the
// gib query, whatever ok holds.
bool InstallCreatureClasses() {
    bool ok = true;
    ok = InstallBaseCharacterClass() && ok;
    ok = InstallBaseMonsterClass() && ok;
    ok = InstallSquadClass() && ok;
    // If InstallBaseZombieClass fails, the armed and explosive zombies are not tried and ok turns
    // false, yet the weapon group on the next line still runs.
    ok = InstallBaseZombieClass() && InstallArmedZombieClass() && InstallExplosiveZombieClass() && ok;
    ok = InstallWeaponBaseClass() && InstallFirearmClasses() && ok;
    ok = InstallMeleeWeaponClass() && ok;
    ok = InstallShieldClass() && ok;
    ok = InstallGrenadeClasses() && ok;
    ok = InstallDisrupterProjectileClass() && ok;
    ok = InstallPlayerCharacterClass() && ok;
    ok = InstallItemClasses() && ok;
    ok = InstallCocoonClasses() && ok;
    ok = InstallPlayerStateEntityClasses() && ok;
    ok = InstallHunterClass() && InstallSoldierClass() && ok;
    ok = InstallExplorerClass() && InstallSpargClass() && InstallTerminatorClass() && ok;
    ok = InstallKamikadzeClass() && InstallMarauderClass() && ok;
    ok = InstallSurgeonClass() && InstallParasiteClass() && ok;
    ok = InstallGunnerClass() && InstallSentryGunClass() && InstallDisrupterClass() && ok;
    ok = InstallColossusClass() && InstallAnnihilatorClass() && ok;
    ok = InstallMonsterSpawnerClass() && ok;
    ok = InstallTurretClass() && InstallBulletLauncherEntityClass() && InstallBeamEntityClass() && ok;
    ok = InstallStaticShieldClass() && InstallElevatorClass() && InstallSimpleDoorClass() && ok;
    ok = InstallSwitchLeverClass() && InstallValveClass() && ok;
    ok = InstallMonsterButtonClass() && InstallGeneratorClass() && ok;
    // This step has no part in ok, so the returned value speaks for the class rows alone.
    InstallMoveProbe();
    // The gibs' screen splatter asks a gibbed character its kind.
    SetGibCharacterKindQuery([](const ai::BaseEntity& entity) -> int32_t {
        // Cast takes a pointer to a non-const object, hence the const_cast; the lambda only reads
        // the kind through it.
        const BaseCharacter* character = BaseCharacter::Cast(const_cast<ai::BaseEntity*>(&entity));
        // -1 stands for an entity that is no BaseCharacter, so a real character kind must not use
        // that value.
        return character != nullptr ? character->GetCharacterKind() : -1;
    });
    // True only when every group above succeeded; one false keeps ok false through all later
    // groups.
    return ok;
}

} // namespace kyv::game

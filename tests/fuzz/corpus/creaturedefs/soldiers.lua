-- Soldiers with their weapon, burst, accuracy, sector, grenade and throw
-- keys: one with a rifle bound to the wrist, one holding its position with a
-- shotgun and no grenades, one whose weapon def is missing, one with an
-- empty weapon name, and one with keys past their bounds and of the wrong
-- types.
Def = {
  simple_gib = { class = 'SimpleGib' },
  EffectEntity = { class = 'EffectEntity' },
  HandGrenade = { class = 'HandGrenade', model = 'models/fuzz/chunk', physics = { solid_type = 2, mass = 1 } },
  Weapons_AKM = { class = 'WeaponAKM', model = 'models/fuzz/chunk', fire_rate = 600, fire_range = 80,
    clip_size = 30, barrel_joint = 'root', bullet_damage_npc = 4, bind_bone = 'Rwrist',
    physics = { solid_type = 2, mass = 4 } },
  shotgun = { class = 'WeaponShotgun', model = 'models/fuzz/chunk', fire_rate = 60, fire_range = 12,
    clip_size = 6, barrel_joint = 'root', bind_bone = 'Rwrist', physics = { solid_type = 2, mass = 4 } },
  soldier = { class = 'Soldier', model = 'models/fuzz/walker', health = 100, damageable = true,
    eye_bone = 'Head', ranged_weapon = 'Weapons_AKM', num_grenades = 2, damage = 25,
    time_to_fire_min = 0.5, time_to_fire_max = 1.5, time_to_pause_fire_min = 0.2,
    time_to_pause_fire_max = 0.6, min_accuracy = 0.4, max_accuracy = 2.5, max_accuracy_shot = 12,
    sector_to_face = 120, sector_to_aim = 60, grenade_def = 'HandGrenade', grenade_bone = 'Lwrist',
    damage_to_throw = 0.3, max_explosion_impulse = 8, fixed_steam_impulse = 2,
    blood_splat = { { decal = 'blood', size = 2 } }, gibs = { { model = 'models/fuzz/chunk', joint = 'Head' } } },
  soldier_holding = { class = 'Soldier', model = 'models/fuzz/walker', health = 60, damageable = true,
    ranged_weapon = 'shotgun', hold_position = true, do_patrol = true, num_grenades = 0,
    max_accuracy_shot = 1, sector_to_aim = 10 },
  soldier_missing = { class = 'Soldier', model = 'models/fuzz/walker', health = 40, damageable = true,
    ranged_weapon = 'no_such_weapon', grenade_def = 'no_such_grenade', grenade_bone = 'nothing' },
  soldier_unarmed = { class = 'Soldier', model = 'models/fuzz/walker', health = 40, damageable = true,
    ranged_weapon = '' },
  soldier_odd = { class = 'Soldier', health = 1, damageable = true, ranged_weapon = 7, damage = 'lots',
    time_to_fire_min = 0/0, time_to_fire_max = -1, min_accuracy = 1/0, max_accuracy = -2,
    max_accuracy_shot = -5, sector_to_face = 1e30, sector_to_aim = 'wide', damage_to_throw = 1e30,
    max_explosion_impulse = -3, fixed_steam_impulse = 0/0, num_grenades = 'few' },
}

-- Marauders: a blade held at a bone the walker has and at one it lacks, a
-- weapon definition that is no melee weapon and one that does not exist, no
-- bone named or an empty one, no model to bind to, an interval that is no
-- number and keys of the wrong types.
local nan = 0 / 0
Def = {
  simple_gib = { class = 'SimpleGib' },
  EffectEntity = { class = 'EffectEntity' },
  marauder_blade = { class = 'MeleeWeaponBase', model = 'models/fuzz/walker', hit_bone = 'Rwrist',
    tail_bone = 'Relbow', damage = 9, blood_drops = 'fire' },
  marauder = { class = 'Marauder', model = 'models/fuzz/walker', health = 60, damageable = true,
    melee_weapon = 'marauder_blade', melee_weapon_lp = 'Rwrist', time_between_attacks = 3, attack_dist = 2,
    gibs = { { model = 'models/fuzz/chunk', joint = 'Head' } } },
  marauder_defaults = { class = 'Marauder', model = 'models/fuzz/walker', health = 10, damageable = true,
    melee_weapon = 'marauder_blade', melee_weapon_lp = 'Lwrist' },
  marauder_bad_bone = { class = 'Marauder', model = 'models/fuzz/walker', health = 10, damageable = true,
    melee_weapon = 'marauder_blade', melee_weapon_lp = 'NoSuchBone', time_between_attacks = nan },
  marauder_rock = { class = 'Marauder', model = 'models/fuzz/walker', health = 10, damageable = true,
    melee_weapon = 'simple_gib', melee_weapon_lp = 'Rwrist', time_between_attacks = -1 },
  marauder_missing = { class = 'Marauder', model = 'models/fuzz/walker', health = 10, damageable = true,
    melee_weapon = 'no_such_blade', melee_weapon_lp = 'Rwrist', time_between_attacks = 'soon' },
  marauder_no_lp = { class = 'Marauder', model = 'models/fuzz/walker', health = 10, damageable = true,
    melee_weapon = 'marauder_blade', melee_weapon_lp = '' },
  marauder_bare = { class = 'Marauder', health = 1, damageable = true, melee_weapon = 'marauder_blade',
    melee_weapon_lp = 'Rwrist' },
  marauder_wrong = { class = 'Marauder', model = 'models/fuzz/walker', health = 10, damageable = true,
    melee_weapon = 3, melee_weapon_lp = { 'Rwrist' }, time_between_attacks = { 1 } },
}

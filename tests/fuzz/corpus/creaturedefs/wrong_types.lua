-- Keys of the wrong types, numbers that are no numbers, names that name nothing.
local nan = 0 / 0
Def = {
  character = { class = 'BaseCharacter', model = 'models/fuzz/walker', eye_offset = 'high', eye_bone = 7,
    view_segment = nan, relationship_group = 99, hitbox_damage_scale = { Head = 'x', [3] = 2 }, mass = -1 },
  zombie = { class = 'BaseZombie', model = 'models/fuzz/walker', health = 1 / 0, damageable = 'yes', damage = nan,
    vehicle_look_radius = -5, ragdoll = 'zombie', chop_gibs = { 'x', { def = 42 }, { def = 'nothing' } },
    blood_splat = 'red', ignite_effect_bone = 'NoSuchBone', artifact_approach_dist = 1 / 0 },
  zombie_armed = { class = 'ArmedZombie', model = 'models/fuzz/walker', fire_effect = '' },
  zombie_bomb = { class = 'ExplosiveZombie', model = 'models/fuzz/walker', health = 1, damageable = true,
    detonation_time = -3, detonation_effect_bone = '', explosion = 'zombie' },
  bare = { class = 'BaseZombie' },
  no_model = { class = 'ArmedZombie', model = 'models/fuzz/missing' },
}

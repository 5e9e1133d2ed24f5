-- Weapons of the base class: every key with sound values, values past their
-- bounds (fire rates of 0, below 0 and above 1200 a minute, ranges past 300
-- and below 0, rounds past the clip and below 0, a negative clip), a missing
-- and an empty barrel joint, and keys of the wrong types.
Def = {
  EffectEntity = { class = 'EffectEntity' },
  holder = { class = 'BaseCharacter', model = 'models/fuzz/walker', eye_offset = 1.6 },
  rifle = { class = 'WeaponBase', model = 'models/fuzz/chunk', fire_rate = 600, shot_dispersion = 3,
    fire_range = 250, clip_size = 30, default_ammo = 20, barrel_joint = 'root', shot_effect = 'fire',
    bullet_speed = 180, bullet_mass = 0.04, bullet_damage = 12, bullet_damage_npc = 4, bind_bone = 'Head',
    apply_shake = true, shake = { radius = 3, amplitude = 0.1, frequency = 0.2, duration = 0.3, rate = 0.2 },
    wrap_world_transform = true, physics = { solid_type = 1, mass = 4 } },
  never = { class = 'WeaponBase', model = 'models/fuzz/chunk', fire_rate = 0, fire_range = 1000,
    default_ammo = -5, physics = { solid_type = 2 } },
  backwards = { class = 'WeaponBase', fire_rate = -5, fire_range = -1, clip_size = -3, default_ammo = 50,
    barrel_joint = 'Muzzle' },
  every_frame = { class = 'WeaponBase', model = 'models/fuzz/chunk', fire_rate = 1e30, clip_size = 2147483647,
    barrel_joint = '', shot_dispersion = 1e30, apply_shake = true, shake = 5 },
  wrong_types = { class = 'WeaponBase', fire_rate = 'fast', fire_range = {}, clip_size = 'ten',
    default_ammo = true, barrel_joint = 7, shot_effect = 3, apply_shake = 'yes', bind_bone = {} },
}

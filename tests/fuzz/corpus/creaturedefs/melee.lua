-- Melee weapons with every key they read, with bones the walker has and has
-- not, and keys of the wrong types.
local nan = 0 / 0
Def = {
  EffectEntity = { class = 'EffectEntity' },
  character = { class = 'BaseCharacter', model = 'models/fuzz/walker' },
  sword = { class = 'MeleeWeaponBase', model = 'models/fuzz/walker', hit_bone = 'Head', tail_bone = 'Pelvis',
    box_scale = { 0.5, 2, 1 }, damage = 25, blood_drops = 'fire', change_sound = 'none',
    physics = { solid_type = 2, mass = 3 } },
  blade = { class = 'MeleeWeaponBase', model = 'models/fuzz/chunk', hit_bone = 'NoSuchBone',
    physics = { solid_type = 1 } },
  bare_blade = { class = 'MeleeWeaponBase', damage = nan, box_scale = { nan, 1 / 0, -1 } },
  wrong_blade = { class = 'MeleeWeaponBase', model = 'models/fuzz/walker', hit_bone = 7, tail_bone = {},
    box_scale = 'big', damage = 'sharp', blood_drops = 3 },
}

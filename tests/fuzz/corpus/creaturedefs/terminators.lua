-- Terminators: one with its chain gun bound to the wrist, its blow damage,
-- pain time, restore_health and sounds; one with the defaults (the gun's
-- bind bone the walker lacks); one whose weapon is no chain gun, one whose
-- weapon def is missing, one without a weapon, and one with keys of the
-- wrong types and values that are no numbers.
Def = {
  simple_gib = { class = 'SimpleGib' },
  EffectEntity = { class = 'EffectEntity' },
  chaingun = { class = 'WeaponChainGun', model = 'models/fuzz/chunk', fire_rate = 600, fire_range = 80,
    clip_size = 200, barrel_joint = 'root', bullet_damage_npc = 3, bind_bone = 'Rwrist',
    warmup_start_sound_npc = 'none', shot_end_sound_npc = 'none', physics = { solid_type = 2, mass = 12 } },
  chaingun_default_bone = { class = 'WeaponChainGun', model = 'models/fuzz/chunk', fire_rate = 600,
    physics = { solid_type = 2, mass = 12 } },
  rifle = { class = 'WeaponAKM', model = 'models/fuzz/chunk', bind_bone = 'Rwrist',
    physics = { solid_type = 2, mass = 4 } },
  terminator = { class = 'Terminator', model = 'models/fuzz/walker', health = 400, damageable = true,
    ranged_weapon = 'chaingun', damage = 60, pain_time = 0.2, restore_health = 300, pain_sound = 'none',
    death_sound = 'none', attack_dist = 2, eye_bone = 'Head',
    gibs = { { model = 'models/fuzz/chunk', joint = 'Head' } } },
  terminator_defaults = { class = 'Terminator', model = 'models/fuzz/walker', health = 50, damageable = true,
    ranged_weapon = 'chaingun_default_bone' },
  terminator_rifle = { class = 'Terminator', model = 'models/fuzz/walker', health = 50, damageable = true,
    ranged_weapon = 'rifle' },
  terminator_missing = { class = 'Terminator', model = 'models/fuzz/walker', health = 50, damageable = true,
    ranged_weapon = 'no_such_gun' },
  terminator_unarmed = { class = 'Terminator', model = 'models/fuzz/walker', health = 50, damageable = true },
  terminator_odd = { class = 'Terminator', health = 1, damageable = true, ranged_weapon = 7, damage = 'lots',
    pain_time = 0/0, restore_health = 1/0, pain_sound = { 1 }, death_sound = 3 },
}

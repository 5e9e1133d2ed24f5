-- Gunners: their fire bone by key and by default, the left shield on a bone
-- the walker has (the right shield's "RShield" it lacks), their bolts by
-- ammo_def (the default, one of their own, one that names nothing), a Gunner
-- without a model and keys of the wrong kind.
Def = {
  simple_gib = { class = 'SimpleGib' },
  EffectEntity = { class = 'EffectEntity' },
  DisrupterProjectile = { class = 'DisrupterProjectile', speed = 30, damage = 5 },
  gunner_bolt = { class = 'DisrupterProjectile', speed = 10, radius = 0.2 },
  GunnerShield = { class = 'Shield', model = 'models/fuzz/chunk', damage_scale = 0.5, shot_dispertion = 10 },
  gunner = { class = 'Gunner', model = 'models/fuzz/walker', health = 60, damageable = true,
    fire_bone = 'Rwrist', left_shield_bone = 'Lwrist', ammo_def = 'gunner_bolt', chest_bone = 'Spine',
    attack_dist = 20, aware_dist = 25, death_sound = 'none',
    gibs = { { model = 'models/fuzz/chunk', joint = 'Head' } } },
  gunner_defaults = { class = 'Gunner', model = 'models/fuzz/walker', health = 10, damageable = true },
  gunner_bad = { class = 'Gunner', model = 'models/fuzz/walker', health = 10, damageable = true,
    fire_bone = 3, left_shield_bone = { 'Lwrist' }, ammo_def = 'no_such_bolt' },
  gunner_empty_keys = { class = 'Gunner', model = 'models/fuzz/walker', health = 10, damageable = true,
    fire_bone = '', left_shield_bone = '', ammo_def = '' },
  gunner_bare = { class = 'Gunner', health = 1, damageable = true, left_shield_bone = 'Head' },
}

-- Spargs: their bones named by key and left to the defaults the walker
-- lacks, their strike and box (a box corner that is no number), their bolts by
-- ammo_def (the default, one of their own, one that names nothing) and their
-- fatality share; keys of the wrong kind.
Def = {
  simple_gib = { class = 'SimpleGib' },
  EffectEntity = { class = 'EffectEntity' },
  PlasmaProjectileSparg = { class = 'DisrupterProjectile', speed = 30, damage = 5 },
  sparg_bolt = { class = 'DisrupterProjectile', speed = 10, radius = 0.2 },
  sparg = { class = 'Sparg', model = 'models/fuzz/walker', health = 60, damageable = true,
    hit_bone = 'Rwrist', hit_bone2 = 'Lwrist', fire_bone = 'Fire_01', fire_bone2 = 'Head', damage = 7,
    hit_box_min = Vec3(-0.2, -0.2, -0.8), hit_box_max = Vec3(0.2, 0.2, 0.3), chest_bone = 'Spine',
    attack_dist = 2, sector_to_face = 45, death_sound = 'none', ammo_def = 'sparg_bolt',
    fatality_health_percent = 0.9, gibs = { { model = 'models/fuzz/chunk', joint = 'Head' } } },
  sparg_defaults = { class = 'Sparg', model = 'models/fuzz/walker', health = 10, damageable = true },
  sparg_bad = { class = 'Sparg', model = 'models/fuzz/walker', health = 10, damageable = true,
    hit_bone = 3, hit_bone2 = '', fire_bone = { 'Head' }, damage = 0/0, hit_box_min = Vec3(0/0, 1, 0),
    hit_box_max = 'wide', ammo_def = 'no_such_bolt',
    fatality_health_percent = 'half' },
  sparg_bare = { class = 'Sparg', health = 1, damageable = true, fire_bone = 'Head' },
}

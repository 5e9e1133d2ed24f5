-- Disrupters: every key given, the defaults, keys of the wrong type or no
-- number, a body of the definition without static and one without a
-- model; the walker has no Fire_01 (bolts from the identity).
Def = {
  simple_gib = { class = 'SimpleGib' },
  DisrupterProjectile = { class = 'DisrupterProjectile', speed = 20, range = 30 },
  disrupter = { class = 'Disrupter', model = 'models/fuzz/walker', health = 40, damageable = true,
    attack_dist = 12, turning_speed = 120, shot_dispersion = 4, found_enemy_timeout = 0.1,
    lost_enemy_timeout = 0.3, physics = { solid_type = 2, static = true },
    gibs = { { model = 'models/fuzz/chunk', joint = 'Head' } } },
  disrupter_defaults = { class = 'Disrupter', model = 'models/fuzz/walker', health = 10, damageable = true },
  disrupter_bad = { class = 'Disrupter', model = 'models/fuzz/walker', health = 10, damageable = true,
    turning_speed = 0/0, shot_dispersion = 'wide', found_enemy_timeout = { 2 }, lost_enemy_timeout = -1/0 },
  disrupter_dynamic = { class = 'Disrupter', model = 'models/fuzz/walker', health = 10, physics = { solid_type = 2 } },
  disrupter_bare = { class = 'Disrupter', health = 1, damageable = true },
}

-- SentryGuns: every key given, the defaults, keys of the wrong type or no
-- number, a fire rate past both ends, a body of the definition without
-- static, one without a model; the walker has no joint7 or joint8 (effects
-- on the root).
Def = {
  simple_gib = { class = 'SimpleGib' },
  EffectEntity = { class = 'EffectEntity' },
  sentry = { class = 'SentryGun', model = 'models/fuzz/walker', health = 40, damageable = true,
    attack_dist = 12, turning_speed = 80, fire_rate = 240, fire_range = 20, found_enemy_timeout = 0.2,
    lost_enemy_timeout = 0.5, shot_dispersion = 2, shell_speed = 600, shell_mass = 0.1, shell_damage = 3,
    shoot_effect = 'particles/fuzz/none', ping_effect = 'particles/fuzz/none',
    shoot_alarm_effect = 'particles/fuzz/none', ping_sound = 'none', activate_sound = 'none',
    deactivate_sound = 'none', shoot_loop_sound = 'none', shoot_tail_sound = 'none', death_sound = 'none',
    physics = { solid_type = 2, static = true },
    gibs = { { model = 'models/fuzz/chunk', joint = 'Head' } } },
  sentry_defaults = { class = 'SentryGun', model = 'models/fuzz/walker', health = 10, damageable = true },
  sentry_bad = { class = 'SentryGun', model = 'models/fuzz/walker', health = 10, damageable = true,
    turning_speed = 'fast', fire_rate = 0/0, fire_range = { 1 }, shot_dispersion = 1/0, shoot_effect = 5,
    start_turned_off = 'yes' },
  sentry_slow = { class = 'SentryGun', model = 'models/fuzz/walker', health = 10, fire_rate = -5 },
  sentry_fast = { class = 'SentryGun', model = 'models/fuzz/walker', health = 10, fire_rate = 1e9 },
  sentry_dynamic = { class = 'SentryGun', model = 'models/fuzz/walker', health = 10, physics = { solid_type = 2 } },
  sentry_bare = { class = 'SentryGun', health = 1, damageable = true, shoot_effect = 'particles/fuzz/none' },
}

-- Bullet launchers: every key, a rate of 0, one below 0 and one past the
-- range, a range past its cap and one below 0, values that are no numbers,
-- a muzzle effect that names nothing.
Def = {
  EffectEntity = { class = 'EffectEntity' },
  launcher = { class = 'BulletLauncherEntity', fire_rate = 120, shot_dispersion = 2, fire_range = 1000,
    bullet_speed = 400, bullet_mass = 0.5, bullet_damage = 7, shot_effect = 'particles/fuzz/fire',
    impact_type = 'common_bullet', shot_once_sound = 'none', shot_tail_sound = 'none' },
  launcher_defaults = { class = 'BulletLauncherEntity' },
  launcher_zero = { class = 'BulletLauncherEntity', fire_rate = 0, fire_range = -5 },
  launcher_negative = { class = 'BulletLauncherEntity', fire_rate = -60, shot_effect = '' },
  launcher_fast = { class = 'BulletLauncherEntity', fire_rate = 1e9, shot_effect = 'particles/fuzz/none' },
  launcher_bad = { class = 'BulletLauncherEntity', fire_rate = 0/0, fire_range = 'far', shot_dispersion = 1/0,
    bullet_damage = -1/0, impact_type = 3 },
}

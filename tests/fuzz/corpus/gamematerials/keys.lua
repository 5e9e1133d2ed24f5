Materials = {
  Default = { phys = { friction = 0.5 } },
  m = {
    phys = { friction = 1, restitution = 0.5 },
    effects_color = { 300, -20, 1e30 }, wheel_diving = 0/0, friction = -1,
    suspension_oscillation = 'no',
    vehicle_hit = { particle_effect = string.rep('x', 400) },
    skidding_sound = string.rep('s', 80), tire_sound = 7, scratch_sound = {},
    bullet = { particle_effect = 'sparks', bindEffect = true, violence = true, sound = 'ping', decal = { 'a', 'b', 7 }, decal_size = -3 },
    phys_alias = { decal = {} },
    vehicle_hit2 = 5,
    dmg_explosion = 'x', dmg_bullet = 1/0,
    footstep_snd_boot = 'thud',
    collision_sound = 'clang',
  },
  [12] = { phys = 'not a table' },
  Metal = {}, metal = {},
  skipped = 5,
}

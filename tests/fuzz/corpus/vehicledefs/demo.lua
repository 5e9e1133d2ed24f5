local bones = { 'FL', 'FR', 'RL', 'RR', 'Roof', 'Engine', [18] = 'Smoke_01', [19] = 'body', [23] = 'Smoke_02' }
Def = {
  EffectEntity = { class = 'EffectEntity' },
  wheel = { class = 'VehiclePart', skidmark_width = 0.4 },
  roof = { class = 'VehiclePart', cascade_parts = { [6] = 'cover' } },
  cover = { class = 'VehiclePart', hit_box_scale = Vec3(1, 2, 1) },
  exhaust = { class = 'VehiclePart' },
  cabin = { class = 'Cabin' },
  truck = {
    class = 'Vehicle', slot_bones = bones,
    default_parts = { 'wheel', 'wheel', 'wheel', 'wheel', 'roof', [18] = 'exhaust' },
    body_upgrade = { { 'wheel' }, { '', '', '', '', 'roof' }, {}, {}, {}, { [23] = 'exhaust' } },
    engine_upgrade = { { [18] = 'exhaust' } },
    exhaust_effect = 'particles/smoke', boost_effect = 'particles/flame', crush_effect = 'particles/debris',
    alarm = { jointName = 'Roof', effect = 'particles/alarm' },
    glass = { effect = 'particles/glass', impulse = 20 }, cabin_def = 'cabin',
    warp_force_factor = 1.5, damage_val = Vec3(1, 2, 3),
  },
}

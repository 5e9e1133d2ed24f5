-- Boost effects without exhaust effects ride on the exhaust part (the part's
-- model has the smoke bones); the roof brings the part with it, the slot is
-- emptied again. The vehicle also has a part child of its own.
local bones = { 'FL', 'FR', 'RL', 'RR', 'Roof', 'Engine', [18] = 'body' }
Def = {
  EffectEntity = { class = 'EffectEntity' },
  pipe = { class = 'VehiclePart', model = 'models/fuzz/truck' },
  roof = { class = 'VehiclePart', cascade_parts = { [18] = 'pipe' } },
  cover = { class = 'VehiclePart' },
  boosted = {
    class = 'Vehicle', slot_bones = bones, boost_effect = 'particles/flame',
    default_parts = { [5] = 'roof' }, children = { { def = 'cover' } },
  },
}

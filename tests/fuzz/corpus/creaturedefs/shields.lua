-- Shields with every key: scales as numbers and as lists by level, models
-- by level (one missing), the spread past its bound, no light; a character
-- to hold them.
Def = {
  holder = { class = 'BaseCharacter', model = 'models/fuzz/walker' },
  shield = { class = 'Shield', model = 'models/fuzz/chunk', model1 = 'models/fuzz/chunk', model2 = 'models/fuzz/walker',
    model3 = 'models/fuzz/chunk', model4 = 'models/fuzz/chunk', damage_scale = { 0.9, 0.7, 0.5, 0.3, 0.2, 0.1 },
    return_damage_scale = 0.5, return_melee_scale = { 0.1, 0.2 }, shot_dispertion = 90,
    physics = { solid_type = 2, mass = 5 } },
  dark_shield = { class = 'Shield', model = 'models/fuzz/chunk', no_dynamic_light = true, damage_scale = -1,
    return_damage_scale = 'x', return_melee_scale = { 'a', 0.5 }, shot_dispertion = -4,
    physics = { solid_type = 1 } },
  bare_shield = { class = 'Shield' },
}

-- Turrets: every key given, the defaults, keys of the wrong type or no
-- number, fire rates of 0, below 0 and past the top, a feedback force past
-- both ends, a model without the barrels or the Rot bone, one without a
-- model; a player to take them.
Def = {
  EffectEntity = { class = 'EffectEntity' },
  Tracer = { class = 'Tracer' },
  player = { class = 'PlayerCharacter', model = 'models/fuzz/walker' },
  turret = { class = 'Turret', model = 'models/fuzz/turret', max_pitch = 30, min_pitch = -20, max_yaw = 90,
    firing_rate = 600, shot_dispersion = 3, firing_range = 40, shell_speed = 700, shell_mass = 0.05,
    shell_damage = 2, quadrant_change_speed = 3, feedback_force = 0.7, shake_amplitude = 0.2,
    shake_frequency = 15, shot_effect = 'particles/fuzz/none', loop_sound = 'none', tail_sound = 'none',
    tracer = 'Tracer', impact_type = 'bullet', armour = 0.5 },
  turret_defaults = { class = 'Turret', model = 'models/fuzz/turret' },
  turret_bad = { class = 'Turret', model = 'models/fuzz/turret', max_pitch = 'up', min_pitch = 1/0,
    max_yaw = 0/0, firing_rate = 0/0, shot_dispersion = { 2 }, feedback_force = -1/0, shell_speed = -5,
    quadrant_change_speed = 1/0, shot_effect = 5, tracer = 'nothing', impact_type = '', armour = 0/0 },
  turret_zero = { class = 'Turret', model = 'models/fuzz/turret', firing_rate = 0, feedback_force = 9 },
  turret_negative = { class = 'Turret', model = 'models/fuzz/turret', firing_rate = -5 },
  turret_huge = { class = 'Turret', model = 'models/fuzz/turret', firing_rate = 1e9, shell_speed = 1e9 },
  turret_walker = { class = 'Turret', model = 'models/fuzz/walker', shot_effect = 'particles/fuzz/none' },
  turret_bare = { class = 'Turret' },
}

-- Plasma bolts with every key: speeds and radii past both bounds, a range
-- that is no number, a trail bound to a joint the model has and to one it
-- lacks, colours of one, three and four numbers and one that does not
-- parse, a flight cue and an impact effect; a character to fire them.
Def = {
  shooter = { class = 'BaseCharacter', model = 'models/fuzz/walker' },
  EffectEntity = { class = 'EffectEntity' },
  bolt = { class = 'DisrupterProjectile', speed = 500, range = 40, damage = 12, mass = 0.5, radius = 2,
    effect = 'trail', effect_joint = 'root', model = 'models/fuzz/chunk', light_color = '255 0 0',
    sound = 'bolt_fly', impact_type = 'plasma' },
  slow_bolt = { class = 'DisrupterProjectile', speed = 0, range = 0/0, radius = -1, light_color = '1 2',
    effect = 'trail', effect_joint = 'nose', model = 'models/fuzz/walker' },
  ray_bolt = { class = 'DisrupterProjectile', speed = 1/0, radius = 0.01, damage = 0/0, mass = -1/0,
    light_color = '10 20 30 40' },
  odd_bolt = { class = 'DisrupterProjectile', speed = 'fast', range = { 1 }, radius = 0.02,
    light_color = 4278255360, effect = '' },
}

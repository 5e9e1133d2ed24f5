-- Grenades with every key: fuses of every odd kind (none, negative, zero,
-- huge, not a number, text), blasts that are a PhysExplosion, another class
-- or missing, ping effects and sounds named and empty, models with and
-- without a collision model; a character to throw them and the effect def.
Def = {
  holder = { class = 'BaseCharacter', model = 'models/fuzz/walker' },
  EffectEntity = { class = 'EffectEntity' },
  boom = { class = 'PhysExplosion', blast_radius = 4, apply_shake = false },
  hand = { class = 'HandGrenade', model = 'models/fuzz/chunk', countdown = 0.1, explosion = 'boom',
    ping_effect = 'no_such_effect', ping_sound = 'no_such_cue', health = 5 },
  slow = { class = 'HandGrenade', model = 'models/fuzz/chunk', countdown = 1e30, explosion = 'hand',
    physics = { solid_type = 1, mass = -3 } },
  odd = { class = 'HandGrenade', model = 'models/fuzz/chunk', countdown = 0/0, explosion = '', ping_effect = '' },
  at_once = { class = 'RollingGrenade', model = 'models/fuzz/chunk', countdown = -2, explosion = 'boom' },
  zero = { class = 'RollingGrenade', model = 'models/fuzz/chunk', countdown = 0, explosion = 'missing' },
  words = { class = 'RollingGrenade', model = 'models/fuzz/walker', countdown = 'soon', explosion = 7 },
  bare = { class = 'BaseGrenade', model = 'models/fuzz/chunk', countdown = 0.2, explosion = 'boom' },
  plain = { class = 'HandGrenade' },
}

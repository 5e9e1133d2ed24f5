-- Generators: every key given, the defaults, a joint the walker lacks, keys
-- of the wrong type, an empty effect name, one without a model (no
-- skeleton: the effect on the root), one that dies at the first hit.
Def = {
  EffectEntity = { class = 'EffectEntity' },
  generator = { class = 'Generator', model = 'models/fuzz/walker', health = 40, damageable = true,
    work_effect = 'particles/fuzz/none', effect_joint = 'Head', work_sound = 'none',
    death_effect = 'particles/fuzz/none', death_sound = 'none', physics = { solid_type = 2 } },
  generator_defaults = { class = 'Generator', model = 'models/fuzz/walker' },
  generator_nojoint = { class = 'Generator', model = 'models/fuzz/walker', work_effect = 'particles/fuzz/none',
    effect_joint = 'nope' },
  generator_bad = { class = 'Generator', model = 'models/fuzz/walker', work_effect = 5, effect_joint = { 1 },
    death_effect = 0/0 },
  generator_empty = { class = 'Generator', model = 'models/fuzz/walker', work_effect = '' },
  generator_bare = { class = 'Generator', work_effect = 'particles/fuzz/none', effect_joint = 'Head',
    health = 1, damageable = true },
}

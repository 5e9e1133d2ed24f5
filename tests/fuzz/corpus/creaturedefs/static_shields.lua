-- Static shields: a model without the end bones, only_shield, the sounds,
-- a model that does not exist, and keys of the wrong kinds.
Def = {
  shield = { class = 'StaticShield', model = 'models/fuzz/walker', sound = 'none',
    activate_sound = 'none', deactivate_sound = 'none' },
  shield_only = { class = 'StaticShield', model = 'models/fuzz/walker', only_shield = true },
  shield_bare = { class = 'StaticShield' },
  shield_missing = { class = 'StaticShield', model = 'models/fuzz/nothing', only_shield = 'yes' },
}

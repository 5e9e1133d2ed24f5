-- MonsterButtons: every key given, the defaults, box keys that are no
-- vectors or not finite, a negative size, a kinematic body asked of a
-- static definition, one without a model.
Def = {
  button = { class = 'MonsterButton', model = 'models/fuzz/walker', trigger = Vec3(2, 1, 0.5),
    trigger_pos = Vec3(0, 1, 0), physics = { solid_type = 2, static = true } },
  button_defaults = { class = 'MonsterButton', model = 'models/fuzz/walker' },
  button_bad = { class = 'MonsterButton', model = 'models/fuzz/walker', trigger = 'big',
    trigger_pos = Vec3(0/0, 1/0, -1/0) },
  button_negative = { class = 'MonsterButton', model = 'models/fuzz/walker', trigger = Vec3(-1, -1, -1) },
  button_bare = { class = 'MonsterButton', trigger = Vec3(1, 1, 1), health = 1, damageable = true },
}

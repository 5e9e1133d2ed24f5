-- Players with every key the spawn reads, each limit crossed (turning 90 and
-- 30, 2, a negative safe height, a fatal height under the safe one), keys of
-- the wrong types and not finite, a mutant model, a shield bone the walker
-- lacks, precached hand-shot defs that exist and do not; a creature def a
-- replacement must refuse.
local nan = 0 / 0
Def = {
  player = { class = 'PlayerCharacter', model = 'models/fuzz/walker', mutantModel = 'models/fuzz/chunk',
    transitionModel = 'models/fuzz/walker', health = 100, start_rotation_angle = 90, stop_rotation_angle = 30,
    safe_fall_height = 3, fatal_fall_height = 1, aircontrol_speed = 2, fire_auto_energy = 10,
    fire_once_energy = 60, rage_damage_scale = 3, rage_gib_probability = 0.5, shield_bone = 'NoSuchBone',
    fire_once_def = 'shot', fire_auto_def = 'missing_shot', melee_weapon_lp = 'Head',
    pain_accuracy = 0.2, walk_accuracy = nan, walk_aim_accuracy = 1 / 0, aim_accuracy = -3 },
  narrow = { class = 'PlayerCharacter', model = 'models/fuzz/walker', health = 50, start_rotation_angle = -10,
    stop_rotation_angle = 2, safe_fall_height = -4, fatal_fall_height = nan, shield_bone = 'Head' },
  wrong = { class = 'PlayerCharacter', start_rotation_angle = 'wide', stop_rotation_angle = {},
    safe_fall_height = 1 / 0, fatal_fall_height = -1 / 0, mutantModel = 7, model = 'models/fuzz/none' },
  shot = { class = 'BaseEntity' },
  creature = { class = 'BaseMonster', model = 'models/fuzz/walker' },
}

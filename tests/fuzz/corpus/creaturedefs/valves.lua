-- Valves: every key given, the defaults, keys of the wrong type or no
-- number, a value range and a pose range inverted or of no width, speeds
-- past both ends; a player so that they update.
Def = {
  player = { class = 'PlayerCharacter', health = 100 },
  valve = { class = 'Valve', model = 'models/fuzz/walker', increase_speed = 60, decrease_speed = 20,
    start_value = -90, max_value = 270, min_pose_value = -90, max_pose_value = 90, work_sound = 'none',
    finish_sound = 'none', physics = { solid_type = 2 } },
  valve_defaults = { class = 'Valve' },
  valve_bad = { class = 'Valve', increase_speed = 'fast', decrease_speed = 0/0, start_value = { 1 },
    max_value = 1/0, min_pose_value = -1/0, max_pose_value = 0/0 },
  valve_inverted = { class = 'Valve', start_value = 100, max_value = -100, min_pose_value = 180,
    max_pose_value = -180 },
  valve_flat = { class = 'Valve', min_pose_value = 10, max_pose_value = 10, increase_speed = 1e38 },
  valve_fast = { class = 'Valve', increase_speed = 1e9, decrease_speed = -1e9 },
}

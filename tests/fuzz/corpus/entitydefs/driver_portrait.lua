-- path followers, drivers and portraits from odd definitions: a driver
-- without a model, probabilities that are no numbers or out of range, a
-- vehicle naming drivers and activities that do not exist
Def = {
  glider = { class = "PathTrackedEntity", time_between_wp = 0/0, path_name = string.rep("p", 80) },
  driver = { class = "VehicleDriver", wrap_world_transform = "yes" },
  phantom = { class = "PhantomEntity", uiObjectIdx = -7 },
  face = { class = "HudPortrait", damage_taken_probability = 0/0, crit_taken_probability = 1e39,
           crit_done_probability = -1e39, kill_enemy_probability = "often", kill_human_probability = {},
           bonus_probability = true, uiObjectIdx = 2147483647 },
  truck = { class = "Vehicle", driver_def = "driver", driver_act_idle = string.rep("I", 300),
            driver_act_look_back = 5, driver_act_gearshift = "" },
  loop = { class = "Vehicle", driver_def = "loop" },
}

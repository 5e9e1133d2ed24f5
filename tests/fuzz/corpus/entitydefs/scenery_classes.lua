-- the last classes of the library with the keys they read: portrait
-- probabilities that are strings, not numbers or out of range, vegetation
-- trunks and scales, animal physics boxes, vehicle drivers and their
-- activities, artifacts, path followers and the vehicle preview
Def = {
  portrait = { class = "HudPortrait", model = "models/fuzz/gibbed", scale = 0/0,
               bonus_probability = "often", crit_done_probability = 0/0, crit_taken_probability = 2,
               damage_taken_probability = -1, kill_enemy_probability = 1/0, kill_human_probability = {},
               kill_traffic_probability = 0.5 },
  bush = { class = "Vegetation", model = "models/fuzz/gibbed", flexible = true, scale = 200,
           trunk_radius = -1, trunk_len = 0/0 },
  tree = { class = "Vegetation", model = "models/fuzz/gibbed", hard_physic = true, scale = 0,
           trunk_radius = 1e30, trunk_len = "tall" },
  deer = { class = "Animal", model = "models/fuzz/gibbed", phys_box_min = { 1, 1, 1 }, phys_box_max = { -1, -1, -1 },
           gibs = { { model = "models/fuzz/chunk", joint = "head", mass = 0/0 } } },
  stag = { class = "Animal", model = "models/fuzz/gibbed", phys_box_min = "low", phys_box_max = { 0/0, 1, 1 } },
  driver = { class = "VehicleDriver", model = "models/fuzz/gibbed" },
  truck = { class = "Vehicle", driver_def = "driver", driver_act_idle = 3, driver_act_gearshift = "left",
            driver_act_look_back = 0/0 },
  lonely_truck = { class = "Vehicle", driver_def = "no_such_def" },
  artifact = { class = "Artifact", bonus_type = "nitro", respawn_time = 0/0, work_effect = "particles/none",
               work_sound = 7, zombie_call_radius = -1 },
  glider = { class = "PathTrackedEntity", model = "models/fuzz/chunk", time_between_wp = 0, path_name = "nowhere", speed = 0/0 },
  preview = { class = "VehicleInHud", vehicle_def = "truck", zoom = 0/0 },
  player_preview = { class = "PlayerInHud" },
  Tracer = { class = "Tracer" },
}

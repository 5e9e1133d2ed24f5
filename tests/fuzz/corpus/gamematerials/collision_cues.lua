Materials = {
    Default = { collision_sound = "impact", vehicle_collision_sound = "engine_hum" },
    gravel = { collision_sound = "no_such_cue", vehicle_collision_sound = "wind_loop" },
    metal = { collision_sound = "impact", vehicle_collision_sound = "no_such_cue" },
    tyre = { vehicle_collision_sound = "wind_loop" },
    wood = { collision_sound = 7 },
}

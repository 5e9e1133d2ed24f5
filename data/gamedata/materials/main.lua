-- The game materials of the demo data: how each kind of surface behaves and
-- sounds. Read once at start-up (and on a game data reload) into the game
-- material manager; each material's `phys` table becomes its physics
-- material when a level's physics world starts. The landscape's surfaces are
-- named grass, rock and dirt; Default serves every body that names none.
-- `collision_sound` names the cue a body of the material plays when it hits
-- something (the common sound bank's "impact").
-- What a vehicle scraping along a surface throws, and the scorch mark a hard
-- hit leaves: every surface a vehicle can touch has it.
local VehicleHit = { particle_effect = "particles/demo/sparks", decal = "scorch", decal_size = 1.5 }

Materials = {
  Default = {
    phys = { friction = 0.5, restitution = 0.0 },
    collision_sound = "impact",
    vehicle_hit = VehicleHit,
  },
  grass = {
    phys = { friction = 0.6, restitution = 0.0 },
    collision_sound = "impact",
    vehicle_hit = VehicleHit,
    effects_color = { 70, 110, 40 },
    wheel_diving = 0.1,
    friction = 0.8,
  },
  rock = {
    phys = { friction = 0.8, restitution = 0.1 },
    collision_sound = "impact",
    vehicle_hit = VehicleHit,
    effects_color = { 120, 115, 105 },
    friction = 1.0,
    suspension_oscillation = false,
  },
  dirt = {
    phys = { friction = 0.55, restitution = 0.0 },
    collision_sound = "impact",
    vehicle_hit = VehicleHit,
    effects_color = { 110, 85, 60 },
    wheel_diving = 0.25,
    friction = 0.7,
  },
  metal = {
    phys = { friction = 0.4, restitution = 0.2 },
    collision_sound = "impact",
    vehicle_hit = VehicleHit,
    effects_color = { 150, 150, 160 },
    dmg_bullet = 0.5,
  },
  Water = {
    phys = { friction = 0.1, restitution = 0.0 },
    collision_sound = "impact",
    vehicle_hit = VehicleHit,
    effects_color = { 60, 80, 100 },
    wheel_diving = 1.0,
    friction = 0.2,
  },
}

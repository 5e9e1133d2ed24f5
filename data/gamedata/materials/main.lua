-- The game materials of the demo data: how each kind of surface behaves and
-- sounds. Read once at start-up (and on a game data reload) into the game
-- material manager; each material's `phys` table becomes its physics
-- material when a level's physics world starts. The landscape's surfaces are
-- named grass, rock and dirt; Default serves every body that names none.
-- `collision_sound` names the cue a body of the material plays when it hits
-- something (the common sound bank's "impact").
-- The effects below (but the wheels') are spawned where a hit or a step
-- happens and must end: they name the played-once sparks_hit and dust_puff.
-- What a vehicle scraping along a surface throws, and the scorch mark a hard
-- hit leaves: every surface a vehicle can touch has it.
local VehicleHit = { particle_effect = "particles/demo/sparks_hit", decal = "scorch", decal_size = 1.5 }
-- The dust a fast wheel throws up (the second entry: the first is unused),
-- tinted by the surface's effects_color; the skid-mark strips and the sounds
-- of skidding and of bare metal scraping over the ground. dust_color,
-- muddy_color and drench say what a vehicle driving on the surface gathers.
local WheelDust = { "", "particles/demo/wheel_dust" }
-- Where a bullet strikes (the weapons' impact effect "common_bullet"): a
-- puff or sparks, the impact cue and a small scorch for the hole.
local function BulletHit(particles)
  return { particle_effect = particles, sound = "impact", decal = "scorch", decal_size = 0.15 }
end
local BulletSparks = BulletHit("particles/demo/sparks_hit")
local BulletDust = BulletHit("particles/demo/dust_puff")
-- Where a plasma bolt strikes (its impact_type "plasma"): sparks, the
-- impact cue and a scorch a little larger than a bullet's.
local PlasmaHit = { particle_effect = "particles/demo/sparks_hit", sound = "impact", decal = "scorch", decal_size = 0.3 }
-- An on-foot player's footsteps ("footstep_snd_<stage>", "footstep_fx_<stage>"
-- of the stage its def names, stage1 for the demo's): a soft thud on the
-- ground, with a puff of dust on dirt.
local FootstepThud = "suspension_thump"

Materials = {
  Default = {
    phys = { friction = 0.5, restitution = 0.0 },
    collision_sound = "impact",
    vehicle_hit = VehicleHit,
    common_bullet = BulletSparks,
    plasma = PlasmaHit,
    skidmark = "skidmark_default",
    skidding_sound = "skid_gravel",
    scratch_sound = "scrape_metal",
  },
  grass = {
    phys = { friction = 0.6, restitution = 0.0 },
    collision_sound = "impact",
    vehicle_hit = VehicleHit,
    common_bullet = BulletDust,
    plasma = PlasmaHit,
    effects_color = { 70, 110, 40 },
    wheel_diving = 0.1,
    friction = 0.8,
    wheels_effect = WheelDust,
    skidmark = "skidmark_default",
    skidding_sound = "skid_gravel",
    scratch_sound = "scrape_metal",
    footstep_snd_stage1 = FootstepThud,
  },
  rock = {
    phys = { friction = 0.8, restitution = 0.1 },
    collision_sound = "impact",
    vehicle_hit = VehicleHit,
    common_bullet = BulletSparks,
    plasma = PlasmaHit,
    effects_color = { 120, 115, 105 },
    friction = 1.0,
    suspension_oscillation = false,
    wheels_effect = WheelDust,
    skidmark = "skidmark_default",
    skidding_sound = "skid_gravel",
    scratch_sound = "scrape_metal",
    dust_color = { 150, 135, 110 },
    footstep_snd_stage1 = FootstepThud,
  },
  dirt = {
    phys = { friction = 0.55, restitution = 0.0 },
    collision_sound = "impact",
    vehicle_hit = VehicleHit,
    common_bullet = BulletDust,
    plasma = PlasmaHit,
    effects_color = { 110, 85, 60 },
    wheel_diving = 0.25,
    friction = 0.7,
    wheels_effect = WheelDust,
    skidmark = "skidmark_mud",
    skidding_sound = "skid_gravel",
    scratch_sound = "scrape_metal",
    muddy_color = { 95, 70, 45 },
    footstep_snd_stage1 = FootstepThud,
    footstep_fx_stage1 = "particles/demo/dust_puff",
  },
  metal = {
    phys = { friction = 0.4, restitution = 0.2 },
    collision_sound = "impact",
    vehicle_hit = VehicleHit,
    common_bullet = BulletSparks,
    plasma = PlasmaHit,
    effects_color = { 150, 150, 160 },
    dmg_bullet = 0.5,
    scratch_sound = "scrape_metal",
  },
  Water = {
    phys = { friction = 0.1, restitution = 0.0 },
    collision_sound = "impact",
    vehicle_hit = VehicleHit,
    common_bullet = { particle_effect = "particles/demo/dust_puff", sound = "water_splash" },
    plasma = PlasmaHit,
    effects_color = { 60, 80, 100 },
    wheel_diving = 1.0,
    friction = 0.2,
    drench = true,
  },
}

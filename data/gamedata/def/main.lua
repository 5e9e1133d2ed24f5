-- Entity definitions: every entity is made from one entry of `Def`, named by
-- its key. `class` names the entity's class.

-- What the demo truck carries: its parts' bones (slots 1 to 6: the wheels,
-- the roof and the engine), the wheels and the roof rack it starts with,
-- two body grades, its exhaust smoke and boost sparks at Smoke_01 and
-- Smoke_02, the debris of a hard hit, glass that breaks from an impulse of
-- 40 and the cabin of the in-cabin view.
local function DemoTruckKit(def)
  def.slot_bones = { "FL", "FR", "RL", "RR", "Roof", "Engine" }
  def.default_parts = { "demo_wheel", "demo_wheel", "demo_wheel", "demo_wheel", "demo_roof" }
  def.body_upgrade = {
    { "demo_wheel", "demo_wheel", "demo_wheel", "demo_wheel" },
    { "demo_wheel", "demo_wheel", "demo_wheel", "demo_wheel", "demo_roof" },
  }
  def.exhaust_effect = "particles/demo/smoke"
  def.boost_effect = "particles/demo/boost_flame"
  -- Its engine (GameData/motor_sounds.lua) and its signals: horn, alarm,
  -- brake squeal, the thump of a hard landing, the pop of an exhaust when the
  -- throttle is let go at high revs, the boost's start, loop and stop, the
  -- crackle while paralysed.
  def.motor_snd = "MotorSnd_demo"
  def.horn_sound = "horn"
  def.alarm = { sound = "alarm" }
  def.brake_squeal = "brake_squeal"
  def.suspension_hit = "suspension_thump"
  def.exhaust_pop_sound = "exhaust_pop"
  def.exhaust_pop_effect = "particles/demo/exhaust_pop"
  def.boost_start_sound = "boost_start"
  def.boost_loop_sound = "boost_loop"
  def.boost_stop_sound = "boost_stop"
  def.paralyze_sound = "paralyze"
  def.paralyze_effect = "particles/demo/sparks"
  -- The soft shadow laid on the ground under it (half its width and length).
  def.occlusion_decal = "vehicle_shadow"
  def.occlusion_width = 1.3
  def.occlusion_length = 2.2
  def.crush_effect = "particles/demo/debris"
  def.glass = { effect = "particles/demo/sparks_hit", impulse = 40 }
  -- What hits do to it: sparks where it scrapes, smoke from the engine when
  -- badly damaged, debris and a crash when it breaks fully, and the damage
  -- it deals to what it hits above 15, 50 and 100 km/h.
  def.scratch_effect = "particles/demo/sparks"
  def.engine_smoke_effect = "particles/demo/smoke"
  def.full_break_effect = "particles/demo/debris"
  def.full_break_sound = "impact"
  def.damage_val = { 1, 4, 8 }
  def.cabin_def = "demo_cabin"
  return def
end

-- A falling bonus of the Greed mode in one of the crate's skins: it drops
-- under a parachute (no faster than max_fall_speed km/h, the parachute let
-- go parachute_off_height units above the ground) with a light blinking on
-- its lid, a marker glowing on the ground where it will land, and a cross
-- decal under the marker; a vehicle that hits it takes it.
local function FallingBonusDef(skin, color)
  return {
    class = "PhysBonus",
    model = "models/demo/bonus_crate",
    skin = skin,
    physics = { solid_type = 2, mass = 10 },
    max_fall_speed = 36,
    parachute_off_height = 3,
    parachute_def = "BonusParachute",
    flare_def = "BonusFlare",
    flare_bone = "Flare_01",
    flare_blink_time = 0.5,
    land_effect = "particles/demo/bonus_land",
    touch_effect = "particles/demo/bonus_pickup",
    sound = "bonus_pickup",
    decal = "gameplay_cross",
    minimap_color = color,
    gps_name = "Bonus",
  }
end

Def = {
  -- The level's static collision (terrain, bounding planes, collision
  -- models), spawned by every level load.
  ScenePhysicsEntity = { class = "ScenePhysicsEntity" },
  -- A particle effect placed in a level.
  EffectEntity = { class = "EffectEntity" },
  -- A named point in a level: spawn places, targets of actions.
  marker = { class = "BaseEntity" },
  -- A jump or drop the navigation mesh's grid cannot see: it becomes a
  -- one-way link from where it stands to its landing.
  NavigationHelper = { class = "NavigationHelper" },
  -- A camera placed in a level: the track camera stands there and looks at
  -- its aim object.
  demo_camera = { class = "CameraEntity" },
  -- The model previews of the tool modes (-m, -ph): the tool gives them
  -- their model. The static one (also the ground plate under a dynamic
  -- preview) stands as a box of its model's bounds; the dynamic one falls
  -- as its model's collision model.
  ModelPreviewStatic = { class = "BaseEntity", physics = { solid_type = 2, static = true } },
  ModelPreviewDynamic = { class = "BaseEntity", physics = { solid_type = 1 } },
  -- The demo vehicle, standing in the demo level in its red paint.
  demo_buggy = { class = "BaseEntity", model = "models/demo/buggy", skin = "red" },
  -- The demo vehicle as an animated prop in its blue paint: the level starts
  -- its idle (the wheels' spin) looped.
  demo_idler = { class = "AnimatedEntity", model = "models/demo/buggy", skin = "blue" },
  -- The demo truck: a vehicle on its four wheels whose handling is the
  -- settings record demo_truck (GameData/VehicleSettings.lua); its chase
  -- camera takes the rows of the set Truck (GameData/VehicleCameraSettings.lua).
  -- Awake when the level starts, so that it settles onto its wheels.
  demo_truck = DemoTruckKit({
    class = "Vehicle",
    model = "models/demo/truck",
    settings = "demo_truck",
    gameCamera = "Truck",
    physics = { dbg_wakeup = true },
  }),
  -- The vehicle the game falls back on: the demo truck's model, handling and kit.
  Vehicle_Default = DemoTruckKit({ class = "Vehicle", model = "models/demo/truck", settings = "demo_truck" }),
  -- The racers' truck when their records name no other: the demo truck.
  Vehicle_TEST1 = DemoTruckKit({
    class = "Vehicle",
    model = "models/demo/truck",
    settings = "demo_truck",
    gameCamera = "Truck",
  }),
  -- A start point of a race: a racer's vehicle is placed there, facing
  -- along its forward axis.
  SpawnSpot = { class = "SpawnSpot" },
  -- The race's helpers: respawn paths and invisible checkpoint boxes.
  PathObject = { class = "PathObject" },
  -- A named point of a game mode (the Greed mode drops its bonuses over the
  -- points named "BonusSpawnPoint...").
  TagPoint = { class = "TagPoint" },
  CheckPoint = { class = "CheckPoint" },
  -- The level's invisible logic. Filters choose what a trigger counts:
  -- everything, a class and its kinds, a name (a '*' ends a prefix), the
  -- on-foot player, a vehicle a player drives.
  BaseFilter = { class = "BaseFilter" },
  FilterClass = { class = "FilterClass" },
  FilterName = { class = "FilterName" },
  FilterPlayer = { class = "FilterPlayer" },
  FilterPlayerVehicle = { class = "FilterPlayerVehicle" },
  -- Box triggers: a box reporting what enters and leaves it (a Location
  -- also sets the reverb while the listener is inside), one removing what
  -- it holds on demand, one hurting what stands in it twice a second.
  TriggerBase = { class = "TriggerBase" },
  Location = { class = "Location" },
  TriggerRemove = { class = "TriggerRemove" },
  TriggerHurt = { class = "TriggerHurt" },
  -- An invisible wall for chosen movers (its clip_type).
  BaseClip = { class = "BaseClip" },
  -- Where a Teleport input puts its target.
  PointTeleport = { class = "PointTeleport" },
  -- The demo truck's parts, equipped at the bones of its part slots: a
  -- wheel (the skid mark it leaves is as wide as its tyre) and a roof rack.
  demo_wheel = {
    class = "VehiclePart",
    model = "models/demo/truck_wheel",
    skidmark_width = 0.3,
    hit_radius = 0.35,
  },
  demo_roof = { class = "VehiclePart", model = "models/demo/roof_rack", hit_radius = 0.6 },
  -- The truck's cabin for the view from inside: the buggy's model, whose
  -- idle it plays.
  demo_cabin = { class = "Cabin", model = "models/demo/buggy", skin = "blue" },
  -- The animation preview of the tool mode (-a): the tool gives it its model.
  AnimSequencer = { class = "AnimSequencer" },
  -- A plain model holder (the vehicle preview's stand-in).
  StaticEntity = { class = "BaseEntity" },
  -- A small flag on a bar, bound to a bone of another entity in the level.
  demo_flag = { class = "BaseEntity", model = "models/demo/twobone" },
  -- The demo level's fountain.
  demo_effect = { class = "EffectEntity", effect = "particles/demo/fountain" },
  -- A metal crate (the unit cube) dropped in the demo level: it falls onto
  -- the ground and comes to rest (dbg_wakeup: awake when the level starts,
  -- which puts every other body to sleep); the drivers steer round it.
  demo_box = {
    class = "BaseEntity",
    model = "models/demo/metal_box",
    physics = { solid_type = 2, material = "metal", mass = 20, dbg_wakeup = true },
    simple_obstacle = true,
  },
  -- A block of rock that stays where the level puts it: a hard obstacle
  -- even for a driver that chases it.
  demo_block = {
    class = "BaseEntity",
    model = "models/demo/rock_block",
    physics = { solid_type = 2, static = true, material = "rock" },
    obstacle = { static = true, ignore_if_goal = false },
  },
  -- A long static barrier (12 x 3 x 1.5) that the computer drivers must go
  -- round: a hard obstacle.
  demo_barrier = {
    class = "BaseEntity",
    model = "models/demo/barrier",
    physics = { solid_type = 2, static = true, material = "rock" },
    simple_obstacle = true,
  },
  -- A crate (the unit cube) that breaks when it lands hard: dropped from
  -- high enough, the change of its speed on landing passes the 11.1 units a
  -- second that break a breakable taking hard impulses. It leaves two pieces
  -- of debris, which go once out of sight for a few seconds, and a lid that
  -- stays; it drops no item and sets off no explosion.
  demo_crate = {
    class = "BreakableEntity",
    model = "models/demo/crate",
    physics = { solid_type = 2, mass = 20, dbg_wakeup = true },
    hard_impulse_off = false,
    break_sound = "impact",
    drop_chance = 0,
    broken_defs = {
      { def = "demo_crate_piece", pos = Vec3(-1.05, 0, 0), force_debris = true },
      { def = "demo_crate_piece", pos = Vec3(1.05, 0, 0), force_debris = true },
      { def = "demo_crate_lid", pos = Vec3(0, 1.05, 0) },
    },
  },
  -- The blast placed beside the demo box (armed by its Explode input): an 8-unit push with a short
  -- flash, the surface's vehicle_hit sparks and scorch, and the debris.
  demo_blast = {
    class = "PhysExplosion",
    blast_radius = 8,
    light_minRadius = 2,
    impact_type = "vehicle_hit",
    effect = "particles/demo/debris",
  },
  -- The crate's debris and its lid.
  demo_crate_piece = {
    class = "BaseEntity",
    model = "models/demo/crate",
    physics = { solid_type = 2, mass = 5 },
  },
  demo_crate_lid = {
    class = "BaseEntity",
    model = "models/demo/crate",
    physics = { solid_type = 2, mass = 5 },
  },

  -- The race's checkpoint gate: an arch with a 10-unit opening (models/demo/
  -- gate, no collision of its own) and four lights on its beam. Its
  -- trigger spans the opening from below the ground to the beam and is 3
  -- units deep, so that a vehicle at speed is seen crossing it; the box is
  -- centred on the gate across and along its way (only its height is
  -- off-centre), so that it stays in the opening however the gate is turned.
  CheckpointGate = {
    class = "CheckpointGate",
    model = "models/demo/gate",
    trigger_box_min = Vec3(-5, -1, -1.5),
    trigger_box_max = Vec3(5, 5, 1.5),
    signal_def = "CheckpointGate_Signal",
  },
  -- The gate's light flares.
  CheckpointGate_Signal = {
    base_size = 1.2,
    size_warp = 0.2,
    occl_size = 0.3,
    vis_angle = 80,
    texture = "textures/flares/gate_light",
  },

  -- A pickup on the race loop: taken by the player's vehicle, it gives a
  -- boost flame for five seconds and comes back after twenty.
  RaceBonus = {
    class = "Bonus",
    model = "models/demo/bonus_crate",
    skin = "gold",
    bonus_type = "boost",
    trigger_size = 2,
    respawn_rate = 20,
    expire_time = 5,
    attach_effect = "particles/demo/boost_flame",
    touch_effect = "particles/demo/bonus_pickup",
    sound = "bonus_pickup",
  },
  -- Greed's falling bonuses: the plain one, then gold, silver and bronze.
  FallingBonus = FallingBonusDef("gold", "255 215 0"),
  GoldBonus = FallingBonusDef("gold", "255 215 0"),
  SilverBonus = FallingBonusDef("silver", "200 200 210"),
  BronzeBonus = FallingBonusDef("bronze", "205 127 50"),
  -- Destruction_Zone's bonus: its taker deals three times the damage for
  -- ten seconds, its boost flame burning meanwhile.
  DamageBonus = (function()
    local def = FallingBonusDef("bronze", "255 80 40")
    def.damage_scale = 3
    def.damage_scale_time = 10
    def.attach_effect = "particles/demo/boost_flame"
    def.gps_name = "Damage"
    return def
  end)(),
  -- Ravock's cure: the infected racer that takes it is healthy again.
  CureBonus = (function()
    local def = FallingBonusDef("silver", "80 255 120")
    def.gps_name = "Cure"
    return def
  end)(),
  -- The falling bonus's parachute (it sways while falling and folds when
  -- let go) and the light on its lid.
  BonusParachute = { class = "AnimatedEntity", model = "models/demo/parachute" },
  BonusFlare = {
    class = "Flare",
    base_size = 1.0,
    size_warp = 0.2,
    occl_size = 0.3,
    base_color = "255 220 120",
    texture = "textures/flares/gate_light",
  },
  -- The flag of the flag modes: it stands on its pole until a vehicle
  -- drives into it, then flies from the carrier's Flag_01 bone (the smaller
  -- onboard model), fluttering in the wind of its speed.
  Gameplay_GameFlag = {
    class = "GameFlag",
    model = "models/demo/flag",
    onboard_model = "models/demo/flag_onboard",
    trigger_box_min = Vec3(-1.5, 0, -1.5),
    trigger_box_max = Vec3(1.5, 3, 1.5),
    work_sound = "flag_wind",
    gps_name = "Flag",
  },
  -- The flag that flies over a path 30 units up at 90 km/h, its cross
  -- marked on the ground below it.
  Gameplay_WhiteRabbit = {
    class = "WhiteRabbit",
    model = "models/demo/flag",
    move_speed = 90,
    altitude = 30,
    sound = "flag_wind",
    gps_name = "White Rabbit",
  },
  -- Logic entities: invisible helpers a level wires between other entities'
  -- outputs and inputs (counters, timers, relays, branches, the map-load
  -- signal, HUD messages, console commands, scripts, relationships, level
  -- changes, auto save, corpses and the level rules).
  LogicCounter = { class = "LogicCounter" },
  LogicTimer = { class = "LogicTimer" },
  LogicMapLoad = { class = "LogicMapLoad" },
  LogicRelay = { class = "LogicRelay" },
  LogicBranch = { class = "LogicBranch" },
  LogicHudMessage = { class = "LogicHudMessage" },
  LogicConsoleCommand = { class = "LogicConsoleCommand" },
  LogicEvalScript = { class = "LogicEvalScript" },
  LogicChangeRelationship = { class = "LogicChangeRelationship" },
  LogicChangeLevel = { class = "LogicChangeLevel" },
  LogicAutoSave = { class = "LogicAutoSave" },
  LogicCorpseManager = { class = "LogicCorpseManager" },
  LogicLevelRules = { class = "LogicLevelRules" },
  -- Sound entities: a cue played at a point and faded by the level's
  -- inputs (the level names the cue in `soundname`), and the fader of one
  -- sound group's volume.
  AmbientSound = { class = "AmbientSound" },
  EnvSoundGroupVolume = { class = "EnvSoundGroupVolume" },
  -- Lights, screen effects, blood decals and pushers. A point light's
  -- flicker pattern drives its intensity and its expand pattern its radii,
  -- one letter from 'a' (off) to 'z' (full) per 1 / fps seconds.
  PointLight = { class = "PointLight" },
  -- What explosions flash: the pattern is cl_explosionLightPattern's.
  Lights_PointLight = { class = "PointLight", ext_rad = 8, int_rad = 2 },
  -- The hall's flickering lamp.
  demo_lamp = {
    class = "PointLight",
    flicker = "mmnmmommommnonmmonqnmmo",
    fps = 10,
    ext_rad = 6,
    int_rad = 1,
    diffuse_color = "255 214 160",
    specular_color = "255 214 160",
  },
  EnvShake = { class = "EnvShake", amplitude = 0.8, frequency = 80, radius = 30, duration = 5 },
  EnvFade = { class = "EnvFade", fade_color = Vec3(0, 0, 0), fade_alpha = 1, fade_time = 2 },
  BloodSplatDecal = { class = "BloodSplatDecal" },
  PhysPusher = { class = "PhysPusher" },
  -- Where a soundscape of sounds/soundscapes.sndscape plays: the level names
  -- it in `soundscape` (and sets `enable`).
  EnvSoundscape = { class = "EnvSoundscape" },
  -- The level's environment (one a level, named map_env_settings): fog,
  -- light, remap, bloom, exposure, wind, area effects, area sound, rain and
  -- the sun flare, all from the level's keys. Fog entities blend the fog to
  -- their own values when triggered; fogscapes near the camera take it over.
  EnvironmentSettings = { class = "EnvironmentSettings" },
  EnvFog = { class = "EnvFog" },
  EnvFogscape = { class = "EnvFogscape" },
  -- Lens flares: the default glow (textures/star_smooth), and the warm
  -- lamp on the demo's post, seen from every side.
  Flare = { class = "Flare" },
  -- The lamp post in the east of the yard (4 high, its origin at its foot).
  demo_post = {
    class = "BaseEntity",
    model = "models/demo/post",
    physics = { solid_type = 2, static = true, material = "metal" },
  },
  demo_post_flare = {
    class = "Flare",
    base_size = 2.5,
    size_warp = 0.3,
    occl_size = 0.4,
    vis_angle = 180,
    base_color = "255 230 180",
  },
  -- Projectors and the sky dome. A projector throws its texture along its
  -- Y axis (fov in degrees, 25 to 165); the sky dome draws the level's sky
  -- and flashes its thunderbolts.
  Projector = {
    class = "Projector",
    fov = 60,
    near_dist = 0.1,
    far_dist = 12,
    width = 1,
    height = 1,
    color = "255 255 255",
    texture = "textures/effects/projectors/gk_spotlight_lg",
  },
  SkyDome = { class = "SkyDome", model = "models/demo/skydome" },
  -- Physics joints and the environment beam. A joint joins the bodies of
  -- its entity0 and entity1 (by name; body0, body1 pick a body of each) at
  -- its own position; a ball joint's twist and swings are in degrees and
  -- the level gives them. A beam runs from beam_start (else itself) to
  -- beam_end (else 10 units along its -Z) and fires OnTouched while blocked.
  PhysJointEntity_Base = { class = "PhysJointEntity_Base" },
  PhysSphericalJointEntity = { class = "PhysSphericalJointEntity" },
  EnvBeam = { class = "EnvBeam" },
  -- The sign (the unit cube in the metal box's skin) that hangs from the
  -- lamp post by demo_joint.
  demo_sign = {
    class = "BaseEntity",
    model = "models/demo/metal_box",
    physics = { solid_type = 2, material = "metal", mass = 5 },
  },
  demo_joint = { class = "PhysSphericalJointEntity" },
  -- The laser fence between two posts in the east of the yard.
  demo_beam = { class = "EnvBeam" },
  -- Lightning: strikes one of the level's tag points of its prefix every
  -- 4 to 8 seconds, and a vehicle that comes within 5 units of it (every
  -- other check), denting and paralysing it for 2 seconds.
  demo_lightning = {
    class = "Lightning",
    timeout_min = 4,
    timeout_max = 8,
    auto_shock_radius = 5,
    auto_shock_timeout = 3,
    auto_shock_prob = 0.5,
    paralyze_time = 2,
    warp_force = 0.3,
    shock_damage = 5,
    effect = "particles/demo/lightning",
    sound = "impact",
    vehicle_shock_sound = "paralyze",
  },
  -- The road train: a kinematic wagon its model's working loop carries round,
  -- smoking from its root while it works.
  demo_road_train = {
    class = "RoadTrain",
    model = "models/demo/road_train",
    physics = { solid_type = 2, kinematic = true, material = "metal" },
    work_effect = "particles/demo/smoke",
    work_sound = "engine_idle",
  },
  -- Weather hazards. A tornado follows the level's path (its path_name) as a
  -- loop and catches, spins and flings the bodies within its radius; the
  -- level's snowstorm pushes the awake bodies near the players along its
  -- wind, harder in its gusts.
  Tornado = { class = "Tornado" },
  Snowstorm = { class = "Snowstorm" },
  -- The demo's tornado: slow, a small reach, its dust funnel riding it.
  demo_tornado = {
    class = "Tornado",
    model = "models/demo/tornado",
    speed = 6,
    radius = 15,
    inner_radius = 4,
    effect = "particles/demo/funnel",
  },
  -- The demo's storm: a light wind.
  demo_storm = { class = "Snowstorm", force = 0.5 },
  -- Animals: an animated body on a physics box that idles, wanders the
  -- navigation mesh and rams the vehicle that bumped it. The demo's deer
  -- graze on the meadow; gibbed, they break into the two chunks.
  Animal = { class = "Animal" },
  demo_deer = {
    class = "Animal",
    model = "models/demo/deer",
    phys_box_min = Vec3(-0.25, 0, -0.65),
    phys_box_max = Vec3(0.25, 1.2, 0.65),
    physics = { material = "dirt", mass = 60 },
    gibs = {
      { model = "models\\demo\\gib_chunk_a", joint = "Body", mass = 20 },
      { model = "models\\demo\\gib_chunk_b", joint = "Body", mass = 15 },
      { model = "models\\demo\\gib_chunk_a", joint = "Head", mass = 5 },
      { model = "models\\demo\\gib_chunk_b", joint = "LegFL", mass = 3 },
      { model = "models\\demo\\gib_chunk_b", joint = "LegBR", mass = 3 },
    },
  },
  -- Artifacts and vegetation. An artifact is a vehicle's bonus pickup that
  -- comes back respawn_time seconds after it was taken (the level sets
  -- respawn_time and start_active); a plant bends under a vehicle when
  -- flexible, or stands as a solid trunk and an obstacle with hard_physic.
  Artifact = { class = "Artifact" },
  Vegetation = { class = "Vegetation" },
  -- The demo's nitro artifact on the bots' route: a spinning gem with a glow,
  -- humming while it works.
  demo_artifact = {
    class = "Artifact",
    model = "models/demo/artifact",
    bonus_type = "nitro",
    respawn_time = 10,
    trigger_size = 4,
    work_effect = "particles/demo/bonus_land",
    work_sound = "flag_wind",
    touch_sound = "bonus_pickup",
    touch_effect = "particles/demo/bonus_pickup",
  },
  -- A bush beside the route: vehicles drive through it and it leans over.
  demo_bush = {
    class = "Vegetation",
    model = "models/demo/bush",
    flexible = true,
    trunk_radius = 0.8,
    trunk_len = 1.5,
  },
  -- A tree beside the route: a solid trunk the drivers steer round.
  demo_tree = {
    class = "Vegetation",
    model = "models/demo/tree",
    hard_physic = true,
    trunk_radius = 0.3,
    trunk_len = 8,
  },
  -- The figure in the demo trucks' cabs (their driver_def): it idles, looks
  -- back while its truck reverses and shifts at a gear change.
  demo_driver = { class = "VehicleDriver", model = "models/demo/driver" },
  -- The HUD's face: it reacts to what the HUD script reports (AddReaction),
  -- the spoken variants as often as cl_headSpeechProbability says.
  demo_portrait = {
    class = "HudPortrait",
    model = "models/demo/portrait",
    damage_taken_probability = 0.3,
    bonus_probability = 0.8,
  },
  -- A glider: the roof rack flying round a path from point to point (the
  -- level gives it the path and the time of a leg).
  demo_glider = { class = "PathTrackedEntity", model = "models/demo/roof_rack" },
  -- Tracers and gibs. Shots leave tracers of the default def, recycled;
  -- a gibbed body breaks into simple_gib pieces, one for each entry of its
  -- def's `gibs` table (model, joint, mass, fx, bindfx, static, decal).
  -- Both end on their own wherever they are made, so a server keeps them
  -- to itself: a client that ended a synchronised copy would lose step
  -- with the server's snapshots.
  Tracer = { class = "Tracer", model = "models/demo/tracer", network_sync = false },
  simple_gib = { class = "SimpleGib", network_sync = false },
}

-- The demo trucks (the player's, the bots' and the fallbacks) carry the
-- demo driver, playing the WORKER_* activities of its model.
for _, name in ipairs({ "demo_truck", "Vehicle_Default", "Vehicle_TEST1" }) do
  local truck = Def[name]
  truck.driver_def = "demo_driver"
  truck.driver_act_idle = "WORKER_IDLE"
  truck.driver_act_look_back = "WORKER_LOOK_BACK"
  truck.driver_act_gearshift = "WORKER_GEARSHIFT"
end

-- Zombies on the track: walkers (models/demo/walker) that go for the nearest
-- truck within vehicle_look_radius and hit it for `damage`. One point of
-- health: any truck's hit (15 km/h and more) kills. A truck that runs
-- one over leaves gibs (the chunks at its bones), a ragdoll, chopped pieces
-- or, from fire, a burning ragdoll, with blood splats on the ground; the
-- level's rules bring it back at its spawn point (zombie_respawn). The armed
-- one flames from its right hand (bone Fire_01); the bomb arms a detonator
-- on its head and blows up as the demo box's blast three seconds later.
local function DemoZombie(class)
  return {
    class = class,
    model = "models/demo/walker",
    health = 1,
    damageable = true,
    damage = 2,
    vehicle_look_radius = 35,
    eye_bone = "lp_camera",
    ragdoll = "demo_zombie_ragdoll",
    chop_gibs = { { def = "demo_zombie_top" }, { def = "demo_zombie_legs" } },
    blood_splat = {
      { decal = "man_blood_01", size = 1 },
      { decal = "man_blood_02", size = 1 },
      { decal = "man_blood_03", size = 1 },
    },
    hit_sound = "impact",
    gib_sound = "impact",
    gib_material = "dirt",
    gibs = {
      { model = "models\\demo\\gib_chunk_a", joint = "Spine", mass = 15 },
      { model = "models\\demo\\gib_chunk_b", joint = "Pelvis", mass = 10 },
      { model = "models\\demo\\gib_chunk_a", joint = "Head", mass = 5 },
      { model = "models\\demo\\gib_chunk_b", joint = "Lelbow", mass = 3 },
      { model = "models\\demo\\gib_chunk_b", joint = "Rknee", mass = 3 },
    },
    ignite_effect = "particles/demo/boost_flame",
    ignite_effect_bone = "Head",
  }
end
Def.demo_zombie = DemoZombie("BaseZombie")
Def.demo_zombie_armed = DemoZombie("ArmedZombie")
Def.demo_zombie_armed.fire_effect = "particles/demo/boost_flame"
Def.demo_zombie_bomb = DemoZombie("ExplosiveZombie")
Def.demo_zombie_bomb.detonation_time = 3
Def.demo_zombie_bomb.detonation_effect = "particles/demo/sparks"
Def.demo_zombie_bomb.detonation_effect_bone = "Head"
Def.demo_zombie_bomb.explosion = "demo_blast"
-- What a dead walker leaves: its ragdoll, a capsule a limb, and the two
-- pieces of a chopped one.
Def.demo_zombie_ragdoll = { class = "RagdollEntity", model = "models/demo/walker", mass = 70 }
Def.demo_zombie_top = { class = "RagdollEntity", model = "models/demo/walker_top", mass = 40 }
Def.demo_zombie_legs = { class = "RagdollEntity", model = "models/demo/walker_legs", mass = 30 }

-- Creatures with state-machine AI: walkers (models/demo/walker, the human
-- hull the class gives) that stand idle in the west hall, join the squad
-- their map entity names (squad_name) and face an enemy within half of
-- sector_to_face either way. The squad is a logic entity of the level.
Def.demo_monster = {
  class = "BaseMonster",
  model = "models/demo/walker",
  health = 100,
  damageable = true,
  eye_bone = "lp_camera",
  sector_to_face = 120,
  aware_dist = 30,
  attack_dist = 2,
  -- Death and corpse: hits leave the zombies' blood on the ground, a death
  -- sounds the impact cue, a lying corpse dissolves 2 s after it was last
  -- seen and gives one gene when harvested.
  death_sound = "impact",
  time_between_pain = 3,
  dissolve_time = 2,
  corpse_genes = 1,
  blood_splat = {
    { decal = "man_blood_01", size = 1 },
    { decal = "man_blood_02", size = 1 },
    { decal = "man_blood_03", size = 1 },
  },
}
-- The blast a creature isolated from its swarm dies in when its time is up.
Def.Explosions_IsolateFromSwarm = {
  class = "PhysExplosion",
  blast_radius = 4,
  light_minRadius = 2,
  effect = "particles/demo/debris",
}
Def.Squad = { class = "Squad" }
-- A spawner feeding a squad with copies of a prototype creature of the
-- level (its map entity names both and its limits).
Def.MonsterSpawner = { class = "MonsterSpawner" }

-- Weapons: the firearms, the sword and the shields. A weapon lying free is
-- a dynamic body in the box of its collision model (models/demo/*.mdp,
-- written by kyvmodel weapon) that the on-foot player may pick up; a holder
-- binds it to its bind_bone (the walker's right wrist) and fires it from
-- the muzzle bone Fire_01. Fire rates are shots a minute, dispersions
-- degrees; bullet_damage is a shot's damage in the on-foot player's hands,
-- bullet_damage_npc in a creature's. The muzzle flash is the exhaust's pop;
-- shots that move the view shake it within `shake.radius`, at most once a
-- `shake.rate` seconds.
local function DemoFirearm(class, model)
  return {
    class = class,
    model = "models/demo/" .. model,
    physics = { solid_type = 1, material = "metal", mass = 4, dbg_wakeup = true },
    wrap_world_transform = false,
    bind_bone = "Rwrist",
    barrel_joint = "Fire_01",
    shot_effect = "particles/demo/exhaust_pop",
    bullet_mass = 0.03,
  }
end
-- The automatic rifle: 600 rounds a minute from a clip of 30.
Def.Weapons_AKM = DemoFirearm("WeaponAKM", "rifle")
Def.Weapons_AKM.fire_rate = 600
Def.Weapons_AKM.shot_dispersion = 2
Def.Weapons_AKM.fire_range = 200
Def.Weapons_AKM.clip_size = 30
Def.Weapons_AKM.default_ammo = 30
Def.Weapons_AKM.bullet_speed = 300
Def.Weapons_AKM.bullet_damage = 10
Def.Weapons_AKM.bullet_damage_npc = 4
Def.Weapons_AKM.apply_shake = true
Def.Weapons_AKM.shake = { radius = 2, amplitude = 0.05, frequency = 0.05, duration = 0.2, rate = 0.3 }
-- The shotgun: single shots of a pellet spread (the shot's damage shared
-- among the pellets), six shells loaded one by one, a heavy kick.
Def.Weapons_Shotgun = DemoFirearm("WeaponShotgun", "shotgun")
Def.Weapons_Shotgun.fire_rate = 60
Def.Weapons_Shotgun.shot_dispersion = 6
Def.Weapons_Shotgun.fire_range = 60
Def.Weapons_Shotgun.clip_size = 6
Def.Weapons_Shotgun.default_ammo = 6
Def.Weapons_Shotgun.bullet_speed = 250
Def.Weapons_Shotgun.bullet_mass = 0.05
Def.Weapons_Shotgun.bullet_damage = 48
Def.Weapons_Shotgun.bullet_damage_npc = 18
Def.Weapons_Shotgun.apply_shake = true
Def.Weapons_Shotgun.shake = { radius = 2, amplitude = 0.12, frequency = 0.06, duration = 0.3, rate = 0.5 }
-- The pistol: single shots from a clip of 8, no shake.
Def.Weapons_PM = DemoFirearm("WeaponPM", "pistol")
Def.Weapons_PM.fire_rate = 180
Def.Weapons_PM.shot_dispersion = 1.5
Def.Weapons_PM.fire_range = 120
Def.Weapons_PM.clip_size = 8
Def.Weapons_PM.default_ammo = 8
Def.Weapons_PM.bullet_speed = 250
Def.Weapons_PM.bullet_damage = 8
Def.Weapons_PM.bullet_damage_npc = 3
Def.Weapons_PM.apply_shake = false
-- The creatures' chain gun: 600 rounds a minute once its barrels spin; the
-- boost's start, loop and stop while it spins up and down, the engine at
-- full revs while it fires. Its spin cycle takes no rounds from the clip.
Def.Weapons_ChainGun = DemoFirearm("WeaponChainGun", "chaingun")
Def.Weapons_ChainGun.physics.mass = 12
Def.Weapons_ChainGun.fire_rate = 600
Def.Weapons_ChainGun.shot_dispersion = 3
Def.Weapons_ChainGun.fire_range = 200
Def.Weapons_ChainGun.clip_size = 200
Def.Weapons_ChainGun.default_ammo = 200
Def.Weapons_ChainGun.bullet_speed = 300
Def.Weapons_ChainGun.bullet_damage = 6
Def.Weapons_ChainGun.bullet_damage_npc = 3
Def.Weapons_ChainGun.apply_shake = false
Def.Weapons_ChainGun.warmup_start_sound_npc = "boost_start"
Def.Weapons_ChainGun.warmup_loop_sound_npc = "boost_loop"
Def.Weapons_ChainGun.shot_loop_sound_npc = "engine_5000"
Def.Weapons_ChainGun.shot_end_sound_npc = "boost_stop"
-- The sword: its hit box is the model's bounds in the frame of the Blade
-- bone (the guard), widened across the flat of the blade; its swing's
-- ribbon runs from there to the Tip. Its blood drops (the effect
-- blood_drops names, whose rate the weapon sets) ride the Blade bone, and it
-- turns to its "bloody" skin once they flow.
Def.Weapons_Sword = {
  class = "MeleeWeaponBase",
  model = "models/demo/sword",
  physics = { solid_type = 1, material = "metal", mass = 2, dbg_wakeup = true },
  hit_bone = "Blade",
  tail_bone = "Tip",
  box_scale = Vec3(1.5, 4, 1),
  damage = 25,
  change_sound = "impact",
  blood_drops = "particles/demo/sparks",
}
-- The shields: a glowing plate that takes the damage of blows, bullets and
-- plasma for its holder, lets damage_scale of it through, sends
-- return_damage_scale of a bullet back and return_melee_scale of a blow to
-- the attacker. The player's grows with its shield level (one entry a
-- level, 0 to 5); the gunners' stays at its one strength and makes no light.
Def.PlayerShield = {
  class = "Shield",
  model = "models/demo/shield",
  model1 = "models/demo/shield",
  model2 = "models/demo/shield",
  model3 = "models/demo/shield",
  model4 = "models/demo/shield",
  model5 = "models/demo/shield",
  physics = { solid_type = 2, material = "metal", mass = 5 },
  damage_scale = { 0.3, 0.25, 0.2, 0.15, 0.1, 0.05 },
  return_damage_scale = { 0.5, 0.6, 0.7, 0.8, 0.9, 1.0 },
  return_melee_scale = { 0.5, 0.55, 0.6, 0.65, 0.7, 0.75 },
  shot_dispertion = 2,
  no_dynamic_light = false,
}
Def.GunnerShield = {
  class = "Shield",
  model = "models/demo/shield",
  model1 = "models/demo/shield",
  model2 = "models/demo/shield",
  model3 = "models/demo/shield",
  model4 = "models/demo/shield",
  model5 = "models/demo/shield",
  physics = { solid_type = 2, material = "metal", mass = 5 },
  damage_scale = 0.3,
  return_damage_scale = 0.5,
  return_melee_scale = 0.5,
  shot_dispertion = 4,
  no_dynamic_light = true,
}

-- The on-foot player (models/demo/player, the walker's variant, in both of
-- its forms): 100 health; falls up to 3 m do no harm and 12 m kill. Its
-- shield (PlayerShield) rides LP_shield on the left forearm, the rifle the
-- right wrist, a sword it picks up LP_right in the right fist; its fists
-- are the two body blows. It starts with the rifle in hand and no sword (a
-- starting sword would start it in melee mode, without a crosshair): the
-- sword lies by the drop point. The accuracy keys divide the spread of its shots: hurt,
-- walking, walking while aiming, standing while aiming.
Def.demo_player = {
  class = "PlayerCharacter",
  model = "models\\demo\\player",
  mutantModel = "models\\demo\\player",
  health = 100,
  safe_fall_height = 3,
  fatal_fall_height = 12,
  pain_accuracy = 0.6,
  walk_accuracy = 0.6,
  walk_aim_accuracy = 1.3,
  aim_accuracy = 2.0,
  shield_bone = "LP_shield",
  melee_weapon_lp = "LP_right",
  use_ranged_weapon = true,
  ranged_weapon = "Weapons_AKM",
  melee = {
    { joint = "Lwrist", box_min = Vec3(-0.06, -0.1, -0.06), box_max = Vec3(0.06, 0.02, 0.06), damage = 8 },
    { joint = "Rwrist", box_min = Vec3(-0.06, -0.1, -0.06), box_max = Vec3(0.06, 0.02, 0.06), damage = 8 },
    -- The kick: the right foot (its box from the ankle to beyond the toe).
    { joint = "Rankle", box_min = Vec3(-0.06, -0.08, -0.18), box_max = Vec3(0.06, 0.04, 0.06), damage = 12,
      kick = true },
  },
  death_sound = "impact",
  quick_weapon_reload_sound = "click",
  melee_change_sound = "scrape_metal",
  range_change_sound = "click",
  allies_attack_failed_sound = "click",
  -- Ammunition: it starts with the rifle's clip of 30 and carries at most
  -- 300 rifle rounds and 60 shells beside the clip; at most 10 grenades,
  -- held in the right fist when thrown; a rolled grenade costs 50 energy.
  ammo_max_akm = 300,
  ammo_max_shotgun = 60,
  max_grenade = 10,
  roll_grenade_energy = 50,
  throw_bone = "LP_right",
  -- Hand shots, fired instead of a rifle by a player that carries none
  -- (use_ranged_weapon false): plasma bolts from under the right hand,
  -- 300 a minute, spread 0.02 radians, with the exhaust's pop.
  fire_joint = "Fire_01",
  fire_rate = 300,
  fire_dispersion = 0.02,
  fire_once_def = "DisrupterProjectile",
  fire_auto_def = "DisrupterProjectile",
  fire_once_sound = "exhaust_pop",
  fire_auto_sound = "exhaust_pop",
  fire_once_effect = "particles/demo/exhaust_pop",
  fire_auto_effect = "particles/demo/exhaust_pop",
}

-- The player's arsenal. Grenades (models/demo/grenade and rolling_grenade,
-- each with a one-box collision model their thrown body is made of; no
-- body while held) go off as demo_grenade_blast when the fuse runs out, on
-- contact or when shot (one point of health); the hand grenade flashes and
-- clicks ever faster, the rolling one carries a lamp and its blast harms
-- creatures only.
Def.demo_grenade_blast = {
  class = "PhysExplosion",
  blast_radius = 6,
  intensity = 300,
  damage_intensity = 120,
  light_minRadius = 2,
  impact_type = "vehicle_hit",
  effect = "particles/demo/debris",
}
Def.HandGrenade = {
  class = "HandGrenade",
  model = "models/demo/grenade",
  physics = { solid_type = 0, material = "metal" },
  health = 1,
  damageable = true,
  countdown = 3,
  explosion = "demo_grenade_blast",
  ping_effect = "particles/demo/sparks",
  ping_sound = "click",
}
Def.RollingGrenade = {
  class = "RollingGrenade",
  model = "models/demo/rolling_grenade",
  physics = { solid_type = 0, material = "metal" },
  health = 1,
  damageable = true,
  countdown = 4,
  explosion = "demo_grenade_blast",
}
-- Plasma bolts (models/demo/plasma_bolt, flying along -z with their trail
-- at the Trail bone): the player's hand shots and the creatures' plasma.
-- Speed in units a second, range in units, radius of the swept sphere;
-- a hit plays the surface's "plasma" effect.
local function PlasmaBolt(speed, range, damage, radius, color)
  return {
    class = "DisrupterProjectile",
    model = "models/demo/plasma_bolt",
    speed = speed,
    range = range,
    damage = damage,
    mass = 0.5,
    radius = radius,
    effect = "particles/demo/sparks",
    effect_joint = "Trail",
    light_color = color,
    sound = "boost_loop",
    impact_type = "plasma",
    -- A bolt ends itself where it hits: kept to the game that fired it.
    network_sync = false,
  }
end
Def.DisrupterProjectile = PlasmaBolt(80, 100, 10, 0.1, "140 231 255 255")
Def.ColossusProjectile = PlasmaBolt(40, 150, 30, 0.3, "255 140 60 255")
Def.AnnihilatorProjectile = PlasmaBolt(70, 200, 40, 0.4, "255 60 60 255")
Def.PlasmaProjectileSparg = PlasmaBolt(50, 80, 8, 0.05, "120 255 140 255")
-- Pick-ups for the on-foot player, taken by touch or use: static boxes
-- standing on the ground (models/objects/ammo_box/ammo_box; the health kit
-- and the grenade box in their own skins), which chime and sparkle when
-- taken. The ammunition box holds 30 rifle rounds (ammo_type 1); the
-- dynamic one holds rounds for the player's weapon at its spawn.
local function DemoItem(class, skin)
  return {
    class = class,
    model = "models/objects/ammo_box/ammo_box",
    skin = skin,
    physics = { solid_type = 1, static = true, material = "metal" },
    player_only = true,
    touch_sound = "bonus_pickup",
    touch_effect = "particles/demo/bonus_pickup",
  }
end
Def.demo_healthkit = DemoItem("ItemHealthkit", "health")
Def.demo_healthkit.amount = 25
Def.demo_healthkit.heal_sound = "bonus_pickup"
Def.demo_ammo_box = DemoItem("ItemAmmoBox", "default")
Def.demo_ammo_box.ammo_type = 1
Def.demo_ammo_box.amount = 30
Def.demo_ammo_box_dynamic = DemoItem("ItemAmmoBoxDynamic", "default")
Def.demo_ammo_box_dynamic.amount_akm = 30
Def.demo_ammo_box_dynamic.amount_shotgun = 12
Def.demo_grenade_box = DemoItem("ItemGrenadeBox", "grenades")
Def.demo_grenade_box.amount = 3

-- The on-foot player's own cues and effects: the drain's glow (a harvest's
-- effect, at the body or cocoon drained or the right hand), the footsteps'
-- stage of the ground's materials, the refusal of an ability it lacks the
-- energy or the right for, the heal of a harvest, rage's end.
Def.demo_player.harvest_effect = "particles/demo/bonus_pickup"
Def.demo_player.mat_stage = "stage1"
Def.demo_player.ability_failed_sound = "click"
Def.demo_player.heal_sound = "bonus_pickup"
Def.demo_player.rage_stop_sound = "boost_stop"
-- The player a level's LogicChangePlayer puts in its place: the same body in
-- its rust red suit, tougher and slower to fall hurt.
Def.demo_player_alt = {}
for key, value in pairs(Def.demo_player) do Def.demo_player_alt[key] = value end
Def.demo_player_alt.skin = "alt"
Def.demo_player_alt.health = 150
Def.demo_player_alt.safe_fall_height = 4
-- The player's bridge to the level logic (its pain, death and alien view
-- as outputs, its abilities switched by inputs) and the player change.
Def.EnvPlayerState = { class = "EnvPlayerState" }
Def.LogicChangePlayer = { class = "LogicChangePlayer" }
-- The east hall's creatures, hostile to the player (the level puts them in a
-- relationship group of their own, hostile to the player's). Hits
-- leave the zombies' blood, a lying corpse dissolves 2 s after it was last
-- seen and gives one gene when harvested; a corpse's chest (Spine) is where
-- a Hunter devours it.
local DemoCreatureBlood = {
  { decal = "man_blood_01", size = 1 },
  { decal = "man_blood_02", size = 1 },
  { decal = "man_blood_03", size = 1 },
}
-- The Hunter (models/demo/hunter, the small hull its class gives): its
-- claws Rfing and Lfing and its tongue tonque are the class's default
-- bones; a strike deals damage, it walks up to within consume_dist of a
-- corpse's chest before it devours it.
Def.demo_hunter = {
  class = "Hunter",
  model = "models/demo/hunter",
  health = 120,
  damageable = true,
  eye_bone = "lp_camera",
  chest_bone = "Spine",
  sector_to_face = 90,
  aware_dist = 30,
  attack_dist = 1.6,
  damage = 12,
  consume_dist = 1.5,
  death_sound = "impact",
  time_between_pain = 3,
  dissolve_time = 2,
  corpse_genes = 1,
  blood_splat = DemoCreatureBlood,
}
-- The soldier (models/demo/soldier): the AKM bound to its right wrist,
-- hand grenades from its r_hand_low_joint. Bursts of 1 to 2.5 s with
-- pauses of 0.5 to 1 s, twice the rifle's spread at a burst's first shot
-- and a 2.5th of it from the 12th; it faces within 90 degrees and aims
-- within 120. Its butt stroke deals damage; at gibbing the rifle is flung
-- by damage_to_throw of the damage (an explosion's at most
-- max_explosion_impulse, steam's exactly fixed_steam_impulse, the others'
-- at most that). A rifleman sees across the yard (aware_dist 80).
Def.demo_soldier = {
  class = "Soldier",
  model = "models/demo/soldier",
  health = 100,
  damageable = true,
  eye_bone = "lp_camera",
  chest_bone = "Spine",
  aware_dist = 80,
  ranged_weapon = "Weapons_AKM",
  grenade_def = "HandGrenade",
  grenade_bone = "r_hand_low_joint",
  num_grenades = 2,
  damage = 20,
  time_to_fire_min = 1.0,
  time_to_fire_max = 2.5,
  time_to_pause_fire_min = 0.5,
  time_to_pause_fire_max = 1.0,
  min_accuracy = 0.5,
  max_accuracy = 2.5,
  max_accuracy_shot = 12,
  sector_to_face = 90,
  sector_to_aim = 120,
  damage_to_throw = 0.5,
  max_explosion_impulse = 10,
  fixed_steam_impulse = 5,
  death_sound = "impact",
  time_between_pain = 3,
  dissolve_time = 2,
  corpse_genes = 1,
  blood_splat = DemoCreatureBlood,
}
-- The halls' alien creatures (models/demo/<name>, written by kyvmodel
-- alien: the walker's humanoid in their own sizes and bones), hostile to
-- the player as the east hall's others are, with their blood, pain and
-- corpses. Their strikes' bones are the classes' defaults unless given.
-- Their shared keys: the model models/demo/<model>, damageable, seeing
-- from lp_camera, the impact at death and the creatures' blood; the fields
-- add to them or replace them.
local function DemoAlien(class, model, fields)
  local def = {
    class = class,
    model = "models/demo/" .. model,
    damageable = true,
    eye_bone = "lp_camera",
    death_sound = "impact",
    blood_splat = DemoCreatureBlood,
  }
  for key, value in pairs(fields) do def[key] = value end
  return def
end
-- The Explorer (the human hull): it wanders between the ExplorePoint tag
-- points and scans them with the beam from its Eye, strikes with its
-- wrists, blinds the on-foot player with a flash from 3 to 10 units away
-- and panics after 40 points of damage, fleeing for 8 seconds.
Def.demo_explorer = DemoAlien("Explorer", "explorer", {
  health = 80,
  eye_bone = "Eye",
  chest_bone = "Spine",
  sector_to_face = 90,
  aware_dist = 30,
  attack_dist = 1.5,
  flee_dist = 8,
  damage = 8,
  hit_bone = "Rwrist",
  hit_bone2 = "Lwrist",
  flash_dist_min = 3,
  flash_dist_max = 10,
  panic_damage = 40,
  panic_timeout = 8,
  time_between_pain = 3,
  dissolve_time = 2,
  corpse_genes = 1,
})
-- The Sparg (the wide hull): it fades out of sight and back, strikes in
-- combos with the blades RightBB and LeftBB and shoots plasma
-- (PlasmaProjectileSparg) from Fire_01 and Fire_02; below half its health
-- the player may finish it.
Def.demo_sparg = DemoAlien("Sparg", "sparg", {
  health = 150,
  chest_bone = "Spine",
  sector_to_face = 90,
  aware_dist = 30,
  attack_dist = 1.8,
  damage = 20,
  ammo_def = "PlasmaProjectileSparg",
  fatality_health_percent = 0.5,
  time_between_pain = 3,
  dissolve_time = 2,
  corpse_genes = 2,
})
-- The Terminator (the large hull): the chain gun in its fist, a club blow
-- with it at close range; hurt enough it kneels (the boost's stop), stands
-- up again with half its health 4 seconds later, and dissolves when it
-- dies.
Def.demo_terminator = DemoAlien("Terminator", "terminator", {
  health = 300,
  chest_bone = "Spine",
  sector_to_face = 90,
  aware_dist = 40,
  attack_dist = 2.5,
  damage = 40,
  pain_time = 4,
  ranged_weapon = "Weapons_ChainGun",
  pain_sound = "boost_stop",
  time_between_pain = 3,
  corpse_genes = 3,
})
-- The Kamikadze (the tiny hull): it hangs under a roof until disturbed,
-- drops, leaps at its enemy and bursts in the debris' cloud with the
-- impact, leaving its blood; a kick sends its body flying with a click.
Def.demo_kamikadze = DemoAlien("Kamikadze", "kamikadze", {
  health = 20,
  sector_to_face = 120,
  aware_dist = 20,
  attack_dist = 4,
  damage = 5,
  blast_distance = 2,
  death_effect = "particles/demo/debris",
  kicked_sound = "click",
  time_between_pain = 3,
})
-- The Marauder (the human hull): the sword (Weapons_Sword) in its right
-- fist, one blow every 5 seconds, strafing sideways between them.
Def.demo_marauder = DemoAlien("Marauder", "marauder", {
  health = 120,
  chest_bone = "Spine",
  sector_to_face = 90,
  aware_dist = 30,
  attack_dist = 2,
  melee_weapon = "Weapons_Sword",
  melee_weapon_lp = "LP_right",
  time_between_attacks = 5,
  time_between_pain = 3,
  dissolve_time = 2,
  corpse_genes = 1,
})
-- The Surgeon (the large hull): it claws with LF22 and RF22 and, in its
-- squad, gives birth to Parasites from its sacs while the brood is short
-- of four.
Def.demo_surgeon = DemoAlien("Surgeon", "surgeon", {
  health = 250,
  chest_bone = "Spine",
  sector_to_face = 90,
  aware_dist = 30,
  attack_dist = 2.2,
  flee_dist = 8,
  damage = 15,
  time_between_pain = 3,
  dissolve_time = 2,
  corpse_genes = 2,
})
-- The Surgeon's brood (the def it spawns by this name): a tiny grub that
-- runs at its enemy and bursts on touching it, 5 points of damage.
Def.Parasite = DemoAlien("Parasite", "parasite", {
  health = 10,
  sector_to_face = 180,
  aware_dist = 25,
  attack_dist = 0.5,
  damage = 5,
  paralyze_time = 3,
  infect_genes = 3,
})
-- The heavy creatures break into the gib chunks at their bones.
local function DemoHeavyGibs(joints)
  local gibs = {}
  for i, joint in ipairs(joints) do
    gibs[i] = { model = i % 2 == 1 and "models\\demo\\gib_chunk_a" or "models\\demo\\gib_chunk_b",
                joint = joint, mass = 10 }
  end
  return gibs
end
-- The Gunner (models/demo/gunner, the wide hull its class gives): plasma
-- bolts (DisrupterProjectile) from Fire_01 in its right fist, volleys of
-- three standing and one a step walking, the two GunnerShield shields on
-- its forearms' LShield and RShield. It fights from range: 5 units is too
-- close.
Def.demo_gunner = DemoAlien("Gunner", "gunner", {
  health = 200,
  chest_bone = "Spine",
  sector_to_face = 60,
  aware_dist = 40,
  attack_dist = 30,
  damage = 10,
  ammo_def = "DisrupterProjectile",
  left_shield_bone = "LShield",
  time_between_pain = 3,
  dissolve_time = 2,
  corpse_genes = 2,
  gibs = DemoHeavyGibs({ "Spine", "Pelvis", "Head", "Relbow", "Lknee" }),
})
-- The sentry gun (models/demo/sentry_gun): a static body on its base that
-- swivels its head (joint7 the muzzle, joint8 the mood light) at enemies
-- within attack_dist and fires bullets five a second after a second's
-- aim; it pings (the click, the bonus glow) while searching and flashes
-- the sparks while tracking, its loop the boost's. The player's use
-- switches it off and on; a gun placed with start_turned_off stands closed.
Def.demo_sentry = DemoAlien("SentryGun", "sentry_gun", {
  health = 80,
  eye_bone = "Head",
  physics = { solid_type = 2, static = true, material = "metal" },
  sector_to_face = 90,
  aware_dist = 30,
  attack_dist = 30,
  turning_speed = 90,
  fire_rate = 300,
  fire_range = 35,
  found_enemy_timeout = 1,
  lost_enemy_timeout = 1,
  shot_dispersion = 1,
  shell_speed = 800,
  shell_mass = 0.03,
  shell_damage = 4,
  shoot_effect = "particles/demo/exhaust_pop",
  shoot_alarm_effect = "particles/demo/sparks",
  ping_effect = "particles/demo/bonus_pickup",
  ping_sound = "click",
  activate_sound = "boost_start",
  deactivate_sound = "boost_stop",
  -- Played again on its cue key whenever it ends while the gun shoots, so a
  -- one-shot cue: a looping one would never end, and the gun closes only
  -- once it has.
  shoot_loop_sound = "exhaust_pop",
  shoot_tail_sound = "suspension_thump",
  gibs = DemoHeavyGibs({ "Head", "Base" }),
})
Def.demo_sentry.blood_splat = nil
-- The disrupter (models/demo/disrupter): a static plasma gun on its
-- pedestal that turns its barrel at enemies within attack_dist and, a
-- second after it has them in its sights, fires DisrupterProjectile bolts
-- from Fire_01, two a second, until a second after they leave them.
Def.demo_disrupter = DemoAlien("Disrupter", "disrupter", {
  health = 150,
  eye_bone = "Mount",
  physics = { solid_type = 2, static = true, material = "metal" },
  sector_to_face = 130,
  aware_dist = 40,
  attack_dist = 40,
  turning_speed = 60,
  shot_dispersion = 1,
  found_enemy_timeout = 1,
  lost_enemy_timeout = 1,
  gibs = DemoHeavyGibs({ "Mount", "Base" }),
})
Def.demo_disrupter.blood_splat = nil
-- The Colossus (models/demo/colossus, the giant hull its class gives, five
-- times the walker): smashes with RWeaponEnd and sweeps with fing22 within
-- attack_dist_near, kicks away what comes within too_close_dist, shoots
-- ColossusProjectile bolts from Fire_01 and shakes the view as it steps
-- (the feet LFfoot and RFfoot); its four legs keep to the ground. Heavy
-- damage of 1000 within 5 seconds makes it reel; below 500 health it fires
-- FatalHealth.
Def.demo_colossus = DemoAlien("Colossus", "colossus", {
  health = 3000,
  chest_bone = "Spine",
  sector_to_face = 90,
  aware_dist = 80,
  attack_dist = 25,
  attack_dist_near = 8,
  too_close_dist = 7,
  attack_height = 15,
  damage1 = 100,
  damage2 = 60,
  shake_radius = 40,
  fatal_health = 500,
  damage_before_pain = 1000,
  time_reset_pain_damage = 5,
  time_between_pain = 3,
  gibs = DemoHeavyGibs({ "Spine", "Pelvis", "Head", "Relbow", "Lelbow", "Lknee", "Rknee" }),
})
-- The Annihilator (models/demo/annihilator, the wide low hull its class
-- gives): it charges (GALLOP) with the ram zone ahead of Root, killing the
-- creatures it meets and throwing the player aside, stamps within
-- stamp_radius, shoots AnnihilatorProjectile bolts from Fire_01 in six
-- cases of ten, and is stunned when it rams a wall. It always breaks
-- apart at death.
Def.demo_annihilator = DemoAlien("Annihilator", "annihilator", {
  health = 1500,
  chest_bone = "Spine",
  sector_to_face = 40,
  aware_dist = 60,
  attack_dist = 30,
  ram_damage = 50,
  stamp_damage = 100,
  stamp_radius = 4,
  fire_probability = 0.6,
  monster_gib_probability = 0.3,
  time_between_pain = 3,
  gibs = DemoHeavyGibs({ "Spine", "Pelvis", "Head", "Hip", "LBknee", "Rknee" }),
})
-- The creature the west hall's spawner copies: a walker like demo_monster,
-- placed deactivated (start_inactive) as the spawner's prototype.
Def.demo_spawn_monster = {}
for key, value in pairs(Def.demo_monster) do Def.demo_spawn_monster[key] = value end
Def.demo_spawn_monster.health = 60
-- A harvestable cocoon (models/demo/cocoon, standing on the ground): it
-- yields health, energy and one gene unit to the player that drains it,
-- opens with the suck of the bonus chime, and grows full again after a
-- minute. Its body is its collision model, static.
Def.demo_cocoon = {
  class = "Cocoon",
  model = "models/demo/cocoon",
  physics = { solid_type = 1, static = true, material = "metal" },
  health_charge = 25,
  soul_charge = 40,
  gene_count = 1,
  harvest_sound = "bonus_land",
  regen_timeout = 60,
}

-- The level props (models/demo/<name>, written by kyvmodel prop). The usable
-- ones (lever, valve, button, generator, elevator) move a kinematic body made
-- from their collision model; the door, the mounted gun and the energy
-- barrier have none, so they block nobody's way.
-- A door on its hinge: the level opens and closes it (OPEN, CLOSE); dps is
-- kept for its sweep box, which hurts nothing.
Def.demo_door = {
  class = "SimpleDoor",
  model = "models/demo/door",
  dps = 10,
}
-- A lever the on-foot player pulls (its OnUsed drives the level's logic).
Def.demo_lever = {
  class = "SwitchLever",
  model = "models/demo/lever",
  physics = { solid_type = 1, material = "metal" },
}
-- A valve the player turns while using it: 60 a second up from -180 to 540
-- (the wheel turning twice), 30 a second back when let go; it squeals as
-- a turn starts and clicks when it is done.
Def.demo_valve = {
  class = "Valve",
  model = "models/demo/valve",
  physics = { solid_type = 1, material = "metal" },
  increase_speed = 60,
  decrease_speed = 30,
  start_value = -180,
  max_value = 540,
  min_pose_value = -180,
  max_pose_value = 180,
  work_sound = "brake_squeal",
  finish_sound = "click",
}
-- A button pressed by hitting it: the trigger box round its push plate
-- (0.6 wide, 0.6 high, 0.4 deep, its centre 1 unit above the origin).
Def.demo_button = {
  class = "MonsterButton",
  model = "models/demo/button",
  physics = { solid_type = 1, material = "metal" },
  trigger = Vec3(0.6, 0.6, 0.4),
  trigger_pos = Vec3(0, 1, 0),
}
-- A generator switched on and off by the level or by use: smoke rising
-- from its Effect bone and the engine's hum while it works; destroyed, it
-- leaves debris and the impact.
Def.demo_generator = {
  class = "Generator",
  model = "models/demo/generator",
  physics = { solid_type = 1, material = "metal" },
  health = 100,
  damageable = true,
  work_effect = "particles/demo/smoke",
  effect_joint = "Effect",
  work_sound = "engine_hum",
  death_effect = "particles/demo/debris",
  death_sound = "impact",
}
-- A 4 x 4 platform that travels 4 units up (axis 1) at a unit a second.
Def.demo_elevator = {
  class = "Elevator",
  model = "models/demo/elevator",
  physics = { solid_type = 1, material = "metal" },
  travel_dist = 4,
  travel_axis = 1,
  travel_speed = 1,
}
-- The mounted gun the on-foot player takes over: two barrels firing in
-- turn, five shots a second, 100 units far, turning 90 degrees either way
-- and tilting from -20 to 30; the shot's pop while the trigger is held (it
-- plays again whenever it ends), a thump at release, the default tracer,
-- bullet impacts, and half of the damage it takes passed to its user.
Def.demo_turret = {
  class = "Turret",
  model = "models/demo/turret",
  max_pitch = 30,
  min_pitch = -20,
  max_yaw = 90,
  firing_rate = 300,
  shot_dispersion = 2,
  firing_range = 100,
  shell_speed = 300,
  shell_mass = 0.02,
  shell_damage = 8,
  quadrant_change_speed = 4,
  feedback_force = 0.5,
  shake_amplitude = 0.1,
  shake_frequency = 20,
  shot_effect = "particles/demo/exhaust_pop",
  loop_sound = "exhaust_pop",
  tail_sound = "suspension_thump",
  tracer = "Tracer",
  impact_type = "common_bullet",
  armour = 0.5,
}
-- A gun the level fires through its inputs (StartFire, StopFire, FireOnce):
-- two bullets a second along its -Z, 40 units far, the launcher's marker
-- model showing where it stands.
Def.demo_launcher = {
  class = "BulletLauncherEntity",
  model = "models/demo/launcher",
  fire_rate = 120,
  shot_dispersion = 2,
  fire_range = 40,
  bullet_speed = 200,
  bullet_mass = 0.03,
  bullet_damage = 5,
  shot_effect = "particles/demo/exhaust_pop",
  impact_type = "common_bullet",
  shot_once_sound = "exhaust_pop",
  shot_tail_sound = "suspension_thump",
}
-- A pale blue light beam 4 units up from its origin, 0.6 wide, with one
-- halo at its foot (the gate's light flare).
Def.demo_light_beam = {
  class = "BeamEntity",
  size = 4,
  width = 0.6,
  color = "120 200 255",
  halo1 = true,
  halo1_base_size = 1.5,
  halo1_size_warp = 0.2,
  halo1_occl_size = 0.3,
  halo1_vis_angle = 90,
  halo1_texture = "textures/flares/gate_light",
  halo1_base_color = "150 220 255",
  halo2 = false,
}
-- An energy barrier between two posts (models/demo/energy_barrier: the
-- race's static barrier keeps models/demo/barrier): the paralysing crackle
-- while the listener is near, the boost's start and stop as it is switched.
Def.demo_energy_barrier = {
  class = "StaticShield",
  model = "models/demo/energy_barrier",
  only_shield = false,
  sound = "paralyze",
  activate_sound = "boost_start",
  deactivate_sound = "boost_stop",
}

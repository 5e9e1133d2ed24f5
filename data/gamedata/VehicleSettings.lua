-- Vehicle handling and upgrade kits of the demo data. Read at start-up (and
-- on a game data reload) into the vehicle settings: every entry of `VehDef`
-- is one vehicle model's handling, named by its key, which a wheeled
-- entity's definition names with its `settings` key.
--
-- Units as the physics vehicle takes them: angles in degrees, steering
-- speeds in degrees per second, road speeds in km/h, engine speeds in rpm.
-- `engine_table` is the torque curve (exactly 20 samples), `base_kit` the
-- model's own upgrade points (speed, engine, boost, handling, armor).
-- `fwheel_resistance` and `rwheel_resistance` hold a wheel's spin back; in
-- water they grow by the wheel's radius squared times water_resistance x pi.
VehDef = {
  -- A 1500 kg truck on four wheels of radius 0.35, the drive test car's
  -- handling with a stronger engine (it pulls away at about 1 g). At rest each wheel carries 5512.5 N and compresses its spring
  -- by 0.14 of its 0.3 travel.
  demo_truck = {
    material = "Default",
    mass = 1500,
    cmass_yoffset = 0,
    damping = 0.05,
    rot_damping_x = 3000,
    rot_damping_y = 1000,
    rot_damping_z = 3000,
    anti_roll = 20000,
    lng_x = 1.0,
    lng_y = 1.0,
    lat_x = 0.5,
    lat_y = 1.2,
    wheel_friction = 0.8,
    handbrake_friction = 0.5,
    water_resistance = 20,
    faxle_type = 0,
    fwheel_mass = 20,
    fwheel_drag = 0.01,
    fwheel_resistance = 0.06,
    fsusp_travel = 0.3,
    fsusp_stiffness = 40000,
    fsusp_damping = 4000,
    raxle_type = 0,
    rwheel_mass = 20,
    rsusp_travel = 0.3,
    rsusp_stiffness = 40000,
    rsusp_damping = 4000,
    rwheel_drag = 0.01,
    rwheel_resistance = 0.06,
    steer_lock_low = 35,
    steer_lock_high = 10,
    steer_lock_low_speed = 10,
    steer_lock_high_speed = 100,
    steer_rotvel_low = 90,
    steer_rotvel_high = 45,
    steer_rotvel_boost = 120,
    engine_drag = 0.1,
    engine_invI = 1.0,
    engine_maxRPM = 6000,
    engine_table = { 450, 522, 594, 648, 693, 720, 738, 747, 747, 738,
                     729, 720, 702, 684, 657, 630, 603, 576, 540, 504 },
    num_gears = 5,
    gear_ratio0 = 14.0,
    gear_ratio1 = 9.5,
    gear_ratio2 = 7.0,
    gear_ratio3 = 5.5,
    gear_ratio4 = 4.5,
    -- Negative: the clutch turns the wheels backward.
    reverse_ratio = -14.0,
    gear_up = 5000,
    gear_down = 2000,
    clutch_friction = 1.0,
    max_brake = 2000,
    tw_steer_torque = 1500,
    tw_cmass_offset = 0.5,
    tw_rot_damping_x = 0,
    tw_rot_damping_z = 0,
    base_kit = { 0, 0, 0, 0, 0 },
  },
}

-- The upgrade kits: a vehicle takes one body, engine and suspension kit by
-- its grade (0 to 5), one team kit by its team (0 to 3) and any award kits
-- by a mask; their points (speed, engine, boost, handling, armor) are added
-- to its base kit. Kit 0 of each family adds nothing, so a vehicle of grade
-- 0 on team 0 drives with its base kit alone.
Upgrade_BodyKit = {
  { 0, 0, 0, 0, 0 },
  { 0, 0, 0, 1, 1 },
  { 0, 0, 0, 1, 2 },
  { 0, 0, 1, 2, 2 },
  { 0, 0, 1, 2, 3 },
  { 0, 0, 1, 3, 4 },
}
Upgrade_EngineKit = {
  { 0, 0, 0, 0, 0 },
  { 1, 1, 0, 0, 0 },
  { 1, 2, 0, 0, 0 },
  { 2, 2, 1, 0, 0 },
  { 2, 3, 1, 0, 0 },
  { 3, 4, 1, 0, 0 },
}
Upgrade_SuspensionKit = {
  { 0, 0, 0, 0, 0 },
  { 0, 0, 0, 1, 0 },
  { 1, 0, 0, 1, 0 },
  { 1, 0, 0, 2, 0 },
  { 1, 0, 0, 3, 0 },
  { 2, 0, 0, 4, 0 },
}
Upgrade_TeamKit = {
  { 0, 0, 0, 0, 0 },
  { 1, 0, 0, 1, 0 },
  { 0, 1, 1, 0, 0 },
  { 0, 0, 0, 1, 1 },
}
Upgrade_AwardKit = {
  { 1, 0, 0, 0, 0 },
  { 0, 1, 0, 0, 0 },
  { 0, 0, 1, 0, 0 },
  { 0, 0, 0, 1, 0 },
  { 0, 0, 0, 0, 1 },
}

-- How points become handling values: min + (max - min) / (multiplier x
-- up_num) x points, so 20 points reach the maxima. Zero points give the
-- demo truck its own values: min_speed makes its first gear ratio 14 on its
-- 0.35 wheels (680.6784 / (min_speed x 0.2 x 3.5 / (0.35 x 3.6)) = 14).
-- The boost consumption is base_boost - (min_boost + points' share).
Upgrade_MinMax = {
  min_speed = 87.51579,
  max_speed = 140,
  min_engine_invI = 1.0,
  max_engine_invI = 1.5,
  min_boost = 2,
  max_boost = 6,
  base_boost = 10,
  min_antiRollK = 20000,
  max_antiRollK = 30000,
  min_cmassVerticalPos = -20,
  max_cmassVerticalPos = 0,
  min_xLatFriction = 0.5,
  max_xLatFriction = 0.7,
  min_yLatFriction = 1.2,
  max_yLatFriction = 1.5,
  min_armor = 1.0,
  max_armor = 2.0,
  up_num = 10,
  multiplier = 2,
}

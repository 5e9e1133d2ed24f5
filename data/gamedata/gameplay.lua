-- The gameplay tables: the levels and their game modes, each mode's
-- settings, and the racers' tables (the bots' nick names, the racers'
-- colours, the vehicle classes). A missing table or key keeps the game's
-- built-in default.

-- Per level (its base name): "gameplay_type" is the mode it plays when no
-- mode is chosen (0: nothing to race); the music before the start and
-- during the game; whether its checkpoints make a closed loop; how much
-- shorter each knockout interval gets; how high over the highest bonus
-- spawn point Greed's bonuses are dropped.
LevelDef = {
  demo = {
    gameplay_type = 0,
    startup_playlist = "demo",
    music_playlist = "demo",
    fly_camera = "camera_flyby",
    closed_checkpoint = true,
    knockout_timer_dec = 1,
    bonus_spawn_height = 25,
  },
}

-- The race modes' common settings: score per checkpoint, the finish timer
-- once a player finished, seconds without boost after the start, the
-- critical-time effect and sound, Time_Attack's points per second by the
-- number of racers ahead, the bots' handicap coefficient.
local function RaceDef(extra)
  local def = {
    score_checkpoint = 10,
    finish_timer = 10,
    boost_forbidden_time = 3,
    critical_effect_time = 5,
    critical_sound_time = 5,
    critical_sound = "notify_tick",
    score_per_second = { 2.0, 1.6, 1.3, 1.1, 1.0, 0.9, 0.8, 0.7 },
    handicap_coef = 1.0,
  }
  for key, value in pairs(extra or {}) do def[key] = value end
  return def
end

-- Per mode, in mode order 1 .. 15: the mode's settings.
GameplayDef = {
  RaceDef(), -- 1 Offroad_Race
  RaceDef(), -- 2 Reversi
  {}, -- 3 Destruction_Zone
  {}, -- 4 Ravock
  {}, -- 5 Pathfinder
  {}, -- 6 Gate_Hunt
  {}, -- 7 Mark_Gate
  {}, -- 8 Jamboree
  {}, -- 9 Capture_Flag
  {}, -- 10 Return_Flag
  {}, -- 11 Chase_Flag
  { -- 12 Greed: the score of each kind of bonus, the seconds before a
    -- taken bonus drops again, and the bonuses' definitions.
    score_for_gold = 3,
    score_for_silver = 2,
    score_for_bronze = 1,
    bonus_respawn_timer = 5,
    gold_bonus_def_name = "GoldBonus",
    silver_bonus_def_name = "SilverBonus",
    bronze_bonus_def_name = "BronzeBonus",
  },
  RaceDef(), -- 13 Time_Attack
  RaceDef(), -- 14 Knockout_Race
  {}, -- 15 Mission_Script
}

-- The bots' nick names (at least 8; at most 27 are used).
BotNickNames = {
  "Dustdevil", "Gravelhound", "Mudlark", "Axlebreaker", "Rustbucket", "Ironhoof", "Skidmark",
  "Sandviper", "Rockcrawler", "Bogwalker", "Torquejaw", "Dunebat", "Ridgeback", "Clutchkick",
  "Pistonhead", "Boulderdash", "Gritmonger", "Trailblaze", "Wheelie", "Crankshaft", "Dirtsnake",
  "Hillclimber", "Scrapjack", "Gearshark", "Roostertail", "Potholer", "Burnout",
}

-- The racers' colours in the order they are handed out (0xRRGGBB; at least
-- 8, at most 18 are used).
RacerColors = {
  0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00,
  0x00FF80, 0xFF0080, 0xFF8000, 0x0080FF, 0x8000FF, 0x80FF00,
  0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000,
}

-- The six vehicle classes (4x4, suv, pickup, trucks, extreme, prototype),
-- each a list of at most 16 vehicle definitions; a vehicle is in one class
-- at most.
VehicleClassification = {
  {},
  {},
  {},
  { "Vehicle_TEST1", "demo_truck" },
  {},
  {},
}

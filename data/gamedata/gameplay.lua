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
  { -- 3 Destruction_Zone: the score of the dropped bonus, score per point
    -- of damage dealt, seconds before the next bonus drops, its definition.
    score_bonus_pick_up = 10,
    damage_to_score_coef = 1,
    bonus_spawn_timeout = 5,
    bonus_def_name = "DamageBonus",
  },
  { -- 4 Ravock: score a second while healthy, for infecting and for curing;
    -- the effect an infected vehicle shows; the cure's definition.
    score_no_infection_sps = 1,
    score_infection = 5,
    score_disinfection = 5,
    attach_effect = "particles/demo/smoke",
    bonus_def_name = "CureBonus",
  },
  { -- 5 Pathfinder: the score of a gate taken, the lead's extra score, how
    -- much farther than the nearest gate a bot's random choice may reach.
    score_checkpoint = 1,
    score_checkpoint_lead = 0,
    ai_rand_distance_coef = 1.3,
  },
  { -- 6 Gate_Hunt: as Pathfinder, the leader scoring one more.
    score_checkpoint = 1,
    score_checkpoint_lead = 1,
    ai_rand_distance_coef = 1.3,
  },
  { -- 7 Mark_Gate: score per second per owned gate, for marking an owned
    -- gate and for marking a free one.
    score_checkpoint_sps = 1,
    score_checkpoint_marked = 2,
    score_checkpoint_unmarked = 10,
  },
  {}, -- 8 Jamboree
  { -- 9 Capture_Flag: scores for a gate reached with the flag, for taking it
    -- and per second of holding it; the taker's immunity (s); the holder's
    -- handicap alone and in a network game; the flag's definition.
    score_checkpoint = 20,
    score_flag_take = 5,
    score_flag_keep = 1,
    flag_immunity_time = 3,
    flag_holder_handicap = 0.9,
    mp_flag_holder_handicap = 0.85,
    flag_def_name = "Gameplay_GameFlag",
  },
  { -- 10 Return_Flag: scores for taking the flag and for bringing it to
    -- the depot; immunity, handicaps and the flag as Capture_Flag.
    score_flag_take = 1,
    score_flag_drop = 1,
    flag_immunity_time = 3,
    flag_holder_handicap = 0.9,
    mp_flag_holder_handicap = 0.85,
    flag_def_name = "Gameplay_GameFlag",
  },
  { -- 11 Chase_Flag: the most score a second, earned within max_radius of
    -- the flying flag; its definition.
    max_score_per_second = 2,
    max_radius = 30,
    rabbit_def_name = "Gameplay_WhiteRabbit",
  },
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

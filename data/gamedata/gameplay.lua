-- The gameplay tables: the levels and their game modes, each mode's
-- settings, and the racers' tables (the bots' nick names, the racers'
-- colours, the vehicle classes). A missing table or key keeps the game's
-- built-in default.

-- Per level (its base name): "gameplay_type" is the mode it plays when no
-- mode is chosen (0: nothing to race).
LevelDef = {
  demo = { gameplay_type = 0 },
}

-- Per mode, in mode order 1 .. 15: the mode's settings.
GameplayDef = {
  {}, -- 1 Offroad_Race
  {}, -- 2 Reversi
  {}, -- 3 Destruction_Zone
  {}, -- 4 Ravock
  {}, -- 5 Pathfinder
  {}, -- 6 Gate_Hunt
  {}, -- 7 Mark_Gate
  {}, -- 8 Jamboree
  {}, -- 9 Capture_Flag
  {}, -- 10 Return_Flag
  {}, -- 11 Chase_Flag
  {}, -- 12 Greed
  {}, -- 13 Time_Attack
  {}, -- 14 Knockout_Race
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

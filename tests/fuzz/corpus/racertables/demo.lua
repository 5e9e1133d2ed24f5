-- the bundled game data's racer tables over the demo vehicles
Def = {
  Vehicle_TEST1 = { class = "Vehicle" },
  demo_truck = { class = "Vehicle" },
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

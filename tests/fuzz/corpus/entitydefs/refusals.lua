-- every refusal and warning of the loader
Def = {
  ["nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"] = {},
  ["nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"] = {},
  ghost = { class = "NoSuchClass" },
  holder = { class = "EntityContainer" },
  odd = { class = 12 },
  rock = { physics = { solid_type = 7 } },
  sunk = { physics = { solid_type = -2147483648 } },
  door = { physics = { static = true, kinematic = true, dbg_wakeup = false, disable_static_collision = true } },
  [1] = {}, ["1"] = {},
  [1.5] = {}, [true] = {}, text = "no table", number = 5,
  huge = { health = -1e39, maxViewDist = 0/0, vehicle_durability = 1e12, model = string.rep("m", 400),
           skin = string.rep("s", 100) },
}

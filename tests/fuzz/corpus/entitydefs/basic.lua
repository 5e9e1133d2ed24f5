-- an ordinary table of defs
Def = {
  crate = { class = "BaseEntity", model = "models/props/crate", skin = "rusty", health = 50, damageable = true,
            physics = { material = "wood", mass = 20, solid_type = 1 } },
  Zed = { model = "models/misc/zed", shadowCaster = false, maxViewDist = 300 },
  apple = {},
  [12] = { class = "AnimatedEntity" },
  car = { class = "Vehicle", vehicle_breakable = true, vehicle_durability = 3, vehicle_break_speed = 40 },
  relay = { class = "LogicRelay", network_sync = true, never_in_multiplayer = false },
}

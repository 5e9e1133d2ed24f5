-- Entries and kits the reader must refuse one at a time.
VehDef = {
  short = { mass = 1, wheel_friction = 1.5, handbrake_friction = -0.2,
            engine_table = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 },
            base_kit = { 1, 2, 3, 4, 5 } },
  Short = { mass = 0/0, damping = 1/0, faxle_type = 1e300, num_gears = -1e20, material = 12,
            engine_table = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, "x" } },
  [7] = { base_kit = { 1, 2, 3, 4 }, engine_table = {} },
  [1.5] = "not a table",
  [true] = {},
  kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk = { base_kit = { 1e12, -1e12, 0/0, 2.5, "3" } },
}
Upgrade_BodyKit = { { 1, 2, 3, 4, 5 }, { 1, 2, 3 }, "x", {}, { 1, 2, 3, 4, 5, 6 }, { 0, 0, 0, 0, 0 } }
Upgrade_EngineKit = { { 1, 2, 3, 4, 5 } }
Upgrade_SuspensionKit = {}
Upgrade_TeamKit = { {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0} }
Upgrade_AwardKit = { {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0} }
Upgrade_MinMax = { up_num = -1, multiplier = 0/0, base_boost = 1/0 }

-- Handling values outside their ranges: each keeps its default.
VehDef = {
  truck = { mass = 1, fsusp_travel = -5, rsusp_travel = 0, fsusp_stiffness = -1, engine_maxRPM = 0,
            num_gears = 9, faxle_type = 3, damping = 2, lat_x = -1, gear_ratio4 = -2, mass_extra = 1e39,
            engine_table = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 },
            base_kit = { 0, 0, 0, 0, 0 } },
}
Upgrade_BodyKit = { {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0} }
Upgrade_EngineKit = Upgrade_BodyKit
Upgrade_SuspensionKit = Upgrade_BodyKit
Upgrade_TeamKit = { {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0} }
Upgrade_AwardKit = { {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0} }
Upgrade_MinMax = {}

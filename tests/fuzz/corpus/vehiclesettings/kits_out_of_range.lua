-- Kit points and upgrade ranges outside their bounds: each keeps its default.
VehDef = {
  truck = { engine_table = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 },
            base_kit = { -3, 0, 1e30, 0/0, 101 } },
}
Upgrade_BodyKit = { {0,0,0,0,0}, {0,-1,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0}, {1e9,0,0,0,0} }
Upgrade_EngineKit = { {0,0,0,0,0}, {1,-5,2,3,4}, {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,-2147483648} }
Upgrade_SuspensionKit = Upgrade_BodyKit
Upgrade_TeamKit = { {0,0,0,0,0}, {0,0,0,1/0,0}, {0,0,0,0,0}, {0,0,0,0,0} }
Upgrade_AwardKit = { {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,500} }
Upgrade_MinMax = { min_speed = 200, max_speed = 80, min_engine_invI = -1, max_engine_invI = 1e6,
                   min_boost = -2, base_boost = -1, min_antiRollK = 1e12, min_cmassVerticalPos = -150,
                   min_xLatFriction = 11, max_yLatFriction = -0.5, min_armor = 3, max_armor = 2,
                   up_num = 1e-9, multiplier = -2 }

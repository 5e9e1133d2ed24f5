-- Records, then a kit family missing: the load stops there.
VehDef = { a = { mass = 2 }, b = { mass = 3 } }
Upgrade_BodyKit = { {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0}, {0,0,0,0,0} }

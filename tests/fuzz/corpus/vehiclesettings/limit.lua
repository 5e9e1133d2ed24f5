-- More records than the settings take.
VehDef = {}
for i = 1, 4200 do VehDef["v" .. i] = { mass = i } end
Upgrade_BodyKit = {} Upgrade_EngineKit = {} Upgrade_SuspensionKit = {} Upgrade_TeamKit = {} Upgrade_AwardKit = {}
Upgrade_MinMax = {}

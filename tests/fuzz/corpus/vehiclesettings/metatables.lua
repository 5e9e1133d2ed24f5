-- Entries whose reads run script code, and one that raises.
local counter = 0
local reader = { __index = function(t, k) counter = counter + 1 return counter end }
local raiser = { __index = function(t, k) error("no " .. tostring(k)) end }
local looping = { __index = function(t, k) while true do end end }
VehDef = setmetatable({ counted = setmetatable({}, reader), broken = setmetatable({}, raiser),
                        looping = setmetatable({}, looping) },
                      { __index = function() error("VehDef") end })
Upgrade_BodyKit = setmetatable({}, { __index = function(t, k) return { 1, 2, 3, 4, 5 } end })
Upgrade_EngineKit = setmetatable({}, raiser)
Upgrade_SuspensionKit = {} Upgrade_TeamKit = {} Upgrade_AwardKit = {}
Upgrade_MinMax = setmetatable({}, reader)

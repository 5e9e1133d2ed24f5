-- tables whose reads run metamethods, one of which raises
Def = { a = { class = "Vehicle" } }
local names = {}
setmetatable(names, { __index = function(t, k) return "bot" .. k end, __len = function() return 12 end })
BotNickNames = names
RacerColors = setmetatable({}, { __index = function() error("no colour") end })
VehicleClassification = setmetatable({}, { __index = function(t, k) return { "a", "a" } end })

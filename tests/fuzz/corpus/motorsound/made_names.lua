local n = 0
local made = { __index = function(t, k) n = n + 1; if k == "sample" then return "engine_" .. n .. string.rep("x", 40) end; collectgarbage(); return 1000 + n end }
M = { min_rpm = 1000, max_rpm = 8000, on_load = { setmetatable({}, made), setmetatable({}, made) }, off_load = setmetatable({}, { __index = function(t, k) while true do end end }) }

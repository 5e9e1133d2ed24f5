M = setmetatable({ off_load = {} }, { __index = function(t, k) if k == "on_load" then return { { sample = 5, start = "10", length = "1e3", natural = "2" } } end end })
M.gear_up = 1e30
M.def_gear_up_lower = -7

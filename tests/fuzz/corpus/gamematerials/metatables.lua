-- Reads that reach metamethods, one of them raising.
local raising = setmetatable({}, { __index = function(t, k) error('no ' .. tostring(k)) end })
local looping = setmetatable({}, { __index = function(t, k) while true do end end })
Materials = setmetatable({ a = raising, b = looping, c = { phys = raising } },
  { __index = function() return {} end })

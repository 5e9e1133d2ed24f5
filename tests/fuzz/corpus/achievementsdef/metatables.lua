local n = 0
local m = { __index = function(t, k) n = n + 1 return n end }
Achievement = { a = setmetatable({}, m), b = setmetatable({}, m),
  c = setmetatable({}, { __index = function() error('no') end }) }

M = { on_load = setmetatable({}, { __len = function() while true do end end }), off_load = {} }

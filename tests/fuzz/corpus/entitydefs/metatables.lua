-- reads that reach metamethods: they must neither disturb the walk nor escape
local calls = 0
local trap = setmetatable({}, { __index = function(t, k)
  calls = calls + 1
  Def["added" .. calls] = {}
  if k == "physics" then error("no physics here") end
  if k == "children" then return { { def = "trap" } } end
  return nil
end })
Def = { trap = trap, plain = {}, loop = setmetatable({}, { __index = function() while true do end end }) }
setmetatable(Def.plain, { __index = function(t, k) Def = nil; return "BaseEntity" end })

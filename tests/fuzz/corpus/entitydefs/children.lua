-- children that lead back to their parents, and children that name nothing
Def = {
  car = { children = { { def = "wheel" }, { def = "ghost" }, { name = "x" }, 7, "text" } },
  wheel = { children = { { def = "nut" }, { def = "wheel" } } },
  nut = { children = { { def = "car" } } },
  self = { children = { { def = "self" } } },
  odd = { children = 5 },
}
local chain = {}
for i = 1, 40 do Def["c" .. i] = { children = { { def = "c" .. (i + 1) } } } end

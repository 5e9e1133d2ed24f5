-- every level lists the next one four times over: precached once each
Def = {}
for i = 1, 30 do
  local next = { def = "s" .. (i + 1) }
  Def["s" .. i] = { children = { next, next, next, next } }
end
Def.s31 = { model = "models/leaf" }

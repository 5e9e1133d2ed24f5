Achievement = {}
for i = 1, 80 do Achievement['a' .. i] = { xlastId = i } end

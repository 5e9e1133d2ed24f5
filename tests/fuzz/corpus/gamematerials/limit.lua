-- More materials than a landscape byte can name, and more than the physics
-- pool holds.
Materials = {}
for i = 1, 300 do Materials['m' .. i] = { phys = { friction = i / 300 } } end

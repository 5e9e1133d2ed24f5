-- Tables that raise when read: every read must fail quietly.
local trap = setmetatable({}, { __index = function() error('no') end })
Def = {
  part = { class = 'VehiclePart', cascade_parts = trap },
  trap = { class = 'Vehicle', slot_bones = trap, default_parts = trap, body_upgrade = { trap, trap },
           glass = trap, alarm = trap },
  loop = { class = 'Vehicle', slot_bones = { 'FL' }, default_parts = { 'part' },
           body_upgrade = setmetatable({}, { __index = function(t, k) return { 'part' } end }) },
}

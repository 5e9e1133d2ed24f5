-- More zombies than any level should hold, with a def that names itself as its ragdoll.
Def = { loop = { class = 'BaseZombie', model = 'models/fuzz/walker', ragdoll = 'loop', health = 1, damageable = true } }
for i = 1, 40 do
  Def['z' .. i] = { class = (i % 3 == 0) and 'ExplosiveZombie' or 'BaseZombie', model = 'models/fuzz/walker',
    health = 1, damageable = true, detonation_time = 0 }
end

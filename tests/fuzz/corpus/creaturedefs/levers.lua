-- SwitchLevers: with a model (a kinematic box body), without one, and a
-- definition asking for a static body; the keyed members come from map
-- attributes, so a def's reset_time and usable_many_times are ignored. A
-- player to use them.
Def = {
  player = { class = 'PlayerCharacter', health = 100 },
  lever = { class = 'SwitchLever', model = 'models/fuzz/walker', physics = { solid_type = 2 } },
  lever_bare = { class = 'SwitchLever' },
  lever_static = { class = 'SwitchLever', model = 'models/fuzz/chunk', reset_time = 2, usable_many_times = true,
    physics = { solid_type = 2, static = true } },
}

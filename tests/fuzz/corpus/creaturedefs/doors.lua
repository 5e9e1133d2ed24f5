-- Doors: with the walker (its hit boxes give the sweep box) and without a
-- model, their damage rate given, not a number and of the wrong type.
Def = {
  door = { class = 'SimpleDoor', model = 'models/fuzz/walker', dps = 10 },
  door_bare = { class = 'SimpleDoor' },
  door_nan = { class = 'SimpleDoor', model = 'models/fuzz/walker', dps = 0/0, wrap_world_transform = true },
  door_text = { class = 'SimpleDoor', dps = 'hot', physics = { solid_type = 2 } },
}

local s = { sample = "engine_idle", start = 0, length = 1000, natural = 1000 }
M = { on_load = { s, s, s, s, s }, off_load = { s, s, s, s, s, s } }

M = { min_rpm = 5000, max_rpm = 1000, gear_up = 0/0,
  on_load = { { sample = "engine_1500", start = 1000, length = -5, natural = 0 } }, off_load = {} }

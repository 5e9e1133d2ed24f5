M = { max_rpm = 9000, gear_up = 8500, gear_up_lower_1_2 = 8500,
  on_load = { { sample = "a_name_that_is_much_longer_than_thirty_five_characters", start = 0, length = 1000, natural = 1 },
              { sample = "b", start = 3000, length = 100, natural = 1e-30 },
              { sample = "c", start = 500, length = 8000, natural = 3.5 } },
  off_load = { [1] = { sample = "d", start = 0, length = 9000, natural = 900 }, [3] = 4 } }

Achievement = { a = { xlastId = 1 }, b = { xlastId = 1 }, c = { xlastId = 2.5 },
  d = { xlastId = '3' }, e = { }, f = 4, g = 'x', [true] = { xlastId = 5 },
  h = { xlastId = 4294967296 }, i = { xlastId = -1 }, j = { xlastId = -2147483648 } }

Achievement = { aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa = { xlastId = 1 }, bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb = { xlastId = 2 }, [7] = { xlastId = 7 }, [1.5] = { xlastId = 8 },
  MixedCase = { xlastId = 9 }, mixedcase = { xlastId = 10 } }

-- The achievements the engine knows: name = { xlastId = numeric id }. The
-- names are those the online service unlocks; the profile script unlocks
-- them from the career statistics.
Achievement = {
	demo_first = { xlastId = 1 },
	demo_lap = { xlastId = 2 },
	demo_win = { xlastId = 3 },
}

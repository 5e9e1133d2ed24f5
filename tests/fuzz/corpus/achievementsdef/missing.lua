Achievements = { a = { xlastId = 1 } }

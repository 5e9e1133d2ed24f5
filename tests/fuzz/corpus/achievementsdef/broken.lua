Achievement = { a = { xlastId = 1 }

AudioSettings = "not a table"
error("a broken settings script")

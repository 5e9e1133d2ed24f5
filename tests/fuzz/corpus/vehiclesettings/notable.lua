VehDef = 5

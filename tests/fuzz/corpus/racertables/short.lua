-- tables too short to be taken
BotNickNames = { "a", "b", "c", "d", "e", "f", "g" }
RacerColors = { 1, 2, 3, 4, 5, 6, 7 }
VehicleClassification = 5

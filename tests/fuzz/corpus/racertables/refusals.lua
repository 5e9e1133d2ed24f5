-- every refusal of the three readers: short tables, entries of other types,
-- over-long names, unknown and repeated definitions, a full class
Def = { a = { class = "Vehicle" }, b = { class = "Vehicle" } }
for i = 1, 20 do Def["v" .. i] = { class = "Vehicle" } end
BotNickNames = { "one", {}, "", string.rep("n", 80), 5, true, "seven", "eight", "nine" }
RacerColors = { 0xFFFFFFFF, -1, 1e300, 0 / 0, "red", {}, 0x123456, 2 ^ 53, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 }
VehicleClassification = {
  { "a", 7, "", "missing", string.rep("d", 60), "a" },
  { "b", "a" },
  "not a class",
  {},
  { [1] = "v1", [3] = "v3" },
  {},
  { "v2" },
}
for i = 1, 20 do VehicleClassification[6][i] = "v" .. i end

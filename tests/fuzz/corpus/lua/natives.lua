-- the engine natives a script reaches
ScriptPrint("hello", 1, 2.5, nil, true)
local v = Vec3(1, 2, 3)
local w = v + Vec3(0.5, 0.5, 0.5)
print = ScriptPrint
print(w.x, w.y, w.z, tostring(w))
local q = Vec2(1, 2)
print(q.x * 2)
SetCvarValue("fz_missing", 3)
print(GetCvarValue("fz_missing"))
RuleConsole("echo from script; set fz_number 5")
ExecScriptFile("scripts/hello.lua")
ExecScriptFile("scripts/self.lua")
local files = GetFileList("scripts\\*.lua")
for i, name in ipairs(files) do print(i, name) end
print(TimerGetGameTime(), TimerGetRealTime(), IsPC())
GenerateRandomSeed()
print(math.random(), math.random(10), math.random(5, 9))
print(bit and bit.band and bit.band(0xFF, 0x0F))

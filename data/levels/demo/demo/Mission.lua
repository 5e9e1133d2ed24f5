-- The demo level's mission: it only reports what happens.
Mission = {}

local function NameOf(entity)
  if entity == nil then return "nobody" end
  return entity:GetName()
end

function Mission:OnInit()
  ScriptPrint("demo mission: loaded")
end

function Mission:OnStart()
  ScriptPrint("demo mission: start")
end

function Mission:OnEnterCheckPoint(checkpoint, vehicle)
  ScriptPrint(string.format("demo mission: checkpoint %s by %s", NameOf(checkpoint), NameOf(vehicle)))
end

function Mission:OnTouchBonus(vehicle, bonus)
  ScriptPrint(string.format("demo mission: bonus %s by %s", NameOf(bonus), NameOf(vehicle)))
  return true
end

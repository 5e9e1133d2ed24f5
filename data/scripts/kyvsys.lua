-- System script: runs first when the game logic starts. The game's shared
-- script helpers are defined here as they are written.

sys = sys or {}

-- The console variables as a table: cvars.name reads a cvar (nil when there
-- is none), cvars.name = value sets it. Settings files written by the engine
-- set cvars this way.
if cvars == nil then
	cvars = setmetatable({}, {
		__index = function(_, name) return GetCvarValue(name) end,
		__newindex = function(_, name, value) SetCvarValue(name, value) end,
	})
end

-- The text of a value in script syntax, so that running "x = " .. text gives
-- the value back: tables with their keys sorted (numbers first, then text),
-- strings quoted with %q, numbers with nine significant digits (whole
-- numbers in full). Functions and other values that cannot be written are
-- left out; a table met again inside itself is an error.
function sys.tostring(value)
	local out = {}
	local open = {}
	local reserved = {
		["and"] = true, ["break"] = true, ["do"] = true, ["else"] = true, ["elseif"] = true, ["end"] = true,
		["false"] = true, ["for"] = true, ["function"] = true, ["if"] = true, ["in"] = true, ["local"] = true,
		["nil"] = true, ["not"] = true, ["or"] = true, ["repeat"] = true, ["return"] = true, ["then"] = true,
		["true"] = true, ["until"] = true, ["while"] = true,
	}
	local function keyOrder(a, b)
		local ta, tb = type(a), type(b)
		if ta ~= tb then
			if ta == "number" then return true end
			if tb == "number" then return false end
			return ta < tb
		end
		if ta == "number" or ta == "string" then return a < b end
		return tostring(a) < tostring(b)
	end
	local function number(v)
		if v ~= v then return "0/0" end
		if v == math.huge then return "1/0" end
		if v == -math.huge then return "-1/0" end
		if math.floor(v) == v and math.abs(v) < 1e15 then return string.format("%d", v) end
		return string.format("%.9g", v)
	end
	local function writable(v)
		local t = type(v)
		return t == "number" or t == "string" or t == "boolean" or t == "table"
	end
	local function write(v, indent)
		local t = type(v)
		if t == "number" then
			out[#out + 1] = number(v)
		elseif t == "string" then
			out[#out + 1] = string.format("%q", v)
		elseif t == "boolean" then
			out[#out + 1] = v and "true" or "false"
		elseif t == "table" then
			if open[v] then error("sys.tostring: a table contains itself") end
			open[v] = true
			local keys = {}
			for k, item in pairs(v) do
				local kt = type(k)
				if (kt == "number" or kt == "string" or kt == "boolean") and writable(item) then
					keys[#keys + 1] = k
				end
			end
			table.sort(keys, keyOrder)
			if #keys == 0 then
				out[#out + 1] = "{}"
			else
				local inner = indent .. "\t"
				out[#out + 1] = "{\n"
				for _, k in ipairs(keys) do
					out[#out + 1] = inner
					if type(k) == "string" and string.find(k, "^[%a_][%w_]*$") and not reserved[k] then
						out[#out + 1] = k
					elseif type(k) == "number" then
						out[#out + 1] = "[" .. number(k) .. "]"
					elseif type(k) == "boolean" then
						out[#out + 1] = k and "[true]" or "[false]"
					else
						out[#out + 1] = "[" .. string.format("%q", k) .. "]"
					end
					out[#out + 1] = " = "
					write(v[k], inner)
					out[#out + 1] = ",\n"
				end
				out[#out + 1] = indent .. "}"
			end
			open[v] = nil
		else
			out[#out + 1] = "nil"
		end
	end
	write(value, "")
	return table.concat(out)
end

-- A deep copy of a value: tables are copied with every nested table (a
-- table met twice is copied once, so shared and self-holding tables keep
-- their shape); a readable metatable is shared. Other values come back as
-- they are.
function sys.new(value)
	if type(value) ~= "table" then return value end
	local copies = {}
	local function copy(t)
		if copies[t] then return copies[t] end
		local out = {}
		copies[t] = out
		for k, v in pairs(t) do
			if type(k) == "table" then k = copy(k) end
			if type(v) == "table" then v = copy(v) end
			out[k] = v
		end
		local meta = getmetatable(t)
		if type(meta) == "table" then setmetatable(out, meta) end
		return out
	end
	return copy(value)
end

-- Copies every pair of source into target, merging into target's own table
-- where both values are tables; returns target.
function sys.mergeTable(target, source)
	for k, v in pairs(source) do
		if type(v) == "table" and type(target[k]) == "table" then
			sys.mergeTable(target[k], v)
		else
			target[k] = v
		end
	end
	return target
end

-- The vehicles' motor sound descriptions.
SystemExecFile("GameData/motor_sounds.lua")

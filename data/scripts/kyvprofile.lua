-- The default player profile: a fresh profile starts as a copy of this table
-- (made with sys.new). The game's scripts add what they keep (career
-- progress, unlocked items) as they go; the engine stores the volume cvars
-- under cvar_settings whenever a profile is written.

default_profile = {
	settings = {
		difficulty = 1,
		invert_mouse = false,
		vibration = true,
		subtitles = true,
	},
	career = {},
}

-- Profile: what the engine asks of the current player's profile.
--
-- Career statistics (totals, records, the counters behind achievements) are
-- kept in the current profile's table, so they are saved with it: the
-- overall ones under stats[key], the per-vehicle ones under
-- stats_by_vehicle[vehicle definition][key]. The overall statistics of the
-- level being played are kept as well in Profile.cur_level, which
-- StatCurLevelResetAll empties when a new level loads. Values are numbers; a
-- call with a key that is no string or a value that is no number does
-- nothing.
Profile = {
	cur_level = {},
	Career = {},
	-- The table stood in for the profile while no profile record exists.
	detached = {},
}

-- The current profile's table.
local function CurrentProfile()
	if type(GetProfileTable) == "function" then
		local profile = GetProfileTable(0)
		if type(profile) == "table" then return profile end
	end
	return Profile.detached
end

-- A sub-table of t, made when missing.
local function Sub(t, name)
	if type(t[name]) ~= "table" then t[name] = {} end
	return t[name]
end

-- The tables a statistic is written to: the overall one and the level's,
-- or the vehicle's alone.
local function StatTables(vehicleDef)
	local profile = CurrentProfile()
	if type(vehicleDef) == "string" and vehicleDef ~= "" then
		return Sub(Sub(profile, "stats_by_vehicle"), vehicleDef)
	end
	return Sub(profile, "stats"), Profile.cur_level
end

local function Valid(key, value)
	return type(key) == "string" and type(value) == "number" and value == value
end

-- The achievements career statistics unlock: the first game played to its
-- end, the first lap timed, the first win (GameData/Achievements.lua names
-- them).
local achievementOfStat = {
	gameplay_total = "demo_first",
	gameplay_win_total = "demo_win",
}
local achievementOfStatPrefix = {
	{ prefix = "min_lap_time_level_", name = "demo_lap" },
}

local function UnlockAchievementOf(key)
	if type(Steam_UnlockAchievement) ~= "function" then return end
	local name = achievementOfStat[key]
	if not name then
		for _, entry in ipairs(achievementOfStatPrefix) do
			if string.sub(key, 1, #entry.prefix) == entry.prefix then name = entry.name break end
		end
	end
	if name then Steam_UnlockAchievement(name) end
end

-- Stores update(old value or nil, value) under key in every table.
local function Update(key, value, vehicleDef, update)
	if not Valid(key, value) then return end
	local overall, level = StatTables(vehicleDef)
	overall[key] = update(overall[key], value)
	if level then level[key] = update(level[key], value) end
	if vehicleDef == nil or vehicleDef == "" then UnlockAchievementOf(key) end
end

local function Sum(old, value) return (old or 0) + value end
local function Replace(old, value) return value end
local function Larger(old, value)
	if old == nil or value > old then return value end
	return old
end
local function Smaller(old, value)
	if old == nil or value < old then return value end
	return old
end

function Profile:StatAdd(key, value, vehicleDef) Update(key, value, vehicleDef, Sum) end
function Profile:StatSet(key, value, vehicleDef) Update(key, value, vehicleDef, Replace) end
function Profile:StatSetIfMax(key, value, vehicleDef) Update(key, value, vehicleDef, Larger) end
function Profile:StatSetIfMin(key, value, vehicleDef) Update(key, value, vehicleDef, Smaller) end

-- The stored value, nil when there is none.
function Profile:StatGet(key, vehicleDef)
	if type(key) ~= "string" then return nil end
	return (StatTables(vehicleDef))[key]
end

-- The statistics of the current level start again.
function Profile:StatCurLevelResetAll()
	self.cur_level = {}
end

-- A career event was finished: counted under career.finished[event].
function Profile.Career:OnFinishLevel(event)
	if type(event) ~= "string" or event == "" then return end
	local finished = Sub(Sub(CurrentProfile(), "career"), "finished")
	finished[event] = (finished[event] or 0) + 1
end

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

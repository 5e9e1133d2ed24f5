-- The start screen, the loading window and the effect preview window
-- (group APP_START; ui\objects\start.txt builds them). Descriptions follow
-- the rules written at the top of windows.lua.
--
-- The start screen: a flat backdrop over the whole screen fading in, the
-- title over the menu glow, and two entries, "Start demo" and "Quit". The
-- selected entry holds the keyboard focus, so it shows its focused
-- appearance: the selection bar behind its text. Up and Down (pad d-pad,
-- joystick hat) move the selection; Enter (pad A, joystick button 1)
-- chooses it. While the start screen shows, the UI wants the input.

local Window = UI.sys.Window

-- Key codes of the input bindings.
local KEY_ENTER = 13
local KEY_UP = 38
local KEY_DOWN = 40
local PAD_UP = 231          -- the first pad's d-pad
local PAD_DOWN = 232
local PAD_A = 243
local PAD1_UP = 247         -- the second pad's (its own callbacks)
local PAD1_DOWN = 248
local PAD1_A = 259
local JOY_BUTTON_1 = 295    -- plain joystick
local JOY_HAT_UP = 327
local JOY_HAT_DOWN = 328

-- What a key does on the start screen: -1 / 1 move the selection, 0 chooses.
local MENU_KEYS = {
	[KEY_UP] = -1, [KEY_DOWN] = 1, [KEY_ENTER] = 0,
	[PAD_UP] = -1, [PAD_DOWN] = 1, [PAD_A] = 0,
	[PAD1_UP] = -1, [PAD1_DOWN] = 1, [PAD1_A] = 0,
	[JOY_HAT_UP] = -1, [JOY_HAT_DOWN] = 1, [JOY_BUTTON_1] = 0,
}

-- The level "Start demo" loads.
local DEMO_LEVEL = "demo"

-- The screen's colours (ARGB).
local BACKDROP = 0xFF1E2A44  -- (30, 42, 68)
local BAR = 0xFFC87828       -- (200, 120, 40)

-- A centred text layer.
local function Text(rect, text, pattern, colour)
	return { layerType = 8, rect = rect, text = text, font = { patternName = pattern }, formatFlags = 0x22,
		color = colour }
end

-- A flat colour field: the white texture tinted.
local function Field(rect, colour)
	return { layerType = 1, texture = "white", rect = rect, color = colour }
end

-- An entry of w x h pixels: the selection bar under its text. The bar is
-- hidden in the normal appearance and shown in the focused one; the other
-- appearances borrow the normal text layer (a layer index keeps one type
-- over the appearances).
local function Entry(name, rect, order, text, w, h)
	local hiddenBar = Field(Quat(0, 0, w, h), BAR)
	hiddenBar.visible = false
	return Window({
		className = "Wnd",
		props = { name = name, rect = rect, style = 0x2000, activationOrder = order },
		layers = {
			WA_NORMAL = { hiddenBar, Text(Quat(0, 0, w, h), text, "title", "^white") },
			WA_FOCUSED = { Field(Quat(0, 0, w, h), BAR) },
			WA_GRAYED = { hiddenBar, Text(Quat(0, 0, w, h), text, "title", "^text_grayed") },
		},
	})
end

UI.StartScreen = Window({
	className = "Wnd",
	stretch = true,
	props = { name = "StartScreen", rect = "0 0 1280 960", style = 0x224, onShowAnimation = "fadeIn" },
	layers = { Field(Quat(0, 0, 1280, 960), BACKDROP) },
	children = { "UI.StartScreen_Title", "UI.StartScreen_Entries" },
})

-- The backdrop fades in over 0.3 seconds each time the screen shows.
UI.StartScreen.animations = {
	fadeIn = {
		length = 0.3,
		paramInfo = { alpha = { type = 8, layer = 0, appearance = 0 } },
		keys = { { time = 0, alpha = 0 }, { time = 1, alpha = 255 } },
	},
}

-- The title line over the menu glow. The glow's sprites are placed in
-- screen pixels, so the window covers the screen and lets the mouse through;
-- it takes every new frame, which plays the glow.
UI.StartScreen_Title = Window({
	className = "Wnd",
	props = { name = "Title", rect = "0 0 1280 960", style = 0x16 },
	layers = {
		{ layerType = 64, rect = Quat(0, 0, 1280, 960), main = true,
			effects = { { defName = "menu_glow", defaultAnimation = "pulse" } } },
		Text(Quat(240, 400, 800, 160), "^STR_GAME_TITLE", "title", "^white"),
	},
})

UI.StartScreen_Entries = Window({
	className = "Wnd",
	props = { name = "Entries", rect = "440 620 400 180", style = 0x24, defaultChild = "Start" },
	props_9x16 = { rect = "440 460 400 180" },
	children = { "UI.StartScreen_Start", "UI.StartScreen_Quit" },
})

UI.StartScreen_Start = Entry("Start", "0 0 400 80", 0, "^STR_START_DEMO", 400, 80)
UI.StartScreen_Quit = Entry("Quit", "0 100 400 80", 1, "^STR_START_SCREEN_QUIT", 400, 80)

-- The entries in menu order and what choosing each runs on the console.
UI.StartScreen.entries = {
	{ table = "StartScreen_Start", command = "map " .. DEMO_LEVEL },
	{ table = "StartScreen_Quit", command = "quit" },
}
UI.StartScreen.selected = 1

function UI.StartScreen:F_Init()
	ScriptPrint("UI: start screen built, " .. UI.sys.CountWindows("UI.StartScreen") .. " windows")
	return true
end

-- Gives the selected entry the focus (its bar shows).
function UI.StartScreen:Select(index)
	local count = #self.entries
	self.selected = (index - 1) % count + 1
	local handle = UI.sys.HandleOf(UI[self.entries[self.selected].table])
	if handle ~= nil then UI.sys.CallManager("SetKeyboardFocus", handle) end
end

-- Runs the selected entry's command. The screen goes first: the command may
-- load a level.
function UI.StartScreen:Choose()
	local entry = self.entries[self.selected]
	if entry == nil then return end
	if entry.command ~= "quit" then UI.HideStartScreen() end
	RuleConsole(entry.command)
end

-- A menu key: true when it was one.
function UI.StartScreen:OnMenuKey(key)
	local action = MENU_KEYS[key]
	if action == nil or not UI.startScreenShown then return false end
	if action == 0 then
		self:Choose()
	else
		self:Select(self.selected + action)
	end
	return true
end

function UI.StartScreen:F_OnKeyboardKeyDown(key, target)
	return self:OnMenuKey(key)
end

function UI.StartScreen:F_OnJoystickKeyDown(key, target, device)
	return self:OnMenuKey(key)
end

function UI.StartScreen:F_OnJoystickKeyDown_1(key, target, device)
	return self:OnMenuKey(key)
end

-- The loading window: a plain screen with one line while a level loads
-- (game event 50004: 1 shown, 0 hidden).
UI.LoadingWnd = Window({
	className = "Wnd",
	stretch = true,
	props = { name = "Loading", rect = "0 0 1280 960", style = 0x4 },
	layers = {
		Field(Quat(0, 0, 1280, 960), BACKDROP),
		Text(Quat(240, 640, 800, 120), "^STR_LOADING", "title", "^white"),
	},
})

function UI.LoadingWnd:F_Init()
	local handle = UI.sys.HandleOf(self)
	if handle ~= nil and UI.EV_LOADING_SCREEN ~= nil then
		UI.sys.CallManager("SubscribeUiObjOnEvent", handle, UI.EV_LOADING_SCREEN)
	end
	return true
end

function UI.LoadingWnd:F_OnEventLoadingScreen(sender, shown)
	if shown == 1 then
		UI.sys.ShowWindowOf(self)
	else
		UI.sys.HideWindowOf(self)
	end
end

-- The window the "-ui" preview shows: its effect layer receives the effect.
UI.EffectPreviewWnd = Window({
	className = "Wnd",
	stretch = true,
	props = { name = "EffectPreview", rect = "0 0 1280 960", style = 0x14 },
	layers = { { layerType = 64, rect = Quat(0, 0, 1280, 960), main = true } },
})

-- The game's calls.

function UI.ShowStartScreen()
	UI.currentState = UI.states.START_SCREEN
	UI.startScreenShown = UI.sys.ShowWindowOf(UI.StartScreen)
	UI.StartScreen:Select(1)
end

function UI.HideStartScreen()
	UI.startScreenShown = false
	UI.sys.HideWindowOf(UI.StartScreen)
end

function UI.HideAllWindows()
	UI.startScreenShown = false
	UI.sys.CallManager("HideAllWindows")
end

function UI:LoadDataForLevel(levelPath)
	self.currentState = self.states.IN_GAME
	UI.HideStartScreen()
end

-- The UI wants the input while the start screen shows.
function UI:NeedInput()
	return UI.startScreenShown == true
end

-- The start screen, the loading window and the effect preview window
-- (group APP_START; ui\objects\start.txt builds them). Descriptions follow
-- the rules written at the top of windows.lua.
--
-- The start screen is the main menu: a flat backdrop over the whole screen
-- fading in, the title over the menu glow, and three buttons, "Start demo",
-- "Options" and "Quit". The selected entry holds the keyboard focus, so it
-- shows its focused appearance. Up and Down (pad d-pad, joystick hat) move
-- the selection; Enter (pad A, joystick button 1) or a click chooses it.
-- While the start screen shows, the UI wants the input.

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

local Text = UI.sys.Text
local Field = UI.sys.Field

-- An entry: a push button of 200 x 40 virtual units at (0, top) in the
-- entries window; a click chooses it.
local function Entry(index, name, top, text)
	local t = UI.sys.Button(name, "0 " .. top .. " 200 40", index - 1, text, 200, 40)
	t.onClick = function()
		UI.StartScreen:Select(index)
		UI.StartScreen:Choose()
	end
	return t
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
		Text(Quat(240, 220, 800, 160), "^STR_GAME_TITLE", "title", "^white"),
	},
})

-- The entries' column: "Start demo" at (412, 330), "Options" at (412, 390)
-- and "Quit" at (412, 450), 200 x 40 each, in virtual units.
UI.StartScreen_Entries = Window({
	className = "Wnd",
	props = { name = "Entries", rectAbs = "412 330 200 160", style = 0x24, defaultChild = "Start" },
	children = { "UI.StartScreen_Start", "UI.StartScreen_Options", "UI.StartScreen_Quit" },
})

UI.StartScreen_Start = Entry(1, "Start", 0, "^STR_START_DEMO")
UI.StartScreen_Options = Entry(2, "Options", 60, "^STR_START_SCREEN_OPTIONS")
UI.StartScreen_Quit = Entry(3, "Quit", 120, "^STR_START_SCREEN_QUIT")

-- The entries in menu order and what choosing each does: a console command
-- or a function.
UI.StartScreen.entries = {
	{ table = "StartScreen_Start", command = "map " .. DEMO_LEVEL },
	{ table = "StartScreen_Options", action = function() UI.OptionsPanel:Show() end },
	{ table = "StartScreen_Quit", command = "quit" },
}
UI.StartScreen.selected = 1

function UI.StartScreen:F_Init()
	ScriptPrint("UI: start screen built, " .. UI.sys.CountWindows("UI.StartScreen") .. " windows")
	return true
end

-- Shows the screen with the focus on its first entry.
function UI.StartScreen:Show()
	UI.startScreenShown = UI.sys.ShowWindowOf(self)
	self:Select(1)
end

-- Gives the selected entry the focus (its focused look shows).
function UI.StartScreen:Select(index)
	local count = #self.entries
	self.selected = (index - 1) % count + 1
	local handle = UI.sys.HandleOf(UI[self.entries[self.selected].table])
	if handle ~= nil then UI.sys.CallManager("SetKeyboardFocus", handle) end
end

-- Runs the selected entry. The screen goes first when the command may load
-- a level.
function UI.StartScreen:Choose()
	local entry = self.entries[self.selected]
	if entry == nil then return end
	if entry.action ~= nil then
		entry.action()
		return
	end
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

-- The options panel over the start screen: check boxes for the grass and
-- the shadows and the chase camera's preset as a radio group, each bound to
-- its setting; "Back" (or Escape) closes it.
UI.OptionsPanel = UI.sys.MakeMenu(Window({
	className = "Wnd",
	props = { name = "OptionsPanel", rectAbs = "262 184 500 400", style = 0x1824, defaultChild = "Grass" },
	layers = { { layerType = 1, texture = "white", rectAbs = Quat(0, 0, 500, 400), color = "^options_fill" } },
	children = { "UI.OptionsPanel_Title", "UI.OptionsPanel_Grass", "UI.OptionsPanel_Shadows",
		"UI.OptionsPanel_Camera", "UI.OptionsPanel_CameraNear", "UI.OptionsPanel_CameraFar", "UI.OptionsPanel_Back" },
}))

UI.OptionsPanel_Title = UI.sys.Caption("Title", "0 16 500 50", "^STR_OPTIONS_TITLE", "^text_title")
UI.OptionsPanel_Camera = UI.sys.Caption("Camera", "40 196 420 36", "^STR_OPTION_CAMERA", "^text_entry", 0x21)

UI.OptionsPanel.onBack = function() UI.OptionsPanel:Hide() end

-- The check box style: the mouse toggles a box on release, Enter, space and
-- the pad's OK key on the press (the release of the key that opened the
-- panel must not toggle its first box).
local CHECK_STYLE = "CHS_CHECK_ON_MOUSE_UP CHS_CHECK_ON_SPACE_DOWN CHS_CHECK_ON_ENTER_DOWN CHS_CHECK_ON_JOY_OK_DOWN"
-- The radio group of the chase camera's presets.
local CAMERA_GROUP = 1

-- A check box bound to a setting: checked sets it to on, unchecked to off.
local function SettingBox(name, top, order, text, cvar, on, off)
	local t = Window({
		className = "CheckButtonWnd",
		props = { name = name, rectAbs = "40 " .. top .. " 420 40", style = 0x2040, activationOrder = order,
			btnStyle = UI.sys.BUTTON_STYLE, checkStyle = CHECK_STYLE, clickSound = "click", selectSound = "focus" },
		layers = UI.sys.CheckLayers(text, 420, 40),
		sounds = UI.sys.BUTTON_SOUNDS,
	})
	function t:Sync()
		if self.w ~= nil then self.w:Check(GetCvarValue(cvar) ~= off, -1) end
	end
	function t:F_OnCheckStateChanged(reason)
		self.w:OnCheckStateChanged(reason)
		if reason ~= -1 then SetCvarValue(cvar, self.w:IsChecked() and on or off) end
	end
	return t
end

-- A radio button of the camera group choosing a preset.
local function PresetRadio(name, left, order, text, preset)
	local t = Window({
		className = "RadioButtonWnd",
		props = { name = name, rectAbs = left .. " 236 200 40", style = 0x2040, activationOrder = order,
			btnStyle = UI.sys.BUTTON_STYLE, checkStyle = CHECK_STYLE, group = CAMERA_GROUP, clickSound = "click",
			selectSound = "focus" },
		layers = UI.sys.CheckLayers(text, 200, 40),
		sounds = UI.sys.BUTTON_SOUNDS,
	})
	function t:Sync()
		if self.w ~= nil then self.w:Check(GetCvarValue("cam_vehPreset") == preset, -1) end
	end
	function t:F_OnCheckStateChanged(reason)
		self.w:OnCheckStateChanged(reason)
		if reason ~= -1 and self.w:IsChecked() then SetCvarValue("cam_vehPreset", preset) end
	end
	return t
end

UI.OptionsPanel_Grass = SettingBox("Grass", 90, 0, "^STR_OPTION_GRASS", "g_drawGrass", 1, 0)
UI.OptionsPanel_Shadows = SettingBox("Shadows", 140, 1, "^STR_OPTION_SHADOWS", "g_drawShadows", 2, 0)
UI.OptionsPanel_CameraNear = PresetRadio("CameraNear", 40, 2, "^STR_OPTION_CAMERA_NEAR", 1)
UI.OptionsPanel_CameraFar = PresetRadio("CameraFar", 260, 3, "^STR_OPTION_CAMERA_FAR", 2)
UI.OptionsPanel_Back = UI.sys.Button("Back", "150 320 200 40", 4, "^STR_OPTIONS_BACK", 200, 40,
	function() UI.OptionsPanel:Hide() end)

-- Shows the panel with the boxes set from the settings.
function UI.OptionsPanel:Show()
	for _, path in ipairs(self.childTables or {}) do
		local child = UI.sys.TableByPath(path)
		if child ~= nil and child.Sync ~= nil then child:Sync() end
	end
	if UI.sys.ShowWindowOf(self) then UI.sys.FocusWindowOf(self) end
end

-- Back to the start screen's entries.
function UI.OptionsPanel:Hide()
	UI.sys.HideWindowOf(self)
	if UI.startScreenShown then UI.StartScreen:Select(UI.StartScreen.selected) end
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

-- The start screen goes when a level loads; the options panel with it.
function UI.HideStartScreen()
	UI.startScreenShown = false
	UI.sys.HideWindowOf(UI.OptionsPanel)
	UI.sys.HideWindowOf(UI.StartScreen)
end

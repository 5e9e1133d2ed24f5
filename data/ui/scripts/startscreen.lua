-- The start screen, the loading window and the effect preview window
-- (group APP_START; ui\objects\start.txt builds them). Descriptions follow
-- the rules written at the top of windows.lua.
--
-- The start screen is the main menu: a flat backdrop over the whole screen
-- fading in, the title over the menu glow, and six buttons, "Start demo"
-- (a free drive on the demo level), "Options", "Quit", "Profile", "Credits"
-- and "Race" (a race on the demo level against computer drivers). The
-- selected entry holds the keyboard focus, so it shows its focused
-- appearance. Up and Down (pad d-pad, joystick hat) move the selection and
-- wrap round (Up from the first entry reaches "Race"); Enter (pad A,
-- joystick button 1) or a click chooses it. While the start screen shows,
-- the UI wants the input.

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

-- The level "Start demo" loads, and the mode "Race" plays on it (with the
-- number of computer drivers and laps of sv_numBots and sv_lapCount).
local DEMO_LEVEL = "demo"
local RACE_MODE = "Offroad_Race"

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

-- The entries' column: "Start demo" at (412, 330), "Options" at (412, 390),
-- "Quit" at (412, 450), "Profile" at (412, 510), "Credits" at (412, 570)
-- and "Race" at (412, 630), 200 x 40 each, in virtual units; the keys go
-- down the column in that order.
UI.StartScreen_Entries = Window({
	className = "Wnd",
	props = { name = "Entries", rectAbs = "412 330 200 340", style = 0x24, defaultChild = "Start" },
	children = { "UI.StartScreen_Start", "UI.StartScreen_Options", "UI.StartScreen_Quit", "UI.StartScreen_Profile",
		"UI.StartScreen_Credits", "UI.StartScreen_Race" },
})

UI.StartScreen_Start = Entry(1, "Start", 0, "^STR_START_DEMO")
UI.StartScreen_Options = Entry(2, "Options", 60, "^STR_START_SCREEN_OPTIONS")
UI.StartScreen_Quit = Entry(3, "Quit", 120, "^STR_START_SCREEN_QUIT")
UI.StartScreen_Profile = Entry(4, "Profile", 180, "^STR_START_SCREEN_PROFILE")
UI.StartScreen_Credits = Entry(5, "Credits", 240, "^STR_START_SCREEN_CREDITS")
UI.StartScreen_Race = Entry(6, "Race", 300, "^STR_START_RACE")

-- The entries in menu order and what choosing each does: a console command
-- or a function.
UI.StartScreen.entries = {
	{ table = "StartScreen_Start", command = "map " .. DEMO_LEVEL },
	{ table = "StartScreen_Options", action = function() UI.OptionsPanel:Show() end },
	{ table = "StartScreen_Quit", command = "quit" },
	{ table = "StartScreen_Profile", action = function() UI.ProfilePanel:Show() end },
	{ table = "StartScreen_Credits", action = function() UI.CreditsPanel:Show() end },
	{ table = "StartScreen_Race", command = "game " .. DEMO_LEVEL .. " " .. RACE_MODE },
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

-- Behind the volume slider a gradient from dark to the thumb's colour runs
-- along its track: a vertex stream layer of one quad (panel units; the
-- layer adds the panel's place) in the dark colour, whose right corners
-- (vertices 1 and 2: top right, bottom right) take the light one once the
-- panel is built. The layer's own rectangle only has to be on screen (a
-- window skips a layer whose rectangle is empty).
local GRADIENT_FROM = 0xFF202438
local GRADIENT_TO = 0xFFC8D0F0

local function Gradient(left, top, w, h)
	return { layerType = 16, texture = "white", rectAbs = Quat(left, top, w, h),
		quads = { { rectAbs = Quat(left, top, w, h), color = GRADIENT_FROM } } }
end

-- The options panel over the start screen: in the left column check boxes
-- for the grass and the shadows, the chase camera's preset as a radio group,
-- the master volume as a slider and the language as a combo box; in the
-- right column the display modes as a list with a scroll bar and the levels
-- as a list of cards. Each is bound to its setting; "Back" (or Escape)
-- closes the panel. Up and Down move the focus from control to control,
-- except inside a list, where they move the selection until its first or
-- last item.
UI.OptionsPanel = UI.sys.MakeMenu(Window({
	className = "Wnd",
	props = { name = "OptionsPanel", rectAbs = "112 64 800 640", style = 0x1824, defaultChild = "Grass" },
	layers = { { layerType = 1, texture = "white", rectAbs = Quat(0, 0, 800, 640), color = "^options_fill" },
		Gradient(220, 296, 240, 36) },
	children = { "UI.OptionsPanel_Title", "UI.OptionsPanel_Grass", "UI.OptionsPanel_Shadows",
		"UI.OptionsPanel_Camera", "UI.OptionsPanel_CameraNear", "UI.OptionsPanel_CameraFar",
		"UI.OptionsPanel_VolumeCaption", "UI.OptionsPanel_Volume", "UI.OptionsPanel_LanguageCaption",
		"UI.OptionsPanel_Language", "UI.OptionsPanel_ModesCaption", "UI.OptionsPanel_Modes",
		"UI.OptionsPanel_LevelsCaption", "UI.OptionsPanel_Levels", "UI.OptionsPanel_Back" },
}))

UI.OptionsPanel_Title = UI.sys.Caption("Title", "0 16 800 50", "^STR_OPTIONS_TITLE", "^text_title")
UI.OptionsPanel_Camera = UI.sys.Caption("Camera", "40 196 420 36", "^STR_OPTION_CAMERA", "^text_entry", 0x21)
UI.OptionsPanel_VolumeCaption = UI.sys.Caption("VolumeCaption", "40 296 170 36", "^STR_OPTION_VOLUME",
	"^text_entry", 0x21)
UI.OptionsPanel_LanguageCaption = UI.sys.Caption("LanguageCaption", "40 350 170 36", "^STR_OPTION_LANGUAGE",
	"^text_entry", 0x21)
UI.OptionsPanel_ModesCaption = UI.sys.Caption("ModesCaption", "500 90 260 36", "^STR_OPTION_DISPLAY_MODE",
	"^text_entry", 0x21)
UI.OptionsPanel_LevelsCaption = UI.sys.Caption("LevelsCaption", "500 320 260 36", "^STR_OPTION_LEVELS",
	"^text_entry", 0x21)

UI.OptionsPanel.onBack = function() UI.OptionsPanel:Hide() end

function UI.OptionsPanel:F_Init()
	local stream = self.w:GetVertexStream(1, 0)
	if stream ~= nil then
		stream:SetColor(1, GRADIENT_TO)
		stream:SetColor(2, GRADIENT_TO)
	end
	return true
end

-- The check box style: the mouse toggles a box on release, Enter, space and
-- the pad's OK key on the press (the release of the key that opened the
-- panel must not toggle its first box).
local CHECK_STYLE = "CHS_CHECK_ON_MOUSE_UP CHS_CHECK_ON_SPACE_DOWN CHS_CHECK_ON_ENTER_DOWN CHS_CHECK_ON_JOY_OK_DOWN"
-- The radio group of the chase camera's presets.
local CAMERA_GROUP = 1

-- A check box bound to a setting: checked sets it to on, unchecked to off.
local function SettingBox(name, top, order, text, cvar, on, off, tip)
	local t = Window({
		className = "CheckButtonWnd",
		props = { name = name, rectAbs = "40 " .. top .. " 420 40", style = 0x2040, activationOrder = order,
			btnStyle = UI.sys.BUTTON_STYLE, checkStyle = CHECK_STYLE, clickSound = "click", selectSound = "focus",
			tooltip = tip },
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
			selectSound = "focus", tooltip = "^STR_TIP_CAMERA" },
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

UI.OptionsPanel_Grass = SettingBox("Grass", 90, 0, "^STR_OPTION_GRASS", "g_drawGrass", 1, 0, "^STR_TIP_GRASS")
UI.OptionsPanel_Shadows = SettingBox("Shadows", 140, 1, "^STR_OPTION_SHADOWS", "g_drawShadows", 2, 0,
	"^STR_TIP_SHADOWS")
UI.OptionsPanel_CameraNear = PresetRadio("CameraNear", 40, 2, "^STR_OPTION_CAMERA_NEAR", 1)
UI.OptionsPanel_CameraFar = PresetRadio("CameraFar", 260, 3, "^STR_OPTION_CAMERA_FAR", 2)
UI.OptionsPanel_Back = UI.sys.Button("Back", "300 580 200 40", 8, "^STR_OPTIONS_BACK", 200, 40,
	function() UI.OptionsPanel:Hide() end)

-- UI events the controls answer.
local EV_LIST_ITEM_ACTIVATED = 25
local EV_COMBO_ITEM_ACTIVATED = 27
local EV_SLIDER_CHANGE = 28

-- Key codes the controls read.
local KEY_SPACE = 32
local KEY_PAGE_UP = 33
local KEY_PAGE_DOWN = 34
local KEY_LEFT = 37
local KEY_RIGHT = 39

-- Colours of the controls (ARGB).
local TRACK = 0xFF202438
local THUMB = 0xFFC8D0F0
local LIST_FILL = 0xFF282C44
local ITEM_SELECTED = 0xFF5070B0
local ITEM_HOVERED = 0xFF404870
local ITEM_SELECTED_HOVERED = 0xFF6080C0

-- A flat field of w x h virtual units.
local function Fill(w, h, colour)
	return { layerType = 1, texture = "white", rectAbs = Quat(0, 0, w, h), color = colour }
end

-- A text layer of w x h virtual units at (left, 0), text left-aligned.
local function Line(left, w, h, text)
	return { layerType = 8, rectAbs = Quat(left, 0, w, h), text = text, font = { patternName = "text" },
		formatFlags = 0x21, color = "^text_entry" }
end

-- A plain part of a control: rect "left top w h" in virtual units, drawn
-- as a field of colour (none when colour is nil).
local function Part(name, rect, colour, style)
	local w, h = string.match(rect, "^%S+ %S+ (%S+) (%S+)$")
	return Window({
		className = "Wnd",
		props = { name = name, rectAbs = rect, style = style or 0 },
		layers = colour and { Fill(tonumber(w), tonumber(h), colour) } or nil,
	})
end

-- A step button of a scroll bar or slider: a square of the button atlas.
local function StepButton(name, rect, size)
	return Window({
		className = "ButtonWnd",
		props = { name = name, rectAbs = rect, style = 0x2004 },
		layers = {
			BA_NORMAL = { { layerType = 1, texture = "button_normal", rectAbs = Quat(0, 0, size, size) } },
			BA_PRESSED = { { layerType = 1, texture = "button_pressed", rectAbs = Quat(0, 0, size, size) } },
			BA_GRAYED = { { layerType = 1, texture = "button_grayed", rectAbs = Quat(0, 0, size, size) } },
		},
	})
end

-- Subscribes the window of a window table to a UI event.
local function Subscribe(t, event)
	local handle = UI.sys.HandleOf(t)
	if handle ~= nil then UI.sys.CallManager("SubscribeUiObjOnEvent", handle, event) end
end

-- The master volume: a horizontal slider over [0, 1] of s_masterVolume.
-- Left and Right step by 0.05, Page Up and Page Down by 0.25; the thumb
-- can be dragged and the buttons and the track clicked.
UI.OptionsPanel_Volume = Window({
	className = "SliderWnd",
	props = { name = "Volume", rectAbs = "220 300 240 28", style = 0x40, activationOrder = 4,
		scrollStyle = "SWS_HORIZONTAL", tooltip = "^STR_TIP_VOLUME" },
	layers = { { layerType = 1, texture = "white", rectAbs = Quat(28, 10, 184, 8), color = TRACK } },
	children = { "UI.OptionsPanel_Volume_btnPrev", "UI.OptionsPanel_Volume_btnNext",
		"UI.OptionsPanel_Volume_pagePrev", "UI.OptionsPanel_Volume_pageNext", "UI.OptionsPanel_Volume_thumb" },
})
UI.OptionsPanel_Volume_btnPrev = StepButton("btnPrev", "0 0 28 28", 28)
UI.OptionsPanel_Volume_btnNext = StepButton("btnNext", "212 0 28 28", 28)
UI.OptionsPanel_Volume_pagePrev = Part("pagePrev", "28 0 80 28", nil, 0x4)
UI.OptionsPanel_Volume_pageNext = Part("pageNext", "128 0 84 28", nil, 0x4)
UI.OptionsPanel_Volume_thumb = Part("thumb", "108 0 20 28", THUMB, 0x4)

function UI.OptionsPanel_Volume:F_Init()
	Subscribe(self, EV_SLIDER_CHANGE)
	return true
end

function UI.OptionsPanel_Volume:Sync()
	if self.w == nil then return end
	self.w:SetRange(0, 1)
	self.w:SetStepSize(0.05)
	self.w:SetPageSize(0.25)
	self.w:SetFixedThumbSize(20)
	self.w:RecalcLayout()
	self.w:SetPos(GetCvarValue("s_masterVolume") or 0, -1)
end

-- Up and Down leave the slider for the next control.
function UI.OptionsPanel_Volume:F_OnKeyboardKeyDown(key, target)
	if key == KEY_UP or key == KEY_DOWN then return false end
	self.w:OnKeyboardKeyDown(key, target)
	return key == KEY_PAGE_UP or key == KEY_PAGE_DOWN or key == KEY_LEFT or key == KEY_RIGHT
end

function UI.OptionsPanel_Volume:F_OnEventSliderChange(sender, reason, new, old)
	if sender == UI.sys.HandleOf(self) and reason ~= -1 then SetCvarValue("s_masterVolume", new) end
end

-- A list's keys: Up and Down move its selection, and leave the list for the
-- panel's next control only at its first or last item; Enter and space
-- activate the selection.
local function ListKey(t, key, target)
	local before = t.w:GetSelectedItem()
	t.w:OnKeyboardKeyDown(key, target)
	if key == KEY_UP or key == KEY_DOWN then return t.w:GetSelectedItem() ~= before end
	return key == UI.sys.KEY_ENTER or key == KEY_SPACE
end

-- The layers of a string list of w x h virtual units: 0 its field, 1 where
-- the selection's backgrounds draw, 2 where the items' texts draw (in its
-- font, format and colour).
local function StringListLayers(w, h)
	return { Fill(w, h, LIST_FILL), Fill(w, h, LIST_FILL), Line(8, w - 16, h, "") }
end

-- Gives a string list its margins (its items 8 units in from the sides,
-- 4 from the top and bottom, 4 from the scroll bar) and its selection's
-- backgrounds.
local function StyleList(list)
	list:SetSpacing(8, 4, 8, 4, 0, 0, 0, 0, 4)
	list:SetItemsBgTexture("white", 4)
	list:SetItemsBgColor(ITEM_SELECTED, 1)
	list:SetItemsBgColor(ITEM_HOVERED, 2)
	list:SetItemsBgColor(ITEM_SELECTED_HOVERED, 3)
end

-- The display modes: every mode the display offers, "<width> x <height>";
-- activating one (Enter or a double click) switches to it through the
-- console's "resolution" (windowed or full screen as now). The scroll bar
-- is the list's child "scroll".
UI.OptionsPanel_Modes = Window({
	className = "StringList",
	props = { name = "Modes", rectAbs = "500 130 260 170", style = 0x40, activationOrder = 6,
		listStyle = "LS_VERTICAL", itemsLayer = 2, selectionLayer = 1, tooltip = "^STR_TIP_DISPLAY_MODE" },
	layers = StringListLayers(260, 170),
	children = { "UI.OptionsPanel_Modes_scroll" },
})
UI.OptionsPanel_Modes_scroll = Window({
	className = "ScrollWnd",
	props = { name = "scroll", rectAbs = "244 0 16 170", style = 0x4, scrollStyle = "SWS_VERTICAL" },
	layers = { Fill(16, 170, TRACK) },
	children = { "UI.OptionsPanel_Modes_scroll_btnPrev", "UI.OptionsPanel_Modes_scroll_btnNext",
		"UI.OptionsPanel_Modes_scroll_pagePrev", "UI.OptionsPanel_Modes_scroll_pageNext",
		"UI.OptionsPanel_Modes_scroll_thumb" },
})
UI.OptionsPanel_Modes_scroll_btnPrev = StepButton("btnPrev", "0 0 16 16", 16)
UI.OptionsPanel_Modes_scroll_btnNext = StepButton("btnNext", "0 154 16 16", 16)
UI.OptionsPanel_Modes_scroll_pagePrev = Part("pagePrev", "0 16 16 60", nil, 0x4)
UI.OptionsPanel_Modes_scroll_pageNext = Part("pageNext", "0 100 16 54", nil, 0x4)
UI.OptionsPanel_Modes_scroll_thumb = Part("thumb", "0 76 16 24", THUMB, 0x4)

function UI.OptionsPanel_Modes:F_Init()
	Subscribe(self, EV_LIST_ITEM_ACTIVATED)
	return true
end

-- Fills the list from the display's modes and selects the mode in force.
function UI.OptionsPanel_Modes:Sync()
	if self.w == nil then return end
	local list = self.w
	list:RemoveAllItems()
	self.modes = GetDisplayModes ~= nil and GetDisplayModes() or {}
	local width, height = GetCvarValue("r_width"), GetCvarValue("r_height")
	-- A display that lists no modes (a window on a virtual display) still
	-- offers the size in force.
	if #self.modes == 0 and width ~= nil and height ~= nil then self.modes = { { width = width, height = height } } end
	local current = -1
	for i, mode in ipairs(self.modes) do
		list:AddItem(string.format("%d x %d", mode.width, mode.height))
		if mode.width == width and mode.height == height then current = i - 1 end
	end
	StyleList(list)
	local bar = UI.sys.CallManager("GetUiObjByHandle", list:GetScrollHandle())
	if bar ~= nil then
		bar:SetFixedThumbSize(24)
		bar:RecalcLayout()
	end
	list:RecalcLayot()
	list:SelectItem(current, -1)
	if current >= 0 then list:SetTopItem(current) end
end

function UI.OptionsPanel_Modes:F_OnKeyboardKeyDown(key, target)
	return ListKey(self, key, target)
end

function UI.OptionsPanel_Modes:F_OnEventListItemActivated(sender, reason, index)
	if sender ~= UI.sys.HandleOf(self) then return end
	local mode = self.modes and self.modes[index + 1]
	if mode == nil then return end
	-- The switch rebuilds every window: it runs once this event is done.
	local command = string.format("resolution %d %d %d", mode.width, mode.height, GetCvarValue("r_fullscreen") or 0)
	UI.Defer(function() RuleConsole(command) end)
end

-- The languages the UI has texts for: the language's name, and how the
-- combo box shows it.
UI.LANGUAGES = {
	{ name = "ENGLISH", text = "English" },
	{ name = "GERMAN", text = "Deutsch" },
}

-- The language: a combo box of UI.LANGUAGES. Enter or space opens it, Up
-- and Down then move its selection, Enter chooses and Escape closes it;
-- the mouse opens it on the shown text or the drop button. The choice
-- applies once the combo's event is done (the UI is rebuilt in the new
-- language).
UI.OptionsPanel_Language = Window({
	className = "ComboBoxWnd",
	props = { name = "Language", rectAbs = "220 350 240 36", style = 0x40, activationOrder = 5,
		tooltip = "^STR_TIP_LANGUAGE" },
	children = { "UI.OptionsPanel_Language_demo", "UI.OptionsPanel_Language_dropBtn",
		"UI.OptionsPanel_Language_list" },
})
UI.OptionsPanel_Language_demo = Window({
	className = "Wnd",
	props = { name = "demo", rectAbs = "0 0 204 36", style = 0x4 },
	layers = { Fill(204, 36, LIST_FILL), Line(8, 188, 36, "") },
})
UI.OptionsPanel_Language_dropBtn = Window({
	className = "CheckButtonWnd",
	props = { name = "dropBtn", rectAbs = "204 0 36 36", style = 0x2004, checkStyle = "CHS_CHECK_ON_MOUSE_UP" },
	layers = {
		CBA_NORMAL_UNCHECKED = { { layerType = 1, texture = "button_normal", rectAbs = Quat(0, 0, 36, 36) } },
		CBA_NORMAL_CHECKED = { { layerType = 1, texture = "button_checked", rectAbs = Quat(0, 0, 36, 36) } },
	},
})
UI.OptionsPanel_Language_list = Window({
	className = "StringList",
	props = { name = "list", rectAbs = "0 38 240 60", style = 0x4, listStyle = "LS_VERTICAL LS_SELECT_BY_MOUSE_MOVE",
		itemsLayer = 2, selectionLayer = 1 },
	layers = StringListLayers(240, 60),
})

function UI.OptionsPanel_Language:F_Init()
	Subscribe(self, EV_COMBO_ITEM_ACTIVATED)
	return true
end

-- The language the UI shows now.
function UI.CurrentLanguage()
	local name = UI.sys.CallManager("GetLanguage")
	if (name == nil or name == "") and GetLanguage ~= nil then name = GetLanguage() end
	if name == nil or name == "" then name = "ENGLISH" end
	return name
end

-- Fills the combo box with the languages and shows the current one.
function UI.OptionsPanel_Language:Sync()
	if self.w == nil then return end
	local combo = self.w
	combo:Close()
	if combo:GetNumItems() == 0 then
		for _, language in ipairs(UI.LANGUAGES) do combo:AddItem(language.text) end
	end
	local list = UI.sys.CallManager("GetUiObjByHandle", combo:GetListHandle())
	if list ~= nil then StyleList(list) end
	combo:SetMinListHeight(30)
	combo:SetMaxListHeight(120)
	local current = UI.CurrentLanguage()
	for i, language in ipairs(UI.LANGUAGES) do
		if language.name == current then
			combo:SelectItem(i - 1, -1)
			combo:SetDemoText(language.text)
		end
	end
end

-- A window shown or hidden sends the focus to the root: while the box is
-- open, and once after it closed, the focus comes back to it each frame.
function UI.OptionsPanel_Language:HoldFocus()
	local handle = UI.sys.HandleOf(self)
	if handle == nil or not UI.optionsShown then return end
	if UI.sys.CallManager("GetKeyboardFocus") ~= handle then UI.sys.CallManager("SetKeyboardFocus", handle) end
	if self.w:IsOpen() or not self.closedOnce then
		self.closedOnce = not self.w:IsOpen()
		UI.Defer(function() self:HoldFocus() end)
	end
end

function UI.OptionsPanel_Language:F_OnKeyboardKeyDown(key, target)
	local combo = self.w
	if not combo:IsOpen() then
		if key == UI.sys.KEY_ENTER or key == KEY_SPACE then
			combo:Open()
			self.closedOnce = false
			UI.Defer(function() self:HoldFocus() end)
			return true
		end
		return false
	end
	local selected = combo:GetSelectedItem()
	if key == KEY_UP and selected > 0 then
		combo:SelectItem(selected - 1, 0)
	elseif key == KEY_DOWN and selected + 1 < combo:GetNumItems() then
		combo:SelectItem(selected + 1, 0)
	elseif (key == UI.sys.KEY_ENTER or key == KEY_SPACE) and selected >= 0 then
		combo:ActivateItem(selected, 0)
	elseif key == UI.sys.KEY_ESCAPE then
		combo:Close()
	end
	return true
end

function UI.OptionsPanel_Language:F_OnEventComboItemActivated(sender, reason, item)
	if sender ~= UI.sys.HandleOf(self) then return end
	local language = UI.LANGUAGES[item + 1]
	if language == nil or language.name == UI.CurrentLanguage() then return end
	UI.Defer(function() UI.SetLanguage(language.name) end)
end

-- The levels: one card per level (its picture and its title); activating a
-- card (Enter, or a click) loads its level. The cards are the children of
-- the list's box, made from UI.LEVELS.
UI.LEVELS = {
	{ level = DEMO_LEVEL, picture = "level_demo", title = "^STR_LEVEL_DEMO" },
}

local CARD_HEIGHT = 90

UI.OptionsPanel_Levels = Window({
	className = "WndList",
	props = { name = "Levels", rectAbs = "500 360 260 200", style = 0x40, activationOrder = 7,
		listStyle = "LS_VERTICAL LS_ACTIVATE_ITEM_BY_SINGLE_CLICK", spaceBwItems = 8, tooltip = "^STR_TIP_LEVELS" },
	layers = { Fill(260, 200, LIST_FILL) },
	children = { "UI.OptionsPanel_Levels_box" },
})
UI.OptionsPanel_Levels_box = Window({
	className = "Wnd",
	props = { name = "box", rectAbs = "0 0 260 200", style = 0x6 },
	children = {},
})
for i, entry in ipairs(UI.LEVELS) do
	local key = "OptionsPanel_Levels_Card" .. i
	UI[key] = Window({
		className = "Wnd",
		props = { name = "Card" .. i, rectAbs = "0 " .. (i - 1) * (CARD_HEIGHT + 8) .. " 260 " .. CARD_HEIGHT,
			style = 0x6 },
		layers = {
			Fill(260, CARD_HEIGHT, TRACK),
			{ layerType = 1, texture = entry.picture, rectAbs = Quat(5, 5, 120, 80) },
			Line(135, 120, CARD_HEIGHT, entry.title),
		},
	})
	table.insert(UI.OptionsPanel_Levels_box.def.children, "UI." .. key)
end
UI.OptionsPanel_Levels_box.childTables = UI.OptionsPanel_Levels_box.def.children

function UI.OptionsPanel_Levels:F_Init()
	Subscribe(self, EV_LIST_ITEM_ACTIVATED)
	return true
end

-- Makes the cards the list's items, once, and selects the first.
function UI.OptionsPanel_Levels:Sync()
	if self.w == nil then return end
	if self.w:GetNumItems() == 0 then
		for i in ipairs(UI.LEVELS) do
			local handle = UI.sys.HandleOf(UI["OptionsPanel_Levels_Card" .. i])
			if handle ~= nil then self.w:AddItem(handle) end
		end
		self.w:RecalcLayot()
	end
	if self.w:GetSelectedItem() < 0 then self.w:SelectItem(0, -1) end
end

function UI.OptionsPanel_Levels:F_OnKeyboardKeyDown(key, target)
	return ListKey(self, key, target)
end

function UI.OptionsPanel_Levels:F_OnEventListItemActivated(sender, reason, index)
	if sender ~= UI.sys.HandleOf(self) then return end
	local entry = UI.LEVELS[index + 1]
	if entry == nil then return end
	UI.HideStartScreen()
	RuleConsole("map " .. entry.level)
end

-- Shows the panel with its controls set from the settings.
function UI.OptionsPanel:Show()
	for _, path in ipairs(self.childTables or {}) do
		local child = UI.sys.TableByPath(path)
		if child ~= nil and child.Sync ~= nil then child:Sync() end
	end
	UI.optionsShown = UI.sys.ShowWindowOf(self)
	if UI.optionsShown then UI.sys.FocusWindowOf(self) end
end

-- Back to the start screen's entries.
function UI.OptionsPanel:Hide()
	UI.optionsShown = false
	UI.sys.HideWindowOf(self)
	if UI.startScreenShown then UI.StartScreen:Select(UI.StartScreen.selected) end
end

-- The profile panel over the start screen: a name typed into its edit box
-- and Enter create the profile of that name and make it the current one;
-- "Back" (or Escape) closes the panel. The edit box has the focus while the
-- panel shows.
UI.ProfilePanel = UI.sys.MakeMenu(Window({
	className = "Wnd",
	props = { name = "ProfilePanel", rectAbs = "262 234 500 300", style = 0x1824, defaultChild = "Name" },
	layers = { Fill(500, 300, "^options_fill") },
	children = { "UI.ProfilePanel_Title", "UI.ProfilePanel_Prompt", "UI.ProfilePanel_Name", "UI.ProfilePanel_Back" },
}))

UI.ProfilePanel_Title = UI.sys.Caption("Title", "0 16 500 50", "^STR_PROFILE_TITLE", "^text_title")
UI.ProfilePanel_Prompt = UI.sys.Caption("Prompt", "40 80 420 36", "^STR_PROFILE_PROMPT", "^text_entry", 0x21)
UI.ProfilePanel_Back = UI.sys.Button("Back", "150 230 200 40", 1, "^STR_PROFILE_BACK", 200, 40,
	function() UI.ProfilePanel:Hide() end)
UI.ProfilePanel.onBack = function() UI.ProfilePanel:Hide() end

-- The longest profile name the profile store keeps.
local PROFILE_NAME_LIMIT = 32
local CARET = 0xFFF0F0F0

-- The name: layer 0 its field, 1 the selection's field, 2 the text, 3 the
-- caret. The text scrolls when it is longer than the field.
UI.ProfilePanel_Name = Window({
	className = "EditWnd",
	props = { name = "Name", rectAbs = "40 130 420 40", style = 0x40, activationOrder = 0, textLayer = 2,
		selectionLayer = 1, cursorLayer = 3, editStyle = "ES_AUTOSCROLL", textLimit = PROFILE_NAME_LIMIT,
		textLayerEdgesAbs = "8 0 8 0", autoScrollSizeAbs = 20 },
	layers = {
		Fill(420, 40, LIST_FILL),
		{ layerType = 1, texture = "white", rectAbs = Quat(0, 0, 0, 0), color = ITEM_SELECTED },
		{ layerType = 8, rectAbs = Quat(8, 0, 404, 40), text = "", font = { patternName = "text" },
			formatFlags = 0xA1, color = "^text_entry" },
		{ layerType = 1, texture = "white", rectAbs = Quat(8, 8, 2, 24), color = CARET },
	},
})

-- Enter takes the name; any other key edits it (Escape and the keys the
-- box leaves reach the panel).
function UI.ProfilePanel_Name:F_OnKeyboardKeyDown(key, target)
	if key == UI.sys.KEY_ENTER then
		UI.ProfilePanel:Choose(self.w:GetEditText())
		return true
	end
	return self.w:OnKeyboardKeyDown(key, target)
end

-- Creates the profile of that name and makes it the current one; the panel
-- closes on success. False (with a console line) when the name is refused
-- or the profile could not be made.
function UI.ProfilePanel:Choose(name)
	if IsProfileNameValid(name) ~= true then
		ScriptPrint(string.format("UI: profile name '%s' refused", name))
		return false
	end
	if CreateProfile(name) ~= true or ChooseProfileAsCurrent(name) ~= true then
		ScriptPrint(string.format("UI: profile '%s' not chosen", name))
		return false
	end
	ScriptPrint(string.format("UI: profile '%s' chosen", name))
	self:Hide()
	return true
end

function UI.ProfilePanel:Show()
	UI.profileShown = UI.sys.ShowWindowOf(self)
	if UI.profileShown then UI.sys.FocusWindowOf(UI.ProfilePanel_Name) end
end

function UI.ProfilePanel:Hide()
	UI.profileShown = false
	UI.sys.HideWindowOf(self)
	if UI.startScreenShown then UI.StartScreen:Select(UI.StartScreen.selected) end
end

-- The credits panel: a long text in a text box that the mouse wheel and its
-- scroll bar move; "Back" (or Escape) closes the panel.
UI.CreditsPanel = UI.sys.MakeMenu(Window({
	className = "Wnd",
	props = { name = "CreditsPanel", rectAbs = "212 84 600 600", style = 0x1824, defaultChild = "Back" },
	layers = { Fill(600, 600, "^options_fill") },
	children = { "UI.CreditsPanel_Title", "UI.CreditsPanel_Text", "UI.CreditsPanel_Back" },
}))

UI.CreditsPanel_Title = UI.sys.Caption("Title", "0 16 600 50", "^STR_CREDITS_TITLE", "^text_title")
UI.CreditsPanel_Back = UI.sys.Button("Back", "200 540 200 40", 0, "^STR_CREDITS_BACK", 200, 40,
	function() UI.CreditsPanel:Hide() end)
UI.CreditsPanel.onBack = function() UI.CreditsPanel:Hide() end

UI.CreditsPanel_Text = Window({
	className = "TextBoxWnd",
	props = { name = "Text", rectAbs = "40 80 520 440", style = 0x4, textLayer = 1,
		textBoxStyle = "TBS_HIDE_SCROLLBAR_WHEN_NO_SCROLL", clientLeftAbs = 10, clientTopAbs = 10,
		clientRightAbs = 10, clientBottomAbs = 10, spaceBwClientAndScrollAbs = 4 },
	layers = {
		Fill(520, 440, LIST_FILL),
		-- Room for 128 laid-out lines of one run each.
		{ layerType = 8, rectAbs = Quat(10, 10, 484, 420), text = "^STR_CREDITS_TEXT", font = { patternName = "text" },
			formatFlags = 0x111, color = "^text_entry", formatInfoSz = { 128, 1 } },
	},
	children = { "UI.CreditsPanel_Text_scroll" },
})
UI.CreditsPanel_Text_scroll = Window({
	className = "ScrollWnd",
	props = { name = "scroll", rectAbs = "504 0 16 440", style = 0x4, scrollStyle = "SWS_VERTICAL" },
	layers = { Fill(16, 440, TRACK) },
	children = { "UI.CreditsPanel_Text_scroll_btnPrev", "UI.CreditsPanel_Text_scroll_btnNext",
		"UI.CreditsPanel_Text_scroll_pagePrev", "UI.CreditsPanel_Text_scroll_pageNext",
		"UI.CreditsPanel_Text_scroll_thumb" },
})
UI.CreditsPanel_Text_scroll_btnPrev = StepButton("btnPrev", "0 0 16 16", 16)
UI.CreditsPanel_Text_scroll_btnNext = StepButton("btnNext", "0 424 16 16", 16)
UI.CreditsPanel_Text_scroll_pagePrev = Part("pagePrev", "0 16 16 160", nil, 0x4)
UI.CreditsPanel_Text_scroll_pageNext = Part("pageNext", "0 200 16 224", nil, 0x4)
UI.CreditsPanel_Text_scroll_thumb = Part("thumb", "0 176 16 24", THUMB, 0x4)

function UI.CreditsPanel:Show()
	UI.creditsShown = UI.sys.ShowWindowOf(self)
	if UI.creditsShown then UI.sys.FocusWindowOf(self) end
end

function UI.CreditsPanel:Hide()
	UI.creditsShown = false
	UI.sys.HideWindowOf(self)
	if UI.startScreenShown then UI.StartScreen:Select(UI.StartScreen.selected) end
end

-- The loading window: a plain screen with one line and a progress bar
-- while a level loads (game event 50004: 1 shown, 0 hidden). The bar fills
-- in LOADING_CYCLE seconds from the start of the load and starts again.
local LOADING_CYCLE = 10

UI.LoadingWnd = Window({
	className = "Wnd",
	stretch = true,
	props = { name = "Loading", rect = "0 0 1280 960", style = 0x4 },
	layers = {
		Field(Quat(0, 0, 1280, 960), BACKDROP),
		Text(Quat(240, 640, 800, 120), "^STR_LOADING", "title", "^white"),
	},
	children = { "UI.LoadingWnd_Bar" },
})

UI.LoadingWnd_Bar = Window({
	className = "ProgressBarWnd",
	props = { name = "Bar", rect = "240 780 800 24", style = 0x6, barLayer = 1, barEdges = "2 2 2 2",
		pbStyle = "PBS_LEFT_TO_RIGHT PBS_TEXTURE_STRETCH" },
	layers = { Field(Quat(0, 0, 800, 24), TRACK), Field(Quat(2, 2, 796, 20), 0xFF888888) },
})

function UI.LoadingWnd:F_Init()
	local handle = UI.sys.HandleOf(self)
	if handle ~= nil and UI.EV_LOADING_SCREEN ~= nil then
		UI.sys.CallManager("SubscribeUiObjOnEvent", handle, UI.EV_LOADING_SCREEN)
		UI.sys.CallManager("SubscribeUiObjOnEvent", handle, UI.EV_NEW_FRAME)
	end
	return true
end

-- The bar at a time since the load began.
function UI.LoadingWnd:SetElapsed(seconds)
	self.elapsed = seconds
	local bar = UI.LoadingWnd_Bar.w
	if bar == nil then return end
	bar:SetRange(0, LOADING_CYCLE)
	bar:SetPos(seconds % LOADING_CYCLE)
end

function UI.LoadingWnd:F_OnEventLoadingScreen(sender, shown)
	self.loading = shown == 1
	if shown == 1 then
		self:SetElapsed(0)
		UI.sys.ShowWindowOf(self)
	else
		UI.sys.HideWindowOf(self)
	end
end

function UI.LoadingWnd:F_OnNewFrame(sender, dt, time)
	if self.loading then self:SetElapsed((self.elapsed or 0) + dt) end
end

-- The window the "-ui" preview shows: its effect layer receives the effect.
UI.EffectPreviewWnd = Window({
	className = "Wnd",
	stretch = true,
	props = { name = "EffectPreview", rect = "0 0 1280 960", style = 0x14 },
	layers = { { layerType = 64, rect = Quat(0, 0, 1280, 960), main = true } },
})

-- The start screen goes when a level loads; its panels with it.
function UI.HideStartScreen()
	UI.startScreenShown = false
	UI.optionsShown = false
	UI.profileShown = false
	UI.creditsShown = false
	UI.sys.HideWindowOf(UI.OptionsPanel)
	UI.sys.HideWindowOf(UI.ProfilePanel)
	UI.sys.HideWindowOf(UI.CreditsPanel)
	UI.sys.HideWindowOf(UI.StartScreen)
end

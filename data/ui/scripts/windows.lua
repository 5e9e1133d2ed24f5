-- Window descriptions of the menus (group BASE): the layer and button
-- helpers every menu uses, the pause panel, the message box prototype and
-- the HUD (the start screen and the options panel are in startscreen.lua).
-- Each window is a table of UI with its description under "def"; the UI
-- manager builds a window from it by name (CreateUiObjFromDef of
-- "UI.PausePanel"), and the "def" table is consumed by loading.
--
-- Sizes in "props" are pixels of the reference screen nearest to the
-- display's aspect (1280 x 960 for 4:3); "stretch" lays a full-screen window
-- out for 4:3 whatever the display. "props_9x16" holds what differs on a
-- 16:9 display, in pixels of 1280 x 720. A key ending in "Abs" is already in
-- virtual-screen units (1024 x 768): the menus place their buttons so.
--
-- Style bits: 0x2 lets the mouse through, 0x4 takes no focus, 0x20 passes
-- the focus to its first activatable child, 0x40 a left press takes the
-- focus, 0x800 up and down move the focus among the children, 0x1000 that
-- move wraps around, 0x2000 several appearances, each with its own layers.
--
-- Layers (layerType): 1 a texture, 4 a frame, 8 a text, 16 a vertex stream,
-- 32 a packet drawing, 64 sprite effects.
-- Their "rect" is a Quat (left, top, width, height) in reference-screen
-- pixels inside the window ("rectAbs" in virtual units); textures, frames,
-- colours ("^name") and texts ("^name") name UI resources of the lists in
-- ui\. Text layers use the font patterns of fonts\FontPatterns.ptr.
--
-- UI.sys.Window (uisys.lua) keeps a window's child list readable as
-- "childTables" after loading has consumed "def".

local Window = UI.sys.Window

-- Key codes the menus answer.
UI.sys.KEY_ENTER = 13
UI.sys.KEY_ESCAPE = 27
-- Pad keys: OK (the first pad's A, the cell pad's cross, joystick button 1)
-- and back (B, circle, joystick button 2).
UI.sys.PAD_OK = { [243] = true, [276] = true, [295] = true, [259] = true }
UI.sys.PAD_BACK = { [244] = true, [277] = true, [296] = true, [260] = true }

-- The button style: Enter, space and the pad's OK key press a button like
-- the mouse.
UI.sys.BUTTON_STYLE = "BS_ENTER_AS_CLICK BS_SPACE_AS_CLICK BS_JOY_OK_AS_CLICK"

-- A centred text layer.
function UI.sys.Text(rect, text, pattern, colour)
	return { layerType = 8, rect = rect, text = text, font = { patternName = pattern }, formatFlags = 0x22,
		color = colour }
end

-- A flat colour field: the white texture tinted.
function UI.sys.Field(rect, colour)
	return { layerType = 1, texture = "white", rect = rect, color = colour }
end

-- A texture layer over w x h virtual units.
local function Picture(texture, w, h)
	return { layerType = 1, texture = texture, rectAbs = Quat(0, 0, w, h) }
end

-- A text layer in virtual units.
local function Label(rect, text, colour, flags)
	return { layerType = 8, rectAbs = rect, text = text, font = { patternName = "title" },
		formatFlags = flags or 0x22, color = colour }
end

-- The layers of a push button of w x h virtual units, per appearance: the
-- atlas state under the text. Appearances without their own layers borrow
-- (pressed from hovered, hovered from normal, ...); the text layer is the
-- normal appearance's everywhere.
function UI.sys.ButtonLayers(text, w, h)
	return {
		BA_NORMAL = { Picture("button_normal", w, h), Label(Quat(8, 0, w - 16, h), text, "^text_entry") },
		BA_NORMAL_FOCUSED = { Picture("button_focused", w, h) },
		BA_OVERROLED = { Picture("button_hovered", w, h) },
		BA_OVERROLED_FOCUSED = { Picture("button_focused", w, h) },
		BA_PRESSED = { Picture("button_pressed", w, h) },
		BA_PRESSED_FOCUSED = { Picture("button_pressed", w, h) },
		BA_GRAYED = { Picture("button_grayed", w, h) },
	}
end

-- The click and focus cues every button plays.
UI.sys.BUTTON_SOUNDS = { { name = "click" }, { name = "focus" } }

-- A push button at rect (virtual units, in its parent) with its
-- activation order; onClick (optional) runs when the left button is
-- released over it after a press on it, and (through UI.sys.MenuKey) on
-- Enter or the pad's OK key.
function UI.sys.Button(name, rect, order, text, w, h, onClick)
	local t = Window({
		className = "ButtonWnd",
		props = { name = name, rectAbs = rect, style = 0x2040, activationOrder = order,
			btnStyle = UI.sys.BUTTON_STYLE, clickSound = "click", selectSound = "focus" },
		layers = UI.sys.ButtonLayers(text, w, h),
		sounds = UI.sys.BUTTON_SOUNDS,
	})
	t.onClick = onClick
	function t:F_OnMouseLButtonUp(x, y, target)
		local pressed = self.w:GetMouseState() == 2
		self.w:OnMouseLButtonUp(x, y, target)
		if pressed and self.onClick ~= nil then self.onClick() end
		return true
	end
	return t
end

-- The layers of a check box or radio button of w x h virtual units: the box
-- (the atlas's normal or checked state) at the left, the label beside it.
function UI.sys.CheckLayers(text, w, h)
	local box = h - 8
	local function Box(texture)
		return { layerType = 1, texture = texture, rectAbs = Quat(4, 4, box, box) }
	end
	return {
		CBA_NORMAL_UNCHECKED = { Box("button_normal"),
			Label(Quat(box + 16, 0, w - box - 20, h), text, "^text_entry", 0x21) },
		CBA_NORMAL_CHECKED = { Box("button_checked") },
		CBA_NORMAL_FOCUSED_UNCHECKED = { Box("button_focused") },
		CBA_NORMAL_FOCUSED_CHECKED = { Box("button_checked_focused") },
		CBA_OVERROLED_UNCHECKED = { Box("button_hovered") },
		CBA_GRAYED_UNCHECKED = { Box("button_grayed") },
		CBA_GRAYED_CHECKED = { Box("button_grayed") },
	}
end

-- The button under a key's target, among a window table's children, or nil.
function UI.sys.ChildTableOfHandle(t, handle)
	for _, path in ipairs(t.childTables or {}) do
		local child = UI.sys.TableByPath(path)
		if child ~= nil and UI.sys.HandleOf(child) == handle then return child end
	end
	return nil
end

-- A menu panel's key: Enter or the pad's OK key on a button runs its
-- onClick, Escape or the pad's back key runs onBack; any other key (or a
-- button without onClick) gets the window's built-in handling, which moves
-- the focus. True when handled.
function UI.sys.MenuKey(t, key, target, pad, device)
	local chosen = (not pad and key == UI.sys.KEY_ENTER) or (pad and UI.sys.PAD_OK[key])
	local back = (not pad and key == UI.sys.KEY_ESCAPE) or (pad and UI.sys.PAD_BACK[key])
	if chosen then
		local button = UI.sys.ChildTableOfHandle(t, target)
		if button ~= nil and button.onClick ~= nil then
			button.onClick()
			return true
		end
	elseif back and t.onBack ~= nil then
		t.onBack()
		return true
	end
	if pad then return t.w:OnJoystickKeyDown(key, target, device or 0) end
	return t.w:OnKeyboardKeyDown(key, target)
end

-- A line of text as a window of its own (rect in virtual units in its
-- parent); it takes neither the mouse nor the focus.
function UI.sys.Caption(name, rect, text, colour, flags)
	local w, h = string.match(rect, "^%S+ %S+ (%S+) (%S+)$")
	return Window({
		className = "Wnd",
		props = { name = name, rectAbs = rect, style = 0x6 },
		layers = { Label(Quat(0, 0, tonumber(w), tonumber(h)), text, colour, flags) },
	})
end

-- Gives a menu panel's keys and pad keys to UI.sys.MenuKey.
function UI.sys.MakeMenu(t)
	function t:F_OnKeyboardKeyDown(key, target)
		return UI.sys.MenuKey(self, key, target, false)
	end
	function t:F_OnJoystickKeyDown(key, target, device)
		return UI.sys.MenuKey(self, key, target, true, device)
	end
	return t
end

-- The pause panel over the running game: Resume, and Start screen behind a
-- Yes/No question.
UI.PausePanel = UI.sys.MakeMenu(Window({
	className = "Wnd",
	props = { name = "PausePanel", rectAbs = "312 184 400 400", style = 0x1824, defaultChild = "Resume" },
	layers = { { layerType = 1, texture = "white", rectAbs = Quat(0, 0, 400, 400), color = "^pause_fill" } },
	children = { "UI.PausePanel_Title", "UI.PausePanel_Resume", "UI.PausePanel_ToStartScreen" },
}))

UI.PausePanel_Title = UI.sys.Caption("Title", "0 24 400 60", "^STR_PAUSE_TITLE", "^text_title")

UI.PausePanel.onBack = function() UI.HidePauseMenu() end

UI.PausePanel_Resume = UI.sys.Button("Resume", "100 116 200 40", 0, "^STR_PAUSE_RESUME", 200, 40,
	function() UI.HidePauseMenu() end)

-- Leaving the level asks first; Yes posts the start screen.
UI.PausePanel_ToStartScreen = UI.sys.Button("ToStartScreen", "100 176 200 40", 1, "^STR_PAUSE_START_SCREEN", 200, 40,
	function()
		UI.MessageBox(UI.Text("STR_BOX_CAPTION"), UI.Text("STR_LEAVE_LEVEL"), UI.MB_YESNO, function(result)
			if result == UI.MB_RESULT_YES then RuleConsole(UI.START_SCREEN_COMMAND) end
		end)
	end)

-- The results panel at a race's end (the rules' final screen, UI
-- ShowFinalScreen): the title, one line per racer in place order ("1. name",
-- "finished" after those who crossed the line) and "Main menu", which holds
-- the focus: Enter (or a click) leaves the level for the start screen.
UI.RESULTS_ROWS = 8

UI.ResultsPanel = UI.sys.MakeMenu(Window({
	className = "Wnd",
	props = { name = "ResultsPanel", rectAbs = "262 144 500 480", style = 0x1824, defaultChild = "ToStartScreen" },
	layers = { { layerType = 1, texture = "white", rectAbs = Quat(0, 0, 500, 480), color = "^results_fill" } },
	children = { "UI.ResultsPanel_Title" },
}))

UI.ResultsPanel_Title = UI.sys.Caption("Title", "0 16 500 50", "^STR_RESULTS_TITLE", "^text_title")

-- The racers' lines, 36 units apart from 76 down.
for i = 1, UI.RESULTS_ROWS do
	UI["ResultsPanel_Row" .. i] = UI.sys.Caption("Row" .. i, "40 " .. (40 + 36 * i) .. " 420 34", "", "^text_entry",
		0x21)
	table.insert(UI.ResultsPanel.def.children, "UI.ResultsPanel_Row" .. i)
end

UI.ResultsPanel_ToStartScreen = UI.sys.Button("ToStartScreen", "150 412 200 40", 0, "^STR_RESULTS_MAIN_MENU", 200,
	40, function() RuleConsole(UI.START_SCREEN_COMMAND) end)
table.insert(UI.ResultsPanel.def.children, "UI.ResultsPanel_ToStartScreen")

-- The racers of GetRacersInfo() in place order (ties in slot order).
function UI.ResultsPanel.RacersByPlace()
	local racers = GetRacersInfo ~= nil and GetRacersInfo() or nil
	if type(racers) ~= "table" then return {} end
	local ordered = {}
	for i, racer in ipairs(racers) do
		table.insert(ordered, { index = i, racer = racer })
	end
	table.sort(ordered, function(a, b)
		local pa, pb = tonumber(a.racer.place) or 0, tonumber(b.racer.place) or 0
		if pa ~= pb then return pa < pb end
		return a.index < b.index
	end)
	for i, entry in ipairs(ordered) do ordered[i] = entry.racer end
	return ordered
end

-- The text of a racer's line.
function UI.ResultsPanel.RowText(racer)
	local name = tostring(racer.nickName or "")
	local place = tonumber(racer.place) or 0
	if racer.finished == true then return UI.Hud.Format("STR_RESULTS_ROW_FINISHED", place, name) end
	return UI.Hud.Format("STR_RESULTS_ROW", place, name)
end

-- Fills the lines (the racers past the last line are left out) and shows
-- the panel with the focus on "Main menu"; one console line tells how many
-- racers it lists.
function UI.ResultsPanel:Show()
	local racers = self.RacersByPlace()
	for i = 1, UI.RESULTS_ROWS do
		local row = UI["ResultsPanel_Row" .. i]
		local racer = racers[i]
		if row.w ~= nil then row.w:SetText(racer ~= nil and self.RowText(racer) or "", 0, 0) end
	end
	UI.resultsShown = UI.sys.ShowWindowOf(self)
	if not UI.resultsShown then return end
	UI.sys.FocusWindowOf(self)
	ScriptPrint(string.format("UI: results of %d racers", math.min(#racers, UI.RESULTS_ROWS)))
end

-- The message box prototype: every message box is a copy of this window
-- (the UI key msgBoxProto may name another). Layer 0 the background,
-- layer 1 the caption, layer 2 the message; the box lays itself out around
-- them and centres itself.
UI.MsgBox = Window({
	className = "MsgBoxWnd",
	props = {
		name = "MsgBox", isPrototype = true, rectAbs = "262 284 500 200", style = 0x420,
		minRectAbs = "0 0 460 200", maxRectAbs = "0 0 800 500", mbStyle = 0x9,
		bgLayerIdx = 0, captionLayerIdx = 1, msgLayerIdx = 2,
		edgesAbs = "20 16 20 20", spaceBwCaptionAndMsgAbs = 12, spaceBwMsgAndBtnsAbs = 20,
		spaceBwBtnsAbs = 24,
		okBtnPrototype = "MsgBoxOk", yesBtnPrototype = "MsgBoxYes", noBtnPrototype = "MsgBoxNo",
		cancelBtnPrototype = "MsgBoxCancel",
	},
	layers = {
		{ layerType = 1, texture = "white", rectAbs = Quat(0, 0, 500, 200), color = "^msgbox_fill" },
		{ layerType = 8, rectAbs = Quat(20, 16, 460, 30), text = "", font = { patternName = "title" },
			formatFlags = 0x22, color = "^text_title" },
		{ layerType = 8, rectAbs = Quat(20, 58, 460, 60), text = "", font = { patternName = "text" },
			formatFlags = 0x122, color = "^text_entry" },
	},
})

-- The box's buttons: prototypes the box copies (OK, Yes, No, Cancel).
local function MsgBoxButton(name, text)
	return Window({
		className = "ButtonWnd",
		props = { name = name, isPrototype = true, rectAbs = "0 0 140 40", style = 0x2040,
			btnStyle = UI.sys.BUTTON_STYLE, clickSound = "click", selectSound = "focus" },
		layers = UI.sys.ButtonLayers(text, 140, 40),
		sounds = UI.sys.BUTTON_SOUNDS,
	})
end

UI.MsgBoxOk = MsgBoxButton("MsgBoxOk", "^STR_BOX_OK")
UI.MsgBoxYes = MsgBoxButton("MsgBoxYes", "^STR_BOX_YES")
UI.MsgBoxNo = MsgBoxButton("MsgBoxNo", "^STR_BOX_NO")
UI.MsgBoxCancel = MsgBoxButton("MsgBoxCancel", "^STR_BOX_CANCEL")

-- The HUD: a layer over the whole screen that takes neither the mouse nor
-- the focus, with the race panel in the top left corner and the compass
-- strip at the top. UI.HudEvents (uibase.lua) fills it from game events.
UI.Hud = Window({
	className = "Wnd",
	props = { name = "Hud", rectAbs = "0 0 1024 768", style = 0x6 },
	children = { "UI.Hud_Race", "UI.Hud_Compass" },
})

UI.Hud_Race = Window({
	className = "Wnd",
	props = { name = "Race", rectAbs = "16 16 320 156", style = 0x6 },
	layers = { { layerType = 1, texture = "white", rectAbs = Quat(0, 0, 320, 156), color = "^hud_fill" } },
	children = { "UI.Hud_Position", "UI.Hud_Lap", "UI.Hud_Time", "UI.Hud_Message", "UI.Hud_Progress" },
})

-- The race's progress under the lines: a bar over [0, 1] that the rules set
-- through UI.Hud:SetProgress.
UI.Hud_Progress = Window({
	className = "ProgressBarWnd",
	props = { name = "Progress", rectAbs = "12 132 296 12", style = 0x6, barLayer = 1, barEdgesAbs = "1 1 1 1",
		pbStyle = "PBS_LEFT_TO_RIGHT PBS_TEXTURE_STRETCH" },
	layers = {
		{ layerType = 1, texture = "white", rectAbs = Quat(0, 0, 296, 12), color = 0xFF202438 },
		{ layerType = 1, texture = "white", rectAbs = Quat(1, 1, 294, 10), color = 0xFFE0B040 },
	},
})

-- One line of the race panel.
local function HudLine(name, top)
	return UI.sys.Caption(name, "12 " .. top .. " 296 28", "", "^text_entry", 0x21)
end

UI.Hud_Position = HudLine("Position", 8)
UI.Hud_Lap = HudLine("Lap", 38)
UI.Hud_Time = HudLine("Time", 68)
UI.Hud_Message = HudLine("Message", 98)

-- The lines before the rules say anything.
UI.Hud.blank = { Position = "^STR_HUD_POSITION", Lap = "^STR_HUD_LAP", Time = "^STR_HUD_TIME", Message = "" }

-- The race's progress, a share from 0 (start) to 1 (finish).
function UI.Hud:SetProgress(share)
	local bar = UI.Hud_Progress.w
	if bar == nil then return end
	bar:SetRange(0, 1)
	bar:SetPos(share)
end

-- Sets a line's text ("Position", "Lap", "Time" or "Message"); "^name"
-- shows a STRING resource.
function UI.Hud:SetLine(line, text)
	local t = UI["Hud_" .. line]
	if t == nil or t.w == nil then return end
	if string.sub(text, 1, 1) == "^" then text = UI.Text(string.sub(text, 2)) end
	t.w:SetText(text, 0, 0)
end

function UI.Hud:Reset()
	for line, text in pairs(self.blank) do self:SetLine(line, text) end
	self:SetProgress(0)
	self.views = {}
	self.lights = 0
end

-- What the rules told per view (0 the first player, 1 the second): each
-- line's text, the lap counter (lapsShown, lap, laps), the last message's
-- icon and priority. The panel shows view 0.
UI.Hud.views = {}
UI.Hud.lights = 0

-- The race objects the rules announce (uibase.lua: UI.HudEvents).
function UI.Hud:ForgetRaceObjects()
	self.markers = {}
	self.markerCount = 0
	self.gpsTarget = nil
	self.flagState = 0
end
UI.Hud:ForgetRaceObjects()

-- A view's record; any view but 1 is view 0.
function UI.Hud:View(view)
	if view ~= 1 then view = 0 end
	local state = self.views[view]
	if state == nil then
		state = { lapsShown = false, lap = 1, laps = 0, lines = {} }
		self.views[view] = state
	end
	return state
end

-- Sets a line of a view; the panel shows it when the view is 0. A line
-- keeps its text when told the same again (the timer comes every frame).
function UI.Hud:SetViewLine(view, line, text)
	local state = self:View(view)
	if state.lines[line] == text then return end
	state.lines[line] = text
	if view ~= 1 then self:SetLine(line, text) end
end

-- A STRING resource used as a format with the values; the name itself
-- when there is no such text or the values do not fit it.
function UI.Hud.Format(name, ...)
	local ok, text = pcall(string.format, UI.Text(name), ...)
	if ok then return text end
	return name
end

-- Seconds as m:ss.cc; "-:--.--" for a negative time or no number; at most
-- 99:59.99.
function UI.Hud.FormatTime(seconds)
	seconds = tonumber(seconds)
	if seconds == nil or seconds ~= seconds or seconds < 0 then return "-:--.--" end
	local hundredths = math.min(math.floor(seconds * 100 + 0.5), 599999)
	return string.format("%d:%02d.%02d", math.floor(hundredths / 6000), math.floor(hundredths / 100) % 60,
		hundredths % 100)
end

-- The lap line of a view: "Lap 2/3", or "Lap 2" without a number of laps.
function UI.Hud:ShowLaps(view)
	local state = self:View(view)
	if state.laps > 0 then
		self:SetViewLine(view, "Lap", self.Format("STR_HUD_LAP_OF", state.lap, state.laps))
	else
		self:SetViewLine(view, "Lap", self.Format("STR_HUD_LAP_COUNT", state.lap))
	end
end

-- The next start light on the message line of both views; after the third,
-- "GO!".
function UI.Hud:NextLight()
	self.lights = self.lights + 1
	local text = self.lights <= 3 and "^STR_HUD_LIGHT_" .. self.lights or "^Wow_Go"
	for view = 0, 1 do self:SetViewLine(view, "Message", text) end
end

-- The local player's place on the position line while a race runs: the
-- rules tell the UI a place only at the finish (ShowVictory), so the panel
-- reads it from the racers (GetRacersInfo) every frame. Nothing changes
-- without a racing local player or before the places are given (place 0).
function UI.Hud:ShowPlace()
	local racers = GetRacersInfo ~= nil and GetRacersInfo() or nil
	if type(racers) ~= "table" then return end
	local own = GetLocalClientNum ~= nil and GetLocalClientNum() or 0
	for _, racer in ipairs(racers) do
		local place = tonumber(racer.place) or 0
		if racer.racerId == own and place >= 1 then
			self:SetViewLine(0, "Position", self.Format("STR_HUD_POSITION_OF", place))
			return
		end
	end
end

-- Subscribes the HUD to the UI events of the game events it answers, and
-- to every frame.
function UI.Hud:F_Init()
	local handle = UI.sys.HandleOf(self)
	if handle == nil or UI.HudEvents == nil then return true end
	for id, handler in pairs(UI.HudEvents) do
		UI.sys.CallManager("SubscribeUiObjOnEvent", handle, UI:GameEventToUiEvent(id))
		self[UI.HudCallbackName(id)] = function(hud, sender, p1, p2) handler(hud, p1, p2) end
	end
	UI.sys.CallManager("SubscribeUiObjOnEvent", handle, UI.EV_NEW_FRAME)
	return true
end

function UI.Hud:F_OnNewFrame(sender, dt, time)
	if UI.hudShown then self:ShowPlace() end
end

-- The heading of the local player's vehicle in degrees (0 along +z, 90
-- along +x), or nil without a vehicle.
function UI.sys.PlayerHeading()
	local vehicle = GetLocalPlayerVehicle ~= nil and GetLocalPlayerVehicle() or nil
	if vehicle == nil then return nil end
	local x, _, z = GetEntityDir3(vehicle)
	if x == nil or (x == 0 and z == 0) then return nil end
	return math.deg(math.atan2(x, z))
end

-- The texture handle of a TEXTURE resource (its reference is kept for as
-- long as the windows live), -1 when there is none.
local TEXTURE = 0x2
function UI.sys.TextureHandle(name)
	local handle = UI.sys.CallManager("GetResourceHandleByName", name, TEXTURE, false)
	return handle or -1
end

-- The compass strip: a packet drawing over the strip (its background, a
-- tick every 45 degrees, north in red, and the centre mark), clipped to the
-- strip. Each frame moves the ticks by the heading of the player's vehicle.
local COMPASS_LEFT, COMPASS_TOP, COMPASS_W, COMPASS_H = 362, 16, 300, 28
-- Strip width per degree: the strip shows 120 degrees.
local COMPASS_SCALE = COMPASS_W / 120

UI.Hud_Compass = Window({
	className = "Wnd",
	props = { name = "Compass", rectAbs = COMPASS_LEFT .. " " .. COMPASS_TOP .. " " .. COMPASS_W .. " " .. COMPASS_H,
		style = 0x6 },
	layers = { { layerType = 32, rectAbs = Quat(0, 0, COMPASS_W, COMPASS_H) } },
})

-- The left of a tick at a bearing, seen from a heading (both degrees).
function UI.Hud_Compass.TickLeft(bearing, heading)
	local delta = (bearing - heading + 180) % 360 - 180
	return COMPASS_LEFT + COMPASS_W / 2 + delta * COMPASS_SCALE - 1
end

-- Tick i (bearing i x 45 degrees) of a height, seen from a heading.
function UI.Hud_Compass.TickRect(i, heading, height)
	return Quat(UI.Hud_Compass.TickLeft(i * 45, heading), COMPASS_TOP + (COMPASS_H - height) / 2, 2, height)
end

function UI.Hud_Compass:Build()
	local drawing = self.w ~= nil and self.w:GetPacketDrawing(0, 0) or nil
	if drawing == nil then return end
	self.drawing = drawing
	self.ticks = {}
	local white = UI.sys.TextureHandle("white")
	drawing:Reset()
	drawing:PushClipRect(Quat(COMPASS_LEFT, COMPASS_TOP, COMPASS_W, COMPASS_H))
	drawing:PushColor(0xC0202438)
	drawing:PushRect(Quat(COMPASS_LEFT, COMPASS_TOP, COMPASS_W, COMPASS_H))
	drawing:PushTexture(white)
	for i = 0, 7 do
		local major = i % 2 == 0
		drawing:PushColor(i == 0 and 0xFFE04040 or 0xFFF0F0F0)
		-- The rectangle's packet index and its height, to move it each frame.
		local height = major and COMPASS_H - 8 or COMPASS_H - 16
		self.ticks[i] = { index = drawing:GetSize(), height = height }
		drawing:PushRect(self.TickRect(i, 0, height))
		drawing:PushTexture(white)
	end
	drawing:PushColor(0xFFE0B040)
	drawing:PushRect(Quat(COMPASS_LEFT + COMPASS_W / 2 - 1, COMPASS_TOP, 2, 4))
	drawing:PushTexture(white)
end

-- Moves the ticks for a heading.
function UI.Hud_Compass:Turn(heading)
	local drawing = self.drawing
	if drawing == nil then return end
	for i = 0, 7 do
		local tick = self.ticks[i]
		drawing:SetRect(self.TickRect(i, heading, tick.height), tick.index)
	end
end

function UI.Hud_Compass:F_Init()
	self:Build()
	local handle = UI.sys.HandleOf(self)
	if handle ~= nil then UI.sys.CallManager("SubscribeUiObjOnEvent", handle, UI.EV_NEW_FRAME) end
	return true
end

function UI.Hud_Compass:F_OnNewFrame(sender, dt, time)
	local heading = UI.sys.PlayerHeading()
	if heading ~= nil then self:Turn(heading) end
end

-- The map window of +showMap: the vehicles as marks over a field, the
-- player's in yellow. The map keeps north up, or turns with the player's
-- heading (orientation cvar not 0); mode 1 centres it on the player, any
-- other mode on the level's origin.
local MAP_LEFT, MAP_TOP, MAP_SIZE = 262, 134, 500
-- Map units per world unit, and a mark's size.
local MAP_SCALE = 0.5
local MARK = 8

UI.MapWnd = Window({
	className = "Wnd",
	props = { name = "Map", rectAbs = MAP_LEFT .. " " .. MAP_TOP .. " " .. MAP_SIZE .. " " .. MAP_SIZE, style = 0x6 },
	layers = {
		{ layerType = 1, texture = "white", rectAbs = Quat(0, 0, MAP_SIZE, MAP_SIZE), color = 0xC0182030 },
		-- The marks; the layer's rectangle only has to be on screen.
		{ layerType = 16, texture = "white", rectAbs = Quat(0, 0, MAP_SIZE, MAP_SIZE), capacity = 4 * 8 },
	},
})

-- Per player slot: the orientation and the mode the cvars last set.
UI.MapWnd.orientation = { [0] = 1, [1] = 1 }
UI.MapWnd.mode = { [0] = 2, [1] = 2 }

-- The vehicles the map marks: the player's first.
function UI.MapWnd.Vehicles()
	local vehicles = {}
	local own = GetLocalPlayerVehicle ~= nil and GetLocalPlayerVehicle() or nil
	if own ~= nil then table.insert(vehicles, own) end
	local followed = GetSpectatorTargetVehicle ~= nil and GetSpectatorTargetVehicle() or nil
	if followed ~= nil and followed ~= own then table.insert(vehicles, followed) end
	return vehicles
end

-- The screen point of a world point (x, z) for the map's centre (cx, cz)
-- and turn (degrees, the heading that points up).
function UI.MapWnd.ToMap(x, z, cx, cz, turn)
	local dx, dz = (x - cx) * MAP_SCALE, (z - cz) * MAP_SCALE
	local a = math.rad(turn)
	local right = dx * math.cos(a) - dz * math.sin(a)
	local up = dx * math.sin(a) + dz * math.cos(a)
	return MAP_LEFT + MAP_SIZE / 2 + right, MAP_TOP + MAP_SIZE / 2 - up
end

-- Rebuilds the marks for the player slot shown.
function UI.MapWnd:Refresh()
	local stream = self.w ~= nil and self.w:GetVertexStream(1, 0) or nil
	if stream == nil then return end
	stream:Clear()
	local vehicles = self.Vehicles()
	if #vehicles == 0 then return end
	local slot = self.slot or 0
	local px, _, pz = GetEntityPos3(vehicles[1])
	local cx, cz = 0, 0
	if self.mode[slot] == 1 then cx, cz = px, pz end
	local turn = 0
	if self.orientation[slot] ~= 0 then turn = UI.sys.PlayerHeading() or 0 end
	for i, vehicle in ipairs(vehicles) do
		local x, _, z = GetEntityPos3(vehicle)
		local sx, sy = self.ToMap(x, z, cx, cz, turn)
		-- Marks off the map are left out.
		if sx >= MAP_LEFT and sx <= MAP_LEFT + MAP_SIZE and sy >= MAP_TOP and sy <= MAP_TOP + MAP_SIZE then
			stream:PushQuad(Quat(sx - MARK / 2, sy - MARK / 2, MARK, MARK), i == 1 and 0xFFE0B040 or 0xFFF0F0F0,
				0, 0, 1, 1)
		end
	end
end

function UI.MapWnd:F_Init()
	local handle = UI.sys.HandleOf(self)
	if handle ~= nil then UI.sys.CallManager("SubscribeUiObjOnEvent", handle, UI.EV_NEW_FRAME) end
	return true
end

function UI.MapWnd:F_OnNewFrame(sender, dt, time)
	if UI.mapShown then self:Refresh() end
end

-- The tool tip window (the reserved handle 1): a hovered window's "tooltip"
-- text in a box sized to the text, below the pointer.
UI.Tooltip = Window({
	className = "TooltipWnd",
	props = { name = "Tooltip", rectAbs = "0 0 200 30", style = 0x6, textLayer = 1, textEdgesAbs = "8 4 8 4",
		minSizeAbs = "40 24", maxSizeAbs = "360 200" },
	layers = {
		{ layerType = 1, texture = "white", rectAbs = Quat(0, 0, 200, 30), color = 0xF0101828, layerStyle = 0x1 },
		{ layerType = 8, rectAbs = Quat(8, 4, 184, 22), text = "", font = { patternName = "text" },
			formatFlags = 0x111, color = "^text_entry", formatInfoSz = { 10, 1 } },
	},
})
UI.Tooltip.def.uiHandle = 1

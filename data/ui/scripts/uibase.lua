-- The UI base script: the table UI with the keys and hooks the UI manager
-- reads, the UI states, and the functions the game calls.

UI = {}

-- Handles below NUM_OBJ_IDS are reserved (0 the root window, 1 the tool tip).
UI.NUM_OBJ_IDS = 2
-- UI event ids 0 to NUM_EVENTS - 1; ids from 32 are the scripts' own.
-- Game events up to 50055 fit (the rules' HUD events 50029 to 50032 among
-- them).
UI.NUM_EVENTS = 96
-- Game events 50000 + n arrive as UI event EV_GAME_ENGINE_EVENT_START + n.
UI.EV_GAME_ENGINE_EVENT_START = 40
UI.GAME_EVENT_FIRST = 50000

-- The game event of the loading screen (50004: 1 shown, 0 hidden) and the
-- UI event it arrives as; the loading window's callback for it.
UI.GAME_EVENT_LOADING_SCREEN = 50004
UI.EV_LOADING_SCREEN = UI.EV_GAME_ENGINE_EVENT_START + 4

-- A level started (50001) and a level load begins (50002, the old level
-- goes).
UI.GAME_EVENT_LEVEL_STARTED = 50001
UI.GAME_EVENT_LOAD_BEGINS = 50002

-- The UI event of every frame: (sender, frame time, time).
UI.EV_NEW_FRAME = 5

-- The UI event of a closed message box: (sender, result, box handle).
UI.EV_MSG_BOX_RET = 16

-- Message box styles (the button set) and results (the chosen button).
UI.MB_OK = 0x1
UI.MB_YESNO = 0x2
UI.MB_YESNOCANCEL = 0x4
UI.MB_RESULT_OK = 0
UI.MB_RESULT_YES = 1
UI.MB_RESULT_NO = 2
UI.MB_RESULT_CANCEL = 3

-- The console command that leaves the level for the start screen.
UI.START_SCREEN_COMMAND = "startScreen"

-- The UI states: name = id.
UI.states = {
	START_SCREEN = 1,
	MAIN_MENU = 2,
	IN_GAME = 3,
	PAUSED = 4,
}

-- The state the UI is in; saved with the game.
UI.currentState = UI.states.START_SCREEN

-- The message boxes open now: box handle = function(result) or true; and
-- what each shows: box handle = { caption, text, style }.
UI.openBoxes = {}
UI.boxes = {}

-- The HUD's answers to game events: game event id = function(hud, p1, p2),
-- called with the HUD's window table and the event's two parameters. The
-- base script shows the HUD when a level starts and hides it when a load
-- begins; the rules' events add their own entries.
UI.HudEvents = {}

UI.HudEvents[UI.GAME_EVENT_LEVEL_STARTED] = function(hud, p1, p2)
	hud:Reset()
	hud:SetLine("Message", GetLevelName and GetLevelName() or "")
	UI.hudShown = UI.sys.ShowWindowOf(hud)
end

UI.HudEvents[UI.GAME_EVENT_LOAD_BEGINS] = function(hud, p1, p2)
	UI.hudShown = false
	UI.sys.HideWindowOf(hud)
	-- The markers, the GPS target and the flag were the old level's.
	hud:ForgetRaceObjects()
end

-- The gameplay rules' HUD events: a minimap marker shown {entity id, kind}
-- (kinds 1 vehicle, 2 bonus, 3 flag, 4 checkpoint, 5 checkpoint gate,
-- 7 rabbit) and hidden {entity id, 0}, the GPS target {entity id or -1},
-- and the flag's state {0 nobody holds it, 1 stolen, 2 seized}. The HUD
-- keeps them: hud.markers (entity id = kind), hud.markerCount,
-- hud.gpsTarget (nil for none), hud.flagState.
UI.GAME_EVENT_SHOW_MARKER = 50029
UI.GAME_EVENT_HIDE_MARKER = 50030
UI.GAME_EVENT_GPS_TARGET = 50031
UI.GAME_EVENT_FLAG_HUD = 50032

UI.HudEvents[UI.GAME_EVENT_SHOW_MARKER] = function(hud, id, kind)
	if hud.markers[id] == nil then hud.markerCount = hud.markerCount + 1 end
	hud.markers[id] = kind
end

UI.HudEvents[UI.GAME_EVENT_HIDE_MARKER] = function(hud, id, p2)
	if hud.markers[id] == nil then return end
	hud.markers[id] = nil
	hud.markerCount = hud.markerCount - 1
end

UI.HudEvents[UI.GAME_EVENT_GPS_TARGET] = function(hud, id, p2)
	if id ~= nil and id >= 0 then hud.gpsTarget = id else hud.gpsTarget = nil end
end

UI.HudEvents[UI.GAME_EVENT_FLAG_HUD] = function(hud, state, p2)
	hud.flagState = state or 0
end

-- The UI manager's script object answers these once it has the methods.
local function CallManager(method, ...)
	local manager = SystemGetGlobalObject("UiManager")
	if manager == nil or type(manager[method]) ~= "function" then return nil end
	return manager[method](manager, ...)
end

-- The UI event a game event arrives as.
function UI:GameEventToUiEvent(id)
	return self.EV_GAME_ENGINE_EVENT_START + id - self.GAME_EVENT_FIRST
end

-- The callback name of the HUD's answer to a game event.
function UI.HudCallbackName(id)
	return "F_OnHudEvent" .. id
end

-- Hooks of the UI manager.
function UI:Init()
	-- Closed message boxes reach the root window's table.
	CallManager("SubscribeUiObjOnEvent", 0, self.EV_MSG_BOX_RET)
end

function UI:Shutdown()
end

-- Work that must wait until the UI event being answered is done (a switch
-- of the display mode or the language rebuilds every window): it runs on
-- the next update, in the order it was deferred.
UI.deferred = {}

function UI.Defer(fn)
	table.insert(UI.deferred, fn)
end

function UI:Update(dt, time)
	local deferred = UI.deferred
	if #deferred == 0 then return end
	UI.deferred = {}
	UI.deferredDropped = false
	for _, fn in ipairs(deferred) do
		-- A reload rebuilt the windows the rest were meant for.
		if UI.deferredDropped then break end
		fn()
	end
end

function UI:RegisterUserScriptCallbackInfo()
	CallManager("RegisterCallbackInfoForEvent", self.EV_LOADING_SCREEN, "F_OnEventLoadingScreen")
	for id in pairs(self.HudEvents) do
		CallManager("RegisterCallbackInfoForEvent", self:GameEventToUiEvent(id), self.HudCallbackName(id))
	end
end

function UI:SubscribeOnEngineEvents()
	CallManager("SubscribeOnEngineEvent", self.GAME_EVENT_LOADING_SCREEN)
	for id in pairs(self.HudEvents) do
		CallManager("SubscribeOnEngineEvent", id)
	end
end

-- A level's data: the start screen goes.
function UI:LoadDataForLevel(levelPath)
	ScriptPrint("UI: level data " .. tostring(levelPath))
	self.currentState = self.states.IN_GAME
	if self.HideStartScreen ~= nil then self.HideStartScreen() end
end

-- The name of the screen's aspect (height to width) as window descriptions
-- suffix it: "3x4", "4x5", "9x16", "10x16", else "<width>x<height>".
function UI.AspectName(width, height)
	width = width or GetCvarValue("r_width") or 0
	height = height or GetCvarValue("r_height") or 0
	if width <= 0 then return "" end
	local ratio = height / width
	for _, aspect in ipairs({ { 0.75, "3x4" }, { 0.8, "4x5" }, { 0.5625, "9x16" }, { 0.625, "10x16" } }) do
		if math.abs(ratio - aspect[1]) < 0.001 then return aspect[2] end
	end
	return string.format("%dx%d", width, height)
end

-- Switches the language: the game's texts and cl_lastLanguage, then the
-- UI's (which reloads the UI in that language).
function UI.SetLanguage(name)
	if SetLanguage ~= nil then SetLanguage(name) end
	return CallManager("SetLanguage", name) == true
end

-- A reload of UI resources begins (with windows among them, SaveUiStates
-- follows): deferred work for the windows of before is dropped.
function UI:OnBeforeReloadResources(typeMask, unloadGroup, loadGroup)
	UI.deferred = {}
	UI.deferredDropped = true
end

-- The resources are loaded again; a language's group replacing another's
-- is a change of language.
function UI:OnAfterReloadResources(typeMask, unloadGroup, loadGroup)
	if loadGroup ~= nil and loadGroup ~= "" then ScriptPrint("UI: language " .. loadGroup) end
end

-- Before every window is removed for a rebuild: what shows is remembered
-- (menus, the HUD, message boxes with their answers), and the script's
-- tables of the boxes go.
function UI:SaveUiStates()
	local saved = {
		startScreen = UI.startScreenShown == true,
		selected = UI.StartScreen ~= nil and UI.StartScreen.selected or 1,
		options = UI.optionsShown == true,
		profile = UI.profileShown == true,
		credits = UI.creditsShown == true,
		pause = UI.pauseMenuShown == true,
		hud = UI.hudShown == true,
		results = UI.resultsShown == true,
		boxes = {},
	}
	for handle, box in pairs(UI.boxes) do
		table.insert(saved.boxes, { handle = handle, caption = box.caption, text = box.text, style = box.style,
			answer = UI.openBoxes[handle] })
	end
	table.sort(saved.boxes, function(a, b) return a.handle < b.handle end)
	for handle in pairs(UI.openBoxes) do UI.ForgetBox(handle) end
	UI.startScreenShown = false
	UI.optionsShown = false
	UI.profileShown = false
	UI.creditsShown = false
	UI.pauseMenuShown = false
	UI.hudShown = false
	UI.mapShown = false
	UI.resultsShown = false
	UI.saved = saved
end

-- The windows are built again (for the screen's aspect now): what showed
-- before shows again.
function UI:RestoreUiStates()
	ScriptPrint("UI: rebuilt for " .. UI.AspectName())
	local saved = UI.saved
	UI.saved = nil
	if saved == nil then return end
	if saved.hud and UI.Hud ~= nil then
		UI.Hud:Reset()
		UI.Hud:SetLine("Message", GetLevelName and GetLevelName() or "")
		UI.hudShown = UI.sys.ShowWindowOf(UI.Hud)
	end
	if saved.startScreen then
		UI.ShowStartScreen()
		UI.StartScreen:Select(saved.selected)
	end
	if saved.options and UI.OptionsPanel ~= nil then UI.OptionsPanel:Show() end
	if saved.profile and UI.ProfilePanel ~= nil then UI.ProfilePanel:Show() end
	if saved.credits and UI.CreditsPanel ~= nil then UI.CreditsPanel:Show() end
	if saved.pause then
		UI.pauseMenuShown = false
		UI:ShowPauseMenu()
	end
	if saved.results and UI.ResultsPanel ~= nil then UI.ResultsPanel:Show() end
	for _, box in ipairs(saved.boxes) do
		local answer = box.answer
		UI.MessageBox(box.caption, box.text, box.style, type(answer) == "function" and answer or nil)
	end
end

-- The UI wants the input while a menu, the race's results or a message box
-- shows.
function UI:NeedInput()
	return UI.startScreenShown == true or UI.pauseMenuShown == true or UI.profileShown == true or
		UI.creditsShown == true or UI.resultsShown == true or next(UI.openBoxes) ~= nil
end

-- Root window: a closed box's answer goes to the function it was opened with.
UI.Root = UI.Root or {}

function UI.Root:F_OnEventMsgBoxRet(sender, result, box)
	local answer = UI.openBoxes[box]
	if answer == nil then return end
	UI.ForgetBox(box)
	if type(answer) == "function" then answer(result) end
end

-- Drops what the script keeps of a box: its entry and the tables of the box
-- and of its buttons ("MsgBtn_0" to "MsgBtn_3").
function UI.ForgetBox(handle)
	UI.openBoxes[handle] = nil
	UI.boxes[handle] = nil
	local name = "Obj_" .. handle
	UI[name] = nil
	for i = 0, 3 do UI[name .. "_MsgBtn_" .. i] = nil end
end

-- Opens a message box made from the prototype "MsgBox" (a copy of it set up
-- with the caption, the text and the style, shown over everything) and
-- answers its handle, or -1 when no box could be made. onResult (optional)
-- gets the chosen button's result when the box closes.
function UI.MessageBox(caption, text, style, onResult)
	local manager = SystemGetGlobalObject("UiManager")
	if manager == nil then return -1 end
	local proto = manager:GetUiObjByHandle(manager:GetPrototypeByName(UI.msgBoxProto or "MsgBox"))
	if proto == nil then return -1 end
	local handle = manager:CreateUiObj("MsgBoxWnd", true, -1)
	local box = manager:GetUiObjByHandle(handle)
	if box == nil then return -1 end
	local name = "Obj_" .. handle
	box:SetName(name)
	UI[name] = {}
	box:SetScriptTable("UI." .. name)
	if not box:InitFromPrototype(proto) then
		manager:RemoveUiObj(handle)
		UI.ForgetBox(handle)
		return -1
	end
	box:Setup(caption or "", text or "", style or UI.MB_OK)
	UI.openBoxes[handle] = onResult or true
	UI.boxes[handle] = { caption = caption or "", text = text or "", style = style or UI.MB_OK }
	if not manager:ShowWindow(handle) then
		manager:RemoveUiObj(handle)
		UI.ForgetBox(handle)
		return -1
	end
	-- The focus goes to the box's default button.
	manager:SetKeyboardFocus(handle)
	return handle
end

-- The text of a STRING resource, else the name itself.
function UI.Text(name)
	local text = CallManager("GetStringByName", name)
	if text == nil or text == name .. "_MISSING" then return name end
	return text
end

-- The game's calls.
function UI:SaveRuntime()
	SaveGame_WriteInt(self.currentState or 0)
end

function UI:LoadRuntime()
	local state = SaveGame_ReadInt()
	if self.sys.StateName(state) ~= nil then
		self.currentState = state
	end
end

function UI.ShowStartScreen()
	UI.currentState = UI.states.START_SCREEN
	if UI.StartScreen ~= nil and UI.StartScreen.Show ~= nil then UI.StartScreen:Show() end
end

-- Every window goes, menus and message boxes included; a paused game runs
-- again.
function UI.HideAllWindows()
	UI.startScreenShown = false
	UI.optionsShown = false
	UI.profileShown = false
	UI.creditsShown = false
	UI.mapShown = false
	UI.hudShown = false
	UI.resultsShown = false
	UI.finalScreenShown = false
	if UI.pauseMenuShown then UI.SetGamePaused(false) end
	UI.pauseMenuShown = false
	for handle in pairs(UI.openBoxes) do
		CallManager("RemoveUiObj", handle)
		UI.ForgetBox(handle)
	end
	CallManager("HideAllWindows")
end

-- While the pause menu shows the game stands still.
function UI.SetGamePaused(paused)
	SetCvarValue("timer_uiPause", paused and 1 or 0)
end

function UI:ShowPauseMenu()
	if UI.pauseMenuShown then return end
	if UI.PausePanel == nil or not UI.sys.ShowWindowOf(UI.PausePanel) then return end
	self.currentState = self.states.PAUSED
	UI.pauseMenuShown = true
	UI.SetGamePaused(true)
	UI.sys.FocusWindowOf(UI.PausePanel)
end

function UI.HidePauseMenu()
	if not UI.pauseMenuShown then return end
	UI.pauseMenuShown = false
	UI.SetGamePaused(false)
	UI.currentState = UI.states.IN_GAME
	if UI.PausePanel ~= nil then UI.sys.HideWindowOf(UI.PausePanel) end
end

-- A warning: a box with the caption's text (a string name), the text and
-- one (OK) or two (Yes, No) buttons. Answers the box's handle, -1 when none
-- opened.
function UI:ShowErrorMessage(caption, text, buttons)
	local style = buttons == 2 and UI.MB_YESNO or UI.MB_OK
	return UI.MessageBox(UI.Text(caption or ""), text or "", style)
end

-- Removes a UI object the game was given (a message box); a box removed so
-- sends no answer.
function UI:RemoveUiObj(handle)
	if handle == nil or handle < 0 then return end
	CallManager("RemoveUiObj", handle)
	UI.ForgetBox(handle)
end

-- An invitation to a network game: a Yes/No box; answers its handle.
function UI.ShowConnectByInvitationMsg()
	return UI.MessageBox(UI.Text("STR_INVITATION_CAPTION"), UI.Text("STR_INVITATION_TEXT"), UI.MB_YESNO)
end

-- The gameplay rules' calls. A view is 0 (the first player) or 1 (the
-- second in split screen); the race panel shows view 0 and keeps view 1's
-- lines for when it is asked. Without the HUD they do nothing.
local function WithHud(fn)
	if UI.Hud ~= nil then fn(UI.Hud) end
end

function UI:ShowHud()
	WithHud(function(hud)
		if not UI.hudShown then UI.hudShown = UI.sys.ShowWindowOf(hud) end
	end)
end

-- The start of a game: the level's name until the start lights come on.
function UI:ShowGameplayStart()
	UI.gameplayStartShown = true
	WithHud(function(hud) hud:SetViewLine(0, "Message", GetLevelName and GetLevelName() or "") end)
end

function UI:HideGameplayStart()
	UI.gameplayStartShown = false
end

-- The start lights: three come on one by one ("3", "2", "1"), then "GO!".
function UI:SvetophoreStart()
	WithHud(function(hud)
		hud.lights = 0
		hud:NextLight()
	end)
end

function UI:SvetophoreNext()
	WithHud(function(hud) hud:NextLight() end)
end

function UI:SvetophoreHide()
	WithHud(function(hud) hud.lights = 0 end)
end

-- A player finished with a place.
function UI:ShowVictory(view, place)
	WithHud(function(hud)
		hud:SetViewLine(view, "Position", hud.Format("STR_HUD_POSITION_OF", place))
		hud:SetViewLine(view, "Message", hud.Format("STR_HUD_VICTORY", place))
	end)
end

-- The race is over: the results panel (windows.lua) lists the racers.
function UI:ShowFinalScreen()
	UI.finalScreenShown = true
	WithHud(function(hud) hud:SetViewLine(0, "Message", "^STR_HUD_FINAL") end)
	if UI.ResultsPanel ~= nil then UI.ResultsPanel:Show() end
end

-- A message by id: its STRING resource, else the id itself. The icon and
-- the priority are kept with the view.
function UI:ShowWowMsgById(id, view, unused, icon, priority)
	WithHud(function(hud)
		local state = hud:View(view)
		state.icon = icon
		state.priority = priority
		hud:SetViewLine(view, "Message", UI.Text(tostring(id)))
	end)
end

-- The score to reach, in units ("units_gate", "units_time", "units_score").
function UI:ShowMaxScore(value, units)
	WithHud(function(hud)
		local text = hud.Format("STR_HUD_GOAL", value, UI.Text(tostring(units)))
		for view = 0, 1 do hud:SetViewLine(view, "Lap", text) end
	end)
end

function UI:ShowLapsCounter(view)
	WithHud(function(hud)
		hud:View(view).lapsShown = true
		hud:ShowLaps(view)
	end)
end

function UI:SetLapsCounterMaxVal(value, view)
	WithHud(function(hud)
		hud:View(view).laps = tonumber(value) or 0
		hud:ShowLaps(view)
	end)
end

function UI:SetLapsCounterCurVal(value, view)
	WithHud(function(hud)
		hud:View(view).lap = tonumber(value) or 0
		hud:ShowLaps(view)
	end)
end

function UI:ShowWowMsgLapTime(time, view)
	WithHud(function(hud) hud:SetViewLine(view, "Message", hud.Format("STR_HUD_LAP_TIME", hud.FormatTime(time))) end)
end

-- The racer's timer, every frame while it runs.
function UI:TimerSet(value, view)
	WithHud(function(hud) hud:SetViewLine(view, "Time", hud.Format("STR_HUD_TIME_VALUE", hud.FormatTime(value))) end)
end

function UI:TimerReset(view)
	WithHud(function(hud) hud:SetViewLine(view, "Time", "^STR_HUD_TIME") end)
end

-- The map window (windows.lua) while +showMap is held, for a player slot.
function UI.ShowMaxiMap(slot)
	local map = UI.MapWnd
	if map == nil then return end
	map.slot = slot or 0
	UI.mapShown = UI.sys.ShowWindowOf(map)
	if UI.mapShown then map:Refresh() end
end

function UI.HideMaxiMap(slot)
	UI.mapShown = false
	if UI.MapWnd ~= nil then UI.sys.HideWindowOf(UI.MapWnd) end
end

-- The map's cvars: whether it turns with the player (orientation) and what
-- it centres on (mode), per player slot.
function UI:MinimapSetOrientation(value, player)
	if UI.MapWnd ~= nil then UI.MapWnd.orientation[player or 0] = value end
end

function UI:MaximapSetMode(value, player)
	if UI.MapWnd ~= nil then UI.MapWnd.mode[player or 0] = value end
end

-- The genes the harvest puzzle has placed on each ability's levels:
-- UI.puzzleActiveGenes[ability][level] (abilities 0..6, levels 1 and 2).
-- No puzzle fills it yet, so every ability stays at level 0. The on-foot
-- player asks it whenever it applies an ability's levels.
UI.puzzleActiveGenes = {}
function UI.PuzzleGetNumActiveGenes(ability, level) return (UI.puzzleActiveGenes[ability] or {})[level] or 0 end

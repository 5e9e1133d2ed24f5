-- The UI base script: the table UI with the keys and hooks the UI manager
-- reads, the UI states, and the functions the game calls.

UI = {}

-- Handles below NUM_OBJ_IDS are reserved (0 the root window, 1 the tool tip).
UI.NUM_OBJ_IDS = 2
-- UI event ids 0 to NUM_EVENTS - 1; ids from 32 are the scripts' own.
UI.NUM_EVENTS = 64
-- Game events 50000 + n arrive as UI event EV_GAME_ENGINE_EVENT_START + n.
UI.EV_GAME_ENGINE_EVENT_START = 40

-- The game event of the loading screen (50004: 1 shown, 0 hidden) and the
-- UI event it arrives as; the loading window's callback for it.
UI.GAME_EVENT_LOADING_SCREEN = 50004
UI.EV_LOADING_SCREEN = UI.EV_GAME_ENGINE_EVENT_START + 4

-- The UI states: name = id.
UI.states = {
	START_SCREEN = 1,
	MAIN_MENU = 2,
	IN_GAME = 3,
	PAUSED = 4,
}

-- The state the UI is in; saved with the game.
UI.currentState = UI.states.START_SCREEN

-- Hooks of the UI manager.
function UI:Init()
end

function UI:Shutdown()
end

function UI:Update(dt, time)
end

-- The UI manager's script object answers these once it has the methods.
local function CallManager(method, ...)
	local manager = SystemGetGlobalObject("UiManager")
	if manager == nil or type(manager[method]) ~= "function" then return nil end
	return manager[method](manager, ...)
end

function UI:RegisterUserScriptCallbackInfo()
	CallManager("RegisterCallbackInfoForEvent", self.EV_LOADING_SCREEN, "F_OnEventLoadingScreen")
end

function UI:SubscribeOnEngineEvents()
	CallManager("SubscribeOnEngineEvent", self.GAME_EVENT_LOADING_SCREEN)
end

function UI:LoadDataForLevel(levelPath)
	self.currentState = self.states.IN_GAME
end

-- The game's calls. Screens and windows answer them once they exist.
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
end

function UI.HideAllWindows()
end

function UI:ShowPauseMenu()
	self.currentState = self.states.PAUSED
end

-- Answers the message box's handle; nil while there are no message boxes.
function UI:ShowErrorMessage(caption, text, buttons)
	return nil
end

function UI:RemoveUiObj(handle)
end

function UI.ShowMaxiMap(slot)
end

function UI.HideMaxiMap(slot)
end

function UI:MinimapSetOrientation(value, player)
end

function UI:MaximapSetMode(value, player)
end

-- Window descriptions of the menus (group BASE): the pause panel and the
-- message box prototype (the start screen is in startscreen.lua). Each
-- window is a table of UI with its description under "def"; the UI manager
-- builds a window from it by name
-- (CreateUiObjFromDef of "UI.PausePanel"), and the "def" table is consumed
-- by loading.
--
-- Sizes in "props" are pixels of the reference screen nearest to the
-- display's aspect (1280 x 960 for 4:3); "stretch" lays a full-screen window
-- out for 4:3 whatever the display. "props_9x16" holds what differs on a
-- 16:9 display, in pixels of 1280 x 720. A key ending in "Abs" is already in
-- virtual-screen units (1024 x 768).
--
-- Style bits: 0x4 takes no focus, 0x20 passes the focus to its first
-- activatable child, 0x800 up and down move the focus among the children,
-- 0x1000 that move wraps around, 0x2000 three appearances (normal, focused,
-- grayed), each with its own layers.
--
-- Layers (layerType): 1 a texture, 4 a frame, 8 a text, 64 sprite effects.
-- Their "rect" is a Quat (left, top, width, height) in reference-screen
-- pixels inside the window; textures, frames, colours ("^name") and texts
-- ("^name") name UI resources of the lists in ui\ (the menu texts are in
-- the group ENGLISH). Text layers use the font patterns of
-- fonts\FontPatterns.ptr.
--
-- UI.sys.Window (uisys.lua) keeps a window's child list readable as
-- "childTables" after loading has consumed "def".

local Window = UI.sys.Window

-- A centred text layer.
local function Text(rect, text, pattern, colour)
	return { layerType = 8, rect = rect, text = text, font = { patternName = pattern }, formatFlags = 0x22,
		color = colour }
end

-- The layers of a menu entry of w x h pixels, per appearance: the button
-- atlas's state under the entry's text.
local function EntryLayers(text, w, h)
	local function State(texture, colour)
		return {
			{ layerType = 1, texture = texture, rect = Quat(0, 0, w, h) },
			Text(Quat(12, 0, w - 24, h), text, "title", colour),
		}
	end
	return {
		WA_NORMAL = State("button_normal", "^text_entry"),
		WA_FOCUSED = State("button_focused", "^text_entry_focused"),
		WA_GRAYED = State("button_grayed", "^text_grayed"),
	}
end

-- A menu entry: three appearances; it takes the focus in its order.
local function Entry(name, rect, order, text, w, h)
	return Window({
		className = "Wnd",
		props = { name = name, rect = rect, style = 0x2000, activationOrder = order },
		layers = EntryLayers(text, w, h),
	})
end

-- The pause panel over the running game.
UI.PausePanel = Window({
	className = "Wnd",
	props = { name = "PausePanel", rect = "340 240 600 480", style = 0x1824, defaultChild = "Resume" },
	props_9x16 = { rect = "340 120 600 480" },
	layers = { { layerType = 4, frame = "panel", rect = Quat(0, 0, 600, 480), layerStyle = 0x1 } },
	children = { "UI.PausePanel_Title", "UI.PausePanel_Resume", "UI.PausePanel_Options", "UI.PausePanel_Quit" },
})

UI.PausePanel_Title = Window({
	className = "Wnd",
	props = { name = "Title", rect = "40 30 520 80", style = 0x4 },
	layers = { Text(Quat(0, 0, 520, 80), "^STR_PAUSED", "title", "^text_title") },
})

UI.PausePanel_Resume = Entry("Resume", "100 150 400 70", 0, "^STR_RESUME", 400, 70)
UI.PausePanel_Options = Entry("Options", "100 250 400 70", 1, "^STR_OPTIONS", 400, 70)
UI.PausePanel_Quit = Entry("Quit", "100 350 400 70", 2, "^STR_QUIT", 400, 70)

-- The message box prototype: every message box is a copy of this window
-- (the UI key msgBoxProto may name another).
UI.MsgBox = Window({
	className = "Wnd",
	props = { name = "MsgBox", isPrototype = true, rect = "320 330 640 300", style = 0x420 },
	props_9x16 = { rect = "320 210 640 300" },
	layers = { { layerType = 4, frame = "panel", rect = Quat(0, 0, 640, 300), layerStyle = 0x1 } },
	children = { "UI.MsgBox_Caption", "UI.MsgBox_Text", "UI.MsgBox_Ok", "UI.MsgBox_Cancel" },
})

UI.MsgBox_Caption = Window({
	className = "Wnd",
	props = { name = "Caption", rect = "20 10 600 50", style = 0x4 },
	layers = { Text(Quat(0, 0, 600, 50), "^STR_MSGBOX_CAPTION", "title", "^text_title") },
})

-- The message itself, broken into lines inside a thin frame.
UI.MsgBox_Text = Window({
	className = "Wnd",
	props = { name = "Text", rect = "20 70 600 140", style = 0x4 },
	layers = {
		{ layerType = 4, frame = "thin", rect = Quat(0, 0, 600, 140), layerStyle = 0x1 },
		{ layerType = 8, rect = Quat(12, 8, 576, 124), text = "", font = { patternName = "text" },
			formatFlags = 0x111, color = "^text_entry" },
	},
})

UI.MsgBox_Ok = Entry("Ok", "120 225 180 55", 0, "^STR_OK", 180, 55)
UI.MsgBox_Cancel = Entry("Cancel", "340 225 180 55", 1, "^STR_CANCEL", 180, 55)

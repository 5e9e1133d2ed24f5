-- Window descriptions of the menus (group BASE): the start screen, the pause
-- panel and the message box prototype. Each window is a table of UI with its
-- description under "def"; the UI manager builds a window from it by name
-- (CreateUiObjFromDef of "UI.StartScreen"), and the "def" table is consumed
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
-- 0x1000 that move wraps around.

-- The start screen: the title and the column of entries.
UI.StartScreen = {
	def = {
		className = "Wnd",
		stretch = true,
		props = { name = "StartScreen", rect = "0 0 1280 960", style = 0x24 },
		children = { "UI.StartScreen_Title", "UI.StartScreen_Entries" },
	},
}

UI.StartScreen_Title = {
	def = {
		className = "Wnd",
		props = { name = "Title", rect = "240 120 800 160", style = 0x4 },
		props_9x16 = { rect = "240 60 800 140" },
	},
}

UI.StartScreen_Entries = {
	def = {
		className = "Wnd",
		props = { name = "Entries", rect = "440 420 400 300", style = 0x1824, defaultChild = "Start" },
		props_9x16 = { rect = "440 320 400 300" },
		children = { "UI.StartScreen_Start", "UI.StartScreen_Options", "UI.StartScreen_Quit" },
	},
}

UI.StartScreen_Start = {
	def = { className = "Wnd", props = { name = "Start", rect = "0 0 400 80", activationOrder = 0 } },
}

UI.StartScreen_Options = {
	def = { className = "Wnd", props = { name = "Options", rect = "0 110 400 80", activationOrder = 1 } },
}

UI.StartScreen_Quit = {
	def = { className = "Wnd", props = { name = "Quit", rect = "0 220 400 80", activationOrder = 2 } },
}

-- The pause panel over the running game.
UI.PausePanel = {
	def = {
		className = "Wnd",
		props = { name = "PausePanel", rect = "340 240 600 480", style = 0x1824, defaultChild = "Resume" },
		props_9x16 = { rect = "340 120 600 480" },
		children = { "UI.PausePanel_Title", "UI.PausePanel_Resume", "UI.PausePanel_Options", "UI.PausePanel_Quit" },
	},
}

UI.PausePanel_Title = {
	def = { className = "Wnd", props = { name = "Title", rect = "40 30 520 80", style = 0x4 } },
}

UI.PausePanel_Resume = {
	def = { className = "Wnd", props = { name = "Resume", rect = "100 150 400 70", activationOrder = 0 } },
}

UI.PausePanel_Options = {
	def = { className = "Wnd", props = { name = "Options", rect = "100 250 400 70", activationOrder = 1 } },
}

UI.PausePanel_Quit = {
	def = { className = "Wnd", props = { name = "Quit", rect = "100 350 400 70", activationOrder = 2 } },
}

-- The message box prototype: every message box is a copy of this window
-- (the UI key msgBoxProto may name another).
UI.MsgBox = {
	def = {
		className = "Wnd",
		props = { name = "MsgBox", isPrototype = true, rect = "320 330 640 300", style = 0x420 },
		props_9x16 = { rect = "320 210 640 300" },
		children = { "UI.MsgBox_Caption", "UI.MsgBox_Text", "UI.MsgBox_Ok", "UI.MsgBox_Cancel" },
	},
}

UI.MsgBox_Caption = {
	def = { className = "Wnd", props = { name = "Caption", rect = "20 10 600 50", style = 0x4 } },
}

UI.MsgBox_Text = {
	def = { className = "Wnd", props = { name = "Text", rect = "20 70 600 140", style = 0x4 } },
}

UI.MsgBox_Ok = {
	def = { className = "Wnd", props = { name = "Ok", rect = "120 225 180 55", activationOrder = 0 } },
}

UI.MsgBox_Cancel = {
	def = { className = "Wnd", props = { name = "Cancel", rect = "340 225 180 55", activationOrder = 1 } },
}

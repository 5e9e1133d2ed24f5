-- System UI script (group BASE): helpers every later UI script may use.

UI.sys = UI.sys or {}

-- The name of a state id of UI.states, or nil.
function UI.sys.StateName(id)
	for name, stateId in pairs(UI.states) do
		if stateId == id then return name end
	end
	return nil
end

-- A window table: its description under "def"; Window() keeps the child
-- list readable as "childTables" after loading has consumed "def", so
-- scripts can walk the tree of tables.
function UI.sys.Window(def)
	return { def = def, childTables = def.children }
end

-- The table at a dotted path from the globals ("UI.StartScreen"), or nil.
function UI.sys.TableByPath(path)
	local t = _G
	for key in string.gmatch(path, "[^.]+") do
		if type(t) ~= "table" then return nil end
		t = t[key]
	end
	if type(t) ~= "table" then return nil end
	return t
end

-- The windows of a built tree: a window table counts when a window is bound
-- to it (its "w"), and so do its children's tables below it. 0 when the
-- table is missing or no window was built from it.
function UI.sys.CountWindows(path)
	local t = UI.sys.TableByPath(path)
	if t == nil or t.w == nil then return 0 end
	local count = 1
	for _, child in ipairs(t.childTables or {}) do
		count = count + UI.sys.CountWindows(child)
	end
	return count
end

-- The UI manager's script object.
function UI.sys.Manager()
	return SystemGetGlobalObject("UiManager")
end

-- Calls a method of the UI manager's script object and answers its result;
-- nil (and nothing done) when the manager or the method is missing.
function UI.sys.CallManager(method, ...)
	local manager = UI.sys.Manager()
	if manager == nil then return nil end
	local fn = manager[method]
	if type(fn) ~= "function" then return nil end
	return fn(manager, ...)
end

-- The UI handle of the window bound to a window table, or nil.
function UI.sys.HandleOf(t)
	if t == nil or t.w == nil then return nil end
	return t.w:GetUiHandle()
end

-- Shows the window of a window table under the root; false when it has no
-- window or the manager refused.
function UI.sys.ShowWindowOf(t)
	local handle = UI.sys.HandleOf(t)
	if handle == nil then return false end
	return UI.sys.CallManager("ShowWindow", handle) == true
end

-- Gives the keyboard focus to the window of a window table; one that passes
-- the focus on (style 0x20) hands it to its default or first activatable
-- child.
function UI.sys.FocusWindowOf(t)
	local handle = UI.sys.HandleOf(t)
	if handle ~= nil then UI.sys.CallManager("SetKeyboardFocus", handle) end
end

-- Hides the window of a window table.
function UI.sys.HideWindowOf(t)
	local handle = UI.sys.HandleOf(t)
	if handle ~= nil then UI.sys.CallManager("HideWindow", handle) end
end

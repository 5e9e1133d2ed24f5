-- System UI script (group BASE): helpers every later UI script may use.

UI.sys = UI.sys or {}

-- The name of a state id of UI.states, or nil.
function UI.sys.StateName(id)
	for name, stateId in pairs(UI.states) do
		if stateId == id then return name end
	end
	return nil
end

-- Run by the Escape key in a level (data/config.cfg): asks the UI for its
-- pause menu.
if UI ~= nil and type(UI.ShowPauseMenu) == "function" then
	UI:ShowPauseMenu()
end

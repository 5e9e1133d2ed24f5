-- Main UI script (group APP_START): runs once the UI manager has started.

UI.currentState = UI.states.START_SCREEN

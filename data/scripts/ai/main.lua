-- The AI scripts' root: the global table `ai`, which the game logic takes
-- hold of at start-up and the AI behaviours fill.
ai = {}

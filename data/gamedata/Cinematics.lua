-- Cinematic sequences by name; the demo level has none.
Cinematics = {}

-- Cinematic sequences by name. Each sequence has a totalTime in seconds and a
-- list of commands in time order; a command runs at `time`, or `time_delta`
-- seconds after the command before it. Play one with `cinematics_play <name>`.

Cinematics = {
    -- The demo level's fly-over: the yard fades in under the animated camera
    -- camera_flyby (levels/demo/cameras/demo.cam), a phrase and the chime, then
    -- the screen fades out as the path ends.
    demo_intro = {
        totalTime = 20,
        { time = 0, type = "fadein", time_to_fade = 1.5 },
        { time = 0, type = "camera_anim", file = "camera_flyby" },
        { time = 2, type = "phrase", msg = "Welcome to the yard", timeout = 3 },
        { time_delta = 0, type = "sound", file = "logo_chime" },
        -- Quoted: echo prints one console line per argument.
        { time_delta = 2, type = "console", cmd = "echo 'demo_intro: over the yard'" },
        { time = 18, type = "fadeout", time_to_fade = 2 },
    },

    -- The screen goes black at once and stays so for a minute.
    demo_blackout = {
        totalTime = 60,
        { time = 0, type = "fadeout", time_to_fade = 0 },
        { time = 0, type = "console", cmd = "echo demo_blackout started" },
    },
}

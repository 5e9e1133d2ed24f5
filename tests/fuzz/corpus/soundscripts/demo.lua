AudioSettings = {
    XactGlobalSettings = "sounds/Win/boulderwagon_sounds.xgs",
    AudioBanks = { BaseNamePrefix = "sounds/", Common = { { "common", false }, { "music", true } }, Misc = {} },
}
Music = { demo = { { sound = "music_a", artist = "a", title = "t" }, { sound = "music_b" } } }
Sndscape = {
    demo_outdoor = { { type = "loop", name = "wind_loop", volume = 0.6 },
                     { type = "random", name = "impact", time = "3, 8", volume = "0.3, 0.6" } },
    demo_nested = { { type = "soundscape", name = "demo_outdoor" }, { type = "loop", name = "engine_hum", volume = 0.3 } },
}

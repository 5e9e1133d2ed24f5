-- The audio settings: the global settings file and the bank lists the sound
-- system loads at start-up ("Common", then "Misc"). Each bank entry is
-- { base name, streams }: the wave bank is BaseNamePrefix .. name .. ".xwb",
-- the sound bank the same with ".xsb"; a streaming wave bank is decoded
-- while it plays and must be a loose file.
AudioSettings = {
    XactGlobalSettings = "sounds/Win/boulderwagon_sounds.xgs",
    AudioBanks = {
        BaseNamePrefix = "sounds/",
        Common = {
            { "common", false },
            { "music", true },
            { "notify", false },
        },
        Misc = {},
    },
}

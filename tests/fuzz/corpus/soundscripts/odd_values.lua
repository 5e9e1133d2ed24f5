AudioSettings = { AudioBanks = { BaseNamePrefix = 7, Common = { "common", { 5 }, { "common", "yes" }, { "nothing" },
                  { "common" }, { "../../etc/passwd" } }, Misc = 3 }, XactGlobalSettings = {} }
Music = { [1] = { { sound = 5 }, {}, "x" }, empty = {}, loop = { { sound = "engine_hum" } }, bad = 4 }
Sndscape = {
    self = { { type = "soundscape", name = "self" }, { type = "loop", name = "wind_loop", volume = 0/0 },
             { type = "random", name = "impact", time = "1e38 -1e38", volume = "nan inf", pitch = "9" } },
    [3.5] = { { type = "LoOp", name = "engine_hum", volume = -4 } },
    bad = { { type = 5 } },
    this_soundscape_name_is_longer_than_thirty_one = { { type = "loop", name = "wind_loop" } },
    many = { {type="loop",name="a"},{type="loop",name="b"},{type="loop",name="c"},{type="loop",name="d"},
             {type="loop",name="e"},{type="loop",name="f"},{type="loop",name="g"},{type="loop",name="h"},
             {type="loop",name="wind_loop"} },
}

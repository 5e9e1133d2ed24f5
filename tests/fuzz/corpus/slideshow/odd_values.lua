LogoSlideshow = { music = "m", stop_prev_sound = false, { pic = "a", snd = "s", time_to_show = 1 }, { time_to_show = 1e39 }, "x", { pic = 5, time_to_show = "y" } }

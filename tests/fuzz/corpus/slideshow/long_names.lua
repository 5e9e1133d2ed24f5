LogoSlideshow = { {pic = string.rep("x", 1000), snd = string.rep("y", 500), time_to_show = 0/0} }

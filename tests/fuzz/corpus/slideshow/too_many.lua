LogoSlideshow = {}
for i = 1, 300 do LogoSlideshow[i] = { pic = "p" .. i, time_to_show = -i } end

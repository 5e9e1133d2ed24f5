LogoSlideshow = "not a table"

-- The final credits (displayFinalCredits): played with crossfades.
LogoSlideshow = {
    { pic = "textures/slides/credits_1", time_to_show = 4 },
    { pic = "textures/slides/credits_2", time_to_show = 4 },
    { pic = "textures/slides/credits_3", time_to_show = 4 },
    { pic = "textures/slides/final_credits", time_to_show = 6 },
}

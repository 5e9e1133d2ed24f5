-- The start-up logos: two short slides. Escape (released) or a pad button
-- skips them; "-skiplogos" or cl_skipStartupLogos leaves them out. The
-- first slide rings the chime of the common sound bank.
LogoSlideshow = {
    stop_prev_sound = true,
    { pic = "textures/slides/logo_studio", time_to_show = 2, snd = "logo_chime" },
    { pic = "textures/slides/logo_engine", time_to_show = 2 },
}

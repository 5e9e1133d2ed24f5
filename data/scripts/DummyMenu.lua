-- The developer menu shown while the cvar dummyMenu is on. Each entry has a
-- label, optionally a cvar whose value the row shows ("enum" names the values
-- 0, 1, ... of an integer cvar), a console command run on confirm ("cmd"), and
-- "hide" (default true): whether confirming closes the menu.

DummyMenu = {
    { label = "Frame rate", cvar = "g_showFpsStats", enum = { "off", "rate", "rate and clocks" },
      cmd = "toggle g_showFpsStats 0 1 2", hide = false },
    { label = "Small axis", cvar = "g_showSmallAxis", enum = { "off", "on" },
      cmd = "toggle g_showSmallAxis", hide = false },
    { label = "Safe frame", cvar = "ed_safeFrame", enum = { "off", "on" }, cmd = "toggle ed_safeFrame", hide = false },
    { label = "Close", cmd = "echo DummyMenu closed" },
}

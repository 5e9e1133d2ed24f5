-- Textures and models loaded once at start-up and kept for the whole run, so
-- that menus and levels do not stall on them later.

Script_DataPrecache_Texture("textures\\misc\\no_texture")
Script_DataPrecache_Model("models/demo/buggy")

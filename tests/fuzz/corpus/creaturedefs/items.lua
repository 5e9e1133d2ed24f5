-- Items: a player that takes them and a character that touches them; every
-- class with its keys, amounts and types past their bounds (ammunition types
-- 3, 7 and -1, negative and huge amounts, a kit that harms), player_only
-- both ways and as a text, keys of the wrong types, and an adapting box.
Def = {
  player = { class = 'PlayerCharacter', health = 60, ammo_max_akm = 300, ammo_max_shotgun = 60,
    max_grenade = 10, physics = { solid_type = 0 } },
  walker = { class = 'BaseCharacter', model = 'models/fuzz/walker' },
  kit = { class = 'ItemHealthkit', amount = 25, touch_sound = 'pick', touch_effect = 'sparks',
    heal_sound = 'heal', physics = { solid_type = 2 } },
  kit_open = { class = 'ItemHealthkit', player_only = false, amount = 1e30 },
  kit_harm = { class = 'ItemHealthkit', amount = -50 },
  kit_nan = { class = 'ItemHealthkit', amount = 0/0 },
  rounds = { class = 'ItemAmmoBox', ammo_type = 1, amount = 2147483647, model = 'models/fuzz/chunk',
    physics = { solid_type = 1 } },
  shells = { class = 'ItemAmmoBox', ammo_type = 2, amount = -40, player_only = false },
  none = { class = 'ItemAmmoBox', ammo_type = 3 },
  seven = { class = 'ItemAmmoBox', ammo_type = 7 },
  minus = { class = 'ItemAmmoBox', ammo_type = -1, player_only = 'no' },
  adapting = { class = 'ItemAmmoBoxDynamic', amount_akm = 1e12, amount_shotgun = -3 },
  grenades = { class = 'ItemGrenadeBox', amount = 3, player_only = false },
  grenades_huge = { class = 'ItemGrenadeBox', amount = -2147483647 },
  wrong_types = { class = 'ItemAmmoBox', ammo_type = 'rifle', amount = {}, player_only = 4,
    touch_sound = 7, touch_effect = {} },
  plain = { class = 'ItemBase' },
}

-- Explorers: their wrists and eye named by key and left to the defaults,
-- their flash distances (one below the floor, one crossed), strike damage
-- and box, their panic keys, keys of the wrong types; a player for them to
-- flash at, a squad, and an exploration point to walk to.
Def = {
  simple_gib = { class = 'SimpleGib' },
  EffectEntity = { class = 'EffectEntity' },
  explorer = { class = 'Explorer', model = 'models/fuzz/walker', health = 60, damageable = true,
    hit_bone = 'Rwrist', hit_bone2 = 'Lwrist', eye_bone = 'lp_camera', damage = 4,
    flash_dist_min = 0.5, flash_dist_max = 30, panic_damage = 5, panic_timeout = 2,
    hit_box_min = Vec3(-0.2, -0.2, -0.2), hit_box_max = Vec3(0.4, 0.2, 0.2),
    attack_dist = 2, sector_to_face = 90, squad_name = 'ExplorerSquad', death_sound = 'none',
    gibs = { { model = 'models/fuzz/chunk', joint = 'Head' } } },
  explorer_defaults = { class = 'Explorer', model = 'models/fuzz/walker', health = 10, damageable = true },
  explorer_crossed = { class = 'Explorer', model = 'models/fuzz/walker', health = 10, damageable = true,
    flash_dist_min = 6, flash_dist_max = 2, panic_damage = -1, panic_timeout = 0 },
  explorer_bad = { class = 'Explorer', model = 'models/fuzz/walker', health = 10, damageable = true,
    hit_bone = 3, hit_bone2 = '', damage = 0/0, flash_dist_min = 'near', flash_dist_max = 1/0,
    panic_damage = { 1 }, panic_timeout = 0/0, hit_box_min = 'box', hit_box_max = Vec3(0/0, 1, 1) },
  explorer_bare = { class = 'Explorer', health = 1, damageable = true, eye_bone = 'lp_camera' },
  ExplorerSquad = { class = 'Squad' },
  ExplorePoint1 = { class = 'TagPoint' },
  player = { class = 'PlayerCharacter', model = 'models/fuzz/walker', health = 100 },
}

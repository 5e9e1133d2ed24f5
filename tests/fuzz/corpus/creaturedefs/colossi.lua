-- Colossi: hands, feet and the fire bone named by key on the walker's bones
-- and left to the defaults it lacks, their boxes, reach, shake and pain
-- keys, values that are no numbers and keys of the wrong types; the bolt's
-- definition and a player for the feet and the body to meet.
local nan = 0 / 0
Def = {
  simple_gib = { class = 'SimpleGib' },
  EffectEntity = { class = 'EffectEntity' },
  ColossusProjectile = { class = 'DisrupterProjectile', speed = 40 },
  colossus = { class = 'Colossus', model = 'models/fuzz/walker', health = 5000, damageable = true,
    hit_bone1 = 'Rwrist', hit_bone2 = 'Lwrist', foot_bone1 = 'Lankle', foot_bone2 = 'Rankle',
    fire_bone = 'Fire_01', damage1 = 40, damage2 = 30,
    hit_box1_min = Vec3(-1, -1, -2), hit_box1_max = Vec3(1, 1, 1),
    hit_box2_min = Vec3(-1, -1, -1), hit_box2_max = Vec3(1, 2, 1),
    root_hit_box_min = Vec3(-2, 0, -2), root_hit_box_max = Vec3(2, 3, 2),
    attack_height = 4, attack_dist_near = 6, too_close_dist = 3, shake_radius = 30, shake_amplitude = 2,
    shake_frequency = 5, shake_time = 0.75, pain_damage_scale = 5, fatal_health = 4900,
    damage_before_pain = 100, time_reset_pain_damage = 5,
    gibs = { { model = 'models/fuzz/chunk', joint = 'Head' } } },
  colossus_defaults = { class = 'Colossus', model = 'models/fuzz/walker', health = 50, damageable = true },
  colossus_bad = { class = 'Colossus', model = 'models/fuzz/walker', health = 50, damageable = true,
    hit_bone1 = 3, hit_bone2 = '', foot_bone1 = { 'Lankle' }, foot_bone2 = 'NoSuchBone', damage1 = nan,
    hit_box1_min = Vec3(nan, 0, 0), hit_box2_max = 'wide', root_hit_box_min = 7, attack_height = 'tall',
    too_close_dist = -1 / 0, shake_time = nan, pain_damage_scale = 1 / 0, time_reset_pain_damage = -5 },
  colossus_bare = { class = 'Colossus', health = 1, damageable = true, fire_bone = 'Fire_01' },
  player = { class = 'PlayerCharacter', model = 'models/fuzz/walker', health = 100 },
}

-- Annihilators: their bones named by key and left to the defaults the walker
-- lacks, the ram, stamp, fire and shake keys, a gib probability of 1 with a
-- creature in front to ram, values that are no numbers or of the wrong
-- type, and one without a model.
Def = {
  simple_gib = { class = 'SimpleGib' },
  EffectEntity = { class = 'EffectEntity' },
  AnnihilatorProjectile = { class = 'DisrupterProjectile' },
  annihilator = { class = 'Annihilator', model = 'models/fuzz/walker', health = 400, damageable = true,
    hit_bone = 'root', hip_bone = 'Pelvis', fire_bone = 'Fire_01', ram_damage = 5, stamp_damage = 250,
    stamp_radius = 6, fire_probability = 0.5, shake_radius = 30, shake_amplitude = 2,
    shake_frequency = 6, shake_time = 0.75, monster_gib_probability = 1, attack_dist = 4,
    gibs = { { model = 'models/fuzz/chunk', joint = 'Head' } } },
  annihilator_defaults = { class = 'Annihilator', model = 'models/fuzz/walker', health = 50, damageable = true },
  annihilator_bad = { class = 'Annihilator', model = 'models/fuzz/walker', health = 10, damageable = true,
    hit_bone = 3, hip_bone = '', fire_bone = { 'Head' }, ram_damage = 0/0, stamp_radius = 'near',
    fire_probability = -1/0, shake_time = 1/0, monster_gib_probability = 'often' },
  annihilator_bare = { class = 'Annihilator', health = 1, damageable = true, hit_bone = 'Head' },
  rammed = { class = 'BaseMonster', model = 'models/fuzz/walker', health = 30, damageable = true },
}

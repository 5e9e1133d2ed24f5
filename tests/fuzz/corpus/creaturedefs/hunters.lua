-- Hunters: their bones named by key and left to the defaults the walker
-- lacks, their strike damage and corpse distance, a damage that is no number.
Def = {
  simple_gib = { class = 'SimpleGib' },
  EffectEntity = { class = 'EffectEntity' },
  hunter = { class = 'Hunter', model = 'models/fuzz/walker', health = 60, damageable = true,
    right_claw = 'Rwrist', left_claw = 'Lwrist', tongue = 'Head', damage = 7, consume_dist = 2,
    chest_bone = 'Spine', attack_dist = 2, sector_to_face = 90, death_sound = 'none',
    gibs = { { model = 'models/fuzz/chunk', joint = 'Head' } } },
  hunter_defaults = { class = 'Hunter', model = 'models/fuzz/walker', health = 10, damageable = true },
  hunter_bad = { class = 'Hunter', model = 'models/fuzz/walker', health = 10, damageable = true,
    right_claw = 3, left_claw = '', tongue = { 'Head' }, damage = 0/0, consume_dist = 'far' },
  hunter_bare = { class = 'Hunter', health = 1, damageable = true, tongue = 'Head' },
}

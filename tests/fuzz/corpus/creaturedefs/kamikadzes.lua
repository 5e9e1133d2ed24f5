-- Kamikadzes: their leap's reach and damage keyed and left to the defaults,
-- their burst's effect, sounds and blood, keys of the wrong type, and one
-- without a model.
Def = {
  simple_gib = { class = 'SimpleGib' },
  EffectEntity = { class = 'EffectEntity' },
  kamikadze = { class = 'Kamikadze', model = 'models/fuzz/walker', health = 30, damageable = true,
    blast_distance = 3, damage = 12, attack_dist = 2, sector_to_face = 90, death_effect = 'fire',
    death_sound = 'none', kicked_sound = 'none', blood_splat = { { decal = 'blood', size = 2 } } },
  kamikadze_defaults = { class = 'Kamikadze', model = 'models/fuzz/walker', health = 10, damageable = true },
  kamikadze_bad = { class = 'Kamikadze', model = 'models/fuzz/walker', health = 10, damageable = true,
    blast_distance = 0/0, damage = 'lots', death_effect = 7, blood_splat = 'red', kicked_sound = { } },
  kamikadze_bare = { class = 'Kamikadze', health = 1, damageable = true, blast_distance = -4 },
}

-- Creatures with their damage, death and corpse keys, one of each corpse.
Def = {
  simple_gib = { class = 'SimpleGib' },
  EffectEntity = { class = 'EffectEntity' },
  Explosions_IsolateFromSwarm = { class = 'PhysExplosion', blast_radius = 3, damage_intensity = 20 },
  monster = { class = 'BaseMonster', model = 'models/fuzz/walker', health = 100, damageable = true,
    eye_bone = 'Head', sector_to_face = 120, death_sound = 'none', time_between_pain = 0.5,
    dissolve_time = 1, corpse_genes = 2, corpse_charge = 5, chest_bone = 'Spine',
    fatality_disp = Vec3(0, 0, -1), fatality_health_percent = 0.8, auto_fatality_prob = 0.5,
    blood_splat = { { decal = 'blood', size = 2 }, { decal = 'blood2' } },
    gibs = { { model = 'models/fuzz/chunk', joint = 'Head' } } },
  monster_kept = { class = 'BaseMonster', model = 'models/fuzz/walker', health = 5, damageable = true,
    corpse_not_dissolve = true, chest_bone = 'nothing', blood_splat = { 'not a table', { size = 3 } } },
  monster_bare = { class = 'BaseMonster', health = 1, damageable = true, time_between_pain = -1,
    dissolve_time = 0/0, fatality_health_percent = 1/0, corpse_genes = 'many', fatality_disp = 3 },
}

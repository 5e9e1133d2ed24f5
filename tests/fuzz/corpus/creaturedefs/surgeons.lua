-- Surgeons and their Parasites: a Surgeon in a squad with its birth and claw
-- bones named by key, one left to the defaults the walker lacks, one without
-- a squad, wrong-typed keys and a model-less one; the Parasite definition
-- the Surgeons give birth from, and Parasites keyed, plain and wrong-typed.
Def = {
  simple_gib = { class = 'SimpleGib' },
  EffectEntity = { class = 'EffectEntity' },
  Parasite = { class = 'Parasite', model = 'models/fuzz/walker', health = 5, damageable = true,
    damage = 6, paralyze_time = 2, infect_genes = 4,
    gibs = { { model = 'models/fuzz/chunk', joint = 'Head' } } },
  a_brood = { class = 'Squad' },
  parasite_bad = { class = 'Parasite', model = 'models/fuzz/walker', health = 1, damageable = true,
    damage = 0/0, paralyze_time = 'long', infect_genes = { 3 }, squad_name = 'a_brood' },
  parasite_bare = { class = 'Parasite', health = 1, damageable = true },
  surgeon = { class = 'Surgeon', model = 'models/fuzz/walker', health = 80, damageable = true,
    squad_name = 'a_brood', parasit_born_bone = 'Lwrist', parasit_born_bone2 = 'Rwrist',
    melee_bone1 = 'Lwrist', melee_bone2 = 'Rwrist', damage = 12, attack_dist = 2, flee_dist = 6,
    melee_box1_min = Vec3(-0.5, -0.2, -0.2), melee_box1_max = Vec3(0.5, 0.2, 0.2),
    melee_box2_min = Vec3(-0.4, -0.1, -0.1), melee_box2_max = Vec3(0.4, 0.1, 0.1),
    gibs = { { model = 'models/fuzz/chunk', joint = 'Spine' } } },
  surgeon_alone = { class = 'Surgeon', model = 'models/fuzz/walker', health = 10, damageable = true },
  surgeon_bad = { class = 'Surgeon', model = 'models/fuzz/walker', health = 10, damageable = true,
    squad_name = 'a_brood', parasit_born_bone = 3, parasit_born_bone2 = '', melee_bone1 = { 'Head' },
    melee_box1_min = 'low', melee_box2_max = Vec3(0/0, 1, 1), damage = 'hard' },
  surgeon_bare = { class = 'Surgeon', health = 1, damageable = true, melee_bone2 = 'Head' },
}

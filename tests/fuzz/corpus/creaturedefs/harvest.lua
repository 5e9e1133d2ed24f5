-- Players with ability tables: full, short, past six elements, not finite,
-- of the wrong types, a negative capacity; creatures to harvest and finish
-- with charges and genes, a negative and a missing charge.
local nan = 0 / 0
Def = {
  player = { class = 'PlayerCharacter', model = 'models/fuzz/walker', health = 100,
    max_energy = { 100, 120, 140, 160, 180, 200, 220 }, harvest_soul_scale = { 1, 2 },
    harvest_gene_prob = { 0.1, 1 }, energy_rage_activate = { 5 }, energy_rage_cost = { nan },
    rage_health_absorb = { 1 / 0 }, energy_alienview_activate = { 'five' }, energy_alienview_cost = {},
    energy_shield_activate = 3, swarm_isolate_time = { -1 }, health_regenerate_rate = { { 1 } },
    max_weapon_energy = { -50 }, weapon_energy_regenerate_rate = { -1 / 0, 10 },
    melee_damage_scale = { 2 }, range_damage_scale = { 0.5 } },
  hollow = { class = 'PlayerCharacter', model = 'models/fuzz/walker', max_energy = { -20 } },
  corpse = { class = 'BaseMonster', model = 'models/fuzz/walker', corpse_charge = 30, corpse_genes = 4,
    auto_fatality_prob = 1, fatality_disp = { 0, 0, -1 } },
  drained = { class = 'BaseMonster', model = 'models/fuzz/walker', corpse_charge = -5, corpse_genes = -2 },
  bare = { class = 'BaseMonster', model = 'models/fuzz/walker' },
}

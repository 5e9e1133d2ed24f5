-- Cocoons and the player-state entities: a player whose harvest they
-- answer; cocoons with every key, with none, with a timeout and charges
-- that are no numbers or infinite, with keys of the wrong types; guard
-- cocoons with and without a reactor; two EnvPlayerStates (the second
-- removes itself) and player changes to a good, a missing and a wrong def.
Def = {
  player = { class = 'PlayerCharacter', health = 80, physics = { solid_type = 0 } },
  cocoon = { class = 'Cocoon', model = 'models/fuzz/walker', health_charge = 10, soul_charge = 20,
    gene_count = 2, regen_timeout = 0.5, harvest_sound = 'drain', wrap_world_transform = true,
    physics = { solid_type = 2 } },
  cocoon_bare = { class = 'Cocoon' },
  cocoon_nan = { class = 'Cocoon', regen_timeout = 0/0, soul_charge = 0/0, health_charge = 1/0,
    gene_count = -5 },
  cocoon_inf = { class = 'Cocoon', regen_timeout = -1/0, soul_charge = -1e38, gene_count = 2147483647 },
  cocoon_types = { class = 'Cocoon', regen_timeout = 'soon', soul_charge = {}, health_charge = true,
    gene_count = 'two', harvest_sound = 4 },
  guard = { class = 'GuardCocoon', health_charge = 3, regen_timeout = 9, model = 'models/fuzz/chunk',
    physics = { solid_type = 1 } },
  reactor = { class = 'GuardCocoon', alien_reactor_cocoon = true, soul_charge = 1 },
  reactor_text = { class = 'GuardCocoon', alien_reactor_cocoon = 'yes' },
  state = { class = 'EnvPlayerState' },
  state_again = { class = 'EnvPlayerState' },
  change = { class = 'LogicChangePlayer' },
}

-- Monster spawners: a spawner's settings are level keys, not def keys, so a
-- spawner made from a def loads without a prototype (its load refuses and
-- logs) and stays inactive through the frames; beside it a creature and a
-- squad it could have fed, and a def that tries model and health keys.
Def = {
  spawner = { class = 'MonsterSpawner' },
  spawner_keys = { class = 'MonsterSpawner', model = 'models/fuzz/walker', health = 5,
    prototype_npc = 'hunter', squad_name = 'squad', is_active = true },
  hunter = { class = 'Hunter', model = 'models/fuzz/walker', health = 10, damageable = true },
  squad = { class = 'Squad' },
}

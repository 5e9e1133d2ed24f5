-- Entity definitions: every entity is made from one entry of `Def`, named by
-- its key. `class` names the entity's class.
Def = {
  -- The level's static collision (terrain, bounding planes, collision
  -- models), spawned by every level load.
  ScenePhysicsEntity = { class = "ScenePhysicsEntity" },
  -- A particle effect placed in a level.
  EffectEntity = { class = "EffectEntity" },
  -- A named point in a level: spawn places, targets of actions.
  marker = { class = "BaseEntity" },
  -- The demo level's fountain.
  demo_effect = { class = "EffectEntity", effect = "particles/demo/fountain" },
}

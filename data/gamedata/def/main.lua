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
  -- The model previews of the tool modes (-m, -ph): the tool gives them
  -- their model.
  ModelPreviewStatic = { class = "BaseEntity" },
  ModelPreviewDynamic = { class = "BaseEntity" },
  -- The demo vehicle, standing in the demo level in its red paint.
  demo_buggy = { class = "BaseEntity", model = "models/demo/buggy", skin = "red" },
  -- A small flag on a bar, bound to a bone of another entity in the level.
  demo_flag = { class = "BaseEntity", model = "models/demo/twobone" },
  -- The demo level's fountain.
  demo_effect = { class = "EffectEntity", effect = "particles/demo/fountain" },
}

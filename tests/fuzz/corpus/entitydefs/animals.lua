-- animals: physics boxes given, missing, reversed, not finite and huge
Def = {
  deer = { class = "Animal", phys_box_min = Vec3(-0.3, 0, -0.7), phys_box_max = Vec3(0.3, 1.2, 0.7),
           physics = { mass = 60 } },
  no_box = { class = "Animal" },
  half_box = { class = "Animal", phys_box_min = Vec3(-1, 0, -1) },
  reversed = { class = "Animal", phys_box_min = Vec3(1, 2, 1), phys_box_max = Vec3(-1, 0, -1) },
  nan_box = { class = "Animal", phys_box_min = Vec3(0 / 0, 0, 0), phys_box_max = Vec3(1, 1 / 0, 1) },
  flat_box = { class = "Animal", phys_box_min = Vec3(0, 0, 0), phys_box_max = Vec3(0, 0, 0) },
  huge_box = { class = "Animal", phys_box_min = Vec3(-1e30, -1e30, -1e30), phys_box_max = Vec3(1e30, 1e30, 1e30),
               physics = { mass = 1e30 } },
  wrapped = { class = "Animal", wrap_world_transform = true, physics = "no table" },
}

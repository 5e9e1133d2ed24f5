-- Light beams: every key of both halos, shown halos without their keys,
-- colours that do not parse, sizes that are no numbers.
Def = {
  beam = { class = 'BeamEntity', size = 6, width = 0.5, color = '0x80FF2010',
    halo1 = true, halo1_base_size = 2, halo1_size_warp = 0.3, halo1_occl_size = 0.8, halo1_vis_angle = 60,
    halo1_texture = 'textures/fuzz_flare', halo1_base_color = '255 0 0',
    halo2 = true, halo2_base_size = 3, halo2_occl_size = 2, halo2_base_color = '0xFF0000FF' },
  beam_defaults = { class = 'BeamEntity' },
  beam_halos_bare = { class = 'BeamEntity', halo1 = true, halo2 = true },
  beam_bad = { class = 'BeamEntity', size = 0/0, width = -1/0, color = 'teal', halo1 = true,
    halo1_base_size = 1/0, halo1_occl_size = 0/0, halo1_vis_angle = 'wide', halo1_base_color = 'pale',
    halo1_texture = '', halo2 = 'yes' },
}

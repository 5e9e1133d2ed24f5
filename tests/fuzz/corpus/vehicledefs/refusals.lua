-- Keys of the wrong kinds, bones the truck lacks, parts that are no parts.
Def = {
  prop = { class = 'BaseEntity' },
  driver = { class = 'VehicleDriver' },
  bad = {
    class = 'Vehicle', slot_bones = { 'Nope', 7, '', true, 'Roof' },
    default_parts = { 'prop', 'missing', 'bad', '', 'bad' },
    body_upgrade = { 5, { 'prop' }, 'x' }, chassis_upgrade = {},
    motor_snd = 'NoTable', alarm = { jointName = 'Nope', effect = 'x' },
    glass = { effect = 3, impulse = -1 }, cabin_def = 'prop', driver_def = 'driver',
    upgradable_vehicle = 1, exhaust_effect = '', crush_effect = 12,
  },
  negative = { class = 'Vehicle', glass = { effect = 'g', impulse = -5 }, driver_def = 'prop', motor_snd = 'Def' },
  fixed = { class = 'Vehicle', upgradable_vehicle = false, slot_bones = {}, alarm = { effect = '' } },
}

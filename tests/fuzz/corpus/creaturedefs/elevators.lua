-- Elevators: the travel keys given, left to their defaults, below their
-- bounds (zero, negative, not a number, infinite), of the wrong types, an
-- axis outside 0..2, with and without a body.
Def = {
  lift = { class = 'Elevator', travel_dist = 4, travel_axis = 1, travel_speed = 1,
    physics = { solid_type = 2 } },
  lift_defaults = { class = 'Elevator', physics = { solid_type = 2 } },
  lift_x = { class = 'Elevator', travel_dist = 2, travel_axis = 0, travel_speed = 3,
    wrap_world_transform = true, physics = { solid_type = 2 } },
  lift_axis = { class = 'Elevator', travel_axis = 3, travel_speed = 0.5 },
  lift_minus = { class = 'Elevator', travel_dist = -1, travel_axis = -2, travel_speed = 0 },
  lift_nan = { class = 'Elevator', travel_dist = 0/0, travel_speed = 0/0, physics = { solid_type = 2 } },
  lift_huge = { class = 'Elevator', travel_dist = 1/0, travel_speed = 1e39, travel_axis = 2147483647,
    physics = { solid_type = 2 } },
  lift_text = { class = 'Elevator', travel_dist = 'far', travel_axis = 'up', travel_speed = {} },
}

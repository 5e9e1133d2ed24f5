-- Motor sound descriptions: global tables named by the vehicle definitions'
-- `motor_snd`. Each sample is a looping cue of the common bank covering the
-- engine speeds start .. start + length, recorded at `natural` rpm;
-- neighbouring samples cross-fade over the speeds they share. The gear keys
-- are the speeds the sound rises to before an upshift (`gear_up`) and drops
-- to after it (`gear_up_lower_*`).

MotorSnd_demo = {
	on_load = {
		{ sample = "engine_1500", start = 1000, length = 2000, natural = 1500 },
		{ sample = "engine_3000", start = 2500, length = 2500, natural = 3000 },
		{ sample = "engine_5000", start = 4500, length = 3500, natural = 5000 },
	},
	off_load = {
		{ sample = "engine_idle", start = 0, length = 3500, natural = 1000 },
		{ sample = "engine_3000", start = 3000, length = 5000, natural = 3000 },
	},
	min_rpm = 1000,
	max_rpm = 8000,
	gear_up = 6000,
	def_gear_up_lower = 3000,
	gear_up_lower_1_2 = 3500,
	gear_up_lower_2_3 = 4000,
	gear_up_lower_3_4 = 4300,
	gear_up_lower_4_5 = 4500,
}

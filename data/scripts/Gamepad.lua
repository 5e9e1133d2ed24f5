-- Analogue pad and joystick state to steering and throttle.
-- The engine calls XInputCallback with the active pad's state and
-- GamepadCallback with the joystick's state once a frame; both leave the
-- result in the global table GamepadInput for the game's scripts.

GamepadInput = { steer = 0.0, throttle = 0.0, brake = 0.0, lookX = 0.0, lookY = 0.0 }

local THUMB_DEAD_ZONE = 7849
local THUMB_RANGE = 32767

local function Axis(value, deadZone, range)
	if value > deadZone then
		return (value - deadZone) / (range - deadZone)
	elseif value < -deadZone then
		return (value + deadZone) / (range - deadZone)
	end
	return 0.0
end

local function Clamp(value)
	if value > 1.0 then return 1.0 end
	if value < -1.0 then return -1.0 end
	return value
end

function XInputCallback(state)
	local sensitive = state.sensitive or 1.0
	GamepadInput.steer = Clamp(Axis(state.thumbLX or 0, THUMB_DEAD_ZONE, THUMB_RANGE) * sensitive)
	GamepadInput.throttle = (state.rightTrigger or 0) / 255.0
	GamepadInput.brake = (state.leftTrigger or 0) / 255.0
	GamepadInput.lookX = Axis(state.thumbRX or 0, THUMB_DEAD_ZONE, THUMB_RANGE)
	GamepadInput.lookY = Axis(state.thumbRY or 0, THUMB_DEAD_ZONE, THUMB_RANGE)
end

local JOY_CENTER = 32767

function GamepadCallback(state)
	local sensitive = state.sensitive or 1.0
	local steer = state[GetCvarValue("joy_axisSteer") or "lX"] or state.lX or JOY_CENTER
	local throttle = state[GetCvarValue("joy_axisThrottle") or "rglSlider0"] or state.rglSlider0 or JOY_CENTER
	GamepadInput.steer = Clamp((steer - JOY_CENTER) / JOY_CENTER * sensitive)
	-- Slider fully forward (0) is full throttle, fully back is full brake.
	local t = (JOY_CENTER - throttle) / JOY_CENTER
	GamepadInput.throttle = t > 0 and t or 0.0
	GamepadInput.brake = t < 0 and -t or 0.0
	GamepadInput.lookX = 0.0
	GamepadInput.lookY = 0.0
end

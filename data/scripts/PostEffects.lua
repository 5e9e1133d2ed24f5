-- The bundled post effects: tone mapping with an exposure that adapts to the
-- scene's luminance.
--
-- Once a frame the engine calls SetExposurePickTexture with the 1 x 1 pick
-- of its ring: we render the mean luminance of the scene (the back-buffer
-- copy, textures/backbuffer) into it, and the engine reads it back when the
-- ring comes round to it and adapts g_exposure. Apply then draws the scene
-- over the screen times g_exposure.
--
-- Textures and materials are handles the natives hand out; what Initialize
-- creates, Shutdown gives back. The material parameters are set again every
-- frame, so a device reset or a frame that was never drawn loses nothing.
--
-- The creatures call StartBlind (an Explorer's flash): Apply adds a blind
-- amount to the exposure that fades away over blindTime seconds.

PostEffects = {}

-- Seconds after a flash before any Explorer may flash again; the creatures
-- read it after each StartBlind.
PostEffects.flash_timeout = 10

-- The flash's extra exposure when it strikes, and how long it takes to fade.
PostEffects.blindStrength = 6.0
PostEffects.blindTime = 2.0

-- What is left of the blind now: blindStrength fading to 0 over blindTime.
local function BlindAmount(self)
	if not self.blindStart then return 0 end
	local left = 1 - (TimerGetRealTime() - self.blindStart) / self.blindTime
	if left <= 0 then
		self.blindStart = nil
		return 0
	end
	return self.blindStrength * math.min(left, 1)
end

function PostEffects:Initialize()
	self.backBuffer = GetBackBufferTexture()
	self.exposure = CreateMaterial("posteffects\\exposure")
	self.luminance = CreateMaterial("posteffects\\luminance")
end

function PostEffects:Shutdown()
	if self.exposure then DestroyMaterial(self.exposure) end
	if self.luminance then DestroyMaterial(self.luminance) end
	if self.backBuffer then DestroyTexture(self.backBuffer) end
	self.exposure = nil
	self.luminance = nil
	self.backBuffer = nil
end

-- A level was unloaded or reloaded: nothing here outlives a level, a blind
-- neither.
function PostEffects:Reset()
	self.blindStart = nil
end

-- The device was reset: the back-buffer handle and the materials survive it,
-- and Apply sets their parameters again.
function PostEffects:AfterReset()
end

-- No state of ours goes into a saved game: the exposure is the engine's.
function PostEffects:SaveRuntime()
end

function PostEffects:LoadRuntime()
end

function PostEffects:SetExposurePickTexture(pick)
	SetTexParam(self.luminance, "DiffuseSampler", self.backBuffer)
	StartRenderToTexture(pick)
	DrawFullscreen(self.luminance)
	FinishRenderToTexture()
end

function PostEffects:Apply()
	local exposure = (GetCvarValue("g_exposure") or 1.0) + BlindAmount(self)
	SetTexParam(self.exposure, "DiffuseSampler", self.backBuffer)
	SetFloat4Param(self.exposure, "UserParam0_Float4", exposure, exposure, exposure, 1.0)
	DrawFullscreen(self.exposure)
end

-- An Explorer's flash blinds the view: it starts white and clears.
function PostEffects:StartBlind()
	self.blindStart = TimerGetRealTime()
end

-- A hard hit of a local player's vehicle (player 1 or 2): no screen effect
-- yet.
function PostEffects.VehCollision(player)
end

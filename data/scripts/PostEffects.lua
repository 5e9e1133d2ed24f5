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

PostEffects = {}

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

-- A level was unloaded or reloaded: nothing here outlives a level.
function PostEffects:Reset()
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
	local exposure = GetCvarValue("g_exposure") or 1.0
	SetTexParam(self.exposure, "DiffuseSampler", self.backBuffer)
	SetFloat4Param(self.exposure, "UserParam0_Float4", exposure, exposure, exposure, 1.0)
	DrawFullscreen(self.exposure)
end

-- A hard hit of a local player's vehicle (player 1 or 2): no screen effect
-- yet.
function PostEffects.VehCollision(player)
end

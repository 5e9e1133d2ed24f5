----------------------------------------------------
-- The chase camera's rows: one set per vehicle (its definition's
-- gameCamera, else Default); cam_vehPreset picks the row. A key a row lacks
-- takes its cvar's default. cam_vehSaveSettings writes this file back.
----------------------------------------------------
VehicleCameraSettings = {
	Default = {
		[1] = {
			cam_vehAimOffsetY = 2,
			cam_vehAimOffsetZ = -1,
			cam_vehBackOffset = 12,
			cam_vehBackOffsScale = 10,
			cam_vehFovInit = 75,
			cam_vehTopOffset = 1.5,
		},
		[2] = {
			cam_vehAimOffsetY = 2.5,
			cam_vehAimOffsetZ = -1,
			cam_vehBackOffset = 18,
			cam_vehBackOffsScale = 12,
			cam_vehFovInit = 70,
			cam_vehTopOffset = 3,
		},
	},
	Truck = {
		[1] = {
			cam_vehAimOffsetY = 2.5,
			cam_vehAimOffsetZ = -0.5,
			cam_vehBackOffset = 10,
			cam_vehBackOffsScale = 8,
			cam_vehFovInit = 72,
			cam_vehFovMinSpeed = 40,
			cam_vehFovScale = 1,
			cam_vehTopOffset = 2,
		},
		[2] = {
			cam_vehAimOffsetY = 3,
			cam_vehAimOffsetZ = -0.5,
			cam_vehBackOffset = 16,
			cam_vehBackOffsScale = 10,
			cam_vehFovInit = 68,
			cam_vehRoll = 0.3,
			cam_vehTopOffset = 4,
		},
	},
}
cvars.cam_vehYawInert = 5.00
cvars.cam_vehFovSplitScreenMult1 = 1.50
cvars.cam_vehFovSplitScreenMult2 = 0.50
cvars.cam_vehAxleInflictionForce = 3.00

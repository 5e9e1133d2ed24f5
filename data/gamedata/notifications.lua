-- The notifications of gameplay events, by name: what the players hear and
-- see when the rules raise an event. Each entry may hold
--   priority     a number (-1 when absent); a notification's sound does not
--                cut the sound of one with a higher priority still playing
--   sound        a cue of the sound banks (sounds/notify.xsb)
--   post_effect  the name of a function of the table PostEffects, called with
--                the view number + 1
--   wow_message  a message id for the HUD (a STRING resource of that name
--                is shown when there is one, else the id itself)
--   wow_icon     an icon name passed to the HUD with the message
-- A name without an entry shows nothing.

GameplayNotifications = {
	-- The start lights: the HUD shows them, these only beep.
	Countdown_one = { priority = 10, sound = "notify_count" },
	Countdown_two = { priority = 10, sound = "notify_count" },
	Countdown_three = { priority = 10, sound = "notify_count" },
	Countdown_go = { priority = 10, sound = "notify_go", wow_message = "Wow_Go" },

	Repairing = { priority = 3, sound = "notify_repair", wow_message = "Wow_Repairing" },

	Checkpoint = { priority = 2, sound = "notify_good", wow_message = "Wow_Checkpoint" },
	WrongCheckpoint = { priority = 3, sound = "notify_bad", wow_message = "Wow_WrongCheckpoint" },
	LapComplete = { priority = 4, sound = "notify_good", wow_message = "Wow_LapComplete" },
	LastLap = { priority = 5, sound = "notify_alert", wow_message = "Wow_LastLap" },

	Wrecked = { priority = 6, sound = "notify_bad", wow_message = "Wow_Wrecked" },
	RivalWrecked = { priority = 1, sound = "notify_tick", wow_message = "Wow_RivalWrecked" },
	BrokenWheel = { priority = 4, sound = "notify_bad", wow_message = "Wow_BrokenWheel" },

	GetBonus = { priority = 2, sound = "notify_bonus", wow_message = "Wow_GetBonus" },
	RivalGetBonus = { priority = 0, sound = "notify_tick", wow_message = "Wow_RivalGetBonus" },

	FlagSeized = { priority = 5, sound = "notify_alert", wow_message = "Wow_FlagSeized" },
	FlagLost = { priority = 5, sound = "notify_bad", wow_message = "Wow_FlagLost" },
	FlagStolen = { priority = 5, sound = "notify_alert", wow_message = "Wow_FlagStolen" },
	FlagBonus = { priority = 4, sound = "notify_bonus", wow_message = "Wow_FlagBonus" },
	ReturnFlag = { priority = 5, sound = "notify_good", wow_message = "Wow_ReturnFlag" },
	RivalReturnFlag = { priority = 4, sound = "notify_bad", wow_message = "Wow_RivalReturnFlag" },

	WonGate = { priority = 4, sound = "notify_good", wow_message = "Wow_WonGate" },
	RivalWonGateJamboree = { priority = 1, sound = "notify_tick", wow_message = "Wow_RivalWonGate" },
	RivalWonGateGateHunt = { priority = 1, sound = "notify_tick", wow_message = "Wow_RivalWonGate" },
	RivalWonGateMarkGate = { priority = 1, sound = "notify_tick", wow_message = "Wow_RivalWonGate" },

	DropBonusBronze = { priority = 2, sound = "notify_bad", wow_message = "Wow_DropBonusBronze" },
	DropBonusSilver = { priority = 2, sound = "notify_bad", wow_message = "Wow_DropBonusSilver" },
	DropBonusGold = { priority = 2, sound = "notify_bad", wow_message = "Wow_DropBonusGold" },
	PickupBonusBronze = { priority = 2, sound = "notify_bonus", wow_message = "Wow_PickupBonusBronze" },
	PickupBonusSilver = { priority = 2, sound = "notify_bonus", wow_message = "Wow_PickupBonusSilver" },
	PickupBonusGold = { priority = 2, sound = "notify_bonus", wow_message = "Wow_PickupBonusGold" },
}

-- A repair ends in 1 to 5 seconds; gates left 1 to 10; the last seconds
-- before the finish 1 to 10.
for i = 1, 5 do
	GameplayNotifications["Repair_in_" .. i .. "_sec"] = { priority = 3, sound = "notify_tick",
		wow_message = "Wow_Repair_in_" .. i .. "_sec" }
end
for i = 1, 10 do
	GameplayNotifications["GatesLeft" .. i] = { priority = 3, sound = "notify_alert",
		wow_message = "Wow_GatesLeft" .. i }
	GameplayNotifications["Finish_Timer_" .. i] = { priority = 8, sound = "notify_tick",
		wow_message = "Wow_Finish_Timer_" .. i }
end

#pragma once
// What the two bonus classes share inside the rules library.
#include <cstdint>

#include "core/ClassInfo.h"

namespace kyv::ai {

class BaseEntity;
class EffectEntity;

// A finite number of at least 0.
bool IsUsableBonusNumber(float value);
// -1 (no slot) or one of the sixteen player slots.
bool IsBonusTakerSlot(int32_t slot);
// 50029 {id, 2} when shown, 50030 {id, 0} when hidden.
void SendBonusMarker(const BaseEntity& bonus, bool shown);
// The current rules' OnTouchBonus; true without rules.
bool AskRulesToTakeBonus(BaseEntity* vehicle, BaseEntity* bonus);
bool IsLoadingUnfiltered();
// A started effect entity playing the named effect; null for no name or an
// effect that is not loaded.
EffectEntity* SpawnBonusEffect(const char* name);
// "Can't spawn bonus from def '%s'", then the bonus is removed.
void RefuseBonusDef(BaseEntity& bonus);
// The bonus's definition, its parachute definition and its flare
// definition's texture.
void PrecacheBonusDefs(BaseEntity& bonus);
// PhysBonus.cpp: the record's create function, size and methods.
void InstallPhysBonusRecord(ClassInfo& record);

} // namespace kyv::ai

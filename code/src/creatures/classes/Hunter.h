#pragma once
// Hunter: a fast melee creature with two claws and a tongue. It strikes with
// a claw or its tongue, leaps at its enemy, takes cover, and without an
// enemy looks for the corpses of other creatures, walks up to them and
// devours them. Main thread only.
#include <cstdint>

#include "creatures/monsters/BaseMonster.h"

namespace kyv::game {

class Hunter : public BaseMonster {
public:
    static ClassInfo& ClassRecord();
    static Hunter* Cast(kyvUnk* object);

    Hunter();
    ~Hunter() override;
};

// Fills the class table's "Hunter" row.
bool InstallHunterClass();

} // namespace kyv::game

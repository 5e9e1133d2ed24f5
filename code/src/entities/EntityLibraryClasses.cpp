// The entity library's class installation.
#include "entities/EntityLibraryClasses.h"

#include "entities/AmbientSound.h"
#include "entities/BaseClip.h"
#include "entities/EntityFilters.h"
#include "entities/LogicEntities.h"
#include "entities/PointTeleport.h"
#include "entities/SoundGroupVolume.h"
#include "entities/TriggerEntities.h"
#include "entities/TriggerHurt.h"

namespace kyv::game {

bool InstallEntityLibraryClasses() {
    bool ok = InstallFilterClasses();
    ok = InstallTriggerClasses() && ok;
    ok = InstallTriggerHurtClass() && ok;
    ok = InstallBaseClipClass() && ok;
    ok = InstallPointTeleportClass() && ok;
    ok = InstallLogicClasses() && ok;
    // Sound entities.
    ok = InstallAmbientSoundClass() && ok;
    ok = InstallSoundGroupVolumeClass() && ok;
    return ok;
}

} // namespace kyv::game

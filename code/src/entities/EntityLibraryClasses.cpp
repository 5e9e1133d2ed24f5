// The entity library's class installation.
#include "entities/EntityLibraryClasses.h"

#include "entities/AmbientSound.h"
#include "entities/Animal.h"
#include "entities/Artifact.h"
#include "entities/BaseClip.h"
#include "entities/BloodSplatDecal.h"
#include "entities/CabDriver.h"
#include "entities/EntityFilters.h"
#include "entities/EnvBeam.h"
#include "entities/EntityPreStep.h"
#include "entities/EnvSoundscape.h"
#include "entities/EnvironmentSettings.h"
#include "entities/HudPreview.h"
#include "entities/HudPortrait.h"
#include "entities/Lightning.h"
#include "entities/LogicEntities.h"
#include "entities/PathTrackedEntity.h"
#include "entities/PhysJoints.h"
#include "entities/PhysExplosion.h"
#include "entities/PhysPusher.h"
#include "entities/PointLight.h"
#include "entities/PointTeleport.h"
#include "entities/Projector.h"
#include "entities/RoadTrain.h"
#include "entities/ScreenEffects.h"
#include "entities/SkyDome.h"
#include "entities/Snowstorm.h"
#include "entities/SoundGroupVolume.h"
#include "entities/Tornado.h"
#include "entities/TriggerEntities.h"
#include "entities/TriggerHurt.h"
#include "entities/Vegetation.h"
#include "entities/SimpleGib.h"
#include "entities/Tracer.h"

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
    // Lights, screen effects, blood decals and pushers.
    ok = InstallPointLightClass() && ok;
    ok = InstallScreenEffectClasses() && ok;
    ok = InstallBloodSplatDecalClass() && ok;
    ok = InstallPhysPusherClass() && ok;
    // Soundscape entities.
    ok = InstallEnvSoundscapeClass() && ok;
    // Environment settings, fog and fogscapes.
    ok = InstallEnvironmentClasses() && ok;
    // Projectors and the sky dome.
    ok = InstallProjectorClass() && ok;
    ok = InstallSkyDomeClass() && ok;
    // Physics joints and the environment beam.
    ok = InstallPhysJointClasses() && ok;
    ok = InstallEnvBeamClass() && ok;
    // Lightning and road trains.
    ok = InstallLightningClass() && ok;
    ok = InstallRoadTrainClass() && ok;
    // Explosions.
    ok = InstallExplosionClasses() && ok;
    // Tornadoes and the snowstorm, with their forces before every physics
    // sub-step.
    ok = InstallTornadoClass() && ok;
    ok = InstallSnowstormClass() && ok;
    // Artifacts and vegetation.
    ok = InstallArtifactClass() && ok;
    ok = InstallVegetationClass() && ok;
    // The menus' player and vehicle previews.
    ok = InstallHudPreviewClasses() && ok;
    // Tracers and gibs.
    ok = InstallTracerClass() && ok;
    ok = InstallSimpleGibClass() && ok;
    InstallEntityPreStep();
    // Animals.
    ok = InstallAnimalClass() && ok;
    // Path followers, the vehicles' drivers (with the vehicles' reader of
    // their activities) and the HUD's phantoms and portrait.
    ok = InstallPathTrackedEntityClass() && ok;
    ok = InstallVehicleDriverClass() && ok;
    ok = InstallPortraitClasses() && ok;
    return ok;
}

} // namespace kyv::game

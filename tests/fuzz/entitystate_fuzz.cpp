// Fuzz target: the saved state of the world's entities, by the input's first
// byte; the rest of the input is the save image.
//
// 0x00: an entity's state, read into an entity whose class declares one
// member of every saved type, an output and a think function (chained to
// BaseEntity's table). Each input is read twice: as the members alone, and
// as the whole entity record (model part, think state, flags, bones, bounds,
// parent, health and the rest, then the members and the physics byte).
// Accepted or refused, what was read must save again, and that save must
// read back whole into a fresh entity and save to the same bytes.
// 0x01: the action event queue, in a queue made for the input and destroyed
// after it: what was read must save, read back whole into an emptied queue
// and save to the same bytes.
// 0x02: the state thread of an entity with states (EntityStateFuzzFixture.h):
// the same round trip, then a few updates run the restored entries.
// 0x03: the end-of-update id list, in a container made for the input whose
// ids partly resolve: the same round trip, then one pass of its updates.
// 0x04: an animated entity's state, read into an entity on a model with
// sequences (the rig of tests/world/AnimatedTestModels.h): the same round
// trip, then a few frames of animation run what was restored.
// 0x05: a breakable's state, read as 0x00 reads its entity's (the members
// of its data description over the animated entity's, its burn think).
// 0x06: the auto-fade list followed by the speech times, in a container made
// for the input whose ids partly resolve: the same round trip, then a few
// passes of the list's update.
// 0x07: the state of an entity with two light handle members
// (EntityStateFuzzFixture.h), read as 0x00 reads its entity's: each handle
// comes back as no light or as a live light of the scene, and the entities
// leave no light behind.
// 0x08: a point light's state (the entity record, its saved members, the
// pattern buffer, the light description and the on byte): the pattern
// lengths that come back fit the buffer, a light that comes back on holds a
// live slot, a few steps of its patterns run, the same round trip as 0x00,
// and the lights leave no slot behind.
// 0x0A: an ambient sound's state, read as 0x00 reads its entity's: what was
// restored keeps its volume in 0 .. 1 and its fade values finite, and one
// update without a sound system runs it.
// 0x25: a projector's state, read as 0x00 reads its entity's: the texture
// name that comes back is at most 251 characters, the bounds are finite or
// follow the restored geometry, and a frame's registration runs.
// 0x26: a sky dome's state, read as 0x00 reads its entity's; then a few
// flash steps and random thunderbolts run what was restored.
// 0x10 to 0x1C: a logic entity's state, read as 0x00 reads its entity's, by
// class in this order: counter, timer, map-load signal, relay, branch, HUD
// message, console command, script evaluation, relationship change, level
// change, auto save, corpse manager, level rules.
// 0x20: a lens flare's state (the entity record, then its two flare
// records), read as 0x00 reads its entity's: each record comes back with a
// view set the renderer has and finite sizes and cone.
// 0x21: one flare record alone, read into a record with settings: what was
// read must save, read back whole and save to the same bytes; a cut record
// keeps the settings it did not reach.
// 0x22 to 0x24: the environment entities' states, read as 0x00 reads its
// entity's, in this order: the environment settings (its record ends with
// the fogscape ids and the five fog values; at most 128 fogscapes come
// back, and a count the bytes left cannot hold changes no list), the fog
// entity and the fogscape.
// 0x27: a soundscape entity's state, read as 0x00 reads its entity's (the
// entity record, its keys and radius, then the active byte): the radius
// that comes back is finite, and the source's update runs without a sound
// system.
// 0x2E: a ball joint entity's state, read as 0x00 reads its entity's; the
// joint list holds no entry once the entities are gone.
// 0x2F: an environment beam's state, read as 0x00 reads its entity's: the
// ends that come back are finite, and one update's touch test runs.
// 0x30: a physics explosion's state (the entity record, the blast wave's
// members, the activator and the occlusion key), read as 0x00 reads its
// entity's.
// 0x38: a lightning's state, read as 0x00 reads its entity's (its tag
// prefix and auto-shock radius).
// 0x39: a road train's state, read as 0x00 reads its entity's (the animated
// entity's record and its start-up activity); every road train made for the
// input leaves the registry again.
// 0x3A: a tornado's state, read as 0x00 reads its entity's (the animated
// entity's record, then its path name and path id): the name that comes back
// is at most 59 characters, a path id that names no path leaves it standing
// with an empty caught list, its forces run, and the tornadoes leave the
// registry empty.
// 0x3B: a snowstorm's state, read as 0x00 reads its entity's (it adds
// nothing of its own): its forces run without a game logic, and the storms
// leave no level storm behind.
// 0x3E: an artifact's state, read as 0x00 reads its entity's (the animated
// entity's record, its start and respawn keys, the respawn wait and its time
// point); then updates at a few game times run what was restored, without
// physics or a kernel.
// 0x3F: a plant's state, read as 0x00 reads its entity's (the animated
// entity's record, its scale, the bent flag and the bend angle): the scale
// that comes back lies within 0.1 .. 128 and the angle is finite.
// 0x40: a gib piece's state, read as 0x00 reads its entity's (its bounce
// sound name, decal setting and next bounce time).
// Any other first byte, or none, reads nothing.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "EntityStateFuzzFixture.h"
#include "FuzzSupport.h"
#include "core/BinaryBuffer.h"
#include "core/Timer.h"
#include "entities/AmbientSound.h"
#include "entities/Artifact.h"
#include "entities/EnvBeam.h"
#include "entities/EnvFog.h"
#include "entities/EnvSoundscape.h"
#include "entities/EnvironmentSettings.h"
#include "entities/Lightning.h"
#include "entities/LogicEntities.h"
#include "entities/PhysExplosion.h"
#include "entities/PhysJoints.h"
#include "entities/PointLight.h"
#include "entities/Projector.h"
#include "entities/RoadTrain.h"
#include "entities/SimpleGib.h"
#include "entities/SkyDome.h"
#include "entities/Snowstorm.h"
#include "entities/Tornado.h"
#include "entities/Vegetation.h"
#include "scene/Scene.h"
#include "tests/world/AnimatedTestModels.h"
#include "world/ai/Sentence.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/AutoFadeRemoveList.h"
#include "world/entity/BreakableEntity.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityIdList.h"
#include "world/entity/Flare.h"
#include "world/entity/FlareInstance.h"
#include "world/entity/LightHandle.h"

namespace fuzz_entitystate {

using namespace kyv;
using namespace kyv::ai;

namespace {

class FuzzStateEntity : public BaseEntity {
public:
    const DataDescHeader* GetDataDesc() const override;
    void FuzzThink() {}

    int32_t m_count = 0;
    uint32_t m_tint = 0xFFFFFFFFu;
    float m_scale = 1.0f;
    bool m_active = false;
    std::string m_label;
    FixedString<59> m_target;
    BaseEntity* m_owner = nullptr;
    Vec3 m_offset;
    Quat m_turn;
    Vec3 m_aim;
    EntityId m_partner;
    ActionList m_onFire;
};

using FuzzDesc = DataDescFor<FuzzStateEntity>;
constexpr DataDescEntry kFuzzStateEntries[] = {
    FuzzDesc::Field(&FuzzStateEntity::m_count, "m_count", kDescKeyed, "count"),
    FuzzDesc::Field(&FuzzStateEntity::m_tint, "m_tint", kDescSaved),
    FuzzDesc::Field(&FuzzStateEntity::m_scale, "m_scale", kDescSaved),
    FuzzDesc::Field(&FuzzStateEntity::m_active, "m_active", kDescSaved),
    FuzzDesc::Field(&FuzzStateEntity::m_label, "m_label", kDescSaved),
    FuzzDesc::Field(&FuzzStateEntity::m_target, "m_target", kDescSaved),
    FuzzDesc::Field(&FuzzStateEntity::m_owner, "m_owner", kDescSaved),
    FuzzDesc::Field(&FuzzStateEntity::m_offset, "m_offset", kDescSaved),
    FuzzDesc::Field(&FuzzStateEntity::m_turn, "m_turn", kDescSaved),
    FuzzDesc::Direction(&FuzzStateEntity::m_aim, "m_aim", kDescSaved),
    FuzzDesc::Field(&FuzzStateEntity::m_partner, "m_partner", kDescSaved),
    FuzzDesc::Output(&FuzzStateEntity::m_onFire, "m_onFire", "OnFire"),
    FuzzDesc::Think<&FuzzStateEntity::FuzzThink>("FuzzThink"),
};
constexpr DataDescHeader kFuzzStateDesc = MakeDataDesc(kFuzzStateEntries, "FuzzStateEntity", &g_baseEntityDataDesc);
const DataDescHeader* FuzzStateEntity::GetDataDesc() const { return &kFuzzStateDesc; }

// Both saves must be equal.
void RequireSameBytes(const BinaryBuffer& a, const BinaryBuffer& b) {
    if (a.GetSize() != b.GetSize() || std::memcmp(a.GetData(), b.GetData(), a.GetSize()) != 0) std::abort();
}

// Reads the image twice into entities of the class.
template <class Entity>
void FuzzEntityState(BinaryBuffer& input) {
    Entity entity;
    const bool whole = entity.RestorePropertiesState(input);
    if (input.GetReadPos() > input.GetSize()) std::abort();

    BinaryBuffer saved;
    if (!entity.SavePropertiesState(saved)) std::abort();
    // Names are cut and unknown think names dropped: a save is never longer.
    if (whole && saved.GetSize() > input.GetReadPos()) std::abort();
    // A restore puts each action at the front of its list, so a list of
    // several actions comes back reversed: two round trips give the first
    // save's bytes again.
    Entity again;
    if (!again.RestorePropertiesState(saved) || saved.GetRemaining() != 0) std::abort();
    BinaryBuffer resaved;
    if (!again.SavePropertiesState(resaved) || resaved.GetSize() != saved.GetSize()) std::abort();
    Entity third;
    if (!third.RestorePropertiesState(resaved) || resaved.GetRemaining() != 0) std::abort();
    BinaryBuffer thirdSave;
    if (!third.SavePropertiesState(thirdSave)) std::abort();
    RequireSameBytes(saved, thirdSave);

    input.Rewind();
    Entity record;
    record.RestoreState(input);
    if (input.GetReadPos() > input.GetSize()) std::abort();
    BinaryBuffer state;
    if (!record.SaveState(state)) std::abort();
    Entity recordAgain;
    if (!recordAgain.RestoreState(state) || state.GetRemaining() != 0) std::abort();
    BinaryBuffer stateAgain;
    if (!recordAgain.SaveState(stateAgain) || stateAgain.GetSize() != state.GetSize()) std::abort();
    Entity recordThird;
    if (!recordThird.RestoreState(stateAgain) || stateAgain.GetRemaining() != 0) std::abort();
    BinaryBuffer stateThird;
    if (!recordThird.SaveState(stateThird)) std::abort();
    RequireSameBytes(state, stateThird);
}

void FuzzActionQueue(BinaryBuffer& input) {
    if (!ActionEvent::InitQueue()) std::abort();
    ActionEvent::RestoreQueue(input);
    if (input.GetReadPos() > input.GetSize()) std::abort();
    BinaryBuffer saved;
    if (!ActionEvent::SaveQueue(saved)) std::abort();
    ActionEvent::ClearQueue();
    if (!ActionEvent::RestoreQueue(saved) || saved.GetRemaining() != 0) std::abort();
    BinaryBuffer resaved;
    if (!ActionEvent::SaveQueue(resaved)) std::abort();
    RequireSameBytes(saved, resaved);
    ActionEvent::DestroyQueue();
}

// The thread's lists stay within their five nodes, whatever ran.
void RequireSoundThread(const EntityStateThread& thread) {
    if (thread.GetRunningCount() < 0 || thread.GetRunningCount() > EntityStateThread::kListCapacity ||
        thread.GetPendingCount() < 0 || thread.GetPendingCount() > EntityStateThread::kListCapacity ||
        thread.IsUpdating())
        std::abort();
}

void FuzzStateThread(BinaryBuffer& input) {
    GetGameTimer().SetGameTime(100.0f);
    fuzz::EntityStateFuzzEntity entity;
    const bool whole = g_stateThreadSerializer.Restore(fuzz::EntityStateFuzzThreadContext(entity), input);
    if (input.GetReadPos() > input.GetSize()) std::abort();
    RequireSoundThread(entity.m_stateThread);

    BinaryBuffer saved;
    if (!g_stateThreadSerializer.Save(fuzz::EntityStateFuzzThreadContext(entity), saved)) std::abort();
    // Lost states are dropped and lists past five entries cut: never longer.
    if (whole && saved.GetSize() > input.GetReadPos()) std::abort();
    fuzz::EntityStateFuzzEntity again;
    if (!g_stateThreadSerializer.Restore(fuzz::EntityStateFuzzThreadContext(again), saved) ||
        saved.GetRemaining() != 0)
        std::abort();
    BinaryBuffer resaved;
    if (!g_stateThreadSerializer.Save(fuzz::EntityStateFuzzThreadContext(again), resaved)) std::abort();
    RequireSameBytes(saved, resaved);

    for (int32_t frame = 0; frame < 3; ++frame) {
        GetGameTimer().SetGameTime(100.0f + 0.25f * float(frame));
        const int32_t result = entity.m_stateThread.Update();
        if (result != kStateResultDone && result != kStateResultFailed && result != kStateResultWait)
            std::abort();
        RequireSoundThread(entity.m_stateThread);
    }
    BinaryBuffer after;
    if (!entity.m_stateThread.Save(after)) std::abort();
}

void FuzzIdList(BinaryBuffer& input) {
    fuzz::EntityStateFuzzWorld world;
    if (!world.Create()) std::abort();
    EntityIdList::Restore(input);
    if (input.GetReadPos() > input.GetSize()) std::abort();
    const int32_t count = EntityIdList::GetCount();
    if (count < 0 || count > EntityIdList::kCapacity) std::abort();
    for (int32_t i = 0; i < count; ++i)
        if (EntityId::Get(EntityIdList::GetAt(i)) == nullptr) std::abort(); // restored ids resolve

    BinaryBuffer saved;
    if (!EntityIdList::Save(saved)) std::abort();
    EntityIdList::Clear();
    if (!EntityIdList::Restore(saved) || saved.GetRemaining() != 0 || EntityIdList::GetCount() != count)
        std::abort();
    BinaryBuffer resaved;
    if (!EntityIdList::Save(resaved)) std::abort();
    RequireSameBytes(saved, resaved);
    EntityIdList::UpdateAll();
    world.Destroy();
    if (EntityIdList::GetCount() != 0) std::abort(); // the container empties it
}

void FuzzFadeList(BinaryBuffer& input) {
    fuzz::EntityStateFuzzWorld world;
    if (!world.Create()) std::abort();
    AutoFadeRemoveList::Restore(input);
    if (input.GetReadPos() > input.GetSize()) std::abort();
    const uint32_t count = AutoFadeRemoveList::GetCount();
    if (count > AutoFadeRemoveList::kCapacity) std::abort();
    Sentence::Restore(input);
    if (input.GetReadPos() > input.GetSize()) std::abort();

    BinaryBuffer saved;
    if (!AutoFadeRemoveList::Save(saved) || !Sentence::Save(saved)) std::abort();
    AutoFadeRemoveList::Clear();
    Sentence::Clear();
    if (!AutoFadeRemoveList::Restore(saved) || !Sentence::Restore(saved) || saved.GetRemaining() != 0 ||
        AutoFadeRemoveList::GetCount() != count)
        std::abort();
    BinaryBuffer resaved;
    if (!AutoFadeRemoveList::Save(resaved) || !Sentence::Save(resaved)) std::abort();
    RequireSameBytes(saved, resaved);

    for (int32_t frame = 0; frame < 3; ++frame) {
        GetGameTimer().SetDelta(0.5f);
        AutoFadeRemoveList::Update();
        if (AutoFadeRemoveList::GetCount() > count) std::abort();
        for (uint32_t i = 0; i < AutoFadeRemoveList::GetCount(); ++i)
            if (EntityId::Get(AutoFadeRemoveList::GetEntry(i)->entity) == nullptr) std::abort();
    }
    GetGameTimer().SetDelta(0.0f);
    Sentence::Clear();
    world.Destroy();
    if (AutoFadeRemoveList::GetCount() != 0) std::abort(); // the container empties it
}

// The rig, made once; null when it cannot be made.
animtest::TestAnimatedModel* FuzzRig() {
    static animtest::TestAnimatedModel rig("models/fuzz/rig");
    static const bool made = animtest::MakeRig(rig);
    return made ? &rig : nullptr;
}

void FuzzAnimatedState(BinaryBuffer& input) {
    animtest::TestAnimatedModel* rig = FuzzRig();
    if (rig == nullptr) std::abort();
    AnimatedEntity entity;
    entity.SetRenderModel(&rig->Model());
    entity.RestoreState(input);
    if (input.GetReadPos() > input.GetSize()) std::abort();
    // Whatever the image held, the cycle positions are positions.
    if (!(entity.m_localTime >= 0.0f && entity.m_localTime <= 1.0f) ||
        !(entity.m_blendFactor >= 0.0f && entity.m_blendFactor <= 1.0f))
        std::abort();

    BinaryBuffer saved;
    if (!entity.SaveState(saved)) std::abort();
    AnimatedEntity again;
    again.SetRenderModel(&rig->Model());
    if (!again.RestoreState(saved) || saved.GetRemaining() != 0) std::abort();
    if (again.GetCurrentSequence() != entity.GetCurrentSequence() ||
        again.GetBlendSequence() != entity.GetBlendSequence())
        std::abort();
    BinaryBuffer resaved;
    if (!again.SaveState(resaved)) std::abort();
    RequireSameBytes(saved, resaved);

    GetGameTimer().SetDelta(0.05f);
    for (int32_t frame = 0; frame < 4; ++frame) {
        GetGameTimer().SetGameTime(50.0f + 0.05f * float(frame));
        entity.UpdateAnimation();
    }
    BinaryBuffer after;
    if (!entity.SaveState(after)) std::abort();
}

int32_t FuzzLightsInUse() {
    int32_t count = 0;
    for (uint8_t slot = 0; slot < kSceneMaxLights; ++slot) count += GetScene().GetLight(slot).m_inUse;
    return count;
}

void FuzzLampState(BinaryBuffer& input) {
    const int32_t before = FuzzLightsInUse();
    {
        fuzz::EntityStateFuzzLamp lamp;
        lamp.RestorePropertiesState(input);
        for (uint8_t handle : {lamp.m_lightHandle, lamp.m_lightHandleImpact})
            if (handle != kNoLightHandle && (handle >= kSceneMaxLights || !GetScene().GetLight(handle).m_inUse))
                std::abort();
        input.Rewind();
    }
    FuzzEntityState<fuzz::EntityStateFuzzLamp>(input);
    if (FuzzLightsInUse() != before) std::abort();
}

// The logic entities by their selector's low bits; false for none.
bool FuzzLogicState(uint8_t which, BinaryBuffer& input) {
    using namespace kyv::game;
    switch (which) {
    case 0x0: FuzzEntityState<LogicCounter>(input); return true;
    case 0x1: FuzzEntityState<LogicTimer>(input); return true;
    case 0x2: FuzzEntityState<LogicMapLoad>(input); return true;
    case 0x3: FuzzEntityState<LogicRelay>(input); return true;
    case 0x4: FuzzEntityState<LogicBranch>(input); return true;
    case 0x5: FuzzEntityState<LogicHudMessage>(input); return true;
    case 0x6: FuzzEntityState<LogicConsoleCommand>(input); return true;
    case 0x7: FuzzEntityState<LogicEvalScript>(input); return true;
    case 0x8: FuzzEntityState<LogicChangeRelationship>(input); return true;
    case 0x9: FuzzEntityState<LogicChangeLevel>(input); return true;
    case 0xA: FuzzEntityState<LogicAutoSave>(input); return true;
    case 0xB: FuzzEntityState<LogicCorpseManager>(input); return true;
    case 0xC: FuzzEntityState<LogicLevelRules>(input); return true;
    default: return false;
    }
}

void RequireAmbientSound(const game::AmbientSound& sound) {
    if (!(sound.m_volume >= 0.0f && sound.m_volume <= 1.0f)) std::abort();
    for (float value : {sound.m_fadeTo, sound.m_fadeFrom, sound.m_curFade, sound.m_fadeTime, sound.m_fadeRate})
        if (!std::isfinite(value)) std::abort();
}

void FuzzAmbientSoundState(BinaryBuffer& input) {
    FuzzEntityState<game::AmbientSound>(input);
    input.Rewind();
    game::AmbientSound sound;
    sound.RestoreState(input);
    RequireAmbientSound(sound);
    GetGameTimer().SetGameTime(100.0f);
    sound.Update();
    RequireAmbientSound(sound);
}

// Lengths that fit the buffer with both closing copies; a slot while on.
void RequirePointLight(const game::PointLight& light) {
    const int32_t flicker = light.m_flickerSize, expand = light.m_expandSize;
    if (flicker < 0 || expand < 0 || flicker + expand + 2 > game::PointLight::kPatternBytes) std::abort();
    if (light.IsOn() && (light.GetSlot() >= kSceneMaxLights || !GetScene().GetLight(light.GetSlot()).m_inUse))
        std::abort();
}

void FuzzPointLightState(BinaryBuffer& input) {
    const int32_t before = FuzzLightsInUse();
    {
        game::PointLight light;
        light.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        RequirePointLight(light);

        BinaryBuffer saved;
        if (!light.SaveState(saved)) std::abort();
        game::PointLight again;
        if (!again.RestoreState(saved) || saved.GetRemaining() != 0) std::abort();
        RequirePointLight(again);
        BinaryBuffer resaved;
        if (!again.SaveState(resaved) || resaved.GetSize() != saved.GetSize()) std::abort();
        game::PointLight third;
        if (!third.RestoreState(resaved) || resaved.GetRemaining() != 0) std::abort();
        BinaryBuffer thirdSave;
        if (!third.SaveState(thirdSave)) std::abort();
        RequireSameBytes(saved, thirdSave);

        // A few frames of the patterns (a light that plays once may remove
        // itself on the way).
        GetGameTimer().SetDelta(0.05f);
        for (int32_t frame = 0; frame < 4 && light.IsUpdating(); ++frame) {
            light.Update();
            RequirePointLight(light);
        }
        GetGameTimer().SetDelta(0.0f);
        for (game::PointLight* each : {&light, &again, &third}) each->TurnOff();
    }
    if (FuzzLightsInUse() != before) std::abort();
}

void FuzzEnvironmentSettingsState(BinaryBuffer& input) {
    {
        game::EnvironmentSettings settings;
        settings.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        if (settings.GetFogscapeCount() < 0 ||
            settings.GetFogscapeCount() > game::EnvironmentSettings::kMaxFogscapes)
            std::abort();
        const game::FogValues fog = game::ReadFogCvars();
        for (float value : {fog.start, fog.end, fog.power, fog.threshold})
            if (!std::isfinite(value)) std::abort();
        input.Rewind();
    }
    FuzzEntityState<game::EnvironmentSettings>(input);
}

void FuzzSoundscapeState(BinaryBuffer& input) {
    FuzzEntityState<game::EnvSoundscape>(input);
    input.Rewind();
    game::EnvSoundscape scape;
    scape.RestoreState(input);
    if (input.GetReadPos() > input.GetSize() || !std::isfinite(scape.m_radius)) std::abort();
    scape.UpdateSource();
    if (scape.IsActive()) std::abort();
}

void RequireFlareRecord(const FlareInstance& flare) {
    if (flare.m_viewSet > 1) std::abort();
    for (float value : {flare.m_baseSize, flare.m_sizeWarp, flare.m_occlusionSize})
        if (!std::isfinite(value)) std::abort();
    if (!(flare.m_visibilityCos >= -1.0f && flare.m_visibilityCos <= 1.0f)) std::abort();
}

void FuzzFlareState(BinaryBuffer& input) {
    FuzzEntityState<Flare>(input);
    input.Rewind();
    Flare flare;
    flare.RestoreState(input);
    if (input.GetReadPos() > input.GetSize()) std::abort();
    RequireFlareRecord(flare.GetInstance(0));
    RequireFlareRecord(flare.GetInstance(1));
}

void FuzzFlareRecord(BinaryBuffer& input) {
    FlareInstance flare;
    flare.m_baseSize = 3.0f;
    flare.m_viewSet = 1;
    const bool whole = flare.Restore(input);
    if (input.GetReadPos() > input.GetSize()) std::abort();
    RequireFlareRecord(flare);
    // The record's view set lies at bytes 20 to 23.
    if (!whole && input.GetReadPos() <= 20 && flare.m_viewSet != 1) std::abort();
    BinaryBuffer saved;
    if (!flare.Save(saved)) std::abort();
    FlareInstance again;
    if (!again.Restore(saved) || saved.GetRemaining() != 0) std::abort();
    BinaryBuffer resaved;
    if (!again.Save(resaved)) std::abort();
    RequireSameBytes(saved, resaved);
}

void FuzzProjectorState(BinaryBuffer& input) {
    FuzzEntityState<game::Projector>(input);
    input.Rewind();
    game::Projector projector;
    projector.RestoreState(input);
    if (input.GetReadPos() > input.GetSize()) std::abort();
    if (std::strlen(projector.GetTextureName()) > game::Projector::kMaxTextureName) std::abort();
    projector.UpdateModelIfVisible();
    GetScene().ClearProjectors();
}

void FuzzSkyDomeState(BinaryBuffer& input) {
    FuzzEntityState<game::SkyDome>(input);
    input.Rewind();
    {
        game::SkyDome dome;
        dome.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        for (int32_t frame = 0; frame < 6; ++frame) {
            GetGameTimer().SetGameTime(20.0f + 0.5f * float(frame));
            if (frame % 2 == 0) game::SkyDome::RandomThunderbolt();
            if (dome.IsUpdating()) dome.Update();
            const int32_t variant = dome.GetVariant();
            if (variant < 1 || variant > game::SkyDome::kVariantCount) std::abort();
            if (!std::isfinite(dome.FlashValue(0.5f))) std::abort();
        }
    }
    if (game::SkyDome::GetCurrent() != nullptr) std::abort();
}

void FuzzJointState(BinaryBuffer& input) {
    FuzzEntityState<game::PhysSphericalJointEntity>(input);
    if (game::PhysJointManager::GetCount() != 0) std::abort();
}

void FuzzBeamState(BinaryBuffer& input) {
    FuzzEntityState<game::EnvBeam>(input);
    input.Rewind();
    game::EnvBeam beam;
    beam.RestoreState(input);
    if (input.GetReadPos() > input.GetSize()) std::abort();
    if (!game::EnvBeam::IsFiniteVec3(beam.m_beamStartVec) || !game::EnvBeam::IsFiniteVec3(beam.m_beamEndVec))
        std::abort();
    beam.ActiveThink();
}

void FuzzRoadTrainState(BinaryBuffer& input) {
    const int32_t registered = game::RoadTrain::GetRegisteredCount();
    FuzzEntityState<game::RoadTrain>(input);
    if (game::RoadTrain::GetRegisteredCount() != registered) std::abort();
}

void FuzzTornadoState(BinaryBuffer& input) {
    FuzzEntityState<game::Tornado>(input);
    input.Rewind();
    {
        game::Tornado tornado;
        tornado.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        if (std::strlen(tornado.m_pathName.c_str()) > 59) std::abort();
        GetGameTimer().SetDelta(0.05f);
        for (int32_t frame = 0; frame < 3; ++frame) {
            tornado.MoveAlongPath(tornado.m_speed * 0.05f);
            tornado.UpdateCaught();
            tornado.ApplyForces(0.05f);
            if (tornado.GetCaughtCount() != 0) std::abort();
        }
        GetGameTimer().SetDelta(0.0f);
    }
    if (game::Tornado::GetRegisteredCount() != 0) std::abort();
}

void FuzzSnowstormState(BinaryBuffer& input) {
    FuzzEntityState<game::Snowstorm>(input);
    input.Rewind();
    {
        game::Snowstorm storm;
        storm.RestoreState(input);
        if (input.GetReadPos() > input.GetSize()) std::abort();
        storm.ApplyForces();
    }
    if (game::Snowstorm::GetGlobal() != nullptr) std::abort();
}

void FuzzArtifactState(BinaryBuffer& input) {
    FuzzEntityState<game::Artifact>(input);
    input.Rewind();
    game::Artifact artifact;
    artifact.RestoreState(input);
    if (input.GetReadPos() > input.GetSize()) std::abort();
    const float times[] = {0.0f, 10.0f, 1e6f};
    for (float time : times) {
        GetGameTimer().SetGameTime(time);
        artifact.Update();
    }
    GetGameTimer().SetGameTime(0.0f);
}

void FuzzVegetationState(BinaryBuffer& input) {
    FuzzEntityState<game::Vegetation>(input);
    input.Rewind();
    game::Vegetation plant;
    plant.RestoreState(input);
    if (input.GetReadPos() > input.GetSize()) std::abort();
    if (!(plant.m_scale >= game::Vegetation::kMinScale && plant.m_scale <= game::Vegetation::kMaxScale)) std::abort();
    if (!std::isfinite(plant.m_bendAngle)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), true);
    (void)ready;
    if (size == 0) return 0;
    fuzz::Reached();
    BinaryBuffer input;
    if (!input.Write(data + 1, uint32_t(size - 1))) std::abort();
    switch (data[0]) {
    case 0x00:
        FuzzEntityState<FuzzStateEntity>(input);
        break;
    case 0x01:
        FuzzActionQueue(input);
        break;
    case 0x02:
        FuzzStateThread(input);
        break;
    case 0x03:
        FuzzIdList(input);
        break;
    case 0x04:
        FuzzAnimatedState(input);
        break;
    case 0x05:
        FuzzEntityState<BreakableEntity>(input);
        break;
    case 0x06:
        FuzzFadeList(input);
        break;
    case 0x07:
        FuzzLampState(input);
        break;
    case 0x08:
        FuzzPointLightState(input);
        break;
    case 0x0A:
        FuzzAmbientSoundState(input);
        break;
    case 0x20:
        FuzzFlareState(input);
        break;
    case 0x21:
        FuzzFlareRecord(input);
        break;
    case 0x22:
        FuzzEnvironmentSettingsState(input);
        break;
    case 0x23:
        FuzzEntityState<game::EnvFog>(input);
        break;
    case 0x24:
        FuzzEntityState<game::EnvFogscape>(input);
        break;
    case 0x27:
        FuzzSoundscapeState(input);
        break;
    case 0x25:
        FuzzProjectorState(input);
        break;
    case 0x26:
        FuzzSkyDomeState(input);
        break;
    case 0x2E:
        FuzzJointState(input);
        break;
    case 0x2F:
        FuzzBeamState(input);
        break;
    case 0x30:
        FuzzEntityState<game::PhysExplosion>(input);
        break;
    case 0x38:
        FuzzEntityState<game::Lightning>(input);
        break;
    case 0x39:
        FuzzRoadTrainState(input);
        break;
    case 0x3A:
        FuzzTornadoState(input);
        break;
    case 0x3B:
        FuzzSnowstormState(input);
        break;
    case 0x3E:
        FuzzArtifactState(input);
        break;
    case 0x3F:
        FuzzVegetationState(input);
        break;
    case 0x40:
        FuzzEntityState<game::SimpleGib>(input);
        break;
    default:
        if ((data[0] & 0xF0) == 0x10) FuzzLogicState(uint8_t(data[0] & 0x0F), input);
        break;
    }
    return 0;
}

} // namespace fuzz_entitystate

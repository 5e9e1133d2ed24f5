// The debug console commands: debug saves of the level's entity file,
// physics checks, timing tests, pad vibration and achievements.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/ClassInfo.h"
#include "core/ConsoleCommand.h"
#include "core/EngineConsoleCommands.h"
#include "core/FixedString.h"
#include "core/ImpulseSystem.h"
#include "core/Log.h"
#include "core/PadRumble.h"
#include "core/Rand.h"
#include "core/StringUtils.h"
#include "core/TextConversions.h"
#include "core/Xml.h"
#include "net/Achievements.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsWorld.h"
#include "render/Camera.h"
#include "scene/Scene.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/LevelEnvironment.h"
#include "world/entity/ScenePhysicsEntity.h"
#include "world/entity/XmlAttributes.h"
#include "world/game/GameLogic.h"
#include "world/game/OnFootPlayer.h"
#include "world/script/GameCommandsInternal.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai::commands {

namespace {

// More bodies than this are not asked for: the debug save only needs to know
// whether there is one body or several.
constexpr int32_t kMaxQueriedBodies = 32;
constexpr const char* kEnvSettingsName = "map_env_settings";
constexpr const char* kEnvSettingsClass = "EnvironmentSettings";
// Positions and quaternion components closer than this count as the same.
constexpr float kStickedTolerance = 0.01f;
constexpr int64_t kMaxMotorSpeed = 65535;
constexpr int32_t kTimingTestDefaultCount = 1000;
constexpr float kTimingTestMinOffset = 1.0f;
constexpr float kTimingTestMaxOffset = 10.0f;

// Kind test by registered class name, for the classes that have a record in
// the registry but no code in this library.
bool IsOfClassNamed(const BaseEntity* entity, const char* className) {
    const ClassInfo* info = ClassInfo::Find(className);
    return info != nullptr && IsKindOf(entity, *info);
}

int32_t CountBodies(BaseEntity& entity) {
    PhysicsObject* bodies[kMaxQueriedBodies] = {};
    const int32_t count = entity.GetPhysicsObjects(bodies, kMaxQueriedBodies);
    return count < 0 ? 0 : count;
}

// The timing tests' count: the first argument, 1000 without one.
int32_t TimingTestCount(const CommandArgs& args) {
    return args.Count() > 1 ? StrToInt(args[1]) : kTimingTestDefaultCount;
}

// One axis of a timing test's trace: 1..10 units with a random sign.
float TimingTestOffset() {
    const float length = kTimingTestMinOffset + (kTimingTestMaxOffset - kTimingTestMinOffset) * RandUnit();
    return (Rand() & 1) != 0 ? -length : length;
}

double TimingTestSeconds(std::chrono::steady_clock::time_point began) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

bool IsElement(const pugi::xml_node& node) { return node.type() == pugi::node_element; }

// The loaded level's Scene.xml, read through the file server and checked:
// a "Scene" root with an "EntityContainer" child holding only "Entity"
// elements. Reports what is wrong and answers false.
struct LevelScene {
    FixedString<260> path;
    xml::Document document;
    xml::Node entities;

    bool Read(const char* command) {
        const GameLogic* logic = GetGameLogic();
        if (logic == nullptr || StrIsEmpty(logic->GetLevelFolder())) {
            KYV_LOG_ERROR("%s: no level is loaded", command);
            return false;
        }
        path = logic->GetSceneFilePath();
        if (!document.Load(path.c_str())) {
            KYV_LOG_ERROR("Failed to read original map file '%s'", path.c_str());
            return false;
        }
        const xml::Node root = document.GetLibraryDocument().document_element();
        entities = root.child("EntityContainer");
        if (StrCmp(root.name(), "Scene") != 0 || entities.IsEmpty()) {
            KYV_LOG_ERROR("Bad map file '%s'", path.c_str());
            return false;
        }
        // Checked before anything changes: an unknown element ends the
        // command with nothing written.
        for (const pugi::xml_node& child : entities.children()) {
            if (IsElement(child) && StrCmp(child.name(), "Entity") != 0) {
                KYV_LOG_ERROR("Unknown tag: '<%s>'", child.name());
                return false;
            }
        }
        return true;
    }
};

BaseEntity* EntityOfElement(const pugi::xml_node& element) {
    EntityContainer* container = GetEntityContainer();
    const char* name = element.attribute("Name").value();
    return container != nullptr && !StrIsEmpty(name) ? container->FindEntityByName(name) : nullptr;
}

// Pos and Rot of a physical entity, in the text form of the entity's own
// attributes; an entity of several bodies also gets one "Bone" element per
// bone of its skeleton, as its own scene save writes them. Only earlier
// "Bone" elements are replaced: the entity's action lists stay.
bool WriteEntityPlace(BaseEntity& entity, xml::Node element) {
    bool written = SetXmlAttribute(element, "Pos", Vec3ToString(entity.GetWorldPosition()));
    written = SetXmlAttribute(element, "Rot", Vec4ToString(entity.GetWorldRotation())) && written;
    if (CountBodies(entity) < 2) return written;
    while (pugi::xml_node bone = element.child("Bone")) element.remove_child(bone);
    for (int32_t i = 0; i < entity.m_boneCount; ++i) {
        const Matrix4& world = entity.GetBoneWorldTransform(i);
        xml::Node bone = xml::Node::AppendChild(element, "Bone");
        written = !bone.IsEmpty() && written;
        written = SetXmlAttribute(bone, "idx", FormatTemp("%d", int(i))) && written;
        written = SetXmlAttribute(bone, "pos", Vec3ToString(world.GetTranslation())) && written;
        written = SetXmlAttribute(bone, "rot", Vec4ToString(Quat::FromMatrix(world))) && written;
    }
    return written;
}

// atoi's reading of a typed number, kept inside int64_t: a value past the
// motor range stays past it instead of wrapping into it.
int64_t ArgSpeed(const char* text) { return std::strtoll(text, nullptr, 10); }

} // namespace

void DbgSaveMap(const CommandArgs& args) {
    if (args.Count() < 2 || StrIsEmpty(args[1])) return;
    const char* name = args[1];
    // The copy goes into the user folder: a typed name never reaches the
    // level's data folder or anywhere else on disk.
    if (!IsBareFileName(name)) {
        ConsolePrint("^1dbg_saveMap: refused '%s': give a bare file name (no folder, drive or '..')\n", name);
        return;
    }
    LevelScene scene;
    if (!scene.Read("dbg_saveMap")) return;
    bool written = true;
    for (pugi::xml_node element = scene.entities.child("Entity"); element; element = element.next_sibling("Entity")) {
        BaseEntity* entity = EntityOfElement(element);
        if (entity == nullptr || entity->IsRemoved() || CountBodies(*entity) == 0) continue;
        if (IsOfClassNamed(entity, "BaseCharacter") || IsOfClassNamed(entity, "Elevator")) continue;
        written = WriteEntityPlace(*entity, xml::Node(element)) && written;
    }
    PathString path;
    if (!MakeUserFilePath(name, path)) {
        KYV_LOG_ERROR("Failed to save map to '%s'", name);
        return;
    }
    if (written && scene.document.Save(path.c_str()))
        ConsolePrint("Saved ok to '%s'\n", path.c_str());
    else
        KYV_LOG_ERROR("Failed to save map to '%s'", path.c_str());
}

void DbgSaveEnvSets(const CommandArgs&) {
    LevelScene scene;
    if (!scene.Read("dbg_saveEnvSets")) return;
    EntityContainer* container = GetEntityContainer();
    if (container == nullptr) return;

    if (container->FindEntityByName(kEnvSettingsName) != nullptr) {
        int32_t saved = 0;
        for (pugi::xml_node element = scene.entities.child("Entity"); element;
             element = element.next_sibling("Entity")) {
            BaseEntity* entity = EntityOfElement(element);
            if (entity == nullptr || !IsOfClassNamed(entity, kEnvSettingsClass)) continue;
            GetLevelEnvironment().CaptureSettings(entity);
            xml::Node node(element);
            if (!entity->Save(node)) {
                KYV_LOG_ERROR("Failed to save map to '%s'", scene.path.c_str());
                return;
            }
            ++saved;
        }
        // Rewriting the level's file with nothing changed would only lose
        // what the parser drops (comments, layout).
        if (saved == 0) {
            KYV_LOG_ERROR("dbg_saveEnvSets: no environment settings entity in '%s'; nothing saved",
                          scene.path.c_str());
            return;
        }
        if (scene.document.Save(scene.path.c_str()))
            ConsolePrint("Saved ok to '%s'\n", scene.path.c_str());
        else
            KYV_LOG_ERROR("Failed to save map to '%s'", scene.path.c_str());
        return;
    }

    BaseEntity* entity = container->SpawnEntityByDefName(kEnvSettingsName, kEnvSettingsClass);
    if (entity == nullptr || !IsOfClassNamed(entity, kEnvSettingsClass)) {
        if (entity != nullptr) entity->Remove();
        KYV_LOG_ERROR("dbg_saveEnvSets: cannot make the environment settings entity '%s'; '%s' is left as it was",
                      kEnvSettingsName, scene.path.c_str());
        return;
    }
    GetLevelEnvironment().CaptureSettings(entity);
    xml::Node element = xml::Node::AppendChild(scene.entities, "Entity");
    if (!element.IsEmpty() && entity->Save(element) && scene.document.Save(scene.path.c_str())) {
        ConsolePrint("Saved ok to '%s'\n", scene.path.c_str());
        return;
    }
    KYV_LOG_ERROR("Failed to save map to '%s'", scene.path.c_str());
    entity->Remove();
}

void DbgForceWakeUp(const CommandArgs&) {
    // While a step runs on another thread the bodies are not ours to touch.
    if (PhysicsWorld::IsCallAllowed()) PhysicsWorld::ActivateAllBodies();
}

void DbgCheckStickedObj(const CommandArgs&) {
    EntityContainer* container = GetEntityContainer();
    if (container == nullptr) return;
    struct Placed {
        BaseEntity* entity;
        Vec3 position;
        Quat rotation;
        bool scenePhysics;
        bool vehicle;
        bool spawnSpot;
    };
    std::vector<Placed> placed;
    const auto& all = container->GetAllEntities();
    placed.reserve(size_t(all.GetCount()));
    for (int32_t i = 0; i < all.GetCount(); ++i) {
        BaseEntity* entity = all.GetAt(i);
        if (entity == nullptr || entity->IsRemoved() || StrIsEmpty(entity->GetName())) continue;
        // The check is about the level's placement: what the game made while
        // running (a spawner's creatures appear where the spawner stands) is
        // not the level's and is left out.
        if ((entity->m_flags & kEntityRuntime) != 0) continue;
        placed.push_back({entity, entity->GetWorldPosition(), entity->GetWorldRotation(),
                          IsKindOf(entity, ScenePhysicsEntity::s_classInfo), IsKindOf(entity, Vehicle::s_classInfo),
                          IsOfClassNamed(entity, "SpawnSpot")});
    }
    const Scene& world = GetScene();
    for (size_t i = 0; i < placed.size(); ++i) {
        const Placed& a = placed[i];
        if (a.scenePhysics) continue;
        for (size_t j = i + 1; j < placed.size(); ++j) {
            const Placed& b = placed[j];
            if (b.scenePhysics || (a.vehicle && b.spawnSpot) || (a.spawnSpot && b.vehicle)) continue;
            // Across the wrap seam the nearest copy counts.
            const Vec3 d = world.WrapDelta(b.position, a.position);
            if (std::fabs(d.x) > kStickedTolerance || std::fabs(d.y) > kStickedTolerance ||
                std::fabs(d.z) > kStickedTolerance)
                continue;
            const Quat& p = a.rotation;
            const Quat& q = b.rotation;
            if (std::fabs(p.x - q.x) > kStickedTolerance || std::fabs(p.y - q.y) > kStickedTolerance ||
                std::fabs(p.z - q.z) > kStickedTolerance || std::fabs(p.w - q.w) > kStickedTolerance)
                continue;
            KYV_LOG_ERROR("Entities \"%s\" and \"%s\" are sticked together!", a.entity->GetName(),
                          b.entity->GetName());
        }
    }
}

// testTraceLines [count = 1000]: times `count` closest-hit traces from the
// on-foot player's feet to points 1..10 units away on each axis, each axis
// with a random sign. Nothing without a player.
void TestTraceLines(const CommandArgs& args) {
    const OnFootPlayer* player = GetOnFootPlayer();
    if (player == nullptr) return;
    const int32_t count = TimingTestCount(args);
    const Vec3 start = player->GetPosition();
    const auto began = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < count; ++i) {
        const Vec3 offset{TimingTestOffset(), TimingTestOffset(), TimingTestOffset()};
        TraceResult result;
        TraceLine(nullptr, start, start + offset, result, kTraceAllKinds, kTraceAllMask);
    }
    ConsolePrint("Total time for %d trace lines: %.5f\n", count, TimingTestSeconds(began));
}

// testEntityVisible [count = 1000]: times `count` sight tests from the
// current camera's eye (the origin without a camera) to the on-foot
// player's centre, blocked by the static level geometry only (the player's
// own body and what it carries never hide it), and says how the last one
// came out. Nothing without a player.
void TestEntityVisible(const CommandArgs& args) {
    const OnFootPlayer* player = GetOnFootPlayer();
    if (player == nullptr) return;
    const int32_t count = TimingTestCount(args);
    const Camera* camera = GetCurrentCamera();
    const Vec3 eye = camera != nullptr ? camera->m_position : Vec3();
    const Vec3 centre = player->GetCentre();
    bool visible = false;
    const auto began = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < count; ++i) {
        TraceResult result;
        visible = TraceVisible(eye, centre, result, kTraceVisibleToEntityMask);
    }
    ConsolePrint("Total time for %d trace lines: %.5f\n", count, TimingTestSeconds(began));
    ConsolePrint("Result: %s\n", visible ? "visible" : "not visible");
}

void XInputVibration(const CommandArgs& args) {
    if (args.Count() < 4) {
        KYV_LOG_ERROR("usage: /xinput_vibration <time> <left motor speed> <right motor speed>");
        return;
    }
    const float time = StrToFloat(args[1]);
    const int64_t left = ArgSpeed(args[2]);
    const int64_t right = ArgSpeed(args[3]);
    if (left < 0 || left > kMaxMotorSpeed || right < 0 || right > kMaxMotorSpeed) {
        KYV_LOG_ERROR("XInput device motor speed range = [0, %d]", int(kMaxMotorSpeed));
        return;
    }
    if (left == 0 && right == 0) return;
    // A time that is no number would never run down: the pad would shake
    // until the game ends.
    if (!std::isfinite(time)) {
        KYV_LOG_ERROR("usage: /xinput_vibration <time> <left motor speed> <right motor speed>");
        return;
    }
    const ImpulseSystem* input = ImpulseSystem::Get();
    const int32_t pad = input != nullptr ? input->GetPrimaryPad() : 0;
    GetRumbleManager().AddToPad(pad, -1, time, uint16_t(left), uint16_t(right));
}

void UnlockAchievement(const CommandArgs& args) {
    if (args.Count() < 2 || StrIsEmpty(args[1])) {
        ConsolePrint("Specify achievement name\n");
        return;
    }
    // An unknown name does nothing.
    const int32_t id = game::Achievements_FindId(args[1]);
    if (id == -1) return;
    if (game::Achievements_Unlock(id))
        ConsolePrint("Achievement '%s' (%d) queued\n", args[1], id);
    else
        ConsolePrint("Achievement '%s' (%d) not queued\n", args[1], id);
}

} // namespace kyv::ai::commands

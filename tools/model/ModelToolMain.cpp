// kyvmodel: builds model and animation files.
//   kyvmodel build <in.txt> <out.mdl|out.anim>   from the model text (ModelText.h)
//   kyvmodel box-vehicle <folder/name>           the generated vehicle
//   kyvmodel truck <folder/name>                 the demo truck
//   kyvmodel truck-wheel <folder/name>           the truck's wheel part
//   kyvmodel roof-rack <folder/name>             the truck's roof rack part
//   kyvmodel gate <folder/name>                  the demo checkpoint gate
//   kyvmodel two-bone <folder/name>              the generated two-bone bar
//   kyvmodel bonus-crate <folder/name>           the bonus crate
//   kyvmodel parachute <folder/name>             the crate's parachute
//   kyvmodel flag <folder/name>                  the flag on its pole
//   kyvmodel flag-onboard <folder/name>          the flag carried on a vehicle
//   kyvmodel grass <blade|tuft|placeholder> <folder/name> [batch]
//                                                a grass model of batch copies
//                                                (default kGrassBatch)
//   kyvmodel debris <folder/name>                the particle debris chunk,
//                                                kDebrisCopies copies
//   kyvmodel skydome <folder/name>               the sky dome
//   kyvmodel road-train <folder/name>            the road train and its loop
//   kyvmodel walker <folder/name>                the zombies' humanoid, its
//                                                sequences, description,
//                                                skins and collision model
//   kyvmodel walker player <folder/name>         the on-foot player's variant
//                                                of it, its clips,
//                                                description and skin
//   kyvmodel weapon <rifle|shotgun|pistol|chaingun|sword|shield> <folder/name>
//                                                a demo weapon, its description,
//                                                skins and collision model
//   kyvmodel arsenal <grenade|rolling_grenade|plasma_bolt|ammo_box|ammo_shotgun> <folder/name>
//                                                a grenade, the plasma bolt or a
//                                                pick-up box, its description,
//                                                skins and collision model
//   kyvmodel cocoon <folder/name>                the harvestable cocoon, its
//                                                sequences, description, skin
//                                                and collision model
//   kyvmodel hunter <folder/name>                the Hunter creature, its clips,
//                                                description, skin and
//                                                collision model
//   kyvmodel soldier <folder/name>               the soldier creature, its
//                                                clips, description, skin and
//                                                collision model
//   kyvmodel alien <explorer|sparg|terminator|kamikadze|marauder|surgeon|parasite|gunner|colossus|annihilator> <folder/name>
//                                                an alien creature, its clips,
//                                                description, skin and
//                                                collision model
//   kyvmodel sentry_gun <folder/name>            the sentry gun, its clips,
//                                                description, skin and
//                                                collision model
//   kyvmodel disrupter <folder/name>             the disrupter gun, its clips,
//                                                description, skin and
//                                                collision model
//   kyvmodel prop <door|lever|valve|button|generator|elevator|turret|launcher|barrier> <folder/name>
//                                                a level prop, its clips,
//                                                description, skin and (the
//                                                usable props and the
//                                                elevator) collision model
// Generators create the folder of their output when it is missing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelText.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: kyvmodel build <in.txt> <out.mdl|out.anim>\n"
                         "       kyvmodel box-vehicle <folder/name>\n"
                         "       kyvmodel truck <folder/name>\n"
                         "       kyvmodel truck-wheel <folder/name>\n"
                         "       kyvmodel roof-rack <folder/name>\n"
                         "       kyvmodel gate <folder/name>\n"
                         "       kyvmodel two-bone <folder/name>\n"
                         "       kyvmodel bonus-crate <folder/name>\n"
                         "       kyvmodel parachute <folder/name>\n"
                         "       kyvmodel flag <folder/name>\n"
                         "       kyvmodel flag-onboard <folder/name>\n"
                         "       kyvmodel grass <blade|tuft|placeholder> <folder/name> [batch]\n"
                         "       kyvmodel debris <folder/name>\n"
                         "       kyvmodel skydome <folder/name>\n"
                         "       kyvmodel road-train <folder/name>\n"
                         "       kyvmodel walker [player] <folder/name>\n"
                         "       kyvmodel weapon <kind> <folder/name>\n"
                         "       kyvmodel arsenal <kind> <folder/name>\n"
                         "       kyvmodel cocoon <folder/name>\n"
                         "       kyvmodel hunter <folder/name>\n"
                         "       kyvmodel soldier <folder/name>\n"
                         "       kyvmodel alien <kind> <folder/name>\n"
                         "       kyvmodel sentry_gun <folder/name>\n"
                         "       kyvmodel disrupter <folder/name>\n"
                         "       kyvmodel prop <kind> <folder/name>\n");
    return 2;
}

bool MakeFolderOf(const std::string& path, std::string& error) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) return true;
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) {
        error = "cannot create folder '" + folder.string() + "': " + code.message();
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    using namespace kyv::modeltool;
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    std::string error;
    bool ok;
    if (command == "build" && argc == 4) {
        ok = MakeFolderOf(argv[3], error) && BuildFromText(argv[2], argv[3], error);
    } else if (command == "box-vehicle" && argc == 3) {
        ok = MakeFolderOf(argv[2], error) && WriteBoxVehicle(argv[2], error);
    } else if (command == "truck" && argc == 3) {
        ok = MakeFolderOf(argv[2], error) && WriteTruck(argv[2], error);
    } else if (command == "truck-wheel" && argc == 3) {
        ok = MakeFolderOf(argv[2], error) && WriteTruckWheel(argv[2], error);
    } else if (command == "roof-rack" && argc == 3) {
        ok = MakeFolderOf(argv[2], error) && WriteRoofRack(argv[2], error);
    } else if (command == "gate" && argc == 3) {
        ok = MakeFolderOf(argv[2], error) && WriteCheckpointGate(argv[2], error);
    } else if (command == "two-bone" && argc == 3) {
        ok = MakeFolderOf(argv[2], error) && WriteTwoBone(argv[2], error);
    } else if (command == "bonus-crate" && argc == 3) {
        ok = MakeFolderOf(argv[2], error) && WriteBonusCrate(argv[2], error);
    } else if (command == "parachute" && argc == 3) {
        ok = MakeFolderOf(argv[2], error) && WriteParachute(argv[2], error);
    } else if (command == "road-train" && argc == 3) {
        ok = MakeFolderOf(argv[2], error) && WriteRoadTrain(argv[2], error);
    } else if (command == "flag" && argc == 3) {
        ok = MakeFolderOf(argv[2], error) && WriteFlag(argv[2], 1.0f, error);
    } else if (command == "flag-onboard" && argc == 3) {
        ok = MakeFolderOf(argv[2], error) && WriteFlag(argv[2], kFlagOnboardScale, error);
    } else if (command == "grass" && (argc == 4 || argc == 5)) {
        GrassShape shape;
        if (!ParseGrassShape(argv[2], shape)) return Usage();
        uint32_t batch = kGrassBatch;
        if (argc == 5) {
            char* end = nullptr;
            const unsigned long value = std::strtoul(argv[4], &end, 10);
            if (end == argv[4] || *end != '\0' || argv[4][0] == '-' || value > kMaxGrassBatch) {
                std::fprintf(stderr, "kyvmodel: grass batch '%s' is not a number in 1..%u\n", argv[4],
                             kMaxGrassBatch);
                return 1;
            }
            batch = uint32_t(value);
        }
        ok = MakeFolderOf(argv[3], error) && WriteGrass(argv[3], shape, batch, error);
    } else if (command == "debris" && argc == 3) {
        ok = MakeFolderOf(argv[2], error) && WriteDebris(argv[2], kDebrisCopies, error);
    } else if (command == "walker" && argc == 3) {
        ok = MakeFolderOf(argv[2], error) && WriteWalker(argv[2], error);
    } else if (command == "walker" && argc == 4 && std::strcmp(argv[2], "player") == 0) {
        ok = MakeFolderOf(argv[3], error) && WritePlayer(argv[3], error);
    } else if (command == "weapon" && argc == 4) {
        WeaponModelKind kind;
        if (!ParseWeaponModelKind(argv[2], kind)) return Usage();
        ok = MakeFolderOf(argv[3], error) && WriteWeaponModel(argv[3], kind, error);
    } else if (command == "arsenal" && argc == 4) {
        ArsenalModelKind kind;
        if (!ParseArsenalModelKind(argv[2], kind)) return Usage();
        ok = MakeFolderOf(argv[3], error) && WriteArsenalModel(argv[3], kind, error);
    } else if (command == "cocoon" && argc == 3) {
        ok = MakeFolderOf(argv[2], error) && WriteCocoon(argv[2], error);
    } else if (command == "hunter" && argc == 3) {
        ok = MakeFolderOf(argv[2], error) && WriteHunter(argv[2], error);
    } else if (command == "soldier" && argc == 3) {
        ok = MakeFolderOf(argv[2], error) && WriteSoldier(argv[2], error);
    } else if (command == "alien" && argc == 4) {
        AlienModelKind kind;
        if (!ParseAlienModelKind(argv[2], kind)) return Usage();
        ok = MakeFolderOf(argv[3], error) && WriteAlienModel(argv[3], kind, error);
    } else if (command == "prop" && argc == 4) {
        DemoPropKind kind;
        if (!ParseDemoPropKind(argv[2], kind)) return Usage();
        ok = MakeFolderOf(argv[3], error) && WriteDemoPropModel(argv[3], kind, error);
    } else if (TurretModelKind turret; argc == 3 && ParseTurretModelKind(command, turret)) {
        ok = MakeFolderOf(argv[2], error) && WriteTurretModel(argv[2], turret, error);
    } else if (command == "skydome" && argc == 3) {
        ok = MakeFolderOf(argv[2], error) && WriteSkyDome(argv[2], error);
    } else {
        return Usage();
    }
    if (!ok) {
        std::fprintf(stderr, "kyvmodel: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

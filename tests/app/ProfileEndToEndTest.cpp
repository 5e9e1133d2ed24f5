// The player profile in the real program, run headless twice on the bundled
// demo level with one home folder: the first run signs the account in to the
// online stand-in and creates save.prfl in the user folder's "Online" folder,
// the second loads it and leaves it as it was; profile_dump exports the
// profile as text, and the level, player and view natives answer scripts and
// stand in the export dump with their texts, in registration order. The
// start screen's profile panel makes a typed profile the current one.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/GameRun.h"

namespace kyv::profilerun {
namespace {

using test::GameRun;
using test::ReadFile;

constexpr size_t kImageSize = 150792;
constexpr uint32_t kImageVersion = 0x00100007u;

// The persona name the online stand-in signs in: the login name of the
// account (its passwd entry, else USER), cut to 32 characters.
std::string LoginName() {
    std::string name;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_name != nullptr)
        name = entry->pw_name;
    else if (const char* user = std::getenv("USER"))
        name = user;
    if (name.size() > 32) name.resize(32);
    return name;
}

// The profile name as a file name: letters, digits, space, '_' and '-'
// kept, every other character '_', at most 32 characters.
std::string SafeName(const std::string& name) {
    std::string safe;
    for (const char c : name) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                          c == '_' || c == '-';
        safe += kept ? c : '_';
        if (safe.size() == 32) break;
    }
    return safe;
}

// The player and racer, and the level, view and world natives as the dump
// writes them ("prototype   /* help */", the prototype alone for an empty
// help text), in registration order.
const char* const kNativeLines[] = {
    "void ScreenShake( origin, radius, amplitude, frequency, duration )   /* Shake the screen */",
    "PlayerCharacter* GetCharacter()   /* return the global PlayerCharacter object */",
    "Vehicle* GetLocalPlayerVehicle()   /* return vehicle of first local player */",
    "void SetLocalPlayerVehicle( Vehicle* )   /* set vehicle for first local player */",
    "int GetLocalClientNum()   /* return local client num */",
    "Vehicle* GetSpectateTargetVehicle( [int localClientIdx])   /* return spectate target vehicle */",
    "idx GetSpectatorTargetIdx( [int localClientIdx])   /* return spectate target racer idx */",
    "int entityId   /* Returns a rectangle on the screen that the entity occupies */",
    "void PrecacheVehicle( const char* defName )   /* Precache vehicle by given def name */",
    "void PrecacheVehicleGadget( const char* defName )   /* Precache vehicle gadget by given def name */",
    "void PrecacheDef( const char* defName )   /* Precache def by given name */",
    "void TestRoute( tagPoint1, tagPoint1 )   /* DEBUG: build test route from tagPoint to tagPoint2 */",
    "EffectEntity* GetRacerVehicleInfo( int ssp, string effectName, string entityName, [int slot] )   /* "
    "PlayerView: spawn screen effect */",
    "void OnHideGameplayStartWindow()",
    "const char* GetLevelName()   /* Return current level name */",
    "bool SaveAllowed()   /* Return true if it's ok to save now */",
    "float float float GetEntityPos3( kyvUnk* ent )   /* Returns an object's position as three values */",
    "float float float GetEntityDir3( kyvUnk* ent )   /* Returns an object's direction as three values */",
    "table GetAllPlayersInfo()   /* Returns information about all active players */",
    "table GetPlayerInfo( int playerIdx )   /* Returns information about connected player with specified index */",
    "void SV_ChangePlayerUserInfo( int client, table data )   /* change Player's userInfo for specified client */",
    "void ChangeLocalPlayerUserInfo( table data )   /* change Player's userInfo for local client */",
    "table GetPlayerUserInfo( int client )   /* get Player's custom data for specified client (do not modify!) */",
    "Vec3 GetWrapedDeltaVec( Vec3 start, Vec3 end )   /* Reture minimal (according wraping) vector diference  */",
    "float, flaot, float GetWrapedDeltaVec3f( Vec3 point )   /* Same as GetWrapedVec() but returns three floats "
    "instead of a vector */",
    "Vec3 GetWrapedVec( Vec3 point )   /* Return 'equal' vector within wrap box */",
    "float, float, float GetWrapedVec3f( Vec3 point )   /* Same as GetWrapedVec() but returns three floats instead "
    "of a vector */",
    "minX maxX minZ maxZ offsetY GetWrapData()   /* Return world wraping parameters */",
    "bool IsSceneWrappedOnlyByX()",
    "void SetGpsTarget( int id )   /* Set the entity (by Id) the GPS-arrow is pointing to */",
    "int GetGpsTarget( int playerIdx )   /* Returns the entity the GPS-arrow is pointing to */",
    "table GetRacersInfo()   /* Returns information about active racers */",
    "table GetRacerInfo()",
    "bool IsRacerVehicleInfected( Vehicle* )   /* Return true if racer vehicle is infected (only in Gameplay "
    "Ravock) */",
    "Vehicle* GetFlagHolderVehicle()   /* Return a flag holder vehicle (in gameplay 'Capture Flag' and 'Return "
    "Flag' */",
    "bool IsSplitScreenGame()   /* Return true if current level/gameplay is in split-screen mode */",
    "int GetCurrentGameMode()   /* Return game mode of current level (list of game modes in "
    "'scripts/ai/constants.lua') */",
    "float GetGameplayMaxScore()   /* Return max score for active gameplay */",
    "void SetLocalRacerVehicleInfo( string vehDefName, int body, int engine, int chassis, string skinName )   /* "
    "Set desired racer's vehicle settings for local player */",
    "void SV_SetRacerVehicleInfo( int clientNum, string vehDefName, int body, int engine, int chassis, string "
    "skinName )   /* Set desired racer's vehicle settings for local player */",
    "void GetRacersVehicleInfo()   /* Returns information about connected racer vehicle */",
    "table GetRacerVehicleInfo( int racerIdx )   /* Returns information about connected racer vehicle with "
    "specified index */",
    "int GetGameFlagEntityId()   /* Returns gameplay flag entity id */",
    "void DrawDebugText( float x, float y, string text )   /* draw debug text on screen (x, y - screen "
    "coordinates) */",
};

class ProfileRun : public GameRun {
protected:
    // One run of the game on the demo level: the player's truck dropped,
    // the profile exported, the level and vehicle names printed by a script,
    // the exports and the console written to the user folder.
    void RunOnce(const char* which) {
        SCOPED_TRACE(which);
        ASSERT_EQ(Run({"-skiplogos", "-s", "levels\\demo\\demo", "-concmd",
                       "wait 40; veh_drop; wait 5; profile_dump; "
                       "scriptRun 'ScriptPrint([[lvl ]]..GetLevelName()..[[ veh ]]..GetLocalPlayerVehicle():GetName())'; "
                       "scriptSaveExports exports.txt; con_dump con.txt; quit"}),
                  0)
            << Stderr();
        const std::string log = GameLog();
        for (const char* failure : {"Failed to initialize Profile", "Failed to parse profile",
                                    "Failed to load kyvprofile.lua", "developer channel and online client",
                                    "no user signed in to the online service"})
            EXPECT_EQ(log.find(failure), std::string::npos) << failure << "\n" << log;
    }

    std::string ProfilePath() const { return m_userFolder + "/Online/save.prfl"; }
    std::string ProfileFile() const { return ReadFile(ProfilePath()); }
    // The file's identity: the stand-in writes a new file and renames it over
    // the old one, so a rewrite of the same bytes still changes the inode.
    bool ProfileIdentity(ino_t& inode, timespec& modified) const {
        struct stat info {};
        if (stat(ProfilePath().c_str(), &info) != 0) return false;
        inode = info.st_ino;
        modified = info.st_mtim;
        return true;
    }
};

TEST_F(ProfileRun, TheSignedInUsersProfileIsCreatedOnceAndLoadedAfter) {
    const std::string name = LoginName();
    ASSERT_FALSE(name.empty()) << "the account running the tests has no login name";

    RunOnce("first run");
    if (HasFatalFailure()) return;
    const std::string created = ProfileFile();
    ASSERT_EQ(created.size(), kImageSize);
    EXPECT_EQ(created.substr(0, 4), "RHPP");
    uint32_t version = 0;
    std::memcpy(&version, created.data() + 4, sizeof(version));
    EXPECT_EQ(version, kImageVersion);
    // The name field: the login name, zero-filled to 32 bytes.
    EXPECT_EQ(created.substr(8, 32), name + std::string(32 - name.size(), '\0'));

    const std::string exported = ReadFile(m_userFolder + "/" + SafeName(name) + ".prfl");
    EXPECT_EQ(exported.rfind(" " + name + " = ", 0), 0u) << exported.substr(0, 200);

    const std::string console = ReadFile(m_userFolder + "/con.txt");
    EXPECT_NE(console.find("lvl demo veh playerVehicle"), std::string::npos) << console;

    const std::vector<std::string> natives = test::NativeExportLines(ReadFile(m_userFolder + "/exports.txt"));
    ASSERT_FALSE(natives.empty()) << "no native section in exports.txt";
    EXPECT_TRUE(test::ContainsInOrder(natives, kNativeLines));

    // The second run loads the profile instead of creating it again: the
    // same bytes, and the same file, not a new one written over it.
    ino_t inode = 0;
    timespec modified{};
    ASSERT_TRUE(ProfileIdentity(inode, modified));
    RunOnce("second run");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(ProfileFile() == created) << "save.prfl changed in the second run";
    ino_t inodeAfter = 0;
    timespec modifiedAfter{};
    ASSERT_TRUE(ProfileIdentity(inodeAfter, modifiedAfter));
    EXPECT_EQ(inodeAfter, inode) << "save.prfl was written again";
    EXPECT_EQ(modifiedAfter.tv_sec, modified.tv_sec);
    EXPECT_EQ(modifiedAfter.tv_nsec, modified.tv_nsec);
    const std::string console2 = ReadFile(m_userFolder + "/con.txt");
    EXPECT_NE(console2.find("lvl demo veh playerVehicle"), std::string::npos) << console2;
}

// The start screen's "Profile" entry: a click opens the profile panel with
// the focus in its name box, the typed name and Enter create that profile
// and make it the current one, and the panel reports it on the console.
class ProfileMenuRun : public GameRun {
protected:
    ProfileMenuRun() { m_startScreen = true; }
};

TEST_F(ProfileMenuRun, TheProfilePanelCreatesAndChoosesTheTypedProfile) {
    ASSERT_EQ(Run({"-skiplogos", "-concmd",
                   "wait 40; in_mouse 512 530 click; wait 10; in_key d; in_key e; in_key m; in_key o; "
                   "in_key enter; wait 10; con_dump con.txt; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(log.find("[  ERROR]"), std::string::npos) << log;
    EXPECT_EQ(log.find("Script error"), std::string::npos) << log;
    const std::string console = ReadFile(m_userFolder + "/con.txt");
    EXPECT_NE(console.find("UI: profile 'demo' chosen"), std::string::npos) << console;
}

} // namespace
} // namespace kyv::profilerun

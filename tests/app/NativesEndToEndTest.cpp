// The game natives in the real program, run headless on the bundled demo
// level with a temporary home: a saved game is found by the save-folder
// natives, a file is written and moved inside the user folder while a name
// that leaves it is refused, an achievement is unlocked through the online
// stand-in, and the export dump lists every game native with its texts, in
// registration order.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/GameRun.h"

namespace kyv::nativesrun {
namespace {

using test::GameRun;
using test::ReadFile;

// Every game native as the dump writes it ("prototype   /* help */", the
// prototype alone for an empty help text), in registration order.
const char* const kGameNativeLines[] = {
    "void ScreenShake( origin, radius, amplitude, frequency, duration )   /* Shake the screen */",
    "void AddGamepudRumble( time, left, right, id = 1 )   /* Add rumble to gamepad (only Xbox360 gamepad "
    "supported) */",
    "PlayerCharacter* GetCharacter()   /* return the global PlayerCharacter object */",
    "Vehicle* GetLocalPlayerVehicle()   /* return vehicle of first local player */",
    "void SetLocalPlayerVehicle( Vehicle* )   /* set vehicle for first local player */",
    "int GetLocalClientNum()   /* return local client num */",
    "Vehicle* GetSpectateTargetVehicle( [int localClientIdx])   /* return spectate target vehicle */",
    "idx GetSpectatorTargetIdx( [int localClientIdx])   /* return spectate target racer idx */",
    "int entityId   /* Returns a rectangle on the screen that the entity occupies */",
    "bool MpIsPlayerReady( int playerIdx )   /* Call to check if specified player is ready */",
    "void MpSetPlayerReady( bool ready )   /* Set local player to the ready state */",
    "bool MpServerStart( const char* mapName, [ optional ]const char* svName )   /* Start server */",
    "bool MpClientConnect( const char* address, [ optional ]int port )   /* Connect to server */",
    "void MpChatMsg( const char* message   /* Send chat message */",
    "void ServerLuaRpc( table rpcCall, int clientNum )   /* execute RPC on given client */",
    "void ClientLuaRpc( table rpcCall )   /* execute RPC on server */",
    "void ServerLuaRpc( int clientNum, string globalFuncName, ... <funcParams> )   /* execute RPC on given "
    "client */",
    "void ClientLuaRpc( string globalFuncName, ... <funcParams> )   /* execute RPC on server */",
    "bool MpFindLanGames()   /* Broadcast request to search for LAN games */",
    "void MpStartNetLocator()",
    "void MpStopNetLocator()",
    "bool MpServerClose( int reason )   /* Close multiplayer server */",
    "bool MpClientDisconnect( int reason )   /* Disconnect lien from multiplayer game */",
    "bool Game_IsServer()   /* return true if current level was launched as multiplayer host */",
    "bool Game_IsClient()   /* return true if current level was launched as multiplayer client */",
    "int Game_LocalClientNum()   /* return local client num (always == 0 for singleplayer or multiplayer "
    "host; always > 0 for mp client) */",
    "void PrecacheVehicle( const char* defName )   /* Precache vehicle by given def name */",
    "void PrecacheVehicleGadget( const char* defName )   /* Precache vehicle gadget by given def name */",
    "void PrecacheDef( const char* defName )   /* Precache def by given name */",
    "void TestRoute( tagPoint1, tagPoint1 )   /* DEBUG: build test route from tagPoint to tagPoint2 */",
    "EffectEntity* GetRacerVehicleInfo( int ssp, string effectName, string entityName, [int slot] )   /* "
    "PlayerView: spawn screen effect */",
    "void GetDisplayModes( float aspect [optional] )   /* Return display modes for specified aspect "
    "(height/width) */",
    "void GetAntialiasingModes( bool bWindowMode )   /* Return antialiasing modes */",
    "int GetMaxAnisoLevel()   /* Return maximal level of anisotropic filtration */",
    "int GetPSVersion()",
    "bool IsXInputConnected()   /* Return true when if an xinput gamepad is connected */",
    "bool IsJoystickAvailable()   /* Return true when a non xinput gamepad is connected */",
    "bool GetKeysByCommand( const char* command, int controlMode )   /* Return keys that binded with "
    "specified command */",
    "table GetCommandsByKeys( string keys, int controlMode )   /* Return array of commands (in format {cmd = "
    "<>, controlMode = <>} ) for specified keyset and with control mode intersected with the specified one "
    "*/",
    "int StringToKey( const char* str )   /* Return key integer value by its name  */",
    "const char* KeyToString( int key )   /* Return key name by its integer value */",
    "table GetProfiles()   /* Return list of ptofiles names */",
    "void DeleteProfile( string name )   /* Delete the profile with the specified name */",
    "bool CreateProfile( string name )   /* Create the a profile with the specified name */",
    "bool ExistsUserProfile()   /* Tell if any profile created by an user (that is not default) exists */",
    "bool ChooseProfileAsCurrent( string name )   /* Set a profile with the specified name as current one */",
    "bool ExistsProfile( string name )   /* Tell if a profile with the specified name already exists */",
    "bool IsProfileNameValid( string name )   /* Tell if a name is valid for using as a new profile name; in "
    "particular checks for bad symbols and string length */",
    "int GetProfileNameMaxLength( void )",
    "int GetProfilesMaxCount()   /* Return maximal possible number of profiles */",
    "int GetProfilesCount()   /* Return current number of profiles */",
    "void OnHideGameplayStartWindow()",
    "const char* GetLevelName()   /* Return current level name */",
    "table GetSaveFolders()   /* Return folders with saved games as an table-array of tables. Every array "
    "entry consists of the folder name and the save file modification time */",
    "bool AnySavedGamesExist()   /* Detect if at least one saved game exists */",
    "string GetUserGameFolder()   /* Return the user folder absolute path */",
    "bool FileExists( string filePath )   /* Detect if specified file ixists */",
    "int CompareFileTime( int time1_low, int time1_high, int time2_low, int time2_high )   /* Compare two "
    "file times in the semantics of the Windows' 'CompareFileTime' function */",
    "int, int, int, int, int, int FileTimeToLocalTime( int time_low, int time_high )   /* Convert the file "
    "time into system time specific for the local time zone. Returns six values: year, moth, day, hour, "
    "minute, second */",
    "void WriteStringToFile( string filePath, string str)   /* Open/create a file and write the string into "
    "it */",
    "bool DeleteFile( string name )   /* Delete a file */",
    "bool DeleteFolder( string name )   /* Delete a folder with all files that it contains, (but not delete "
    "subfolder recursively!) */",
    "bool MoveFile( string oldName, string newName )   /* Move/rename a file */",
    "void ResetKey( int key )   /* Force sets the specified key state as unpressed */",
    "bool SaveAllowed()   /* Return true if it's ok to save now */",
    "string UnifyFileName( string fileName )   /* Unify file name */",
    "float float float GetEntityPos3( kyvUnk* ent )   /* Returns an object's position as three values */",
    "float float float GetEntityDir3( kyvUnk* ent )   /* Returns an object's direction as three values */",
    "table GetAllPlayersInfo()   /* Returns information about all active players */",
    "table GetPlayerInfo( int playerIdx )   /* Returns information about connected player with specified "
    "index */",
    "void SV_ChangePlayerUserInfo( int client, table data )   /* change Player's userInfo for specified "
    "client */",
    "void ChangeLocalPlayerUserInfo( table data )   /* change Player's userInfo for local client */",
    "table GetPlayerUserInfo( int client )   /* get Player's custom data for specified client (do not "
    "modify!) */",
    "Vec3 GetWrapedDeltaVec( Vec3 start, Vec3 end )   /* Reture minimal (according wraping) vector diference "
    " */",
    "float, flaot, float GetWrapedDeltaVec3f( Vec3 point )   /* Same as GetWrapedVec() but returns three "
    "floats instead of a vector */",
    "Vec3 GetWrapedVec( Vec3 point )   /* Return 'equal' vector within wrap box */",
    "float, float, float GetWrapedVec3f( Vec3 point )   /* Same as GetWrapedVec() but returns three floats "
    "instead of a vector */",
    "minX maxX minZ maxZ offsetY GetWrapData()   /* Return world wraping parameters */",
    "bool IsSceneWrappedOnlyByX()",
    "void SetGpsTarget( int id )   /* Set the entity (by Id) the GPS-arrow is pointing to */",
    "int GetGpsTarget( int playerIdx )   /* Returns the entity the GPS-arrow is pointing to */",
    "table GetRacersInfo()   /* Returns information about active racers */",
    "table GetRacerInfo()",
    "bool IsRacerVehicleInfected( Vehicle* )   /* Return true if racer vehicle is infected (only in Gameplay "
    "Ravock) */",
    "Vehicle* GetFlagHolderVehicle()   /* Return a flag holder vehicle (in gameplay 'Capture Flag' and "
    "'Return Flag' */",
    "table GetProfileTable( int playerIdx )   /* Return profile table for specified player (0..3), by "
    "default for first player */",
    "string GetProfileName( int playerIdx )   /* Return profile name for specified player (0..3), by default "
    "for first player */",
    "bool IsSplitScreenGame()   /* Return true if current level/gameplay is in split-screen mode */",
    "int GetCurrentGameMode()   /* Return game mode of current level (list of game modes in "
    "'scripts/ai/constants.lua') */",
    "float GetGameplayMaxScore()   /* Return max score for active gameplay */",
    "void SetLocalRacerVehicleInfo( string vehDefName, int body, int engine, int chassis, string skinName )  "
    " /* Set desired racer's vehicle settings for local player */",
    "void SV_SetRacerVehicleInfo( int clientNum, string vehDefName, int body, int engine, int chassis, "
    "string skinName )   /* Set desired racer's vehicle settings for local player */",
    "void GetRacersVehicleInfo()   /* Returns information about connected racer vehicle */",
    "table GetRacerVehicleInfo( int racerIdx )   /* Returns information about connected racer vehicle with "
    "specified index */",
    "int GetGameFlagEntityId()   /* Returns gameplay flag entity id */",
    "bool XLiveServerStart( bool ranked, int mode, const char* mapName, int lvlId, int maxPlayers, [table "
    "properties] )   /* (XBOX) Start XBOX Live server */",
    "bool XLiveSearchSession( bool ranked, int mode, [table properties] )   /* (XBOX) Look for XBOX Live "
    "sesions */",
    "table XLiveGetSearchResult()   /* (XBOX) return table with session search result */",
    "bool XLiveConnectSession( int sessionIdx )   /* (XBOX) Connect to XBOX Live session that was be found "
    "by XLiveSearchSession() */",
    "bool XLiveSearchAndConnectSession( bool ranked, int mode )   /* (XBOX) Look for XBOX Live sesions and "
    "connect to one of search result */",
    "bool XLiveStartSession()   /* (XBOX) Register if need and start XBOX Live session (only on server) */",
    "void XLiveReportPlayerScore( int player, int score )   /* (XBOX) Report player score to XBOX Live */",
    "bool XLiveStopSession()   /* (XBOX) Stop XBOX Live session and report about gamescore */",
    "bool XLiveIsSessionStateInGame()   /* (XBOX) return true if Xbox Live session is started (in-game), "
    "i.e. can report score */",
    "bool XLiveShowGamerCard( int clientIdx )   /* (XBOX) Show gamer card of specified client */",
    "bool XLiveInviteFriends()   /* (XBOX) Show friends UI to invinite its into game session */",
    "bool XLiveShowComunitySessionUI()   /* (XBOX) Show community session UI to locate session containing "
    "members of the same XBox Live Party session (see TCR #139) */",
    "bool XLiveIsPartyPresent()   /* (XBOX) return true if player is a member of some XBox Live Party */",
    "bool XLiveIsSessionRanked()   /* (XBOX) return true if game session was created as ranked */",
    "i32 XLiveGetSessionGameMode()   /* (XBOX) return id of game mode */",
    "bool XLiveIsSessionActive()   /* (XBOX) return true if active multiplayer XBox Live session */",
    "bool XIsUserSignedIn( int controllerIdx )   /* (XBOX) return true if user signed in from specified "
    "controller */",
    "bool IsPlayerSignedIn()   /* (XBOX) is user signed in */",
    "bool IsLiveSignedIn()   /* (XBOX) is user signed in to XBox Live */",
    "bool IsMultiplayerPrivilegeAllowed()   /* (XBOX) check user online multiplayer privilege */",
    "void StartCatchSecondaryController()   /* Start catch secondary controller */",
    "void StopCatchSecondaryController()   /* Stop catch secondary controller */",
    "void ResetSecondaryController()   /* Invalidate secondary controller */",
    "int GetPrimaryControllerIdx()   /* return primary controller index (or -1 if no primary controller "
    "defined) */",
    "int GetSecondaryControllerIdx()   /* return secondary controller index (or -1 if no secondary "
    "controller defined) */",
    "bool IsControllerConnected( int controllerIdx )   /* return true if specified controller physicaly "
    "connected */",
    "void DrawDebugText( float x, float y, string text )   /* draw debug text on screen (x, y - screen "
    "coordinates) */",
    "bool Steam_ServerStart( bool ranked, string lvlName, [table properties] )   /* Start Steam game server "
    "*/",
    "bool Steam_SearchSession( bool ranked, int mode, [table props] )   /* Look for Steam game internet "
    "sessions */",
    "table Steam_GetSearchResult()   /* return table with session search result */",
    "bool Steam_ConnectSession( int sessionIdx )   /* Connect to Steam game session that was be found by "
    "SteamSearchSession() */",
    "bool Steam_SearchAndConnectSession( bool ranked, int mode )   /* Look for Steam game sesions and "
    "connect to first of search result */",
    "bool Steam_InviteFriends()   /* Show Steam friends UI to invinite its into game session */",
    "bool Steam_IsSessionActive()   /* return true if active multiplayer Steam session */",
    "bool Steam_IsSessionRanked()   /* return true if Steam game session was created as ranked. */",
    "bool Steam_IsValid()   /* return true if Steam is succesfuly initialized and can be used */",
    "bool Steam_UnlockAchievement( string name )   /* unlock steam achievement */",
    "bool Steam_IndicateAchievementProgress( string name, int curVal, int maxVal )   /* show an "
    "AchievementProgress overlay. DOES NOT unlock achievement, if progress complete. */",
};
// Checks at compile time that the list has 133 entries. Neighbouring string literals with no comma
// between them join into one, which is how a long entry spans several lines and still counts once:
// AddGamepudRumble is two literals but one entry. A comma lost between two natives would glue them
// together and give 132, and a stray comma inside a split entry would give 134, so both stop the
// build here. A native added to or taken from the list needs this number changed too. The texts
// and their order are compared only at the end of the test.
static_assert(sizeof(kGameNativeLines) / sizeof(kGameNativeLines[0]) == 133);

// Adds nothing to GameRun and exists so that TEST_F has a fixture of its own, which also gives the
// suite its name in test output and filters. The launch, the captured stderr, the game log and the
// folder paths used below come from the base class. The constructor changes no setting here, so
// what is special about this run is all in the arguments the test passes to Run.
class NativesRun : public GameRun {};

// Drives everything through one launch, then checks what the finished process left behind. The
// order of commands matters: testSave comes before the script that counts saves, the write of
// probe.txt before its move, both dumps after the scripts, and quit last. The literals after
// -concmd join into one argument, so each command needs its own "; " or it would run into the
// next. The scripts use Lua's [[ ]] strings because single quotes already enclose the script and
// double quotes would end the C++ literal. A nonzero exit code ends the test, since the files
// would then prove nothing.
TEST_F(NativesRun, SavesFilesAchievementsAndTheExportDumpAnswerScripts) {
    // The count is table.getn, not the length operator: a '#' starts a
    // console comment even inside quotes, which would swallow the rest of
    // the line, quit included.
    ASSERT_EQ(Run({"-skiplogos", "-s", "levels\\demo\\demo", "-concmd",
                   "set r_width 320; set r_height 240; set r_fullscreen 0; " "wait 40; testSave slot1; wait 5; "
                   "scriptRun 'ScriptPrint([[saves ]]..table.getn(GetSaveFolders())"
                   "..[[ ]]..tostring(AnySavedGamesExist()))'; "
                   "scriptRun 'WriteStringToFile([[probe.txt]], [[hello]])'; "
                   "scriptRun 'WriteStringToFile([[../escape.txt]], [[x]])'; "
                   "scriptRun 'ScriptPrint([[move ]]..tostring(MoveFile([[probe.txt]], [[moved.txt]])))'; "
                   "scriptRun 'ScriptPrint([[ach ]]..tostring(Steam_UnlockAchievement([[demo_first]])))'; "
                   "scriptSaveExports exports.txt; con_dump con.txt; quit"}),
              0)
        << Stderr();

    // con_dump runs after the last ScriptPrint and before quit, so this one file holds the output
    // of all three printing scripts. A new script that prints a result must go ahead of con_dump
    // in the command string, or its line will not be found here.
    const std::string console = ReadFile(m_userFolder + "/con.txt");
    // Each text is the joined result of a script, not a piece of its source. For the first, "saves
    // " is followed by the count 1 from the single testSave, a space and "true", giving "saves 1
    // true"; a second save in the run would make it "saves 2 true" and fail. tostring is needed
    // around the booleans because Lua's .. operator joins strings and numbers only. An echo of the
    // command itself could not satisfy the search, as the source reads "[[move ]]..tostring(" and
    // never "move true". EXPECT lets all three be reported in one run.
    for (const char* printed : {"saves 1 true", "move true", "ach true"})
        EXPECT_NE(console.find(printed), std::string::npos) << printed << "\n" << console;

    // Written and moved inside the user folder; the name that leaves it is
    // refused with the native's line.
    EXPECT_EQ(ReadFile(m_userFolder + "/moved.txt"), "hello");
    // Tells a move from a copy: moved.txt holding "hello" would be true of both, but only a move
    // leaves no probe.txt behind. It also relies on the write having worked, which the content of
    // moved.txt has just shown.
    EXPECT_FALSE(std::filesystem::exists(m_userFolder + "/probe.txt"));
    // Looks where the "../" name would land if it were followed, taking the user folder to sit
    // directly under "My Games" in this run's root. The path is spelled out here and not derived
    // from m_userFolder, so if the fixture's folder layout changes it must change as well;
    // otherwise the check would look in the wrong place and pass whatever the native did.
    EXPECT_FALSE(std::filesystem::exists(m_root + "/Documents/My Games/escape.txt"));
    // A missing escape.txt alone would also fit a script that never ran, so the refusal has to be
    // seen in the log as well. The message carries the name just as the script gave it,
    // '../escape.txt', not a resolved path, and the search needs that exact wording. The exit code
    // of 0 checked above shows that a refused write does not make the run fail, and the later
    // commands still leave their results.
    EXPECT_NE(GameLog().find("WriteStringToFile: Cannot open file '../escape.txt' for writing"),
              std::string::npos)
        << GameLog();

    // The second half of the achievement check. "ach true" in the console shows only what
    // Steam_UnlockAchievement returned to the script; this file, under the user folder, shows that
    // the unlock was also recorded on disk and outlived the process.
    const std::string achievements = ReadFile(m_userFolder + "/Online/achievements.txt");
    // Searches for the name anywhere in the text, so the layout of the file may change without
    // breaking the test. Empty content fails, because the name cannot be found in it. The name has
    // to be the one passed to Steam_UnlockAchievement in the command string.
    EXPECT_NE(achievements.find("demo_first"), std::string::npos) << achievements;

    // exports.txt is written by scriptSaveExports during the run, and the helper takes the lines
    // for natives out of its text as a list, one string per native, ready to be set against
    // kGameNativeLines.
    const std::vector<std::string> natives = test::NativeExportLines(ReadFile(m_userFolder + "/exports.txt"));
    // Stops here when no lines were found, so that a dump that is absent or has a different form
    // is reported as such and not as a mismatch in the long list below.
    ASSERT_FALSE(natives.empty()) << "no native section in exports.txt";
    // Compares full lines, prototype and help text together, so a changed help text fails just as
    // a missing native does. Spelling and spacing in the list have to follow the registered texts
    // exactly: the StringToKey entry, for example, has two spaces before its closing mark because
    // the help text itself ends in one. Changing such a text means changing both the registration
    // and the list. Order counts too, so a native registered at a different point must move to the
    // matching place in the list.
    EXPECT_TRUE(test::ContainsInOrder(natives, kGameNativeLines));
}

} // namespace
} // namespace kyv::nativesrun

#pragma once
// The paths the scripts' file natives may act on: files and folders inside
// the user folder (core/UserFolders.h GetUserFolder), nowhere else.
//
// A script's name is read with '\' or '/' as the separator and the blanks
// around it (spaces and tabs) dropped. A relative name is taken under the
// user folder; an absolute one must lie in it once its "." and ".." parts
// are folded. Refused: null, empty and over-long names, names whose ".."
// parts leave the folder, absolute paths elsewhere, the drive-letter ("C:")
// and network-share ("\\server") forms, the user folder itself, and names
// whose part that exists on disk resolves, through links, outside the
// folder (a dangling link counts as outside: where it leads is unknown).
//
// The check reads the disk (lstat, realpath) at the moment of the call; the
// natives act on the folded path right after. Main thread only (the user
// folder is set at start-up).
#include "core/FixedString.h"

namespace kyv::ai {

// Fills out with the absolute, folded path ('/' separators) that name means
// inside the user folder. False (out empty) for a refused name.
bool ResolveUserFilePath(const char* name, PathString& out);

// True when path, which exists on disk, resolves through its links to a
// place inside the user folder (the folder itself does not count). Taken as
// it is: no separators are turned and nothing is folded.
bool LeadsIntoUserFolder(const char* path);

} // namespace kyv::ai

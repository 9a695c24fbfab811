// Replacing a file by a rename: the new file is written in a private folder
// beside the target and renamed over it once complete, so that a save
// leaves either the old file or the new one, never a part of either.
#ifndef XPMPLUGIN_FILE_REPLACE_H
#define XPMPLUGIN_FILE_REPLACE_H

#include "save/save_target.h"

// Returned by MakeSaveFolder and MoveIntoPlace when a rename cannot keep
// what the target is (its folder refuses new entries, its owner cannot be
// given): the save then writes in place. Not a libXpm status.
enum { kSaveInPlaceInstead = 256 };

// Creates a private folder beside target->path, on its file system.
// XpmSuccess with *folder from malloc; kSaveInPlaceInstead when the folder
// takes no new entry from this process; XpmOpenFailed (no room) or
// XpmNoMemory with nothing created.
int MakeSaveFolder(const SaveTarget *target, char **folder);

// Gives file the owner and permission bits of an existing regular target,
// writes it to the disk first when durable is set, and renames it over
// target->path. XpmSuccess; kSaveInPlaceInstead when the owner cannot be
// given; XpmOpenFailed. On failure the target is untouched.
int MoveIntoPlace(const char *file, const SaveTarget *target, int durable);

// Removes file (when it is still there) and the folder MakeSaveFolder made.
void RemoveSaveFolder(const char *folder, const char *file);

// Writes the folder holding target->path to the disk, so that its new
// entry survives a crash.
void SyncTargetFolder(const SaveTarget *target);

#endif

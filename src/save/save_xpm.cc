// SPDX-License-Identifier: MIT
#include <stdio.h>
#include <stdlib.h>

#include "save/save.h"

// libXpm's write with the host shielded from its signals. libXpm leaves
// standard output unflushed: its bytes must go out inside the guard, or a
// reader that went away would end the host at a later flush. The C library
// drops what a failed flush held, so no later one tries it again.
static int GuardedWrite(const char *file, XpmImage *xpm) {
    const int clean_output = file || !ferror(stdout);
    WriteSignalGuard guard;
    StartWriteSignalGuard(&guard);
    int status = XpmWriteFileFromXpmImage(file, xpm, nullptr);
    if (!file) {
        int flushed = fflush(stdout) == 0;
        if ((!flushed || (clean_output && ferror(stdout))) && status == XpmSuccess) status = XpmOpenFailed;
    }
    // A write that raised a signal lost data, whatever libXpm says.
    if (EndWriteSignalGuard(&guard) && status == XpmSuccess) status = XpmOpenFailed;
    return status;
}

// A ".gz" or ".Z" file: libXpm writes the plain text under the name that
// gives the same array name, beside file in the save's private folder
// (private_file) or, for a file written in place, in a private folder of
// its own; the module compresses it into file. Both write under one signal
// guard. The plain text is gone on return.
static int WriteCompressed(const char *file, int private_file, XpmImage *xpm) {
    char *folder = nullptr;
    int status = private_file ? XpmSuccess : MakePlainTextFolder(&folder);
    if (status != XpmSuccess) return status;
    char *beside = folder ? TemporaryFilePath(folder, file) : nullptr;
    char *plain = folder && !beside ? nullptr : PlainTextPath(beside ? beside : file);
    status = plain ? XpmSuccess : XpmNoMemory;
    if (status == XpmSuccess) {
        WriteSignalGuard guard;
        StartWriteSignalGuard(&guard);
        status = XpmWriteFileFromXpmImage(plain, xpm, nullptr);
        if (status == XpmSuccess) status = CheckSavedFile(plain, xpm);
        if (status == XpmSuccess) status = CompressSavedFile(plain, file, !private_file);
        // A write that raised a signal lost data, whatever was reported.
        if (EndWriteSignalGuard(&guard) && status == XpmSuccess) status = XpmOpenFailed;
    }
    if (folder) {
        RemoveSaveFolder(folder, plain);
    } else if (plain) {
        (void)remove(plain);
    }
    free(plain);
    free(beside);
    free(folder);
    return status;
}

// Writes file and checks it complete; private_file: file is in the save's
// private folder.
static int WriteAndCheck(const char *file, int private_file, XpmImage *xpm) {
    if (IsCompressedOutputName(file)) return WriteCompressed(file, private_file, xpm);
    int status = GuardedWrite(file, xpm);
    if (status != XpmSuccess) return status;
    return CheckSavedFile(file, xpm);
}

// Writes the new file in a private folder beside the target and renames it
// over the target once complete; kSaveInPlaceInstead when a rename cannot
// keep what the target is. On failure the target is untouched.
static int SaveByRename(const char *path, const SaveTarget *target, XpmImage *xpm) {
    char *folder = nullptr;
    int status = MakeSaveFolder(target, &folder);
    if (status != XpmSuccess) return status;
    char *file = TemporaryFilePath(folder, path);
    status = file ? WriteAndCheck(file, 1, xpm) : XpmNoMemory;
    // Over a file with content, a crash must leave the old image or the new
    // one: without the syncs a file system may bring back the new name with
    // no data. A new file loses nothing that way.
    const int durable = target->kind == kTargetRegular && target->size > 0;
    if (status == XpmSuccess) status = MoveIntoPlace(file, target, durable);
    RemoveSaveFolder(folder, file);
    if (status == XpmSuccess && durable) SyncTargetFolder(target);
    free(file);
    free(folder);
    return status;
}

// The save of a path already spelled for libXpm's writer.
static int SaveToPath(const char *path, XpmImage *xpm) {
    SaveTarget target;
    int status = ExamineSaveTarget(path, &target);
    if (status == XpmSuccess) {
        status = kSaveInPlaceInstead;
        if (ChooseSaveMethod(path, &target) == kSaveByRename) status = SaveByRename(path, &target, xpm);
        if (status == kSaveInPlaceInstead) status = WriteAndCheck(path, 0, xpm);
    }
    ReleaseSaveTarget(&target);
    return status;
}

int SaveXpmImage(const char *path, XpmImage *xpm) {
    if (!path) return GuardedWrite(nullptr, xpm);
    // The C array takes its name from the path libXpm gets.
    const char *spelled = path;
    char *copy = nullptr;
    int status = PathForLibXpmWriter(path, &spelled, &copy);
    if (status == XpmSuccess) status = SaveToPath(spelled, xpm);
    free(copy);
    return status;
}

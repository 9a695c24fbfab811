// SPDX-License-Identifier: MIT
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
// (private_file) or, for a file written where it stands (a device, a new
// file with no private folder to be had), in a private folder of its own;
// the module compresses it into file. Both write under one signal guard.
// The plain text is gone on return.
static int WriteCompressed(const char *file, int private_file, XpmImage *xpm) {
    char *folder = nullptr;
    int status = private_file ? XpmSuccess : MakePlainTextFolder(&folder);
    if (status != XpmSuccess) return status;
    char *plain = nullptr;
    if (folder) {
        char *name = TamedFileName(file);
        char *beside = name ? JoinPath(folder, name) : nullptr;
        plain = beside ? PlainTextPath(beside) : nullptr;
        free(beside);
        free(name);
    } else {
        plain = PlainTextPath(file);
    }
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
    // remove() takes the emptied folder too (never reached on Windows,
    // which writes no compressed files).
    if (plain) (void)remove(plain);
    if (folder) (void)remove(folder);
    free(plain);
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

// Puts the checked new file in the save's folder where the target is: by a
// rename, or by rewriting the target where a rename cannot keep it.
static int FinishSave(SaveFolder *folder, const SaveTarget *target) {
    int status = kSaveInPlaceInstead;
    if (ChooseSaveMethod(target, folder) == kSaveByRename) {
        // Over a file with content, a crash must leave the old image or the
        // new one: without the syncs a file system may bring back the new
        // name with no data. A new file loses nothing that way.
        const int durable = target->kind == kTargetRegular && target->size > 0;
        status = MoveIntoPlace(folder, target, durable);
        if (status == XpmSuccess && durable) SyncTargetFolder(folder, target);
    }
    // Only an existing file is rewritten: a new one that cannot be renamed
    // into place has nothing to keep.
    if (status == kSaveInPlaceInstead) {
        status = target->kind == kTargetRegular ? RewriteInPlace(folder, target) : XpmOpenFailed;
    }
    return status;
}

// FinishSave for the file that is at path now. Another save of the same
// file may put its new file in place between this save's look at the
// target and its own rename or rewrite (its second name for the file even
// makes the file look linked for a moment): when the save fails on a
// target that is no longer the file looked at, it tries the new one.
static int FinishLatest(SaveFolder *folder, const char *path, const SaveTarget *target) {
    int status = FinishSave(folder, target);
    for (int attempt = 0; attempt < 4 && status == XpmOpenFailed && !folder->keep; attempt++) {
        SaveTarget now;
        if (ExamineSaveTarget(path, &now) != XpmSuccess) break;
        const int replaced = now.kind == kTargetRegular && now.writable &&
                             (now.device != target->device || now.inode != target->inode);
        if (replaced) status = FinishSave(folder, &now);
        ReleaseSaveTarget(&now);
        if (!replaced) break;
    }
    return status;
}

// The save of a path already spelled for libXpm's writer.
static int SaveToTarget(const char *path, const SaveTarget *target, XpmImage *xpm) {
    // A device or a FIFO is written as it is; there is nothing to keep.
    if (target->kind == kTargetOther) return WriteAndCheck(path, 0, xpm);
    // The file's own permissions refuse the save, whatever its folder allows.
    if (target->kind == kTargetRegular && !target->writable) return XpmOpenFailed;
    SaveFolder folder;
    int status = OpenSaveFolder(target, path, &folder);
    if (status == kSaveInPlaceInstead) {
        // No folder for a new file: libXpm creates it, or fails as it would
        // have anyway.
        status = WriteAndCheck(path, 0, xpm);
    } else if (status == XpmSuccess) {
        status = WriteAndCheck(folder.file, 1, xpm);
        if (status == XpmSuccess) status = FinishLatest(&folder, path, target);
    }
    CloseSaveFolder(&folder);
    return status;
}

int SaveXpmImage(const char *path, XpmImage *xpm) {
    if (!path) return GuardedWrite(nullptr, xpm);
    // The C array takes its name from the path libXpm gets.
    const char *spelled = path;
    char *copy = nullptr;
    int status = PathForLibXpmWriter(path, &spelled, &copy);
    if (status == XpmSuccess) {
        SaveTarget target;
        status = ExamineSaveTarget(spelled, &target);
        if (status == XpmSuccess) status = SaveToTarget(spelled, &target, xpm);
        ReleaseSaveTarget(&target);
    }
    free(copy);
    return status;
}

// SPDX-License-Identifier: MIT
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "files/files.h"
#include "save/save_win32.h"

// Writes file and checks it complete. libXpm for Windows has no compressor
// pipes: a ".gz" or ".Z" name is written as plain text, like any other.
static int WriteAndCheck(const char *file, XpmImage *xpm) {
    int status = GuardedLibXpmWrite(file, xpm);
    if (status != XpmSuccess) return status;
    return CheckSavedFile(file, xpm);
}

SaveMethod ChooseSaveMethod(const SaveTarget *target, const SaveFolder *folder) {
    if (target->kind == kTargetMissing) return kSaveByRename;
    // A second name would keep the old file; an owner the new file cannot
    // get would hand the file to this process's user.
    if (target->more_links || target->foreign_owner || target->rename_loses || !folder->beside) {
        return kSaveInPlace;
    }
    return kSaveByRename;
}

int CheckSavedFile(const char *path, const XpmImage *xpm) {
    uint64_t size = 0;
    int regular = RegularFileSize(path, &size);
    if (regular < 0) return XpmOpenFailed;
    if (regular == 0) return XpmSuccess;
    return size == WrittenXpmLength(path, xpm) ? XpmSuccess : XpmOpenFailed;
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
    // into place has nothing to keep. Its copy goes in the user's own
    // folder, where every later save into the target's folder looks for
    // what a kill cut off.
    if (status == kSaveInPlaceInstead && target->kind == kTargetRegular && folder->beside) {
        status = MoveSaveToUserFolder(folder);
        if (status == XpmSuccess) status = kSaveInPlaceInstead;
    }
    if (status == kSaveInPlaceInstead) {
        status = target->kind == kTargetRegular ? RewriteInPlace(folder, target) : XpmOpenFailed;
    }
    return status;
}

// FinishSave for the file that is at path now. Another save of the same
// file may put its new file in place between this save's look at the
// target and its own rename or rewrite (its second name for the file even
// makes the file look linked for a moment): when the save fails on a
// target that is no longer the file looked at, it tries the new one. Only
// a file of the user's own, reached with no link on the way, is taken for
// such a save's: anyone who may add names to the folder can put a file
// of theirs, or a link to another file, under the target's name, and the
// image must go into neither. A new file's place is taken over only in a
// folder where nobody else can have put anything.
static int FinishLatest(SaveFolder *folder, const char *path, const SaveTarget *target) {
    int status = FinishSave(folder, target);
    const int may_retry = target->kind == kTargetRegular || folder->base_trusted;
    for (int attempt = 0; may_retry && attempt < 4 && status == XpmOpenFailed && !folder->keep; attempt++) {
        SaveTarget now;
        if (ExamineSaveTarget(path, &now) != XpmSuccess) break;
        const int replaced = now.kind == kTargetRegular && now.writable &&
                             (now.device != target->device || now.inode != target->inode) &&
                             IsUsersOwnFileAt(path);
        if (replaced) status = FinishSave(folder, &now);
        ReleaseSaveTarget(&now);
        if (!replaced) break;
    }
    return status;
}

// The save of a path already spelled for libXpm's writer.
static int SaveToTarget(const char *path, const SaveTarget *target, XpmImage *xpm) {
    // A device or a FIFO is written as it is; there is nothing to keep.
    if (target->kind == kTargetOther) return WriteAndCheck(path, xpm);
    // The file's own permissions refuse the save, whatever its folder allows.
    if (target->kind == kTargetRegular && !target->writable) return XpmOpenFailed;
    // A rewrite in place that a kill cut off, of any file in this folder,
    // lasts no longer than this save.
    RepairKilledRewrites(target);
    SaveFolder folder;
    int status = OpenSaveFolder(target, path, &folder);
    if (status == kSaveInPlaceInstead) {
        // No folder for a new file: libXpm creates it, or fails as it would
        // have anyway.
        status = WriteAndCheck(path, xpm);
    } else if (status == XpmSuccess) {
        status = IsSaveFolderWhereItWas(&folder) ? WriteAndCheck(folder.file, xpm) : XpmOpenFailed;
        // Written through a second name, whose path may have been led
        // elsewhere meanwhile: the file that is placed must hold it all.
        if (status == XpmSuccess && folder.direct &&
            !NewFileBesideHolds(&folder, WrittenXpmLength(folder.file, xpm))) {
            status = XpmOpenFailed;
        }
        if (status == XpmSuccess) status = FinishLatest(&folder, path, target);
    }
    CloseSaveFolder(&folder);
    return status;
}

int SaveXpmImage(const char *path, XpmImage *xpm) {
    if (!path) return GuardedLibXpmWrite(nullptr, xpm);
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

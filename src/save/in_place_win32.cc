// SPDX-License-Identifier: MIT
// Rewriting a target in place, where a rename cannot stand in for it. The
// target is opened once, checked to be the file examined, and everything
// after goes through that handle: its old bytes are copied into the save's
// folder, a record there names it, and the new bytes are written over the
// old ones from the start, the file cut to their length last. So at every
// moment each byte of the target is the old file's or the new one's at
// that offset, and the file is never shorter than the old one until it is
// complete. A failed write puts the old bytes back at once; a killed one
// leaves the record and the copy for the next save into the target's
// folder, which puts them back only when the target is such a mix: a file
// emptied or changed since, or another file under the name, is left alone.
//
// The record names the target by its folder's identity (volume and file
// index) and its name in that folder, never by a path: only a save whose
// own target's folder is that folder acts on it.
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "files/files.h"
#include "save/save_win32.h"

static const size_t kCopyChunk = 65536;

// The length of the file open as fd, or -1.
static int64_t Length(int fd) {
    return (int64_t)_filelengthi64(fd);
}

// Copies the first length bytes of from over the start of to, cuts to to
// that length and writes it to the disk: 1 on success. The host's signal
// handlers never see what a failed write raises.
static int WriteOver(int to, int from, uint64_t length, unsigned char *buffer) {
    WriteSignalGuard guard;
    StartWriteSignalGuard(&guard);
    int done = _lseeki64(to, 0, SEEK_SET) == 0;
    for (uint64_t at = 0; done && at < length;) {
        const size_t n = length - at < kCopyChunk ? (size_t)(length - at) : kCopyChunk;
        done = ReadAllAt(from, buffer, n, at) && _lseeki64(to, (__int64)at, SEEK_SET) >= 0 &&
               WriteToFile(to, buffer, n);
        at += n;
    }
    done = done && _chsize_s(to, (__int64)length) == 0 && SyncFile(to);
    if (EndWriteSignalGuard(&guard)) done = 0;
    return done;
}

// Copies the target's length bytes (through its own handle) to a new file
// at path, on the disk when it returns 1.
static int KeepOldBytes(int target, uint64_t length, const char *path, unsigned char *buffer) {
    int fd = CreatePrivateFile(path);
    if (fd < 0) return 0;
    const int kept = WriteOver(fd, target, length, buffer);
    CloseFile(fd);
    return kept;
}

// The base name of path (the target's name in its folder).
static const char *BaseName(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Writes the record that names the target, complete or not at all.
static int WriteRecord(const SaveFolder *folder, const SaveTarget *target, uint64_t old_length,
                       uint64_t new_length, const char *draft, const char *record) {
    char text[kRewriteRecordLimit];
    RewriteRecord fields = {
        target->folder_volume, target->folder_index,  target->device, target->inode, old_length, new_length,
        folder->name,          BaseName(target->path)};
    const size_t length = FormatRewriteRecord(text, sizeof text, &fields);
    if (length == 0) return 0;
    int fd = CreatePrivateFile(draft);
    if (fd < 0) return 0;
    const int written = WriteToFile(fd, (const unsigned char *)text, length) && SyncFile(fd);
    CloseFile(fd);
    return written && RenameFile(draft, record);
}

int RewriteInPlace(SaveFolder *folder, const SaveTarget *target) {
    if (!target->folder_known) return XpmOpenFailed;
    char *old_bytes = SaveFolderPath(folder, kOldBytesFile);
    char *draft = SaveFolderPath(folder, kRecordDraftFile);
    char *record = SaveFolderPath(folder, kRecordFile);
    char *new_file = SaveFolderPath(folder, folder->name);
    unsigned char *buffer = (unsigned char *)malloc(kCopyChunk);
    int status = XpmNoMemory;
    if (old_bytes && draft && record && new_file && buffer) {
        status = XpmOpenFailed;
        // The very file examined, or nothing (another save's new file may
        // have taken the name meanwhile: the save may then try again).
        int fd = OpenForRewrite(target->path, target->device, target->inode);
        int new_fd = fd >= 0 ? OpenForCopying(new_file) : -1;
        const int64_t old_length = fd >= 0 ? Length(fd) : -1, new_length = new_fd >= 0 ? Length(new_fd) : -1;
        // Without a copy of the old bytes the target is not touched at all.
        int old_fd = -1;
        if (old_length >= 0 && new_length >= 0 && KeepOldBytes(fd, (uint64_t)old_length, old_bytes, buffer) &&
            WriteRecord(folder, target, (uint64_t)old_length, (uint64_t)new_length, draft, record)) {
            // Open before the target is touched: a copy that cannot be read
            // back could not undo a failed write.
            old_fd = OpenForCopying(old_bytes);
        }
        if (old_fd < 0) {
            // Nothing of this try is kept, so that the save may try again.
            (void)RemoveFile(record);
            (void)RemoveFile(draft);
            (void)RemoveFile(old_bytes);
        } else if (WriteOver(fd, new_fd, (uint64_t)new_length, buffer)) {
            status = XpmSuccess;
        } else if (!WriteOver(fd, old_fd, (uint64_t)old_length, buffer)) {
            // The old bytes stay with their record for a later save.
            folder->keep = 1;
        }
        if (old_fd >= 0) CloseFile(old_fd);
        if (new_fd >= 0) CloseFile(new_fd);
        if (fd >= 0) CloseFile(fd);
    }
    free(buffer);
    free(new_file);
    free(record);
    free(draft);
    free(old_bytes);
    return status;
}

// Puts the old bytes back into the recorded target when it is cut off. 1
// when the killed save's folder may go.
static int RepairRecorded(const char *stale_folder, const char *target_folder, const RewriteRecord *record) {
    char *path = JoinPath(target_folder, record->name);
    if (!path) return 0;
    // The very file that was being rewritten: a name that now holds another
    // file, or nothing, leaves the copy nothing to belong to.
    uint64_t volume = 0, index = 0;
    const int found = FileIdentityAt(path, &volume, &index);
    const int same = found == 1 && volume == record->file_device && index == record->file_index;
    int may_go = found == 0 || (found == 1 && !same);
    int fd = same ? OpenForRewrite(path, record->file_device, record->file_index) : -1;
    free(path);
    char *old_path = JoinPath(stale_folder, kOldBytesFile),
         *new_path = JoinPath(stale_folder, record->new_name);
    int old_fd = fd >= 0 && old_path ? OpenForCopying(old_path) : -1;
    int new_fd = old_fd >= 0 && new_path ? OpenForCopying(new_path) : -1;
    unsigned char *buffers = new_fd >= 0 ? (unsigned char *)malloc(3 * kCopyChunk) : nullptr;
    const int64_t length = fd >= 0 ? Length(fd) : -1;
    if (buffers && length >= 0 && Length(old_fd) == (int64_t)record->old_length &&
        Length(new_fd) == (int64_t)record->new_length) {
        may_go = 1;
        if (IsCutOffMix(fd, (uint64_t)length, old_fd, record->old_length, new_fd, record->new_length, buffers,
                        kCopyChunk)) {
            may_go = WriteOver(fd, old_fd, record->old_length, buffers);
        }
    }
    free(buffers);
    if (new_fd >= 0) CloseFile(new_fd);
    if (old_fd >= 0) CloseFile(old_fd);
    if (fd >= 0) CloseFile(fd);
    free(new_path);
    free(old_path);
    return may_go;
}

int RepairInterruptedRewrite(const char *stale_folder, const char *target_folder, uint64_t folder_volume,
                             uint64_t folder_index) {
    char *record_path = JoinPath(stale_folder, kRecordFile);
    int fd = record_path ? OpenForCopying(record_path) : -1;
    free(record_path);
    if (fd < 0) {
        // No record: the killed save had not begun to touch its target.
        // (A record that cannot be opened now is kept for a later try.)
        char *record = JoinPath(stale_folder, kRecordFile);
        uint64_t volume, index;
        const int none = record && FileIdentityAt(record, &volume, &index) == 0;
        free(record);
        return none;
    }
    char text[kRewriteRecordLimit + 1];
    size_t length = 0;
    long n = 1;
    while (length < kRewriteRecordLimit &&
           (n = ReadFromFile(fd, (unsigned char *)text + length, kRewriteRecordLimit - length)) > 0)
        length += (size_t)n;
    CloseFile(fd);
    text[length] = '\0';
    RewriteRecord record;
    // No separator, drive or stream: the names are joined to folders this
    // save found itself.
    if (n < 0 || !ParseRewriteRecord(text, "/\\:", &record)) return 0;
    // Only a save into the same folder repairs.
    if (!target_folder || record.folder_device != folder_volume || record.folder_index != folder_index)
        return 0;
    return RepairRecorded(stale_folder, target_folder, &record);
}

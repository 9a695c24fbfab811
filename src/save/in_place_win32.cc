// SPDX-License-Identifier: MIT
// Rewriting a target in place, where a rename cannot stand in for it: the
// old bytes are copied into the save's folder first, and a record there
// names the target while it is being rewritten. A failed write puts the old
// bytes back at once; a killed one leaves the record and the copy for the
// next save, which puts them back when the target is cut off.
#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "query/query.h"
#include "save/save_win32.h"

static const size_t kCopyChunk = 65536;
static const char kRecordMagic[] = "xpmplugin rewrite 1\n";
// A record holds two numbers, a file name and a path.
static const size_t kRecordLimit = 16384;

// Appends the file at path to fd. 1 when all of it was copied, else 0.
static int CopyFileInto(const char *path, int fd, unsigned char *buffer) {
    int from = OpenForCopying(path);
    if (from < 0) return 0;
    long n;
    int copied = 1;
    while ((n = ReadFromFile(from, buffer, kCopyChunk)) > 0) {
        if (!WriteToFile(fd, buffer, (size_t)n)) {
            copied = 0;
            break;
        }
    }
    CloseFile(from);
    return copied && n == 0;
}

// Copies the target's bytes to path and writes them to the disk.
static int KeepOldBytes(const SaveTarget *target, const char *path, unsigned char *buffer) {
    int fd = CreatePrivateFile(path);
    if (fd < 0) return 0;
    int kept = CopyFileInto(target->path, fd, buffer) && SyncFile(fd);
    CloseFile(fd);
    return kept;
}

// Writes the record that names the target, complete or not at all.
static int WriteRecord(const SaveFolder *folder, const SaveTarget *target, const char *draft,
                       const char *record) {
    char numbers[64];
    int length =
        snprintf(numbers, sizeof numbers, "%" PRIu64 " %" PRIu64 "\n", target->device, target->inode);
    const size_t name_length = strlen(folder->name), path_length = strlen(target->path);
    if (length <= 0 || name_length + path_length > kRecordLimit - 128) return 0;
    int fd = CreatePrivateFile(draft);
    if (fd < 0) return 0;
    int written = WriteToFile(fd, (const unsigned char *)kRecordMagic, sizeof kRecordMagic - 1) &&
                  WriteToFile(fd, (const unsigned char *)numbers, (size_t)length) &&
                  WriteToFile(fd, (const unsigned char *)folder->name, name_length) &&
                  WriteToFile(fd, (const unsigned char *)"\n", 1) &&
                  WriteToFile(fd, (const unsigned char *)target->path, path_length) && SyncFile(fd);
    CloseFile(fd);
    return written && RenameFile(draft, record);
}

// Replaces what fd holds with the file at path, on the disk when it returns
// 1. The host's signal handlers never see what a failed write raises.
static int RewriteFrom(int fd, const char *path, unsigned char *buffer) {
    WriteSignalGuard guard;
    StartWriteSignalGuard(&guard);
    int done = EmptyFile(fd) && CopyFileInto(path, fd, buffer) && SyncFile(fd);
    if (EndWriteSignalGuard(&guard)) done = 0;
    return done;
}

int RewriteInPlace(SaveFolder *folder, const SaveTarget *target) {
    char *old_bytes = SaveFolderPath(folder, kOldBytesFile);
    char *draft = SaveFolderPath(folder, kRecordDraftFile);
    char *record = SaveFolderPath(folder, kRecordFile);
    char *new_file = SaveFolderPath(folder, folder->name);
    unsigned char *buffer = (unsigned char *)malloc(kCopyChunk);
    int status = XpmNoMemory;
    if (old_bytes && draft && record && new_file && buffer) {
        status = XpmOpenFailed;
        // Without a copy of the old bytes the target is not touched at all.
        int fd = -1;
        if (KeepOldBytes(target, old_bytes, buffer) && WriteRecord(folder, target, draft, record)) {
            fd = OpenForRewrite(target->path, target->device, target->inode);
        }
        if (fd < 0) {
            // The target untouched (perhaps another save's new file took its
            // name meanwhile): nothing of this try is kept, so that the save
            // may try again.
            (void)RemoveFile(record);
            (void)RemoveFile(draft);
            (void)RemoveFile(old_bytes);
        } else {
            if (RewriteFrom(fd, new_file, buffer)) {
                status = XpmSuccess;
            } else if (!RewriteFrom(fd, old_bytes, buffer)) {
                // The old bytes stay with their record for a later save.
                folder->keep = 1;
            }
            CloseFile(fd);
        }
    }
    free(buffer);
    free(new_file);
    free(record);
    free(draft);
    free(old_bytes);
    return status;
}

// 1 when what fd holds from its current position is shorter than the file
// at path and the same as its start.
static int IsCutOffCopyOf(int fd, const char *path, unsigned char *ours, unsigned char *theirs) {
    int other = OpenForCopying(path);
    if (other < 0) return 0;
    int prefix = 0;
    for (;;) {
        long n = ReadFromFile(fd, ours, kCopyChunk);
        if (n < 0) break;
        long m = 0;
        while (m < n) {
            long got = ReadFromFile(other, theirs + m, (size_t)(n - m));
            if (got <= 0) break;
            m += got;
        }
        if (m != n || memcmp(ours, theirs, (size_t)n) != 0) break;
        if (n == 0) {
            // fd has ended: a prefix only when the other file goes on.
            prefix = ReadFromFile(other, theirs, 1) == 1;
            break;
        }
    }
    CloseFile(other);
    return prefix;
}

// Reads a record into its parts; 1 when it is whole. name and target point
// into text.
static int ParseRecord(char *text, uint64_t *device, uint64_t *inode, char **name, char **target) {
    const size_t magic_length = sizeof kRecordMagic - 1;
    if (strncmp(text, kRecordMagic, magic_length) != 0) return 0;
    char *numbers = text + magic_length, *end = nullptr;
    errno = 0;
    *device = strtoull(numbers, &end, 10);
    if (end == numbers || *end != ' ') return 0;
    numbers = end + 1;
    *inode = strtoull(numbers, &end, 10);
    if (end == numbers || *end != '\n' || errno != 0) return 0;
    *name = end + 1;
    char *line = strchr(*name, '\n');
    if (!line) return 0;
    *line = '\0';
    *target = line + 1;
    return **name != '\0' && **target != '\0';
}

// Reads the record at path; from malloc, NUL-terminated, or NULL.
static char *ReadRecord(const char *path) {
    int fd = OpenForCopying(path);
    if (fd < 0) return nullptr;
    char *text = (char *)malloc(kRecordLimit + 1);
    size_t length = 0;
    long n = 1;
    while (text && length < kRecordLimit &&
           (n = ReadFromFile(fd, (unsigned char *)text + length, kRecordLimit - length)) > 0) {
        length += (size_t)n;
    }
    CloseFile(fd);
    if (!text || n < 0) {
        free(text);
        return nullptr;
    }
    text[length] = '\0';
    return text;
}

void RepairInterruptedRewrite(const char *stale_folder) {
    char *record_path = JoinPath(stale_folder, kRecordFile);
    char *text = record_path ? ReadRecord(record_path) : nullptr;
    char *old_bytes = JoinPath(stale_folder, kOldBytesFile);
    unsigned char *ours = (unsigned char *)malloc(kCopyChunk);
    unsigned char *theirs = (unsigned char *)malloc(kCopyChunk);
    uint64_t device = 0, inode = 0;
    char *name = nullptr, *target = nullptr;
    if (text && old_bytes && ours && theirs && ParseRecord(text, &device, &inode, &name, &target)) {
        char *new_file = JoinPath(stale_folder, name);
        int fd = new_file ? OpenForRewrite(target, device, inode) : -1;
        int reader = fd >= 0 ? OpenForCopying(target) : -1;
        // Cut off while the new bytes or the old ones went in: anything
        // else is a target that was finished, or changed since.
        int cut_off = 0;
        if (reader >= 0) {
            cut_off = IsCutOffCopyOf(reader, new_file, ours, theirs);
            CloseFile(reader);
            reader = OpenForCopying(target);
            if (!cut_off && reader >= 0) cut_off = IsCutOffCopyOf(reader, old_bytes, ours, theirs);
            if (reader >= 0) CloseFile(reader);
        }
        if (cut_off) (void)RewriteFrom(fd, old_bytes, ours);
        if (fd >= 0) CloseFile(fd);
        free(new_file);
    }
    free(theirs);
    free(ours);
    free(old_bytes);
    free(text);
    free(record_path);
}

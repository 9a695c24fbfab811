// SPDX-License-Identifier: MIT
// Rewriting a target in place, where a rename cannot stand in for it. The
// old bytes are copied through the target's own descriptor into the save's
// folder first, and a record there names the target while it is being
// rewritten. The new bytes are written over the old ones from the start and
// the file is cut to their length last, so that at every moment each byte
// of the target is the old file's or the new one's at that offset, and the
// file is never shorter than the old one until it is complete. A failed
// write puts the old bytes back at once; a killed one leaves the record and
// the copy for the next save, which puts them back only when the target is
// such a mix: a file emptied or changed since, or another file that got its
// inode, is left alone.
#include <errno.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <inttypes.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/files.h"
#include "save/save.h"
#include "save/save_linux.h"

static const size_t kCopyChunk = 65536;

// The next run of data of from in [offset, end): 1 with *start and *stop
// set, 0 when only a hole is left. Where the file system tells no holes,
// all of it is data.
static int NextData(int from, uint64_t offset, uint64_t end, uint64_t *start, uint64_t *stop) {
    const off_t data = lseek(from, (off_t)offset, SEEK_DATA);
    if (data < 0) {
        if (errno == ENXIO) return 0;
        *start = offset;
        *stop = end;
        return 1;
    }
    if ((uint64_t)data >= end) return 0;
    const off_t hole = lseek(from, data, SEEK_HOLE);
    *start = (uint64_t)data;
    *stop = hole < 0 || (uint64_t)hole > end ? end : (uint64_t)hole;
    return 1;
}

// Makes [start, stop) of target zeros: a hole where the file system can
// punch one (which takes no room), else zero bytes.
static int Zero(int target, uint64_t start, uint64_t stop, unsigned char *buffer) {
    if (stop <= start || fallocate(target, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, (off_t)start,
                                   (off_t)(stop - start)) == 0) {
        return 1;
    }
    memset(buffer, 0, kCopyChunk);
    for (uint64_t at = start; at < stop;) {
        const size_t n = stop - at < kCopyChunk ? (size_t)(stop - at) : kCopyChunk;
        if (!WriteAllAt(target, buffer, n, at)) return 0;
        at += n;
    }
    return 1;
}

// Writes [0, length) of from over to at the same offsets. With holes set,
// a hole of from stays a hole (a sparse file costs its data, not its
// length), and to is made zeros there unless fresh (a new empty file,
// whose holes need nothing done). Without, every byte is read: the new
// file libXpm has just written is never asked for its holes, which some
// file systems report wrongly for data not yet on the disk.
static int CopyRange(int to, int from, uint64_t length, int holes, int fresh, unsigned char *buffer) {
    for (uint64_t offset = 0; offset < length;) {
        uint64_t start = offset, stop = length;
        if (holes && !NextData(from, offset, length, &start, &stop)) start = stop = length;
        if (!fresh && !Zero(to, offset, start, buffer)) return 0;
        for (uint64_t at = start; at < stop;) {
            const size_t n = stop - at < kCopyChunk ? (size_t)(stop - at) : kCopyChunk;
            if (!ReadAllAt(from, buffer, n, at) || !WriteAllAt(to, buffer, n, at)) return 0;
            at += n;
        }
        offset = stop;
    }
    return 1;
}

// Copies all of the target into the new file to, keeping its holes:
// *length set to its length, 1 when all of it reached the disk.
static int CopyAll(int from, int to, unsigned char *buffer, uint64_t *length) {
    struct stat st;
    if (fstat(from, &st) != 0) return 0;
    *length = (uint64_t)st.st_size;
    return CopyRange(to, from, *length, 1, 1, buffer) && ftruncate(to, st.st_size) == 0 && SyncFile(to);
}

// Writes the first length bytes of from (holes: a copy of the old bytes)
// over target from its start, cuts target to length, and writes it to the
// disk; the host's signal handlers never see what a failed write raises.
// 1 when done.
static int WriteOver(int target, int from, uint64_t length, int holes, unsigned char *buffer) {
    WriteSignalGuard guard;
    StartWriteSignalGuard(&guard);
    int done = CopyRange(target, from, length, holes, 0, buffer) && ftruncate(target, (off_t)length) == 0 &&
               SyncFile(target);
    if (EndWriteSignalGuard(&guard)) done = 0;
    return done;
}

// Takes the room the new bytes need in the target before any of them is
// written, so that a full disk refuses the save with the target untouched
// rather than cut off. 0 only when there is no room, with what could be
// taken given back: the blocks past its end (cut to its own length, its
// time of change put back) and those in its holes (the old bytes' copy
// tells where they are). A file system that cannot tell goes on without.
static int ReserveRoom(int target, int old_fd, uint64_t old_length, uint64_t length) {
    struct stat st;
    if (length == 0 || fstat(target, &st) != 0 ||
        fallocate(target, FALLOC_FL_KEEP_SIZE, 0, (off_t)length) == 0) {
        return 1;
    }
    if (errno != ENOSPC && errno != EDQUOT) return 1;
    const uint64_t end = length < old_length ? length : old_length;
    for (uint64_t offset = 0, start = 0, stop = 0; offset < end; offset = stop) {
        if (!NextData(old_fd, offset, end, &start, &stop)) start = stop = end;
        if (start > offset) {
            (void)fallocate(target, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, (off_t)offset,
                            (off_t)(start - offset));
        }
    }
    if (ftruncate(target, st.st_size) == 0) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        (void)futimens(target, times);
    }
    return 0;
}

// Writes the record that names the target, complete or not at all. The
// target's name goes last, as it may hold any byte but '/' and NUL.
static int WriteRecord(int folder, const char *new_name, const SaveTarget *target, uint64_t old_length,
                       uint64_t new_length) {
    // Both names are single names of a folder, NAME_MAX bytes at most.
    char text[kRewriteRecordLimit];
    size_t length;
    if (target->folder >= 0) {
        RewriteRecord record = {(uint64_t)target->folder_st.st_dev,
                                (uint64_t)target->folder_st.st_ino,
                                (uint64_t)target->file_st.st_dev,
                                (uint64_t)target->file_st.st_ino,
                                old_length,
                                new_length,
                                new_name,
                                target->name};
        length = FormatRewriteRecord(text, sizeof text, &record);
    } else {
        // Reached through /proc: no folder to repair it in, so the copy
        // stays for the user.
        length = FormatUnrepairableRecord(text, sizeof text);
    }
    if (length == 0) return 0;
    int fd = openat(folder, kRecordDraftFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    const int written = WriteAllAt(fd, (const unsigned char *)text, (size_t)length, 0) && SyncFile(fd);
    close(fd);
    return written && renameat(folder, kRecordDraftFile, folder, kRecordFile) == 0;
}

int RewriteInPlace(SaveFolder *folder, const char *name, const SaveTarget *target) {
    unsigned char *buffer = (unsigned char *)malloc(kCopyChunk);
    if (!buffer) return XpmNoMemory;
    char path[kProcPathSize];
    ProcPath(path, target->file, nullptr);
    // Read and write through the target examined, whatever its name holds
    // now; a file the process may write but not read cannot be copied, and
    // is not touched at all.
    int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    int new_fd = OpenOwnFile(folder, name);
    int old_fd = openat(folder->own, kOldBytesFile, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st, new_st;
    uint64_t old_length = 0;
    int status = XpmOpenFailed;
    if (fd >= 0 && new_fd >= 0 && old_fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        fstat(new_fd, &new_st) == 0 && CopyAll(fd, old_fd, buffer, &old_length) &&
        WriteRecord(folder->own, name, target, old_length, (uint64_t)new_st.st_size) &&
        ReserveRoom(fd, old_fd, old_length, (uint64_t)new_st.st_size)) {
        if (WriteOver(fd, new_fd, (uint64_t)new_st.st_size, 0, buffer)) {
            status = XpmSuccess;
        } else if (!WriteOver(fd, old_fd, old_length, 1, buffer)) {
            // The old bytes stay with their record for a later save.
            folder->keep = 1;
        }
    }
    if (old_fd >= 0) close(old_fd);
    if (new_fd >= 0) close(new_fd);
    if (fd >= 0) close(fd);
    free(buffer);
    return status;
}

// --- After a kill --------------------------------------------------------------

// Puts the old bytes back into the recorded target when it is cut off. 1
// when the dead folder may go.
static int RepairRecorded(int dead, const RewriteRecord *record, const SaveTarget *target) {
    // The target's folder, and in it the very file that was being
    // rewritten: a name that now holds another file, or nothing, leaves
    // the copy nothing to belong to.
    int entry = openat(target->folder, record->name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (entry < 0) return errno == ENOENT;
    struct stat st;
    if (fstat(entry, &st) != 0 || !S_ISREG(st.st_mode) || (uint64_t)st.st_dev != record->file_device ||
        (uint64_t)st.st_ino != record->file_index) {
        close(entry);
        return 1;
    }
    char path[kProcPathSize];
    ProcPath(path, entry, nullptr);
    int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    close(entry);
    int old_fd = openat(dead, kOldBytesFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int new_fd = openat(dead, record->new_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    unsigned char *buffers = (unsigned char *)malloc(3 * kCopyChunk);
    struct stat old_st, new_st;
    int may_go = 0;
    if (fd >= 0 && old_fd >= 0 && new_fd >= 0 && buffers && fstat(fd, &st) == 0 &&
        fstat(old_fd, &old_st) == 0 && fstat(new_fd, &new_st) == 0 &&
        (uint64_t)old_st.st_size == record->old_length && (uint64_t)new_st.st_size == record->new_length) {
        may_go = 1;
        if (IsCutOffMix(fd, (uint64_t)st.st_size, old_fd, record->old_length, new_fd, record->new_length,
                        buffers, kCopyChunk)) {
            may_go = WriteOver(fd, old_fd, record->old_length, 1, buffers);
        }
    }
    free(buffers);
    if (new_fd >= 0) close(new_fd);
    if (old_fd >= 0) close(old_fd);
    if (fd >= 0) close(fd);
    return may_go;
}

int RepairInterruptedRewrite(int dead, const SaveTarget *target) {
    int fd = openat(dead, kRecordFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // No record: the killed save had not begun to touch its target.
    if (fd < 0) return errno == ENOENT;
    char text[kRewriteRecordLimit + 1];
    size_t length = 0;
    ssize_t n = 1;
    while (length < kRewriteRecordLimit && (n = read(fd, text + length, kRewriteRecordLimit - length)) > 0)
        length += (size_t)n;
    close(fd);
    text[length] = '\0';
    RewriteRecord record;
    if (n < 0 || !ParseRewriteRecord(text, "/", &record)) return 0;
    // Only a save in the same folder repairs: the record names its file by
    // that folder's identity and a name in it, never by a path.
    if (target->folder < 0 || record.folder_device != (uint64_t)target->folder_st.st_dev ||
        record.folder_index != (uint64_t)target->folder_st.st_ino) {
        return 0;
    }
    return RepairRecorded(dead, &record, target);
}

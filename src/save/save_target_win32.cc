// SPDX-License-Identifier: MIT
// The file a save replaces, as Windows describes it. A symbolic link stays:
// the file it leads to (GetFinalPathNameByHandleW) is the one replaced.
// ReplaceFileW keeps a file's access list, attributes (hidden and system
// among them), alternate streams, compression and encryption, and for a
// cloud placeholder its identity; what a replace cannot keep is another
// reparse point that is more than a link (a deduplicated file), a second
// hard link, and a file whose name the process may not take away: those
// are rewritten in place, and so is a file that cannot be given the second
// name a replace needs (save_folder_win32.cc tries).
#include <stdlib.h>
#include <string.h>

#include "libxpm.h"
#include "save/save_win32.h"
#include "save/windows_files.h"

// The tags of cloud files: IO_REPARSE_TAG_CLOUD and its sixteen
// variants, 0x9000001A to 0x9000F01A.
static int IsCloudTag(DWORD tag) {
    return (tag & 0xFFFF0FFFu) == 0x9000001Au;
}

// The reparse tag of the name itself, 0 for none.
static DWORD ReparseTag(const wchar_t *wide) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide, &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? found.dwReserved0 : 0;
}

// Where the open file is, in the save's form (the end of a symbolic link);
// NULL when it cannot be told or spelled, or out of memory.
static char *FinalPath(HANDLE file) {
    wchar_t *wide = FinalPathOf(file);
    char *path = wide ? SavePathFromWide(wide) : nullptr;
    free(wide);
    return path;
}

// Reads the file's number of names; 0 when it cannot be had.
static DWORD LinkCount(const wchar_t *wide) {
    HANDLE file = OpenAttributes(wide, 0);
    if (file == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info;
    const DWORD links = GetFileInformationByHandle(file, &info) ? info.nNumberOfLinks : 0;
    CloseHandle(file);
    return links;
}

// 1 when the file has a name other than its own at path. A replace gives
// the old file a second name in its save's folder for a moment, and a
// killed save leaves one there: what killed saves left beside the file is
// cleared away first, and the names of saves at work there are not the
// file's own. While they are at work the count is read again a few times
// (1 + 2 + ... + 32 ms at most), since their names come and go.
static int HasMoreLinks(const SaveTarget *target, DWORD links) {
    if (links <= 1) return 0;
    wchar_t *wide = WideFilePath(target->path);
    if (!wide) return 1;
    DWORD pause = 1;
    for (int i = 0; i < 7 && links > 1; i++) {
        int at_work = 0;
        const DWORD save_links = SaveLinksBeside(target->path, target->device, target->inode, &at_work);
        // Their names first, then the count: a name that goes meanwhile
        // makes the count smaller, never larger.
        const DWORD all = LinkCount(wide);
        // A count that cannot be read is taken as more than one: in place
        // is what is safe, a rename might split a link.
        if (all == 0) {
            links = 0;
            break;
        }
        links = all > save_links ? all - save_links : 1;
        if (links <= 1 || !at_work) break;
        Sleep(pause);
        pause *= 2;
    }
    free(wide);
    return links != 1;
}

// Whether the process may write the file, and replace it: take its name
// away, and give it the second name a replace makes (file_replace_win32.cc),
// which takes writing its attributes. A file another program holds open
// counts as both; the replace then waits for it.
static void TryAccess(const wchar_t *wide, SaveTarget *target) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = CreateFileW(wide, FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES | DELETE, share, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        return;
    }
    file = CreateFileW(wide, FILE_WRITE_DATA, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        target->rename_loses = 1;
    } else if (GetLastError() == ERROR_ACCESS_DENIED) {
        target->writable = 0;
    }
}

// Fills in an existing file, open as file (its name a reparse point with
// tag when tag is not 0); its number of names in *links.
static void DescribeFile(HANDLE file, DWORD tag, SaveTarget *target, DWORD *links) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return;
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return;
    if (tag == IO_REPARSE_TAG_SYMLINK) {
        char *final_path = FinalPath(file);
        if (final_path) {
            free(target->path);
            target->path = final_path;
        } else {
            // Rewritten in place through the link, which reaches it.
            target->rename_loses = 1;
        }
    } else if (IsCloudTag(tag)) {
        // A cloud placeholder (OneDrive's Files On-Demand and every other
        // cloud files provider): its sync engine knows it by its identity,
        // which ReplaceFileW gives the new file, as Microsoft documents for
        // replacing such files. A rewrite in place would hand the engine a
        // file cut off for a moment.
        target->cloud = 1;
    } else if (tag != 0 || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // Deduplicated, compressed by the overlay filter, held by a storage
        // manager: only the file's own bytes may change.
        target->rename_loses = 1;
    }
    target->kind = kTargetRegular;
    target->size = (uint64_t)info.nFileSizeHigh << 32 | info.nFileSizeLow;
    target->device = info.dwVolumeSerialNumber;
    target->inode = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    // The one permission bit a Windows file has, kept for the record. The
    // attribute refuses the save whatever rights the process has: an
    // administrator's CreateFile would open the file all the same.
    const int read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    target->mode = read_only ? 0444u : 0666u;
    target->writable = !read_only;
    *links = info.nNumberOfLinks;
}

// Reads the identity of the folder the target is in (where its path
// leads, links followed), which names it in the record of a rewrite in
// place.
static void FindFolder(SaveTarget *target) {
    char *folder = FolderOf(target->path);
    wchar_t *wide = folder ? WideFolderPath(folder) : nullptr;
    free(folder);
    HANDLE handle = wide ? OpenAttributes(wide, FILE_FLAG_BACKUP_SEMANTICS) : INVALID_HANDLE_VALUE;
    free(wide);
    if (handle == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        target->folder_volume = info.dwVolumeSerialNumber;
        target->folder_index = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
        target->folder_known = 1;
    }
    CloseHandle(handle);
}

int ExamineSaveTarget(const char *path, SaveTarget *target) {
    memset(target, 0, sizeof *target);
    target->kind = kTargetOther;
    target->path = strdup(path);
    // A "\\?\" path that PathForLibXpmWriter left as it is names what only
    // that form can (a trailing dot or space, a reserved name): libXpm,
    // whose open takes it, writes it as it always did.
    if (target->path && strncmp(path, "\\\\?\\", 4) == 0) return XpmSuccess;
    wchar_t *wide = target->path ? WideFilePath(path) : nullptr;
    if (!wide) return XpmNoMemory;
    int status = XpmSuccess;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide, GetFileExInfoStandard, &data)) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) target->kind = kTargetMissing;
    } else if (!(data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
        const DWORD tag = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? ReparseTag(wide) : 0;
        // Attributes alone: such an open never meets another program's
        // sharing, and it follows a link to its end.
        HANDLE file = OpenAttributes(wide, 0);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD links = 1;
            DescribeFile(file, tag, target, &links);
            // No handle stays open while the rest is asked: a file that is
            // open anywhere cannot be renamed over, not even by another
            // save of it.
            CloseHandle(file);
            if (target->kind == kTargetRegular) {
                target->more_links = HasMoreLinks(target, links);
                wchar_t *final_wide = target->writable ? WideFilePath(target->path) : nullptr;
                if (final_wide) TryAccess(final_wide, target);
                if (target->writable && !final_wide) status = XpmNoMemory;
                free(final_wide);
            }
        } else if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND) {
            // Gone since, or a link that leads nowhere: that one is left to
            // libXpm, which creates its file.
            if (!tag) target->kind = kTargetMissing;
        } else {
            // A file that cannot even be looked at is not written.
            target->kind = kTargetRegular;
            target->writable = 0;
        }
    }
    free(wide);
    if (status == XpmSuccess && target->kind != kTargetOther) FindFolder(target);
    return status;
}

void ReleaseSaveTarget(SaveTarget *target) {
    free(target->path);
    target->path = nullptr;
}

int IsUsersOwnFileAt(const char *path) {
    wchar_t *wide = WideFilePath(path);
    HANDLE file = wide ? CreateFileW(wide, READ_CONTROL | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, 0, nullptr)
                       : INVALID_HANDLE_VALUE;
    int own = 0;
    if (file != INVALID_HANDLE_VALUE) {
        wchar_t *final_path = FinalPathOf(file);
        // The host's path may spell a folder by its short name
        // ("C:\Users\RUNNER~1"), which the final path never does.
        const DWORD long_size = GetLongPathNameW(wide, nullptr, 0);
        wchar_t *long_path = long_size ? (wchar_t *)malloc(long_size * sizeof(wchar_t)) : nullptr;
        const wchar_t *spelled =
            long_path && GetLongPathNameW(wide, long_path, long_size) < long_size ? long_path : wide;
        own = final_path && CompareStringOrdinal(final_path, -1, spelled, -1, TRUE) == CSTR_EQUAL &&
              OwnedByUser(file);
        free(long_path);
        free(final_path);
        CloseHandle(file);
    }
    free(wide);
    return own;
}

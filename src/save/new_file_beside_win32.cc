// SPDX-License-Identifier: MIT
// A new file made where it will stay. A rename keeps the access list a
// file was made with, and a file made in the save's own folder inherits
// only what the target's folder passes on twice: entries the folder marks
// as not to be propagated (NO_PROPAGATE_INHERIT_ACE) apply to files made
// directly in it, and would be missing. Working the list out by hand
// would differ from what the system does where it does not inherit at all
// (Wine gives a new file its umask's mode), so the file is made by the
// system itself, directly in the target's folder, under a name of the
// save's own that nobody can foresee (".xpm-USER-RANDOM.new"). libXpm
// writes it through a second name in the save's folder, which has the
// target's name for the C array.
//
// While libXpm writes, the save holds the file open without sharing its
// deletion, so that nobody can rename it away or put another file under
// its name; the writes go through the second name, which only the save
// can reach, into that same file. Then the file is opened again by its
// name, checked to be the same file, and renamed through that handle.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "libxpm.h"
#include "save/save_win32.h"
#include "save/windows_files.h"

static HANDLE Held(const SaveFolder *folder) {
    return (HANDLE)folder->handles[kNewFileHandle];
}

// The file at wide, open for deletion and renaming, when it is still the
// file identified; else INVALID_HANDLE_VALUE.
static HANDLE OpenSame(const wchar_t *wide, uint64_t volume, uint64_t index) {
    HANDLE file = CreateFileW(wide, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info) || info.dwVolumeSerialNumber != volume ||
        ((uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow) != index) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// 1 when the name at wide (not followed, if a link), a hard link just made
// to the file held, is that file. A hard link never crosses a volume, so
// the file index alone tells: Wine gives each drive letter a serial of its
// own, also where two of them are one Unix file system.
static int IsHeldFile(const wchar_t *wide, const SaveFolder *folder) {
    HANDLE file = OpenAttributes(wide, FILE_FLAG_OPEN_REPARSE_POINT);
    if (file == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info;
    const int same = GetFileInformationByHandle(file, &info) &&
                     ((uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow) == folder->direct_index;
    CloseHandle(file);
    return same;
}

// Lets go of the hold, and of the name: removed only while it is still the
// save's file.
static void Drop(SaveFolder *folder) {
    if (Held(folder) != INVALID_HANDLE_VALUE) CloseHandle(Held(folder));
    folder->handles[kNewFileHandle] = (intptr_t)INVALID_HANDLE_VALUE;
    wchar_t *wide = folder->direct ? WideFilePath(folder->direct) : nullptr;
    HANDLE file = wide ? OpenSame(wide, folder->direct_volume, folder->direct_index) : INVALID_HANDLE_VALUE;
    if (file != INVALID_HANDLE_VALUE) {
        FILE_DISPOSITION_INFO disposition;
        disposition.DeleteFile = TRUE;
        (void)SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
        CloseHandle(file);
    }
    free(wide);
    free(folder->direct);
    folder->direct = nullptr;
}

// The name of the direct file: the staging folder's name and the random
// part of the save's folder's name.
static char *DirectName(const SaveFolder *folder, const char *base) {
    const char *own = strrchr(folder->path, '/');
    own = own ? own + 1 : folder->path;
    char staging[64] = "";
    if (folder->in_staging) {
        // ".xpm-USER/RANDOM": the staging folder's name, then the random one.
        const char *end = own - 1, *start = end;
        while (start > folder->path && start[-1] != '/') start--;
        const size_t length = (size_t)(end - start);
        if (end <= folder->path || length + 2 > sizeof staging) return nullptr;
        memcpy(staging, start, length);
        staging[length] = '-';
        staging[length + 1] = '\0';
    }
    const size_t size = strlen(staging) + strlen(own) + 5;
    char *name = (char *)malloc(size);
    if (!name) return nullptr;
    (void)snprintf(name, size, "%s%s.new", staging, own);
    char *path = JoinPath(base, name);
    free(name);
    return path;
}

void StageNewFileBeside(SaveFolder *folder, const char *base) {
    folder->direct = DirectName(folder, base);
    wchar_t *wide = folder->direct ? WideFilePath(folder->direct) : nullptr;
    wchar_t *link = wide ? WideFilePath(folder->file) : nullptr;
    // Sharing reading and writing, as libXpm's open needs, but not
    // deletion. No attributes: libXpm's open would refuse a hidden file.
    HANDLE file = link ? CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)
                       : INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION info;
    if (file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info)) {
        folder->handles[kNewFileHandle] = (intptr_t)file;
        folder->direct_volume = info.dwVolumeSerialNumber;
        folder->direct_index = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
        // The link is made by name, and a native process under Wine (which
        // no sharing rule binds) may have put another file under that name
        // since it was made: libXpm writes through the link only when it
        // names the file held.
        if (!CreateHardLinkW(link, wide, nullptr)) {
            Drop(folder);
        } else if (!IsHeldFile(link, folder)) {
            (void)DeleteFileW(link);
            Drop(folder);
        }
    } else {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        // Not made (a name taken, a folder that takes no new file): there
        // is nothing of the save's to remove.
        free(folder->direct);
        folder->direct = nullptr;
    }
    free(link);
    free(wide);
}

int NewFileBesideHolds(const SaveFolder *folder, uint64_t length) {
    LARGE_INTEGER size;
    return Held(folder) != INVALID_HANDLE_VALUE && GetFileSizeEx(Held(folder), &size) &&
           (uint64_t)size.QuadPart == length;
}

int PlaceNewFileBeside(SaveFolder *folder, const char *target_path) {
    wchar_t *wide = WideFilePath(folder->direct);
    // The rename takes the system's own form of the path: "\??\C:\x" for
    // "\\?\C:\x". Windows documents a bare name as a rename within the
    // file's folder, but Wine takes it as relative to the current folder.
    wchar_t *wide_name = WideFilePath(target_path);
    if (wide_name && wcsncmp(wide_name, L"\\\\?\\", 4) == 0) wide_name[1] = L'?';
    const size_t name_length = wide_name ? wcslen(wide_name) : 0;
    const size_t size = sizeof(FILE_RENAME_INFO) + name_length * sizeof(wchar_t);
    FILE_RENAME_INFO *rename = wide && wide_name ? (FILE_RENAME_INFO *)calloc(1, size) : nullptr;
    int status = XpmNoMemory;
    if (rename) {
        status = XpmOpenFailed;
        // The hold shares no deletion, not even with this open.
        CloseHandle(Held(folder));
        folder->handles[kNewFileHandle] = (intptr_t)INVALID_HANDLE_VALUE;
        HANDLE file = OpenSame(wide, folder->direct_volume, folder->direct_index);
        if (file != INVALID_HANDLE_VALUE) {
            rename->ReplaceIfExists = FALSE;
            rename->RootDirectory = nullptr;
            rename->FileNameLength = (DWORD)(name_length * sizeof(wchar_t));
            memcpy(rename->FileName, wide_name, name_length * sizeof(wchar_t));
            if (SetFileInformationByHandle(file, FileRenameInfo, rename, (DWORD)size)) status = XpmSuccess;
            CloseHandle(file);
        }
        if (status == XpmSuccess) {
            free(folder->direct);
            folder->direct = nullptr;
        }
    }
    free(rename);
    free(wide_name);
    free(wide);
    return status;
}

void ForgetNewFileBeside(SaveFolder *folder) {
    if (folder->direct) Drop(folder);
}

// SPDX-License-Identifier: MIT
// The save's private folder on Windows. Every save makes a folder of its own
// in the user's staging folder ".xpm-USER": beside the target, where a
// rename reaches it, or in the user's own folder for local application
// data (%LOCALAPPDATA%) for a file that is rewritten in place, or whose
// own folder takes no new entry or is too deep for libXpm's path. A save
// over an existing file, wherever its folder is, makes it with an access
// list of its own that admits the user alone (owner_only_access_win32.cc):
// the new image, and the copy of the old bytes an in-place rewrite keeps,
// are the file's, for no one else to read. A new file's folder takes the
// list its own folder gives anything new, as the new file must: a rename
// keeps a file's list, and a copy is made as the target's folder makes
// it.
//
// A save holds its folder open for deletion, without FILE_SHARE_DELETE,
// until it is done, so that no one can remove or rename the folder
// meanwhile. A save that finds the staging folder already there tries each
// folder in it with an open that does not share deletion: only a folder
// that no running save holds opens, and that one was left by a killed
// save. It is removed, and in the user's own staging folder (where no one
// else can put a folder) a target that the killed save was rewriting in
// place first gets its old bytes back; beside a target, where others may
// be able to put folders, nothing found is ever written into a file. The
// staging folder goes with the last save out: it cannot be removed while
// it holds a folder.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "libxpm.h"
#include "save/save_win32.h"
#include "save/windows_files.h"

// How many of a killed save's folders one save clears away at most, so
// that a save's own time stays bounded.
static const int kMostStaleFolders = 64;

// The length of the random name of a save's folder.
enum { kOwnNameLength = 12 };

// The user's staging folder: one per user (by the name the session gives),
// so that no user's save clears away another's or meets another's rights.
static void StagingName(char *name, size_t size) {
    char user[33];
    const DWORD length = GetEnvironmentVariableA("USERNAME", user, sizeof user);
    if (length == 0 || length >= sizeof user) {
        (void)snprintf(name, size, ".xpm");
        return;
    }
    for (char *p = user; *p; p++) {
        const char c = *p;
        const int tame = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '_' || c == '-';
        if (!tame) *p = '_';
    }
    (void)snprintf(name, size, ".xpm-%s", user);
}

static HANDLE OwnHold(const SaveFolder *folder) {
    return (HANDLE)folder->handles[kOwnFolderHandle];
}

char *FolderOf(const char *path) {
    const char *slash = strrchr(path, '/');
    if (!slash) return strdup(".");
    const size_t length = (size_t)(slash - path);
    char *folder = (char *)malloc(length + 1);
    if (!folder) return nullptr;
    memcpy(folder, path, length);
    folder[length] = '\0';
    return folder;
}

// The user's own folder for the copies of files rewritten in place: a
// folder that outlives a reboot and a temporary-files cleaner (the copy may
// be all that is left of a file a killed save was rewriting), and the same
// for every process of the user, so that the next save of the file finds
// it. The temporary folder only where there is no %LOCALAPPDATA%. NULL when
// there is neither, or out of memory.
static char *UserFolder() {
    wchar_t wide[MAX_PATH + 2];
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", wide, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) length = GetTempPathW(MAX_PATH + 1, wide);
    if (length == 0 || length > MAX_PATH) return nullptr;
    while (length > 3 && (wide[length - 1] == L'\\' || wide[length - 1] == L'/')) wide[--length] = L'\0';
    char *folder = SavePathFromWide(wide);
    // Only an absolute folder is the same for every process.
    if (folder && !(folder[0] && folder[1] == ':' && folder[2] == '/') && strncmp(folder, "//", 2) != 0) {
        free(folder);
        folder = nullptr;
    }
    return folder;
}

// ERROR_DISK_QUOTA_EXCEEDED, which mingw's headers lack.
enum { kQuotaExceeded = 1295 };

// What a Win32 error in making a folder means for the save.
static int FolderFailure(DWORD error) {
    switch (error) {
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return XpmNoMemory;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case kQuotaExceeded:
            // No room: rewriting in place would cut the old file on a disk
            // that may not take the new one either.
            return XpmOpenFailed;
        default:
            // Not writable, read-only media, a name taken by something
            // else: the save goes on without a folder there.
            return kSaveInPlaceInstead;
    }
}

// FileDispositionInfoEx and FILE_DISPOSITION_INFO_EX (Windows 10 1607),
// which mingw's headers offer only to programs for that version.
enum { kDispositionInfoEx = 21 };
struct DispositionEx {
    DWORD flags;
};
// FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE, likewise.
enum { kIgnoreReadOnly = 0x10 };

// Deletes the file at wide. The name goes at once where the system can
// (POSIX semantics: a virus scanner or an indexer that still has the file
// open keeps its handle, not the name), else when the last handle closes.
// A read-only name goes only where the delete can ignore the attribute
// (Windows 10 1809 and NTFS): attributes belong to the file, not the name,
// and clearing read-only through a second name of the target would clear
// it for the target. Elsewhere such a name stays for a later save.
static int DeleteOpened(HANDLE file) {
    DispositionEx now = {FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                         kIgnoreReadOnly};
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(file, (FILE_INFO_BY_HANDLE_CLASS)kDispositionInfoEx, &now,
                                      sizeof now) ||
           SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// 1 when path (an entry's wide path), open as entry, is a name directly in
// the folder whose final path is folder_final. A name reached by path may
// lead elsewhere once someone has renamed a folder on the way and put a
// link in its place: Windows refuses that rename while a save holds the
// folder, but a native process under Wine is bound by no sharing rule, and
// Wine also keeps a handle's final path as it was when the handle was
// opened. Wine gives no final path longer than MAX_PATH: there the folder
// the name is in is looked at by its own path instead, which only a swap
// in between the two opens gets past.
static int IsEntryOf(HANDLE entry, const wchar_t *path, const wchar_t *folder_final) {
    wchar_t *final_path = FinalPathOf(entry);
    if (!final_path) {
        final_path = _wcsdup(path);
        wchar_t *slash = final_path ? wcsrchr(final_path, L'\\') : nullptr;
        if (slash) *slash = L'\0';
        HANDLE folder = slash ? CreateFileW(final_path, FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                              : INVALID_HANDLE_VALUE;
        free(final_path);
        final_path = nullptr;
        if (folder == INVALID_HANDLE_VALUE) return 0;
        wchar_t *folder_now = FinalPathOf(folder);
        CloseHandle(folder);
        const int same =
            folder_now && CompareStringOrdinal(folder_now, -1, folder_final, -1, TRUE) == CSTR_EQUAL;
        free(folder_now);
        return same;
    }
    const wchar_t *slash = wcsrchr(final_path, L'\\');
    const int inside = slash && CompareStringOrdinal(final_path, (int)(slash - final_path), folder_final, -1,
                                                     TRUE) == CSTR_EQUAL;
    free(final_path);
    return inside;
}

// Deletes the file at wide; when folder_final is given, only while the
// name is still in that folder.
static int DeleteWide(const wchar_t *wide, const wchar_t *folder_final) {
    HANDLE file = CreateFileW(wide, DELETE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    int deleted = 0;
    if (file != INVALID_HANDLE_VALUE) {
        deleted = (!folder_final || IsEntryOf(file, wide, folder_final)) && DeleteOpened(file);
        CloseHandle(file);
    }
    return deleted;
}

static void DeleteIn(const char *folder, const char *name, const wchar_t *folder_final) {
    char *path = JoinPath(folder, name);
    wchar_t *wide = path ? WideFilePath(path) : nullptr;
    if (wide) (void)DeleteWide(wide, folder_final);
    free(wide);
    free(path);
}

// The names in folder that are files or links (a link is removed itself,
// never what it leads to); a save's folder holds nothing else. each gets
// the entry's name and its attributes; the listing stops at the first
// call that gives 0.
static void ListFolder(const char *folder, int (*each)(const char *, const wchar_t *, DWORD, void *),
                       void *context) {
    char *pattern = JoinPath(folder, "*");
    wchar_t *wide = pattern ? WideFilePath(pattern) : nullptr;
    WIN32_FIND_DATAW found;
    HANDLE search = wide ? FindFirstFileW(wide, &found) : INVALID_HANDLE_VALUE;
    free(wide);
    free(pattern);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
        if (!each(folder, found.cFileName, found.dwFileAttributes, context)) break;
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// The wide path of name (a wide entry name) in folder, from malloc.
static wchar_t *EntryPath(const char *folder, const wchar_t *name) {
    wchar_t *base = WideFilePath(folder);
    if (!base) return nullptr;
    const size_t base_length = wcslen(base), name_length = wcslen(name);
    wchar_t *path = (wchar_t *)malloc((base_length + name_length + 2) * sizeof(wchar_t));
    if (path) {
        memcpy(path, base, base_length * sizeof(wchar_t));
        path[base_length] = L'\\';
        memcpy(path + base_length + 1, name, (name_length + 1) * sizeof(wchar_t));
    }
    free(base);
    return path;
}

// The number of names of the file at wide (not following a link); 0 when
// it cannot be told.
static DWORD NamesOf(const wchar_t *wide) {
    HANDLE file = OpenAttributes(wide, FILE_FLAG_OPEN_REPARSE_POINT);
    if (file == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info;
    const DWORD names = GetFileInformationByHandle(file, &info) ? info.nNumberOfLinks : 0;
    CloseHandle(file);
    return names;
}

// What RemoveEntry removes from a folder: nothing but what is still in it
// (folder_final: its final path, as its handle gave it; NULL for a folder
// reached only by path). keep_sole_backup, for a killed save that was
// replacing a cloud file (kCloudFile is in its folder): the old file under
// the backup name a replace gave it, with no other name, is what a kill
// inside ReplaceFileW leaves, and the file's only copy: it is kept for the
// user.
struct Removal {
    const wchar_t *folder_final;
    int keep_sole_backup;
};

static int RemoveEntry(const char *folder, const wchar_t *name, DWORD attributes, void *context) {
    const Removal *removal = (const Removal *)context;
    wchar_t *path = EntryPath(folder, name);
    wchar_t replaced[16];
    (void)MultiByteToWideChar(CP_ACP, 0, kReplacedFile, -1, replaced, 16);
    if (path && removal->keep_sole_backup && wcscmp(name, replaced) == 0 && NamesOf(path) < 2) {
        // Kept.
    } else if (path && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        (void)DeleteWide(path, removal->folder_final);
    } else if (path && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // A link to a folder: the link goes, never what it leads to.
        HANDLE link = CreateFileW(
            path, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (link != INVALID_HANDLE_VALUE) {
            if (!removal->folder_final || IsEntryOf(link, path, removal->folder_final))
                (void)DeleteOpened(link);
            CloseHandle(link);
        }
    }
    free(path);
    return 1;
}

// Opens the folder at wide and checks that it is a folder, not a link to
// one; INVALID_HANDLE_VALUE when it cannot be had that way.
static HANDLE OpenFolder(const wchar_t *wide, DWORD access, DWORD share) {
    HANDLE folder =
        CreateFileW(wide, access | FILE_LIST_DIRECTORY | SYNCHRONIZE, share, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return folder;
    FILE_ATTRIBUTE_TAG_INFO info;
    if (!GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &info, sizeof info) ||
        !(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(folder);
        return INVALID_HANDLE_VALUE;
    }
    return folder;
}

// A save's hold on its own folder: open for deletion, sharing none, so
// that no one else may delete or rename the folder, nor open it without
// sharing deletion, until the handle closes.
static HANDLE HoldFolder(const wchar_t *wide) {
    return OpenFolder(wide, DELETE | FILE_WRITE_ATTRIBUTES | READ_CONTROL,
                      FILE_SHARE_READ | FILE_SHARE_WRITE);
}

// Hides a folder the save has just made, through a handle that OpenFolder
// has checked to be a folder, so that nothing another program put under
// its name meanwhile has its attributes changed: what a killed save leaves
// does not show in Explorer.
static void Hide(HANDLE folder) {
    FILE_BASIC_INFO basic;
    memset(&basic, 0, sizeof basic);
    basic.FileAttributes = FILE_ATTRIBUTE_HIDDEN;
    (void)SetFileInformationByHandle(folder, FileBasicInfo, &basic, sizeof basic);
}

// A cleaner's try at a folder in a staging folder: open for adding files,
// sharing neither that nor deletion. It fails against a running save's
// hold and against another cleaner's try; listing the folder still works.
static HANDLE TryFolder(const wchar_t *wide) {
    return OpenFolder(wide, FILE_ADD_FILE, FILE_SHARE_READ);
}

// Marks the held folder for deletion when its handle closes; fails, and
// changes nothing, when the folder is not empty.
static int MarkForDeletion(HANDLE folder) {
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(folder, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Removes the empty folder at path when it is the one whose final path is
// final_path (when given): not a link, nor another folder put under the
// name.
static int RemoveFolderAt(const char *path, const wchar_t *final_path) {
    wchar_t *wide = WideFilePath(path);
    int removed = 0;
    HANDLE folder = wide ? OpenFolder(wide, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)
                         : INVALID_HANDLE_VALUE;
    if (folder != INVALID_HANDLE_VALUE) {
        wchar_t *now = FinalPathOf(folder);
        removed =
            (!final_path || (now && CompareStringOrdinal(now, -1, final_path, -1, TRUE) == CSTR_EQUAL)) &&
            MarkForDeletion(folder);
        free(now);
        CloseHandle(folder);
    }
    free(wide);
    return removed;
}

// Removes the held folder at path with what is left in it, and lets go of
// it: by the hold itself when it is empty, else after listing it, which
// the hold (open for deletion) would refuse on some systems. final_path,
// when given, is where the hold said the folder is: only what is still
// there goes.
static void RemoveHeld(const char *path, HANDLE folder, const wchar_t *final_path) {
    if (MarkForDeletion(folder)) {
        CloseHandle(folder);
        return;
    }
    CloseHandle(folder);
    const Removal removal = {final_path, 0};
    ListFolder(path, RemoveEntry, (void *)&removal);
    (void)RemoveFolderAt(path, final_path);
}

// The path of the entry name of folder when it is named as saves name
// their folders (prefix, then a short name of letters and digits), from
// malloc; else NULL.
static char *SaveFolderIn(const char *folder, const wchar_t *name, const char *prefix) {
    char narrow[48 + kOwnNameLength + 1];
    const size_t prefix_length = strlen(prefix);
    if (prefix_length > 48) return nullptr;
    for (size_t i = 0; i < prefix_length; i++) {
        if (name[i] != (wchar_t)(unsigned char)prefix[i]) return nullptr;
    }
    memcpy(narrow, prefix, prefix_length);
    name += prefix_length;
    size_t length = 0;
    for (; name[length] && length < kOwnNameLength; length++) {
        const wchar_t c = name[length];
        if (!((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9'))) return nullptr;
        narrow[prefix_length + length] = (char)c;
    }
    if (name[length] || length == 0) return nullptr;
    narrow[prefix_length + length] = '\0';
    return JoinPath(folder, narrow);
}

// 1 when the folder open as folder is the one its wide path names, with
// no link or junction on the way: the system's own final path of it is the
// same (case aside).
static int IsWhereItsPathSays(HANDLE folder, const wchar_t *wide) {
    wchar_t final_path[1024];
    const DWORD length =
        GetFinalPathNameByHandleW(folder, final_path, 1024, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= 1024) return 0;
    size_t ours = wcslen(wide), theirs = length;
    // A root keeps its '\'; other folders have none at the end.
    while (ours > 7 && wide[ours - 1] == L'\\') ours--;
    while (theirs > 7 && final_path[theirs - 1] == L'\\') theirs--;
    return CompareStringOrdinal(wide, (int)ours, final_path, (int)theirs, TRUE) == CSTR_EQUAL;
}

// The folder at path held, when only the user can have put anything into
// it (folder_access_win32.cc) and it is what its path says; else
// INVALID_HANDLE_VALUE. While the hold lasts the folder cannot be renamed
// or removed, nor, on Windows, any folder above it (a folder with an open
// handle inside is not renamed): names reached through its path stay its
// own. Another user's link or junction anywhere on the path (one they may
// point elsewhere between two steps of a save) makes it untrusted.
static HANDLE HoldTrustedFolder(const char *path) {
    wchar_t *wide = WideFolderPath(path);
    HANDLE folder = wide ? CreateFileW(wide, READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)
                         : INVALID_HANDLE_VALUE;
    FILE_ATTRIBUTE_TAG_INFO info;
    const int trusted = folder != INVALID_HANDLE_VALUE &&
                        GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &info, sizeof info) &&
                        (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                        !(info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                        IsWhereItsPathSays(folder, wide) && OnlyUserMayChange(folder);
    free(wide);
    if (!trusted && folder != INVALID_HANDLE_VALUE) {
        CloseHandle(folder);
        folder = INVALID_HANDLE_VALUE;
    }
    return folder;
}

// Removes ".xpm-USER-RANDOM.new" beside the staging folder ".xpm-USER",
// for the killed save whose folder in it is RANDOM, while it is in the
// folder whose final path is base_final.
static void DeleteDirectNewFile(const char *staging, const wchar_t *own, const wchar_t *base_final) {
    const char *slash = strrchr(staging, '/');
    char *base = FolderOf(staging);
    char narrow[kOwnNameLength + 1];
    size_t length = 0;
    for (; own[length] && length < kOwnNameLength; length++) narrow[length] = (char)own[length];
    narrow[length] = '\0';
    const size_t size = strlen(slash ? slash + 1 : staging) + length + 6;
    char *name = base ? (char *)malloc(size) : nullptr;
    if (name) {
        (void)snprintf(name, size, "%s-%s.new", slash ? slash + 1 : staging, narrow);
        DeleteIn(base, name, base_final);
    }
    free(name);
    free(base);
}

struct Clearing {
    int own_staging;  // the user's own staging folder: repairs are safe
    // The folder of the target of the save that clears, for repairs.
    const char *target_folder;
    uint64_t folder_volume, folder_index;
    int cleared, looked_at;
};

// One entry of a staging folder: a killed save's folder, or what does not
// belong there.
static int ClearEntry(const char *staging, const wchar_t *name, DWORD attributes, void *context) {
    Clearing *clearing = (Clearing *)context;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        const Removal by_path = {nullptr, 0};
        return RemoveEntry(staging, name, attributes, (void *)&by_path);
    }
    char *path = SaveFolderIn(staging, name, "");
    wchar_t *wide = path ? WideFilePath(path) : nullptr;
    HANDLE folder = wide ? TryFolder(wide) : INVALID_HANDLE_VALUE;
    // Acted on only where its path leads: its name in the staging folder,
    // with no link on the way.
    wchar_t *final_path =
        folder != INVALID_HANDLE_VALUE && IsWhereItsPathSays(folder, wide) ? FinalPathOf(folder) : nullptr;
    if (final_path) {
        // In the user's own folder a killed rewrite in place may have left
        // the only whole copy of a file: the folder goes once that file is
        // repaired or needs nothing, which only a save into its folder can
        // tell.
        const int may_go = !clearing->own_staging ||
                           RepairInterruptedRewrite(path, clearing->target_folder, clearing->folder_volume,
                                                    clearing->folder_index);
        if (may_go) {
            // The record first, as CloseSaveFolder removes it.
            DeleteIn(path, kRecordFile, final_path);
            char *cloud = JoinPath(path, kCloudFile);
            uint64_t volume, index;
            const Removal removal = {final_path, cloud && FileIdentityAt(cloud, &volume, &index) != 0};
            free(cloud);
            ListFolder(path, RemoveEntry, (void *)&removal);
            // And beside a target, the new file it made directly in the
            // target's folder (new_file_beside_win32.cc), by the name
            // that only this user can have made there: in the folder two
            // levels up.
            wchar_t *base_final = clearing->own_staging ? nullptr : _wcsdup(final_path);
            for (int level = 0; base_final && level < 2; level++) {
                wchar_t *slash = wcsrchr(base_final, L'\\');
                if (slash) *slash = L'\0';
            }
            if (base_final) DeleteDirectNewFile(staging, name, base_final);
            free(base_final);
        }
        CloseHandle(folder);
        folder = INVALID_HANDLE_VALUE;
        if (may_go && RemoveFolderAt(path, final_path)) clearing->cleared++;
    }
    if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    free(final_path);
    free(wide);
    free(path);
    // Bounded both ways: by what is removed, and by what is looked at
    // (folders kept for files of other folders).
    return clearing->cleared < kMostStaleFolders && ++clearing->looked_at < 16 * kMostStaleFolders;
}

// 1 when the final path of what handle is open on ends in name: a folder
// opened by the name just made, not through a link put in its place.
static int HasName(HANDLE handle, const char *name) {
    wchar_t *final_path = FinalPathOf(handle);
    const wchar_t *last = final_path ? wcsrchr(final_path, L'\\') : nullptr;
    int same = last != nullptr;
    for (size_t i = 0; same && (name[i] || last[i + 1]); i++)
        same = last[i + 1] == (wchar_t)(unsigned char)name[i];
    free(final_path);
    return same;
}

// Makes the save's folder in the staging folder, with the user's own
// access list when owner_only is set: XpmSuccess with the path and the hold
// set; kStagingGone when the staging folder went meanwhile.
enum { kStagingGone = 257, kTryAnotherName = 258, kBaseShared = 259 };
static int MakeOwnFolder(const char *staging, const char *prefix, int owner_only, SaveFolder *folder) {
    SECURITY_ATTRIBUTES owner_only_attributes = OwnerOnlyAttributes();
    SECURITY_ATTRIBUTES *attributes = owner_only ? &owner_only_attributes : nullptr;
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // No random source in KERNEL32: the clock, the process, the thread and
    // the stack mixed; a name that is taken is passed over.
    uint64_t bits = (uint64_t)now.QuadPart ^ ((uint64_t)GetCurrentProcessId() << 32) ^
                    ((uint64_t)GetCurrentThreadId() << 16) ^ (uint64_t)(uintptr_t)&now;
    for (int attempt = 0; attempt < 16; attempt++) {
        char candidate[48 + kOwnNameLength + 1];
        const size_t prefix_length = strlen(prefix);
        if (prefix_length > 48) return XpmOpenFailed;
        memcpy(candidate, prefix, prefix_length);
        for (size_t i = prefix_length; i < prefix_length + kOwnNameLength; i++) {
            // splitmix64
            bits += 0x9e3779b97f4a7c15ull;
            uint64_t z = bits;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            z ^= z >> 31;
            candidate[i] = kLetters[z % (sizeof kLetters - 1)];
        }
        candidate[prefix_length + kOwnNameLength] = '\0';
        char *path = JoinPath(staging, candidate);
        wchar_t *wide = path ? WideFilePath(path) : nullptr;
        int status = XpmNoMemory;
        if (!wide) {
            // Out of memory.
        } else if (CreateDirectoryW(wide, attributes)) {
            HANDLE hold = HoldFolder(wide);
            if (hold != INVALID_HANDLE_VALUE && (!OwnedByUser(hold) || !HasName(hold, candidate))) {
                // Someone who may remove entries here put a folder of their
                // own under the name between its making and the hold, or a
                // link to another folder: it is left as it is, and another
                // name is tried.
                CloseHandle(hold);
                free(wide);
                free(path);
                continue;
            }
            if (hold != INVALID_HANDLE_VALUE) {
                Hide(hold);
                folder->handles[kOwnFolderHandle] = (intptr_t)hold;
                folder->path = path;
                free(wide);
                return XpmSuccess;
            }
            // A save clearing the staging folder may have taken it for a
            // killed save's before it was held: then it is gone, and another
            // name is tried. A folder the process may make but not delete
            // is no use.
            const DWORD error = GetLastError();
            status = kTryAnotherName;
            if (error != ERROR_SHARING_VIOLATION && GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES) {
                (void)RemoveDirectoryW(wide);
                status = kSaveInPlaceInstead;
            }
        } else {
            const DWORD error = GetLastError();
            status = error == ERROR_ALREADY_EXISTS   ? (int)kTryAnotherName
                     : error == ERROR_PATH_NOT_FOUND ? (int)kStagingGone
                                                     : FolderFailure(error);
        }
        free(wide);
        free(path);
        if (status != kTryAnotherName) return status;
    }
    return XpmOpenFailed;
}

// Makes the save's folder in the user's staging folder in base:
// XpmSuccess with the folder's paths and hold set, or the status a failure
// means. own_staging: base is the user's own folder (whose killed saves
// RepairKilledRewrites has cleared); owner_only: the folder admits the user
// alone. Where someone else may change what base holds, the staging folder
// found there by name may be anyone's: the save's folder is made directly
// in base instead, under an unforeseeable name of its own
// (".xpm-USER-RANDOM"), and what killed saves left there is never acted
// on; or, when refuse_shared is set, nothing is made and the status is
// kBaseShared.
static int MakeSaveFolderIn(const char *base, int own_staging, int owner_only, int refuse_shared,
                            SaveFolder *folder) {
    char staging_name[48];
    StagingName(staging_name, sizeof staging_name);
    HANDLE base_hold = HoldTrustedFolder(base);
    if (base_hold == INVALID_HANDLE_VALUE && refuse_shared) return kBaseShared;
    if (base_hold == INVALID_HANDLE_VALUE) {
        char prefix[50];
        (void)snprintf(prefix, sizeof prefix, "%s-", staging_name);
        int status = MakeOwnFolder(base, prefix, owner_only, folder);
        if (status == kStagingGone) status = kSaveInPlaceInstead;
        if (status != XpmSuccess) return status;
        folder->file = SaveFolderPath(folder, folder->name);
        return folder->file ? XpmSuccess : XpmNoMemory;
    }
    char *staging = JoinPath(base, staging_name);
    wchar_t *wide = staging ? WideFilePath(staging) : nullptr;
    int status = XpmNoMemory;
    SharingRetry retry;
    StartSharingRetry(&retry);
    // A save that removes the staging folder as this one opens it leaves
    // it to be made again.
    for (int attempt = 0; wide && attempt < 8; attempt++) {
        const int fresh = CreateDirectoryW(wide, nullptr) != 0;
        const DWORD error = fresh ? ERROR_SUCCESS : GetLastError();
        if (fresh) {
            HANDLE made = OpenFolder(wide, FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
            if (made != INVALID_HANDLE_VALUE) {
                Hide(made);
                CloseHandle(made);
            }
        }
        const DWORD attributes = GetFileAttributesW(wide);
        if (!fresh && error != ERROR_ALREADY_EXISTS) {
            // A staging folder being removed refuses new entries for a moment.
            if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
                PauseBeforeRetry(&retry)) {
                continue;
            }
            status = FolderFailure(error);
            break;
        }
        if (attributes == INVALID_FILE_ATTRIBUTES) continue;
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            // A name taken by something else.
            status = kSaveInPlaceInstead;
            break;
        }
        if (!fresh && !own_staging) {
            Clearing clearing = {0, nullptr, 0, 0, 0, 0};
            ListFolder(staging, ClearEntry, &clearing);
        }
        status = MakeOwnFolder(staging, "", owner_only, folder);
        folder->in_staging = status == XpmSuccess;
        if (status != kStagingGone) break;
        status = XpmOpenFailed;
    }
    CloseHandle(base_hold);
    free(wide);
    free(staging);
    if (status != XpmSuccess) return status;
    folder->file = SaveFolderPath(folder, folder->name);
    return folder->file ? XpmSuccess : XpmNoMemory;
}

// The length libXpm's path to the new file has in a save's folder in base.
static size_t NewFileLength(const char *base, const char *name) {
    char staging_name[48];
    StagingName(staging_name, sizeof staging_name);
    return WideLength(base) + 1 + strlen(staging_name) + 1 + kOwnNameLength + 1 + WideLength(name);
}

// Lets go of a folder made in one place, so that one can be made in another.
static void ForgetFolder(SaveFolder *folder) {
    char *name = folder->name;
    folder->name = nullptr;
    CloseSaveFolder(folder);
    folder->name = name;
}

// A save's folder in the user's own folder: XpmOpenFailed when there is
// none to be had, for a copy must be kept.
static int MakeUserFolder(const char *user_folder, int owner_only, SaveFolder *folder) {
    const int status = user_folder ? MakeSaveFolderIn(user_folder, 1, owner_only, 0, folder) : XpmOpenFailed;
    return status == kSaveInPlaceInstead ? XpmOpenFailed : status;
}

int OpenSaveFolder(const SaveTarget *target, const char *path, SaveFolder *folder) {
    memset(folder, 0, sizeof *folder);
    for (int i = 0; i < kSaveFolderHandles; i++) folder->handles[i] = (intptr_t)INVALID_HANDLE_VALUE;
    folder->name = TamedFileName(path);
    if (!folder->name) return XpmNoMemory;
    if (folder->name[0] == '\0') return kSaveInPlaceInstead;
    char *beside = FolderOf(target->path);
    char *user_folder = beside ? UserFolder() : nullptr;
    if (!beside) return XpmNoMemory;
    SaveFolder rename_folder;
    memset(&rename_folder, 0, sizeof rename_folder);
    rename_folder.beside = 1;
    // Only a file that exists has a list of its own to keep; a new file
    // must get the one its folder gives.
    const int existing = target->kind == kTargetRegular;
    int status;
    if (existing && ChooseSaveMethod(target, &rename_folder) == kSaveInPlace) {
        status = MakeUserFolder(user_folder, existing, folder);
    } else {
        status = kSaveInPlaceInstead;
        // libXpm opens its path with msvcrt, whose CreateFileA takes no
        // more than MAX_PATH unless the host is long-path aware: a folder
        // too deep for that is passed over for the user's own, where an
        // existing file is then rewritten in place and a new one copied.
        if (NewFileLength(beside, folder->name) >= MAX_PATH && user_folder &&
            NewFileLength(user_folder, folder->name) < MAX_PATH) {
            status = MakeUserFolder(user_folder, existing, folder);
            if (status != XpmSuccess) ForgetFolder(folder);
        }
        // A new file in a folder that others may change: libXpm's path to
        // it is a second name in the user's own folder, where no one else
        // can rename a folder on the way (which Windows refuses for a held
        // folder, and a native process under Wine may do at any time). On
        // another volume than the target no such name can be had, and the
        // save's folder goes beside after all.
        const int home_if_shared =
            !existing && user_folder && NewFileLength(user_folder, folder->name) < MAX_PATH;
        if (status != XpmSuccess) {
            status = MakeSaveFolderIn(beside, 0, existing, home_if_shared, folder);
            folder->beside = status == XpmSuccess;
            folder->base_trusted = folder->beside && folder->in_staging;
        }
        if (status == kBaseShared) {
            // Private, though it holds only a name of the new file: under
            // Wine a link made by name may be another file's (the check
            // that it is not comes a moment later), and no one else may
            // open it meanwhile.
            status = MakeUserFolder(user_folder, 1, folder);
            if (status == XpmSuccess) StageNewFileBeside(folder, beside);
            if (status == XpmSuccess && !folder->direct) status = kSaveInPlaceInstead;
            if (status != XpmSuccess) {
                ForgetFolder(folder);
                status = MakeSaveFolderIn(beside, 0, existing, 0, folder);
                folder->beside = status == XpmSuccess;
            }
        }
        if (folder->beside && !existing) StageNewFileBeside(folder, beside);
        if (status == kSaveInPlaceInstead && existing) {
            // An existing file in a folder that takes no new entry is
            // rewritten in place, its copy kept in the user's own folder.
            ForgetFolder(folder);
            status = MakeUserFolder(user_folder, existing, folder);
        }
    }
    free(user_folder);
    free(beside);
    return status;
}

int MoveSaveToUserFolder(SaveFolder *folder) {
    SaveFolder user;
    memset(&user, 0, sizeof user);
    for (int i = 0; i < kSaveFolderHandles; i++) user.handles[i] = (intptr_t)INVALID_HANDLE_VALUE;
    user.name = strdup(folder->name);
    char *user_folder = user.name ? UserFolder() : nullptr;
    int status = user.name ? MakeUserFolder(user_folder, 1, &user) : XpmNoMemory;
    free(user_folder);
    if (status == XpmSuccess) {
        wchar_t *from = WideFilePath(folder->file), *to = WideFilePath(user.file);
        status = from && to ? XpmSuccess : XpmNoMemory;
        if (status == XpmSuccess && !IsSaveFolderWhereItWas(folder)) status = XpmOpenFailed;
        if (status == XpmSuccess &&
            !CopyFileExW(from, to, nullptr, nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS)) {
            status = XpmOpenFailed;
        }
        free(to);
        free(from);
    }
    if (status != XpmSuccess) {
        CloseSaveFolder(&user);
        return status;
    }
    CloseSaveFolder(folder);
    *folder = user;
    return XpmSuccess;
}

void RepairKilledRewrites(const SaveTarget *target) {
    char *user_folder = target->folder_known ? UserFolder() : nullptr;
    char staging_name[48];
    StagingName(staging_name, sizeof staging_name);
    char *staging = user_folder ? JoinPath(user_folder, staging_name) : nullptr;
    char *target_folder = staging ? FolderOf(target->path) : nullptr;
    wchar_t *wide = target_folder ? WideFilePath(staging) : nullptr;
    // Both held, so that they stay the folders checked.
    HANDLE hold = wide && GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES ? HoldTrustedFolder(staging)
                                                                              : INVALID_HANDLE_VALUE;
    HANDLE base_hold = hold != INVALID_HANDLE_VALUE ? HoldTrustedFolder(user_folder) : INVALID_HANDLE_VALUE;
    if (base_hold != INVALID_HANDLE_VALUE) {
        Clearing clearing = {1, target_folder, target->folder_volume, target->folder_index, 0, 0};
        ListFolder(staging, ClearEntry, &clearing);
        CloseHandle(base_hold);
    }
    if (hold != INVALID_HANDLE_VALUE) {
        CloseHandle(hold);
        // Gone when nothing is left in it and no save uses it.
        (void)RemoveDirectoryW(wide);
    }
    free(wide);
    free(target_folder);
    free(staging);
    free(user_folder);
}

int IsSaveFolderWhereItWas(const SaveFolder *folder) {
    uint64_t volume = 0, index = 0;
    BY_HANDLE_FILE_INFORMATION held;
    return FileIdentityAt(folder->path, &volume, &index) == 1 &&
           GetFileInformationByHandle(OwnHold(folder), &held) && held.dwVolumeSerialNumber == volume &&
           ((uint64_t)held.nFileIndexHigh << 32 | held.nFileIndexLow) == index;
}

char *SaveFolderPath(const SaveFolder *folder, const char *name) {
    return JoinPath(folder->path, name);
}

struct LinkCount {
    uint64_t volume, index;  // the file
    DWORD links;             // its names found so far
};

// Counts the names a save's folder gives the file: a folder in a staging
// folder (prefix ""), or one made directly beside it (prefix ".xpm-USER-").
static void CountLinksIn(const char *base, const wchar_t *name, DWORD attributes, const char *prefix,
                         LinkCount *count) {
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return;
    char *folder = SaveFolderIn(base, name, prefix);
    const char *const files[] = {kLinkFile, kReplacedFile};
    for (const char *file : files) {
        char *path = folder ? JoinPath(folder, file) : nullptr;
        wchar_t *wide = path ? WideFilePath(path) : nullptr;
        free(path);
        if (!wide) break;
        HANDLE link = OpenAttributes(wide, FILE_FLAG_OPEN_REPARSE_POINT);
        free(wide);
        if (link == INVALID_HANDLE_VALUE) continue;
        BY_HANDLE_FILE_INFORMATION info;
        if (GetFileInformationByHandle(link, &info) && info.dwVolumeSerialNumber == count->volume &&
            ((uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow) == count->index) {
            count->links++;
        }
        CloseHandle(link);
    }
    free(folder);
}

static int CountSaveLinks(const char *staging, const wchar_t *name, DWORD attributes, void *context) {
    CountLinksIn(staging, name, attributes, "", (LinkCount *)context);
    return 1;
}

struct DirectLinkCount {
    char prefix[50];
    LinkCount *count;
};

static int CountDirectSaveLinks(const char *base, const wchar_t *name, DWORD attributes, void *context) {
    DirectLinkCount *direct = (DirectLinkCount *)context;
    CountLinksIn(base, name, attributes, direct->prefix, direct->count);
    return 1;
}

DWORD SaveLinksBeside(const char *path, uint64_t volume, uint64_t index, int *at_work) {
    *at_work = 0;
    char name[48];
    StagingName(name, sizeof name);
    char *folder = FolderOf(path);
    char *staging = folder ? JoinPath(folder, name) : nullptr;
    wchar_t *wide = staging ? WideFilePath(staging) : nullptr;
    LinkCount count = {volume, index, 0};
    HANDLE base_hold = folder ? HoldTrustedFolder(folder) : INVALID_HANDLE_VALUE;
    const DWORD staging_attributes = wide ? GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
    if (staging_attributes != INVALID_FILE_ATTRIBUTES && (staging_attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(staging_attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (base_hold != INVALID_HANDLE_VALUE) {
            Clearing clearing = {0, nullptr, 0, 0, 0, 0};
            ListFolder(staging, ClearEntry, &clearing);
        }
        *at_work = !RemoveDirectoryW(wide) && GetLastError() != ERROR_FILE_NOT_FOUND;
        if (*at_work) ListFolder(staging, CountSaveLinks, &count);
    }
    const int shared = base_hold == INVALID_HANDLE_VALUE;
    if (!shared) CloseHandle(base_hold);
    if (folder && shared) {
        // Saves in a folder others may change make theirs directly in it.
        DirectLinkCount direct;
        (void)snprintf(direct.prefix, sizeof direct.prefix, "%s-", name);
        direct.count = &count;
        const DWORD before = count.links;
        ListFolder(folder, CountDirectSaveLinks, &direct);
        if (count.links > before) *at_work = 1;
    }
    free(wide);
    free(staging);
    free(folder);
    return count.links;
}

void CloseSaveFolder(SaveFolder *folder) {
    ForgetNewFileBeside(folder);
    HANDLE hold = OwnHold(folder);
    if (hold != INVALID_HANDLE_VALUE && hold != nullptr) {
        if (folder->keep || MarkForDeletion(hold)) {
            // Kept, or empty (a save that ended well moved its file out):
            // the folder goes when its handle closes, without a call per
            // name it might have held.
            CloseHandle(hold);
        } else {
            // The save knows what it put there; only something else (a file
            // libXpm named otherwise) makes the folder worth listing.
            // The record first: a folder that a kill leaves with part of
            // its files has none left to act on.
            // Only what is still in the folder held goes. Wine gives no
            // final path past MAX_PATH: there the folder at the path is
            // checked to be the one held, once.
            wchar_t *final_path = FinalPathOf(hold);
            if (final_path || IsSaveFolderWhereItWas(folder)) {
                const char *const files[] = {kRecordFile, kRecordDraftFile, folder->name, kOldBytesFile,
                                             kLinkFile,   kReplacedFile,    kCloudFile};
                for (const char *file : files) {
                    if (file) DeleteIn(folder->path, file, final_path);
                }
                RemoveHeld(folder->path, hold, final_path);
            } else {
                CloseHandle(hold);
            }
            free(final_path);
        }
        // The last save out removes the staging folder, which goes only
        // when it is empty.
        char *staging = folder->in_staging ? FolderOf(folder->path) : nullptr;
        wchar_t *wide = staging ? WideFilePath(staging) : nullptr;
        if (wide) (void)RemoveDirectoryW(wide);
        free(wide);
        free(staging);
    }
    free(folder->file);
    free(folder->path);
    free(folder->name);
    memset(folder, 0, sizeof *folder);
    for (int i = 0; i < kSaveFolderHandles; i++) folder->handles[i] = (intptr_t)INVALID_HANDLE_VALUE;
}

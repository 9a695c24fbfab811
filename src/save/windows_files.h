// SPDX-License-Identifier: MIT
// What the save's _win32 files share: the paths they hand to Win32, and the
// retries that ride out a moment's sharing violation.
//
// Inside the save a path is narrow, in the code page of the narrow file
// functions (the one the host's path is in), absolute and '/'-separated:
// "C:/images/a.xpm", "//server/share/a.xpm", "//?/Volume{...}/a.xpm" for a
// path the host gave in the "\\?\" form, "//./nul" for a device. The
// portable code splits and joins it as it does a POSIX path, and libXpm
// finds the base name past the last '/'. Every Win32 call of the save gets
// it wide, in the "\\?\" form that reaches the same file past MAX_PATH.
#ifndef XPMPLUGIN_WINDOWS_FILES_H
#define XPMPLUGIN_WINDOWS_FILES_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stddef.h>
#include <stdint.h>

// The code page CreateFileA and msvcrt read narrow paths in.
UINT FileCodePage();

// path, in the save's form, as a wide path for a Win32 call (from malloc):
// "\\?\C:\...", "\\?\UNC\server\share\...", a device or a relative path
// with '\' for '/'. NULL when out of memory.
wchar_t *WideFilePath(const char *path);

// WideFilePath for a folder that is opened itself: a drive's root, which
// the save's form spells "C:" (for joining names to), gets its '\'.
wchar_t *WideFolderPath(const char *folder);

// A wide path (GetFullPathNameW's, GetFinalPathNameByHandleW's) in the
// save's form, from malloc; NULL when the code page cannot spell it or out
// of memory.
char *SavePathFromWide(const wchar_t *path);

// The number of wide characters path has in the save's form, as libXpm's
// narrow open hands it to Windows (no "\\?\" added).
size_t WideLength(const char *path);

// The names a replace gives the old file in the save's folder while it
// moves the new one in (file_replace_win32.cc). '#' is in no name
// TamedFileName makes.
static const char kLinkFile[] = "#link";
static const char kReplacedFile[] = "#replaced";
// Marks the folder of a save that replaces a cloud file with ReplaceFileW
// itself, where a kill may leave the old file under kReplacedFile alone.
static const char kCloudFile[] = "#cloud";

// The names that saves at work beside the file at path (whose volume and
// index are given) have given it for a moment (kLinkFile, kReplacedFile),
// after what killed saves left there is cleared away; *at_work is set when
// any save is at work in the user's staging folder there.
DWORD SaveLinksBeside(const char *path, uint64_t volume, uint64_t index, int *at_work);

// Security attributes whose descriptor gives what is made with them a
// protected access list admitting only its owner (the saving user),
// SYSTEM and Administrators, passed on to everything made inside a folder
// (owner_only_access_win32.cc). The descriptor is constant: only read.
SECURITY_ATTRIBUTES OwnerOnlyAttributes();

// 1 when no one but the saving user, SYSTEM and the Administrators may add
// entries to the folder open as folder (with READ_CONTROL), remove or
// rename them, or change its owner or access list: what is found in it by
// name was put there by the user (folder_access_win32.cc). 0 otherwise,
// and when it cannot be told.
int OnlyUserMayChange(HANDLE folder);

// 1 when the file or folder open as file (with READ_CONTROL) is owned by
// the saving user, SYSTEM or the Administrators: made by this user (or one
// who may do anything), not by another user under a name this save chose.
int OwnedByUser(HANDLE file);

// --- Sharing violations ------------------------------------------------------
// An indexer, a virus scanner or a thumbnailer holds a file open for a
// moment; a call that meets it is tried again with short pauses for about
// a second before the save gives up.

struct SharingRetry {
    ULONGLONG deadline;  // GetTickCount64 when the retries end
    DWORD pause;         // the next pause, in milliseconds
};

void StartSharingRetry(SharingRetry *retry);

// 1 for an error another program's open handle causes: a sharing or lock
// violation.
int IsSharingError(DWORD error);

// Pauses before the next try and gives 1, or 0 when the time is up.
int PauseBeforeRetry(SharingRetry *retry);

// The file at path opened for its attributes alone (with CreateFileW's
// flags), which meets no other program's sharing.
HANDLE OpenAttributes(const wchar_t *path, DWORD flags);

// The system's own path of what handle is open on (its final path, links
// resolved, in the "\\?\" form), from malloc; NULL when it has none or out
// of memory.
wchar_t *FinalPathOf(HANDLE handle);

// CreateFileW, tried again while another program's handle is in the way.
HANDLE OpenWithRetries(const wchar_t *path, DWORD access, DWORD share, DWORD disposition, DWORD flags);

// MoveFileExW(from, to, flags) for two paths in the save's form, tried
// again while another program holds either file: ERROR_SUCCESS or the last
// error.
DWORD MoveWithRetries(const char *from, const char *to, DWORD flags);

#endif

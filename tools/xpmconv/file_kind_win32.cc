// SPDX-License-Identifier: MIT
// File kinds through the Win32 API rather than msvcrt's stat, which refuses
// a folder named with a trailing separator ("out\", as PowerShell completes
// it) and does not know devices such as NUL.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "file_kind.h"

FileKind KindOfFile(const std::string &path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return kFileDirectory;
    // Asking for the attributes alone reads and changes nothing.
    HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kFileMissing;
    DWORD type = GetFileType(file);
    CloseHandle(file);
    return type == FILE_TYPE_DISK ? kFileRegular : kFileOther;
}

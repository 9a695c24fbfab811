// SPDX-License-Identifier: MIT
// The helpers in Win32 calls.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "test_files.h"

// Deletes dir and everything in it; false when something stayed.
static bool RemoveTree(const std::string &dir) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &entry);
    bool removed = true;
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            // Entering these would recurse without end or climb out of dir; continue still runs
            // FindNextFileA.
            if (name == "." || name == "..") continue;
            const std::string path = dir + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // The recursive call stands left of && so that an earlier failure does not stop
                // later entries from being deleted.
                removed = RemoveTree(path) && removed;
            } else {
                // DeleteFileA refuses read-only files, so the attribute is cleared first.
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                removed = DeleteFileA(path.c_str()) && removed;
            }
        } while (FindNextFileA(find, &entry));
        FindClose(find);
    }
    // Only an empty directory can be removed, so this comes after the loop and after the search
    // handle is closed.
    return RemoveDirectoryA(dir.c_str()) && removed;
}

TempDir::TempDir() {
    char base[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof base, base);
    // GetTempPathA returns 0 on failure and the needed size when the buffer is too small. Its
    // result ends in a backslash, so none is added below.
    EXPECT_TRUE(length > 0 && length < sizeof base);
    // The process id and a counter make the name unique; a name taken by
    // an earlier run is skipped.
    static unsigned counter = 0;
    for (int tries = 0; tries < 1000; tries++) {
        // In process 1234 the first names are xpmtest.1234.0 and xpmtest.1234.1; the static
        // counter carries on across objects.
        std::string candidate = std::string(base) + "xpmtest." + std::to_string(GetCurrentProcessId()) + "." +
                                std::to_string(counter++);
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            path = candidate;
            return;
        }
    }
    ADD_FAILURE() << "could not create a temporary directory in " << base;
}

TempDir::~TempDir() {
    // path is empty when creation failed; RemoveTree would then search from the drive's root.
    if (!path.empty() && !RemoveTree(path)) ADD_FAILURE() << "could not remove " << path;
}

bool FileExists(const std::string &path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> DirectoryEntries(const std::string &path) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &entry);
    // A directory that cannot be opened gives the same empty list as an empty one.
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = entry.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

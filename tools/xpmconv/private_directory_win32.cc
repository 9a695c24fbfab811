// SPDX-License-Identifier: MIT
// The private directory through CreateDirectoryA, which fails when the name
// is taken, with a protected access list that lets the process's own user in
// and nobody else (what mode 0700 is on POSIX); the files made in it inherit
// that list.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <sddl.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform.h"
#include "private_directory.h"

namespace {

// The string form of the process's user's SID ("S-1-5-21-..."); "" with the
// system's reason in error when it cannot be told.
std::string ProcessUserSid(std::string *error) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        *error = WindowsErrorText(GetLastError());
        return "";
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    TOKEN_USER *user = size ? static_cast<TOKEN_USER *>(malloc(size)) : nullptr;
    char *text = nullptr;
    bool found = user && GetTokenInformation(token, TokenUser, user, size, &size) &&
                 ConvertSidToStringSidA(user->User.Sid, &text);
    *error = found ? "" : user ? WindowsErrorText(GetLastError()) : "not enough memory";
    std::string sid = found ? text : "";
    if (text) LocalFree(text);
    free(user);
    CloseHandle(token);
    return sid;
}

// A security descriptor, to be released with LocalFree, whose protected
// access list gives full access to sid alone, inherited by every file and
// folder made inside; null with the reason in error.
PSECURITY_DESCRIPTOR OwnerOnlyDescriptor(const std::string &sid, std::string *error) {
    std::string sddl = "D:P(A;OICI;FA;;;" + sid + ")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        *error = WindowsErrorText(GetLastError());
        return nullptr;
    }
    return descriptor;
}

// The folder GetTempPathA names (TMP, TEMP, the user's profile, Windows'
// own), without its trailing separator; "" when there is none.
std::string TemporaryFolder() {
    char buffer[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof buffer, buffer);
    if (length == 0 || length >= sizeof buffer) return "";
    std::string folder(buffer, length);
    if (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

}  // namespace

bool CreatePrivateDirectory(std::string *path, std::string *error) {
    std::string folder = TemporaryFolder();
    if (folder.empty()) {
        *error = "cannot create a temporary directory: Windows names no folder for temporary files";
        return false;
    }
    std::string sid = ProcessUserSid(error);
    PSECURITY_DESCRIPTOR descriptor = sid.empty() ? nullptr : OwnerOnlyDescriptor(sid, error);
    if (!descriptor) {
        *error =
            "cannot create a temporary directory in " + folder + " that only this user can enter: " + *error;
        return false;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    // A name is taken only by someone else's folder of the same name; another
    // is tried, a few times, before giving up.
    DWORD seed = GetCurrentProcessId() ^ GetTickCount();
    DWORD failure = ERROR_ALREADY_EXISTS;
    for (unsigned attempt = 0; attempt < 100 && failure == ERROR_ALREADY_EXISTS; attempt++) {
        char name[32];
        snprintf(name, sizeof name, "xpmconv.%08lx", (unsigned long)(seed + attempt * 2654435761u));
        std::string candidate = InFolder(folder, name);
        if (CreateDirectoryA(candidate.c_str(), &attributes)) {
            LocalFree(descriptor);
            *path = candidate;
            return true;
        }
        failure = GetLastError();
    }
    LocalFree(descriptor);
    *error = "cannot create a temporary directory in " + folder + ": " + WindowsErrorText(failure);
    return false;
}

void RemovePrivateDirectory(const std::string &path) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(InFolder(path, "*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        // Only this process writes here, and only plain files.
        do {
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                DeleteFileA(InFolder(path, entry.cFileName).c_str());
            }
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

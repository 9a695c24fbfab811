// SPDX-License-Identifier: MIT
// Whether anyone but the saving user may change what a folder holds. A
// save trusts what it finds in a folder by name (a killed save's copy and
// record, a staging folder of an earlier save) only where no one else can
// have put it there: the folder's owner is the user, SYSTEM or the
// Administrators (who may do anything anyway), and its access list allows
// adding, removing or renaming entries, or changing the list or the owner,
// to no one else. Deny entries are not counted on: a folder they would
// make private is taken as shared, which only costs a repair.
#include <aclapi.h>
#include <stdlib.h>

#include "save/windows_files.h"

// What lets a SID change a folder's entries or take the folder over.
static const ACCESS_MASK kChanging = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE |
                                     WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;

// The saving user's SID from the thread's token (an impersonating host's
// client), else the process's; from malloc, or NULL.
static PSID UserSid() {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return nullptr;
    }
    DWORD size = 0;
    (void)GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    TOKEN_USER *user = size ? (TOKEN_USER *)malloc(size) : nullptr;
    PSID sid = nullptr;
    if (user && GetTokenInformation(token, TokenUser, user, size, &size) && IsValidSid(user->User.Sid)) {
        const DWORD length = GetLengthSid(user->User.Sid);
        sid = malloc(length);
        if (sid && !CopySid(length, sid, user->User.Sid)) {
            free(sid);
            sid = nullptr;
        }
    }
    free(user);
    CloseHandle(token);
    return sid;
}

// 1 for the user, SYSTEM, the Administrators, and the owner of whatever
// an entry is passed on to (OWNER RIGHTS, CREATOR OWNER).
static int IsTrusted(PSID sid, PSID user) {
    if (!IsValidSid(sid)) return 0;
    if (EqualSid(sid, user) || IsWellKnownSid(sid, WinLocalSystemSid) ||
        IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) {
        return 1;
    }
    return IsWellKnownSid(sid, WinCreatorOwnerRightsSid) || IsWellKnownSid(sid, WinCreatorOwnerSid);
}

int OwnedByUser(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return 0;
    }
    PSID user = UserSid();
    const int owned = user && owner && IsTrusted(owner, user);
    free(user);
    LocalFree(descriptor);
    return owned;
}

int OnlyUserMayChange(HANDLE folder) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return 0;
    }
    PSID user = UserSid();
    // No list at all lets everyone do everything.
    int only_user = user && owner && dacl && IsTrusted(owner, user);
    for (DWORD i = 0; only_user && i < dacl->AceCount; i++) {
        ACE_HEADER *header = nullptr;
        if (!GetAce(dacl, i, (void **)&header)) {
            only_user = 0;
        } else if (header->AceType == ACCESS_ALLOWED_ACE_TYPE && !(header->AceFlags & INHERIT_ONLY_ACE)) {
            ACCESS_ALLOWED_ACE *ace = (ACCESS_ALLOWED_ACE *)header;
            if ((ace->Mask & kChanging) && !IsTrusted((PSID)&ace->SidStart, user)) only_user = 0;
        } else if (header->AceType != ACCESS_DENIED_ACE_TYPE && header->AceType != SYSTEM_AUDIT_ACE_TYPE &&
                   !(header->AceFlags & INHERIT_ONLY_ACE)) {
            // An entry of a kind not read here (a callback or object
            // entry) may grant anything.
            only_user = 0;
        }
    }
    free(user);
    LocalFree(descriptor);
    return only_user;
}

// SPDX-License-Identifier: MIT
// The access list of a save's folder over an existing file. Windows checks
// a file's own list, not its folder's (everyone may pass through folders),
// and the target's own list may be narrower than its folder's: a new image
// with the folder's inherited list would let whoever the folder admits read
// it while the save runs, and after a kill until the next save clears the
// folder. So the folder is made with a list of its own, which the new image
// (libXpm's open gives its file none of its own), the copy of the old
// bytes and the record inherit from the moment they exist; a replace then
// gives the new file the old one's list (file_replace_win32.cc).
//
// The descriptor is written out in the documented self-relative layout:
// the functions that build one are ADVAPI32's, which the module does not
// import. Its DACL is protected (nothing is inherited from the folder it
// is made in) and allows full access to three well-known SIDs, each ACE
// passed on to the files and folders made inside:
// - OWNER RIGHTS (S-1-3-4), the owner of each of them: the owner the saving
//   process's token gives what it makes, which is the saving user (or the
//   Administrators group, where Windows makes that the owner of what an
//   administrator makes). No SID to look up, no token to read: the user's
//   own SID would take ADVAPI32's token calls.
// - SYSTEM (S-1-5-18) and Administrators (S-1-5-32-544), whom Windows'
//   own folders of the user (the profile, %LOCALAPPDATA%, %TEMP%) admit
//   too, and who may read any file anyway (the backup privilege, taking
//   ownership): they widen nothing. Wine, which knows no OWNER RIGHTS,
//   maps the Administrators ACE (a group of its one token) to the Unix
//   owner's bits; with OWNER RIGHTS alone the folder would get mode 0000
//   there, which shuts out every user but root.
#include <stddef.h>

#include "save/windows_files.h"

namespace {

// SIDs of one and two sub-authorities, laid out as winnt.h's SID.
struct OneLevelSid {
    BYTE revision, count, authority[6];
    DWORD sub[1];
};
struct TwoLevelSid {
    BYTE revision, count, authority[6];
    DWORD sub[2];
};

struct OneLevelAce {
    ACE_HEADER header;
    ACCESS_MASK mask;
    OneLevelSid sid;
};
struct TwoLevelAce {
    ACE_HEADER header;
    ACCESS_MASK mask;
    TwoLevelSid sid;
};

struct OwnerOnlyDescriptor {
    SECURITY_DESCRIPTOR_RELATIVE header;
    ACL dacl;
    OneLevelAce owner, system;
    TwoLevelAce administrators;
};

// Every part is a whole number of DWORDs: the structure is the bytes.
static_assert(sizeof(OwnerOnlyDescriptor) == 20 + 8 + 20 + 20 + 24, "padding in the descriptor");
static_assert(offsetof(OwnerOnlyDescriptor, owner) == 28, "padding before the ACEs");

const BYTE kPassedOn = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

const OwnerOnlyDescriptor kOwnerOnly = {
    {SECURITY_DESCRIPTOR_REVISION, 0, SE_SELF_RELATIVE | SE_DACL_PRESENT | SE_DACL_PROTECTED, 0, 0, 0,
     offsetof(OwnerOnlyDescriptor, dacl)},
    {ACL_REVISION, 0, sizeof(OwnerOnlyDescriptor) - offsetof(OwnerOnlyDescriptor, dacl), 3, 0},
    {{ACCESS_ALLOWED_ACE_TYPE, kPassedOn, sizeof(OneLevelAce)},
     FILE_ALL_ACCESS,
     {SID_REVISION, 1, {0, 0, 0, 0, 0, 3}, {SECURITY_CREATOR_OWNER_RIGHTS_RID}}},
    {{ACCESS_ALLOWED_ACE_TYPE, kPassedOn, sizeof(OneLevelAce)},
     FILE_ALL_ACCESS,
     {SID_REVISION, 1, {0, 0, 0, 0, 0, 5}, {SECURITY_LOCAL_SYSTEM_RID}}},
    {{ACCESS_ALLOWED_ACE_TYPE, kPassedOn, sizeof(TwoLevelAce)},
     FILE_ALL_ACCESS,
     {SID_REVISION, 2, {0, 0, 0, 0, 0, 5}, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}}},
};

}  // namespace

SECURITY_ATTRIBUTES OwnerOnlyAttributes() {
    SECURITY_ATTRIBUTES attributes;
    attributes.nLength = sizeof attributes;
    // Only read: CreateDirectoryW copies the descriptor.
    attributes.lpSecurityDescriptor = const_cast<OwnerOnlyDescriptor *>(&kOwnerOnly);
    attributes.bInheritHandle = FALSE;
    return attributes;
}

// SPDX-License-Identifier: MIT
// Saves on Windows. Over an existing file the new one takes the old one's
// name by a rename, with its access list, attributes and creation time;
// where no rename keeps the file (a second hard link, a path too deep for
// libXpm) the file is rewritten in place from the checked new file, with
// the old bytes kept until the new ones are on the disk. A file another
// program holds is waited for about a second; a read-only file is refused;
// root-relative paths and paths past MAX_PATH reach the file ReadXpm reads;
// nothing is left beside the target or in the user's own folder, and what a
// killed save left is cleared by the next one.
//
// Wine is not Windows: its ReplaceFileW carries over no access list (Wine
// keeps none but the Unix mode), its file systems keep no creation time,
// and an alternate stream is a file of its own there. Such checks are made
// where the system shows them, and said to be skipped where it cannot.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gtest_xpm.h"
#include "plugin/plugin.h"
#include "save/save_win32.h"
#include "save/windows_files.h"
#include "saved_image.h"
#include "test_files.h"

namespace {

// How a save is planned: replace by a rename or write in place.
SaveTarget Regular() {
    SaveTarget target = {};
    target.kind = kTargetRegular;
    target.size = 100;
    target.mode = 0644;
    target.writable = 1;
    return target;
}

TEST(SavePlanTest, RenamesOnlyWhereANewFileCanStandInForTheOld) {
    struct Case {
        const char *label;
        SaveTarget target;
        int beside;  // the save's folder is beside the target
        SaveMethod method;
    };
    SaveTarget missing = {};
    missing.kind = kTargetMissing;
    SaveTarget linked = Regular(), foreign = Regular(), loses = Regular();
    linked.more_links = 1;
    foreign.foreign_owner = 1;
    loses.rename_loses = 1;
    const Case cases[] = {
        {"new file", missing, 1, kSaveByRename},
        {"plain regular file", Regular(), 1, kSaveByRename},
        {"second hard link", linked, 1, kSaveInPlace},
        {"owner that cannot be given", foreign, 1, kSaveInPlace},
        {"what a new file cannot be given", loses, 1, kSaveInPlace},
        // The copy of a file whose folder takes no new entry is kept
        // elsewhere, where no rename reaches the target.
        {"folder elsewhere", Regular(), 0, kSaveInPlace},
    };
    for (const Case &c : cases) {
        SaveFolder folder = {};
        folder.beside = c.beside;
        EXPECT_EQ(ChooseSaveMethod(&c.target, &folder), c.method) << c.label;
    }
}

std::wstring Wide(const std::string &text) {
    int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide((size_t)length, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], length);
    wide.resize((size_t)length - 1);
    return wide;
}

std::string Backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// The test's own way to a file, past MAX_PATH too.
std::wstring Long(const std::string &path) {
    std::wstring wide = Wide(Backslashed(path));
    DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    full.resize(GetFullPathNameW(wide.c_str(), size, &full[0], nullptr));
    return L"\\\\?\\" + full;
}

void WriteLong(const std::string &path, const std::string &bytes) {
    HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr));
    EXPECT_EQ(written, bytes.size());
    CloseHandle(file);
}

std::string ReadLong(const std::string &path) {
    HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

std::vector<std::string> Entries(const std::string &folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((Long(folder) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        char narrow[MAX_PATH * 2];
        WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, narrow, sizeof narrow, nullptr, nullptr);
        names.push_back(narrow);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// Removes what TempDir's narrow calls cannot reach (past MAX_PATH).
void RemoveLongTree(const std::string &folder) {
    for (const std::string &name : Entries(folder)) {
        const std::string path = folder + "/" + name;
        const DWORD attributes = GetFileAttributesW(Long(path).c_str());
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            RemoveLongTree(path);
        } else {
            SetFileAttributesW(Long(path).c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(Long(path).c_str());
        }
    }
    RemoveDirectoryW(Long(folder).c_str());
}

BY_HANDLE_FILE_INFORMATION FileInfo(const std::string &path) {
    BY_HANDLE_FILE_INFORMATION info;
    memset(&info, 0, sizeof info);
    HANDLE file = CreateFileW(Long(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        GetFileInformationByHandle(file, &info);
        CloseHandle(file);
    }
    return info;
}

uint64_t FileIndex(const std::string &path) {
    BY_HANDLE_FILE_INFORMATION info = FileInfo(path);
    return (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
}

uint64_t CreationTime(const std::string &path) {
    BY_HANDLE_FILE_INFORMATION info = FileInfo(path);
    return (uint64_t)info.ftCreationTime.dwHighDateTime << 32 | info.ftCreationTime.dwLowDateTime;
}

void SetCreationTime(const std::string &path, uint64_t when) {
    HANDLE file = CreateFileW(Long(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME time = {(DWORD)when, (DWORD)(when >> 32)};
    EXPECT_TRUE(SetFileTime(file, &time, nullptr, nullptr));
    CloseHandle(file);
}

// The file's DACL in SDDL, as the system keeps it.
std::string Dacl(const std::string &path) {
    DWORD size = 0;
    GetFileSecurityW(Long(path).c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<unsigned char> descriptor(size ? size : 1);
    if (!GetFileSecurityW(Long(path).c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size)) {
        return "<unreadable>";
    }
    LPSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor.data(), SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, &text, nullptr)) {
        return "<unconvertible>";
    }
    std::string dacl = text;
    LocalFree(text);
    return dacl;
}

// The user's SID, for an access list that Wine can map to the Unix mode
// as well (it knows no OWNER RIGHTS).
std::string UserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "OW";
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size ? size : 1);
    std::string sid = "OW";
    LPSTR text = nullptr;
    if (GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
        ConvertSidToStringSidA(((TOKEN_USER *)user.data())->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

// A protected DACL of the file's own: the user and SYSTEM only, nothing
// inherited from the folder (which admits Everyone to read on Wine's
// drives).
std::string OwnDacl() {
    return "D:P(A;;FA;;;SY)(A;;FA;;;" + UserSid() + ")";
}

void SetDacl(const std::string &path, const std::string &sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    EXPECT_TRUE(SetFileSecurityW(Long(path).c_str(), DACL_SECURITY_INFORMATION, descriptor));
    LocalFree(descriptor);
}

// Whether this system's ReplaceFileW carries a file's DACL over (Windows
// does; Wine keeps only the Unix mode, which it does not carry).
bool ReplaceKeepsDacls(const std::string &folder) {
    const std::string replaced = folder + "/probe-replaced", replacement = folder + "/probe-replacement";
    WriteLong(replaced, "old");
    WriteLong(replacement, "new");
    SetDacl(replaced, OwnDacl());
    const std::string before = Dacl(replaced);
    const bool kept =
        ReplaceFileW(Long(replaced).c_str(), Long(replacement).c_str(), nullptr, 0, nullptr, nullptr) &&
        Dacl(replaced) == before;
    DeleteFileW(Long(replaced).c_str());
    DeleteFileW(Long(replacement).c_str());
    return kept;
}

// The SIDs an access list in SDDL grants anything to; "*" where there is
// no list to read, or none at all (which admits everyone).
std::vector<std::string> AdmittedSids(const std::string &sddl) {
    if (sddl.compare(0, 2, "D:") != 0 || sddl.find("NO_ACCESS_CONTROL") != std::string::npos) return {"*"};
    std::vector<std::string> sids;
    for (size_t open = sddl.find('('); open != std::string::npos; open = sddl.find('(', open + 1)) {
        const std::string ace = sddl.substr(open + 1, sddl.find(')', open) - open - 1);
        std::vector<std::string> fields;
        for (size_t start = 0, end;; start = end + 1) {
            end = ace.find(';', start);
            fields.push_back(ace.substr(start, end - start));
            if (end == std::string::npos) break;
        }
        if (fields.size() == 6 && fields[0] == "A") sids.push_back(fields[5]);
    }
    return sids;
}

// Whether an access list admits no one but the saving user: the owner
// (OWNER RIGHTS, the user's own SID, as Wine spells the owner's Unix
// bits), SYSTEM and Administrators, who may read any file anyway.
bool AdmitsOnlyTheUser(const std::string &sddl) {
    const std::string user = UserSid();
    for (const std::string &sid : AdmittedSids(sddl)) {
        if (sid != "OW" && sid != "SY" && sid != "BA" && sid != user) return false;
    }
    return true;
}

// Whether this system gives a new file the inheritable ACEs of its folder
// (Windows does; Wine gives it the Unix mode its umask makes, whatever the
// folder's list).
bool FilesInheritAces(const std::string &folder) {
    const std::string inner = folder + "/probe-inherits", file = inner + "/file";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::string sddl = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;" + UserSid() + ")";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return false;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    const bool made = CreateDirectoryW(Long(inner).c_str(), &attributes);
    LocalFree(descriptor);
    if (!made) return false;
    WriteLong(file, "");
    const bool inherits = AdmitsOnlyTheUser(Dacl(file));
    DeleteFileW(Long(file).c_str());
    RemoveDirectoryW(Long(inner).c_str());
    return inherits;
}

// Whether msvcrt takes path: libXpm's open, and the stat that measures
// what it wrote. On Windows its CreateFileA takes no more than MAX_PATH
// unless the host is long-path aware; Wine's open takes more, its stat
// does not.
bool MsvcrtTakes(const std::string &path) {
    int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC, 0644);
    if (fd < 0) return false;
    _close(fd);
    struct _stat64 st;
    const bool measured = _stat64(path.c_str(), &st) == 0;
    DeleteFileW(Long(path).c_str());
    return measured;
}

// What the module leaves in the user's own folder for application data:
// nothing once a save is over.
std::vector<std::string> UserFolderLeftovers() {
    char folder[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) return {};
    std::vector<std::string> leftovers;
    for (const std::string &name : Entries(folder)) {
        if (name.compare(0, 4, ".xpm") != 0) continue;
        // With what each save's folder in it holds, to tell which step a
        // killed save had reached.
        std::string left = name;
        for (const std::string &own : Entries(std::string(folder) + "/" + name)) {
            left += " " + own + "[";
            for (const std::string &file : Entries(std::string(folder) + "/" + name + "/" + own))
                left += " " + file;
            left += " ]";
        }
        leftovers.push_back(left);
    }
    return leftovers;
}

// A thread running body (the win32 thread model's libstdc++ has no
// std::thread); Join waits for it.
struct Thread {
    std::function<void()> body;
    HANDLE handle = nullptr;
    static DWORD WINAPI Run(LPVOID self) {
        ((Thread *)self)->body();
        return 0;
    }
    void Start(std::function<void()> what) {
        body = std::move(what);
        handle = CreateThread(nullptr, 0, Run, this, 0, nullptr);
        ASSERT_NE(handle, nullptr);
    }
    void Join() {
        if (!handle) return;
        WaitForSingleObject(handle, INFINITE);
        CloseHandle(handle);
        handle = nullptr;
    }
    ~Thread() { Join(); }
};

// Holds path open as another program would, from when it is made until
// release (a moment after the save starts, or after it is over).
struct Holder {
    HANDLE file = INVALID_HANDLE_VALUE;
    Thread releaser;
    void Hold(const std::string &path, DWORD share, DWORD release_ms) {
        file = CreateFileW(Long(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        releaser.Start([this, release_ms] {
            Sleep(release_ms);
            CloseHandle(file);
        });
    }
    void Wait() { releaser.Join(); }
};

// The bytes WriteXpm writes for image under a name whose C array is array.
std::string ExpectedBytes(const TestImage &image, const std::string &folder, const std::string &array) {
    const std::string path = folder + "/expected.xpm";
    HostImage record = image.Record();
    EXPECT_EQ(WriteXpmImage(path.c_str(), &record), XpmSuccess);
    std::string bytes = ReadLong(path);
    DeleteFileW(Long(path).c_str());
    const std::string from = "static char * expected_xpm[]", to = "static char * " + array + "[]";
    const size_t at = bytes.find(from);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) bytes.replace(at, from.size(), to);
    return bytes;
}

enum Setup {
    kNewFile,          // nothing there yet
    kPlainFile,        // an ordinary file
    kEmptyFile,        // an existing empty file
    kHidden,           // attributes a CREATE_ALWAYS open refuses on Windows
    kSystem,           //
    kHiddenSystem,     //
    kOwnDaclFile,      // a protected DACL of the file's own
    kReadOnly,         // refused, whatever the process's rights
    kHardLink,         // a second name: rewritten in place
    kHeldBriefly,      // open without FILE_SHARE_DELETE for 200 ms
    kHeldSharing,      // open with FILE_SHARE_DELETE for 200 ms
    kHeldLong,         // open without FILE_SHARE_DELETE past the retries
    kHeldSharingLong,  // open with FILE_SHARE_DELETE past the retries
    kRootRelative,     // \folder\t.xpm on the current drive
    kVerbatim,         // \\?\C:\folder\t.xpm
    kDeepNew,          // a new file in a folder too deep for MAX_PATH
    kDeepReplace,      // an existing one there
    kLongNameNew,      // a name that takes the path past MAX_PATH
    kLongNameReplace,  //
};

DWORD AttributesOf(Setup setup) {
    switch (setup) {
        case kHidden:
            return FILE_ATTRIBUTE_HIDDEN;
        case kSystem:
            return FILE_ATTRIBUTE_SYSTEM;
        case kHiddenSystem:
            return FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
        case kReadOnly:
            return FILE_ATTRIBUTE_READONLY;
        default:
            return 0;
    }
}

struct ReplaceCase {
    const char *label;
    Setup setup;
    int status;      // kLibXpmDecides: success where libXpm's open takes the path
    bool replaced;   // the new image is in place (else the old bytes)
    bool by_rename;  // a new file took the name (else the old one was rewritten)
};
const int kLibXpmDecides = 100;

const ReplaceCase kReplaceCases[] = {
    {"new file", kNewFile, XpmSuccess, true, true},
    {"plain file", kPlainFile, XpmSuccess, true, true},
    {"empty file", kEmptyFile, XpmSuccess, true, true},
    {"hidden file", kHidden, XpmSuccess, true, true},
    {"system file", kSystem, XpmSuccess, true, true},
    {"hidden system file", kHiddenSystem, XpmSuccess, true, true},
    {"file with a DACL of its own", kOwnDaclFile, XpmSuccess, true, true},
    {"read-only file", kReadOnly, XpmOpenFailed, false, false},
    {"second hard link", kHardLink, XpmSuccess, true, false},
    {"held without delete sharing for 200 ms", kHeldBriefly, XpmSuccess, true, true},
    {"held with delete sharing for 200 ms", kHeldSharing, XpmSuccess, true, true},
    {"held without delete sharing past the retries", kHeldLong, XpmOpenFailed, false, false},
    {"held with delete sharing past the retries", kHeldSharingLong, XpmOpenFailed, false, false},
    {"root-relative path", kRootRelative, XpmSuccess, true, true},
    {"\\\\?\\ path", kVerbatim, XpmSuccess, true, true},
    {"new file past MAX_PATH", kDeepNew, XpmSuccess, true, true},
    {"file past MAX_PATH", kDeepReplace, XpmSuccess, true, false},
    {"new file with a long name", kLongNameNew, kLibXpmDecides, true, true},
    {"file with a long name", kLongNameReplace, kLibXpmDecides, true, true},
};

// Every kind of target a Windows save meets: the status, what the file
// holds, whether a rename or a rewrite put it there, the attributes, the
// access list and the creation time it keeps, and nothing else beside it
// or in the user's own folder.
TEST(SaveReplaceWin32Test, KeepsWhatTheTargetIs) {
    const TestImage old_image = MakeTestImage(12, 7, 20, 1);
    const TestImage new_image = MakeTestImage(16, 9, 40, 2);
    const std::string old_bytes = "an old image that must survive a refused save\n";
    TempDir probe;
    const bool dacls_kept = ReplaceKeepsDacls(probe.path);
    if (!dacls_kept) printf("this system's ReplaceFileW keeps no DACL (Wine): DACLs are not compared\n");
    const uint64_t kCreated = 0x01d0000012345000ull;
    for (const ReplaceCase &c : kReplaceCases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::string folder = dir.path, name = "t.xpm";
        if (c.setup == kDeepNew || c.setup == kDeepReplace) {
            for (int level = 0; level < 5; level++) {
                folder += "/" + std::string(48, (char)('a' + level));
                ASSERT_TRUE(CreateDirectoryW(Long(folder).c_str(), nullptr));
            }
        }
        if (c.setup == kLongNameNew || c.setup == kLongNameReplace) name = std::string(236, 'n') + ".xpm";
        const std::string path = folder + "/" + name;
        const bool existing = c.setup != kNewFile && c.setup != kDeepNew && c.setup != kLongNameNew;
        if (existing) {
            HostImage old_record = old_image.Record();
            if (c.setup == kEmptyFile) {
                WriteLong(path, "");
            } else if (c.setup == kReadOnly || c.setup == kHeldLong || c.setup == kHeldSharingLong) {
                WriteLong(path, old_bytes);
            } else if (c.setup == kDeepReplace || c.setup == kLongNameReplace) {
                WriteLong(path, ExpectedBytes(old_image, dir.path, "old"));
            } else {
                ASSERT_EQ(WriteXpmImage(path.c_str(), &old_record), XpmSuccess);
            }
        }
        if (AttributesOf(c.setup)) {
            ASSERT_TRUE(SetFileAttributesW(Long(path).c_str(), AttributesOf(c.setup)));
        }
        if (c.setup == kOwnDaclFile) SetDacl(path, OwnDacl());
        const std::string second = dir.path + "/second.xpm";
        if (c.setup == kHardLink) {
            ASSERT_TRUE(CreateHardLinkW(Long(second).c_str(), Long(path).c_str(), nullptr));
        }
        if (existing && c.setup != kReadOnly) SetCreationTime(path, kCreated);
        const bool keeps_times = existing && CreationTime(path) == kCreated;
        const DWORD attributes_before = existing ? GetFileAttributesW(Long(path).c_str()) : 0;
        const std::string dacl_before = existing ? Dacl(path) : "";
        const std::string bytes_before = existing ? ReadLong(path) : "<missing>";
        const uint64_t index_before = existing ? FileIndex(path) : 0;
        const std::vector<std::string> entries_before = Entries(folder);

        int expected = c.status;
        if (expected == kLibXpmDecides)
            expected = MsvcrtTakes(folder + "/x" + name) ? XpmSuccess : XpmOpenFailed;
        Holder holder;
        const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        if (c.setup == kHeldBriefly) holder.Hold(path, FILE_SHARE_READ | FILE_SHARE_WRITE, 200);
        if (c.setup == kHeldSharing) holder.Hold(path, share_all, 200);
        if (c.setup == kHeldLong) holder.Hold(path, FILE_SHARE_READ | FILE_SHARE_WRITE, 2500);
        if (c.setup == kHeldSharingLong) holder.Hold(path, share_all, 2500);
        // The host's own spelling: '\' throughout, or a root-relative path
        // on the current drive, which ReadXpm of the same path reads.
        std::string host_path = Backslashed(path);
        wchar_t current[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, current);
        if (c.setup == kRootRelative) {
            ASSERT_TRUE(SetCurrentDirectoryW(Long(dir.path).c_str() + 4));
            host_path = host_path.substr(2);
        }
        if (c.setup == kVerbatim) host_path = "\\\\?\\" + host_path;
        HostImage new_record = new_image.Record();
        const int status = WriteXpmImage(host_path.c_str(), &new_record);
        holder.Wait();
        if (c.setup == kRootRelative) {
            EXPECT_TRUE(ReadsBackAs(host_path, new_image));
        }
        SetCurrentDirectoryW(current);

        EXPECT_EQ(status, expected);
        std::string array = name;
        std::replace(array.begin(), array.end(), '.', '_');
        if (status == XpmSuccess && c.replaced) {
            EXPECT_EQ(ReadLong(path), ExpectedBytes(new_image, dir.path, array));
        } else {
            EXPECT_EQ(ReadLong(path), bytes_before);
        }
        if (existing) {
            const bool renamed = FileIndex(path) != index_before;
            EXPECT_EQ(renamed, status == XpmSuccess && c.by_rename) << "replaced by a rename";
            EXPECT_EQ(GetFileAttributesW(Long(path).c_str()) & ~FILE_ATTRIBUTE_ARCHIVE,
                      attributes_before & ~FILE_ATTRIBUTE_ARCHIVE);
            if (dacls_kept || status != XpmSuccess || !c.by_rename) {
                EXPECT_EQ(Dacl(path), dacl_before);
            }
            if (keeps_times) {
                EXPECT_EQ(CreationTime(path), kCreated);
            }
        }
        if (c.setup == kHardLink) {
            EXPECT_EQ(FileIndex(second), FileIndex(path)) << "both names keep one file";
            EXPECT_EQ(FileInfo(path).nNumberOfLinks, 2u);
        }
        if (c.setup == kHeldSharingLong) {
            // The old file's second name, which the holder still had open,
            // goes with its last handle where a system deletes no open
            // file's name at once (Wine, Windows before 10): the next save
            // into the folder clears it.
            const std::string later = folder + "/later.xpm";
            HostImage later_record = old_image.Record();
            EXPECT_EQ(WriteXpmImage(later.c_str(), &later_record), XpmSuccess);
            DeleteFileW(Long(later).c_str());
        }
        std::vector<std::string> entries_after = entries_before;
        if (!existing && status == XpmSuccess) {
            entries_after.push_back(name);
            std::sort(entries_after.begin(), entries_after.end());
        }
        EXPECT_EQ(Entries(folder), entries_after) << "nothing beside the target";
        EXPECT_EQ(UserFolderLeftovers(), std::vector<std::string>{}) << "nothing in the user's folder";
        // What TempDir's narrow calls cannot reach past MAX_PATH.
        SetFileAttributesW(Long(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        if (folder != dir.path) RemoveLongTree(dir.path + "/" + std::string(48, 'a'));
        DeleteFileW(Long(path).c_str());
    }
}

TEST(SaveReplaceWin32Test, ReplacesAnExistingFileAndLeavesNothingElse) {
    TempDir dir;
    const std::string path = dir.Path("icon.xpm");
    WriteFileBytes(path, "an old image\n");
    const TestImage first = MakeTestImage(4, 2, 8, 3), second = MakeTestImage(4, 2, 8, 4);
    HostImage record = first.Record();
    // Both separators: the host's native one and the one libXpm is handed.
    ASSERT_EQ(WriteXpmImage(Backslashed(path).c_str(), &record), XpmSuccess);
    const std::string written = ReadFileBytes(path);
    EXPECT_NE(written.find("static char * icon_xpm[] = {"), std::string::npos);
    EXPECT_EQ(DirectoryEntries(dir.path), std::vector<std::string>{"icon.xpm"});
    record = second.Record();
    ASSERT_EQ(WriteXpmImage(path.c_str(), &record), XpmSuccess);
    EXPECT_NE(ReadFileBytes(path), written);
    EXPECT_EQ(DirectoryEntries(dir.path), std::vector<std::string>{"icon.xpm"});
}

// A name libXpm would copy into the C array unusable is written under a
// tamed name and moved to the one the host gave.
TEST(SaveReplaceWin32Test, NameWithQuoteAndSpaceReadsBack) {
    TempDir dir;
    const std::string name = "q'uote d.xpm";
    const TestImage image = MakeTestImage(4, 2, 8, 5);
    HostImage record = image.Record();
    ASSERT_EQ(WriteXpmImage(dir.Path(name).c_str(), &record), XpmSuccess);
    EXPECT_NE(ReadFileBytes(dir.Path(name)).find("static char * q_uote_d_xpm[] = {"), std::string::npos);
    EXPECT_TRUE(ReadsBackAs(dir.Path(name), image));
    EXPECT_EQ(DirectoryEntries(dir.path), std::vector<std::string>{name});
}

// A folder that cannot be created in leaves the save to libXpm, which
// fails to create its file too: nothing appears.
TEST(SaveReplaceWin32Test, MissingFolderFailsWithoutLeavingAnything) {
    TempDir dir;
    const TestImage image = MakeTestImage(4, 2, 8, 6);
    HostImage record = image.Record();
    EXPECT_EQ(WriteXpmImage(dir.Path("no-such-folder/x.xpm").c_str(), &record), XpmOpenFailed);
    EXPECT_TRUE(DirectoryEntries(dir.path).empty());
}

// The user's staging folder beside a target, as the module names it.
std::string StagingBeside(const std::string &folder) {
    char user[64];
    DWORD length = GetEnvironmentVariableA("USERNAME", user, sizeof user);
    std::string name = ".xpm";
    if (length > 0 && length < 33) {
        name += "-";
        for (DWORD i = 0; i < length; i++) {
            const char c = user[i];
            const bool tame = isalnum((unsigned char)c) || c == '_' || c == '-';
            name += tame && (unsigned char)c < 128 ? c : '_';
        }
    }
    return folder + "/" + name;
}

// image as the PPM xpmconv reads: red, green, blue.
std::string Ppm(const TestImage &image) {
    std::string ppm = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    for (size_t k = 0; k < image.pixels.size(); k += 3) {
        ppm += (char)image.pixels[k + 2];
        ppm += (char)image.pixels[k + 1];
        ppm += (char)image.pixels[k];
    }
    return ppm;
}

// xpmconv.exe converting input to output with the DLL under test, started.
bool StartXpmconv(const std::string &input, const std::string &output, PROCESS_INFORMATION *process) {
    std::string command = std::string("\"") + XPMCONV_PATH + "\" --quiet --module \"" +
                          XPMPLUGIN_MODULE_PATH + "\" \"" + Backslashed(input) + "\" \"" +
                          Backslashed(output) + "\"";
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    return CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          process) != 0;
}

// The folders of saves at work in base: in the user's staging folder
// there, or made directly in it (".xpm-USER-RANDOM", where others may
// change what base holds).
std::vector<std::string> SaveFoldersIn(const std::string &base) {
    const std::string staging = StagingBeside(base);
    const std::string direct = staging.substr(staging.rfind('/') + 1) + "-";
    std::vector<std::string> folders;
    for (const std::string &name : Entries(staging)) folders.push_back(staging + "/" + name);
    for (const std::string &name : Entries(base)) {
        if (name.compare(0, direct.size(), direct) == 0) folders.push_back(base + "/" + name);
    }
    return folders;
}

// What killed saves leave in the staging folder is removed by the next
// save into that folder: folders nobody holds, and stray files. A folder a
// running save holds (open without FILE_SHARE_DELETE) stays untouched.
TEST(SaveReplaceWin32Test, NextSaveClearsWhatKilledSavesLeft) {
    TempDir dir;
    const std::string staging = StagingBeside(dir.path);
    ASSERT_TRUE(CreateDirectoryW(Long(staging).c_str(), nullptr));
    for (const char *killed : {"k1lled0000aa", "k1lled0000bb"}) {
        const std::string folder = staging + "/" + killed;
        ASSERT_TRUE(CreateDirectoryW(Long(folder).c_str(), nullptr));
        WriteLong(folder + "/t.xpm", "half a new file");
        WriteLong(folder + "/#link", "a name of an old file");
    }
    // A killed save of a new file made it in the target's folder, and
    // gave it a second name in its own.
    const std::string direct = staging + "-k1lled0000aa.new";
    WriteLong(direct, "half a new file");
    ASSERT_TRUE(DeleteFileW(Long(staging + "/k1lled0000aa/t.xpm").c_str()));
    ASSERT_TRUE(
        CreateHardLinkW(Long(staging + "/k1lled0000aa/t.xpm").c_str(), Long(direct).c_str(), nullptr));
    const std::string running = staging + "/runn1ng00000";
    ASSERT_TRUE(CreateDirectoryW(Long(running).c_str(), nullptr));
    WriteLong(running + "/t.xpm", "a save at work");
    // Held as a save holds its folder: open for deletion, which it does
    // not share.
    HANDLE hold =
        CreateFileW(Long(running).c_str(), DELETE | FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    WriteLong(staging + "/stray", "");

    const TestImage image = MakeTestImage(8, 8, 10, 7);
    HostImage record = image.Record();
    ASSERT_EQ(WriteXpmImage(dir.Path("other.xpm").c_str(), &record), XpmSuccess);
    EXPECT_TRUE(ReadsBackAs(dir.Path("other.xpm"), image));
    EXPECT_EQ(Entries(staging), std::vector<std::string>{"runn1ng00000"});
    EXPECT_EQ(GetFileAttributesW(Long(direct).c_str()), INVALID_FILE_ATTRIBUTES);
    // (Listed, a held folder may refuse: some systems list without sharing
    // deletion.)
    EXPECT_NE(GetFileAttributesW(Long(running + "/t.xpm").c_str()), INVALID_FILE_ATTRIBUTES)
        << "a running save's folder is not touched";
    CloseHandle(hold);
    // Once its save is gone, the next save clears it, and the staging
    // folder goes with the last save out.
    ASSERT_EQ(WriteXpmImage(dir.Path("other.xpm").c_str(), &record), XpmSuccess);
    EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"other.xpm"});
}

// A killed save's leftover second name of its target (the link a replace
// makes) is removed without touching the file it names: attributes
// belong to the file, not to the name, and clearing read-only through the
// link would clear it for the target. Where the name cannot go otherwise
// (a read-only file, on a system without a delete that ignores the
// attribute) it stays for a later save.
TEST(SaveReplaceWin32Test, LeftoverSecondNameTakesNothingFromTheTarget) {
    TempDir dir;
    const std::string target = dir.Path("kept.xpm"), staging = StagingBeside(dir.path);
    WriteLong(target, "an old image");
    const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    ASSERT_TRUE(SetFileAttributesW(Long(target).c_str(), kept));
    ASSERT_TRUE(CreateDirectoryW(Long(staging).c_str(), nullptr));
    const std::string killed = staging + "/k1lled0000cc";
    ASSERT_TRUE(CreateDirectoryW(Long(killed).c_str(), nullptr));
    if (!CreateHardLinkW(Long(killed + "/#link").c_str(), Long(target).c_str(), nullptr)) {
        RemoveDirectoryW(Long(killed).c_str());
        RemoveDirectoryW(Long(staging).c_str());
        SetFileAttributesW(Long(target).c_str(), FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "no hard links on this volume";
    }
    // (Wine marks the file for archiving when the link is made.)
    const DWORD before = GetFileAttributesW(Long(target).c_str());
    ASSERT_EQ(before & kept, kept);
    const TestImage image = MakeTestImage(8, 8, 10, 7);
    HostImage record = image.Record();
    ASSERT_EQ(WriteXpmImage(dir.Path("other.xpm").c_str(), &record), XpmSuccess);
    EXPECT_EQ(GetFileAttributesW(Long(target).c_str()), before) << "the target's attributes";
    EXPECT_EQ(ReadLong(target), "an old image");
    SetFileAttributesW(Long(target).c_str(), FILE_ATTRIBUTE_NORMAL);
    // With read-only gone, the next save takes the name away.
    ASSERT_EQ(WriteXpmImage(dir.Path("other.xpm").c_str(), &record), XpmSuccess);
    EXPECT_EQ(Entries(dir.path), (std::vector<std::string>{"kept.xpm", "other.xpm"}));
}

// A replace on a volume that makes no hard links, though it may say it is
// NTFS (here a FAT drive that Wine reports so, from tools/run-windows-tests;
// on Windows SMB shares, Samba and user-mode file systems): it is learnt by
// trying, and the save still replaces the file, keeping its attributes,
// and leaves nothing.
TEST(SaveReplaceWin32Test, ReplacesOnAVolumeWithoutHardLinks) {
    char drive[8];
    const DWORD length = GetEnvironmentVariableA("XPMPLUGIN_WINDOWS_FAT_DRIVE", drive, sizeof drive);
    if (length == 0 || length >= sizeof drive)
        GTEST_SKIP() << "no FAT drive (tools/run-windows-tests makes one)";
    const std::string folder = std::string(drive) + "/replaced";
    ASSERT_TRUE(CreateDirectoryW(Long(folder).c_str(), nullptr));
    const std::string path = folder + "/t.xpm";
    const TestImage images[] = {MakeTestImage(12, 7, 20, 50), MakeTestImage(16, 9, 40, 51),
                                MakeTestImage(9, 9, 30, 52)};
    // Wine's FUSE drive keeps no attributes at all; where the volume takes
    // them, the file keeps its own.
    bool hidden = false;
    for (size_t i = 0; i < sizeof images / sizeof images[0]; i++) {
        SCOPED_TRACE(i);
        HostImage record = images[i].Record();
        ASSERT_EQ(WriteXpmImage(path.c_str(), &record), XpmSuccess);
        EXPECT_TRUE(ReadsBackAs(path, images[i]));
        if (i == 0) {
            ASSERT_FALSE(CreateHardLinkW(Long(folder + "/link").c_str(), Long(path).c_str(), nullptr))
                << "a volume that makes hard links";
            // (Wine on a FUSE drive says yes and keeps nothing.)
            hidden = SetFileAttributesW(Long(path).c_str(), FILE_ATTRIBUTE_HIDDEN) &&
                     (GetFileAttributesW(Long(path).c_str()) & FILE_ATTRIBUTE_HIDDEN);
            if (!hidden) printf("this volume keeps no attributes: not checked\n");
        }
        if (hidden) {
            EXPECT_TRUE(GetFileAttributesW(Long(path).c_str()) & FILE_ATTRIBUTE_HIDDEN)
                << "the old file's attributes";
        }
        EXPECT_EQ(Entries(folder), std::vector<std::string>{"t.xpm"});
        EXPECT_EQ(UserFolderLeftovers(), std::vector<std::string>{});
    }
    SetFileAttributesW(Long(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(Long(path).c_str());
    RemoveDirectoryW(Long(folder).c_str());
}

// The access list a save over an existing file gives its folder, as the
// system itself reads the descriptor the module writes out byte by byte.
TEST(SaveReplaceWin32Test, OwnerOnlyDescriptorReadsAsWritten) {
    const SECURITY_ATTRIBUTES attributes = OwnerOnlyAttributes();
    ASSERT_TRUE(IsValidSecurityDescriptor(attributes.lpSecurityDescriptor));
    LPSTR text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorA(
        attributes.lpSecurityDescriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr));
    EXPECT_STREQ(text, "D:P(A;OICI;FA;;;OW)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
    LocalFree(text);
}

struct StagedCase {
    const char *label;
    bool linked;                      // a second hard link: rewritten in place from the user's folder
    DWORD share;                      // how another program holds the target meanwhile
    std::vector<const char *> files;  // what the save keeps while it waits for the target
};

// While a save over an existing file runs, its new image (and the copy of
// the old bytes and the record an in-place rewrite keeps) can be opened
// by the saving user alone, whatever the target's folder admits: the
// target has a narrow DACL of its own, and the folder it is in admits
// everyone (Wine's drives do; here it is said outright). The target is
// held open for a moment, so that the save waits with its files in place:
// without delete sharing the rename waits, without write sharing the
// rewrite. (A folder's list does not protect what is in it: Windows checks
// each file's own, and everyone may pass through folders.)
TEST(SaveReplaceWin32Test, StagedFilesAdmitOnlyTheUser) {
    TempDir probe;
    const bool inherits = FilesInheritAces(probe.path);
    if (!inherits) {
        printf("this system gives new files no inherited ACEs (Wine): only the save's folder is checked\n");
    }
    char user_folder[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", user_folder, sizeof user_folder);
    if (length == 0 || length >= sizeof user_folder) GTEST_SKIP() << "no LOCALAPPDATA";
    const StagedCase cases[] = {
        {"replaced by a rename", false, FILE_SHARE_READ | FILE_SHARE_WRITE, {"staged.xpm"}},
        // The rewrite opens the target before it copies the old bytes
        // and writes the record: while it waits, only the new file is there.
        {"rewritten in place", true, FILE_SHARE_READ, {"staged.xpm"}},
    };
    const TestImage old_image = MakeTestImage(12, 7, 20, 30), new_image = MakeTestImage(16, 9, 40, 31);
    for (const StagedCase &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        SetDacl(dir.path, "D:P(A;OICI;FA;;;WD)");
        const std::string path = dir.Path("staged.xpm");
        HostImage old_record = old_image.Record();
        ASSERT_EQ(WriteXpmImage(path.c_str(), &old_record), XpmSuccess);
        SetDacl(path, OwnDacl());
        if (c.linked) {
            ASSERT_TRUE(CreateHardLinkW(Long(dir.Path("second.xpm")).c_str(), Long(path).c_str(), nullptr));
        }
        const std::string base = c.linked ? std::string(user_folder) : dir.path;
        Holder holder;
        holder.Hold(path, c.share, 600);
        std::atomic<bool> saving(true);
        int status = -1;
        Thread saver;
        saver.Start([&] {
            HostImage new_record = new_image.Record();
            status = WriteXpmImage(path.c_str(), &new_record);
            saving = false;
        });
        // The save's folder and its files' lists, once all of them are there.
        std::vector<std::string> lists;
        while (saving && lists.empty()) {
            for (const std::string &folder : SaveFoldersIn(base)) {
                std::vector<std::string> found = {Dacl(folder)};
                for (const char *file : c.files) found.push_back(Dacl(folder + "/" + file));
                if (std::find(found.begin(), found.end(), "<unreadable>") == found.end()) lists = found;
            }
            Sleep(1);
        }
        holder.Wait();
        saver.Join();
        EXPECT_EQ(status, XpmSuccess);
        EXPECT_TRUE(ReadsBackAs(path, new_image));
        ASSERT_EQ(lists.size(), c.files.size() + 1) << "the save's files were never seen";
        EXPECT_TRUE(AdmitsOnlyTheUser(lists[0])) << "the save's folder: " << lists[0];
        for (size_t k = 0; inherits && k < c.files.size(); k++) {
            EXPECT_TRUE(AdmitsOnlyTheUser(lists[k + 1])) << c.files[k] << ": " << lists[k + 1];
        }
    }
}

// A new file is made as its folder makes any new file: with the ACEs the
// folder passes on, as a file created there by anyone gets them, those it
// passes on to its own files only (no-propagate) included.
TEST(SaveReplaceWin32Test, NewFileGetsWhatItsFolderGivesAnyNewFile) {
    TempDir dir;
    const bool inherits = FilesInheritAces(dir.path);
    const std::string folder = dir.Path("shared");
    ASSERT_TRUE(CreateDirectoryW(Long(folder).c_str(), nullptr));
    SetDacl(folder,
            "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;" + UserSid() + ")(A;OICI;FR;;;BU)(A;OINP;FR;;;S-1-5-32-547)");
    const TestImage image = MakeTestImage(8, 4, 10, 32);
    HostImage record = image.Record();
    ASSERT_EQ(WriteXpmImage((folder + "/new.xpm").c_str(), &record), XpmSuccess);
    WriteLong(folder + "/plain", "");
    const std::string given = Dacl(folder + "/plain");
    EXPECT_EQ(Dacl(folder + "/new.xpm"), given);
    if (inherits) {
        EXPECT_NE(given.find("(A;ID;FR;;;BU)"), std::string::npos) << given;
        EXPECT_NE(given.find("(A;ID;FR;;;PU)"), std::string::npos) << given;
    } else {
        printf("this system gives new files no inherited ACEs (Wine): the folder's ACE is not looked for\n");
    }
}

// Four threads saving over one file at once: every save succeeds (each
// waits for the others' moments), the file ends as one of the images, and
// nothing is left. A save waits about a second for another program's hold
// on the file; more threads on a loaded machine (Wine's renames take
// milliseconds each) could hold one save off longer than that.
TEST(SaveReplaceWin32Test, ConcurrentSavesOfOneFileAllSucceed) {
    TempDir dir;
    const std::string path = dir.Path("shared.xpm");
    std::vector<TestImage> images;
    for (uint32_t k = 0; k < 4; k++) images.push_back(MakeTestImage(64, 48, 200, 10 + k));
    HostImage first = images[0].Record();
    ASSERT_EQ(WriteXpmImage(path.c_str(), &first), XpmSuccess);
    std::atomic<int> failures(0);
    std::vector<Thread> threads(images.size());
    for (size_t k = 0; k < images.size(); k++) {
        threads[k].Start([&, k] {
            HostImage record = images[k].Record();
            for (int round = 0; round < 25; round++) {
                if (WriteXpmImage(path.c_str(), &record) != XpmSuccess) failures++;
            }
        });
    }
    for (Thread &thread : threads) thread.Join();
    EXPECT_EQ(failures.load(), 0);
    bool one_of_them = false;
    for (const TestImage &image : images) one_of_them = one_of_them || ReadsBackAs(path, image);
    EXPECT_TRUE(one_of_them);
    EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"shared.xpm"});
    EXPECT_EQ(UserFolderLeftovers(), std::vector<std::string>{});
}

// An in-place rewrite that fails once the target is cut (here the checked
// new file can no longer be read: another program holds it) puts the old
// bytes back and fails; the folder it could not remove is cleared by the
// next save.
TEST(SaveReplaceWin32Test, FailedRewriteInPlacePutsTheOldBytesBack) {
    TempDir dir;
    const std::string path = dir.Path("linked.xpm"), second = dir.Path("second.xpm");
    // Large old bytes: copying them aside gives the holder below its moment.
    std::string old_bytes(24 << 20, 'o');
    WriteLong(path, old_bytes);
    ASSERT_TRUE(CreateHardLinkW(Long(second).c_str(), Long(path).c_str(), nullptr));
    char user_folder[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", user_folder, sizeof user_folder);
    if (length == 0 || length >= sizeof user_folder) GTEST_SKIP() << "no LOCALAPPDATA";
    const std::string staging = StagingBeside(user_folder);
    // The new file, once libXpm has closed it, held without any sharing.
    std::atomic<bool> saving(true);
    HANDLE taken = INVALID_HANDLE_VALUE;
    Thread grabber;
    grabber.Start([&] {
        while (saving && taken == INVALID_HANDLE_VALUE) {
            for (const std::string &folder : Entries(staging)) {
                HANDLE file = CreateFileW(Long(staging + "/" + folder + "/linked.xpm").c_str(), GENERIC_READ,
                                          0, nullptr, OPEN_EXISTING, 0, nullptr);
                if (file != INVALID_HANDLE_VALUE && GetFileSize(file, nullptr) > 0) {
                    taken = file;
                    break;
                }
                if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
            }
        }
    });
    const TestImage image = MakeTestImage(300, 200, 500, 8);
    HostImage record = image.Record();
    const int status = WriteXpmImage(path.c_str(), &record);
    saving = false;
    grabber.Join();
    ASSERT_NE(taken, INVALID_HANDLE_VALUE) << "the new file was never caught between libXpm and the rewrite";
    EXPECT_EQ(status, XpmOpenFailed);
    EXPECT_TRUE(ReadLong(path) == old_bytes) << "the old bytes are back";
    EXPECT_EQ(FileIndex(second), FileIndex(path));
    CloseHandle(taken);
    EXPECT_EQ(Entries(dir.path), (std::vector<std::string>{"linked.xpm", "second.xpm"}));
    // The next save that uses the user's folder clears what this one left.
    ASSERT_EQ(WriteXpmImage(path.c_str(), &record), XpmSuccess);
    EXPECT_TRUE(ReadsBackAs(second, image));
    EXPECT_EQ(UserFolderLeftovers(), std::vector<std::string>{});
}

// A rewrite in place cut off in the middle by a kill lasts until the next
// save into the target's folder, of any file, and no longer: that save
// puts the old bytes back. A save into another folder keeps the copy,
// which is the file's only whole one. A kill lands in the middle of the
// rewrite too rarely to wait for (it takes milliseconds), so the killed
// save is made from a whole one: its folder's files (the module's own
// record, copy and new file) are taken as the record appears, and put back
// in the user's staging folder under a save folder's name once the save is
// over, with the target cut off as the kill would have left it: new bytes
// at the start, old ones after.
TEST(SaveReplaceWin32Test, CutOffRewriteIsRepairedByTheNextSaveIntoItsFolder) {
    char user_folder[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", user_folder, sizeof user_folder);
    if (length == 0 || length >= sizeof user_folder) GTEST_SKIP() << "no LOCALAPPDATA";
    const std::string staging = StagingBeside(user_folder);
    TempDir dir;
    const std::string folder = dir.Path("images"), elsewhere = dir.Path("elsewhere");
    ASSERT_TRUE(CreateDirectoryW(Long(folder).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(Long(elsewhere).c_str(), nullptr));
    const std::string path = folder + "/cut.xpm";
    const TestImage old_image = MakeTestImage(300, 200, 500, 40),
                    new_image = MakeTestImage(300, 200, 500, 41);
    HostImage old_record = old_image.Record(), new_record = new_image.Record();
    ASSERT_EQ(WriteXpmImage(path.c_str(), &old_record), XpmSuccess);
    // A second name: the save rewrites in place.
    ASSERT_TRUE(CreateHardLinkW(Long(folder + "/second.xpm").c_str(), Long(path).c_str(), nullptr));
    const std::string old_bytes = ReadLong(path);

    const char *const kept[] = {"#target", "#old", "cut.xpm"};
    HANDLE taken[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    std::atomic<bool> saving(true);
    Thread grabber;
    grabber.Start([&] {
        while (saving && taken[0] == INVALID_HANDLE_VALUE) {
            for (const std::string &own : Entries(staging)) {
                for (int k = 0; k < 3; k++) {
                    taken[k] = CreateFileW(Long(staging + "/" + own + "/" + kept[k]).c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, 0, nullptr);
                    if (taken[k] == INVALID_HANDLE_VALUE) break;
                }
                if (taken[2] != INVALID_HANDLE_VALUE) break;
                for (HANDLE &file : taken) {
                    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
                    file = INVALID_HANDLE_VALUE;
                }
            }
        }
    });
    ASSERT_EQ(WriteXpmImage(path.c_str(), &new_record), XpmSuccess);
    saving = false;
    grabber.Join();
    ASSERT_NE(taken[2], INVALID_HANDLE_VALUE) << "the rewrite's record was never caught";
    const std::string new_bytes = ReadLong(path);
    CreateDirectoryW(Long(staging).c_str(), nullptr);
    const std::string killed = staging + "/k1lled000000";
    ASSERT_TRUE(CreateDirectoryW(Long(killed).c_str(), nullptr));
    for (int k = 0; k < 3; k++) {
        std::string bytes;
        char buffer[65536];
        DWORD got = 0;
        while (ReadFile(taken[k], buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
        CloseHandle(taken[k]);
        WriteLong(killed + "/" + kept[k], bytes);
    }
    ASSERT_EQ(ReadLong(killed + "/cut.xpm"), new_bytes);
    ASSERT_EQ(ReadLong(killed + "/#old"), old_bytes);
    // New bytes up to just past the first one that differs, old ones after.
    size_t first = 0;
    while (first < old_bytes.size() && first < new_bytes.size() && old_bytes[first] == new_bytes[first])
        first++;
    ASSERT_LT(first + 1, new_bytes.size());
    const std::string cut = new_bytes.substr(0, first + 1) + old_bytes.substr(first + 1);
    ASSERT_NE(cut, new_bytes);
    ASSERT_NE(cut, old_bytes);
    WriteLong(path, cut);

    const TestImage other = MakeTestImage(8, 8, 10, 42);
    HostImage other_record = other.Record();
    ASSERT_EQ(WriteXpmImage((elsewhere + "/new.xpm").c_str(), &other_record), XpmSuccess);
    EXPECT_TRUE(ReadLong(path) == cut) << "a save into another folder touches nothing of this one";
    ASSERT_EQ(UserFolderLeftovers().size(), 1u) << "the copy is kept";

    ASSERT_EQ(WriteXpmImage((folder + "/new.xpm").c_str(), &other_record), XpmSuccess);
    EXPECT_TRUE(ReadLong(path) == old_bytes) << "the next save into the folder puts the old bytes back";
    EXPECT_EQ(FileIndex(folder + "/second.xpm"), FileIndex(path));
    EXPECT_EQ(UserFolderLeftovers(), std::vector<std::string>{});
}

// A folder reached through a link or junction is not trusted, however
// private it is: whoever owns the link may point it elsewhere between a
// save's look at the folder and its work there (at a private folder of
// the victim's, whose files the clearing of killed saves would remove).
// What is found there by name is left alone.
TEST(SaveReplaceWin32Test, StagingReachedThroughALinkIsLeftAlone) {
    TempDir dir;
    std::string real = dir.Path("real"), link = dir.Path("link");
    // Wine's CreateSymbolicLinkW makes nothing: tools/run-windows-tests
    // gives a folder with a Unix link in it ("real" and "link" to it).
    char given[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("XPMPLUGIN_WINDOWS_LINKED_FOLDER", given, sizeof given);
    if (length > 0 && length < sizeof given) {
        real = std::string(given) + "/real";
        link = std::string(given) + "/link";
    } else {
        ASSERT_TRUE(CreateDirectoryW(Long(real).c_str(), nullptr));
        (void)CreateSymbolicLinkW(Long(link).c_str(), Long(real).c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
    }
    WriteLong(link + "/probe", "");
    const bool links = GetFileAttributesW(Long(real + "/probe").c_str()) != INVALID_FILE_ATTRIBUTES;
    DeleteFileW(Long(real + "/probe").c_str());
    if (!links) GTEST_SKIP() << "no symbolic links to folders here";
    const std::string staging = StagingBeside(real), victim = staging + "/pr1vatefiles";
    ASSERT_TRUE(CreateDirectoryW(Long(staging).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(Long(victim).c_str(), nullptr));
    WriteLong(victim + "/notes.txt", "the victim's own notes");
    const TestImage image = MakeTestImage(8, 8, 10, 45);
    HostImage record = image.Record();
    ASSERT_EQ(WriteXpmImage((link + "/new.xpm").c_str(), &record), XpmSuccess);
    ASSERT_EQ(WriteXpmImage((link + "/new.xpm").c_str(), &record), XpmSuccess);
    EXPECT_TRUE(ReadsBackAs(real + "/new.xpm", image));
    EXPECT_EQ(ReadLong(victim + "/notes.txt"), "the victim's own notes");
    DeleteFileW(Long(victim + "/notes.txt").c_str());
    DeleteFileW(Long(real + "/new.xpm").c_str());
    RemoveDirectoryW(Long(victim).c_str());
    RemoveDirectoryW(Long(staging).c_str());
}

// In a folder where others may add, remove or rename entries, nothing a
// save finds by name is taken for its own: another user may have renamed
// a folder of the victim's to the staging folder's name, or made one with
// access entries of their own. The save makes its folder directly, under a
// name nobody can foresee, and leaves what it did not make alone.
TEST(SaveReplaceWin32Test, SharedFolderStagingFoundByNameIsLeftAlone) {
    TempDir dir;
    SetDacl(dir.path, "D:P(A;OICI;FA;;;WD)");
    const std::string staging = StagingBeside(dir.path), victim = staging + "/pr1vatefiles";
    ASSERT_TRUE(CreateDirectoryW(Long(staging).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(Long(victim).c_str(), nullptr));
    WriteLong(victim + "/notes.txt", "the victim's own notes");
    WriteLong(staging + "/stray", "someone's file");
    const TestImage old_image = MakeTestImage(8, 8, 10, 43), new_image = MakeTestImage(9, 7, 12, 44);
    HostImage old_record = old_image.Record(), new_record = new_image.Record();
    ASSERT_EQ(WriteXpmImage(dir.Path("new.xpm").c_str(), &old_record), XpmSuccess);
    ASSERT_EQ(WriteXpmImage(dir.Path("new.xpm").c_str(), &new_record), XpmSuccess);
    EXPECT_TRUE(ReadsBackAs(dir.Path("new.xpm"), new_image));
    EXPECT_EQ(ReadLong(victim + "/notes.txt"), "the victim's own notes");
    EXPECT_EQ(ReadLong(staging + "/stray"), "someone's file");
    EXPECT_EQ(Entries(dir.path),
              (std::vector<std::string>{staging.substr(staging.rfind('/') + 1), "new.xpm"}));
}

// A new file in a folder that others may change. Windows keeps them from
// renaming a folder that a save holds, but a native process under Wine may
// rename the save's own folder and put a link to another folder in its
// place: libXpm's path to the file then leads there. So libXpm's path runs
// through the user's own folder, and the only name the save makes in the
// shared folder is its new file's.
TEST(SaveReplaceWin32Test, NewFileInASharedFolderIsWrittenThroughNoFolderThere) {
    TempDir dir;
    SetDacl(dir.path, "D:P(A;OICI;FA;;;WD)");
    HANDLE folder = CreateFileW(Long(dir.path).c_str(), FILE_LIST_DIRECTORY,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    alignas(DWORD) static char changes[64 * 1024];
    OVERLAPPED watch = {};
    watch.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(ReadDirectoryChangesW(folder, changes, sizeof changes, FALSE,
                                      FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME, nullptr,
                                      &watch, nullptr));
    const TestImage image = MakeTestImage(8, 8, 10, 45);
    HostImage record = image.Record();
    ASSERT_EQ(WriteXpmImage(dir.Path("new.xpm").c_str(), &record), XpmSuccess);
    EXPECT_TRUE(ReadsBackAs(dir.Path("new.xpm"), image));
    DWORD size = 0;
    ASSERT_TRUE(GetOverlappedResultEx(folder, &watch, &size, 5000, FALSE)) << GetLastError();
    std::vector<std::string> added;
    for (const char *at = changes; size > 0;) {
        const FILE_NOTIFY_INFORMATION *change = (const FILE_NOTIFY_INFORMATION *)at;
        if (change->Action == FILE_ACTION_ADDED || change->Action == FILE_ACTION_RENAMED_NEW_NAME) {
            std::string name;
            for (DWORD i = 0; i < change->FileNameLength / sizeof(WCHAR); i++)
                name += (char)change->FileName[i];
            added.push_back(name);
        }
        if (change->NextEntryOffset == 0) break;
        at += change->NextEntryOffset;
    }
    CloseHandle(watch.hEvent);
    CloseHandle(folder);
    const std::string staging = StagingBeside(dir.path);
    const std::string prefix = staging.substr(staging.rfind('/') + 1) + "-";
    ASSERT_FALSE(added.empty());
    for (const std::string &name : added) {
        const bool new_file = name.size() > 4 && name.compare(name.size() - 4, 4, ".new") == 0;
        EXPECT_TRUE(name == "new.xpm" || (name.compare(0, prefix.size(), prefix) == 0 && new_file)) << name;
    }
}

// Someone who may add names to the target's folder puts a file of theirs
// under a new file's name while the save works (here the test itself, as
// soon as the save's ".new" file appears). The save must not take that
// file for a concurrent save's and rewrite it: its image would then be
// theirs to read and change. The save fails and the planted file stays as
// it is.
TEST(SaveReplaceWin32Test, FilePlantedAtANewFilesNameGetsNothing) {
    TempDir dir;
    SetDacl(dir.path, "D:P(A;OICI;FA;;;WD)");
    const std::string path = dir.Path("new.xpm");
    const TestImage image = MakeTestImage(64, 64, 200, 46);
    int planted_rounds = 0;
    for (int round = 0; round < 20 && planted_rounds < 3; round++) {
        std::atomic<bool> saving(true), planted(false);
        Thread planter;
        planter.Start([&] {
            while (saving && !planted) {
                for (const std::string &name : Entries(dir.path)) {
                    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".new") != 0) continue;
                    HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL, nullptr);
                    if (file != INVALID_HANDLE_VALUE) {
                        DWORD written = 0;
                        WriteFile(file, "planted", 7, &written, nullptr);
                        CloseHandle(file);
                        planted = true;
                    }
                    break;
                }
            }
        });
        HostImage record = image.Record();
        const int status = WriteXpmImage(path.c_str(), &record);
        saving = false;
        planter.Join();
        if (planted) {
            // Planted while the name was still free: before the save's rename.
            planted_rounds++;
            EXPECT_EQ(status, XpmOpenFailed);
            EXPECT_TRUE(ReadLong(path) == "planted") << "the image went into the planted file";
        }
        DeleteFileW(Long(path).c_str());
    }
    if (planted_rounds == 0) GTEST_SKIP() << "the save was always done before a file could be planted";
    EXPECT_EQ(Entries(dir.path), std::vector<std::string>{});
}

// A host killed while it saves over a file: the target then holds the old
// image or the new one, complete, never a mix or a missing file; where it
// is rewritten in place (a second hard link) a cut-off target gets its old
// bytes back from the next save into the user's folder. The host is
// xpmconv.exe, loading the DLL; the kill moments are spread over the
// second half of its run (the first is mostly the process starting), from
// a fixed seed. Whatever the kills leave is gone once later saves
// have run.
TEST(SaveReplaceWin32Test, KilledSaveLeavesOldOrNewImage) {
    const TestImage old_image = MakeTestImage(640, 480, 4000, 20);
    const TestImage new_image = MakeTestImage(640, 480, 4000, 21);
    TempDir dir;
    const std::string input = dir.Path("new.ppm");
    WriteLong(input, Ppm(new_image));
    std::mt19937 rng(20250101);
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "second hard link: in place" : "replaced by a rename");
        const std::string folder = dir.Path(linked ? "linked" : "plain");
        ASSERT_TRUE(CreateDirectoryW(Long(folder).c_str(), nullptr));
        const std::string path = folder + "/killed.xpm";
        // Another file rewritten in place: its save clears the user's folder.
        const std::string other = folder + "/other.xpm";
        HostImage old_record = old_image.Record();
        ASSERT_EQ(WriteXpmImage(other.c_str(), &old_record), XpmSuccess);
        ASSERT_TRUE(CreateHardLinkW(Long(folder + "/other-link.xpm").c_str(), Long(other).c_str(), nullptr));
        auto start = [&](PROCESS_INFORMATION *process) { return StartXpmconv(input, path, process); };
        ASSERT_EQ(WriteXpmImage(path.c_str(), &old_record), XpmSuccess);
        if (linked) {
            ASSERT_TRUE(CreateHardLinkW(Long(folder + "/link.xpm").c_str(), Long(path).c_str(), nullptr));
        }
        // How long a whole run takes here.
        PROCESS_INFORMATION process;
        const ULONGLONG began = GetTickCount64();
        ASSERT_TRUE(start(&process));
        WaitForSingleObject(process.hProcess, INFINITE);
        const double run_ms = (double)(GetTickCount64() - began);
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        ASSERT_EQ(code, 0u);
        ASSERT_TRUE(ReadsBackAs(path, new_image));
        int old_seen = 0, new_seen = 0, repaired = 0, left_behind = 0;
        const int kRounds = 24;
        for (int round = 0; round < kRounds; round++) {
            ASSERT_EQ(WriteXpmImage(path.c_str(), &old_record), XpmSuccess);
            const DWORD delay = (DWORD)(std::uniform_real_distribution<double>(0.4, 1.05)(rng) * run_ms);
            ASSERT_TRUE(start(&process));
            const bool finished = WaitForSingleObject(process.hProcess, delay) == WAIT_OBJECT_0;
            if (!finished) TerminateProcess(process.hProcess, 99);
            WaitForSingleObject(process.hProcess, INFINITE);
            GetExitCodeProcess(process.hProcess, &code);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            // What a kill leaves, beside the target or in the user's own
            // folder, does not show in Explorer; only a folder killed
            // between its making and its hiding (nothing in it yet) may.
            char user_folder[MAX_PATH];
            const DWORD user_length =
                GetEnvironmentVariableA("LOCALAPPDATA", user_folder, sizeof user_folder);
            for (const std::string &base :
                 {folder, user_length > 0 && user_length < MAX_PATH ? std::string(user_folder) : folder}) {
                for (const std::string &name : Entries(base)) {
                    if (name.compare(0, 4, ".xpm") != 0) continue;
                    const std::string staging = base + "/" + name;
                    left_behind++;
                    auto hidden_or_empty = [](const std::string &made) {
                        return (GetFileAttributesW(Long(made).c_str()) & FILE_ATTRIBUTE_HIDDEN) ||
                               Entries(made).empty();
                    };
                    EXPECT_TRUE(hidden_or_empty(staging)) << staging;
                    for (const std::string &own : Entries(staging)) {
                        EXPECT_TRUE(hidden_or_empty(staging + "/" + own)) << staging << "/" << own;
                    }
                }
            }
            bool is_old = ReadsBackAs(path, old_image);
            bool is_new = !is_old && ReadsBackAs(path, new_image);
            if (!is_old && !is_new && linked) {
                // Cut off in the middle of the rewrite: the next save into
                // the folder, of any file, puts the old bytes back.
                const std::string fresh = folder + "/fresh.xpm";
                ASSERT_EQ(WriteXpmImage(fresh.c_str(), &old_record), XpmSuccess);
                DeleteFileW(Long(fresh).c_str());
                is_old = ReadsBackAs(path, old_image);
                repaired += is_old;
            }
            ASSERT_TRUE(is_old || is_new) << "round " << round << ", killed after " << delay << " ms";
            old_seen += is_old;
            new_seen += is_new;
            if (finished) {
                EXPECT_EQ(code, 0u) << "round " << round << ": the save failed";
                EXPECT_TRUE(is_new) << "round " << round
                                    << ": a save that returned must have replaced the file";
            }
            if (linked) {
                EXPECT_EQ(FileIndex(folder + "/link.xpm"), FileIndex(path));
            }
        }
        printf(
            "%s: run %.0f ms; %d rounds left the old image (%d of them repaired), %d the new one; "
            "%d staging folders left by kills\n",
            linked ? "in place" : "rename", run_ms, old_seen, repaired, new_seen, left_behind);
        // Later saves, beside the target and in the user's folder, clear
        // what the kills left.
        ASSERT_EQ(WriteXpmImage(path.c_str(), &old_record), XpmSuccess);
        ASSERT_EQ(WriteXpmImage(other.c_str(), &old_record), XpmSuccess);
        std::vector<std::string> expected = {"killed.xpm", "other-link.xpm", "other.xpm"};
        if (linked) expected.insert(expected.begin() + 1, "link.xpm");
        EXPECT_EQ(Entries(folder), expected);
        EXPECT_EQ(UserFolderLeftovers(), std::vector<std::string>{});
    }
}

}  // namespace

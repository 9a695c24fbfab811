// SPDX-License-Identifier: MIT
// xpmconv's Windows platform files: paths split at '\', '/' and a drive but
// never inside a double-byte character, file kinds, the Win32 worker pool's
// count of running workers, the memory ceiling, and the private directory's
// access list.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats.h"
#include "platform.h"
#include "private_directory.h"
#include "test_files.h"
#include "worker_threads.h"

namespace {

TEST(FolderPathsWin32Test, FileNamesAndOutputPaths) {
    const struct {
        const char *input;
        const char *directory;
        const char *name;    // FileNamePart(input)
        const char *output;  // OutputPathFor(input, directory, kFormatPng)
    } cases[] = {
        {"icon.xpm", "out", "icon.xpm", "out\\icon.png"},
        {"C:\\images\\icon.xpm", "out\\", "icon.xpm", "out\\icon.png"},
        {"images/sub\\icon.xpm", "out/", "icon.xpm", "out/icon.png"},
        {"C:icon.xpm", "D:", "icon.xpm", "D:icon.png"},
        {"\\\\server\\share\\icon.xpm.gz", "C:\\", "icon.xpm.gz", "C:\\icon.png"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FileNamePart(c.input), c.name) << c.input;
        EXPECT_EQ(OutputPathFor(c.input, c.directory, kFormatPng), c.output) << c.input;
    }
}

// 0x95 0x5C is one character in code page 932, whose second byte is '\'.
TEST(FolderPathsWin32Test, DoubleByteCharactersAreNotSplit) {
    if (GetACP() != 932) GTEST_SKIP() << "needs the ANSI code page 932 (LC_ALL=ja_JP.UTF-8 under Wine)";
    EXPECT_EQ(FileNamePart("dir\\\x95\x5c.xpm"), "\x95\x5c.xpm");
    EXPECT_EQ(FileNamePart("\x95\x5c.xpm"), "\x95\x5c.xpm");
    EXPECT_EQ(InFolder("\x95\x5c", "a.png"), "\x95\x5c\\a.png");
}

TEST(FileKindWin32Test, FoldersWithTrailingSeparatorsFilesAndDevices) {
    TempDir dir;
    WriteFileBytes(dir.Path("icon.xpm"), "x");
    const std::string folder = dir.path;
    const struct {
        std::string path;
        FileKind kind;
    } cases[] = {
        {folder, kFileDirectory},
        {folder + "\\", kFileDirectory},
        {folder + "/", kFileDirectory},
        {dir.Path("icon.xpm"), kFileRegular},
        {dir.Path("missing.xpm"), kFileMissing},
        {"NUL", kFileOther},
    };
    for (const auto &c : cases) EXPECT_EQ(KindOfFile(c.path), c.kind) << c.path;
}

struct Gate {
    HANDLE open;  // manual-reset: set lets every worker return
    volatile LONG runs;
};

void WaitAtGate(void *context) {
    Gate *gate = static_cast<Gate *>(context);
    WaitForSingleObject(gate->open, INFINITE);
    InterlockedIncrement(&gate->runs);
}

TEST(WorkerThreadsWin32Test, WaitEndsWhenTheLastWorkerReturns) {
    for (unsigned count : {1u, 8u}) {
        Gate gate = {CreateEventA(nullptr, TRUE, FALSE, nullptr), 0};
        ASSERT_NE(gate.open, nullptr);
        WorkerThreads *workers = StartWorkers(count, WaitAtGate, &gate);
        ASSERT_NE(workers, nullptr);
        EXPECT_FALSE(WaitForWorkers(workers, 50)) << count << " workers held at the gate";
        SetEvent(gate.open);
        EXPECT_TRUE(WaitForWorkers(workers, 10000)) << count;
        EXPECT_EQ(gate.runs, (LONG)count);
        JoinWorkers(workers);
        CloseHandle(gate.open);
    }
    EXPECT_EQ(StartWorkers(0, WaitAtGate, nullptr), nullptr);
    EXPECT_GE(ProcessorCount(), 1u);
}

// What a header's declaration is judged by: some memory, and no more than
// the process can address, however much the machine has (a 32-bit one
// 4 GiB at the most).
TEST(MemorySizeWin32Test, CeilingWithinTheAddressSpace) {
    uint64_t ceiling = MemoryCeiling();
    EXPECT_GT(ceiling, 0u);
    if (sizeof(void *) == 4) {
        EXPECT_LE(ceiling, (uint64_t)1 << 32);
    }
}

// The user's SID as text, to compare with an access list's entries.
std::string UserSid() {
    HANDLE token = nullptr;
    char buffer[256];
    DWORD size = 0;
    char *text = nullptr;
    std::string sid;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
        GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    if (token) CloseHandle(token);
    return sid;
}

// The SIDs, as text, that the access list of path allows anything; false
// when it cannot be read or has no list (which allows everyone).
bool AllowedSids(const std::string &path, std::vector<std::string> *sids) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL list = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &list, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    bool read = list != nullptr;
    for (DWORD i = 0; read && i < list->AceCount; i++) {
        ACCESS_ALLOWED_ACE *entry = nullptr;
        char *text = nullptr;
        read = GetAce(list, i, reinterpret_cast<void **>(&entry));
        if (!read || entry->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        read = ConvertSidToStringSidA(&entry->SidStart, &text);
        if (read) sids->push_back(text);
        LocalFree(text);
    }
    LocalFree(descriptor);
    return read;
}

// On Windows the list is the one xpmconv sets; Wine keeps no lists but turns
// this one into the folder's POSIX mode (0750 here, against 0755 without
// it) and reports a list made from that mode: in both, no one but the user
// and the system itself is let in.
TEST(PrivateDirectoryWin32Test, OnlyTheUserMayEnterAndRemovalTakesItsFiles) {
    std::string path, error;
    ASSERT_TRUE(CreatePrivateDirectory(&path, &error)) << error;
    EXPECT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u) << path;
    std::vector<std::string> sids;
    const std::string user = UserSid();
    ASSERT_FALSE(user.empty());
    EXPECT_TRUE(AllowedSids(path, &sids)) << path;
    EXPECT_NE(std::find(sids.begin(), sids.end(), user), sids.end()) << user;
    for (const std::string &sid : sids) {
        EXPECT_TRUE(sid == user || sid == "S-1-5-18") << sid << " may enter " << path;
    }

    for (const char *name : {"input0", "input1.xpm.gz"}) {
        HANDLE file = CreateFileA((path + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
        CloseHandle(file);
    }
    RemovePrivateDirectory(path);
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << path;
}

}  // namespace

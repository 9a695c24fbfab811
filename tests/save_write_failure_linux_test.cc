// SPDX-License-Identifier: MIT
// A rewrite in place whose writes fail after it has begun: the old bytes go
// back at once, and where they cannot go back either, they stay with their
// record until the next save into the folder puts them back. A full disk no
// longer reaches this point (the room is taken first), so the failures are
// made here: pwrite is replaced for the whole test program, and fails as
// chosen for the one file watched. Linux: dlsym(RTLD_NEXT).
#include "gtest_xpm.h"

#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "saved_image.h"
#include "test_files.h"

namespace {

// The watched file, and which of the writes into it fail: the write
// number fail_from and every one after it up to fail_to.
struct WriteFault {
    dev_t dev;
    ino_t ino;
    int armed, calls, fail_from, fail_to;
} g_fault;

// 1 when this write into fd is to fail (errno set).
bool FailsNow(int fd) {
    struct stat st;
    if (!g_fault.armed || fstat(fd, &st) != 0 || st.st_dev != g_fault.dev || st.st_ino != g_fault.ino)
        return false;
    const int call = ++g_fault.calls;
    if (call < g_fault.fail_from || call > g_fault.fail_to) return false;
    errno = EIO;
    return true;
}

}  // namespace

// Both names, for a C library that has either for the other (64-bit) or
// both (32-bit, where pwrite takes a 32-bit offset).
extern "C" __attribute__((visibility("default"))) ssize_t pwrite(int fd, const void *bytes, size_t size,
                                                                 off_t offset) {
    typedef ssize_t (*Real)(int, const void *, size_t, off_t);
    static Real real = (Real)dlsym(RTLD_NEXT, "pwrite");
    return FailsNow(fd) ? -1 : real(fd, bytes, size, offset);
}

extern "C" __attribute__((visibility("default"))) ssize_t pwrite64(int fd, const void *bytes, size_t size,
                                                                   off64_t offset) {
    typedef ssize_t (*Real)(int, const void *, size_t, off64_t);
    static Real real = (Real)dlsym(RTLD_NEXT, "pwrite64");
    return FailsNow(fd) ? -1 : real(fd, bytes, size, offset);
}

namespace {

int Save(const std::string &path, const TestImage &image) {
    HostImage record = image.Record();
    return WriteXpmImage(path.c_str(), &record);
}

// A hard-linked file (rewritten in place) of more than one chunk; its
// second write fails, and then also those that put the old bytes back
// when put_back_fails is set.
TEST(SaveWriteFailureTest, FailedRewritePutsTheOldBytesBackNowOrAtTheNextSave) {
    const TestImage old_image = MakeTestImage(300, 300, 2000, 1),
                    new_image = MakeNoisyImage(300, 300, 2000, 2);
    for (const bool put_back_fails : {false, true}) {
        SCOPED_TRACE(put_back_fails ? "the put-back fails too" : "the put-back works");
        TempDir dir;
        const std::string path = dir.Path("linked.xpm"), second = dir.Path("second.xpm");
        ASSERT_EQ(Save(path, old_image), XpmSuccess);
        ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
        const std::string old_bytes = ReadFileBytes(path);
        ASSERT_GT(old_bytes.size(), (size_t)2 * 65536);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        g_fault = {st.st_dev, st.st_ino, 1, 0, 2, put_back_fails ? 1 << 30 : 2};
        const int status = Save(path, new_image);
        const int writes = g_fault.calls;
        g_fault.armed = 0;
        EXPECT_EQ(status, XpmOpenFailed);
        EXPECT_GT(writes, 2) << "the old bytes were written back";
        if (put_back_fails) {
            // Cut off, with its copy kept beside it for the next save.
            EXPECT_NE(ReadFileBytes(path), old_bytes);
            EXPECT_EQ(DirectoryEntries(dir.path),
                      (std::vector<std::string>{".xpm-0", "linked.xpm", "second.xpm"}));
            ASSERT_EQ(Save(dir.Path("other.xpm"), new_image), XpmSuccess);
            unlink(dir.Path("other.xpm").c_str());
        }
        EXPECT_EQ(ReadFileBytes(path), old_bytes);
        EXPECT_EQ(DirectoryEntries(dir.path), (std::vector<std::string>{"linked.xpm", "second.xpm"}));
    }
}

}  // namespace

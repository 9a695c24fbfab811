// SPDX-License-Identifier: MIT
// How a save is planned, on every platform: replace by a rename or write in
// place, and the name libXpm writes the new file under.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "save/save.h"

namespace {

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
        const char *path;
        SaveTarget target;
        SaveMethod method;
    };
    SaveTarget missing = {}, other = {};
    missing.kind = kTargetMissing;
    other.kind = kTargetOther;
    SaveTarget linked = Regular(), foreign = Regular(), attributed = Regular(), read_only = Regular();
    linked.more_links = 1;
    foreign.foreign_owner = 1;
    attributed.extra_metadata = 1;
    read_only.writable = 0;
    const Case cases[] = {
        {"new file", "dir/new.xpm", missing, kSaveByRename},
        {"plain regular file", "dir/old.xpm", Regular(), kSaveByRename},
        {"compressed name", "old.xpm.gz", Regular(), kSaveByRename},
        {"device, FIFO, directory", "dir/fifo", other, kSaveInPlace},
        {"second hard link", "dir/old.xpm", linked, kSaveInPlace},
        {"owner that cannot be given", "dir/old.xpm", foreign, kSaveInPlace},
        {"extended attributes or ACL", "dir/old.xpm", attributed, kSaveInPlace},
        // A rename would let through a save that the file itself refuses.
        {"read-only file", "dir/old.xpm", read_only, kSaveInPlace},
        {"no base name", "dir/", missing, kSaveInPlace},
    };
    for (const Case &c : cases) EXPECT_EQ(ChooseSaveMethod(c.path, &c.target), c.method) << c.label;
}

TEST(SavePlanTest, TemporaryNameKeepsOnlyBytesOfACIdentifierAndDotsAndDashes) {
    const struct {
        const char *path;
        const char *file;
    } cases[] = {
        {"dir/plain.xpm", "F/plain.xpm"},
        {"a.b-c_D9.xpm.gz", "F/a.b-c_D9.xpm.gz"},
        {"/abs/dir/q\"uote.xpm", "F/q_uote.xpm"},
        {"two words.xpm.Z", "F/two_words.xpm.Z"},
        {"caf\xc3\xa9.xpm", "F/caf__.xpm"},
        {"x/y/tab\tback\\slash:colon*.xpm", "F/tab_back_slash_colon_.xpm"},
        {"\x01\x7f\x80\xff", "F/____"},
    };
    for (const auto &c : cases) {
        char *file = TemporaryFilePath("F", c.path);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::string(file), c.file) << c.path;
        free(file);
    }
}

}  // namespace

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

TEST(SavePlanTest, TamedNameKeepsOnlyBytesOfACIdentifierAndDotsAndDashes) {
    const struct {
        const char *path;
        const char *name;
    } cases[] = {
        {"dir/plain.xpm", "plain.xpm"},
        {"a.b-c_D9.xpm.gz", "a.b-c_D9.xpm.gz"},
        {"/abs/dir/q\"uote.xpm", "q_uote.xpm"},
        {"two words.xpm.Z", "two_words.xpm.Z"},
        {"caf\xc3\xa9.xpm", "caf__.xpm"},
        {"x/y/tab\tback\\slash:colon*.xpm", "tab_back_slash_colon_.xpm"},
        {"\x01\x7f\x80\xff", "____"},
        {"dir/", ""},
    };
    for (const auto &c : cases) {
        char *name = TamedFileName(c.path);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::string(name), c.name) << c.path;
        free(name);
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
// The name libXpm writes a saved file under, on every platform.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "save/save.h"

namespace {

// Runs TamedFileName over a table of paths and expects what follows the last '/', with each byte
// other than letters, digits, '_', '.' and '-' turned into one '_'.
TEST(SaveNamesTest, TamedNameKeepsOnlyBytesOfACIdentifierAndDotsAndDashes) {
    const struct {
        const char *path;
        // Bytes count, not characters: the two bytes \xc3\xa9 become two underscores, giving
        // "caf__.xpm".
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
        // Stops the test on null, from which no std::string may be built below.
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::string(name), c.name) << c.path;
        // The caller owns the returned name.
        free(name);
    }
}

}  // namespace

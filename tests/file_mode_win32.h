// SPDX-License-Identifier: MIT
// Tests run once in each of msvcrt's file modes: the process-wide _fmode,
// which libXpm and the module follow for every file they open, is set for
// the test and put back after it.
#ifndef XPMPLUGIN_FILE_MODE_WIN32_H
#define XPMPLUGIN_FILE_MODE_WIN32_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

class FileModeTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        saved_ = _fmode;
        _fmode = GetParam();
    }
    void TearDown() override { _fmode = saved_; }
    bool TextMode() const { return GetParam() != _O_BINARY; }

private:
    int saved_ = 0;
};

// The two modes, named for the test's name.
#define INSTANTIATE_FILE_MODE_TESTS(suite)                                                        \
    INSTANTIATE_TEST_SUITE_P(Modes, suite, ::testing::Values(_O_TEXT, _O_BINARY),                 \
                             [](const ::testing::TestParamInfo<int> &info) {                      \
                                 return std::string(info.param == _O_BINARY ? "Binary" : "Text"); \
                             })

#endif

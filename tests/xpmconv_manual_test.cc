// SPDX-License-Identifier: MIT
// xpmconv's --help and its man page must not drift apart: the same options,
// the same exit codes with the same meanings.
#include <gtest/gtest.h>
#include <stdio.h>

#include <map>
#include <sstream>
#include <string>

#include "test_files.h"

namespace {

std::string HelpText() {
    return CommandOutput(std::string("'") + XPMCONV_PATH + "' --help");
}

std::string Squeeze(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (isspace((unsigned char)c)) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Exit code -> its description, from the help's "Exit codes:" block, whose
// entries start with two spaces, the digit and two spaces.
std::map<int, std::string> HelpExitCodes(const std::string &help) {
    std::map<int, std::string> codes;
    size_t start = help.find("Exit codes");
    size_t end = help.find("Every failure", start);
    std::istringstream lines(help.substr(start, end - start));
    std::string line;
    int code = -1;
    while (std::getline(lines, line)) {
        if (line.size() > 5 && line.compare(0, 2, "  ") == 0 && isdigit((unsigned char)line[2]) &&
            line.compare(3, 2, "  ") == 0) {
            code = line[2] - '0';
            codes[code] = Squeeze(line.substr(5));
        } else if (code >= 0) {
            codes[code] = Squeeze(codes[code] + " " + line);
        }
    }
    return codes;
}

// The same from the man page's EXIT STATUS section (.TP / .B N / text).
std::map<int, std::string> ManExitCodes(const std::string &man) {
    std::map<int, std::string> codes;
    size_t start = man.find(".SH EXIT STATUS");
    size_t end = man.find(".PP", start);
    std::istringstream lines(man.substr(start, end - start));
    std::string line;
    int code = -1;
    while (std::getline(lines, line)) {
        if (line.rfind(".B ", 0) == 0) {
            code = std::stoi(line.substr(3));
        } else if (line == ".TP") {
            code = -1;
        } else if (code >= 0) {
            codes[code] = Squeeze(codes[code] + " " + line);
        }
    }
    return codes;
}

TEST(XpmconvManualTest, HelpAndManPageAgree) {
    std::string help = HelpText();
    std::string man = ReadFileBytes(std::string(XPMPLUGIN_SOURCE_DIR) + "/tools/xpmconv.1");
    ASSERT_FALSE(help.empty());
    ASSERT_FALSE(man.empty());

    std::map<int, std::string> from_help = HelpExitCodes(help);
    std::map<int, std::string> from_man = ManExitCodes(man);
    EXPECT_EQ(from_help.size(), 7u);
    EXPECT_EQ(from_help, from_man);

    // Every option of the help is documented in the man page, where roff
    // escapes its hyphens.
    std::istringstream words(help);
    std::string word;
    while (words >> word) {
        if (word.size() < 2 || word[0] != '-' || !(isalpha((unsigned char)word[1]) || word[1] == '-'))
            continue;
        std::string name;
        for (char c : word) {
            if (c != '-' && !isalpha((unsigned char)c)) break;
            name += c;
        }
        if (name == "-" || name == "--") continue;
        std::string escaped;
        for (char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(man.find(escaped), std::string::npos) << name << " is missing from the man page";
    }
    for (const char *word :
         {"info", "composited over the", "None pixels come out black", "private temporary file",
          "65,536 colours", "progress line", "XPMCONV_MODULE", "lib/xpmplugin/libxpmplugin.so"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
        EXPECT_NE(man.find(word), std::string::npos) << word;
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
// "-" for standard input and output, through the built binary: input from a
// pipe is copied to a private file the module can read twice, and that file
// is gone afterwards, also when xpmconv is ended while it copies.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_files.h"
#include "xpmconv_run.h"

namespace {

const std::string kSamples = std::string(XPMPLUGIN_SOURCE_DIR) + "/samples/";

// Runs xpmconv with its temporary files in dir's "tmp", and checks that it
// left none there.
RunResult RunPiped(const TempDir &dir, const std::string &pipe_from, const std::string &args) {
    std::string tmp = dir.Path("tmp");
    mkdir(tmp.c_str(), 0700);
    std::string prefix =
        (pipe_from.empty() ? "" : "cat " + Quote(pipe_from) + " | ") + "TMPDIR=" + Quote(tmp) + " ";
    RunResult run = RunTool(dir, ModuleArg() + args, prefix);
    EXPECT_EQ(CommandOutput("ls -A " + Quote(tmp)), "") << "temporary files left behind";
    return run;
}

// Every input kind through a pipe gives the pixels the same file gives by
// name; every output kind to standard output the bytes of the file.
TEST(XpmconvStreamsTest, PipesInAndOut) {
    TempDir dir;
    std::string png = dir.Path("icon.png");
    ASSERT_EQ(Convert(dir, kSamples + "icon.xpm", png).exit_code, 0);
    for (const std::string &input : {kSamples + "icon.xpm", kSamples + "rings.xpm.gz", png}) {
        SCOPED_TRACE(input);
        std::string by_name = dir.Path("by-name.ppm");
        ASSERT_EQ(Convert(dir, input, by_name).exit_code, 0);
        RunResult piped = RunPiped(dir, input, "- " + Quote(dir.Path("piped.ppm")));
        EXPECT_EQ(piped.exit_code, 0) << piped.err;
        EXPECT_TRUE(ReadFileBytes(dir.Path("piped.ppm")) == ReadFileBytes(by_name));
        RunResult both = RunPiped(dir, input, "--to ppm - -");
        EXPECT_EQ(both.exit_code, 0) << both.err;
        EXPECT_TRUE(both.out == ReadFileBytes(by_name));
    }
    for (const char *format : {"png", "pnm", "xpm"}) {
        SCOPED_TRACE(format);
        std::string file = dir.Path(std::string("icon.") + format);
        ASSERT_EQ(Convert(dir, kSamples + "icon.xpm", file).exit_code, 0);
        RunResult out =
            RunPiped(dir, "", std::string("--to ") + format + " " + Quote(kSamples + "icon.xpm") + " -");
        EXPECT_EQ(out.exit_code, 0) << out.err;
        EXPECT_FALSE(out.out.empty());
        EXPECT_TRUE(out.out == ReadFileBytes(file));
    }
    RunResult info = RunPiped(dir, kSamples + "icon.xpm", "info -");
    EXPECT_EQ(info.exit_code, 0);
    EXPECT_EQ(info.out, "-: 16x16, 6 colours\n");
    // A pipe by another name is copied like "-": the header query would use
    // it up before the full read.
    RunResult dev_stdin = RunPiped(dir, kSamples + "icon.xpm", "/dev/stdin " + Quote(dir.Path("named.png")));
    EXPECT_EQ(dev_stdin.exit_code, 0) << dev_stdin.err;
    EXPECT_TRUE(ReadFileBytes(dir.Path("named.png")) == ReadFileBytes(png));
    RunResult dev_stdout = RunPiped(dir, "", "--to png " + Quote(kSamples + "icon.xpm") + " /dev/stdout");
    EXPECT_EQ(dev_stdout.exit_code, 0) << dev_stdout.err;
    EXPECT_TRUE(dev_stdout.out == ReadFileBytes(png));
}

// A device that takes nothing: the failure is reported with the system's
// reason, and the device is not removed as a half-written file would be.
TEST(XpmconvStreamsTest, FullDeviceFails) {
    TempDir dir;
    for (const char *format : {"png", "xpm"}) {
        SCOPED_TRACE(format);
        RunResult run = RunPiped(
            dir, "", std::string("--to ") + format + " " + Quote(kSamples + "icon.xpm") + " /dev/full");
        EXPECT_EQ(run.exit_code, 5);
        EXPECT_NE(run.err.find("/dev/full: No space left on device"), std::string::npos) << run.err;
        EXPECT_TRUE(FileExists("/dev/full"));
    }
}

// Ended while it copies standard input (which has not ended), xpmconv
// removes the copy and its folder from TMPDIR, writes nothing and exits
// with 128 + the signal's number.
TEST(XpmconvStreamsTest, EndedWhileCopyingStandardInput) {
    TempDir dir;
    const std::string tmp = dir.Path("tmp");
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        int input = -1;
        int pid = StartTool({"-", dir.Path("out.png")}, tmp, &input);
        ASSERT_GT(pid, 0);
        // More than one read of the copy's, which then waits for the rest.
        const std::string head = "/* XPM */\n/*" + std::string(100000, ' ') + "*/\n";
        EXPECT_EQ(write(input, head.data(), head.size()), (ssize_t)head.size());
        // The private folder, and in it the copy being made.
        ASSERT_TRUE(WaitForEntry(tmp, 10));
        std::string folder = CommandOutput("ls " + Quote(tmp));
        EXPECT_TRUE(WaitForEntry(tmp + "/" + folder.substr(0, folder.find('\n')), 10));
        kill(pid, signal_number);
        EXPECT_EQ(WaitForTool(pid), 128 + signal_number);
        close(input);
        EXPECT_EQ(CommandOutput("ls -A " + Quote(tmp)), "");
        EXPECT_FALSE(FileExists(dir.Path("out.png")));
    }
}

TEST(XpmconvStreamsTest, PipeErrors) {
    TempDir dir;
    const std::string sample = Quote(kSamples + "icon.xpm");
    std::string cut = dir.Path("cut.xpm");
    WriteFileBytes(cut, "/* XPM */\nstatic char *c[] = {\n\"4 4 1 1\",\n\"a c #ff0000\",\n");
    std::string unknown = dir.Path("unknown.xpm");
    WriteFileBytes(unknown, "/* XPM */\nstatic char *c[] = {\n\"2 1 1 1\",\n\"a c #ff0000\",\n\"ab\"};\n");
    std::string text = dir.Path("notes.txt");
    WriteFileBytes(text, "hello\n");
    const struct {
        const char *what;
        std::string pipe_from;
        std::string args;
        int exit_code;
        const char *message;
    } cases[] = {
        {"no format for standard output", "", sample + " -", 1, "standard output (-) needs --to FORMAT"},
        {"compressed XPM to standard output", "", "--to xpm.gz " + sample + " -", 1,
         "compressed XPM cannot go to standard output"},
        {"standard input in a batch", kSamples + "icon.xpm", "--to png -d " + Quote(dir.path) + " -", 1,
         "standard input (-) has no name"},
        // A private copy cannot have changed: only the damage is named.
        {"damaged XPM from a pipe", unknown, "- " + Quote(dir.Path("out.png")), 4,
         "standard input is not a valid XPM file: libXpm refused what follows its header\n"},
        {"cut-off XPM from a pipe", cut, "- " + Quote(dir.Path("out.png")), 4,
         "standard input is cut off: it declares 4 \u00d7 4 pixels but holds 0 rows\n"},
        {"not an image", text, "- " + Quote(dir.Path("out.png")), 4,
         "standard input is not a valid XPM file\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RunResult run = RunPiped(dir, c.pipe_from, c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_NE(run.err.find(std::string("xpmconv: ") + c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(FileExists(dir.Path("out.png")));
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
// Several files at once, through the built binary: outputs named after the
// inputs in one folder, converted on several threads, every failure named
// and the rest still converted, and what an ended batch leaves.
#include "gtest_xpm.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"
#include "xpmconv_run.h"

namespace {

const std::string kSamples = std::string(XPMPLUGIN_SOURCE_DIR) + "/samples/";

TEST(XpmconvBatchTest, ConvertsPastFailuresAndNamesEach) {
    TempDir dir;
    std::string out = dir.Path("out");
    ASSERT_EQ(system(("mkdir " + Quote(out)).c_str()), 0);
    WriteFileBytes(dir.Path("bad.xpm"), "hello, world\n");
    WriteFileBytes(dir.Path("photo.xpm"), std::string("\xff\xd8\xff\xe0", 4));
    std::string png = dir.Path("Gradient.PNG");
    ASSERT_EQ(Convert(dir, kSamples + "gradient.xpm", png).exit_code, 0);
    // In order: good, missing (3), good, bad XPM (4), good, JPEG (4), good.
    const std::vector<std::string> inputs = {
        kSamples + "icon.xpm",
        dir.Path("missing.xpm"),
        kSamples + "rings.xpm.gz",
        dir.Path("bad.xpm"),
        kSamples + "keys.xpm",
        dir.Path("photo.xpm"),
        png,
    };
    const std::vector<std::string> converted = {"icon.png", "rings.png", "keys.png", "Gradient.png"};
    std::string args = "--to png -d " + Quote(out) + " -j 3";
    for (const std::string &input : inputs) args += " " + Quote(input);
    RunResult run = RunTool(dir, ModuleArg() + args);
    EXPECT_EQ(run.exit_code, 3) << "the first failure's code";
    EXPECT_EQ(run.out, "");
    EXPECT_NE(
        run.err.find("xpmconv: cannot open " + dir.Path("missing.xpm") + ": No such file or directory\n"),
        std::string::npos);
    EXPECT_NE(run.err.find("xpmconv: " + dir.Path("bad.xpm") + " is not a valid XPM file\n"),
              std::string::npos);
    EXPECT_NE(run.err.find("xpmconv: " + dir.Path("photo.xpm") + " is a JPEG image"), std::string::npos);
    EXPECT_NE(run.err.find("xpmconv: 3 of 7 files failed\n"), std::string::npos);
    // One short line for the file with transparent pixels.
    EXPECT_NE(run.err.find("xpmconv: note: " + inputs[0] + " has 76 transparent (None) pixels, black in " +
                           out + "/icon.png\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << "no progress line off a terminal";
    size_t lines = 0;
    for (char c : run.err) lines += c == '\n';
    EXPECT_EQ(lines, 5u) << run.err;
    EXPECT_EQ(CommandOutput("ls " + Quote(out)), "Gradient.png\nicon.png\nkeys.png\nrings.png\n");
    // Each output is what a conversion of its own writes.
    const std::vector<std::string> good = {inputs[0], inputs[2], inputs[4], inputs[6]};
    for (size_t i = 0; i < good.size(); i++) {
        SCOPED_TRACE(converted[i]);
        std::string single = dir.Path("single.png");
        ASSERT_EQ(Convert(dir, good[i], single).exit_code, 0);
        EXPECT_TRUE(ReadFileBytes(out + "/" + converted[i]) == ReadFileBytes(single));
    }

    // Bad data first gives its code.
    RunResult data_first =
        RunTool(dir, ModuleArg() + "--to xpm -d " + Quote(out) + " " + Quote(dir.Path("bad.xpm")) + " " +
                         Quote(dir.Path("missing.xpm")));
    EXPECT_EQ(data_first.exit_code, 4);
    EXPECT_NE(data_first.err.find("xpmconv: 2 of 2 files failed\n"), std::string::npos);
    RunResult all_good = RunTool(dir, ModuleArg() + "--to xpm.gz -d " + Quote(out) + " -j 2 " +
                                          Quote(kSamples + "icon.xpm") + " " + Quote(kSamples + "keys.xpm") +
                                          " " + Quote(kSamples + "crosshair-hotspot.xpm"));
    EXPECT_EQ(all_good.exit_code, 0);
    // One short line for each file with transparent pixels, in the order
    // the files end.
    const std::string crosshair = "xpmconv: note: " + kSamples +
                                  "crosshair-hotspot.xpm has 169 transparent (None) pixels, black in " + out +
                                  "/crosshair-hotspot.xpm.gz\n";
    size_t at = all_good.err.find(crosshair);
    ASSERT_NE(at, std::string::npos) << all_good.err;
    all_good.err.erase(at, crosshair.size());
    EXPECT_EQ(all_good.err, "xpmconv: note: " + kSamples +
                                "icon.xpm has 76 transparent (None) pixels, black in " + out +
                                "/icon.xpm.gz\n");
    EXPECT_EQ(ReadFileBytes(out + "/icon.xpm.gz").substr(0, 2), "\x1f\x8b");
}

TEST(XpmconvBatchTest, RefusesBeforeConvertingAnything) {
    TempDir dir;
    std::string out = dir.Path("out");
    ASSERT_EQ(system(("mkdir " + Quote(out)).c_str()), 0);
    std::string png = dir.Path("icon.png");
    ASSERT_EQ(Convert(dir, kSamples + "icon.xpm", png).exit_code, 0);
    const std::string icon = Quote(kSamples + "icon.xpm");
    const struct {
        const char *what;
        std::string args;
        int exit_code;
        std::string message;
    } cases[] = {
        {"two inputs, one output", "--to ppm -d " + Quote(out) + " " + icon + " " + Quote(png), 1,
         kSamples + "icon.xpm and " + png + " would both be written to " + out + "/icon.ppm"},
        {"no format", "-d " + Quote(out) + " " + icon, 1, "-d needs --to FORMAT"},
        {"no folder", "--to png " + icon + " " + Quote(png) + " " + Quote(out), 1,
         "several inputs need -d DIR and --to FORMAT"},
        {"missing parent folder", "--to png -d " + Quote(dir.Path("no/where")) + " " + icon, 5,
         "cannot create the output folder " + dir.Path("no/where") + ": its parent " + dir.Path("no") +
             " does not exist (xpmconv makes the last folder only)\n"},
        {"a file as parent", "--to png -d " + Quote(png + "/sub/") + " " + icon, 5,
         "cannot create the output folder " + png + "/sub/: its parent " + png + " is not a folder\n"},
        {"a file as folder", "--to png -d " + Quote(png) + " " + icon, 5,
         "the output folder " + png + " is not a folder\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RunResult run = RunTool(dir, ModuleArg() + c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_NE(run.err.find("xpmconv: " + c.message), std::string::npos) << run.err;
        EXPECT_EQ(CommandOutput("ls -A " + Quote(out)), "");
    }
    EXPECT_FALSE(FileExists(dir.Path("no")));
}

// -d makes its folder when it is missing, as mkdir would, so that a batch
// into a new folder needs no step before it (the one-level errors above).
TEST(XpmconvBatchTest, MakesTheMissingOutputFolder) {
    TempDir dir;
    for (const std::string &folder : {dir.Path("png/"), dir.Path("two")}) {
        SCOPED_TRACE(folder);
        RunResult run =
            RunTool(dir, ModuleArg() + "--to png -d " + Quote(folder) + " " +
                             Quote(kSamples + "gradient.xpm") + " " + Quote(kSamples + "keys.xpm"));
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(CommandOutput("ls " + Quote(folder)), "gradient.png\nkeys.png\n");
    }
}

// Ended in the middle of a batch of saves, xpmconv lets the module calls in
// progress return, starts no more and exits with 128 + SIGTERM: no module
// folder of a save is left beside the outputs, every output there is whole,
// and nothing is left in TMPDIR.
TEST(XpmconvBatchTest, EndedInTheMiddleLeavesNoPartOfASave) {
    TempDir dir;
    const std::string out = dir.Path("out");
    const std::string tmp = dir.Path("tmp");
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    std::vector<std::string> args = {"--to", "xpm", "-j", "4", "-d", out};
    const std::string ppm = DistinctColoursPpm(256, 256);
    const int files = 200;
    for (int i = 0; i < files; i++) {
        args.push_back(dir.Path("in" + std::to_string(i) + ".ppm"));
        WriteFileBytes(args.back(), ppm);
    }
    int input = -1;
    int pid = StartTool(args, tmp, &input);
    ASSERT_GT(pid, 0);
    close(input);
    // A save the module has finished (a file beside its folders), then one
    // in progress (its folder).
    EXPECT_TRUE(WaitForEntry(out, 60, ".xpm-", true));
    EXPECT_TRUE(WaitForEntry(out, 60, ".xpm-"));
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitForTool(pid), 128 + SIGTERM);
    std::istringstream names(CommandOutput("ls -A " + Quote(out)));
    std::string name;
    int written = 0;
    while (std::getline(names, name)) {
        SCOPED_TRACE(name);
        EXPECT_NE(name.compare(0, 5, ".xpm-"), 0) << "a save's folder was left";
        XpmImage image;
        EXPECT_EQ(XpmReadFileToXpmImage(const_cast<char *>((out + "/" + name).c_str()), &image, nullptr),
                  XpmSuccess);
        XpmFreeXpmImage(&image);
        written++;
    }
    EXPECT_GT(written, 0);
    EXPECT_LT(written, files) << "the batch was not ended";
    EXPECT_EQ(CommandOutput("ls -A " + Quote(tmp)), "");
}

// Runs command under script(1), so that its standard error is a terminal,
// while a reader that waits 2.5 s before it opens fifo holds up the output
// written there: long work, whatever the machine's speed. What the terminal
// showed.
std::string RunOnTerminal(const TempDir &dir, const std::string &command, const std::string &fifo) {
    WriteFileBytes(dir.Path("run.sh"), command + "\n");
    std::string shown = dir.Path("terminal.txt");
    std::string line = "mkfifo " + Quote(fifo) + " && (sleep 2.5; cat " + Quote(fifo) + " >" +
                       Quote(dir.Path("drained")) + ") & script -qec " +
                       Quote("sh " + Quote(dir.Path("run.sh"))) + " /dev/null >" + Quote(shown) +
                       " </dev/null; wait";
    EXPECT_EQ(system(line.c_str()), 0) << line;
    unlink(fifo.c_str());
    return ReadFileBytes(shown);
}

// On a terminal, work that lasts shows a progress line, of the phase of one
// file or of the files done, cleared when the work ends; never with --quiet
// (and never off a terminal: the batch test above).
TEST(XpmconvBatchTest, ProgressLineOnATerminal) {
    TempDir dir;
    std::string out = dir.Path("out");
    ASSERT_EQ(system(("mkdir " + Quote(out)).c_str()), 0);
    // A sample without None, of which a note would follow the line.
    const std::string icon = kSamples + "gradient.xpm";
    const std::string tool = Quote(kTool) + " " + ModuleArg();

    std::string single = RunOnTerminal(dir, tool + "--to png " + Quote(icon) + " " + Quote(dir.Path("slow")),
                                       dir.Path("slow"));
    EXPECT_NE(single.find("\rxpmconv: " + icon + ": writing, "), std::string::npos) << single;
    EXPECT_EQ(single.back(), '\r') << "the line is cleared at the end";

    // In a batch, the output that is a FIFO holds up one of two files; two
    // workers, so that the other is done however many processors there are.
    std::string batch = RunOnTerminal(
        dir, tool + "--to png -j 2 -d " + Quote(out) + " " + Quote(icon) + " " + Quote(kSamples + "keys.xpm"),
        out + "/gradient.png");
    EXPECT_NE(batch.find("\rxpmconv: 1 of 2 files done, "), std::string::npos) << batch;
    EXPECT_TRUE(FileExists(out + "/keys.png"));

    std::string quiet = RunOnTerminal(
        dir, tool + "-q --to png " + Quote(icon) + " " + Quote(dir.Path("slow")), dir.Path("slow"));
    EXPECT_EQ(quiet, "");
}

}  // namespace

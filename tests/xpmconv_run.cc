// SPDX-License-Identifier: MIT
#include "xpmconv_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

// Runs the tool and turns its exit status and output into values a test can compare. RunTool
// serves runs that finish by themselves, through the shell; StartTool, WaitForEntry and
// WaitForTool go together, in that order, for a run that is signalled midway. PixelsOf has the
// tool write a PPM and reads it with ParsePpm, while MakePng and DistinctColoursPpm build inputs
// in memory. Runs in one TempDir reuse the same output file names, so they must not overlap.
const std::string kTool = XPMCONV_PATH;
const std::string kModule = XPMPLUGIN_MODULE_PATH;

std::string Quote(const std::string &text) {
    std::string quoted = "'";
    // A single quote cannot be escaped inside single quotes, so it closes them, adds \' and opens
    // them again: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

RunResult RunTool(const TempDir &dir, const std::string &args, const std::string &prefix) {
    std::string out = dir.Path("stdout.txt");
    std::string err = dir.Path("stderr.txt");
    std::string command = prefix + Quote(kTool) + " " + args + " >" + Quote(out) + " 2>" + Quote(err);
    int status = system(command.c_str());
    RunResult result = {-1, ReadFileBytes(out), ReadFileBytes(err)};
    // The code stays -1 when the shell could not be run or did not exit normally.
    if (status != -1 && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

// Spawns without a shell, so the returned id is the tool's own and a signal sent to it reaches the
// tool. Its environment holds TMPDIR alone. If the spawn fails, *input is still set and needs
// closing; if the pipe fails, it is left untouched.
int StartTool(const std::vector<std::string> &args, const std::string &tmpdir, int *input) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return -1;
    std::vector<std::string> words = {kTool, "--module", kModule};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    std::string tmp = "TMPDIR=" + tmpdir;
    std::vector<char *> env = {&tmp[0], nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A writing end left open in the child would keep its own standard input from ever ending.
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    pid_t pid = -1;
    if (posix_spawn(&pid, kTool.c_str(), &actions, nullptr, argv.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[0]);
    *input = pipe_ends[1];
    return pid;
}

bool WaitForEntry(const std::string &path, double seconds, const std::string &prefix, bool others) {
    // Polls about once a millisecond; a folder that cannot be opened counts as empty and is tried
    // again.
    for (int i = 0; i < seconds * 1000; i++) {
        DIR *folder = opendir(path.c_str());
        bool found = false;
        while (struct dirent *entry = folder ? readdir(folder) : nullptr) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            if ((name.compare(0, prefix.size(), prefix) == 0) != others) found = true;
        }
        if (folder) closedir(folder);
        if (found) return true;
        usleep(1000);
    }
    return false;
}

int WaitForTool(int pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // The offset tells a kill from a handled signal: death by SIGTERM gives 1015, an exit with 128
    // + 15 gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : -1;
}

RunResult Convert(const TempDir &dir, const std::string &in, const std::string &out) {
    return RunTool(dir, ModuleArg() + Quote(in) + " " + Quote(out));
}

bool ParsePpm(const std::string &bytes, Rgb *image) {
    int width = 0, height = 0, maxval = 0, consumed = 0;
    if (sscanf(bytes.c_str(), "P6\n%d %d\n%d\n%n", &width, &height, &maxval, &consumed) != 3) {
        return false;
    }
    // The size must match exactly, so a short raster or trailing bytes fail: 2x1 pixels need 11
    // header bytes and 6 more. *image is unchanged on failure.
    if (maxval != 255 || consumed == 0 || bytes.size() != (size_t)consumed + (size_t)width * height * 3) {
        return false;
    }
    image->width = width;
    image->height = height;
    image->pixels = bytes.substr(consumed);
    return true;
}

std::string PixelAt(const Rgb &image, int x, int y) {
    // Rows follow each other without padding: in a 16 pixel wide image, (7, 10) starts at byte
    // (160 + 7) * 3 = 501.
    return image.pixels.substr(((size_t)y * image.width + x) * 3, 3);
}

std::string RgbBytes(int red, int green, int blue) {
    return std::string{(char)red, (char)green, (char)blue};
}

std::string MakePng(int width, int height, int depth, int color_type, const std::vector<std::string> &rows,
                    const std::vector<std::pair<std::string, std::string>> &chunks) {
    auto be32 = [](uint32_t v) {
        return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
    };
    auto chunk = [&](const std::string &type, const std::string &data) {
        std::string body = type + data;
        uLong crc = crc32(0, reinterpret_cast<const Bytef *>(body.data()), (uInt)body.size());
        // The length counts the data alone, but the CRC covers the type as well.
        return be32((uint32_t)data.size()) + body + be32((uint32_t)crc);
    };
    std::string raw;
    // Each row starts with its filter type, 0 for none.
    for (const std::string &row : rows) raw += '\0' + row;
    std::vector<Bytef> packed(compressBound(raw.size()));
    uLongf packed_size = packed.size();
    compress(packed.data(), &packed_size, reinterpret_cast<const Bytef *>(raw.data()), raw.size());
    std::string ihdr = be32(width) + be32(height) + std::string{(char)depth, (char)color_type, 0, 0, 0};
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr);
    for (const auto &extra : chunks) png += chunk(extra.first, extra.second);
    png += chunk("IDAT", std::string(reinterpret_cast<char *>(packed.data()), packed_size));
    return png + chunk("IEND", "");
}

Rgb PixelsOf(const TempDir &dir, const std::string &path, const std::string &options) {
    Rgb image;
    // options runs straight into the path, so a non-empty one must end in a space.
    RunResult run = RunTool(dir, ModuleArg() + options + Quote(path) + " " + Quote(dir.Path("judge.ppm")));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(ParsePpm(ReadFileBytes(dir.Path("judge.ppm")), &image)) << path;
    return image;
}

std::string ModuleArg() {
    return "--module " + Quote(kModule) + " ";
}

std::string DistinctColoursPpm(int width, int height) {
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    // Pixel 258 becomes 2, 1, 0. Colours stay distinct up to 2^24 pixels, after which the blue
    // byte wraps.
    for (uint32_t i = 0; i < (uint32_t)width * (uint32_t)height; i++)
        ppm += RgbBytes(i & 255, (i >> 8) & 255, i >> 16);
    return ppm;
}

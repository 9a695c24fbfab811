// SPDX-License-Identifier: MIT
// Running the built xpmconv as a user does, and the small image files its
// tests feed it and read back.
#ifndef XPMPLUGIN_XPMCONV_RUN_H
#define XPMPLUGIN_XPMCONV_RUN_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "test_files.h"

extern const std::string kTool;
extern const std::string kModule;

// text in single quotes for the shell.
std::string Quote(const std::string &text);

struct RunResult {
    int exit_code;
    std::string out;
    std::string err;
};

// Runs xpmconv with already quoted arguments through the shell; prefix goes
// before the command (environment settings), args may end in a redirection
// of standard input.
RunResult RunTool(const TempDir &dir, const std::string &args, const std::string &prefix = "");

// Starts xpmconv with the built module named explicitly and args, TMPDIR
// set to tmpdir, standard output and error to /dev/null; standard input is
// a pipe whose writing end goes to *input (closed by the caller). The
// process id, or -1.
int StartTool(const std::vector<std::string> &args, const std::string &tmpdir, int *input);

// Waits up to seconds for the folder path to hold an entry whose name
// starts with prefix (any entry for ""), or, with others, one that does
// not; whether it came.
bool WaitForEntry(const std::string &path, double seconds, const std::string &prefix = "",
                  bool others = false);

// Waits for the process to end: its exit code, or 1000 + the signal that
// killed it.
int WaitForTool(int pid);

// xpmconv with the built module named explicitly.
RunResult Convert(const TempDir &dir, const std::string &in, const std::string &out);

// "--module 'PATH' ": the built module named explicitly, before more args.
std::string ModuleArg();

struct Rgb {
    int width = 0;
    int height = 0;
    std::string pixels;  // 3 bytes per pixel, red green blue
};

// Parses the P6 file xpmconv writes: "P6\nW H\n255\n" and the raster.
bool ParsePpm(const std::string &bytes, Rgb *image);

std::string PixelAt(const Rgb &image, int x, int y);
std::string RgbBytes(int red, int green, int blue);

// The pixels of path as xpmconv reads it (options before the input), through
// a PPM it writes into dir.
Rgb PixelsOf(const TempDir &dir, const std::string &path, const std::string &options = "");

// A minimal PNG: signature, IHDR, one IDAT of the unfiltered rows, optional
// chunks (PLTE, tRNS) before it, IEND.
std::string MakePng(int width, int height, int depth, int color_type, const std::vector<std::string> &rows,
                    const std::vector<std::pair<std::string, std::string>> &chunks = {});

// A P6 file of width x height pixels, each of a colour of its own (the
// pixel's index as red, green and blue bytes, red lowest), for images of a
// known number of colours.
std::string DistinctColoursPpm(int width, int height);

#endif

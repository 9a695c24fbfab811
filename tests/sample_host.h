// SPDX-License-Identifier: MIT
/* The sample host's platform-neutral part: a host's use of the two exports,
 * run over sample files so that two builds of the module can be compared by
 * what they report and write. sample_host_main_posix.c loads the module
 * with dlopen, sample_host_main_win32.c with LoadLibrary. */
#ifndef XPMPLUGIN_SAMPLE_HOST_H
#define XPMPLUGIN_SAMPLE_HOST_H

#include <stdio.h>

#include "xpmplugin.h"

/* For each sample: the header query, the full read into a buffer of the
 * size it reported, the pixels to OUTDIR/NAME.bgr, a write to
 * OUTDIR<separator>NAME and the written file read back with both calls.
 * One line per sample goes to report. 0 when every call succeeded and every
 * file read back to the same pixels, else 1. */
int RunSamples(ReadXpmFunction read_xpm, WriteXpmFunction write_xpm, const char *outdir, char separator,
               int count, char **samples, FILE *report);

/* The usage line and the main's exit codes. */
#define SAMPLE_HOST_USAGE "usage: sample_host MODULE OUTDIR SAMPLE...\n"
enum { kSampleHostUsage = 2, kSampleHostNoModule = 3 };

#endif

// SPDX-License-Identifier: MIT
// Runs conversions on worker threads, prints each one's report as it ends,
// and draws a progress line on a terminal while the work lasts.
#ifndef XPMCONV_BATCH_H
#define XPMCONV_BATCH_H

#include <stddef.h>

#include "convert.h"
#include "module_loader.h"

// Ends the process after a request to end (interruption.h); never returns.
typedef void (*EndFunction)(void *context);

// Runs the count conversions, at most jobs at a time, printing their reports
// on standard error as they end; progress: draw a progress line there once
// the work has lasted a second. Returns the exit code of the first
// conversion, in their order, that failed, or kExitOk. After a request to
// end it prints nothing more and calls end(end_context) while the workers may
// still run: they use the conversions and this call's own records, so the
// process must end before any of them is released.
int RunConversions(const XpmModule &module, Conversion *conversions, size_t count, unsigned jobs,
                   bool progress, EndFunction end, void *end_context);

#endif

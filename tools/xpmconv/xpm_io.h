// SPDX-License-Identifier: MIT
// XPM files through the module, called exactly as a host calls it: the
// header query, the full read into a buffer of the queried size, WriteXpm.
#ifndef XPMCONV_XPM_IO_H
#define XPMCONV_XPM_IO_H

#include <string>

#include "formats.h"
#include "image.h"
#include "module_loader.h"
#include "report.h"

// XPM files with more colours than this cannot be opened by ImageMagick,
// netpbm's xpmtoppm or Pillow.
const uint32_t kCommonReaderColors = 65536;

// ReadXpm and WriteXpm through module, as unbroken work (interruption.h):
// a request to end waits until the call returns.
int ModuleRead(const XpmModule &module, const std::string &path, HostImage *image);
int ModuleWrite(const XpmModule &module, const std::string &path, const HostImage *image);

// The header query of path (name is what messages call it): fills header's
// size fields. kExitOk, or the exit code with the error added to report.
int QueryXpm(const XpmModule &module, const std::string &path, const std::string &name, HostImage *header,
             Report *report);

// Reads path into image with the header query and the full read.
// may_have_changed: others can write the file (not a private copy). kExitOk
// (a colour warning perhaps added to report), or the exit code with the error
// in report and image zeroed.
int LoadXpmThroughModule(const XpmModule &module, const std::string &path, const std::string &name,
                         bool may_have_changed, BgrImage *image, Report *report);

// Writes image to path with WriteXpm (format tells whether the name is a
// compressed one), and adds a note when the file has more colours than
// common readers open. kExitOk, or the exit code with the error in report.
int SaveXpmThroughModule(const XpmModule &module, const std::string &path, const std::string &name,
                         ImageFormat format, const BgrImage &image, Report *report);

#endif

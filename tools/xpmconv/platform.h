// SPDX-License-Identifier: MIT
// The small calls whose answer depends on the platform: paths, file kinds,
// error texts, the standard streams, the machine, and where the module lies.
// Each is defined in platform_linux.cc and platform_win32.cc; a job of its
// own (loading the module, worker threads, interruption, the private
// directory) keeps its own header and pair of files.
#ifndef XPMCONV_PLATFORM_H
#define XPMCONV_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Paths: '/' on POSIX; '\' and '/' on Windows, where a drive ("C:") also
// ends the folder part.

// Where the folder part of path ends: the index of its last separator (or of
// the colon after a drive), or std::string::npos when path is a bare name.
size_t FolderPartEnd(const std::string &path);

// name inside folder, with one separator between them where folder does not
// already end in one; name alone for an empty folder.
std::string InFolder(const std::string &folder, const std::string &name);

// Files: a plain file is read and written in place, anything else (a pipe,
// a device) is read or written once, in one pass.
enum FileKind { kFileMissing, kFileRegular, kFileDirectory, kFileOther };

// The kind of file at path (following links); kFileMissing when there is
// none or it cannot be told.
FileKind KindOfFile(const std::string &path);

// Creates the folder path, as mkdir does (the last one of the path only:
// its parent must exist), with the access the system gives a new folder
// there. False with the system's reason in error.
bool MakeFolder(const std::string &path, std::string *error);

// The text the system gives error_number ("No such file or directory");
// safe to call from several threads at once.
std::string SystemErrorText(int error_number);

// Windows only, for the _win32 files that meet Win32 error codes
// (GetLastError) rather than errno: FormatMessage's text for code, without
// its trailing line break, or "error CODE" when the system has none.
std::string WindowsErrorText(unsigned long code);

// Standard streams.

// Switches standard input and output to binary, so that image bytes pass
// unchanged (a no-op where text and binary streams are the same).
void UseBinaryStandardStreams();

// Whether standard error is a terminal, where a progress line may be drawn.
bool StandardErrorIsTerminal();

// The multiplication sign for messages: "×" in UTF-8 where terminals take
// it, "x" where the console's code page would show its bytes as two others.
const char *MultiplicationSign();

// The machine.

// The number of processors this process may run on (at least 1).
unsigned ProcessorCount();

// How much memory the machine can give this process at the most: what a
// file's header is judged by when reading it runs out of memory. The
// smaller of the machine's physical memory and the process's address space,
// in bytes; 0 when the system does not tell.
uint64_t MemoryCeiling();

// The module on this platform and where xpmconv looks for it when neither
// --module nor XPMCONV_MODULE names it (module_search.h chooses).

// The file name the module has on this platform ("libxpmplugin.so").
const char *ModuleFileName();

// Whether the module on this platform reads and writes compressed XPM under
// names ending in .gz or .Z (on Windows it reads and writes them as plain
// text).
bool ModuleCompressesXpm();

// The directory holding the running executable, without a trailing
// separator ("/" for the root), or "" when the platform cannot tell.
std::string ExecutableDirectory();

// The places searched, in order.
std::vector<std::string> DefaultModuleCandidates();

// Those places in words, for the help text: lines without a trailing line
// break, "<dir of xpmconv>" standing for the executable's folder.
const char *DefaultModuleCandidatesText();

#endif

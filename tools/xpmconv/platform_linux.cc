// SPDX-License-Identifier: MIT
// The small platform calls on Linux. Most are POSIX; Linux's own are the
// processor count (sched_getaffinity), the physical memory (glibc's
// sysconf(_SC_PHYS_PAGES), which POSIX does not define) and xpmconv's own
// location (/proc/self/exe).
#include <errno.h>
#include <limits.h>
#include <sched.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"

namespace {

// strerror_r comes in two kinds, told apart by what they return: the GNU one
// returns the text (maybe not in the buffer), the POSIX one an error number.
[[maybe_unused]] const char *ErrorText(char *returned, const char *) {
    return returned;
}

[[maybe_unused]] const char *ErrorText(int returned, const char *buffer) {
    return returned == 0 ? buffer : "unknown error";
}

}  // namespace

size_t FolderPartEnd(const std::string &path) {
    return path.rfind('/');
}

std::string InFolder(const std::string &folder, const std::string &name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// stat follows symbolic links.
FileKind KindOfFile(const std::string &path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return kFileMissing;
    if (S_ISREG(status.st_mode)) return kFileRegular;
    if (S_ISDIR(status.st_mode)) return kFileDirectory;
    return kFileOther;
}

// Mode 0777 less the umask, as mkdir(1) makes it.
bool MakeFolder(const std::string &path, std::string *error) {
    if (mkdir(path.c_str(), 0777) == 0) return true;
    *error = SystemErrorText(errno);
    return false;
}

// strerror_r, unlike strerror, may be called from several threads at once.
std::string SystemErrorText(int error_number) {
    char buffer[256] = "";
    return ErrorText(strerror_r(error_number, buffer, sizeof buffer), buffer);
}

// Text and binary streams are the same.
void UseBinaryStandardStreams() {}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

const char *MultiplicationSign() {
    return "\u00d7";
}

// The affinity mask, which a container or taskset narrows, before the count
// of the machine's.
unsigned ProcessorCount() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return (unsigned)CPU_COUNT(&allowed);
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? (unsigned)online : 1;
}

// The address space is what size_t spans.
uint64_t MemoryCeiling() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    uint64_t physical = (uint64_t)pages * (uint64_t)page_size;
    return physical < (uint64_t)SIZE_MAX ? physical : (uint64_t)SIZE_MAX;
}

const char *ModuleFileName() {
    return "libxpmplugin.so";
}

bool ModuleCompressesXpm() {
    return true;
}

std::string ExecutableDirectory() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // A result that fills the buffer may have been cut short.
    if (length <= 0 || (size_t)length >= sizeof buffer - 1) return "";
    std::string path(buffer, (size_t)length);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// An installed tree keeps the module in lib/xpmplugin/ beside bin/; the
// build tree has the same place, a link to the module built there (see
// tools/CMakeLists.txt). One place, found from where xpmconv itself lies:
// no path of the machine that built xpmconv is compiled into it, so that a
// copy installed or packaged never falls back on a build tree's module.
std::vector<std::string> DefaultModuleCandidates() {
    std::vector<std::string> candidates;
    std::string directory = ExecutableDirectory();
    if (!directory.empty()) candidates.push_back(directory + "/../lib/xpmplugin/" + ModuleFileName());
    return candidates;
}

const char *DefaultModuleCandidatesText() {
    return "<dir of xpmconv>/../lib/xpmplugin/libxpmplugin.so: the installed module,\n"
           "or in the build tree a link to the module built there";
}

// SPDX-License-Identifier: MIT
// The small platform calls on Windows, through the Win32 API and msvcrt.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include "platform.h"

// Paths are bytes of the ANSI code page (the OEM one after
// SetFileApisToOEM), as msvcrt hands them to the system; in a double-byte
// code page (Shift-JIS, GBK, Big5) the byte '\' is also the second half of
// many characters, which a scan from the front steps over.
size_t FolderPartEnd(const std::string &path) {
    const UINT code_page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    size_t end = std::string::npos;
    // "C:name" names name in drive C's current folder.
    if (path.size() >= 2 && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z')) end = 1;
    for (size_t i = 0; i < path.size(); i++) {
        if (IsDBCSLeadByteEx(code_page, (BYTE)path[i]) && i + 1 < path.size()) {
            i++;
        } else if (path[i] == '\\' || path[i] == '/') {
            end = i;
        }
    }
    return end;
}

std::string InFolder(const std::string &folder, const std::string &name) {
    if (folder.empty()) return name;
    // "C:" stays drive-relative, as the user wrote it.
    return FolderPartEnd(folder) == folder.size() - 1 ? folder + name : folder + "\\" + name;
}

// The Win32 API rather than msvcrt's stat, which refuses a folder named with
// a trailing separator ("out\", as PowerShell completes it) and does not
// know devices such as NUL.
FileKind KindOfFile(const std::string &path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return kFileDirectory;
    // Asking for the attributes alone reads and changes nothing.
    HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kFileMissing;
    DWORD type = GetFileType(file);
    CloseHandle(file);
    return type == FILE_TYPE_DISK ? kFileRegular : kFileOther;
}

// The access list the folder inherits from its parent, as a folder made in
// Explorer or with mkdir gets.
bool MakeFolder(const std::string &path, std::string *error) {
    if (CreateDirectoryA(path.c_str(), nullptr)) return true;
    *error = WindowsErrorText(GetLastError());
    return false;
}

// msvcrt's strerror keeps its text in a buffer of the calling thread's own.
std::string SystemErrorText(int error_number) {
    const char *text = strerror(error_number);
    return text ? text : "unknown error";
}

std::string WindowsErrorText(unsigned long code) {
    char *text = nullptr;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message = length ? std::string(text, length) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

// msvcrt opens the standard streams in text mode: CR LF for LF, and a
// Ctrl-Z byte that ends the input.
void UseBinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

// A console, not merely a character device: msvcrt's _isatty is also true
// for NUL, where a progress line would only be thrown away.
bool StandardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// A console's code page is an OEM one (437, 850, ...) unless the user chose
// UTF-8, and standard error is often a file read in the ANSI code page.
const char *MultiplicationSign() {
    return "x";
}

// The affinity mask before the count of the machine's.
unsigned ProcessorCount() {
    DWORD_PTR process_mask = 0, system_mask = 0;
    unsigned count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
        for (; process_mask; process_mask &= process_mask - 1) count++;
    }
    if (count > 0) return count;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwNumberOfProcessors > 0 ? (unsigned)system.dwNumberOfProcessors : 1;
}

// The process's user address space is 2 GiB for a 32-bit program, 4 GiB
// when large-address aware under 64-bit Windows.
uint64_t MemoryCeiling() {
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return status.ullTotalPhys < status.ullTotalVirtual ? status.ullTotalPhys : status.ullTotalVirtual;
}

const char *ModuleFileName() {
    return "xpmplugin.dll";
}

bool ModuleCompressesXpm() {
    return false;
}

std::string ExecutableDirectory() {
    char buffer[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    // A result that fills the buffer was cut short.
    if (length == 0 || length >= sizeof buffer) return "";
    std::string path(buffer, length);
    size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos) return "";
    // "C:\" keeps its separator, as "/" does on POSIX.
    return separator == 2 && path[1] == ':' ? path.substr(0, 3) : path.substr(0, separator);
}

// The DLL ships beside xpmconv.exe, as in the build tree.
std::vector<std::string> DefaultModuleCandidates() {
    std::vector<std::string> candidates;
    std::string directory = ExecutableDirectory();
    if (!directory.empty()) candidates.push_back(InFolder(directory, ModuleFileName()));
    return candidates;
}

const char *DefaultModuleCandidatesText() {
    return "xpmplugin.dll in the folder of xpmconv.exe";
}

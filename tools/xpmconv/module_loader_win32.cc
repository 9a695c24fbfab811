// SPDX-License-Identifier: MIT
// The LoadLibrary-based module loader.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "module_loader.h"
#include "platform.h"

// The address of the export name, or NULL with the reason in error.
static void (*ExportedFunction(HMODULE handle, const char *name, std::string *error))() {
    FARPROC address = GetProcAddress(handle, name);
    if (!address) *error = std::string("it does not export ") + name;
    return reinterpret_cast<void (*)()>(address);
}

bool LoadXpmModule(const std::string &path, XpmModule *module, std::string *error) {
    module->handle = nullptr;
    module->read_xpm = nullptr;
    module->write_xpm = nullptr;
    // LoadLibraryA looks for a relative path along its DLL search order (the
    // program's folder first); a path with a folder part means that file,
    // from the current folder, as it does to every other program.
    std::string file = path;
    if (FolderPartEnd(path) != std::string::npos) {
        char full[MAX_PATH];
        DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
        if (length > 0 && length < sizeof full) file.assign(full, length);
    }
    // No error dialog box for a missing or broken DLL: the caller reports.
    UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE handle = LoadLibraryA(file.c_str());
    DWORD code = GetLastError();
    SetErrorMode(old_mode);
    if (!handle) {
        *error = WindowsErrorText(code);
        return false;
    }
    void (*read_xpm)() = ExportedFunction(handle, "ReadXpm", error);
    void (*write_xpm)() = read_xpm ? ExportedFunction(handle, "WriteXpm", error) : nullptr;
    if (!write_xpm) {
        FreeLibrary(handle);
        return false;
    }
    module->handle = reinterpret_cast<void *>(handle);
    module->read_xpm = reinterpret_cast<ReadXpmFunction>(read_xpm);
    module->write_xpm = reinterpret_cast<WriteXpmFunction>(write_xpm);
    return true;
}

void UnloadXpmModule(XpmModule *module) {
    if (module->handle) FreeLibrary(reinterpret_cast<HMODULE>(module->handle));
    module->handle = nullptr;
    module->read_xpm = nullptr;
    module->write_xpm = nullptr;
}

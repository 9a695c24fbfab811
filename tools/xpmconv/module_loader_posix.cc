// SPDX-License-Identifier: MIT
// The dlopen-based module loader.
#include "module_loader.h"

#include <dlfcn.h>

namespace {

// dlerror's text without the "path: " it usually starts with, since callers
// name the path themselves; fallback when the loader gave no text.
std::string LoaderError(const std::string &path, const char *fallback) {
    const char *text = dlerror();
    if (!text) return fallback;
    std::string message = text;
    std::string prefix = path + ": ";
    if (message.compare(0, prefix.size(), prefix) == 0) message.erase(0, prefix.size());
    return message;
}

}  // namespace

bool LoadXpmModule(const std::string &path, XpmModule *module, std::string *error) {
    module->handle = nullptr;
    module->read_xpm = nullptr;
    module->write_xpm = nullptr;
    // RTLD_NOW: a module with an unresolved symbol fails here, not in mid-call.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *error = LoaderError(path, "dlopen failed");
        return false;
    }
    void *read_symbol = dlsym(handle, "ReadXpm");
    if (!read_symbol) {
        *error = "it does not export ReadXpm";
        dlclose(handle);
        return false;
    }
    void *write_symbol = dlsym(handle, "WriteXpm");
    if (!write_symbol) {
        *error = "it does not export WriteXpm";
        dlclose(handle);
        return false;
    }
    module->handle = handle;
    module->read_xpm = reinterpret_cast<ReadXpmFunction>(read_symbol);
    module->write_xpm = reinterpret_cast<WriteXpmFunction>(write_symbol);
    return true;
}

void UnloadXpmModule(XpmModule *module) {
    if (module->handle) dlclose(module->handle);
    module->handle = nullptr;
    module->read_xpm = nullptr;
    module->write_xpm = nullptr;
}

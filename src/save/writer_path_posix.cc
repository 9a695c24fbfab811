/*
 * Lends out the caller's own path, so *result must not outlive it.
 */
#include "libxpm.h"
#include "save/writer_path.h"

int PathForLibXpmWriter(const char *path, const char **result, char **copy) {
    *result = path;
    *copy = nullptr;
    return XpmSuccess;
}

// SPDX-License-Identifier: MIT
// Telling a rewrite in place that a kill cut off from everything else a
// file may have become since.
#include "files/files.h"
#include "save/save.h"

// Returns 1 when every byte of target matches the old or new file at the same offset, yet target
// equals neither file whole; a failed read gives 0. buffers must hold 3 * chunk bytes, with chunk
// above 0 so that the loop advances.
int IsCutOffMix(int target, uint64_t length, int old_fd, uint64_t old_length, int new_fd, uint64_t new_length,
                unsigned char *buffers, size_t chunk) {
    const uint64_t longest = old_length > new_length ? old_length : new_length;
    // Old 60 and new 100 bytes admit lengths 60 to 100; old 100 and new 60 admit only 100.
    if (length < old_length || length > longest) return 0;
    unsigned char *t = buffers, *o = buffers + chunk, *n = buffers + 2 * chunk;
    // Length counts too: the first 80 bytes of a 100-byte new file are not the new file.
    int is_old = length == old_length, is_new = length == new_length;
    for (uint64_t offset = 0; offset < length;) {
        const size_t size = length - offset < chunk ? (size_t)(length - offset) : chunk;
        const size_t in_old =
            offset >= old_length ? 0 : (size_t)(old_length - offset < size ? old_length - offset : size);
        const size_t in_new =
            offset >= new_length ? 0 : (size_t)(new_length - offset < size ? new_length - offset : size);
        if (!ReadAllAt(target, t, size, offset) || !ReadAllAt(old_fd, o, in_old, offset) ||
            !ReadAllAt(new_fd, n, in_new, offset)) {
            return 0;
        }
        for (size_t i = 0; i < size; i++) {
            // Past a file's end its buffer holds nothing read for this offset, so the bound is
            // tested first.
            const int old_byte = i < in_old && o[i] == t[i], new_byte = i < in_new && n[i] == t[i];
            if (!old_byte && !new_byte) return 0;
            is_old &= old_byte;
            is_new &= new_byte;
        }
        offset += size;
    }
    return !is_old && !is_new;
}

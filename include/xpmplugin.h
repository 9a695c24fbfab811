/* SPDX-License-Identifier: MIT */
/*
 * xpmplugin: XPM (X PixMap) load and save for a host imaging application.
 *
 * The module is loaded at run time (dlopen / LoadLibrary) and exports exactly
 * two C functions, ReadXpm and WriteXpm. Both take a file path and the host's
 * image record, and return an int status (below). The module keeps no state
 * between calls, prints nothing, starts no threads or processes (compressed
 * files included) and takes no locks: calls that use different records,
 * buffers and files may run concurrently.
 *
 * Reading takes two calls:
 *
 *   HostImage img = {0, 0, 0, NULL};          // pixels == NULL
 *   if (ReadXpm(path, &img) != XpmSuccess)    // header query: fills width,
 *       fail();                               // height and ncolors only
 *   img.pixels = (unsigned char *)malloc((size_t)img.width * img.height * 3);
 *   if (img.pixels == NULL)                   // a NULL here would make the
 *       fail();                               // next call a second query
 *   int st = ReadXpm(path, &img);             // full read into img.pixels
 *   // st == XpmSuccess: every pixel written, size fields refreshed
 *   // st == XpmColorError: every pixel written, some colour string of the
 *   //                      file was unusable and a fallback key was used
 *   // st <  0: nothing written, record unchanged
 *
 * Check the allocation: pixels == NULL is what asks for the header query, so
 * a failed malloc passed on unchecked makes the "full read" another query,
 * which returns XpmSuccess with no pixel written. (A host should also check
 * width * height * 3 against SIZE_MAX before it multiplies.)
 *
 * The header query reads the file only as far as its values line, however
 * large the image, so it is cheap. The full read parses the file again from
 * its start (through libXpm) and refuses with XpmFileInvalid, before writing
 * any pixel, a file whose width or height no longer match the record: the
 * buffer carries no size, so the record's width and height are taken as the
 * size the host allocated.
 *
 * Writing takes one call: fill width, height and pixels, then
 *
 *   int st = WriteXpm(path, &img);
 *
 * Colours of a file are "#" with 1, 2 or 4 hex digits per channel, one of
 * 553 built-in names (the module's own 234 and X11's rgb.txt names beyond
 * them; letter case and spaces ignored, "grey" read as "gray"), or "None",
 * which comes out black. An unknown name comes out red (255, 0, 0) and is no
 * error: the file still reads with XpmSuccess.
 *
 * Pixels are 3 bytes each, blue then green then red, rows top to bottom with
 * nothing between rows: width * height * 3 bytes. The host allocates and
 * frees the pixel memory and the record; the module never keeps a pointer
 * to either after a call returns.
 *
 * Paths name files as the platform's own file functions take them (on
 * Windows, bytes in the ANSI code page, with "\" or "/" between folders);
 * NULL means standard input (read) or standard output (write). On POSIX
 * systems a name ending in ".gz" or ".Z" is read and written compressed and,
 * when reading, a missing "name" is also looked for as "name.Z" and then
 * "name.gz"; on Windows such names are plain files. A saved file's C array
 * is named after the file's own name, without its folders
 * (README-windows.txt: paths, line ends).
 */
#ifndef XPMPLUGIN_H
#define XPMPLUGIN_H

#include <stddef.h>
#include <stdint.h>

/*
 * XPMPLUGIN_CALL is the exports' calling convention: __cdecl on Windows,
 * whatever default a host's compiler is set to (a host built with
 * __stdcall as its default would otherwise call them wrongly), the
 * platform's C convention elsewhere. XPMPLUGIN_API marks the two exports
 * while the module itself is built (XPMPLUGIN_BUILDING, which only the
 * module's build defines); for a host it is empty: a host loads the module
 * at run time and imports nothing.
 */
#if defined(_WIN32)
#define XPMPLUGIN_CALL __cdecl
#else
#define XPMPLUGIN_CALL
#endif
#if !defined(XPMPLUGIN_BUILDING)
#define XPMPLUGIN_API
#elif defined(_WIN32)
#define XPMPLUGIN_API __declspec(dllexport)
#else
#define XPMPLUGIN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Status codes. They are libXpm's own values, so a host that also includes
 * <X11/xpm.h> sees the same definitions.
 *
 *   XpmSuccess      0  the call did what was asked
 *   XpmColorError   1  full read: all pixels written, but some colour string
 *                      could not be parsed and another key of the same colour
 *                      entry was used; the record's size fields are left as
 *                      they were
 *   XpmOpenFailed  -1  the file could not be opened or created, or a write
 *                      did not reach the file completely
 *   XpmFileInvalid -2  not an XPM file, a damaged one, a file that no longer
 *                      matches the record's width and height (full read), or
 *                      an image libXpm cannot store (write: height 0, or
 *                      width 0)
 *   XpmNoMemory    -3  out of memory, or an image too large to address
 *   XpmColorFailed -4  full read: some colour entry has no usable colour;
 *                      nothing written
 *
 * WriteXpm returns XPMPLUGIN_NO_PIXELS (the same value as XpmColorError) when
 * the record's pixels pointer is NULL, without touching any file.
 */
#ifndef XpmSuccess
#define XpmColorError 1
#define XpmSuccess 0
#define XpmOpenFailed -1
#define XpmFileInvalid -2
#define XpmNoMemory -3
#define XpmColorFailed -4
#endif
#define XPMPLUGIN_NO_PIXELS 1

/*
 * The host's image record. Only these four leading fields are used; a host
 * may place fields of its own after them. The layout is fixed in every
 * build: width at byte 0, height at 4, ncolors at 8, pixels at 12, packed to
 * 4 bytes: 16 bytes in all with the 4-byte pointer of a 32-bit build (the
 * home platform), 20 with the 8-byte pointer of a 64-bit one (Win64 and
 * 64-bit Linux alike).
 *
 *   width, height  ReadXpm writes them on XpmSuccess only; the full read
 *                  requires them to hold the image's size (as the header
 *                  query left them). WriteXpm reads them.
 *   ncolors        ReadXpm writes the number of colour entries the file
 *                  declares on XpmSuccess only. WriteXpm ignores it.
 *   pixels         NULL asks ReadXpm for the header query; otherwise the
 *                  host's width * height * 3 bytes. WriteXpm refuses NULL.
 */
#pragma pack(push, 4)
typedef struct HostImage {
    uint32_t width;
    uint32_t height;
    uint32_t ncolors;
    unsigned char *pixels;
} HostImage;
#pragma pack(pop)

/* The layout checks: static_assert from C++11 (Visual C++ 2010 has it but
 * reports an older __cplusplus), _Static_assert from C11, and a negative
 * array size in C89, C99 and C++98. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600))
#define XPMPLUGIN_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define XPMPLUGIN_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
#define XPMPLUGIN_CAT_(a, b) a##b
#define XPMPLUGIN_CAT(a, b) XPMPLUGIN_CAT_(a, b)
#define XPMPLUGIN_STATIC_ASSERT(cond, msg) \
    typedef char XPMPLUGIN_CAT(xpmplugin_static_assert_, __LINE__)[(cond) ? 1 : -1]
#endif
XPMPLUGIN_STATIC_ASSERT(offsetof(HostImage, width) == 0, "width at byte 0");
XPMPLUGIN_STATIC_ASSERT(offsetof(HostImage, height) == 4, "height at byte 4");
XPMPLUGIN_STATIC_ASSERT(offsetof(HostImage, ncolors) == 8, "ncolors at byte 8");
XPMPLUGIN_STATIC_ASSERT(offsetof(HostImage, pixels) == 12, "pixels at byte 12");
XPMPLUGIN_STATIC_ASSERT(sizeof(HostImage) == 12 + sizeof(unsigned char *), "nothing after pixels");
#if defined(_WIN64)
XPMPLUGIN_STATIC_ASSERT(sizeof(unsigned char *) == 8 && sizeof(HostImage) == 20,
                        "Win64: an 8-byte pointer at 12, 20 bytes in all");
#elif defined(_WIN32)
XPMPLUGIN_STATIC_ASSERT(sizeof(unsigned char *) == 4 && sizeof(HostImage) == 16,
                        "Win32: a 4-byte pointer at 12, 16 bytes in all");
#endif

/*
 * ReadXpm: pixels NULL: header query. Reads the file up to its values line
 * and stores width, height and ncolors. Returns XpmSuccess, XpmOpenFailed
 * or XpmFileInvalid (XpmNoMemory if its few small buffers cannot be had);
 * on failure the record is untouched.
 *
 * pixels set: full read. Fills width * height * 3 bytes and, on XpmSuccess
 * only, stores width, height and ncolors again. Returns any status above;
 * on a negative status neither buffer nor record has been written.
 */
XPMPLUGIN_API int XPMPLUGIN_CALL ReadXpm(const char *path, HostImage *image);

/*
 * WriteXpm: writes width * height pixels as an XPM 3 file, every colour as
 * "#rrggbb", in order of first appearance (CR LF line ends on Windows).
 * Returns
 *
 *   XPMPLUGIN_NO_PIXELS  pixels is NULL; no file touched
 *   XpmFileInvalid       width or height is 0; no file touched
 *   XpmNoMemory          the image does not fit in memory; no file touched
 *   XpmOpenFailed        the file could not be created, may not be written
 *                        (below), or the save did not complete: a full disk,
 *                        a file-size limit, a closed pipe; the file it was
 *                        to replace is as it was
 *   XpmSuccess           the file is complete, a compressed one included
 *
 * A save completes or leaves the file it replaces as it was, with nothing
 * of the save's left beside it, and never lets anyone read the file who
 * could not read it before. A replaced file keeps its owner, group,
 * permission bits and the extended attributes the process can see (POSIX),
 * or its access list, attributes, alternate streams and creation time
 * (Windows); a new file is made as any new file in its folder. A symbolic
 * link stays and the file it leads to is saved. A call that is killed
 * leaves the old image or the new one, or a file cut off in a rewrite in
 * place, which the next save into its folder puts back where no other user
 * could have made the record of it. Refused with the file untouched
 * (XpmOpenFailed): a file the process may not write, a read-only file
 * (Windows), and (POSIX) a link or another user's file that the kernel's
 * fs.protected_symlinks and fs.protected_regular rules would not let it
 * follow or write, whatever the sysctls say. On Windows the save writes
 * the file that ReadXpm of the same path reads, and waits about a second
 * for a file another program holds open. Output to a device or a pipe
 * cannot be checked (NULL: standard output, flushed before the call
 * returns). POSIX: the SIGPIPE and SIGXFSZ that a failed write raises do
 * not reach the host, signals sent to it meanwhile do (but a kill() of its
 * own pid from another of its threads, which looks the same), and
 * dispositions and the signal mask are left as found.
 *
 * How a save does all this: docs/saving.md in the source tree, and
 * README-windows.txt (Saving, Paths) for the Windows DLL.
 */
XPMPLUGIN_API int XPMPLUGIN_CALL WriteXpm(const char *path, const HostImage *image);

/*
 * The exports' types, for a host that loads the module at run time:
 *
 *   ReadXpmFunction read_xpm = (ReadXpmFunction)dlsym(module, "ReadXpm");
 *   ReadXpmFunction read_xpm =
 *       (ReadXpmFunction)(void (*)(void))GetProcAddress(dll, "ReadXpm");
 */
typedef int(XPMPLUGIN_CALL *ReadXpmFunction)(const char *path, HostImage *image);
typedef int(XPMPLUGIN_CALL *WriteXpmFunction)(const char *path, const HostImage *image);

#ifdef __cplusplus
}
#endif

#endif /* XPMPLUGIN_H */

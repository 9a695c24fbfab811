// The path handed to libXpm's writer. libXpm names the file's C array after
// the text that follows the last '/', turning '.' and '-' into '_'; with
// Windows' '\' separators a save to C:\images\icon.xpm would be named
// "C:\images\icon_xpm", which is no C identifier.
#ifndef XPMPLUGIN_WRITER_PATH_H
#define XPMPLUGIN_WRITER_PATH_H

// The same file as path, spelled so that libXpm finds the base name: path
// itself on POSIX; on Windows a copy with '\' turned into '/'. XpmSuccess
// with *result set (and *copy, when not NULL, to free afterwards), or
// XpmNoMemory.
int PathForLibXpmWriter(const char *path, const char **result, char **copy);

#endif

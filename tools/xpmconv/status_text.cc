#include "status_text.h"

#include "xpmplugin.h"

std::string StatusName(int status) {
    switch (status) {
        case XpmSuccess:
            return "XpmSuccess";
        case XpmColorError:
            return "XpmColorError";
        case XpmOpenFailed:
            return "XpmOpenFailed";
        case XpmFileInvalid:
            return "XpmFileInvalid";
        case XpmNoMemory:
            return "XpmNoMemory";
        case XpmColorFailed:
            return "XpmColorFailed";
    }
    return "status " + std::to_string(status);
}

std::string ReadStatusMessage(int status, const std::string &file) {
    switch (status) {
        case XpmSuccess:
            return file + " was read";
        case XpmColorError:
            return "warning: " + file +
                   " has a colour string that could not be parsed; another key of the same colour "
                   "entry was used";
        case XpmOpenFailed:
            return "cannot open " + file;
        case XpmFileInvalid:
            return file + " is not a valid XPM file (or changed while it was read)";
        case XpmNoMemory:
            return "not enough memory to read " + file;
        case XpmColorFailed:
            return file + " has a colour entry with no usable colour";
    }
    return "the module returned an unknown status (" + std::to_string(status) + ") for " + file;
}

std::string WriteStatusMessage(int status, const std::string &file) {
    switch (status) {
        case XpmSuccess:
            return file + " was written";
        case XPMPLUGIN_NO_PIXELS:
            return "the module was handed no pixels to write to " + file;
        case XpmOpenFailed:
            return "cannot create " + file + ", or it was not written completely";
        case XpmFileInvalid:
            return "cannot write " + file + ": an image of width or height 0 cannot be stored as XPM";
        case XpmNoMemory:
            return "not enough memory to write " + file;
    }
    return "the module returned an unknown status (" + std::to_string(status) + ") for " + file;
}

// SPDX-License-Identifier: MIT
#include "status_text.h"

#include "xpmplugin.h"

namespace {

// An empty reason leaves the text bare, without a dangling colon.
std::string WithReason(const std::string &text, const std::string &reason) {
    return reason.empty() ? text : text + ": " + reason;
}

// Gives the raw number, because a status that reaches this point matched no case of the calling
// function's switch.
std::string UnknownStatus(int status, const std::string &name) {
    return "the module returned an unknown status (" + std::to_string(status) + ") for " + name;
}

}  // namespace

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

// Colour statuses have no case here, so a header query that returns XpmColorError or
// XpmColorFailed is reported as an unknown status. Only the open failure uses reason.
std::string QueryStatusMessage(int status, const std::string &name, const std::string &reason) {
    switch (status) {
        case XpmSuccess:
            return name + " was read";
        case XpmOpenFailed:
            return WithReason("cannot open " + name, reason);
        case XpmFileInvalid:
            return name + " is not a valid XPM file";
        case XpmNoMemory:
            return "not enough memory to read " + name;
    }
    return UnknownStatus(status, name);
}

// Handles only the statuses whose meaning differs from the header query's, and leaves success,
// open failure, lack of memory and unknown values to QueryStatusMessage. XpmFileInvalid has its
// own case because the header was already accepted by then, so the fault must lie further on or
// the file must have changed. The XpmColorError text describes a read that still produced an
// image, which LoadXpmThroughModule reports as a warning.
std::string ReadStatusMessage(int status, const std::string &name, const std::string &reason,
                              bool may_have_changed) {
    switch (status) {
        case XpmColorError:
            return name +
                   " has a colour string that could not be parsed; another key of the same colour "
                   "entry was used";
        case XpmFileInvalid:
            return name + " is not a valid XPM file: libXpm refused what follows its header" +
                   (may_have_changed ? ", or the file changed while it was read" : "");
        case XpmColorFailed:
            return name + " has a colour entry with no usable colour";
    }
    return QueryStatusMessage(status, name, reason);
}

std::string WriteStatusMessage(int status, const std::string &name, const std::string &create_reason,
                               bool compressed) {
    switch (status) {
        case XpmSuccess:
            return name + " was written";
        case XPMPLUGIN_NO_PIXELS:
            return "the module was handed no pixels to write to " + name;
        // One status covers three failures, told apart in order: a create_reason means the file
        // could not be made at all; without one, a compressed name points to the compressor, and a
        // plain name to a write that stopped short.
        case XpmOpenFailed:
            if (!create_reason.empty()) return "cannot create " + name + ": " + create_reason;
            return compressed ? "cannot write " + name + ": its compressor failed or is missing"
                              : "cannot write " + name + " completely (is the disk full?)";
        case XpmFileInvalid:
            return "cannot write " + name + ": an image of width or height 0 cannot be stored as XPM";
        case XpmNoMemory:
            return "not enough memory to write " + name;
    }
    return UnknownStatus(status, name);
}

// One-line messages for the statuses the module returns.
#ifndef XPMCONV_STATUS_TEXT_H
#define XPMCONV_STATUS_TEXT_H

#include <string>

// libXpm's name of a status ("XpmFileInvalid"), or "status N" for another value.
std::string StatusName(int status);

// What a status of ReadXpm (header query or full read) means for file.
std::string ReadStatusMessage(int status, const std::string &file);

// What a status of WriteXpm means for file.
std::string WriteStatusMessage(int status, const std::string &file);

#endif

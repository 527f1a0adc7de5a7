// Helpers shared by the POSIX side of the platform seam.
#pragma once

#include <string>

#include "platform/Types.h"

// UTF-8 <-> UTF-16 for names and texts passed to the system.
std::u16string utf8ToU16(const char* s);
std::string u16ToUtf8(const WChar* s);
// A core name (UTF-16, either separator) as a POSIX path: UTF-8 with '/'.
std::string posixPath(const WChar* name);

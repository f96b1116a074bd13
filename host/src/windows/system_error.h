#pragma once

#include <windows.h>

#include <string>

namespace quib {

// The system's description of `code`, then the result code as "(0x" and eight upper-case
// hexadecimal digits ")".
std::string systemError(DWORD code);

}  // namespace quib

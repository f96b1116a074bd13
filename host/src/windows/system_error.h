#pragma once

#include <windows.h>

#include "result.h"

namespace quib {

// The system's description of the Win32 error `code` and its code as an HRESULT
// (0x80070490 for ERROR_NOT_FOUND).
Error win32Error(DWORD code);

}  // namespace quib

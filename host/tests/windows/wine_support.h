#pragma once

// Wine implements most but not all of the Win32 calls the platform layer makes. A call that Wine
// answers with "not supported" or "not implemented" skips the test, naming the call, rather than
// passing it.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "result.h"

namespace quib {

inline bool unsupportedUnderWine(const Error& error) {
  for (DWORD code : {ERROR_NOT_SUPPORTED, ERROR_CALL_NOT_IMPLEMENTED}) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "(0x%08X)", static_cast<unsigned>(HRESULT_FROM_WIN32(code)));
    if (error.message.find(hex) != std::string::npos) return true;
  }
  return false;
}

}  // namespace quib

// Skips the running test when `result` failed because Wine lacks `call`.
#define SKIP_IF_WINE_LACKS(result, call)                                   \
  do {                                                                     \
    if (!(result) && ::quib::unsupportedUnderWine((result).error())) {     \
      GTEST_SKIP() << "Wine lacks " call ": " << (result).error().message; \
    }                                                                      \
  } while (false)

#include "system_error.h"

#include <cstdio>

namespace quib {

std::string systemError(DWORD code) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string description;
  if (length > 0) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr,
                                   nullptr);
    description.resize(size);
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), description.data(), size,
                        nullptr, nullptr);
    while (!description.empty() && (description.back() == '\n' || description.back() == '\r')) {
      description.pop_back();
    }
  }
  LocalFree(text);
  if (description.empty()) description = "Unknown error";
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(HRESULT_FROM_WIN32(code)));
  return description + " (" + hex + ")";
}

}  // namespace quib

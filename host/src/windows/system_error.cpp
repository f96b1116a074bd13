/*
 * Turns a Win32 error code into an Error: the system's message, trimmed and converted to UTF-8,
 * paired with the code as an HRESULT.
 */
#include "windows/system_error.h"

#include <string_view>

#include "windows/wide_text.h"

namespace quib {

Error win32Error(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  // A code without a message leaves the pointer null, which gives an empty description.
  std::wstring_view description(text, text ? length : 0);
  while (!description.empty() && (description.back() == L'\r' || description.back() == L'\n' ||
                                  description.back() == L' ')) {
    description.remove_suffix(1);
  }
  Error error =
      systemError(utf8Text(description), static_cast<std::uint32_t>(HRESULT_FROM_WIN32(code)));
  if (text) LocalFree(text);
  return error;
}

}  // namespace quib

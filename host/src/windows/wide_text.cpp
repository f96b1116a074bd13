/*
 * Converts text between UTF-8 and UTF-16, each way in two calls: the first measures, the second
 * fills a string of exactly that size. wideText reports invalid input as an error, while utf8Text
 * has no way to report a failure and returns an empty string.
 */
#include "windows/wide_text.h"

#include <windows.h>

#include <limits>

#include "windows/system_error.h"

namespace quib {

Result<std::wstring> wideText(std::string_view text) {
  if (text.empty()) return std::wstring();
  // The call takes an int length, so a longer text is refused before the cast.
  if (text.size() > static_cast<std::size_t>((std::numeric_limits<int>::max)())) {
    return win32Error(ERROR_INVALID_PARAMETER);
  }
  const int size = static_cast<int>(text.size());
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length == 0) return win32Error(GetLastError());
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
  return wide;
}

std::string utf8Text(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                        nullptr, nullptr);
  }
  return out;
}

}  // namespace quib

#pragma once

// UTF-8, the core's text, to and from UTF-16, the text of the Win32 calls.

#include <string>
#include <string_view>

#include "result.h"

namespace quib {

// Fails with the system's text for invalid UTF-8.
Result<std::wstring> wideText(std::string_view text);

// Unpaired surrogates become U+FFFD.
std::string utf8Text(std::wstring_view text);

}  // namespace quib

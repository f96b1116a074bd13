#pragma once

// External links: only web addresses leave the program, and they go to the desktop's default
// browser instead of the webview.

#include <string>
#include <string_view>

#include "result.h"

namespace quib {

// The system's opener of addresses with the default handler of their scheme. Worker threads
// call it.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // False when the system refused to start the handler.
  virtual bool open(const std::string& address) = 0;
};

// The normalised written form of `url` when it is an absolute http or https address with a host.
Result<std::string> webAddress(std::string_view url);

// Checks `url` and hands its normalised form to the opener.
Result<void> openLink(UrlOpener& opener, std::string_view url);

}  // namespace quib

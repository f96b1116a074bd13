/*
 * Formats a system failure as text; code 5 without a description gives "(0x00000005)".
 */
#include "result.h"

#include <cstdio>

namespace quib {

Error systemError(std::string_view description, std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "(0x%08X)", static_cast<unsigned>(code));
  if (description.empty()) return {text};
  return {std::string(description) + " " + text};
}

}  // namespace quib

#pragma once
// One line per event on the error stream. Callers never pass secrets, addresses or texts.
#include <string_view>

namespace quib {

void log_line(std::string_view text);

}  // namespace quib

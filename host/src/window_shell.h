#pragma once

#include <optional>
#include <string>

namespace quib {

// The platform's operations on the main window. Each gives the system's error text when it
// failed, and nothing when it worked.
class WindowShell {
 public:
  virtual ~WindowShell() = default;
  virtual std::optional<std::string> restore() = 0;  // un-minimize
  virtual std::optional<std::string> show() = 0;
  virtual std::optional<std::string> focus() = 0;
  virtual std::optional<std::string> hide() = 0;
};

}  // namespace quib

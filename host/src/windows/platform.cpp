#include "platform.h"

namespace quib {

std::string_view platformName() {
  return "windows";
}

}  // namespace quib

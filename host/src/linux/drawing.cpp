#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform.h"

namespace quib {

bool drawsInSoftware() {
  // Mesa's own switch for software OpenGL.
  const QByteArray forced = qgetenv("LIBGL_ALWAYS_SOFTWARE");
  if (!forced.isEmpty() && forced != "0") return true;
  // A GPU that this user may draw with has a render node (/dev/dri/renderD128, ...).
  std::error_code error;
  for (const auto& node : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (node.path().filename().string().starts_with("renderD") &&
        ::access(node.path().c_str(), R_OK | W_OK) == 0) {
      return false;
    }
  }
  return true;
}

}  // namespace quib

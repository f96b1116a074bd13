#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform_core.h"

namespace quib {

Result<std::string> runningProgramPath() {
  // The kernel's own link to the executable, with symbolic links resolved.
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return systemError(std::strerror(errno), static_cast<std::uint32_t>(errno));
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace quib

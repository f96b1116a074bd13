#pragma once

#include <memory>
#include <string_view>

#include "window_shell.h"

class QWidget;

namespace quib {

// What the platform layer provides to the core.
std::string_view platformName();
std::unique_ptr<WindowShell> windowShellFor(QWidget& window);

}  // namespace quib

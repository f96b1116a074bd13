#include "platform.h"

#include <QStandardPaths>

namespace quib {

std::string_view platformName() {
  return "linux";
}

InstanceAddress instanceAddress(const QString& identifier) {
  // $XDG_RUNTIME_DIR, or a folder of the user's own that Qt makes when it is unset.
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return {folder + QLatin1Char('/') + identifier + QStringLiteral(".socket"),
          folder + QLatin1Char('/') + identifier + QStringLiteral(".lock")};
}

}  // namespace quib

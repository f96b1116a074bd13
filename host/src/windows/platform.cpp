#include "platform.h"

#include <QDir>

namespace quib {

std::string_view platformName() {
  return "windows";
}

InstanceAddress instanceAddress(const QString& identifier) {
  // A named pipe per user (the server admits only this user), and the lock in the user's own
  // temporary folder.
  QString user = qEnvironmentVariable("USERNAME");
  return {identifier + QLatin1Char('-') + user,
          QDir::tempPath() + QLatin1Char('/') + identifier + QStringLiteral(".lock")};
}

}  // namespace quib

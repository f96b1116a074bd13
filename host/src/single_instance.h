#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QStringList>
#include <functional>

#include "platform.h"
#include "result.h"

namespace quib {

// One running instance per user and identifier. The first start holds a lock file and listens on
// a local socket beside it; a later start sends its arguments and working folder there and ends.
class SingleInstance {
 public:
  explicit SingleInstance(const InstanceAddress& address);

  enum class Role { first, handedOver };

  // Becomes the running instance, or hands `arguments` over to the one that runs.
  Result<Role> claim(const QStringList& arguments, const QString& workingFolder);

  // Gives up being the running instance: the socket closes and the lock goes.
  void release();

  // Called on the running instance for every later start.
  void onLaterStart(std::function<void(QStringList arguments, QString workingFolder)> handler);

 private:
  Result<void> handOver(const QStringList& arguments, const QString& workingFolder);
  Result<void> listen();
  void accept();

  QString socketPath_;
  QLockFile lock_;
  QLocalServer server_;
  std::function<void(QStringList, QString)> handler_;
};

}  // namespace quib

/*
 * Uses a lock file to decide whether this process is the running instance, and passes a later
 * start's arguments to that instance over a local socket as one line of JSON. claim() either takes
 * the lock and listens, or connects and sends; accept() reads the line on the other side and calls
 * the handler. The receiving side works through Qt signals, so it needs a running event loop.
 */
#include "single_instance.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QThread>

namespace quib {

namespace {

constexpr int kWaitMs = 3000;

}  // namespace

SingleInstance::SingleInstance(const InstanceAddress& address)
    : socketPath_(address.socket), lock_(address.lock) {
  // Zero turns off judging the lock by its age, as the running instance holds it for as long as it
  // runs.
  lock_.setStaleLockTime(0);
}

Result<SingleInstance::Role> SingleInstance::claim(const QStringList& arguments,
                                                   const QString& workingFolder) {
  if (lock_.tryLock(0)) {
    if (auto listening = listen(); !listening) return listening.error();
    return Role::first;
  }
  // LockFailedError means that another process holds the lock. Other errors, such as a folder
  // without write permission, say nothing about a running instance to hand over to.
  if (lock_.error() != QLockFile::LockFailedError) {
    return Error{"the instance lock " + lock_.fileName().toStdString() + " cannot be created"};
  }
  if (auto handed = handOver(arguments, workingFolder); !handed) return handed.error();
  return Role::handedOver;
}

Result<void> SingleInstance::handOver(const QStringList& arguments, const QString& workingFolder) {
  QJsonObject message{{QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)},
                      {QStringLiteral("workingFolder"), workingFolder}};
  // JSON escapes line breaks inside strings, so the final '\n' is the only one and marks the end
  // of the message for the reader.
  QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
  // The running instance may still be starting and not listen yet.
  QString lastError;
  // When connections fail at once, the 50 attempts with their 100 ms pauses last about five
  // seconds.
  for (int attempt = 0; attempt < 50; ++attempt) {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (socket.waitForConnected(kWaitMs)) {
      socket.write(bytes);
      if (!socket.waitForBytesWritten(kWaitMs))
        return Error{"the running instance did not take the start"};
      // The running instance closes the connection once it has the message.
      socket.waitForDisconnected(kWaitMs);
      return {};
    }
    lastError = socket.errorString();
    QThread::msleep(100);
  }
  return Error{"the running instance cannot be reached: " + lastError.toStdString()};
}

Result<void> SingleInstance::listen() {
  // Reached only with the lock held, so the name removed is not that of another running instance.
  QLocalServer::removeServer(socketPath_);  // a socket file left by an instance that crashed
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(socketPath_)) {
    return Error{"the instance socket cannot be opened: " + server_.errorString().toStdString()};
  }
  QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] { accept(); });
  return {};
}

void SingleInstance::accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
      // A message may arrive in pieces; until its '\n' is there, the bytes stay buffered for the
      // next readyRead.
      if (!socket->canReadLine()) return;
      QJsonObject message = QJsonDocument::fromJson(socket->readLine()).object();
      // Closing before the handler runs lets the sender's waitForDisconnected() return without
      // waiting for the handler's work.
      socket->disconnectFromServer();
      QStringList arguments;
      for (const auto& value : message.value(QStringLiteral("arguments")).toArray()) {
        arguments << value.toString();
      }
      if (handler_) handler_(arguments, message.value(QStringLiteral("workingFolder")).toString());
    });
  }
}

void SingleInstance::release() {
  // The socket closes before the lock goes, so the next holder of the lock does not meet this
  // listener. Dropping the connection lets a later claim() connect accept() again without it
  // running twice.
  server_.close();
  QObject::disconnect(&server_, &QLocalServer::newConnection, nullptr, nullptr);
  lock_.unlock();
}

void SingleInstance::onLaterStart(std::function<void(QStringList, QString)> handler) {
  handler_ = std::move(handler);
}

}  // namespace quib

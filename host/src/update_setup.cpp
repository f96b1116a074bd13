/*
 * Assembles the update facility from the build's settings and supplies the step that swaps the
 * running program for the new one. That step is called on a worker but does its work on the window
 * thread, with the worker blocked until the outcome is known.
 */
#include "update_setup.h"

#include <QCoreApplication>
#include <QProcess>
#include <future>
#include <iostream>

#include "https_transport.h"
#include "platform.h"

namespace quib {

std::optional<UpdateFacility> updateFacility(const BuildSettings& settings, const QString& program,
                                             const QStringList& arguments,
                                             StartAndExit startAndExit) {
  UpdateSettings updates{settings.updateEndpoint, settings.updatePublicKey, settings.version,
                         updatePlatformKeys()};
  if (!updatesConfigured(updates)) return std::nullopt;
  // A null installer means that this copy cannot install updates.
  std::unique_ptr<UpdateInstaller> installer = updateInstaller(program, arguments);
  if (!installer) return std::nullopt;
  return UpdateFacility{
      std::move(updates),
      std::make_unique<HttpsTransport>("Quib/" + settings.version,
                                       QString::fromStdString(settings.updateAuthorityFile)),
      std::move(installer), std::move(startAndExit)};
}

// The returned function keeps a reference to `instance`, which must outlive it. It must not be
// called on the window thread: the queued step could not run while that thread waits for the
// answer.
StartAndExit startAndExitOnWindowThread(SingleInstance& instance, QStringList arguments,
                                        QString workingFolder) {
  return [&instance, arguments = std::move(arguments),
          workingFolder = std::move(workingFolder)](const Launch& launch) -> Result<void> {
    // Shared by both threads, because the worker may wake and leave while set_value is still
    // finishing on the window thread.
    auto done = std::make_shared<std::promise<Result<void>>>();
    std::future<Result<void>> answer = done->get_future();
    // Capturing `launch` and the rest by reference works because the worker stays in answer.get()
    // until the step has used them.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&, done] {
          QStringList passed;
          for (const std::string& argument : launch.arguments) {
            passed << QString::fromStdString(argument);
          }
          instance.release();
          if (!QProcess::startDetached(QString::fromStdString(launch.program), passed,
                                       workingFolder)) {
            // Claimed again before the error is answered. If that fails too, it is only logged,
            // and the caller still gets the start failure.
            if (auto claimed = instance.claim(arguments, workingFolder); !claimed) {
              std::cerr << "the running instance could not be claimed again: "
                        << claimed.error().message << std::endl;
            }
            done->set_value(Error{"the new version could not be started: " + launch.program});
            return;
          }
          // exit() only asks the message loop to end, so the answer below is still delivered.
          QCoreApplication::exit(0);
          done->set_value(Result<void>{});
        },
        Qt::QueuedConnection);
    return answer.get();
  };
}

}  // namespace quib

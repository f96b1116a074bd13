// SIGTERM, SIGINT and SIGHUP become the orderly quit: the handler only writes the signal's number
// into a pipe (all a handler may safely do), and the window thread reads it there.

#include <fcntl.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "platform.h"

namespace quib {
namespace {

constexpr std::array kSignals = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end, for the handler; one watcher at a time.
volatile std::sig_atomic_t signalPipe = -1;

extern "C" void onQuitSignal(int number) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(number);
  // A full pipe already holds a request that is still to be read.
  [[maybe_unused]] const ssize_t written = ::write(signalPipe, &byte, 1);
  errno = saved;
}

Error errnoError(int code) {
  return systemError(std::strerror(code), static_cast<std::uint32_t>(code));
}

class QuitSignals final : public QObject {
 public:
  QuitSignals(int readEnd, int writeEnd, std::function<void()> quit)
      : readEnd_(readEnd), writeEnd_(writeEnd), notifier_(readEnd, QSocketNotifier::Read) {
    connect(&notifier_, &QSocketNotifier::activated, this, [this, quit = std::move(quit)] {
      unsigned char drained[64];
      while (::read(readEnd_, drained, sizeof drained) > 0) {
      }
      quit();
    });
  }

  ~QuitSignals() override {
    for (int number : kSignals) std::signal(number, SIG_DFL);
    signalPipe = -1;
    ::close(readEnd_);
    ::close(writeEnd_);
  }

 private:
  int readEnd_;
  int writeEnd_;
  QSocketNotifier notifier_;
};

}  // namespace

Result<std::unique_ptr<QObject>> watchQuitRequests(std::function<void()> quit) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return errnoError(errno);
  auto watcher = std::make_unique<QuitSignals>(ends[0], ends[1], std::move(quit));
  signalPipe = ends[1];
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int number : kSignals) {
    if (::sigaction(number, &action, nullptr) != 0) return errnoError(errno);
  }
  return std::unique_ptr<QObject>(std::move(watcher));
}

}  // namespace quib

// Installing an update on Linux: the release is the new executable itself, put in place of the
// running one. The running process keeps its own (now unlinked) file until it ends.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "platform.h"
#include "updates.h"

namespace quib {

namespace {

Error lastSystemError(const std::string& what) {
  int code = errno;
  return Error{what + ": " +
               systemError(std::strerror(code), static_cast<std::uint32_t>(code)).message};
}

// Closes the descriptor when it goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, so that a failed close is seen.
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

Result<void> writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return lastSystemError("the update could not be written");
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

class ExecutableReplacement final : public UpdateInstaller {
 public:
  ExecutableReplacement(std::string program, std::vector<std::string> arguments)
      : program_(std::move(program)),
        folder_(QFileInfo(QString::fromStdString(program_)).absolutePath().toStdString()),
        arguments_(std::move(arguments)) {}

  // A temporary file beside the program, flushed to disk and made executable, then renamed over
  // the program's path: the path names the old or the new program, never half of one.
  Result<Launch> stage(std::string_view installer) override {
    std::string temporary = folder_ + "/.quib-update-XXXXXX";
    FileDescriptor file(::mkstemp(temporary.data()));
    if (file.get() < 0) return lastSystemError("the update could not be created in " + folder_);
    auto placed = [&]() -> Result<void> {
      if (auto written = writeAll(file.get(), installer); !written) return written;
      if (::fsync(file.get()) != 0) return lastSystemError("the update could not be saved");
      if (::fchmod(file.get(), 0755) != 0) {
        return lastSystemError("the update could not be made executable");
      }
      if (!file.close()) return lastSystemError("the update could not be saved");
      if (::rename(temporary.c_str(), program_.c_str()) != 0) {
        return lastSystemError("the update could not replace " + program_);
      }
      return {};
    }();
    if (!placed) {
      ::unlink(temporary.c_str());
      return placed.error();
    }
    // The rename itself reaches the disk with the folder.
    FileDescriptor folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
    return Launch{program_, arguments_};
  }

 private:
  std::string program_;
  std::string folder_;
  std::vector<std::string> arguments_;
};

}  // namespace

std::unique_ptr<UpdateInstaller> updateInstaller(const QString& program,
                                                 const QStringList& arguments) {
  QFileInfo file(program);
  if (program.isEmpty() || !file.isFile()) return nullptr;
  // Replacing the program needs its folder; a folder this user cannot write is not ours to change.
  if (::access(file.absolutePath().toLocal8Bit().constData(), W_OK) != 0) return nullptr;
  std::vector<std::string> passed;
  for (const QString& argument : arguments) passed.push_back(argument.toStdString());
  return std::make_unique<ExecutableReplacement>(file.absoluteFilePath().toStdString(),
                                                 std::move(passed));
}

std::vector<std::string> updatePlatformKeys() {
#if defined(__x86_64__)
  return {"linux-x86_64"};
#elif defined(__aarch64__)
  return {"linux-aarch64"};
#else
  return {};
#endif
}

}  // namespace quib

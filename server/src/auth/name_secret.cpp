/*
 * Yields the secret as a string, either the one given or the contents of a file in the data
 * folder. A missing file is first made under a temporary name and linked into place, and the
 * secret is then read back from the file, never taken from the memory that made it. That way two
 * servers starting together end up with the same bytes. Failures come back as a message naming the
 * path and the system's reason.
 */
#include "auth/name_secret.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace quib::auth {

namespace {

constexpr size_t kSecretBytes = 32;

NameSecretFailure failure(const std::filesystem::path& path, const std::string& what, int error) {
  return {path.string() + " " + what + ": " + std::strerror(error)};
}

bool write_all(int fd, const std::string& bytes) {
  // write may take only part of the bytes, so the loop goes on from where it stopped; an
  // interrupted call is simply repeated.
  for (size_t done = 0; done < bytes.size();) {
    auto wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// Written whole under a temporary name (mkstemp: mode 0600) and linked in place, so the name only
// ever holds a whole secret, and of two starts at once the first to link wins.
std::optional<NameSecretFailure> make_secret_file(const std::filesystem::path& path) {
  // The temporary file sits beside the target because link cannot cross file systems. mkstemp
  // replaces the X's in place, so the string then holds the real name.
  auto temporary = path.string() + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return failure(path, "cannot be made", errno);
  std::string bytes(kSecretBytes, '\0');
  randombytes_buf(bytes.data(), bytes.size());
  // The bytes reach the disk before the name exists, so a crash cannot leave the name on an
  // incomplete secret.
  bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
  // Kept now, because the calls that follow can overwrite errno.
  int error = errno;
  sodium_memzero(bytes.data(), bytes.size());
  ::close(fd);
  // EEXIST means another start linked first. That is no failure: this secret is dropped and the
  // other one is read.
  if (written && ::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    written = false;
    error = errno;
  }
  ::unlink(temporary.c_str());
  if (!written) return failure(path, "cannot be written", error);
  // Syncing the folder makes the new name itself last through a crash.
  if (int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY); folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return std::nullopt;
}

NameSecretResult read_secret_file(const std::filesystem::path& path) {
  // O_NOFOLLOW refuses a symbolic link in the file's place.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return failure(path, "cannot be read", errno);
  std::string bytes(kSecretBytes + 1, '\0');  // one more, to see a longer file
  size_t got = 0;
  while (got < bytes.size()) {
    auto read = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) break;
    got += static_cast<size_t>(read);
  }
  ::close(fd);
  if (got != kSecretBytes)
    return NameSecretFailure{path.string() + " is damaged: it should hold " +
                             std::to_string(kSecretBytes) + " bytes"};
  bytes.resize(got);
  return bytes;
}

}  // namespace

NameSecretResult name_secret(const std::string& given, const std::filesystem::path& data_dir) {
  if (!given.empty()) return given;
  auto path = data_dir / "name-secret";
  // Only a missing file is made; with any other error the read below runs and reports it.
  if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
    if (auto failed = make_secret_file(path)) return *failed;
  }
  return read_secret_file(path);
}

}  // namespace quib::auth

/*
 * Keeps the program's start at log-in in one Desktop Entry file: it is on when the file exists and
 * no desktop switch inside turns it off. Turning on writes the file anew, turning off deletes it,
 * and asking reads it from disk each time, so changes made by a desktop's settings are seen. The
 * object holds nothing but the path, which startupEntry works out from the environment. System
 * failures come back as errors with the errno text and number, while a missing file simply means
 * off.
 */
#include "linux/xdg_autostart.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "platform.h"
#include "vault.h"

namespace quib {
namespace {

Error fileError(int code) {
  return systemError(std::strerror(code), static_cast<std::uint32_t>(code));
}

Error fileError(const std::error_code& code) {
  return systemError(code.message(), static_cast<std::uint32_t>(code.value()));
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // The carriage return is dropped at the end only, so files with CRLF line ends compare like the
  // others: "Hidden=true\r" becomes "Hidden=true".
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The file's text; nullopt when there is no such file.
Result<std::optional<std::string>> readAll(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return std::optional<std::string>{};
  if (fd < 0) return fileError(errno);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved first, since close may overwrite errno.
      const int code = errno;
      ::close(fd);
      return fileError(code);
    }
    // An empty file ends here at once and gives an empty string rather than nullopt, so isOn
    // counts it as on.
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return std::optional<std::string>{std::move(text)};
}

// Writes the whole file beside its final place and renames it there, so that a log-in never
// reads half an entry.
Result<void> replaceFile(const std::filesystem::path& file, std::string_view text) {
  std::error_code code;
  std::filesystem::create_directories(file.parent_path(), code);
  if (code) return fileError(code);
  // The partial file sits in the same folder because rename replaces a file in one step only
  // within one file system. The suffix follows the full name, so "x.desktop" becomes
  // "x.desktop.partial", which no longer ends in ".desktop".
  std::filesystem::path partial = file;
  partial += ".partial";
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fileError(errno);
  std::string_view rest = text;
  int failure = 0;
  // write may take fewer bytes than offered; the loop goes on with what is left until nothing
  // remains or an error is noted.
  while (!rest.empty() && !failure) {
    const ssize_t put = ::write(fd, rest.data(), rest.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0)
      failure = errno;
    else
      rest.remove_prefix(static_cast<std::size_t>(put));
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file. From here on the first failure is the one kept, and it skips the rename, so
  // the earlier entry stays as it was.
  if (!failure && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && !failure) failure = errno;
  if (!failure && ::rename(partial.c_str(), file.c_str()) != 0) failure = errno;
  if (failure) {
    ::unlink(partial.c_str());
    return fileError(failure);
  }
  return {};
}

}  // namespace

XdgAutostartEntry::XdgAutostartEntry(std::filesystem::path file) : file_(std::move(file)) {}

Result<bool> XdgAutostartEntry::isOn() {
  Result<std::optional<std::string>> text = readAll(file_);
  if (!text) return text.error();
  return text.value() && !switchedOff(*text.value());
}

Result<void> XdgAutostartEntry::turnOn(std::string_view programPath) {
  // Desktop entries are UTF-8; a path in another encoding cannot be written into one.
  if (!isUtf8(programPath)) return fileError(EILSEQ);
  // The file is written whole, not edited, so a "Hidden=true" that a desktop left in it disappears
  // and the entry is really on again.
  std::string text = "[Desktop Entry]\nType=Application\nName=Quib\nExec=";
  text += autostartExec(programPath);
  text += "\n";
  return replaceFile(file_, text);
}

Result<void> XdgAutostartEntry::turnOff() {
  // An entry that is already gone counts as success, so turning off twice is fine.
  if (::unlink(file_.c_str()) != 0 && errno != ENOENT) return fileError(errno);
  return {};
}

std::filesystem::path autostartFile(const char* configHome, const char* home,
                                    std::string_view fileName) {
  std::filesystem::path base;
  if (configHome && std::filesystem::path(configHome).is_absolute()) {
    base = configHome;
  } else {
    base = std::filesystem::path(home ? home : "") / ".config";
  }
  return base / "autostart" / fileName;
}

std::string autostartExec(std::string_view programPath) {
  // The argument rules: quoted whole, with ", `, $ and \ escaped by a backslash; a literal % is
  // written %% since Exec gives % its field codes.
  std::string argument = "\"";
  // Going byte by byte is sound for UTF-8, whose multi-byte characters contain no ASCII bytes.
  for (char c : programPath) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
    if (c == '%') argument += '%';
    argument += c;
  }
  argument += '"';
  // Then the rules of string values, which a reader undoes first.
  std::string value;
  // The order of the two passes matters: /a$b first becomes "/a\$b" with its quotes, then
  // "/a\\$b". A single backslash in the path ends up as four.
  for (char c : argument) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  // Added outside the quotes, so the program receives it as an argument of its own.
  return value + " " + std::string(kAutostartArgument);
}

bool switchedOff(std::string_view text) {
  bool inEntry = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    // A last line without a line break leaves nothing behind, which ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Keys count only inside this group; "Hidden=true" under another header, such as an
      // action's, is passed over.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    const auto equals = line.find('=');
    if (!inEntry || equals == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, equals));
    const std::string_view value = trimmed(line.substr(equals + 1));
    // The first match decides; a later "Hidden=false" does not undo it.
    if (key == "Hidden" && (value == "true" || value == "1")) return true;
    if (key == "X-GNOME-Autostart-enabled" && (value == "false" || value == "0")) return true;
  }
  return false;
}

std::unique_ptr<StartupEntry> startupEntry() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    // Without a usable HOME the user database gives the folder, and "/" is the last resort. pw_dir
    // points into storage that a later getpwuid call may overwrite, so it is used right away to
    // build the path.
    const passwd* user = ::getpwuid(::getuid());
    home = user ? user->pw_dir : "/";
  }
  // The identifier ends in ".desktop", so it names the file as it stands.
  return std::make_unique<XdgAutostartEntry>(
      autostartFile(std::getenv("XDG_CONFIG_HOME"), home, QUIB_APP_ID));
}

}  // namespace quib

#pragma once

// The update facility and the `Updates` state: look for a newer release at the update endpoint,
// download and verify its installer, keep it pending, and install it on request. Checks and
// installs are serialised by one lock; the pending update lives only in memory.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace quib {

struct HttpAnswer {
  int status = 0;
  std::string body;
};

// HTTPS requests of the facility; a transport failure is the transport's own text.
class UpdateTransport {
 public:
  virtual ~UpdateTransport() = default;
  virtual Result<HttpAnswer> get(const std::string& url, std::string_view accept,
                                 std::chrono::seconds timeLimit) = 0;
};

// What to start so that the new version runs, once the program has ended.
struct Launch {
  std::string program;
  std::vector<std::string> arguments;
};

// The system's half of installing: puts verified bytes where they run.
class UpdateInstaller {
 public:
  virtual ~UpdateInstaller() = default;
  virtual Result<Launch> stage(std::string_view installer) = 0;
};

// Starts `launch` and ends the program with its exit clean-up; returns only when it could not.
using StartAndExit = std::function<Result<void>(const Launch&)>;

struct UpdateSettings {
  std::string endpoint;
  std::string publicKey;  // base64 of the minisign public key file
  std::string currentVersion;
  std::vector<std::string> platformKeys;  // in order of preference
};

struct UpdateFacility {
  UpdateSettings settings;
  std::unique_ptr<UpdateTransport> transport;
  std::unique_ptr<UpdateInstaller> installer;
  StartAndExit startAndExit;
};

struct UpdateCheck {
  enum class Status { off, upToDate, ready };
  Status status = Status::off;
  std::string version;  // with ready
};

inline constexpr std::chrono::seconds kCheckTimeLimit{30};
inline constexpr std::chrono::seconds kDownloadTimeLimit{600};

class Updates {
 public:
  // Without a facility every check answers "off". `log` takes the facility's diagnostic lines.
  Updates(std::optional<UpdateFacility> facility, std::ostream& log);

  Result<UpdateCheck> check();
  // Verifies the pending installer again and installs it; on success the program is ending.
  Result<void> install();

 private:
  struct Pending {
    std::string version;
    std::string url;
    std::string signature;
    std::string bytes;
  };

  Result<UpdateCheck> checkLocked();

  std::mutex lock_;
  std::optional<UpdateFacility> facility_;
  std::ostream& log_;
  std::optional<Pending> pending_;
};

// Whether the build carries an updater configuration: an endpoint and a public key. An endpoint
// that is not https makes every check fail rather than look as if updates were off.
bool updatesConfigured(const UpdateSettings& settings);

}  // namespace quib

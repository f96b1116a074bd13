#pragma once

#include <QString>

#include "updates.h"

namespace quib {

// The update facility's requests over Qt Network, each on the calling worker thread with an event
// loop of its own. `extraAuthorityFile` (PEM) adds a certificate authority for these requests
// only; empty for the system's authorities alone.
class HttpsTransport final : public UpdateTransport {
 public:
  HttpsTransport(std::string userAgent, QString extraAuthorityFile);

  Result<HttpAnswer> get(const std::string& url, std::string_view accept,
                         std::chrono::seconds timeLimit) override;

 private:
  std::string userAgent_;
  QString extraAuthorityFile_;
};

}  // namespace quib

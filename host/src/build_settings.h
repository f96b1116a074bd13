#pragma once

#include <string>

namespace quib {

// Settings fixed when the program is built.
struct BuildSettings {
  std::string appId;
  std::string version;
  std::string serviceOrigin;
  std::string mediaOrigin;
  std::string updateEndpoint;
  std::string updatePublicKey;
};

// The settings this build carries. A build with test hooks lets the environment override the
// service and media origins (QUIB_TEST_SERVICE_ORIGIN, QUIB_TEST_MEDIA_ORIGIN); a release
// build ignores the environment.
BuildSettings buildSettings();

}  // namespace quib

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
  // A certificate authority (PEM file) that the update endpoint's certificate may come from, on
  // top of the system's; only a test build sets it.
  std::string updateAuthorityFile;
  // The window thread stops answering once a quit starts, as a stuck one would; only a test build
  // sets it.
  bool stallsOnQuit = false;
};

// The settings this build carries. A build with test hooks lets the environment override the
// service and media origins (QUIB_TEST_SERVICE_ORIGIN, QUIB_TEST_MEDIA_ORIGIN) and the update
// endpoint, its public key and its certificate authority (QUIB_TEST_UPDATE_ENDPOINT,
// QUIB_TEST_UPDATE_PUBLIC_KEY, QUIB_TEST_UPDATE_AUTHORITY), and stall the window thread on a quit
// (QUIB_TEST_STALL_ON_QUIT); a release build ignores the environment.
BuildSettings buildSettings();

}  // namespace quib

/*
 * Gathers the values compiled in through the QUIB_ macros into one BuildSettings. With
 * QUIB_TEST_HOOKS on, environment variables then replace some of them; otherwise that code is not
 * compiled at all.
 */
#include "build_settings.h"

#include <cstdlib>

namespace quib {

namespace {

#if QUIB_TEST_HOOKS
// An empty variable counts as unset, so a built-in value cannot be blanked this way.
void overrideFromEnvironment(std::string& setting, const char* variable) {
  if (const char* value = std::getenv(variable); value && *value) setting = value;
}
#endif

}  // namespace

BuildSettings buildSettings() {
  // Filled by position, so the order must follow the fields of BuildSettings.
  BuildSettings settings{QUIB_APP_ID,
                         QUIB_VERSION,
                         QUIB_SERVICE_ORIGIN,
                         QUIB_MEDIA_ORIGIN,
                         QUIB_UPDATE_ENDPOINT,
                         QUIB_UPDATE_PUBLIC_KEY,
                         "",
                         false};
#if QUIB_TEST_HOOKS
  overrideFromEnvironment(settings.serviceOrigin, "QUIB_TEST_SERVICE_ORIGIN");
  overrideFromEnvironment(settings.mediaOrigin, "QUIB_TEST_MEDIA_ORIGIN");
  overrideFromEnvironment(settings.updateEndpoint, "QUIB_TEST_UPDATE_ENDPOINT");
  overrideFromEnvironment(settings.updatePublicKey, "QUIB_TEST_UPDATE_PUBLIC_KEY");
  overrideFromEnvironment(settings.updateAuthorityFile, "QUIB_TEST_UPDATE_AUTHORITY");
  const char* stall = std::getenv("QUIB_TEST_STALL_ON_QUIT");
  // Any non-empty value turns this on, even "0".
  settings.stallsOnQuit = stall && *stall;
#endif
  return settings;
}

}  // namespace quib

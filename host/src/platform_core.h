#pragma once

// The platform factories that need no Qt: the Windows layer builds them, and their tests, with
// mingw-w64 on their own. platform.h adds the ones that take Qt types.

#include <memory>
#include <string>
#include <string_view>

#include "result.h"

namespace quib {

class CredentialStore;
class StartupEntry;

// "linux" or "windows", as the UI reads it.
std::string_view platformName();

// This user's store of the session credential; one object serves every worker thread.
std::unique_ptr<CredentialStore> sessionCredentialStore();

// This user's start-at-log-in entry for the program; one object serves every worker thread.
std::unique_ptr<StartupEntry> startupEntry();

// The full path of the running program (UTF-8).
Result<std::string> runningProgramPath();

}  // namespace quib

#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "startup.h"

namespace quib {

class Attention;
class CredentialStore;
class Updates;
class PushToTalk;
class UrlOpener;
class WindowAttention;
class WindowShell;

// Where a command runs: off the window thread, or on it.
enum class Runs { worker, mainThread };

// The argument keys a command may take.
enum class Key { token, binding, on, url };

// Decoded arguments; only the keys a command declares are filled in.
struct Arguments {
  std::optional<std::string> token;    // string, or null when absent
  std::optional<std::string> binding;  // string, or null when absent
  bool on = false;
  std::string url;
};

// The one answer of a command: a JSON result or an error text.
using Reply = Result<nlohmann::json>;

// What commands may reach: the registered host states and the program itself.
struct CommandContext {
  Attention& attention;
  CredentialStore& sessionCredential;
  Updates& updates;
  std::function<void()> exitProgram;  // orderly exit with code 0; window thread only
  // Set once they exist; a command whose part is missing answers so.
  StartupEntry* startup = nullptr;
  ProgramPath programPath{};
  PushToTalk* pushToTalk = nullptr;
  UrlOpener* links = nullptr;
  WindowAttention* windowAttention = nullptr;  // the main window's, which is the one that calls
  WindowShell* windowShell = nullptr;
};

using Handler = Reply (*)(const Arguments&, CommandContext&);

struct Command {
  std::string_view name;
  Runs runs;
  std::vector<Key> keys;
  Handler run;
};

// Every command the host offers to the UI.
const std::vector<Command>& hostCommands();

// Decodes `json` by the keys `command` takes, or gives the refusal; extra keys are ignored.
Result<Arguments> decodeArguments(std::string_view command, const std::vector<Key>& keys,
                                  const nlohmann::json& json);

using Task = std::function<void()>;
using Answer = std::function<void(const Reply&)>;

struct Executors {
  std::function<void(Task)> worker;
  std::function<void(Task)> mainThread;
};

// Looks commands up by exact name, decodes their arguments and runs them where they belong.
class Dispatcher {
 public:
  Dispatcher(std::vector<Command> commands, CommandContext& context, Executors executors);

  // Calls `answer` exactly once: with the command's reply, or with the bridge's refusal.
  void dispatch(std::string_view name, std::string_view argumentsJson, Answer answer) const;

 private:
  std::vector<Command> commands_;
  CommandContext& context_;
  Executors executors_;
};

}  // namespace quib

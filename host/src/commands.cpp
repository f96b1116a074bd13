/*
 * Defines the commands the UI can call and the path each call takes. Dispatcher::dispatch finds
 * the command by name, parses and decodes its arguments, then hands a task to the worker or main
 * thread executor; the task runs the handler and passes its reply to the answer callback. Handlers
 * are thin: they reach the rest of the host through the shared CommandContext and turn its results
 * into JSON or an error. Refusals before the task is made are answered at once, on the calling
 * thread.
 */
#include "commands.h"

#include <algorithm>
#include <exception>

#include "links.h"
#include "push_to_talk.h"
#include "updates.h"
#include "vault.h"
#include "window_attention.h"

namespace quib {

namespace {

// Listed for the main thread, as exitProgram may be called only there.
Reply quit(const Arguments&, CommandContext& context) {
  context.exitProgram();
  return nlohmann::json(nullptr);
}

Reply readSavedSession(const Arguments&, CommandContext& context) {
  auto token = readSessionToken(context.sessionCredential);
  if (!token) return token.error();
  // No saved token is a normal result and becomes JSON null; only a failed read is an error.
  return token.value() ? nlohmann::json(*token.value()) : nlohmann::json(nullptr);
}

Reply saveSession(const Arguments& arguments, CommandContext& context) {
  // The optional is handed on as it is, so a null or absent token reaches the store routine as an
  // empty optional.
  auto saved = writeSessionToken(context.sessionCredential, arguments.token);
  if (!saved) return saved.error();
  return nlohmann::json(nullptr);
}

Reply checkForUpdate(const Arguments&, CommandContext& context) {
  auto checked = context.updates.check();
  if (!checked) return checked.error();
  switch (checked->status) {
    case UpdateCheck::Status::off:
      return nlohmann::json{{"status", "off"}};
    case UpdateCheck::Status::upToDate:
      return nlohmann::json{{"status", "up-to-date"}};
    case UpdateCheck::Status::ready:
      return nlohmann::json{{"status", "ready"}, {"version", checked->version}};
  }
  // Reached only if the status is none of the three above.
  return Error{"the update check gave no answer"};
}

Reply installUpdate(const Arguments&, CommandContext& context) {
  auto installed = context.updates.install();
  if (!installed) return installed.error();
  return nlohmann::json(nullptr);
}

// Success without a value becomes JSON null, so the page can tell it from an error by the reply
// alone.
Reply done(const Result<void>& result) {
  if (!result) return result.error();
  return nlohmann::json(nullptr);
}

Reply bindPushToTalk(const Arguments& arguments, CommandContext& context) {
  // The pointers in the context start out null and are set when their parts exist, so a handler
  // has to test them before use.
  if (!context.pushToTalk) return Error{"push-to-talk is not running"};
  return done(context.pushToTalk->bind(arguments.binding));
}

Reply openExternalLink(const Arguments& arguments, CommandContext& context) {
  if (!context.links) return Error{"the default browser could not be started"};
  return done(openLink(*context.links, arguments.url));
}

Reply askForAttention(const Arguments&, CommandContext& context) {
  if (!context.windowAttention) return Error{"the window is gone"};
  return done(requestAttention(*context.windowAttention, context.attention));
}

Reply endAttention(const Arguments&, CommandContext& context) {
  // Ending a request needs the shell as well as the attention part, while asking for attention
  // needs only the latter.
  if (!context.windowAttention || !context.windowShell) return Error{"the window is gone"};
  return done(stopAttention(*context.windowAttention, *context.windowShell, context.attention));
}

Reply readStartAtLogin(const Arguments&, CommandContext& context) {
  if (!context.startup) return Error{"start at log-in is not available"};
  auto on = context.startup->isOn();
  if (!on) return on.error();
  return nlohmann::json(on.value());
}

Reply changeStartAtLogin(const Arguments& arguments, CommandContext& context) {
  if (!context.startup) return Error{"start at log-in is not available"};
  auto changed = setStartAtLogin(*context.startup, arguments.on, context.programPath);
  if (!changed) return changed.error();
  return nlohmann::json(nullptr);
}

// Both the lookup in the JSON and the error texts use these names, so a message always names the
// key that was looked for.
std::string_view keyName(Key key) {
  switch (key) {
    case Key::token:
      return "token";
    case Key::binding:
      return "binding";
    case Key::on:
      return "on";
    case Key::url:
      return "url";
  }
  return "";
}

std::string quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// For example: the argument "on" of set_start_with_windows must be a boolean.
std::string wrongType(std::string_view command, Key key, std::string_view expected) {
  return "the argument " + quoted(keyName(key)) + " of " + std::string(command) + " must be " +
         std::string(expected);
}

std::string missing(std::string_view command, Key key) {
  return "the argument " + quoted(keyName(key)) + " of " + std::string(command) + " is missing";
}

// A command that throws answers with what it threw, so the caller always hears back.
Reply runCaught(Handler run, const Arguments& arguments, CommandContext& context) {
  try {
    return run(arguments, context);
  } catch (const std::exception& error) {
    return Error{error.what()};
  } catch (...) {
    return Error{"the command failed"};
  }
}

}  // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. The handlers that touch the window or end the program are marked for the main
// thread.
const std::vector<Command>& hostCommands() {
  // One line per command: name, where it runs, the argument keys it takes, what it does.
  static const std::vector<Command> commands = {
      {"read_session_token", Runs::worker, {}, readSavedSession},
      {"write_session_token", Runs::worker, {Key::token}, saveSession},
      {"check_for_update", Runs::worker, {}, checkForUpdate},
      {"install_update", Runs::worker, {}, installUpdate},
      {"open_link", Runs::worker, {Key::url}, openExternalLink},
      {"bind_push_to_talk", Runs::worker, {Key::binding}, bindPushToTalk},
      {"request_attention", Runs::mainThread, {}, askForAttention},
      {"stop_attention", Runs::mainThread, {}, endAttention},
      {"starts_with_windows", Runs::worker, {}, readStartAtLogin},
      {"set_start_with_windows", Runs::worker, {Key::on}, changeStartAtLogin},
      {"quit", Runs::mainThread, {}, quit},
  };
  return commands;
}

// Walks the declared keys in order and stops at the first bad one, so a caller hears of one
// problem at a time. Keys that are not declared keep their defaults in Arguments.
Result<Arguments> decodeArguments(std::string_view command, const std::vector<Key>& keys,
                                  const nlohmann::json& json) {
  if (!json.is_object()) {
    return Error{"the arguments of " + std::string(command) + " must be a JSON object"};
  }
  Arguments arguments;
  for (Key key : keys) {
    auto found = json.find(keyName(key));
    bool present = found != json.end();
    switch (key) {
      case Key::token:
      case Key::binding: {
        std::optional<std::string>& slot = key == Key::token ? arguments.token : arguments.binding;
        // The break leaves the switch, not the loop: the slot stays empty and the next key is
        // decoded. Absent and null mean the same for these two keys.
        if (!present || found->is_null()) break;
        if (!found->is_string()) return Error{wrongType(command, key, "a string or null")};
        slot = found->get<std::string>();
        break;
      }
      case Key::on:
        // No default stands in for a missing flag, and null counts as present but of the wrong
        // type.
        if (!present) return Error{missing(command, key)};
        if (!found->is_boolean()) return Error{wrongType(command, key, "a boolean")};
        arguments.on = found->get<bool>();
        break;
      case Key::url:
        if (!present) return Error{missing(command, key)};
        // Only the type is checked here; an empty string passes on to the handler.
        if (!found->is_string()) return Error{wrongType(command, key, "a string")};
        arguments.url = found->get<std::string>();
        break;
    }
  }
  return arguments;
}

// The context is kept by reference and also used by tasks that run later, so it must outlive both
// the dispatcher and its pending tasks.
Dispatcher::Dispatcher(std::vector<Command> commands, CommandContext& context, Executors executors)
    : commands_(std::move(commands)), context_(context), executors_(std::move(executors)) {}

void Dispatcher::dispatch(std::string_view name, std::string_view argumentsJson,
                          Answer answer) const {
  auto command = std::find_if(commands_.begin(), commands_.end(),
                              [&](const Command& c) { return c.name == name; });
  if (command == commands_.end()) {
    answer(Error{quoted(name) + " is not a command of this host"});
    return;
  }
  // Empty text stands for no arguments and becomes {}, which suits commands that take none. The
  // last argument of parse turns exceptions off, so bad JSON comes back as a discarded value.
  nlohmann::json json = argumentsJson.empty()
                            ? nlohmann::json::object()
                            : nlohmann::json::parse(argumentsJson, nullptr, false);
  if (json.is_discarded()) {
    answer(Error{"the arguments of " + std::string(name) + " are not valid JSON"});
    return;
  }
  // Decoding before the task is queued means a handler only ever sees arguments of the right
  // types.
  Result<Arguments> decoded = decodeArguments(name, command->keys, json);
  if (!decoded) {
    answer(decoded.error());
    return;
  }
  // The handler and the context are taken out into locals so that the task captures neither `this`
  // nor a pointer into commands_.
  Handler run = command->run;
  CommandContext& context = context_;
  // The arguments and the callback move into the task, so neither may be used in this function
  // after this point.
  Task task = [run, &context, arguments = std::move(decoded.value()), answer = std::move(answer)] {
    answer(runCaught(run, arguments, context));
  };
  if (command->runs == Runs::worker) {
    executors_.worker(std::move(task));
  } else {
    executors_.mainThread(std::move(task));
  }
}

}  // namespace quib

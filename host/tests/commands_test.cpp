/*
 * Follows a named command and its JSON text from decoding to the single reply. Two tests call the
 * argument decoder directly, one drives a Dispatcher over a small fixture of commands, and the
 * rest use the host's own command list. The dispatching tests build a Recorder per case: it owns
 * fakes for the credential store and the start-at-login entry, lends them to the commands through
 * its context, and supplies executors that log which one was chosen and run the task on the
 * calling thread. The reply is therefore already recorded when dispatch returns and is checked
 * without waiting.
 */
#include "commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "attention.h"
#include "updates.h"
#include "vault.h"

namespace quib {
namespace {

using nlohmann::json;

// One call of the decoder: the keys the command takes, the JSON text and the exact error expected.
// The text passes through json::parse first, so it has to be well formed here; malformed text is a
// case of the Dispatch test, where the dispatcher does the parsing.
struct DecodeCase {
  std::vector<Key> keys;
  std::string arguments;
  std::string error;  // empty: decodes
};

// Keeps an absent key, a null and a wrong type apart. on and url must be present and not null;
// token may be absent or null, yet 42 or false is refused rather than read as no token. Nothing is
// converted, so the string "true" and the number 1 are no booleans. Keys the command does not take
// are ignored. The object check comes before the key check: the bare string "on" with on required
// gives the object error, not the missing-key one.
TEST(ArgumentDecoding, RefusesWrongTypesAndMissingRequiredKeys) {
  const std::vector<DecodeCase> cases = {
      {{Key::on}, R"({"on":true})", ""},
      {{Key::on}, R"({"on":false,"extra":[1]})", ""},
      {{Key::on}, R"({})", R"(the argument "on" of cmd is missing)"},
      {{Key::on}, R"({"on":null})", R"(the argument "on" of cmd must be a boolean)"},
      {{Key::on}, R"({"on":"true"})", R"(the argument "on" of cmd must be a boolean)"},
      {{Key::on}, R"({"on":1})", R"(the argument "on" of cmd must be a boolean)"},
      {{Key::url}, R"({"url":"https://quib.example"})", ""},
      {{Key::url}, R"({})", R"(the argument "url" of cmd is missing)"},
      {{Key::url}, R"({"url":null})", R"(the argument "url" of cmd must be a string)"},
      {{Key::url}, R"({"url":["https://a"]})", R"(the argument "url" of cmd must be a string)"},
      {{Key::token}, R"({"token":"abc"})", ""},
      {{Key::token}, R"({"token":null})", ""},
      {{Key::token}, R"({})", ""},
      {{Key::token}, R"({"token":42})", R"(the argument "token" of cmd must be a string or null)"},
      {{Key::token},
       R"({"token":false})",
       R"(the argument "token" of cmd must be a string or null)"},
      {{Key::binding}, R"({"binding":"KeyV"})", ""},
      {{Key::binding},
       R"({"binding":{}})",
       R"(the argument "binding" of cmd must be a string or null)"},
      {{}, R"({"anything":1})", ""},
      {{}, R"([])", "the arguments of cmd must be a JSON object"},
      {{}, R"(null)", "the arguments of cmd must be a JSON object"},
      {{Key::on}, R"("on")", "the arguments of cmd must be a JSON object"},
  };
  for (const DecodeCase& c : cases) {
    Result<Arguments> decoded = decodeArguments("cmd", c.keys, json::parse(c.arguments));
    if (c.error.empty()) {
      // The streamed operands are evaluated only when the expectation fails, so error() is read
      // only when there is an error.
      EXPECT_TRUE(decoded) << c.arguments << ": " << decoded.error().message;
    } else {
      EXPECT_FALSE(decoded) << c.arguments;
      // EXPECT_FALSE lets the test go on, so this guard keeps error() from being read on a result
      // that decoded against expectation.
      if (!decoded) {
        EXPECT_EQ(decoded.error().message, c.error) << c.arguments;
      }
    }
  }
}

// Values arrive typed, and a null string becomes an empty optional rather than an empty string.
TEST(ArgumentDecoding, CarriesTheValues) {
  auto decoded =
      decodeArguments("cmd", {Key::token, Key::binding, Key::on, Key::url},
                      json::parse(R"({"token":"t","binding":null,"on":true,"url":"u"})"));
  // ASSERT leaves the test on failure, because the lines below read through the result.
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->token, "t");
  EXPECT_EQ(decoded->binding, std::nullopt);
  EXPECT_TRUE(decoded->on);
  EXPECT_EQ(decoded->url, "u");

  // A key the command does not take is never read, whatever its type.
  auto ignored = decodeArguments("cmd", {}, json::parse(R"({"token":5})"));
  ASSERT_TRUE(ignored);
  EXPECT_EQ(ignored->token, std::nullopt);
}

// The session credential in memory; every call fails while `failure` is set.
class MemoryStore final : public CredentialStore {
 public:
  // An empty optional means nothing is stored, which differs from a stored empty string. Tests set
  // it before a run and read it afterwards to see what a command left behind.
  std::optional<std::string> saved;
  std::optional<Error> failure;

  Result<std::optional<std::string>> read() override {
    if (failure) return *failure;
    return saved;
  }
  Result<void> write(std::string_view bytes) override {
    // Checked before saved is touched, so a failed write keeps the old credential; the failing
    // case below expects abc to survive.
    if (failure) return *failure;
    // A string_view does not own its bytes, so they are copied into a string the store keeps.
    saved = std::string(bytes);
    return {};
  }
  Result<bool> remove() override {
    if (failure) return *failure;
    // Taken before the reset, after which it would always be false. Removing when nothing is
    // stored is a success that answers false.
    bool removed = saved.has_value();
    saved.reset();
    return removed;
  }
};

// The start-at-log-in entry as a flag, recording the calls it gets; each call fails with the
// failure set for it.
class RecordingStartup final : public StartupEntry {
 public:
  bool on = false;
  // Entries are added before the failure check, so a failed call is listed too. turnOn carries its
  // path in the entry, so comparing this list checks order and argument together.
  std::vector<std::string> calls;
  std::optional<Error> readFailure, onFailure, offFailure;

  Result<bool> isOn() override {
    calls.emplace_back("isOn");
    if (readFailure) return *readFailure;
    return on;
  }
  Result<void> turnOn(std::string_view programPath) override {
    calls.push_back("turnOn " + std::string(programPath));
    if (onFailure) return *onFailure;
    // Reached only when no failure is set, so a refused turnOn leaves the flag as it was.
    on = true;
    return {};
  }
  Result<void> turnOff() override {
    calls.emplace_back("turnOff");
    if (offFailure) return *offFailure;
    on = false;
    return {};
  }
};

// Runs commands inline but records where each one was sent.
struct Recorder {
  // One entry per task, added before the task runs, so a command that throws still shows where it
  // ran. A call refused before running adds nothing.
  std::vector<std::string> ranOn;
  std::vector<Reply> answers;
  Attention attention;
  MemoryStore credential;
  Updates updates{std::nullopt, std::cerr};
  RecordingStartup startup;
  // The space in the path must reach turnOn unchanged and without added quotes. The context's
  // callback reads this field when it is called, so a case can still put an error here after the
  // Recorder is built.
  Result<std::string> programPath = std::string("/opt/Quib Beta/quib");
  int exits = 0;
  // Declared last because it is built from the members above it, and members are initialised in
  // declaration order. The lambdas and the pointer to startup refer to this very object, so a
  // Recorder must not be copied or moved: the copy's context would still act on the original.
  CommandContext context{attention,
                         credential,
                         updates,
                         [this] { ++exits; },
                         &startup,
                         [this] {
                           // Logged in the same list as the startup calls, so a case can tell that
                           // the path was looked up before turnOn, or not at all.
                           startup.calls.emplace_back("programPath");
                           return programPath;
                         }};

  // Each executor finishes the task before it returns, so the recorded state needs no lock. The
  // closures hold a pointer to this Recorder, which must outlive the dispatcher that receives
  // them; the tests declare it first for that order of destruction.
  Executors executors() {
    return {[this](const Task& task) {
              ranOn.emplace_back("worker");
              task();
            },
            [this](const Task& task) {
              ranOn.emplace_back("main");
              task();
            }};
  }
  Answer answer() {
    // Appends rather than overwrites, so a call answered twice shows up as two entries.
    return [this](const Reply& reply) { answers.push_back(reply); };
  }
};

Reply echoOn(const Arguments& arguments, CommandContext&) {
  return json(arguments.on);
}
Reply echoToken(const Arguments& arguments, CommandContext&) {
  // Both branches need one type, so null is wrapped as json too. An absent token and a null one
  // thus give the same reply.
  return arguments.token ? json(*arguments.token) : json(nullptr);
}
Reply refuses(const Arguments&, CommandContext&) {
  return Error{"no update is ready"};
}
Reply throws(const Arguments&, CommandContext&) {
  // Leaves the command as an exception, where refuses returns its error as a value. The dispatcher
  // has to catch it and answer with the text of what(), as the explode case expects.
  throw std::runtime_error("the disk is gone");
}

// Gives the dispatcher's rules something to act on without the host's commands. One entry is
// marked for the main thread and three for the worker, so the log shows that the executor follows
// the entry.
const std::vector<Command> fixture = {
    {"set_flag", Runs::worker, {Key::on}, echoOn},
    {"write_token", Runs::worker, {Key::token}, echoToken},
    {"refuse", Runs::mainThread, {}, refuses},
    {"explode", Runs::worker, {}, throws},
};

// Demands one reply whether a command succeeds, returns an error, throws or never starts. Empty
// argument text counts as no arguments, so write_token answers null for it just as for {}. Names
// are matched exactly: a capital letter or a trailing space makes an unknown command.
TEST(Dispatch, AnswersEveryCallExactlyOnce) {
  struct Case {
    std::string name;
    std::string arguments;
    bool ok;
    std::string answer;  // the result as JSON, or the error text
    std::string ranOn;   // empty: refused before running
  };
  const std::vector<Case> cases = {
      {"set_flag", R"({"on":true})", true, "true", "worker"},
      {"write_token", R"({"token":null})", true, "null", "worker"},
      {"write_token", R"({})", true, "null", "worker"},
      {"write_token", "", true, "null", "worker"},
      {"write_token", R"({"token":"s3cret"})", true, R"("s3cret")", "worker"},
      {"refuse", "{}", false, "no update is ready", "main"},
      {"explode", "{}", false, "the disk is gone", "worker"},
      {"set_flag", R"({"on":"yes"})", false, R"(the argument "on" of set_flag must be a boolean)",
       ""},
      {"set_flag", R"({"on":tru)", false, "the arguments of set_flag are not valid JSON", ""},
      {"Set_Flag", R"({"on":true})", false, R"("Set_Flag" is not a command of this host)", ""},
      {"set_flag ", R"({"on":true})", false, R"("set_flag " is not a command of this host)", ""},
      {"get_platform_theme", "{}", false, R"("get_platform_theme" is not a command of this host)",
       ""},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    Dispatcher dispatcher(fixture, recorder.context, recorder.executors());
    dispatcher.dispatch(c.name, c.arguments, recorder.answer());
    // Asserted because front() on an empty vector is undefined.
    ASSERT_EQ(recorder.answers.size(), 1u) << c.name << " " << c.arguments;
    const Reply& reply = recorder.answers.front();
    EXPECT_EQ(reply.ok(), c.ok) << c.name << " " << c.arguments;
    // dump() turns the result back into JSON text, so a string keeps its quotes: the token s3cret
    // is compared with them, and a null as the word null.
    EXPECT_EQ(reply ? reply.value().dump() : reply.error().message, c.answer)
        << c.name << " " << c.arguments;
    // An empty ranOn stands for an empty log, not for a log holding one empty string. A call
    // refused for its name or its arguments must reach neither executor.
    EXPECT_EQ(recorder.ranOn,
              c.ranOn.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.ranOn})
        << c.name;
  }
}

TEST(HostCommands, OnlyBuiltCommandsAreRegisteredEachOnce) {
  std::vector<std::string> names;
  for (const Command& command : hostCommands()) names.emplace_back(command.name);
  std::vector<std::string> unique = names;
  // std::unique drops only neighbouring repeats, hence the sort, done on a copy. It returns the
  // old end when nothing was dropped; a second quit would make it return an earlier iterator and
  // fail the test.
  std::sort(unique.begin(), unique.end());
  EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end())
      << "a name is registered twice";
  EXPECT_NE(std::find(names.begin(), names.end(), "quit"), names.end());
}

// Exiting goes through the context's callback, which here only counts, so the process lives on and
// the reply can be checked.
TEST(HostCommands, QuitExitsOnTheWindowThreadAndAnswersNull) {
  Recorder recorder;
  Dispatcher dispatcher(hostCommands(), recorder.context, recorder.executors());
  dispatcher.dispatch("quit", "{}", recorder.answer());
  EXPECT_EQ(recorder.exits, 1);
  EXPECT_EQ(recorder.ranOn, std::vector<std::string>{"main"});
  ASSERT_EQ(recorder.answers.size(), 1u);
  EXPECT_TRUE(recorder.answers[0].ok());
  EXPECT_TRUE(recorder.answers[0].value().is_null());
}

// The steps of a case share one Recorder, so a token written by one step is what the next one
// reads.
TEST(HostCommands, SessionTokenCommandsReachTheRegisteredStoreOnAWorker) {
  struct Step {
    std::string name;
    std::string arguments;
    std::string answer;  // the result as JSON, or the error text
    // What the store must hold after the step. It shows that reading changes nothing and that a
    // failed write loses nothing.
    std::optional<std::string> saved;
  };
  struct Case {
    const char* name;
    std::optional<std::string> saved;
    std::optional<Error> failure;
    std::vector<Step> steps;
  };
  // The code is appended to the text as eight hex digits, so the answers below end in
  // (0x80070005). In the start-at-login test, 13 becomes (0x0000000D).
  const Error denied = systemError("Access is denied.", 0x80070005);
  const std::vector<Case> cases = {
      {"save, read back, clear with null",
       std::nullopt,
       std::nullopt,
       {{"read_session_token", "{}", "null", std::nullopt},
        {"write_session_token", R"({"token":"s\u00e9same"})", "null", "s\xC3\xA9same"},
        {"read_session_token", "{}", "\"s\xC3\xA9same\"", "s\xC3\xA9same"},
        {"write_session_token", R"({"token":null})", "null", std::nullopt},
        {"read_session_token", "", "null", std::nullopt}}},
      {"an absent token clears too",
       "abc",
       std::nullopt,
       {{"write_session_token", "{}", "null", std::nullopt}}},
      {"what is no token reads as null",
       "tok\xFF",
       std::nullopt,
       {{"read_session_token", "{}", "null", "tok\xFF"}}},
      {"the store's failure is the answer",
       "abc",
       denied,
       {{"read_session_token", "{}", "Access is denied. (0x80070005)", "abc"},
        {"write_session_token", R"({"token":"new"})", "Access is denied. (0x80070005)", "abc"},
        {"write_session_token", R"({"token":null})", "Access is denied. (0x80070005)", "abc"}}},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    // Takes effect although the context already exists, because the context refers to this store
    // and not to a copy.
    recorder.credential.saved = c.saved;
    recorder.credential.failure = c.failure;
    Dispatcher dispatcher(hostCommands(), recorder.context, recorder.executors());
    for (const Step& step : c.steps) {
      // The logs are emptied for each step but the store is not. Without this the second step
      // would find two answers and fail the size check.
      recorder.answers.clear();
      recorder.ranOn.clear();
      dispatcher.dispatch(step.name, step.arguments, recorder.answer());
      ASSERT_EQ(recorder.answers.size(), 1u) << c.name << ": " << step.name;
      const Reply& reply = recorder.answers.front();
      EXPECT_EQ(reply ? reply.value().dump() : reply.error().message, step.answer)
          << c.name << ": " << step.name << " " << step.arguments;
      EXPECT_EQ(recorder.credential.saved, step.saved) << c.name << ": " << step.name;
      EXPECT_EQ(recorder.ranOn, std::vector<std::string>{"worker"}) << c.name;
    }
  }
}

// The expected calls are the whole ordered list, so they also show what was left alone: turning
// off must not ask for the path, and a failed path lookup must not reach turnOn.
TEST(HostCommands, StartAtLoginCommandsReachTheEntryOnAWorker) {
  struct Case {
    const char* name;
    std::string command;
    std::string arguments;
    // Prepares the Recorder before the call. The lambdas that use denied capture it by reference,
    // so they may only run while this test's locals exist.
    std::function<void(Recorder&)> arrange;
    std::string answer;  // the result as JSON, or the error text
    std::vector<std::string> calls;
  };
  const Error denied = systemError("Permission denied", 13);
  const std::vector<Case> cases = {
      {"read off", "starts_with_windows", "{}", [](Recorder&) {}, "false", {"isOn"}},
      {"read on",
       "starts_with_windows",
       "{}",
       [](Recorder& r) { r.startup.on = true; },
       "true",
       {"isOn"}},
      {"a failed read is the answer",
       "starts_with_windows",
       "{}",
       [&](Recorder& r) { r.startup.readFailure = denied; },
       "Permission denied (0x0000000D)",
       {"isOn"}},
      {"on writes the running program's path",
       "set_start_with_windows",
       R"({"on":true})",
       [](Recorder&) {},
       "null",
       {"programPath", "turnOn /opt/Quib Beta/quib"}},
      {"no path, no entry",
       "set_start_with_windows",
       R"({"on":true})",
       [&](Recorder& r) { r.programPath = Error{"No such file or directory (0x00000002)"}; },
       "No such file or directory (0x00000002)",
       {"programPath"}},
      {"a failed write is the answer",
       "set_start_with_windows",
       R"({"on":true})",
       [&](Recorder& r) { r.startup.onFailure = denied; },
       "Permission denied (0x0000000D)",
       {"programPath", "turnOn /opt/Quib Beta/quib"}},
      {"off needs no path",
       "set_start_with_windows",
       R"({"on":false})",
       [](Recorder& r) { r.startup.on = true; },
       "null",
       {"turnOff"}},
      {"a failed removal is the answer",
       "set_start_with_windows",
       R"({"on":false})",
       [&](Recorder& r) { r.startup.offFailure = denied; },
       "Permission denied (0x0000000D)",
       {"turnOff"}},
      {"a missing on is refused before the entry is touched",
       "set_start_with_windows",
       "{}",
       [](Recorder&) {},
       R"(the argument "on" of set_start_with_windows is missing)",
       {}},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    // Has to come before dispatch, which runs the command at once.
    c.arrange(recorder);
    Dispatcher dispatcher(hostCommands(), recorder.context, recorder.executors());
    dispatcher.dispatch(c.command, c.arguments, recorder.answer());
    ASSERT_EQ(recorder.answers.size(), 1u) << c.name;
    const Reply& reply = recorder.answers.front();
    EXPECT_EQ(reply ? reply.value().dump() : reply.error().message, c.answer) << c.name;
    EXPECT_EQ(recorder.startup.calls, c.calls) << c.name;
    // A case without calls is refused while its arguments are decoded, so no executor is logged
    // and the comparison with worker would fail.
    if (!c.calls.empty()) {
      EXPECT_EQ(recorder.ranOn, std::vector<std::string>{"worker"}) << c.name;
    }
  }
}

}  // namespace
}  // namespace quib

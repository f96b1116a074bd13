#include "commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attention.h"

namespace quib {
namespace {

using nlohmann::json;

struct DecodeCase {
  std::vector<Key> keys;
  std::string arguments;
  std::string error;  // empty: decodes
};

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
    DecodedArguments decoded = decodeArguments("cmd", c.keys, json::parse(c.arguments));
    if (c.error.empty()) {
      EXPECT_TRUE(decoded.arguments) << c.arguments << ": " << decoded.error;
    } else {
      EXPECT_FALSE(decoded.arguments) << c.arguments;
      EXPECT_EQ(decoded.error, c.error) << c.arguments;
    }
  }
}

TEST(ArgumentDecoding, CarriesTheValues) {
  auto decoded =
      decodeArguments("cmd", {Key::token, Key::binding, Key::on, Key::url},
                      json::parse(R"({"token":"t","binding":null,"on":true,"url":"u"})"));
  ASSERT_TRUE(decoded.arguments);
  EXPECT_EQ(decoded.arguments->token, "t");
  EXPECT_EQ(decoded.arguments->binding, std::nullopt);
  EXPECT_TRUE(decoded.arguments->on);
  EXPECT_EQ(decoded.arguments->url, "u");

  // A key the command does not take is never read, whatever its type.
  auto ignored = decodeArguments("cmd", {}, json::parse(R"({"token":5})"));
  ASSERT_TRUE(ignored.arguments);
  EXPECT_EQ(ignored.arguments->token, std::nullopt);
}

// Runs commands inline but records where each one was sent.
struct Recorder {
  std::vector<std::string> ranOn;
  std::vector<Reply> answers;
  Attention attention;
  int exits = 0;
  CommandContext context{attention, [this] { ++exits; }};

  Executors executors() {
    return {[this](Task task) {
              ranOn.push_back("worker");
              task();
            },
            [this](Task task) {
              ranOn.push_back("main");
              task();
            }};
  }
  Answer answer() {
    return [this](const Reply& reply) { answers.push_back(reply); };
  }
};

Reply echoOn(const Arguments& arguments, CommandContext&) {
  return Reply::result(arguments.on);
}
Reply echoToken(const Arguments& arguments, CommandContext&) {
  return Reply::result(arguments.token ? json(*arguments.token) : json(nullptr));
}
Reply refuses(const Arguments&, CommandContext&) {
  return Reply::failure("no update is ready");
}
Reply throws(const Arguments&, CommandContext&) {
  throw std::runtime_error("the disk is gone");
}

const std::vector<Command> fixture = {
    {"set_flag", Runs::worker, {Key::on}, echoOn},
    {"write_token", Runs::worker, {Key::token}, echoToken},
    {"refuse", Runs::mainThread, {}, refuses},
    {"explode", Runs::worker, {}, throws},
};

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
    ASSERT_EQ(recorder.answers.size(), 1u) << c.name << " " << c.arguments;
    const Reply& reply = recorder.answers.front();
    EXPECT_EQ(reply.ok, c.ok) << c.name << " " << c.arguments;
    EXPECT_EQ(reply.ok ? reply.value.dump() : reply.error, c.answer)
        << c.name << " " << c.arguments;
    EXPECT_EQ(recorder.ranOn,
              c.ranOn.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.ranOn})
        << c.name;
  }
}

TEST(HostCommands, OnlyBuiltCommandsAreRegisteredEachOnce) {
  std::vector<std::string> names;
  for (const Command& command : hostCommands()) names.emplace_back(command.name);
  std::vector<std::string> unique = names;
  std::sort(unique.begin(), unique.end());
  EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end())
      << "a name is registered twice";
  EXPECT_NE(std::find(names.begin(), names.end(), "quit"), names.end());
}

TEST(HostCommands, QuitExitsOnTheWindowThreadAndAnswersNull) {
  Recorder recorder;
  Dispatcher dispatcher(hostCommands(), recorder.context, recorder.executors());
  dispatcher.dispatch("quit", "{}", recorder.answer());
  EXPECT_EQ(recorder.exits, 1);
  EXPECT_EQ(recorder.ranOn, std::vector<std::string>{"main"});
  ASSERT_EQ(recorder.answers.size(), 1u);
  EXPECT_TRUE(recorder.answers[0].ok);
  EXPECT_TRUE(recorder.answers[0].value.is_null());
}

}  // namespace
}  // namespace quib

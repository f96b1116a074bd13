/*
 * Checks the way between Beast's HTTP messages and the server's own types: a request coming in, an
 * answer held in memory going out, and an answer streamed from a file, each built by hand and
 * converted without a socket.
 */
#include "net/message_conversion.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quib::net {
namespace {

TEST(ToRequest, SplitsTheTargetAndJoinsRepeatedHeaders) {
  BeastRequest message{bhttp::verb::post, "/api/x%20y?ticket=a&b=c", 11};
  message.insert("Cookie", "a=1");
  message.insert("cookie", "b=2");
  message.insert("X-Tag", "one");
  message.insert("x-tag", "two");
  message.body() = "{}";
  auto request = to_request(message, "10.0.0.9");
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/x%20y");
  EXPECT_EQ(request.query, "ticket=a&b=c");
  // Repeated Cookie lines are joined with "; ", the separator between cookie pairs, other repeated
  // headers with ", "; names match in any letter case.
  EXPECT_EQ(request.header("cookie"), "a=1; b=2");
  EXPECT_EQ(request.header("x-tag"), "one, two");
  EXPECT_EQ(request.body, "{}");
  EXPECT_EQ(request.peer, "10.0.0.9");
}

TEST(ToMessage, SizesTheBodyButKeepsTheLengthAHeadAnswerNamed) {
  http::Response response;
  response.status = 201;
  response.body = "hello";
  response.set_header("X-One", "1");
  auto get = to_message(response, 11, true, false);
  EXPECT_EQ(get.result_int(), 201);
  EXPECT_EQ(get[bhttp::field::content_length], "5");
  EXPECT_EQ(get["X-One"], "1");
  EXPECT_TRUE(get.keep_alive());

  http::Response head;
  head.set_header("Content-Length", "379000");
  // The body is empty, so a length taken from it would be 0 and the one already set would be lost.
  EXPECT_EQ(to_message(head, 11, false, true)[bhttp::field::content_length], "379000");
}

TEST(ToFileMessage, StreamsTheNamedFileOrSaysItCannot) {
  auto path = std::filesystem::temp_directory_path() / "quib-file-message-test.js";
  std::ofstream(path) << "console.log(1);";
  http::Response response;
  response.file = path.string();
  response.set_header("Content-Type", "text/javascript");
  auto message = to_file_message(response, 11, true);
  ASSERT_TRUE(message);
  // The script written above is 15 bytes long, and the length comes from the file, as
  // response.body is empty.
  EXPECT_EQ((*message)[bhttp::field::content_length], "15");
  EXPECT_EQ((*message)[bhttp::field::content_type], "text/javascript");
  std::filesystem::remove(path);
  EXPECT_FALSE(to_file_message(response, 11, true));
}

}  // namespace
}  // namespace quib::net

/*
 * Checks which request paths stay inside the static root, how a file or the client document is
 * answered, and how the policy header follows from the configuration. Requests go straight to
 * serve over a small folder in the temp directory, and body_of reads the file a response names.
 */
#include "app/static_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quib::app {
namespace {

// What the network layer would stream: the named file.
std::string body_of(const http::Response& response) {
  std::ifstream in(response.file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SafeRelativePath, RefusesEveryWayOut) {
  // An empty string is an accepted path, the root itself; a refusal is nullopt. Escapes count as
  // what they decode to, so /%2e%2e/x is refused like /../x.
  EXPECT_EQ(safe_relative_path("/"), "");
  EXPECT_EQ(safe_relative_path("/assets//main.js"), "assets/main.js");
  EXPECT_EQ(safe_relative_path("/a%20b.txt"), "a b.txt");
  for (const char* path : {"/../etc/passwd", "/a/../../b", "/%2e%2e/x", "/assets/..%2fx", "/./x",
                           "/a%5c..%5cb", "/a%00.js", "/%zz", "relative", ""})
    EXPECT_EQ(safe_relative_path(path), std::nullopt) << path;
}

TEST(StaticFiles, ServesFilesAndTheDocumentForClientRoutes) {
  auto root = std::filesystem::temp_directory_path() / "quib-static-test";
  std::filesystem::create_directories(root / "assets");
  std::ofstream(root / "index.html") << "<!doctype html>";
  std::ofstream(root / "assets" / "main.js") << "ok";
  std::error_code ignored;
  // With the error code overload, a link that cannot be made, such as one left by an earlier run,
  // does not throw.
  std::filesystem::create_directory_symlink("/etc", root / "outside", ignored);
  StaticFiles files(root.string(), "default-src 'self'");
  auto get = [&](std::string path, std::string accept = "*/*", std::string method = "GET") {
    http::Request request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.headers["accept"] = std::move(accept);
    return files.serve(request);
  };
  auto asset = get("/assets/main.js");
  EXPECT_EQ(asset.status, 200);
  EXPECT_EQ(body_of(asset), "ok");
  EXPECT_EQ(asset.body, "");  // streamed from the file, never copied per request
  auto head = get("/assets/main.js", "*/*", "HEAD");
  EXPECT_EQ(head.file, "");
  // HEAD names no file to measure, so the length must come from the header: 2 bytes for "ok".
  EXPECT_EQ(*head.find_header("Content-Length"), "2");
  EXPECT_EQ(*asset.find_header("Content-Type"), "text/javascript; charset=utf-8");
  auto route = get("/channels/abc");
  EXPECT_EQ(route.status, 200);
  EXPECT_EQ(*route.find_header("Content-Security-Policy"), "default-src 'self'");
  EXPECT_EQ(get("/assets/missing.js").status, 404);
  // A link out of the folder is not followed: the path is a client route like any other.
  EXPECT_EQ(body_of(get("/outside/passwd")), "<!doctype html>");
  // Unlike /outside/passwd this name has an extension, and like missing.js it gets 404 instead of
  // the document.
  EXPECT_EQ(get("/outside/ld.so.conf").status, 404);
  // remove_all deletes the link itself and does not descend into /etc.
  std::filesystem::remove_all(root);
}

TEST(ContentSecurityPolicy, NamesTheSocketAndTheMediaServer) {
  Config config;
  config.public_origin = "https://chat.example";
  config.livekit_url = "wss://media.example/rtc";
  auto policy = content_security_policy(config);
  // The https origin is listed as wss for the socket. The media URL loses its /rtc path and
  // appears under both wss and https.
  EXPECT_NE(policy.find(
                "connect-src 'self' wss://chat.example wss://media.example https://media.example;"),
            std::string::npos);
  EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval'"), std::string::npos);
}

}  // namespace
}  // namespace quib::app

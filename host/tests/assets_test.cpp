/*
 * Checks how a request path is matched to an asset, which content type it gets, how the asset is
 * served and what the content security policy says. Table compresses sample files with Brotli; the
 * shared `site` table feeds the lookup tests, which compare only the path of the entry found, and
 * the main serving test, which compares decompressed bodies. The policy tests need no table: they
 * call withPolicy and contentSecurityPolicy directly and compare whole strings, so a change in
 * directive order or spacing fails them too.
 */
#include "assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace quib {
namespace {

// A small asset table built the way the generator builds it: Brotli-compressed bytes by path.
class Table {
 public:
  // Each entry records the compressed length and the original length, and points at bytes this
  // table owns, so the table has to outlive its entries.
  Table(std::initializer_list<std::pair<std::string, std::string>> files) {
    for (const auto& [path, content] : files) {
      paths_.push_back(path);
      std::string compressed(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
      std::size_t size = compressed.size();
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                            content.size(), reinterpret_cast<const uint8_t*>(content.data()), &size,
                            reinterpret_cast<uint8_t*>(compressed.data()));
      // `size` went into the encoder as the room available and came out as the length written;
      // cutting the string to it drops the unused tail.
      compressed.resize(size);
      bytes_.push_back(std::move(compressed));
      // The pointer is taken from the stored string, not from `compressed`: a short string keeps
      // its characters inside the object, so an address taken before the move would not follow
      // them.
      entries_.push_back({paths_.back(),
                          reinterpret_cast<const unsigned char*>(bytes_.back().data()),
                          bytes_.back().size(), content.size()});
    }
  }
  AssetTable table() const { return entries_; }

 private:
  // A deque leaves its elements in place when it grows at the end. In a vector, growth would move
  // the strings and leave earlier entries pointing at old storage.
  std::deque<std::string> paths_;
  std::deque<std::string> bytes_;
  std::vector<AssetEntry> entries_;
};

const Table site{
    {"/index.html", "<!doctype html><html><head><title>Quib</title></head><body></body></html>"},
    {"/privacy.html", "<html><head></head><body>privacy</body></html>"},
    {"/docs/index.html", "<html><head></head><body>docs</body></html>"},
    {"/assets/main-1a2b.js", "console.log(1)"},
    {"/icon.svg", "<svg/>"},
};

// A miss becomes the text "(none)", so a failed comparison prints something readable instead of
// dereferencing null.
std::string found(std::string_view path) {
  const AssetEntry* entry = findAsset(site.table(), path);
  return entry ? std::string(entry->path) : "(none)";
}

// The cases fix the order of attempts. "/privacy" has no entry of its own and gets
// "/privacy.html"; "/docs" has neither and gets "/docs/index.html"; "/channels/x/text/y" matches
// nothing and gets the app page. A missing script gets the app page as well, not a failure.
TEST(AssetLookup, TriesPathThenHtmlThenIndexThenTheAppPage) {
  struct Case {
    std::string_view request;
    std::string_view entry;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"/assets/main-1a2b.js", "/assets/main-1a2b.js"},
           {"/icon.svg", "/icon.svg"},
           {"/privacy", "/privacy.html"},
           {"/docs", "/docs/index.html"},
           {"/docs/", "/docs/index.html"},
           {"/", "/index.html"},
           {"", "/index.html"},
           {"/channels/x/text/y", "/index.html"},
           {"/assets/missing.js", "/index.html"},
       }) {
    EXPECT_EQ(found(c.request), c.entry) << "request " << c.request;
  }
}

// Paths are compared as they stand: no percent-decoding, case folding, query removal or slash
// merging. Any of these would let "/ICON.SVG" or "/icon.svg?x=1" reach the icon instead of the app
// page.
TEST(AssetLookup, OddPathsOnlyEverFindTableEntries) {
  for (std::string_view request :
       {"/../index.html", "/assets/../../etc/passwd", "/..%2Fetc%2Fpasswd",
        "/assets%2Fmain-1a2b.js", "//icon.svg", "/icon.svg/", "/ICON.SVG", "\\icon.svg",
        "/icon.svg?x=1", "/privacy.html.html"}) {
    EXPECT_EQ(found(request), "/index.html") << "request " << request;
  }
  // The length is given because the text holds a NUL: 9 characters, the NUL and 3 more make 13.
  // Without it the string would end at "/icon.svg", which does have an entry.
  std::string withNul("/icon.svg\0.js", 13);
  EXPECT_EQ(found(withNul), "/index.html");
  EXPECT_EQ(found(std::string("/privacy\0", 9)), "/index.html");
}

// The last attempt needs "/index.html" in the table; without that entry the lookup ends in null.
TEST(AssetLookup, ATableWithoutAppPageFindsNothingForUnknownPaths) {
  Table bare{{"/icon.svg", "<svg/>"}};
  EXPECT_EQ(findAsset(bare.table(), "/nothing"), nullptr);
  EXPECT_NE(findAsset(bare.table(), "/icon.svg"), nullptr);
}

// Only a dot in the last path segment counts: "/assets.js/readme" has one in its directory name
// and still gets the fallback type.
TEST(ContentTypes, FollowTheFileType) {
  struct Case {
    std::string_view path;
    std::string_view type;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"/index.html", "text/html"},
           {"/assets/index-BhBtpBbh.js", "text/javascript"},
           {"/assets/worker.mjs", "text/javascript"},
           {"/assets/index-x.css", "text/css"},
           {"/assets/rnnoise-1.wasm", "application/wasm"},
           {"/icon.svg", "image/svg+xml"},
           {"/licenses/rnnoise.txt", "text/plain"},
           {"/assets/inter-latin-wght-normal-abc.woff2", "font/woff2"},
           {"/assets/no-extension", "application/octet-stream"},
           {"/assets.js/readme", "application/octet-stream"},
       }) {
    EXPECT_EQ(contentTypeFor(c.path), c.type) << c.path;
  }
}

// The policy tag must precede everything else in the head, since a browser does not apply a meta
// policy to content that comes before it.
TEST(Serving, DecompressesEntriesAndPutsThePolicyFirstInTheHeadOfPages) {
  auto page = serveAsset(site.table(), "/channels/x/text/y", "default-src 'self'");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->contentType, "text/html");
  EXPECT_EQ(page->body,
            "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" "
            "content=\"default-src 'self'\"><title>Quib</title></head><body></body></html>");

  // The same policy is passed in, but a script's body must come back unchanged.
  auto script = serveAsset(site.table(), "/assets/main-1a2b.js", "default-src 'self'");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->contentType, "text/javascript");
  EXPECT_EQ(script->body, "console.log(1)");
}

// "/" does find the entry, so the refusal comes from bytes that do not decompress, not from the
// lookup.
TEST(Serving, ACorruptEntryIsNotServed) {
  const unsigned char garbage[] = {1, 2, 3, 4};
  const AssetEntry entries[] = {{"/index.html", garbage, sizeof garbage, 10}};
  EXPECT_FALSE(serveAsset(entries, "/", "x"));
}

// An '@' in the expected text marks where the tag belongs: after the head tag, else after the html
// tag, else at the very start. `<header>` must not be taken for `<head>`.
TEST(PolicyPlacement, GoesRightAfterTheHeadTagWhateverItsForm) {
  struct Case {
    std::string_view html;
    std::string_view expected;
  };
  // The policy passed below is `a & "b"`; its quotes are escaped because they would otherwise end
  // the content attribute.
  const std::string meta =
      R"(<meta http-equiv="Content-Security-Policy" content="a &amp; &quot;b&quot;">)";
  for (const Case& c : std::initializer_list<Case>{
           {"<html><HEAD lang=en><title>t</title></HEAD></html>",
            "<html><HEAD lang=en>@<title>t</title></HEAD></html>"},
           {"<html><header></header><head></head></html>",
            "<html><header></header><head>@</head></html>"},
           {"<!doctype html><html lang=\"en\"><body></body></html>",
            "<!doctype html><html lang=\"en\">@<body></body></html>"},
           {"<p>bare</p>", "@<p>bare</p>"},
       }) {
    std::string expected(c.expected);
    // Every expected text needs its '@': without one, find gives npos and replace throws.
    expected.replace(expected.find('@'), 1, meta);
    EXPECT_EQ(withPolicy(c.html, "a & \"b\""), expected) << c.html;
  }
}

BuildSettings settingsWith(std::string service, std::string media) {
  BuildSettings settings;
  settings.serviceOrigin = std::move(service);
  settings.mediaOrigin = std::move(media);
  return settings;
}

// Each origin yields an https and a wss form whichever scheme it was given in, and the port stays.
// Images are admitted from the service only.
TEST(Policy, NamesTheServiceAndMediaHosts) {
  EXPECT_EQ(contentSecurityPolicy(
                settingsWith("https://api.quib.example", "wss://media.quib.example:7443"),
                "'sha256-abc='"),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-abc='; "
            "connect-src 'self' https://api.quib.example wss://api.quib.example "
            "https://media.quib.example:7443 wss://media.quib.example:7443; "
            "img-src 'self' data: https://api.quib.example; style-src 'self' 'unsafe-inline'; "
            "object-src 'none'; base-uri 'none'; form-action 'none'");
}

// A loopback origin adds the http and ws forms after the secure ones, so two origins give eight
// sources. An empty script hash adds nothing to script-src.
TEST(Policy, AdmitsThePlainFormsOfLoopbackPeers) {
  EXPECT_EQ(
      contentSecurityPolicy(settingsWith("http://127.0.0.1:8787", "ws://localhost:7880"), ""),
      "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; "
      "connect-src 'self' https://127.0.0.1:8787 wss://127.0.0.1:8787 http://127.0.0.1:8787 "
      "ws://127.0.0.1:8787 https://localhost:7880 wss://localhost:7880 http://localhost:7880 "
      "ws://localhost:7880; img-src 'self' data: https://127.0.0.1:8787 http://127.0.0.1:8787; "
      "style-src 'self' 'unsafe-inline'; "
      "object-src 'none'; base-uri 'none'; form-action 'none'");
}

// The service origin loses its path and gets no plain form, as its host is not loopback. The media
// origin is dropped whole, so its "; script-src *" cannot become a directive.
TEST(Policy, PlainFormsOnlyForLoopbackAndNothingForMalformedOrigins) {
  std::string policy = contentSecurityPolicy(
      settingsWith("http://chat.example/api", "wss://m.example; script-src *"), "");
  EXPECT_EQ(policy,
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; "
            "connect-src 'self' https://chat.example wss://chat.example; "
            "img-src 'self' data: https://chat.example; style-src 'self' 'unsafe-inline'; "
            "object-src 'none'; base-uri 'none'; form-action 'none'");
}

}  // namespace
}  // namespace quib

/*
 * Answers requests for the UI files built into the program: a path is matched to a table entry,
 * its Brotli bytes are expanded, and an HTML page gets the content security policy written into
 * it. serveAsset drives this through findAsset, decompress, contentTypeFor and withPolicy, in that
 * order. The policy text is built apart from that, by contentSecurityPolicy from the build's
 * origins, and handed in by the caller. No state is kept between calls, so each request
 * decompresses its entry again.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace quib {

namespace {

// A linear search in which the first match wins. The pointer leads into the table's own storage,
// so it is valid only as long as that is.
const AssetEntry* exactEntry(AssetTable table, std::string_view path) {
  auto found = std::find_if(table.begin(), table.end(),
                            [&](const AssetEntry& entry) { return entry.path == path; });
  return found == table.end() ? nullptr : &*found;
}

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

struct Origin {
  std::string scheme;
  std::string hostAndPort;
  std::string host;
};

std::optional<Origin> parseOrigin(std::string_view origin) {
  auto separator = origin.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  Origin parsed;
  parsed.scheme = std::string(origin.substr(0, separator));
  std::string_view rest = origin.substr(separator + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (rest.empty()) return std::nullopt;
  // Only characters of a host and port; anything else would change the policy's meaning.
  for (char c : rest) {
    if (!std::isalnum(static_cast<unsigned char>(c)) &&
        std::string_view(".-:[]").find(c) == std::string_view::npos) {
      return std::nullopt;
    }
  }
  parsed.hostAndPort = std::string(rest);
  // A bracketed IPv6 address has colons of its own, so its host ends at the bracket: "[::1]:8080"
  // gives "[::1]", where cutting at the first colon would leave "[".
  if (rest.front() == '[') {
    parsed.host = std::string(rest.substr(0, rest.find(']') + 1));
  } else {
    parsed.host = std::string(rest.substr(0, rest.find(':')));
  }
  return parsed;
}

bool isLoopback(std::string_view host) {
  return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

// https and wss on the origin's host; loopback hosts (the local development peers) also by
// http and ws.
std::string secureAndLoopbackSources(std::string_view origin, bool withSockets) {
  // An origin that does not parse, such as an empty one, adds no source, and the policy stays well
  // formed.
  auto parsed = parseOrigin(origin);
  if (!parsed) return {};
  std::string sources = " https://" + parsed->hostAndPort;
  if (withSockets) sources += " wss://" + parsed->hostAndPort;
  if (isLoopback(parsed->host)) {
    sources += " http://" + parsed->hostAndPort;
    if (withSockets) sources += " ws://" + parsed->hostAndPort;
  }
  return sources;
}

// Covers just what matters inside a double-quoted attribute; the single quotes of 'self' pass
// through unchanged.
std::string attributeEscaped(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '&') {
      escaped += "&amp;";
    } else if (c == '"') {
      escaped += "&quot;";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// The position just after the opening tag `name` (case-insensitive), or npos.
std::size_t afterOpeningTag(std::string_view html, std::string_view name) {
  // Only the text's letters are lowered for the comparison, so `name` must be given in lower case.
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    std::size_t end = at + 1 + name.size();
    // Any later '<' would leave even less room for the name, so the search can end here.
    if (end > html.size()) return std::string_view::npos;
    bool same = std::equal(name.begin(), name.end(), html.begin() + at + 1, [](char a, char b) {
      return a == std::tolower(static_cast<unsigned char>(b));
    });
    if (!same) continue;
    // The name must end here, or "head" would also match "<header>".
    if (end < html.size() && html[end] != '>' &&
        !std::isspace(static_cast<unsigned char>(html[end]))) {
      continue;
    }
    std::size_t close = html.find('>', end);
    return close == std::string_view::npos ? std::string_view::npos : close + 1;
  }
  return std::string_view::npos;
}

}  // namespace

const AssetEntry* findAsset(AssetTable table, std::string_view path) {
  std::string candidate(path);
  if (auto entry = exactEntry(table, candidate)) return entry;
  if (auto entry = exactEntry(table, candidate + ".html")) return entry;
  // "/help" tries "/help/index.html"; "/help/" already ends in a slash and gets no second one.
  if (auto entry =
          exactEntry(table, candidate + (endsWith(candidate, "/") ? "" : "/") + "index.html")) {
    return entry;
  }
  // Unknown paths fall back to the main page, so the result is null only when the table has no
  // "/index.html".
  return exactEntry(table, "/index.html");
}

std::string_view contentTypeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".wasm", "application/wasm"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".webmanifest", "application/manifest+json"},
  }};
  // Without a slash, find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole path.
  std::string_view name = path.substr(path.find_last_of('/') + 1);
  for (const auto& [extension, type] : types) {
    if (endsWith(name, extension)) return type;
  }
  return "application/octet-stream";
}

std::optional<std::string> decompress(const AssetEntry& entry) {
  std::string bytes(entry.size, '\0');
  // Goes in as the room available and comes back as the number of bytes written, so a shorter
  // result than recorded is caught below.
  std::size_t size = bytes.size();
  auto status = BrotliDecoderDecompress(entry.compressedSize, entry.compressed, &size,
                                        reinterpret_cast<std::uint8_t*>(bytes.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || size != entry.size) return std::nullopt;
  return bytes;
}

std::string contentSecurityPolicy(const BuildSettings& settings, std::string_view scriptSources) {
  // The bridge travels over the webview's own channel transport, not the network, so it needs
  // no connect-src entry.
  std::string script = "script-src 'self' 'wasm-unsafe-eval'";
  if (!scriptSources.empty()) script += " " + std::string(scriptSources);
  // Images get the service origin without socket sources, and the media origin is allowed for
  // connections only.
  return "default-src 'self'; " + script + "; connect-src 'self'" +
         secureAndLoopbackSources(settings.serviceOrigin, true) +
         secureAndLoopbackSources(settings.mediaOrigin, true) +
         "; img-src 'self' data:" + secureAndLoopbackSources(settings.serviceOrigin, false) +
         "; style-src 'self' 'unsafe-inline'; object-src 'none'; base-uri 'none'; form-action "
         "'none'";
}

std::string withPolicy(std::string_view html, std::string_view policy) {
  std::string meta = R"(<meta http-equiv="Content-Security-Policy" content=")" +
                     attributeEscaped(policy) + R"(">)";
  std::size_t at = afterOpeningTag(html, "head");
  if (at == std::string_view::npos) {
    // No head: the parser opens one for a meta that comes before any content.
    at = afterOpeningTag(html, "html");
    // The meta goes after the doctype, because a tag before it would put the page into quirks
    // mode.
    if (at == std::string_view::npos) at = afterOpeningTag(html, "!doctype");
    if (at == std::string_view::npos) at = 0;
  }
  std::string page(html.substr(0, at));
  page += meta;
  page += html.substr(at);
  return page;
}

std::optional<ServedAsset> serveAsset(AssetTable table, std::string_view path,
                                      std::string_view policy) {
  const AssetEntry* entry = findAsset(table, path);
  if (!entry) return std::nullopt;
  auto bytes = decompress(*entry);
  if (!bytes) return std::nullopt;
  // Judged by the entry found, not the request: "/help" has no extension, but its entry
  // "/help.html" does and so receives the policy.
  std::string_view type = contentTypeFor(entry->path);
  if (type == "text/html") bytes = withPolicy(*bytes, policy);
  return ServedAsset{std::string(type), std::move(*bytes)};
}

}  // namespace quib

#include "links.h"

#include <QString>
#include <QUrl>

namespace quib {

namespace {

// What a browser does to an address before it parses it (the WHATWG URL rules): spaces and
// controls around it go, tabs and line breaks inside it go, and a backslash before the query
// separates path segments as a slash does. The host then names the same place as the page's link.
QString asBrowsersRead(std::string_view url) {
  std::string kept;
  kept.reserve(url.size());
  for (char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') kept.push_back(c);
  }
  const auto isSpaceOrControl = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  std::size_t begin = 0;
  std::size_t end = kept.size();
  while (begin < end && isSpaceOrControl(kept[begin])) ++begin;
  while (end > begin && isSpaceOrControl(kept[end - 1])) --end;
  kept = kept.substr(begin, end - begin);
  const std::size_t pathEnd = kept.find_first_of("?#");
  for (std::size_t i = 0; i < kept.size() && i < pathEnd; ++i) {
    if (kept[i] == '\\') kept[i] = '/';
  }
  return QString::fromStdString(kept);
}

}  // namespace

Result<std::string> webAddress(std::string_view url) {
  const Error refused{"only http and https addresses can be opened"};
  // Tolerant, as browsers are: characters outside RFC 3986 ("|", "^", "{", a "%" without two hex
  // digits) are percent-encoded below instead of refusing the address.
  QUrl parsed(asBrowsersRead(url), QUrl::TolerantMode);
  if (!parsed.isValid() || parsed.isRelative()) return refused;
  // The parsed scheme is lower case, whatever the address wrote.
  const QString scheme = parsed.scheme();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return refused;
  // Web addresses always name a host ("http:example" is no address a browser can open as such).
  if (parsed.host().isEmpty()) return refused;
  if (parsed.path().isEmpty()) parsed.setPath(QStringLiteral("/"));
  // The system's opener takes a strict URI, so every character outside it goes percent-encoded.
  return parsed.toString(QUrl::FullyEncoded).toStdString();
}

Result<void> openLink(UrlOpener& opener, std::string_view url) {
  Result<std::string> address = webAddress(url);
  if (!address) return address.error();
  if (!opener.open(address.value())) return Error{"the default browser could not be started"};
  return {};
}

}  // namespace quib

#include "links.h"

#include <QString>
#include <QUrl>

namespace quib {

Result<std::string> webAddress(std::string_view url) {
  const Error refused{"only http and https addresses can be opened"};
  QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.isRelative()) return refused;
  // The parsed scheme is lower case, whatever the address wrote.
  const QString scheme = parsed.scheme();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return refused;
  // Web addresses always name a host ("http:example" is no address a browser can open as such).
  if (parsed.host().isEmpty()) return refused;
  if (parsed.path().isEmpty()) parsed.setPath(QStringLiteral("/"));
  return parsed.toString(QUrl::FullyEncoded).toStdString();
}

Result<void> openLink(UrlOpener& opener, std::string_view url) {
  Result<std::string> address = webAddress(url);
  if (!address) return address.error();
  if (!opener.open(address.value())) return Error{"the default browser could not be started"};
  return {};
}

}  // namespace quib

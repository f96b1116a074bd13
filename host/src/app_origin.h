#pragma once

#include <QUrl>

namespace quib {

// The origin the built-in UI is served from: quib://app.
inline constexpr const char* kAppScheme = "quib";
inline constexpr const char* kAppHost = "app";

inline bool isAppOrigin(const QUrl& url) {
  return url.scheme() == QLatin1String(kAppScheme) && url.host() == QLatin1String(kAppHost);
}

inline QUrl appUrl(const QString& path) {
  QUrl url;
  url.setScheme(QLatin1String(kAppScheme));
  url.setHost(QLatin1String(kAppHost));
  url.setPath(path);
  return url;
}

}  // namespace quib

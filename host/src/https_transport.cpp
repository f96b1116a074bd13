/*
 * Makes a blocking GET by running a local event loop until the reply finishes or a timer aborts
 * it. A bad address or an unreadable authority file is refused before anything is sent. Manager,
 * loop and timer are built anew for a call, so calls share only the two constructor settings.
 */
#include "https_transport.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <memory>

namespace quib {

HttpsTransport::HttpsTransport(std::string userAgent, QString extraAuthorityFile)
    : userAgent_(std::move(userAgent)), extraAuthorityFile_(std::move(extraAuthorityFile)) {}

Result<HttpAnswer> HttpsTransport::get(const std::string& url, std::string_view accept,
                                       std::chrono::seconds timeLimit) {
  QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  if (!address.isValid() || address.scheme() != QLatin1String("https")) {
    return Error{url + " is not an https address"};
  }
  QNetworkRequest request(address);
  request.setRawHeader("Accept", QByteArray(accept.data(), static_cast<qsizetype>(accept.size())));
  request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(userAgent_));
  // Redirects may not leave https.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  if (!extraAuthorityFile_.isEmpty()) {
    QList<QSslCertificate> authorities = QSslCertificate::fromPath(extraAuthorityFile_);
    if (authorities.isEmpty()) {
      return Error{"no certificate authority was read from " + extraAuthorityFile_.toStdString()};
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(authorities);
    request.setSslConfiguration(tls);
  }

  QNetworkAccessManager network;
  QEventLoop loop;
  // Declared after `network` so that it is destroyed first: the manager is the reply's parent and
  // would otherwise delete it a second time.
  std::unique_ptr<QNetworkReply> reply(network.get(request));
  bool timedOut = false;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    // Aborting makes the reply emit finished, and that signal is what ends the loop.
    reply->abort();
  });
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  limit.start(timeLimit);
  // A reply that has already finished may have emitted its signal, and the loop would then wait
  // for a quit that never comes.
  if (!reply->isFinished()) loop.exec();

  // Tested before the status, since an aborted reply may already carry a 200 with only part of its
  // body.
  if (timedOut) {
    return Error{"the request to " + url + " took longer than " +
                 std::to_string(timeLimit.count()) + " seconds"};
  }
  // Zero when no HTTP response arrived. A 404 sets error() too but is returned with its body; a
  // refused connection has status 0 and becomes an Error.
  int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // An answer with an HTTP status is the endpoint's answer, whatever Qt makes of it.
  if (reply->error() != QNetworkReply::NoError && status == 0) {
    return Error{reply->errorString().toStdString()};
  }
  QByteArray body = reply->readAll();
  return HttpAnswer{status, std::string(body.constData(), static_cast<std::size_t>(body.size()))};
}

}  // namespace quib

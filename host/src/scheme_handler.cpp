/*
 * Serves GET requests for the application's own origin from the asset table and refuses others.
 * registerScheme() has to run first; the engine then calls requestStarted() for a request, which
 * ends in one fail() or one reply().
 */
#include "scheme_handler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "app_origin.h"

namespace quib {

SchemeHandler::SchemeHandler(AssetTable table, std::string policy, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), table_(table), policy_(std::move(policy)) {}

void SchemeHandler::registerScheme() {
  QWebEngineUrlScheme scheme(kAppScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure, so that the page may capture the microphone; CORS-enabled, so that module scripts load.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void SchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (!isAppOrigin(url) || job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  // The path is decoded before the lookup, so "%20" reaches the table as a space.
  auto asset = serveAsset(table_, url.path(QUrl::FullyDecoded).toStdString(), policy_);
  if (!asset) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The job is the buffer's parent, so the body outlives this method and is deleted with the job.
  auto* body = new QBuffer(job);
  body->setData(QByteArray::fromStdString(asset->body));
  body->open(QIODevice::ReadOnly);
  job->reply(QByteArray::fromStdString(asset->contentType), body);
}

}  // namespace quib

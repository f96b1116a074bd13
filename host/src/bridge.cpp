/*
 * Carries commands from the web page to the dispatcher and sends answers and events back as
 * signals. The page calls attach before events can reach it, and invoke for each command; answers
 * return through a queued call that first checks whether the page that asked is still there. A
 * load start or the end of the render process resets that state through detach. The remaining
 * functions build the script to inject and the hash that lets the policy admit it.
 */
#include "bridge.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QPointer>
#include <QWebEnginePage>

#include "app_origin.h"

namespace quib {

namespace {

std::string toJson(const nlohmann::json& value) {
  // Invalid UTF-8 is replaced, because the default handler would throw; -1 keeps the JSON on one
  // line.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A resource that cannot be opened gives an empty string, which bridgeScriptSource takes as a
// failure.
QString resourceText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

}  // namespace

Bridge::Bridge(const Dispatcher& dispatcher, QWebEnginePage& page)
    : dispatcher_(dispatcher), page_(page) {
  connect(&page, &QWebEnginePage::loadStarted, this, &Bridge::detach);
  connect(&page, &QWebEnginePage::renderProcessTerminated, this, &Bridge::detach);
}

// Raising the generation makes answers still under way for the old page fail their comparison in
// invoke.
void Bridge::detach() {
  attached_ = false;
  ++generation_;
}

void Bridge::attach() {
  if (isAppOrigin(page_.url())) attached_ = true;
}

void Bridge::invoke(int request, const QString& name, const QString& arguments) {
  if (!isAppOrigin(page_.url())) {
    emit answered(request, false, QStringLiteral("the host serves only the app's own pages"));
    return;
  }
  // The pointer turns null if the bridge is destroyed before the answer comes.
  QPointer<Bridge> self(this);
  unsigned generation = generation_;
  dispatcher_.dispatch(
      name.toStdString(), arguments.toStdString(), [self, generation, request](const Reply& reply) {
        // The text is made here because the queued call runs after this callback has returned,
        // when `reply` may no longer exist.
        QString text =
            QString::fromStdString(reply ? toJson(reply.value()) : reply.error().message);
        // Answers come from worker threads too; the signal leaves the window thread. A worker
        // that finishes while the program ends has nobody left to answer.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [self, generation, request, ok = reply.ok(), text] {
              // Checked inside the queued call, so generation_ is read on the application's thread
              // and as late as possible.
              if (self && self->generation_ == generation) {
                emit self->answered(request, ok, text);
              }
            },
            Qt::QueuedConnection);
      });
}

Result<void> Bridge::emitEvent(const QString& name, const nlohmann::json& payload) {
  if (!attached_) return Error{"no page is connected to the host"};
  emit emitted(name, QString::fromStdString(toJson(payload)));
  return {};
}

QString bridgeScriptSource(const BuildSettings& settings, std::string_view platform,
                           std::string_view pushToTalkReach) {
  nlohmann::json info = {
      {"platform", platform},
      {"pushToTalkReach", pushToTalkReach},
      {"version", settings.version},
      {"serviceOrigin", settings.serviceOrigin},
      {"mediaOrigin", settings.mediaOrigin},
  };
  QString channel = resourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  QString bridge = resourceText(QStringLiteral(":/quib/bridge.js"));
  // Half a bridge is of no use, so one missing resource empties the whole script.
  if (channel.isEmpty() || bridge.isEmpty()) return {};
  // The wrapping function lets both scripts see hostInfo without making it a global of the page.
  return QStringLiteral("(function () {\n\"use strict\";\nconst hostInfo = ") +
         QString::fromStdString(toJson(info)) + QStringLiteral(";\n") + channel +
         QStringLiteral("\n") + bridge + QStringLiteral("\n})();\n");
}

// The browser hashes the exact text of the script, so changing even a space after this call stops
// it from matching. The single quotes belong to the policy's syntax.
std::string scriptHashSource(const QString& script) {
  QByteArray digest = QCryptographicHash::hash(script.toUtf8(), QCryptographicHash::Sha256);
  return "'sha256-" + digest.toBase64().toStdString() + "'";
}

}  // namespace quib

#pragma once

#include <QObject>
#include <QString>
#include <nlohmann/json.hpp>
#include <string>

#include "build_settings.h"
#include "commands.h"
#include "result.h"

class QWebEnginePage;

namespace quib {

// The host's end of the page bridge: commands come in over the web channel and are answered by
// request id; events go out to the page's listeners. Only pages of the app's own origin are
// served.
class Bridge : public QObject {
  Q_OBJECT

 public:
  Bridge(const Dispatcher& dispatcher, QWebEnginePage& page);

  // Sends an event to every listener of the page; fails when no page is connected.
  Result<void> emitEvent(const QString& name, const nlohmann::json& payload);

  // The page connected its listeners (called by the injected script).
  Q_INVOKABLE void attach();
  Q_INVOKABLE void invoke(int request, const QString& name, const QString& arguments);

 signals:
  void answered(int request, bool ok, const QString& text);
  void emitted(const QString& name, const QString& payload);

 private:
  void detach();

  const Dispatcher& dispatcher_;
  QWebEnginePage& page_;
  bool attached_ = false;
  // Counts page loads, so that an answer for a page that is gone never reaches the next one.
  unsigned generation_ = 0;
};

// The injected script: the presence marker `window.quibHost` with the platform, how far
// push-to-talk hears ("global" or "window") and the build settings, and the functions that invoke
// commands and listen to events.
QString bridgeScriptSource(const BuildSettings& settings, std::string_view platform,
                           std::string_view pushToTalkReach);

// The script-src source that admits `script` by its hash.
std::string scriptHashSource(const QString& script);

}  // namespace quib

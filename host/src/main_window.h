#pragma once

#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <optional>

#include "window_place.h"

namespace quib {

// The app's page: it stays on the app's own origin, opens no windows of its own, and may use the
// microphone and nothing else.
class AppPage : public QWebEnginePage {
  Q_OBJECT

 public:
  AppPage(QWebEngineProfile* profile, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  void decidePermission(const QUrl& origin, Feature feature);
};

// The main window `main`: a system-framed window whose whole client area is the webview.
// Closing it only asks to hide it. It comes back where it was after hiding, and after a restart
// where the last run left it when that is on a screen.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  MainWindow(QWebEngineProfile* profile, WindowPlaceFile placeFile);
  ~MainWindow() override;

  AppPage& page() { return *page_; }

  void setVisible(bool visible) override;

 signals:
  void closeRequested();
  void activated();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // The client area on the screen, without the window manager's frame.
  QRect place() const { return geometry(); }
  void moveTo(const QRect& place);

  QWebEngineView* view_;
  AppPage* page_;
  WindowPlaceFile placeFile_;
  // Where the window was when it was last hidden.
  std::optional<QRect> hiddenAt_;
};

}  // namespace quib

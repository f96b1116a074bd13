#pragma once

#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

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
// Closing it only asks to hide it.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(QWebEngineProfile* profile);
  ~MainWindow() override;

  AppPage& page() { return *page_; }

 signals:
  void closeRequested();
  void activated();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QWebEngineView* view_;
  AppPage* page_;
};

}  // namespace quib

/*
 * Puts the web view into the main window and limits what its page may do. Requests for
 * permissions, file access, protocol handlers, navigation and new windows are answered here in
 * code, without asking the user. The window itself decides nothing about closing or activation: it
 * emits signals, and main.cpp acts on them.
 */
#include "main_window.h"

#include <QCloseEvent>
#include <QVBoxLayout>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>

#include "app_origin.h"

namespace quib {

AppPage::AppPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  connect(this, &QWebEnginePage::featurePermissionRequested, this, &AppPage::decidePermission);
  connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
          [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
          [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
}

void AppPage::decidePermission(const QUrl& origin, Feature feature) {
  // Both conditions must hold: a request for microphone and camera together is another feature, so
  // it is denied even on the app's own origin.
  bool granted = feature == MediaAudioCapture && isAppOrigin(origin);
  setFeaturePermission(origin, feature, granted ? PermissionGrantedByUser : PermissionDeniedByUser);
}

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
  // The bridge belongs to the app's pages; the window never leaves them.
  return !isMainFrame || isAppOrigin(url);
}

QWebEnginePage* AppPage::createWindow(WebWindowType) {
  return nullptr;
}

MainWindow::MainWindow(QWebEngineProfile* profile)
    : view_(new QWebEngineView(this)), page_(new AppPage(profile, view_)) {
  setObjectName(QStringLiteral("main"));
  setWindowTitle(QStringLiteral("Quib"));
  resize(800, 600);
  setMinimumSize(360, 480);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  view_->setPage(page_);
}

// Deleting the page also takes it off the view's list of children, so the view does not delete it
// again.
MainWindow::~MainWindow() {
  // The page goes before the profile it uses.
  delete page_;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window alive; whoever handles closeRequested hides or minimizes
  // it.
  event->ignore();
  emit closeRequested();
}

bool MainWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) emit activated();
  return QWidget::event(event);
}

}  // namespace quib

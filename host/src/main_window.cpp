#include "main_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWindow>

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

MainWindow::MainWindow(QWebEngineProfile* profile, WindowPlaceFile placeFile)
    : view_(new QWebEngineView(this)),
      page_(new AppPage(profile, view_)),
      placeFile_(std::move(placeFile)) {
  setObjectName(QStringLiteral("main"));
  setWindowTitle(QStringLiteral("Quib"));
  resize(800, 600);
  setMinimumSize(360, 480);
  QList<QRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens << screen->availableGeometry();
  if (auto kept = placeFile_.read(); kept && isReachable(*kept, screens)) moveTo(*kept);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  view_->setPage(page_);
}

MainWindow::~MainWindow() {
  if (isVisible()) placeFile_.write(place());
  // The page goes before the profile it uses.
  delete page_;
}

void MainWindow::setVisible(bool visible) {
  // Mapped again, the window would go wherever the window manager puts new windows; a place
  // the program sets itself is kept.
  if (!visible && isVisible()) {
    hiddenAt_ = place();
    placeFile_.write(*hiddenAt_);
  } else if (visible && !isVisible() && hiddenAt_) {
    moveTo(*hiddenAt_);
  }
  QWidget::setVisible(visible);
}

void MainWindow::moveTo(const QRect& place) {
  // The window system's window, once there, takes the place as one the program asked for, which
  // window managers keep; the widget's own move would leave the next mapping to them.
  if (QWindow* native = windowHandle()) {
    native->setGeometry(place);
  } else {
    setGeometry(place);
  }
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

#include "rendering.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

namespace quib {

namespace {

// The X11 platform plugin reads its OpenGL choice from here when it starts.
constexpr char kGlIntegration[] = "QT_XCB_GL_INTEGRATION";

}  // namespace

RendererChoice::RendererChoice(bool drawsInSoftware) {
  if (!drawsInSoftware || qEnvironmentVariableIsSet("QT_QUICK_BACKEND") ||
      qEnvironmentVariableIsSet(kGlIntegration)) {
    return;
  }
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  qputenv(kGlIntegration, "none");
  setEnvironment_ = true;
}

void RendererChoice::applied() {
  if (setEnvironment_) qunsetenv(kGlIntegration);
}

}  // namespace quib

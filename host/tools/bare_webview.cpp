// A bare Qt WebEngine window that loads the UI build from a folder: the yardstick that
// bench/host-start.sh measures the host against. It registers the same scheme so that the page
// runs under the same origin rules, and does nothing else.
//
//   quib_bare_webview UI_DIR

#include <QApplication>
#include <QFile>
#include <QMimeDatabase>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace {

class FolderHandler : public QWebEngineUrlSchemeHandler {
 public:
  explicit FolderHandler(QString folder) : folder_(std::move(folder)) {}

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    QString path = job->requestUrl().path();
    if (path.isEmpty() || path == QLatin1String("/")) path = QStringLiteral("/index.html");
    auto* file = new QFile(folder_ + path, job);
    if (path.contains(QLatin1String("..")) || !file->open(QIODevice::ReadOnly)) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    QByteArray type =
        QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toUtf8();
    if (path.endsWith(QLatin1String(".js"))) type = "text/javascript";
    job->reply(type, file);
  }

 private:
  QString folder_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: quib_bare_webview UI_DIR\n");
    return 2;
  }
  QWebEngineUrlScheme scheme("quib");
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
  QApplication app(argc, argv);
  FolderHandler handler(QString::fromLocal8Bit(argv[1]));
  QWebEngineProfile::defaultProfile()->installUrlSchemeHandler("quib", &handler);
  QWebEngineView view;
  view.resize(800, 600);
  view.load(QUrl(QStringLiteral("quib://app/index.html")));
  view.show();
  return app.exec();
}

/*
 * Hooks a profile's download signal so that a request gets a free name in the user's download
 * folder, is accepted, and is then watched until it finishes. The naming helper calls back here to
 * learn whether a candidate is in use. `log` is captured by reference in both handlers, so it must
 * outlive their connections.
 */
#include "downloads.h"

#include <QDir>
#include <QSet>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <memory>

#include "download_names.h"

namespace quib {

void saveDownloadsToDownloadFolder(QWebEngineProfile& profile, std::ostream& log) {
  // Paths of downloads still being written: taken, although no file may exist there yet.
  auto writing = std::make_shared<QSet<QString>>();
  QObject::connect(
      &profile, &QWebEngineProfile::downloadRequested, &profile,
      [&log, writing](QWebEngineDownloadRequest* download) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (folder.isEmpty() || !QDir().mkpath(folder)) {
          log << "the download was not saved: there is no download folder" << std::endl;
          download->cancel();
          return;
        }
        const QDir dir(folder);
        // With "a.json" on disk and "a (1).json" still being written, both candidates test as
        // taken and the download becomes "a (2).json".
        auto name = downloadFileName(
            download->suggestedFileName().toStdString(), [&](const std::string& candidate) {
              const QString path = dir.filePath(QString::fromStdString(candidate));
              return QFileInfo::exists(path) || writing->contains(path);
            });
        if (!name) {
          log << "the download was not saved: " << name.error().message << std::endl;
          download->cancel();
          return;
        }
        const QString path = dir.filePath(QString::fromStdString(name.value()));
        // Entered before accept(), so a second request for the same name sees it as taken even
        // while no file exists.
        writing->insert(path);
        download->setDownloadDirectory(folder);
        download->setDownloadFileName(QString::fromStdString(name.value()));
        QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged, download,
                         [&log, writing, download, path] {
                           if (!download->isFinished()) return;
                           // Released on success and failure alike: from here on only a file on
                           // disk keeps the name taken.
                           writing->remove(path);
                           if (download->state() != QWebEngineDownloadRequest::DownloadCompleted) {
                             log << "the download was not saved: "
                                 << download->interruptReasonString().toStdString() << std::endl;
                           }
                         });
        download->accept();
      });
}

}  // namespace quib

#pragma once

#include <ostream>

class QWebEngineProfile;

namespace quib {

// Saves every download the page starts (the account data export) into the user's download folder
// under a name that no file there has yet. Failures go to `log`; the page hears nothing more.
void saveDownloadsToDownloadFolder(QWebEngineProfile& profile, std::ostream& log);

}  // namespace quib

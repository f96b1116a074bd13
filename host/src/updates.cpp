/*
 * Runs an update from the first question to the restart. check() fetches the manifest, compares
 * versions, downloads and verifies the installer and keeps it in pending_; install() needs that
 * pending update, verifies it again, stages it and starts it. Both hold lock_ throughout, network
 * requests included, so an install() may wait for a running check: the limits handed to the
 * transport add up to 30 + 600 = 630 seconds.
 */
#include "updates.h"

#include "semantic_version.h"
#include "update_release.h"

namespace quib {

namespace {

bool isHttps(std::string_view url) {
  return url.starts_with("https://") && url.size() > 8;
}

bool succeeded(int status) {
  return status >= 200 && status < 300;
}

}  // namespace

bool updatesConfigured(const UpdateSettings& settings) {
  return !settings.endpoint.empty() && !settings.publicKey.empty();
}

Updates::Updates(std::optional<UpdateFacility> facility, std::ostream& log)
    : facility_(std::move(facility)), log_(log) {}

Result<UpdateCheck> Updates::check() {
  std::lock_guard guard(lock_);
  if (!facility_) return UpdateCheck{UpdateCheck::Status::off, ""};
  Result<UpdateCheck> checked = checkLocked();
  if (!checked) log_ << "failed to check for updates: " << checked.error().message << std::endl;
  return checked;
}

// Expects lock_ to be held and facility_ to be set. An error leaves pending_ as it was, so an
// installer verified earlier can still be installed.
Result<UpdateCheck> Updates::checkLocked() {
  const UpdateSettings& settings = facility_->settings;
  if (!isHttps(settings.endpoint)) {
    return Error{"the update endpoint " + settings.endpoint + " is not an https address"};
  }
  auto answer = facility_->transport->get(settings.endpoint, "application/json", kCheckTimeLimit);
  if (!answer) return answer.error();
  // Must come before the success test: 204 lies within 200 to 299, but has no body to parse.
  if (answer->status == 204) {
    pending_.reset();
    return UpdateCheck{UpdateCheck::Status::upToDate, ""};
  }
  if (!succeeded(answer->status)) {
    log_ << "update endpoint did not respond with a successful status code" << std::endl;
    return Error{"Could not fetch a valid release JSON from the remote"};
  }
  auto release = parseReleaseManifest(answer->body);
  if (!release) {
    log_ << "failed to deserialize update response: " << release.error().message << std::endl;
    return release.error();
  }
  auto current = parseSemanticVersion(settings.currentVersion);
  if (!current) return Error{"this program's version " + settings.currentVersion + " is invalid"};
  // An equal or older release counts as up to date, and a pending installer is dropped because the
  // endpoint no longer offers it.
  if (!(release->semanticVersion > *current)) {
    pending_.reset();
    return UpdateCheck{UpdateCheck::Status::upToDate, ""};
  }
  auto download = selectDownload(release.value(), settings.platformKeys);
  if (!download) return download.error();

  const std::string version = release->semanticVersion.text();
  // The same version is not downloaded again, even if its address or signature in the manifest has
  // changed.
  if (pending_ && pending_->version == version) {
    return UpdateCheck{UpdateCheck::Status::ready, version};
  }
  if (!isHttps(download->url)) {
    return Error{"the installer address " + download->url + " is not an https address"};
  }
  auto installer =
      facility_->transport->get(download->url, "application/octet-stream", kDownloadTimeLimit);
  if (!installer) return installer.error();
  if (!succeeded(installer->status)) {
    return Error{"Download request failed with status: " + std::to_string(installer->status)};
  }
  if (auto verified = verifyInstaller(installer->body, download->signature, settings.publicKey,
                                      release->version);
      !verified) {
    return verified.error();
  }
  // Stored only after verification, replacing any older pending update.
  pending_ = Pending{version, download->url, download->signature, std::move(installer->body)};
  return UpdateCheck{UpdateCheck::Status::ready, version};
}

Result<void> Updates::install() {
  std::lock_guard guard(lock_);
  if (!facility_ || !pending_) return Error{"no update is ready"};
  if (auto verified = verifyInstaller(pending_->bytes, pending_->signature,
                                      facility_->settings.publicKey, pending_->version);
      !verified) {
    return verified;
  }
  auto launch = facility_->installer->stage(pending_->bytes);
  if (!launch) return launch.error();
  // lock_ is still held here. When startAndExit waits for the window thread, that thread must not
  // be blocked in check() or install(), or neither could go on. After a failure pending_ remains,
  // so the install can be tried again without a download.
  return facility_->startAndExit(launch.value());
}

}  // namespace quib

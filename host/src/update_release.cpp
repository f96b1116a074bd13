/*
 * Turns the endpoint's manifest text into a ReleaseManifest, picks the download for a platform and
 * checks the downloaded bytes. The three public functions are separate steps that share no state:
 * the caller passes the chosen download's signature and the announced version on to
 * verifyInstaller. Failures come back as Error values whose texts name the part that was wrong.
 */
#include "update_release.h"

#include <nlohmann/json.hpp>

#include "minisign.h"

namespace quib {

namespace {

using nlohmann::json;

// Reads the url and signature pair from a platform's entry or from the manifest itself; `where`
// begins the error text so that it tells which of them was wrong.
Result<ReleaseDownload> readDownload(const json& entry, const std::string& where) {
  if (!entry.is_object()) return Error{where + " must be an object"};
  auto url = entry.find("url");
  auto signature = entry.find("signature");
  if (url == entry.end() || !url->is_string()) return Error{where + " has no url string"};
  if (signature == entry.end() || !signature->is_string()) {
    return Error{where + " has no signature string"};
  }
  return ReleaseDownload{url->get<std::string>(), signature->get<std::string>()};
}

// A missing key passes, but a key that is present with null is an error, because null is not a
// string.
Result<void> optionalString(const json& manifest, const char* key) {
  auto found = manifest.find(key);
  if (found != manifest.end() && !found->is_string()) {
    return Error{std::string("the manifest's ") + key + " must be a string"};
  }
  return {};
}

// The trusted comment's "version:" field, if it has one.
std::optional<std::string_view> signedVersion(std::string_view comment) {
  // Walks the tab-separated fields. For "timestamp:1", a tab and "version:1.2.3", the first field
  // does not match, the tab is at 11, 12 characters are dropped, and the next field yields
  // "1.2.3". The result is a view into `comment`, which must outlive it.
  constexpr std::string_view prefix = "version:";
  for (;;) {
    std::size_t tab = comment.find('\t');
    std::string_view field = comment.substr(0, tab);
    if (field.starts_with(prefix)) return field.substr(prefix.size());
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

// Text that does not parse equals nothing, not even itself. Build metadata is compared on its own,
// so 1.2.3+a and 1.2.3+b count as different releases.
bool sameVersion(std::string_view a, std::string_view b) {
  auto first = parseSemanticVersion(a);
  auto second = parseSemanticVersion(b);
  return first && second && *first == *second && first->build == second->build;
}

// For the error texts only; the comparison gets the versions unstripped.
std::string stripV(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return std::string(text);
}

}  // namespace

Result<ReleaseManifest> parseReleaseManifest(std::string_view text) {
  // The last argument turns exceptions off, so bad JSON arrives as a discarded value and is
  // answered as an Error.
  json manifest = json::parse(text, nullptr, false);
  if (manifest.is_discarded()) return Error{"the manifest is not valid JSON"};
  if (!manifest.is_object()) return Error{"the manifest must be a JSON object"};
  auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_string()) {
    return Error{"the manifest has no version string"};
  }
  ReleaseManifest release;
  release.version = version->get<std::string>();
  auto semantic = parseSemanticVersion(release.version);
  if (!semantic)
    return Error{"the manifest's version " + release.version + " is no semantic version"};
  release.semanticVersion = *semantic;
  // These two are checked for their type but not kept in the result.
  for (const char* key : {"notes", "pub_date"}) {
    if (auto checked = optionalString(manifest, key); !checked) return checked.error();
  }
  // When platforms is present, a url at the top level is not looked at. One malformed platform
  // entry rejects the whole manifest, even if the entry for this computer is fine. An empty
  // platforms object parses, and selectDownload then finds nothing.
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    if (!platforms->is_object()) return Error{"the manifest's platforms must be an object"};
    for (const auto& [key, entry] : platforms->items()) {
      auto download = readDownload(entry, "the manifest's platform " + key);
      if (!download) return download.error();
      release.downloads.emplace_back(key, std::move(download.value()));
    }
  } else {
    auto download = readDownload(manifest, "the manifest");
    if (!download) return download.error();
    release.downloads.emplace_back("", std::move(download.value()));
  }
  return release;
}

Result<ReleaseDownload> selectDownload(const ReleaseManifest& manifest,
                                       const std::vector<std::string>& platformKeys) {
  // A manifest for one platform only serves whichever platform asks.
  if (manifest.downloads.size() == 1 && manifest.downloads.front().first.empty()) {
    return manifest.downloads.front().second;
  }
  // The caller's keys form the outer loop, so their order decides and not the manifest's: with
  // keys "b", "a" and a manifest listing "a" before "b", the download for "b" is returned.
  for (const std::string& key : platformKeys) {
    for (const auto& [platform, download] : manifest.downloads) {
      if (platform == key) return download;
    }
  }
  std::string tried;
  for (const std::string& key : platformKeys) tried += (tried.empty() ? "" : ", ") + key;
  return Error{"the release has no download for this platform (looked for " + tried + ")"};
}

// Decodes and parses the key before the signature, so a bad key setting is reported first. The
// version is looked at after the signature matched the bytes.
Result<void> verifyInstaller(std::string_view bytes, std::string_view signatureBase64,
                             std::string_view publicKeyBase64, std::string_view announcedVersion) {
  auto keyFile = decodeBase64(publicKeyBase64);
  if (!keyFile) return Error{"the update public key of this build is not valid base64"};
  auto key = parseMinisignPublicKey(keyFile.value());
  if (!key) return key.error();
  auto signatureFile = decodeBase64(signatureBase64);
  if (!signatureFile) {
    return Error{"The update signature \"" + std::string(signatureBase64) +
                 "\" is not valid base64. It must be the contents of the installer's .sig file, "
                 "as a string."};
  }
  auto signature = parseMinisignSignature(signatureFile.value());
  if (!signature) return signature.error();
  if (auto verified = verifyMinisign(key.value(), signature.value(), bytes); !verified)
    return verified;

  auto signedFor = signedVersion(signature->trustedComment);
  if (!signedFor) {
    return Error{
        "The update signature does not specify the version it was signed for, which "
        "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
        "`requireSignedVersion`."};
  }
  // A matching signature shows who signed the bytes, not which release they are. An installer
  // signed for 1.2.0 but announced as 1.3.0 passes the check above and is refused here.
  if (!sameVersion(*signedFor, announcedVersion)) {
    return Error{"The update was signed for version " + stripV(*signedFor) +
                 " but the update endpoint announced version " + stripV(announcedVersion) +
                 ". The endpoint response may have been tampered with to force installing a "
                 "different release."};
  }
  return {};
}

}  // namespace quib

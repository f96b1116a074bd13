#pragma once

// A release as the update endpoint announces it, and the check that an installer's bytes are the
// ones its maker signed for that release.

#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "semantic_version.h"

namespace quib {

struct ReleaseDownload {
  std::string url;
  std::string signature;  // base64 of the installer's minisign signature file
};

struct ReleaseManifest {
  std::string version;  // as announced, a leading "v" allowed
  SemanticVersion semanticVersion;
  // Platform key → download; a manifest without platforms has its one download under "".
  std::vector<std::pair<std::string, ReleaseDownload>> downloads;
};

// Parses the manifest's JSON text; the error is the parse error's text.
Result<ReleaseManifest> parseReleaseManifest(std::string_view json);

// The download of the first key that the manifest has.
Result<ReleaseDownload> selectDownload(const ReleaseManifest& manifest,
                                       const std::vector<std::string>& platformKeys);

// Checks the installer against the signature with the public key setting (base64 of a minisign
// public key file), and that the signature names the announced version.
Result<void> verifyInstaller(std::string_view bytes, std::string_view signatureBase64,
                             std::string_view publicKeyBase64, std::string_view announcedVersion);

}  // namespace quib

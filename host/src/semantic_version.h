#pragma once

// Semantic versions (MAJOR.MINOR.PATCH, an optional pre-release after "-" and build metadata after
// "+"), ordered by precedence as semver.org defines it.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> preRelease;  // dot-separated identifiers; empty for a release
  std::string build;                    // ignored by the order

  // Precedence: build metadata plays no part.
  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const { return std::is_eq(*this <=> other); }

  std::string text() const;
};

// Parses `text` strictly; leading "v" characters are taken off first.
std::optional<SemanticVersion> parseSemanticVersion(std::string_view text);

}  // namespace quib

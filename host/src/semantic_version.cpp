/*
 * Parses, orders and prints semantic versions. The parser cuts the text from the right, build
 * metadata first, then the pre-release, and what is left must be the three core numbers; a part
 * that breaks the rules makes the whole result nullopt. The comparison relies on what the parser
 * has checked, above all that numeric identifiers have no leading zeros.
 */
#include "semantic_version.h"

#include <algorithm>
#include <charconv>

namespace quib {

namespace {

bool isDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isIdentifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part: digits without a leading zero (except "0" itself) that fit 64 bits.
std::optional<std::uint64_t> parseNumber(std::string_view text) {
  if (!isDigits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports a number above 64 bits as an error instead of wrapping, so
  // 18446744073709551616 is refused.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and an empty text gives one empty part. The
// callers depend on this to refuse doubled, leading and trailing separators. The views point into
// the caller's text.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Numeric identifiers sort below alphanumeric ones, numbers by value, others by ASCII.
std::strong_ordering compareIdentifiers(const std::string& a, const std::string& b) {
  bool aNumeric = isDigits(a);
  bool bNumeric = isDigits(b);
  if (aNumeric && bNumeric) {
    // Without leading zeros the longer number is the larger, so "9" sorts below "10" although '9'
    // is above '1' in ASCII. At equal length the text order is the numeric order.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (aNumeric != bNumeric)
    return aNumeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
  if (auto order = major <=> other.major; std::is_neq(order)) return order;
  if (auto order = minor <=> other.minor; std::is_neq(order)) return order;
  if (auto order = patch <=> other.patch; std::is_neq(order)) return order;
  // A release ranks above any of its pre-releases.
  if (preRelease.empty() != other.preRelease.empty()) {
    return preRelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  std::size_t common = std::min(preRelease.size(), other.preRelease.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto order = compareIdentifiers(preRelease[i], other.preRelease[i]); std::is_neq(order)) {
      return order;
    }
  }
  // With all shared identifiers equal, the longer list ranks higher: 1.0.0-alpha is below
  // 1.0.0-alpha.1.
  return preRelease.size() <=> other.preRelease.size();
}

std::string SemanticVersion::text() const {
  std::string text =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < preRelease.size(); ++i) {
    text += (i == 0 ? "-" : ".") + preRelease[i];
  }
  if (!build.empty()) text += "+" + build;
  return text;
}

std::optional<SemanticVersion> parseSemanticVersion(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  SemanticVersion version;
  // Build metadata goes first because it may contain "-": in "1.0.0+a-b" the dash must not start a
  // pre-release.
  if (std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    for (std::string_view part : split(build, '.')) {
      if (!isIdentifier(part)) return std::nullopt;
    }
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first dash separates; later ones belong to the identifiers, so "1.0.0-x-y" has the
  // single identifier "x-y".
  if (std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (std::string_view part : split(text.substr(dash + 1), '.')) {
      // An identifier of digits alone must also be a valid number: "01" is refused, while "0a"
      // passes as alphanumeric.
      if (!isIdentifier(part) || (isDigits(part) && !parseNumber(part))) return std::nullopt;
      version.preRelease.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  std::vector<std::string_view> core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = parseNumber(core[0]);
  auto minor = parseNumber(core[1]);
  auto patch = parseNumber(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace quib

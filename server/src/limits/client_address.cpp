#include "limits/client_address.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace quib::limits {

namespace {

using Bytes = std::array<uint8_t, 16>;
constexpr int kIpv4Offset = 12;  // where an IPv4 address sits in its mapped form

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_mapped_ipv4(const Bytes& bytes) {
  for (int i = 0; i < 10; ++i)
    if (bytes[i] != 0) return false;
  return bytes[10] == 0xff && bytes[11] == 0xff;
}

// An address alone: IPv4, IPv6, or IPv6 in brackets (as some proxies write it).
std::optional<Bytes> parse_address(std::string_view text) {
  text = trimmed(text);
  if (text.size() > 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  std::string copy(text);
  Bytes bytes{};
  in_addr v4{};
  if (inet_pton(AF_INET, copy.c_str(), &v4) == 1) {
    bytes[10] = bytes[11] = 0xff;
    std::memcpy(bytes.data() + kIpv4Offset, &v4, sizeof v4);
    return bytes;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, copy.c_str(), &v6) == 1) {
    std::memcpy(bytes.data(), &v6, sizeof v6);
    return bytes;
  }
  return std::nullopt;
}

// One spelling per address, so that a key never splits in two.
std::string spelled(const Bytes& bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  if (is_mapped_ipv4(bytes))
    inet_ntop(AF_INET, bytes.data() + kIpv4Offset, text, sizeof text);
  else
    inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
  return text;
}

bool contains(const AddressRange& range, const Bytes& address) {
  int bits = range.prefix;
  for (size_t i = 0; bits > 0; ++i, bits -= 8) {
    uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
    if ((range.bytes[i] & mask) != (address[i] & mask)) return false;
  }
  return true;
}

bool trusted(const std::vector<AddressRange>& proxies, const Bytes& address) {
  for (const auto& range : proxies)
    if (contains(range, address)) return true;
  return false;
}

}  // namespace

std::optional<AddressRange> parse_address_range(std::string_view text) {
  text = trimmed(text);
  auto slash = text.find('/');
  auto address = parse_address(text.substr(0, slash));
  if (!address) return std::nullopt;
  AddressRange range{*address, 128};
  if (slash == std::string_view::npos) return range;
  auto digits = text.substr(slash + 1);
  int prefix = -1;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // An IPv4 prefix counts within the mapped form's last 32 bits.
  bool v4 = is_mapped_ipv4(*address) && text.find(':') == std::string_view::npos;
  int most = v4 ? 32 : 128;
  if (prefix < 0 || prefix > most) return std::nullopt;
  range.prefix = v4 ? prefix + kIpv4Offset * 8 : prefix;
  return range;
}

std::string client_address(const std::string& peer, std::string_view forwarded_for,
                           const std::vector<AddressRange>& trusted_proxies) {
  auto hop = parse_address(peer);
  if (!hop) return peer;
  // Walk from the right while the hop that added the entry is trusted; an entry that is no
  // address (or none left) ends the walk at the last hop known.
  while (trusted(trusted_proxies, *hop)) {
    auto comma = forwarded_for.rfind(',');
    auto entry = comma == std::string_view::npos ? forwarded_for : forwarded_for.substr(comma + 1);
    forwarded_for =
        comma == std::string_view::npos ? std::string_view{} : forwarded_for.substr(0, comma);
    auto next = parse_address(entry);
    if (!next) break;
    hop = next;
  }
  return spelled(*hop);
}

}  // namespace quib::limits

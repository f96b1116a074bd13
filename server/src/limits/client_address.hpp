#pragma once
// The address a request counts against in the limits: the connection's peer, or, when the peer
// is a trusted proxy, the right-most address of X-Forwarded-For that no trusted proxy added.
// Entries left of that one are the client's own words and never count.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib::limits {

// An IPv4 or IPv6 address with a prefix length; IPv4 is held as IPv4-mapped IPv6, so both
// spellings of one address match alike.
struct AddressRange {
  std::array<uint8_t, 16> bytes{};
  int prefix = 128;  // leading bits that must match
};

// "192.0.2.7", "10.0.0.0/8", "2001:db8::/32", "::1"; nothing when it is none of these.
std::optional<AddressRange> parse_address_range(std::string_view text);

std::string client_address(const std::string& peer, std::string_view forwarded_for,
                           const std::vector<AddressRange>& trusted_proxies);

}  // namespace quib::limits

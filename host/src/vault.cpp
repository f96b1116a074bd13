#include "vault.h"

#include <cstdio>

namespace quib {

std::string describe(const SystemFailure& failure) {
  char code[16];
  std::snprintf(code, sizeof code, "(0x%08X)", static_cast<unsigned>(failure.code));
  if (failure.description.empty()) return code;
  return failure.description + " " + code;
}

bool is_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    char32_t point;
    char32_t smallest;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, point = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, point = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, point = lead & 0x07, smallest = 0x10000;
    } else {
      return false;
    }
    if (bytes.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::variant<std::optional<std::string>, VaultError> read_session_token(CredentialStore& store) {
  auto answer = store.read();
  if (auto* failure = std::get_if<SystemFailure>(&answer)) return VaultError{describe(*failure)};
  auto* bytes = std::get_if<std::string>(&answer);
  // Something else may have written the item; what is no token reads as none saved.
  if (!bytes || bytes->empty() || !is_utf8(*bytes)) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(*bytes)};
}

std::optional<VaultError> write_session_token(CredentialStore& store,
                                              std::optional<std::string_view> token) {
  if (token) {
    if (auto failure = store.write(*token)) return VaultError{describe(*failure)};
    return std::nullopt;
  }
  auto answer = store.remove();
  if (auto* failure = std::get_if<SystemFailure>(&answer)) return VaultError{describe(*failure)};
  return std::nullopt;
}

}  // namespace quib

#include "vault.h"

#include <cstdio>

namespace quib {

std::string describe(const SystemFailure& failure) {
  char code[16];
  std::snprintf(code, sizeof code, "(0x%08X)", static_cast<unsigned>(failure.code));
  if (failure.description.empty()) return code;
  return failure.description + " " + code;
}

bool isUtf8(std::string_view bytes) {
  // Per lead byte: the sequence length, the lead's payload bits and the smallest code point that
  // needs that length (anything below is an overlong form).
  struct Form {
    unsigned char mask, lead, payload;
    std::size_t length;
    char32_t smallest;
  };
  static constexpr Form kForms[] = {
      {0xE0, 0xC0, 0x1F, 2, 0x80},
      {0xF0, 0xE0, 0x0F, 3, 0x800},
      {0xF8, 0xF0, 0x07, 4, 0x10000},
  };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const Form* form = nullptr;
    for (const Form& candidate : kForms) {
      if ((lead & candidate.mask) == candidate.lead) form = &candidate;
    }
    if (!form || bytes.size() - i < form->length) return false;
    char32_t point = lead & form->payload;
    for (std::size_t k = 1; k < form->length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    if (point < form->smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    i += form->length;
  }
  return true;
}

std::variant<std::optional<std::string>, VaultError> readSessionToken(CredentialStore& store) {
  auto answer = store.read();
  if (auto* failure = std::get_if<SystemFailure>(&answer)) return VaultError{describe(*failure)};
  auto* bytes = std::get_if<std::string>(&answer);
  // Something else may have written the item; what is no token reads as none saved.
  if (!bytes || bytes->empty() || !isUtf8(*bytes)) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(*bytes)};
}

std::optional<VaultError> writeSessionToken(CredentialStore& store,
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

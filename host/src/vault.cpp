#include "vault.h"

namespace quib {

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

Result<std::optional<std::string>> readSessionToken(CredentialStore& store) {
  auto saved = store.read();
  if (!saved) return saved;
  // Something else may have written the item; what is no token reads as none saved.
  const std::optional<std::string>& bytes = saved.value();
  if (!bytes || bytes->empty() || !isUtf8(*bytes)) return std::optional<std::string>{};
  return saved;
}

Result<void> writeSessionToken(CredentialStore& store, std::optional<std::string_view> token) {
  if (token) return store.write(*token);
  auto removed = store.remove();
  if (!removed) return removed.error();
  return {};
}

}  // namespace quib

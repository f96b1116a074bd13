#pragma once
// Turns an uploaded picture into the service's own avatar file: decoded by libvips from memory,
// refused before any pixel is decoded when it is larger than kMaxPixels or its decode would hold
// more than kMaxDecodeBytes, cropped to a centred square, scaled to kAvatarSide and encoded again
// without the source's metadata. Safe to call on several threads at once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace quib::media {

inline constexpr int kAvatarSide = 256;
// Bounds the memory and time one decode can take (a 20000×20000 PNG compresses to ~100 KB).
inline constexpr int64_t kMaxPixels = int64_t{40} * 1000 * 1000;
// What one decode may hold at once: the pictures that cannot be streamed (progressive JPEG,
// interlaced PNG, GIF) are refused from their header above it.
inline constexpr int64_t kMaxDecodeBytes = int64_t{64} * 1024 * 1024;
// Uploads waiting for a decoding thread, per thread (each holds its body, up to 8 MiB).
inline constexpr size_t kQueuedDecodesPerThread = 4;

struct Avatar {
  std::string bytes;
  std::string extension;   // "png" when the source has alpha, else "jpg"
  std::string media_type;  // image/png or image/jpeg
};

// Why a picture was refused, as a sentence a user can read.
struct Refusal {
  std::string message;
};

// PNG, JPEG, WebP or GIF (its first frame); anything else, a truncated or damaged file, or one
// over the pixel limit is refused.
std::variant<Avatar, Refusal> make_avatar(std::string_view source);

}  // namespace quib::media

#include "media/avatar_image.hpp"

#include <vips/vips.h>
// Needs vips.h before it.
#include <vips/vector.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>

namespace quib::media {

namespace {

struct ImageFree {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, ImageFree>;

// Only these loaders run on uploads; libvips may have others (SVG, PDF, ImageMagick) that are
// no business of an avatar and a larger surface.
constexpr std::array kLoaders = {"VipsForeignLoadPngBuffer", "VipsForeignLoadJpegBuffer",
                                 "VipsForeignLoadWebpBuffer", "VipsForeignLoadNsgifBuffer"};

void start_vips() {
  static std::once_flag once;
  std::call_once(once, [] {
    VIPS_INIT("quib-server");
    vips_block_untrusted_set(TRUE);
    vips_cache_set_max(0);  // every upload is decoded once: nothing to reuse
    vips_concurrency_set(1);
    // The vector path (orc) frees its compiled programs without a lock: decodes on several
    // threads at once corrupt the heap. The plain C path is as fast for a 256 px square.
    vips_vector_set_enabled(FALSE);
  });
}

bool allowed_loader(const char* name) {
  if (name == nullptr) return false;
  for (const char* loader : kLoaders)
    if (std::string_view(name) == loader) return true;
  return false;
}

// Some files carry an alpha band that is opaque everywhere (every GIF decodes with one): such a
// picture is stored as a JPEG like any other opaque one.
bool alpha_is_used(VipsImage* image) {
  VipsImage* band = nullptr;
  if (vips_extract_band(image, &band, image->Bands - 1, nullptr) != 0) return true;
  Image alpha{band};
  double lowest = 0;
  if (vips_min(alpha.get(), &lowest, nullptr) != 0) return true;
  double opaque = image->BandFmt == VIPS_FORMAT_USHORT ? 65535 : 255;
  return lowest < opaque;
}

bool has_flag(VipsImage* image, const char* name) {
  int value = 0;
  return vips_image_get_typeof(image, name) != 0 && vips_image_get_int(image, name, &value) == 0 &&
         value != 0;
}

bool is_loader(const char* found, const char* loader) {
  return std::strcmp(found, loader) == 0;
}

// What a decode of this picture holds at once, per pixel, beyond the few rows a streaming
// loader keeps (measured: bench/avatars.sh). A progressive JPEG keeps every coefficient (2 bytes
// a sample), an interlaced PNG every pixel, a GIF two RGBA frames.
struct HeldPixels {
  double bytes_per_pixel = 0;
  const char* kind = "";    // how the refusal names the picture
  const char* advice = "";  // what else the user can do
};

HeldPixels held_pixels(VipsImage* header, const char* loader) {
  double samples = vips_image_get_bands(header);
  if (is_loader(loader, "VipsForeignLoadJpegBuffer") && has_flag(header, "interlaced")) {
    const char* subsample = nullptr;
    bool quarter_chroma = vips_image_get_typeof(header, "jpeg-chroma-subsample") != 0 &&
                          vips_image_get_string(header, "jpeg-chroma-subsample", &subsample) == 0 &&
                          std::strcmp(subsample, "4:2:0") == 0;
    return {samples * 2 * (quarter_chroma ? 0.5 : 1.0), "progressive JPEG",
            "save it as a baseline JPEG"};
  }
  if (is_loader(loader, "VipsForeignLoadPngBuffer") && has_flag(header, "interlaced"))
    return {samples * static_cast<double>(vips_format_sizeof(vips_image_get_format(header))),
            "interlaced PNG", "save it without interlacing"};
  if (is_loader(loader, "VipsForeignLoadNsgifBuffer"))
    return {9, "GIF", "save it as a PNG or JPEG"};
  return {};
}

Refusal over_budget(const HeldPixels& held) {
  auto megapixels =
      static_cast<int64_t>(static_cast<double>(kMaxDecodeBytes) / held.bytes_per_pixel / 1e6);
  return {std::string("This ") + held.kind + " is too large. Use one of at most " +
          std::to_string(megapixels) + " megapixels, or " + held.advice + "."};
}

Refusal unreadable() {
  vips_error_clear();
  return {"This picture cannot be read. Use a PNG, JPEG, WebP or GIF file."};
}

}  // namespace

std::variant<Avatar, Refusal> make_avatar(std::string_view source) {
  start_vips();
  if (source.empty()) return unreadable();
  const char* loader = vips_foreign_find_load_buffer(source.data(), source.size());
  if (!allowed_loader(loader)) return unreadable();

  // Damage the decoder only warns about (a cut-off JPEG is filled with grey) still refuses the
  // picture: an avatar is better missing than half grey.
  // Reads the header only: the size is known before any pixel is decoded.
  Image header{vips_image_new_from_buffer(source.data(), source.size(), "", "access",
                                          VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_ERROR,
                                          nullptr)};
  if (!header) return unreadable();
  int64_t pixels =
      int64_t{vips_image_get_width(header.get())} * vips_image_get_height(header.get());
  if (pixels > kMaxPixels)
    return Refusal{"This picture is too large. Use one of at most 40 megapixels."};
  auto held = held_pixels(header.get(), loader);
  if (static_cast<double>(pixels) * held.bytes_per_pixel > static_cast<double>(kMaxDecodeBytes))
    return over_budget(held);
  header.reset();

  VipsImage* out = nullptr;
  if (vips_thumbnail_buffer(const_cast<char*>(source.data()), source.size(), &out, kAvatarSide,
                            "height", kAvatarSide, "crop", VIPS_INTERESTING_CENTRE, "size",
                            VIPS_SIZE_BOTH, "option_string", "fail_on=warning", nullptr) != 0)
    return unreadable();
  Image lazy{out};
  // The square is small: decoded here once, so that the alpha check and the encoder share it.
  Image thumbnail{vips_image_copy_memory(lazy.get())};
  if (!thumbnail) return unreadable();
  if (vips_image_hasalpha(thumbnail.get()) && !alpha_is_used(thumbnail.get())) {
    VipsImage* opaque = nullptr;
    if (vips_extract_band(thumbnail.get(), &opaque, 0, "n", thumbnail->Bands - 1, nullptr) != 0)
      return unreadable();
    thumbnail.reset(opaque);
  }
  bool alpha = vips_image_hasalpha(thumbnail.get()) != 0;

  void* buffer = nullptr;
  size_t length = 0;
  int failed = alpha
                   ? vips_pngsave_buffer(thumbnail.get(), &buffer, &length, "strip", TRUE, nullptr)
                   : vips_jpegsave_buffer(thumbnail.get(), &buffer, &length, "strip", TRUE, "Q", 85,
                                          nullptr);
  // Decoding is lazy: a truncated file fails here, while the pixels are read.
  if (failed != 0) return unreadable();
  Avatar avatar{std::string(static_cast<const char*>(buffer), length), alpha ? "png" : "jpg",
                alpha ? "image/png" : "image/jpeg"};
  g_free(buffer);
  return avatar;
}

}  // namespace quib::media

// Avatars through the API in-process: every accepted type made into a 256 px square without its
// metadata, refused pictures (damaged, foreign, a decompression bomb), the files on disk and how
// they are served.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <regex>
#include <sstream>
#include <thread>

#include "api_harness.hpp"
#include "features/avatar_files.hpp"
#include "features/routes.hpp"
#include "media/avatar_image.hpp"

namespace quib::testing {
namespace {

namespace fs = std::filesystem;

// Drops one GObject reference. unique_ptr does not call it for a null pointer, so an Image that
// failed to build is harmless to destroy.
struct ImageFree {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, ImageFree>;

// Takes over the caller's reference. A null image is recorded as a failure with the libvips
// message, but the test goes on with an empty Image.
Image take(VipsImage* image) {
  EXPECT_NE(image, nullptr) << vips_error_buffer();
  return Image(image);
}

// Three times as wide as high, so a centred square is exactly the middle band.
// A picture of three vertical bands, red | green | blue, with an alpha band of that value when
// `alpha` is not 0.
Image bands(int width, int height, int alpha) {
  VipsImage* x = nullptr;
  vips_xyz(&x, width, height, nullptr);
  Image xyz = take(x);
  // Band 0 of vips_xyz holds the x coordinate, so each pixel of `col` is its own column number.
  VipsImage* column = nullptr;
  vips_extract_band(xyz.get(), &column, 0, nullptr);
  Image col = take(column);
  // Gives 255 in the columns from `from` up to but not including `to`, as fractions of the width,
  // and 0 elsewhere. At width 600 the green band is columns 200 to 399. Neighbouring bands share a
  // bound, so no column is lit twice or left dark.
  auto band_of = [&](double from, double to) {
    VipsImage *above = nullptr, *below = nullptr, *both = nullptr;
    vips_moreeq_const1(col.get(), &above, width * from, nullptr);
    vips_less_const1(col.get(), &below, width * to, nullptr);
    vips_boolean(above, below, &both, VIPS_OPERATION_BOOLEAN_AND, nullptr);
    g_object_unref(above);
    g_object_unref(below);
    return take(both);
  };
  // The upper bound of 2 lies beyond the last column, so blue runs to the right edge whatever the
  // rounding.
  Image red = band_of(0, 1.0 / 3), green = band_of(1.0 / 3, 2.0 / 3), blue = band_of(2.0 / 3, 2);
  std::vector<VipsImage*> list = {red.get(), green.get(), blue.get()};
  // Declared outside the `if` because `list` holds plain pointers, and the alpha image has to live
  // until the bands are joined.
  Image opaque_alpha;
  if (alpha) {
    VipsImage* full = nullptr;
    vips_black(&full, width, height, nullptr);
    Image black = take(full);
    VipsImage* lit = nullptr;
    // Black times 1 plus `alpha` is an even image of that value: 200 is translucent, 255 fully
    // opaque.
    vips_linear1(black.get(), &lit, 1, alpha, "uchar", TRUE, nullptr);
    opaque_alpha = take(lit);
    list.push_back(opaque_alpha.get());
  }
  VipsImage* joined = nullptr;
  vips_bandjoin(list.data(), &joined, static_cast<int>(list.size()), nullptr);
  VipsImage* cast = nullptr;
  vips_cast_uchar(joined, &cast, nullptr);
  g_object_unref(joined);
  Image picture = take(cast);
  // The bands were computed from coordinates, so they are tagged as sRGB colours before anything
  // encodes them.
  picture->Type = VIPS_INTERPRETATION_sRGB;
  // Metadata the service must not keep.
  vips_image_set_string(picture.get(), "png-comment-0-where", "taken at home, 52.1N 4.3E");
  vips_image_set_string(picture.get(), "exif-ifd0-Artist", "Someone Private");
  return picture;
}

// Takes ownership of a buffer libvips allocated, which must be released with g_free. The explicit
// length keeps zero bytes in the picture.
std::string to_bytes(void* buffer, size_t length) {
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

// The suffix picks the format and can carry saver options in brackets, as in ".webp[lossless]".
std::string encode(VipsImage* image, const std::string& suffix) {
  void* buffer = nullptr;
  size_t length = 0;
  EXPECT_EQ(vips_image_write_to_buffer(image, suffix.c_str(), &buffer, &length, nullptr), 0)
      << vips_error_buffer();
  return to_bytes(buffer, length);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// VmHWM of this process, in kB; 0 when it cannot be read.
long peak_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Gives each test its own harness and one registered user. A subclass can pass rate limits, which
// have to be known before the harness is built.
class Avatars : public ::testing::Test {
 protected:
  explicit Avatars(const std::map<std::string, RateRule, std::less<>>& limits = {}) : api(limits) {
    media::make_avatar("");  // starts libvips for the fixtures too
  }

  // call_raw labels these bytes as JSON, so the accepted uploads also show that the picture type
  // is not taken from the content type.
  Answer upload(const std::string& bytes) {
    return api.call_raw("PUT", "/api/profile/avatar", bytes, user.token);
  }
  fs::path file_of(const std::string& url) const {
    // The last part of the URL is the file's name on disk, so "/api/avatars/x.png" maps to
    // avatars/x.png in the data folder.
    return fs::path(api.config.data_dir) / "avatars" / fs::path(url).filename();
  }

  ApiHarness api;
  // Must stay below `api`, which its initializer calls.
  Account user = api.register_account();
};

// The stored type follows from whether the picture is really translucent, not from the uploaded
// format: alpha 200 stays PNG, while an alpha band of 255 throughout becomes JPEG.
TEST_F(Avatars, EveryTypeBecomesACentredSquareWithoutMetadata) {
  struct Case {
    const char* name;
    std::string suffix;
    int alpha;
    int width, height;
    std::string stored;  // the extension the service answers
  };
  const Case cases[] = {
      {"png with alpha", ".png", 200, 600, 200, ".png"},
      {"png with an opaque alpha band", ".png", 255, 600, 200, ".jpg"},
      {"png without alpha", ".png", 0, 600, 200, ".jpg"},
      {"jpeg, upscaled", ".jpg[strip=false]", 0, 180, 60, ".jpg"},
      {"webp with alpha", ".webp[lossless]", 200, 900, 300, ".png"},
      {"webp without alpha", ".webp[lossless]", 0, 900, 300, ".jpg"},
      {"gif", ".gif", 0, 300, 100, ".jpg"},
  };
  const std::regex address("/api/avatars/[a-z2-7]{26}\\.(jpg|png)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image source = bands(c.width, c.height, c.alpha);
    auto answer = upload(encode(source.get(), c.suffix));
    ASSERT_EQ(answer.status, 200) << answer.body;
    std::string url = answer.body["user"]["avatarUrl"];
    EXPECT_TRUE(std::regex_match(url, address)) << url;
    EXPECT_TRUE(url.ends_with(c.stored)) << url;

    auto stored = read_file(file_of(url));
    // libvips reads from this memory without copying it, so `stored` must outlive `out`.
    Image out = take(vips_image_new_from_buffer(stored.data(), stored.size(), "", nullptr));
    EXPECT_EQ(vips_image_get_width(out.get()), 256);
    EXPECT_EQ(vips_image_get_height(out.get()), 256);
    bool png = c.stored == ".png";
    EXPECT_EQ(vips_image_hasalpha(out.get()) != 0, png);
    // Recognises the format from the bytes, so an extension that does not match the content fails
    // here.
    const char* loader = vips_foreign_find_load_buffer(stored.data(), stored.size());
    EXPECT_STREQ(loader, png ? "VipsForeignLoadPngBuffer" : "VipsForeignLoadJpegBuffer");
    EXPECT_EQ(stored.find("Someone Private"), std::string::npos);
    EXPECT_EQ(stored.find("52.1N"), std::string::npos);
    // A type of 0 means the field is absent. This covers a whole EXIF block, where the text
    // searches above cover the two planted values.
    EXPECT_EQ(vips_image_get_typeof(out.get(), VIPS_META_EXIF_NAME), 0u);

    // The crop is centred: across its middle row the square is all the green band, where a
    // crop from the left would show red and one from the right blue.
    for (int x : {20, 128, 235}) {
      // From a 600 by 200 source the square takes columns 200 to 399, so x 20 comes from about
      // column 215 and x 235 from about 383, both clear of the band edges. libvips allocates the
      // pixel, hence the g_free.
      double* pixel = nullptr;
      int bands_read = 0;
      ASSERT_EQ(vips_getpoint(out.get(), &pixel, &bands_read, x, 128, nullptr), 0);
      // The bounds leave room for JPEG loss; pure green would be 0, 255, 0.
      EXPECT_LT(pixel[0], 40) << "x " << x;
      EXPECT_GT(pixel[1], 200) << "x " << x;
      EXPECT_LT(pixel[2], 40) << "x " << x;
      g_free(pixel);
    }
  }
}

TEST_F(Avatars, RefusesWhatIsNoUsablePicture) {
  Image source = bands(300, 300, 0);
  std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"text", "just some words, no picture"},
      {"svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>"},
  };
  for (const char* suffix : {".png", ".jpg", ".webp", ".gif"}) {
    auto whole = encode(source.get(), suffix);
    // Half a file still begins like its type, so it has to be refused for what is missing further
    // on.
    cases.emplace_back(std::string("truncated ") + suffix, whole.substr(0, whole.size() / 2));
    auto corrupted = whole;
    // Overwrites the middle third: of 900 bytes, 300 to 599. Start and end stay intact, so neither
    // the first bytes nor the length gives the damage away.
    for (size_t i = whole.size() / 3; i < whole.size() * 2 / 3; ++i) corrupted[i] = '\x55';
    cases.emplace_back(std::string("corrupted ") + suffix, corrupted);
  }
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    auto answer = upload(bytes);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.error(), "invalid_avatar");
    EXPECT_FALSE(answer.body["message"].get<std::string>().empty());
  }
  // Looks in storage, after the whole series, that no refused picture was set on the account.
  EXPECT_EQ(api.accounts.user(user.id)->avatar_url, std::nullopt);
}

TEST_F(Avatars, RefusesADecompressionBombWithoutDecodingIt) {
  VipsImage* black = nullptr;
  // 400 million pixels, about 50 MB even at one bit each. libvips computes them on demand, so
  // building the source does not hold them in memory.
  vips_black(&black, 20000, 20000, nullptr);
  Image bomb_image = take(black);
  void* buffer = nullptr;
  size_t length = 0;
  ASSERT_EQ(vips_pngsave_buffer(bomb_image.get(), &buffer, &length, "bitdepth", 1, "compression", 9,
                                nullptr),
            0);
  auto bomb = to_bytes(buffer, length);
  // Small enough to stay far below the route's 8 MiB body limit, so the refusal must come from the
  // picture itself.
  EXPECT_LT(bomb.size(), 200u * 1024);

  // Counts the peak from here on (Linux: "5" resets VmHWM).
  std::ofstream("/proc/self/clear_refs") << "5";
  // Read after the reset and before the upload, so the difference is what the upload added to the
  // peak. The limit of 20 MB is well under the 50 MB that the pixels need at one bit each.
  long before = peak_kb();
  auto answer = upload(bomb);
  long grown_kb = peak_kb() - before;
  EXPECT_EQ(answer.error(), "invalid_avatar");
  EXPECT_LT(grown_kb, 20 * 1024) << "the decode grew the peak by " << grown_kb << " kB";
}

// A uniform grey picture: the header is all that the refusals read, and it encodes small.
std::string grey(int width, int height, int bands, const std::string& suffix) {
  VipsImage* black = nullptr;
  vips_black(&black, width, height, "bands", bands, nullptr);
  Image picture = take(black);
  picture->Type = bands < 3 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  return encode(picture.get(), suffix);
}

// Pictures whose decode cannot stream are refused from their header when it would hold more
// than the budget; the same pixels streamed, and such pictures of ordinary size, are made.
TEST_F(Avatars, RefusesPicturesWhoseDecodeWouldHoldTooMuch) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* refusal;  // the start of the message; null: accepted
  };
  const Case cases[] = {
      {"progressive JPEG, 39 MP", grey(7200, 5400, 3, ".jpg[interlace]"),
       "This progressive JPEG is too large. Use one of at most 22 megapixels"},
      {"progressive JPEG without chroma subsampling, 12 MP",
       grey(4000, 3000, 3, ".jpg[interlace,subsample_mode=off]"),
       "This progressive JPEG is too large. Use one of at most 11 megapixels"},
      {"interlaced PNG, 25 MP", grey(5000, 5000, 3, ".png[interlace]"),
       "This interlaced PNG is too large"},
      {"GIF, 12 MP", grey(4000, 3000, 1, ".gif"), "This GIF is too large"},
      {"PNG over 40 MP", grey(8000, 5100, 1, ".png"), "This picture is too large"},
      {"baseline JPEG, 39 MP", grey(7200, 5400, 3, ".jpg"), nullptr},
      {"progressive JPEG, 12 MP", grey(4000, 3000, 3, ".jpg[interlace]"), nullptr},
      {"interlaced PNG, 4 MP", grey(2000, 2000, 3, ".png[interlace]"), nullptr},
      {"GIF, 2 MP", grey(2000, 1000, 1, ".gif"), nullptr},
      {"ordinary JPEG, 800 × 800", grey(800, 800, 3, ".jpg"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = upload(c.bytes);
    if (!c.refusal) {
      EXPECT_EQ(answer.status, 200) << answer.body;
      continue;
    }
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.error(), "invalid_avatar");
    EXPECT_TRUE(answer.body["message"].get<std::string>().starts_with(c.refusal))
        << answer.body["message"];
  }
}

// libvips' vector path once corrupted the heap when pictures were decoded on several threads
// at once: many small decodes on many threads, each a reduction to the square.
TEST(AvatarImages, ManyDecodesAtOnceAllSucceed) {
  media::make_avatar("");
  Image source = bands(400, 400, 0);
  auto picture = encode(source.get(), ".jpg");
  constexpr int kThreads = 16, kEach = 200;
  std::atomic<int> made = 0;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kEach; ++i)
        if (std::holds_alternative<media::Avatar>(media::make_avatar(picture))) ++made;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(made, kThreads * kEach);
}

// Uploads wait on the decoding lane, never on a request worker: while every decoding thread is
// held, reads and writes are answered and an upload waits; once the lane is free the upload is
// made. A full lane answers 503.
TEST_F(Avatars, DecodesWaitOnTheirLaneAndReadsGoOn) {
  auto picture = grey(64, 64, 3, ".jpg");
  std::latch release(1), release_full(1);
  std::atomic<int> started = 0, submitted = 0, finished = 0;
  auto hold = [&](std::latch& until) {
    return [&] {
      ++started;
      until.wait();
      ++finished;
    };
  };
  auto hold_threads = [&](std::latch& until) {
    started = 0;
    for (int i = 0; i < ApiHarness::kDecodingThreads; ++i, ++submitted)
      ASSERT_TRUE(api.decoding.submit(hold(until)));
    while (started < ApiHarness::kDecodingThreads) std::this_thread::yield();
  };

  hold_threads(release);
  auto waiting = std::async(std::launch::async, [&] { return upload(picture); });
  EXPECT_EQ(api.call("GET", "/api/session", nullptr, user.token).status, 200);
  EXPECT_EQ(api.call("PATCH", "/api/profile", {{"nickname", "Held"}}, user.token).status, 200);
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the upload was made while every decoding thread was held";
  release.count_down();
  EXPECT_EQ(waiting.get().status, 200);

  hold_threads(release_full);
  while (api.decoding.submit(hold(release_full))) ++submitted;
  auto refused = upload(picture);
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.error(), "overloaded");
  EXPECT_FALSE(refused.header("Retry-After").empty());
  release_full.count_down();
  while (finished < submitted) std::this_thread::yield();  // none outlives the latches
}

TEST_F(Avatars, OldFilesGoAndChangesArePublished) {
  // Attached before the first upload, since a log receives frames from its attachment on.
  auto frames = api.listen(user.id);
  Image source = bands(64, 64, 0);
  auto first = upload(encode(source.get(), ".png"));
  auto second = upload(encode(source.get(), ".jpg"));
  ASSERT_EQ(second.status, 200);
  std::string first_url = first.body["user"]["avatarUrl"];
  std::string second_url = second.body["user"]["avatarUrl"];
  // A new picture needs a new URL, because the old one is served with a lifetime that lets caches
  // keep it.
  EXPECT_NE(first_url, second_url);
  // Checked right after the answer, so the replaced file has to be gone by then.
  EXPECT_FALSE(fs::exists(file_of(first_url)));
  EXPECT_TRUE(fs::exists(file_of(second_url)));

  auto removed = api.call("DELETE", "/api/profile/avatar", nullptr, user.token);
  EXPECT_EQ(removed.status, 200);
  EXPECT_TRUE(removed.body["user"]["avatarUrl"].is_null());
  EXPECT_FALSE(fs::exists(file_of(second_url)));
  // Two uploads and one removal, each published once.
  EXPECT_EQ(frames->types(),
            (std::vector<std::string>{"user.updated", "user.updated", "user.updated"}));

  // Removing again changes nothing and says so to nobody.
  EXPECT_EQ(api.call("DELETE", "/api/profile/avatar", nullptr, user.token).status, 200);
  EXPECT_EQ(frames->types().size(), 3u);
  // Nothing but the avatars is left in the folder (no partial files).
  EXPECT_TRUE(fs::is_empty(fs::path(api.config.data_dir) / "avatars"));
}

// What a crash between a picture's write and its commit leaves goes at the next start; an
// upload that may still be under way, and every file an account names, stays.
TEST_F(Avatars, TheSweepRemovesOnlySettledFilesThatNoAccountNames) {
  Image source = bands(64, 64, 0);
  std::string url = upload(encode(source.get(), ".png")).body["user"]["avatarUrl"];
  auto folder = fs::path(api.config.data_dir) / "avatars";
  // Two minutes counts as settled and thirty seconds as young, so the sweep's age limit must lie
  // between them.
  auto settled = fs::file_time_type::clock::now() - std::chrono::minutes(2);
  auto young = fs::file_time_type::clock::now() - std::chrono::seconds(30);
  struct Case {
    std::string name;
    fs::file_time_type written;
    bool stays;
  } cases[] = {
      {fs::path(url).filename().string(), settled, true},  // named by the account
      {"aaaaaaaaaaaaaaaaaaaaaaaaaa.jpg", settled, false},
      {"bbbbbbbbbbbbbbbbbbbbbbbbbb.png.partial", settled, false},
      {"cccccccccccccccccccccccccc.jpg", young, true},  // its commit may be on its way
      {"dddddddddddddddddddddddddd.png.partial", young, true},
      {"notes.txt", settled, true},  // not one of ours
  };
  for (const auto& c : cases) {
    // The account's own picture is already there and must keep its bytes, as it is fetched again
    // below; just its time is changed.
    if (!fs::exists(folder / c.name)) std::ofstream(folder / c.name) << "bytes";
    // Set after the writing, which would otherwise stamp the file with the present time.
    fs::last_write_time(folder / c.name, c.written);
  }
  // Exactly the settled jpg and the settled partial file that no account names.
  EXPECT_EQ(features::sweep_avatar_files(api.config.data_dir, api.accounts), 2);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(folder / c.name), c.stays) << c.name;
  EXPECT_EQ(api.call("GET", url).status, 200);
  fs::remove_all(folder);
  EXPECT_EQ(features::sweep_avatar_files(api.config.data_dir, api.accounts), 0)
      << "no folder yet is nothing to do";
}

TEST_F(Avatars, ServedWithALongLifetimeAndNoSniffing) {
  // Translucent, so the stored file is a PNG and the content type below can be exact.
  Image source = bands(64, 64, 200);
  std::string url = upload(encode(source.get(), ".png")).body["user"]["avatarUrl"];
  auto served = api.call("GET", url);
  EXPECT_EQ(served.status, 200);
  // The answer names the file on disk instead of carrying its bytes in the body.
  EXPECT_EQ(served.response.file, file_of(url).string());
  EXPECT_EQ(served.header("Content-Type"), "image/png");
  EXPECT_EQ(served.header("X-Content-Type-Options"), "nosniff");
  // 365 days of 86400 seconds.
  EXPECT_NE(served.header("Cache-Control").find("max-age=31536000"), std::string::npos);

  // Besides an unknown name, these try an encoded step up to the database file in the folder
  // above, that file's plain name, and capitals, which stored names do not use.
  for (const char* path : {"/api/avatars/aaaaaaaaaaaaaaaaaaaaaaaaaa.png",  // never stored
                           "/api/avatars/..%2Fquib.db", "/api/avatars/quib.db",
                           "/api/avatars/AAAAAAAAAAAAAAAAAAAAAAAAAA.png"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(api.call("GET", path).status, 404);
  }
}

TEST(AvatarRoutes, UploadsMayBeEightMebibytes) {
  auto table = features::route_table();
  auto& router = std::get<http::Router>(table);
  auto found = router.find("PUT", "/api/profile/avatar");
  ASSERT_NE(found.route, nullptr);
  // Reads the limit off the route, 8388608 bytes, without having to send a body of that size.
  EXPECT_EQ(found.route->body_limit, size_t{8} * 1024 * 1024);
}

class AvatarLimits : public Avatars {
 protected:
  // Replaces this one rule; the other limits keep their defaults.
  AvatarLimits() : Avatars({{"avatar-upload", RateRule{2, 3600}}}) {}
};

TEST_F(AvatarLimits, UploadsAreCountedPerUser) {
  Image source = bands(32, 32, 0);
  auto bytes = encode(source.get(), ".png");
  EXPECT_EQ(upload(bytes).status, 200);
  EXPECT_EQ(upload(bytes).status, 200);
  // The same bytes a third time: uploads are counted, not different pictures. The test does not
  // move the harness clock, so no time passes for the limiter in between.
  auto third = upload(bytes);
  EXPECT_EQ(third.status, 429);
  EXPECT_FALSE(third.header("Retry-After").empty());
  auto other = api.register_account();
  // Sent from the same default peer address, so its success shows that the count belongs to the
  // user and not to the peer.
  EXPECT_EQ(api.call_raw("PUT", "/api/profile/avatar", bytes, other.token).status, 200);
}

}  // namespace
}  // namespace quib::testing

// quib-avatar-load: what avatar decodes cost. In-process, the time and peak memory of one
// make_avatar per kind of picture, as ratios to an ordinary 800 × 800 JPEG measured in the same
// run; against a started service, the p99 of reads while accounts upload pictures, to the p99
// of idle reads.
//   quib-avatar-load [--origin http://127.0.0.1:PORT] [--uploaders 40] [--reads 1500]
#include <vips/vips.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client.hpp"
#include "media/avatar_image.hpp"

using namespace quib::tools;

namespace {

// Order matters in the table built from this: the first kind that decodes becomes the floor, and
// reads_under_uploads picks index 5 by position and uploads it as image/png, so a row inserted
// above the PNG would change what is sent.
struct Kind {
  const char* name;
  int width, height;
  // Goes to libvips as the save target: the extension picks the encoder and the brackets its
  // options.
  const char* suffix;
};

// The floor first.
const Kind kKinds[] = {
    {"ordinary JPEG, 800 x 800", 800, 800, ".jpg[Q=75]"},
    {"baseline JPEG, 39 MP", 7200, 5400, ".jpg[Q=75]"},
    {"progressive JPEG, 39 MP (refused)", 7200, 5400, ".jpg[Q=75,interlace]"},
    {"progressive JPEG, 21 MP", 5600, 3750, ".jpg[Q=75,interlace]"},
    {"WebP, 39 MP", 7200, 5400, ".webp"},
    {"PNG, 39 MP", 7200, 5400, ".png"},
    {"interlaced PNG, 21 MP", 5600, 3750, ".png[interlace]"},
    {"GIF, 7 MP", 3200, 2200, ".gif"},
};

// A smooth colour ramp: it compresses as photographs do, so the files stay small.
std::string picture(const Kind& kind) {
  // vips_xyz gives each pixel its own coordinates, and band 0 is x, so no input file is needed.
  VipsImage* xyz = nullptr;
  vips_xyz(&xyz, kind.width, kind.height, nullptr);
  VipsImage* x = nullptr;
  vips_extract_band(xyz, &x, 0, nullptr);
  VipsImage* ramp = nullptr;
  vips_cast_uchar(x, &ramp, nullptr);
  // The same band serves as red, green and blue; the sRGB tag set below makes the encoders treat
  // the three as colour.
  VipsImage* bands[3] = {ramp, ramp, ramp};
  VipsImage* colour = nullptr;
  vips_bandjoin(bands, &colour, 3, nullptr);
  colour->Type = VIPS_INTERPRETATION_sRGB;
  void* buffer = nullptr;
  size_t length = 0;
  vips_image_write_to_buffer(colour, kind.suffix, &buffer, &length, nullptr);
  // The string copies the encoded bytes, so the buffer, which libvips allocated through GLib, can
  // go back to g_free at once.
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  g_object_unref(colour);
  g_object_unref(ramp);
  g_object_unref(x);
  g_object_unref(xyz);
  return bytes;
}

// Reads the peak resident size from the kernel's status text, in kB. "VmHWM:" is six characters,
// so substr(6) leaves the padded number and stol skips the padding: "VmHWM:   20480 kB" gives
// 20480. Returns 0 if there is no such line.
long peak_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// One decode: wall time, growth of the peak over its value just before, and whether an avatar came
// out rather than a refusal.
struct Cost {
  double ms = 0, mib = 0;
  bool made = false;
};

// The best of three: the machine's other load only ever adds.
Cost decode(const std::string& bytes) {
  // The huge start values let the first real run replace them. Runs are compared by time alone,
  // and the winner is kept whole, so mib and made belong to the same run as ms.
  Cost best{1e9, 1e9, false};
  for (int i = 0; i < 3; ++i) {
    // The temporary stream closes at the semicolon, so the reset has reached the kernel before the
    // next line reads the peak.
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak
    long before = peak_kb();
    auto start = Clock::now();
    bool made = std::holds_alternative<quib::media::Avatar>(quib::media::make_avatar(bytes));
    // Braces evaluate left to right, so the clock is read before peak_kb opens its file. A peak
    // going from 51200 to 153600 kB gives 100 MiB.
    Cost cost{elapsed_ms(start), static_cast<double>(peak_kb() - before) / 1024, made};
    if (cost.ms < best.ms) best = cost;
  }
  return best;
}

// Decodes the refused progressive JPEG would take, bypassing the budget: libvips directly.
Cost decode_unguarded(const std::string& bytes) {
  // One run only, unlike decode; the peak is reset first so that earlier decodes don't hide this
  // one's growth.
  std::ofstream("/proc/self/clear_refs") << "5";
  long before = peak_kb();
  auto start = Clock::now();
  VipsImage* out = nullptr;
  bool made = vips_thumbnail_buffer(const_cast<char*>(bytes.data()), bytes.size(), &out, 256,
                                    "height", 256, "crop", VIPS_INTERESTING_CENTRE, nullptr) == 0;
  if (made) {
    // libvips works lazily: copying to memory forces the pixels to be computed, so their cost
    // falls inside the measured time.
    VipsImage* memory = vips_image_copy_memory(out);
    g_object_unref(memory);
    g_object_unref(out);
  }
  return {elapsed_ms(start), static_cast<double>(peak_kb() - before) / 1024, made};
}

void decode_figures() {
  // A zero ms means no floor is set yet. Refused kinds leave the loop early and so can't become
  // it. With a floor of 10 ms, a decode of 250 ms prints as 25.0x.
  Cost floor{};
  for (const auto& kind : kKinds) {
    auto bytes = picture(kind);
    auto cost = decode(bytes);
    if (!cost.made) {
      auto unguarded = decode_unguarded(bytes);
      std::printf("%-36s %5zu KB: refused in %.1f ms; decoded anyway it takes %.0f ms, %.0f MiB\n",
                  kind.name, bytes.size() / 1024, cost.ms, unguarded.ms, unguarded.mib);
      continue;
    }
    if (floor.ms == 0) floor = cost;
    std::printf("%-36s %5zu KB: %.0f ms (%.1fx), %.0f MiB peak growth (floor %.0f MiB)\n",
                kind.name, bytes.size() / 1024, cost.ms, cost.ms / floor.ms, cost.mib, floor.mib);
  }
}

// `count` reads of GET /api/session, one every 2 ms, in milliseconds each.
std::vector<double> time_reads(Http& http, const std::string& token, int count) {
  std::vector<double> times;
  auto next = Clock::now();
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_until(next);
    // The schedule advances from the planned time, not from the end of the read. After a read of 9
    // ms, those due at 2, 4, 6 and 8 ms follow without a pause. Each is timed from its real start,
    // so time spent behind schedule isn't counted.
    next += std::chrono::milliseconds(2);
    auto start = Clock::now();
    http.request(bhttp::verb::get, "/api/session", nullptr, token);
    times.push_back(elapsed_ms(start));
  }
  return times;
}

int reads_under_uploads(const Target& target, int uploaders, int reads) {
  // One account more than there are uploaders: with 40, accounts 0 to 39 upload and the last, 40,
  // only reads.
  auto accounts = register_accounts(target, "avatar_", uploaders + 1, 8);
  const auto& reader_account = accounts.back();
  auto upload = picture(kKinds[5]);  // the slowest that is accepted: a 39 MP PNG
  asio::io_context io;
  Http reader(io, target);
  time_reads(reader, reader_account.token, 50);  // warm up
  auto idle = time_reads(reader, reader_account.token, reads);

  std::atomic<bool> stop = false;
  std::atomic<int> made = 0, turned_away = 0, failed = 0;
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(uploaders));
  for (int i = 0; i < uploaders; ++i)
    threads.emplace_back([&, token = accounts[static_cast<size_t>(i)].token] {
      // Http blocks its caller, so each uploader needs a connection and io_context of its own.
      asio::io_context own;
      Http http(own, target);
      // The flag is looked at only between uploads, so the join below also waits for the request
      // or pause in progress.
      while (!stop) {
        int status = 0;
        http.request_bytes(bhttp::verb::put, "/api/profile/avatar", upload, "image/png", token,
                           &status);
        if (status == 200) {
          ++made;
        } else if (status == 503) {
          ++turned_away;  // as a client does: wait for Retry-After
          std::this_thread::sleep_for(std::chrono::seconds(1));
        } else {
          ++failed;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the lane fills up
  auto started = Clock::now();
  auto loaded = time_reads(reader, reader_account.token, reads);
  double loaded_s = elapsed_ms(started) / 1000;
  // Raised only after the last timed read, so the uploaders keep going for the whole measurement.
  stop = true;
  for (auto& thread : threads) thread.join();

  double idle_p99 = percentile(idle, 0.99), loaded_p99 = percentile(loaded, 0.99);
  std::printf("reads (GET /api/session), %d paced 2 ms apart: idle p50 %.2f ms, p99 %.2f ms\n",
              reads, percentile(idle, 0.5), idle_p99);
  std::printf(
      "reads while %d accounts upload 39 MP PNGs: p50 %.2f ms, p99 %.2f ms; p99 ratio %.2f "
      "(%d made in %.1f s, %d turned away with 503, %d failed)\n",
      uploaders, percentile(loaded, 0.5), loaded_p99, idle_p99 > 0 ? loaded_p99 / idle_p99 : 0,
      made.load(), loaded_s, turned_away.load(), failed.load());
  // A 503 is the service shedding load and doesn't fail the run; other statuses than 200 do.
  return failed > 0 ? 1 : 0;
}

int measure(int argc, char** argv) {
  std::string origin;
  int uploaders = 40, reads = 1500;
  // Arguments are taken in pairs: an unknown name is skipped with its value, and a lone last
  // argument is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i], value = argv[i + 1];
    if (name == "--origin") origin = value;
    if (name == "--uploaders") uploaders = std::stoi(value);
    if (name == "--reads") reads = std::stoi(value);
  }
  // Must precede decode_figures, whose picture() calls libvips directly.
  quib::media::make_avatar("");  // starts libvips as the service does
  decode_figures();
  if (origin.empty()) return 0;
  auto target = parse_origin(origin);
  if (!target) {
    std::fprintf(stderr, "usage: quib-avatar-load [--origin http://HOST:PORT] [--uploaders N]\n");
    return 2;
  }
  // Comes before the uploaders open a socket each.
  raise_open_files();
  return reads_under_uploads(*target, uploaders, reads);
}

}  // namespace

// Exits with 0 on success, 1 on an exception or failed uploads, and 2 on an origin that can't be
// parsed.
int main(int argc, char** argv) {
  try {
    return measure(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quib-avatar-load: %s\n", error.what());
    return 1;
  }
}

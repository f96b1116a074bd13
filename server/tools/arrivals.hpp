#pragma once
// Which message positions each member socket read, to check that every delivery of the send
// bench arrived, and arrived once. A socket that fell too far behind is told so with "resync"
// (its client reloads): what it then misses is skipped, not lost. Thread-safe: sockets read on
// several io threads.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace quib::tools {

class Arrivals {
 public:
  explicit Arrivals(size_t members) : seen_(members), resynced_(members, false) {}

  void read(size_t member, int64_t seq);
  void resynced(size_t member);

  // Whether `total` deliveries (of any position) arrived within the time.
  bool wait_total(size_t total, std::chrono::seconds within);

  struct Check {
    size_t lost = 0;      // accepted positions a socket never read, and was never told about
    size_t skipped = 0;   // the same on sockets that were sent "resync"
    size_t extra = 0;     // read more than once, or positions nobody sent
    size_t resynced = 0;  // sockets sent "resync"
    bool sound() const { return lost == 0 && extra == 0; }
  };
  Check check(const std::vector<int64_t>& accepted);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<int>> seen_;  // per member: times each seq was read
  std::vector<bool> resynced_;
  size_t total_ = 0;
};

}  // namespace quib::tools

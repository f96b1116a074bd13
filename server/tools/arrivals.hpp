#pragma once
// Which message positions each member socket read, to check that every delivery of the send
// bench arrived, and arrived once. Thread-safe: sockets read on several io threads.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace quib::tools {

class Arrivals {
 public:
  explicit Arrivals(size_t members) : seen_(members) {}

  void read(size_t member, int64_t seq);
  void resynced();  // a socket fell behind and lost its queue

  // Whether `total` deliveries (of any position) arrived within the time.
  bool wait_total(size_t total, std::chrono::seconds within);

  struct Check {
    size_t missing = 0;  // deliveries of accepted positions that never came
    size_t extra = 0;    // those that came more than once, or of positions nobody sent
    int resyncs = 0;
    bool clean() const { return missing == 0 && extra == 0 && resyncs == 0; }
  };
  Check check(const std::vector<int64_t>& accepted);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<int>> seen_;  // per member: times each seq was read
  size_t total_ = 0;
  int resyncs_ = 0;
};

}  // namespace quib::tools

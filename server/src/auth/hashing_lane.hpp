#pragma once
// The threads that hash passwords, apart from the request workers: a request that hashes waits
// here, in a bounded queue, and never holds a worker that other requests need.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quib::auth {

class HashingLane {
 public:
  using Job = std::function<void()>;

  // `threads` hash at once (each hash takes 64 MiB and a core); at most `capacity` jobs wait.
  HashingLane(int threads, size_t capacity);
  // Runs every job still waiting, held ones at once, then stops; later jobs are refused.
  void stop();
  ~HashingLane() { stop(); }
  HashingLane(const HashingLane&) = delete;
  HashingLane& operator=(const HashingLane&) = delete;

  // Queues the job; false, and the job is dropped unrun, when the queue is full.
  bool submit(Job job);
  // Runs a light job (an answer held back) on the lane's threads once `delay` has passed. Not
  // bounded: each held answer belongs to one open connection.
  void later(std::chrono::milliseconds delay, Job job);

  // The Retry-After of a request the full queue turned away.
  static constexpr int kRetryAfterS = 1;

 private:
  using Clock = std::chrono::steady_clock;
  void run();

  size_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::multimap<Clock::time_point, Job> held_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Half the cores this process may use, 1 to 8 threads, and a queue some sixteen hashes deep per
// thread.
int default_hashing_threads();
inline constexpr size_t kQueuedPerThread = 16;

}  // namespace quib::auth

#pragma once
// Threads of their own for requests that take long (hashing a password, decoding a picture),
// apart from the request workers: such a request waits here, in a bounded queue, and never holds
// a worker that other requests need.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quib {

class WorkLane {
 public:
  using Job = std::function<void()>;

  // `threads` jobs run at once; at most `capacity` wait.
  WorkLane(int threads, size_t capacity);
  // Runs every job still waiting, held ones at once, then stops; later jobs are refused.
  void stop();
  ~WorkLane() { stop(); }
  WorkLane(const WorkLane&) = delete;
  WorkLane& operator=(const WorkLane&) = delete;

  // Queues the job; false, and the job is dropped unrun, when the queue is full.
  bool submit(Job job);
  // Runs a light job (an answer held back) on the lane's threads once `delay` has passed. Not
  // bounded: each held answer belongs to one open connection.
  void later(std::chrono::milliseconds delay, Job job);

  // The Retry-After of a request the full queue turned away.
  static constexpr int kRetryAfterS = 1;

 private:
  using Clock = std::chrono::steady_clock;
  void run_jobs();

  size_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::multimap<Clock::time_point, Job> held_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quib

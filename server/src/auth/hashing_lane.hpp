#pragma once
// The threads that serve requests which hash passwords, apart from the request workers: such a
// request waits here, in a bounded queue, and never holds a worker that other requests need.
// Its job (reads, the session write, the answer) runs at normal priority, and only the hash
// itself goes to a thread of idle priority, which holds no lock or connection while a busy
// machine keeps it waiting.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quib::auth {

class HashingLane {
 public:
  using Job = std::function<void()>;

  // `threads` jobs run at once, and as many hashes beside them (each takes 64 MiB and a core);
  // at most `capacity` jobs wait.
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

  // The hashes of the crypto functions of these names, for the lane's jobs: each runs on an
  // idle thread while the job waits. A job must hold no database connection while it calls one.
  std::string hash_password(std::string_view password);
  bool verify_password(std::string_view password, const std::string& stored_hash);
  void waste_password_check(std::string_view password);
  // Runs `work` (a hash: computation only) on an idle thread while the caller waits.
  void hash(std::function<void()> work);
  // Hashes that wait for an idle thread now.
  size_t hashes_waiting();

  // The Retry-After of a request the full queue turned away.
  static constexpr int kRetryAfterS = 1;

 private:
  using Clock = std::chrono::steady_clock;
  void run_jobs();
  void run_hashes();

  size_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::multimap<Clock::time_point, Job> held_;
  bool stopping_ = false;
  std::vector<std::thread> job_threads_;

  std::mutex hash_mutex_;
  std::condition_variable hash_wake_;
  std::deque<std::packaged_task<void()>> hashes_;
  bool hashers_stopping_ = false;
  std::vector<std::thread> hash_threads_;
};

// Half the cores this process may use, 1 to 8 threads, and a queue some sixteen hashes deep per
// thread.
int default_hashing_threads();
inline constexpr size_t kQueuedPerThread = 16;

}  // namespace quib::auth

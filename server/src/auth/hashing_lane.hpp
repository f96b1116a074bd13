#pragma once
// The lane of requests which hash passwords. Their jobs (reads, the session write, the answer)
// run at normal priority on the lane's threads, and only the hash itself goes to a thread of idle
// priority, which holds no lock or connection while a busy machine keeps it waiting.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "work_lane.hpp"

namespace quib::auth {

class HashingLane : public WorkLane {
 public:
  // `threads` jobs run at once, and as many hashes beside them (each takes 64 MiB and a core);
  // at most `capacity` jobs wait.
  HashingLane(int threads, size_t capacity);
  // Runs every job still waiting, and the hashes they ask for, then stops.
  void stop();
  ~HashingLane() { stop(); }
  HashingLane(const HashingLane&) = delete;
  HashingLane& operator=(const HashingLane&) = delete;

  // The hashes of the crypto functions of these names, for the lane's jobs: each runs on an
  // idle thread while the job waits. A job must hold no database connection while it calls one.
  std::string hash_password(std::string_view password);
  bool verify_password(std::string_view password, const std::string& stored_hash);
  void waste_password_check(std::string_view password);
  // Runs `work` (a hash: computation only) on an idle thread while the caller waits.
  void hash(std::function<void()> work);
  // Hashes that wait for an idle thread now.
  size_t hashes_waiting();

 private:
  void run_hashes();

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

#include "auth/hashing_lane.hpp"

#include <sched.h>

#include <algorithm>

#include "auth/crypto.hpp"

namespace quib::auth {

HashingLane::HashingLane(int threads, size_t capacity) : WorkLane(threads, capacity) {
  for (int i = 0; i < std::max(1, threads); ++i)
    hash_threads_.emplace_back([this] { run_hashes(); });
}

void HashingLane::stop() {
  WorkLane::stop();
  // The jobs have run, and with them every hash they asked for.
  {
    std::lock_guard lock(hash_mutex_);
    hashers_stopping_ = true;
  }
  hash_wake_.notify_all();
  for (auto& thread : hash_threads_)
    if (thread.joinable()) thread.join();
}

void HashingLane::run_hashes() {
  // Idle scheduling: a hash takes only a core no other thread wants. These threads run nothing
  // but hashes, so a busy machine that keeps them waiting keeps nobody else waiting.
  sched_param idle{};
  sched_setscheduler(0, SCHED_IDLE, &idle);
  std::unique_lock lock(hash_mutex_);
  while (true) {
    hash_wake_.wait(lock, [this] { return hashers_stopping_ || !hashes_.empty(); });
    if (hashes_.empty()) return;
    auto work = std::move(hashes_.front());
    hashes_.pop_front();
    lock.unlock();
    work();
    lock.lock();
  }
}

void HashingLane::hash(std::function<void()> work) {
  std::packaged_task<void()> task(std::move(work));
  auto done = task.get_future();
  {
    std::lock_guard lock(hash_mutex_);
    if (hashers_stopping_) {
      task();  // only after stop(): nobody is left to hash it
      done.get();
      return;
    }
    hashes_.push_back(std::move(task));
  }
  hash_wake_.notify_one();
  done.get();
}

size_t HashingLane::hashes_waiting() {
  std::lock_guard lock(hash_mutex_);
  return hashes_.size();
}

std::string HashingLane::hash_password(std::string_view password) {
  std::string stored;
  hash([&] { stored = crypto::hash_password(password); });
  return stored;
}

bool HashingLane::verify_password(std::string_view password, const std::string& stored_hash) {
  bool right = false;
  hash([&] { right = crypto::verify_password(password, stored_hash); });
  return right;
}

void HashingLane::waste_password_check(std::string_view password) {
  hash([&] { crypto::waste_password_check(password); });
}

int default_hashing_threads() {
  // The cores this process may run on, which a container or taskset can make fewer than the
  // machine's.
  cpu_set_t usable;
  int cores = sched_getaffinity(0, sizeof usable, &usable) == 0
                  ? CPU_COUNT(&usable)
                  : static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores / 2, 1, 8);
}

}  // namespace quib::auth

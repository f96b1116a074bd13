#include "auth/hashing_lane.hpp"

#include <sched.h>

#include <algorithm>

#include "auth/crypto.hpp"

namespace quib::auth {

HashingLane::HashingLane(int threads, size_t capacity) : capacity_(capacity) {
  for (int i = 0; i < std::max(1, threads); ++i) {
    hash_threads_.emplace_back([this] { run_hashes(); });
    job_threads_.emplace_back([this] { run_jobs(); });
  }
}

void HashingLane::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : job_threads_)
    if (thread.joinable()) thread.join();
  // The jobs have run, and with them every hash they asked for.
  {
    std::lock_guard lock(hash_mutex_);
    hashers_stopping_ = true;
  }
  hash_wake_.notify_all();
  for (auto& thread : hash_threads_)
    if (thread.joinable()) thread.join();
}

bool HashingLane::submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void HashingLane::later(std::chrono::milliseconds delay, Job job) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      held_.emplace(Clock::now() + delay, std::move(job));
      job = nullptr;
    }
  }
  if (job) return job();  // stopped: nothing is left to run it later
  wake_.notify_all();     // one thread may be waiting for a later time
}

void HashingLane::run_jobs() {
  std::unique_lock lock(mutex_);
  while (true) {
    Job job;
    if (!held_.empty() && (stopping_ || held_.begin()->first <= Clock::now())) {
      job = std::move(held_.begin()->second);
      held_.erase(held_.begin());
    } else if (!queue_.empty()) {
      job = std::move(queue_.front());
      queue_.pop_front();
    } else if (stopping_) {
      return;
    } else if (!held_.empty()) {
      wake_.wait_until(lock, held_.begin()->first);
      continue;
    } else {
      wake_.wait(lock);
      continue;
    }
    lock.unlock();
    job();
    lock.lock();
  }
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

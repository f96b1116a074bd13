/*
 * Worker threads share one mutex over a bounded queue and a time-ordered map of held jobs. Each
 * thread takes a due held job first, then the oldest queued one, and runs it with the mutex
 * released. Stopping makes every held job due at once, and a thread returns only when both
 * containers are empty, so accepted jobs still run.
 */
#include "work_lane.hpp"

#include <algorithm>

namespace quib {

WorkLane::WorkLane(int threads, size_t capacity) : capacity_(capacity) {
  for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { run_jobs(); });
}

void WorkLane::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
}

bool WorkLane::submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void WorkLane::later(std::chrono::milliseconds delay, Job job) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      held_.emplace(Clock::now() + delay, std::move(job));
      // A moved-from std::function may still test as non-empty, so it is cleared here; the test
      // below then means "not taken".
      job = nullptr;
    }
  }
  if (job) return job();  // stopped: nothing is left to run it later
  wake_.notify_all();     // one thread may be waiting for a later time
}

void WorkLane::run_jobs() {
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

}  // namespace quib

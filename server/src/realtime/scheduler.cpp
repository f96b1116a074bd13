/*
 * One thread sleeps until the earliest job is due, or until a new job or the destructor wakes it,
 * then runs that job without the lock.
 */
#include "realtime/scheduler.hpp"

#include "log.hpp"

namespace quib::realtime {

SchedulerThread::SchedulerThread() : thread_([this] { run(); }) {}

SchedulerThread::~SchedulerThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_one();
  thread_.join();
}

void SchedulerThread::after(std::chrono::milliseconds delay, Job job) {
  {
    std::lock_guard lock(mutex_);
    // A multimap keeps jobs of equal times in the order they came.
    jobs_.emplace(std::chrono::steady_clock::now() + delay, std::move(job));
  }
  changed_.notify_one();
}

void SchedulerThread::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (jobs_.empty()) {
      changed_.wait(lock);
      continue;
    }
    auto first = jobs_.begin();
    if (first->first > std::chrono::steady_clock::now()) {
      // The loop looks again after every wake, since an earlier job may have come in or the wake
      // may be spurious.
      changed_.wait_until(lock, first->first);
      continue;
    }
    // Taken out of the map before unlocking, so the job itself may call after().
    auto job = std::move(first->second);
    jobs_.erase(first);
    lock.unlock();
    try {
      job();
    } catch (const std::exception& error) {
      log_line(std::string("a scheduled job failed: ") + error.what());
    }
    lock.lock();
  }
}

}  // namespace quib::realtime

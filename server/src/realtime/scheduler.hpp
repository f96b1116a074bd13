#pragma once
// Jobs that run later, one at a time: in order of the time they are due, and those due at the
// same time in the order they were scheduled.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace quib::realtime {

class Scheduler {
 public:
  using Job = std::function<void()>;
  virtual ~Scheduler() = default;
  // Returns at once; the job runs once `delay` has passed.
  virtual void after(std::chrono::milliseconds delay, Job job) = 0;
};

// Runs the jobs on a thread of its own, so that neither a network thread nor a request worker
// waits for them. Jobs still waiting when it ends are dropped.
class SchedulerThread final : public Scheduler {
 public:
  SchedulerThread();
  SchedulerThread(const SchedulerThread&) = delete;
  ~SchedulerThread() override;

  void after(std::chrono::milliseconds delay, Job job) override;

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<std::chrono::steady_clock::time_point, Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest is there
};

}  // namespace quib::realtime

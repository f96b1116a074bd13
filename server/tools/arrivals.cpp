/*
 * Counts how often each member socket read each message position and compares the counts with the
 * positions that were accepted. read() and resynced() record under one mutex while the sockets
 * run, wait_total() sleeps until enough reads came, and check() then sorts the differences into
 * lost, skipped and extra.
 */
#include "arrivals.hpp"

namespace quib::tools {

void Arrivals::read(size_t member, int64_t seq) {
  if (seq < 0) seq = 0;  // nothing sends one; counted as extra
  std::lock_guard lock(mutex_);
  auto& seen = seen_[member];
  auto index = static_cast<size_t>(seq);
  // Grows beyond the index to spare later resizes: seq 5 in an empty row makes 11 zeroed slots.
  if (index >= seen.size()) seen.resize(index * 2 + 1);
  ++seen[index];
  ++total_;
  changed_.notify_all();
}

void Arrivals::resynced(size_t member) {
  std::lock_guard lock(mutex_);
  resynced_[member] = true;
}

bool Arrivals::wait_total(size_t total, std::chrono::seconds within) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, within, [&] { return total_ >= total; });
}

Arrivals::Check Arrivals::check(const std::vector<int64_t>& accepted) {
  std::lock_guard lock(mutex_);
  Check result;
  for (size_t member = 0; member < seen_.size(); ++member) {
    const auto& seen = seen_[member];
    size_t of_accepted = 0, all = 0, missing = 0;
    for (auto seq : accepted) {
      auto index = static_cast<size_t>(seq);
      int times = index < seen.size() ? seen[index] : 0;
      if (times == 0) ++missing;
      if (times > 1) result.extra += static_cast<size_t>(times - 1);
      of_accepted += static_cast<size_t>(times);
    }
    for (auto times : seen) all += static_cast<size_t>(times);
    // Reads of positions outside `accepted`: 10 reads in all, 9 of them accepted, add 1.
    result.extra += all - of_accepted;
    (resynced_[member] ? result.skipped : result.lost) += missing;
    result.resynced += resynced_[member];
  }
  return result;
}

}  // namespace quib::tools

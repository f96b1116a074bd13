#pragma once
// Publishes committed events to their audiences in commit order. Commits are numbered under the
// write lock, but their threads reach the publisher in any order: a commit's events wait here
// until those of every earlier commit were delivered.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "realtime/events.hpp"
#include "realtime/hub.hpp"

namespace quib::realtime {

class Publisher {
 public:
  using Resolve = std::function<std::vector<std::string>(const Audience&)>;
  // Sequences start at 1 and have no holes.
  Publisher(Hub& hub, Resolve resolve);

  // Never throws: an event whose audience cannot be resolved is logged and dropped, and the
  // order goes on.
  void committed(uint64_t sequence, const std::vector<Event>& events);

 private:
  struct Delivery {
    std::shared_ptr<const std::string> frame;
    std::vector<std::string> users;
  };

  Hub& hub_;
  Resolve resolve_;
  std::mutex mutex_;
  uint64_t next_ = 1;
  std::map<uint64_t, std::vector<Delivery>> waiting_;
};

}  // namespace quib::realtime

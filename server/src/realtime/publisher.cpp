#include "realtime/publisher.hpp"

#include "log.hpp"

namespace quib::realtime {

Publisher::Publisher(Hub& hub, Resolve resolve) : hub_(hub), resolve_(std::move(resolve)) {}

void Publisher::committed(uint64_t sequence, const std::vector<Event>& events) {
  // Audiences and frames are made outside the lock, so commits prepare theirs in parallel.
  std::vector<Delivery> deliveries;
  deliveries.reserve(events.size());
  for (const auto& event : events) {
    try {
      deliveries.push_back(
          {std::make_shared<const std::string>(frame(event)), resolve_(event.audience)});
    } catch (const std::exception& error) {
      log_line(std::string("publishing an event failed: ") + error.what());
    }
  }
  std::lock_guard lock(mutex_);
  waiting_.emplace(sequence, std::move(deliveries));
  // Delivery only queues frames on sockets, so it is quick enough to do under the lock that
  // keeps the order.
  for (auto next = waiting_.begin(); next != waiting_.end() && next->first == next_;
       next = waiting_.erase(next), ++next_)
    for (const auto& delivery : next->second) hub_.deliver(delivery.frame, delivery.users);
}

}  // namespace quib::realtime

#pragma once
// Counts open connections in all and per peer address, so that no one client (and no crowd)
// can take every descriptor the process has.
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace quib::net {

class ConnectionLimits;

// One counted connection; it stops counting when destroyed. Move-only.
class ConnectionSlot {
 public:
  ConnectionSlot(ConnectionSlot&& other) noexcept;
  ConnectionSlot& operator=(ConnectionSlot&& other) noexcept;
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  ~ConnectionSlot();

 private:
  friend class ConnectionLimits;
  ConnectionSlot(ConnectionLimits& limits, std::string address);
  ConnectionLimits* limits_;
  std::string address_;
};

class ConnectionLimits {
 public:
  ConnectionLimits(int total, int per_address);
  // A slot when both counts are below their caps, else nothing. Thread-safe.
  std::optional<ConnectionSlot> take(const std::string& address);

 private:
  friend class ConnectionSlot;
  void release(const std::string& address);

  const int total_cap_, per_address_cap_;
  std::mutex mutex_;
  int open_ = 0;
  std::map<std::string, int, std::less<>> per_address_;
};

}  // namespace quib::net

#pragma once

#include <atomic>

namespace quib {

// Shared state of taskbar attention. The flag records that the window was shown only to ask for
// attention, so that ending the request may hide it again; the focus handler, the show routine
// and the attention commands touch it from different threads.
class Attention {
 public:
  void markShownForAttention() { shownForAttention_.store(true); }
  void clearShownForAttention() { shownForAttention_.store(false); }
  // Reads and clears the flag in one step.
  bool takeShownForAttention() { return shownForAttention_.exchange(false); }
  bool shownForAttention() const { return shownForAttention_.load(); }

 private:
  std::atomic<bool> shownForAttention_{false};
};

}  // namespace quib

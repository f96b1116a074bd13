/*
 * Pairs the start and end of an attention request through the mark in `state`, which is set only
 * after a hidden window was successfully shown for the request.
 */
#include "window_attention.h"

namespace quib {

Result<void> requestAttention(WindowAttention& window, Attention& state) {
  if (!window.visible()) {
    if (auto shown = window.showMinimized(); !shown) return shown;
    state.markShownForAttention();
  }
  return window.request();
}

Result<void> stopAttention(WindowAttention& window, WindowShell& shell, Attention& state) {
  Result<void> stopped = window.stop();
  Result<void> hidden;
  // Attempted even when stop() failed; that earlier error is the one returned.
  if (state.takeShownForAttention()) hidden = shell.hide();
  if (!stopped) return stopped;
  return hidden;
}

}  // namespace quib

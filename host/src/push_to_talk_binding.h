#pragma once

// The names a push-to-talk binding may use (the `code` values of keyboard events and three mouse
// buttons) and what each is bound to on the keyboard or the mouse.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace quib {

// How a platform's raw input names keys: PC scan codes (set 1, with the E0 prefix for the
// extended row) on Windows, evdev codes on Linux, where left and right keys have codes of their
// own and `extended` is always false.
enum class KeyCodes { pcScanCodes, evdev };

struct KeyId {
  std::uint16_t code = 0;
  bool extended = false;
  bool operator==(const KeyId&) const = default;
};

// Mouse buttons by index: 0 the middle button, 1 the first extra ("back"), 2 the second.
inline constexpr int kMouseButtons = 3;

struct NoBinding {
  bool operator==(const NoBinding&) const = default;
};
struct KeyBinding {
  KeyId key;
  bool operator==(const KeyBinding&) const = default;
};
struct MouseBinding {
  int button = 0;
  bool operator==(const MouseBinding&) const = default;
};
using Binding = std::variant<NoBinding, KeyBinding, MouseBinding>;

// What `name` binds to in the given key codes; nullopt for a name that cannot be used (Escape,
// NumLock, Pause, PrintScreen, the Meta keys and every unknown name).
std::optional<Binding> parseBinding(std::string_view name, KeyCodes codes);

}  // namespace quib

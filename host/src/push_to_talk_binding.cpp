/*
 * Turns a binding's name into the key or mouse button that raw input reports are compared with. A
 * constant table holds both code systems for each key, so one lookup by name serves either
 * platform and the caller's KeyCodes picks the columns. Mouse names are tried before key names,
 * and a name in neither list gives nullopt. Nothing here changes at run time, so parsing needs no
 * lock.
 */
#include "push_to_talk_binding.h"

#include <algorithm>
#include <array>

namespace quib {

namespace {

// One key in both code systems. The scan code alone does not identify a key: 0x1C is Enter without
// the prefix and NumpadEnter with it, so scanCode and extended have to be read together. The evdev
// numbers, 28 and 96, differ by themselves.
struct KeyRow {
  std::string_view name;
  std::uint16_t scanCode;  // set 1 make code
  bool extended;           // E0 prefix
  std::uint16_t evdev;
};

// Below 0x59 an unprefixed set-1 code and its evdev code are the same number; the function
// keys above F12 and the extended row are not.
constexpr std::array kKeys = std::to_array<KeyRow>({
    {"Digit1", 0x02, false, 2},
    {"Digit2", 0x03, false, 3},
    {"Digit3", 0x04, false, 4},
    {"Digit4", 0x05, false, 5},
    {"Digit5", 0x06, false, 6},
    {"Digit6", 0x07, false, 7},
    {"Digit7", 0x08, false, 8},
    {"Digit8", 0x09, false, 9},
    {"Digit9", 0x0A, false, 10},
    {"Digit0", 0x0B, false, 11},
    {"Minus", 0x0C, false, 12},
    {"Equal", 0x0D, false, 13},
    {"Backspace", 0x0E, false, 14},
    {"Tab", 0x0F, false, 15},
    {"KeyQ", 0x10, false, 16},
    {"KeyW", 0x11, false, 17},
    {"KeyE", 0x12, false, 18},
    {"KeyR", 0x13, false, 19},
    {"KeyT", 0x14, false, 20},
    {"KeyY", 0x15, false, 21},
    {"KeyU", 0x16, false, 22},
    {"KeyI", 0x17, false, 23},
    {"KeyO", 0x18, false, 24},
    {"KeyP", 0x19, false, 25},
    {"BracketLeft", 0x1A, false, 26},
    {"BracketRight", 0x1B, false, 27},
    {"Enter", 0x1C, false, 28},
    {"ControlLeft", 0x1D, false, 29},
    {"KeyA", 0x1E, false, 30},
    {"KeyS", 0x1F, false, 31},
    {"KeyD", 0x20, false, 32},
    {"KeyF", 0x21, false, 33},
    {"KeyG", 0x22, false, 34},
    {"KeyH", 0x23, false, 35},
    {"KeyJ", 0x24, false, 36},
    {"KeyK", 0x25, false, 37},
    {"KeyL", 0x26, false, 38},
    {"Semicolon", 0x27, false, 39},
    {"Quote", 0x28, false, 40},
    {"Backquote", 0x29, false, 41},
    {"ShiftLeft", 0x2A, false, 42},
    {"Backslash", 0x2B, false, 43},
    {"KeyZ", 0x2C, false, 44},
    {"KeyX", 0x2D, false, 45},
    {"KeyC", 0x2E, false, 46},
    {"KeyV", 0x2F, false, 47},
    {"KeyB", 0x30, false, 48},
    {"KeyN", 0x31, false, 49},
    {"KeyM", 0x32, false, 50},
    {"Comma", 0x33, false, 51},
    {"Period", 0x34, false, 52},
    {"Slash", 0x35, false, 53},
    {"ShiftRight", 0x36, false, 54},
    {"NumpadMultiply", 0x37, false, 55},
    {"AltLeft", 0x38, false, 56},
    {"Space", 0x39, false, 57},
    {"CapsLock", 0x3A, false, 58},
    {"F1", 0x3B, false, 59},
    {"F2", 0x3C, false, 60},
    {"F3", 0x3D, false, 61},
    {"F4", 0x3E, false, 62},
    {"F5", 0x3F, false, 63},
    {"F6", 0x40, false, 64},
    {"F7", 0x41, false, 65},
    {"F8", 0x42, false, 66},
    {"F9", 0x43, false, 67},
    {"F10", 0x44, false, 68},
    {"ScrollLock", 0x46, false, 70},
    {"Numpad7", 0x47, false, 71},
    {"Numpad8", 0x48, false, 72},
    {"Numpad9", 0x49, false, 73},
    {"NumpadSubtract", 0x4A, false, 74},
    {"Numpad4", 0x4B, false, 75},
    {"Numpad5", 0x4C, false, 76},
    {"Numpad6", 0x4D, false, 77},
    {"NumpadAdd", 0x4E, false, 78},
    {"Numpad1", 0x4F, false, 79},
    {"Numpad2", 0x50, false, 80},
    {"Numpad3", 0x51, false, 81},
    {"Numpad0", 0x52, false, 82},
    {"NumpadDecimal", 0x53, false, 83},
    {"IntlBackslash", 0x56, false, 86},
    {"F11", 0x57, false, 87},
    {"F12", 0x58, false, 88},
    {"F13", 0x64, false, 183},
    {"F14", 0x65, false, 184},
    {"F15", 0x66, false, 185},
    {"F16", 0x67, false, 186},
    {"F17", 0x68, false, 187},
    {"F18", 0x69, false, 188},
    {"F19", 0x6A, false, 189},
    {"F20", 0x6B, false, 190},
    {"F21", 0x6C, false, 191},
    {"F22", 0x6D, false, 192},
    {"F23", 0x6E, false, 193},
    {"F24", 0x76, false, 194},
    {"NumpadEnter", 0x1C, true, 96},
    {"ControlRight", 0x1D, true, 97},
    {"NumpadDivide", 0x35, true, 98},
    {"AltRight", 0x38, true, 100},
    {"Home", 0x47, true, 102},
    {"ArrowUp", 0x48, true, 103},
    {"PageUp", 0x49, true, 104},
    {"ArrowLeft", 0x4B, true, 105},
    {"ArrowRight", 0x4D, true, 106},
    {"End", 0x4F, true, 107},
    {"ArrowDown", 0x50, true, 108},
    {"PageDown", 0x51, true, 109},
    {"Insert", 0x52, true, 110},
    {"Delete", 0x53, true, 111},
    {"ContextMenu", 0x5D, true, 127},
});

// The position in this list is the button index that MouseBinding stores and the worker shifts
// into a bit mask, so the order must stay that of the indexes described at kMouseButtons.
// Reordering the names would bind the wrong button without a compile error.
constexpr std::array<std::string_view, kMouseButtons> kMouseNames = {"MouseMiddle", "MouseBack",
                                                                     "MouseForward"};

}  // namespace

// Names are compared exactly, case included: "KeyV" is found and "keyv" gives nullopt.
std::optional<Binding> parseBinding(std::string_view name, KeyCodes codes) {
  auto mouse = std::find(kMouseNames.begin(), kMouseNames.end(), name);
  if (mouse != kMouseNames.end()) {
    // The distance from the start is the index: "MouseBack" is the second name and gives button 1.
    return MouseBinding{static_cast<int>(mouse - kMouseNames.begin())};
  }
  auto key =
      std::find_if(kKeys.begin(), kKeys.end(), [&](const KeyRow& row) { return row.name == name; });
  // A key left out of the table is refused here, so adding a row is all it takes to allow one.
  if (key == kKeys.end()) return std::nullopt;
  // The row's extended flag is dropped on purpose: KeyId equality compares both fields and evdev
  // reports carry false. "ControlRight" therefore becomes {97, false}; with the row's true it
  // would never match a report.
  if (codes == KeyCodes::evdev) return KeyBinding{{key->evdev, false}};
  // Here the flag matters: "ControlRight" becomes {0x1D, true}, which differs from "ControlLeft"
  // in the flag alone.
  return KeyBinding{{key->scanCode, key->extended}};
}

}  // namespace quib

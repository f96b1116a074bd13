/*
 * Checks the table that turns key and button names into bindings, under two numberings: PC scan
 * codes and evdev codes. One test compares sample names with known codes, one tries names that
 * must be refused, and the last walks the full list of key names to show that no two share a code.
 */
#include "push_to_talk_binding.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quib {
namespace {

// The flag is part of a key's identity, not a detail: it is what separates two keys that have the
// same scan code.
Binding key(std::uint16_t code, bool extended = false) {
  return KeyBinding{{code, extended}};
}

TEST(PushToTalkBinding, BindsNamesToScanCodesAndEvdevCodes) {
  struct Case {
    std::string name;
    Binding pc;
    Binding evdev;
  };
  // ControlLeft and ControlRight share scan code 0x1D, and Numpad0 and Insert share 0x52; only the
  // extended flag tells them apart. In evdev they have separate numbers, such as 29 and 97, and
  // the flag stays false. Mouse buttons get the same index in both numberings.
  const std::vector<Case> cases = {
      {"KeyV", key(0x2F), key(47)},
      {"KeyA", key(0x1E), key(30)},
      {"Digit0", key(0x0B), key(11)},
      {"F1", key(0x3B), key(59)},
      {"F11", key(0x57), key(87)},
      {"F13", key(0x64), key(183)},
      {"F23", key(0x6E), key(193)},
      {"F24", key(0x76), key(194)},
      {"IntlBackslash", key(0x56), key(86)},
      {"ControlLeft", key(0x1D), key(29)},
      {"ControlRight", key(0x1D, true), key(97)},
      {"AltLeft", key(0x38), key(56)},
      {"AltRight", key(0x38, true), key(100)},
      {"ShiftRight", key(0x36), key(54)},
      {"NumpadEnter", key(0x1C, true), key(96)},
      {"NumpadDivide", key(0x35, true), key(98)},
      {"Numpad0", key(0x52), key(82)},
      {"Insert", key(0x52, true), key(110)},
      {"ArrowUp", key(0x48, true), key(103)},
      {"ContextMenu", key(0x5D, true), key(127)},
      {"MouseMiddle", MouseBinding{0}, MouseBinding{0}},
      {"MouseBack", MouseBinding{1}, MouseBinding{1}},
      {"MouseForward", MouseBinding{2}, MouseBinding{2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseBinding(c.name, KeyCodes::pcScanCodes), c.pc) << c.name;
    EXPECT_EQ(parseBinding(c.name, KeyCodes::evdev), c.evdev) << c.name;
  }
}

TEST(PushToTalkBinding, RefusesNamesOutsideTheTable) {
  // F0 and F25 lie just outside the range F1 to F24. Names are compared exactly, so keyv and KeyV
  // with a trailing space fail too.
  for (const char* name : {"Escape", "NumLock", "Pause", "PrintScreen", "MetaLeft", "MetaRight",
                           "F25", "F0", "Key1", "keyv", "KeyV ", "", "Mouse", "MouseLeft"}) {
    EXPECT_EQ(parseBinding(name, KeyCodes::pcScanCodes), std::nullopt) << name;
    EXPECT_EQ(parseBinding(name, KeyCodes::evdev), std::nullopt) << name;
  }
}

// Every accepted name, built from the ranges and lists of names the binding accepts.
std::vector<std::string> acceptedKeyNames() {
  std::vector<std::string> names;
  for (char c = 'A'; c <= 'Z'; ++c) names.push_back(std::string("Key") + c);
  for (int i = 0; i <= 9; ++i) names.push_back("Digit" + std::to_string(i));
  for (int i = 1; i <= 24; ++i) names.push_back("F" + std::to_string(i));
  for (int i = 0; i <= 9; ++i) names.push_back("Numpad" + std::to_string(i));
  // Names that follow no range. With the 70 from the loops above they make 111; mouse names stay
  // out, because the test below requires a key binding for each entry. A name newly accepted by
  // the table has to be added here to be covered.
  for (const char* name : {"Minus",          "Equal",         "Backspace",    "Tab",
                           "BracketLeft",    "BracketRight",  "Enter",        "Semicolon",
                           "Quote",          "Backquote",     "Backslash",    "IntlBackslash",
                           "Comma",          "Period",        "Slash",        "Space",
                           "CapsLock",       "ScrollLock",    "ShiftLeft",    "ShiftRight",
                           "ControlLeft",    "AltLeft",       "NumpadAdd",    "NumpadSubtract",
                           "NumpadMultiply", "NumpadDecimal", "ControlRight", "AltRight",
                           "NumpadEnter",    "NumpadDivide",  "ContextMenu",  "Insert",
                           "Delete",         "Home",          "End",          "PageUp",
                           "PageDown",       "ArrowUp",       "ArrowDown",    "ArrowLeft",
                           "ArrowRight"}) {
    names.emplace_back(name);
  }
  return names;
}

// Two names on one code would make one key answer for the other.
TEST(PushToTalkBinding, EveryAcceptedKeyHasACodeOfItsOwn) {
  for (KeyCodes codes : {KeyCodes::pcScanCodes, KeyCodes::evdev}) {
    // Starts afresh for each numbering, as codes may repeat between them: KeyV is 0x2F as a scan
    // code and 47 in evdev, which is the same number.
    std::set<std::pair<std::uint16_t, bool>> seen;
    for (const std::string& name : acceptedKeyNames()) {
      std::optional<Binding> parsed = parseBinding(name, codes);
      ASSERT_TRUE(parsed) << name;
      // Points into parsed, so it is valid only within this pass of the loop. It is null for a
      // mouse binding.
      const auto* bound = std::get_if<KeyBinding>(&*parsed);
      ASSERT_NE(bound, nullptr) << name;
      EXPECT_NE(bound->key.code, 0) << name;
      if (codes == KeyCodes::evdev) {
        EXPECT_FALSE(bound->key.extended) << name;
      }
      // insert reports false in second when the pair was already there. Code and flag are compared
      // together, so 0x1D with and without the flag count as two keys.
      EXPECT_TRUE(seen.insert({bound->key.code, bound->key.extended}).second)
          << name << " shares its code with another name";
    }
  }
}

}  // namespace
}  // namespace quib

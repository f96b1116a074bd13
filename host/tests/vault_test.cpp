// The vault's own rules over a scripted credential store: what reads as a token, how the
// system's failures read, and which store call each write makes.

#include "vault.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace quib {

// Failed expectations show the value or the error text.
void PrintTo(const Result<std::optional<std::string>>& result, std::ostream* out) {
  if (!result) {
    *out << "error " << testing::PrintToString(result.error().message);
  } else {
    *out << testing::PrintToString(result.value());
  }
}
void PrintTo(const Result<void>& result, std::ostream* out) {
  *out << (result ? std::string("ok") : "error " + testing::PrintToString(result.error().message));
}

namespace {

// The tests rely on systemError joining the description and the code as eight hex digits in
// brackets, here "Access is denied. (0x80070005)". With an empty description the message is the
// bracketed code alone.
const Error kAccessDenied = systemError("Access is denied.", 0x80070005);

using Saved = Result<std::optional<std::string>>;
// A success holding an empty optional. It differs both from an Error and from bytes(""), which is
// a success holding an empty string.
const Saved kNothingSaved = std::optional<std::string>{};

// Plays back preset answers and logs each call in order, so a test can check both the result of a
// vault function and how it got there. Without a script everything succeeds and nothing is saved.
class ScriptedStore final : public CredentialStore {
 public:
  Saved readAnswer = kNothingSaved;
  Result<void> writeAnswer;
  // False stands for a store that had nothing to remove, which is not a failure. Only an Error is.
  Result<bool> removeAnswer = true;
  std::vector<std::string> calls;

  Saved read() override {
    calls.emplace_back("read");
    return readAnswer;
  }
  Result<void> write(std::string_view bytes) override {
    // The bytes go into the log entry, so an empty write shows as "write " with its trailing space
    // and can't pass for a remove.
    calls.push_back("write " + std::string(bytes));
    return writeAnswer;
  }
  Result<bool> remove() override {
    calls.emplace_back("remove");
    return removeAnswer;
  }
};

Saved bytes(std::string text) {
  return std::optional<std::string>(std::move(text));
}

struct ReadCase {
  const char* name;
  Saved answer;
  Saved expected;
};

// Only a failure of the store comes out as an error. A blob that is empty or not UTF-8 reads as
// nothing saved: "tok\xFF" gives nullopt because the byte 0xFF occurs nowhere in UTF-8.
TEST(VaultRead, MapsTheStoreAnswer) {
  const std::vector<ReadCase> cases = {
      {"token", bytes("abc.DEF-123"), bytes("abc.DEF-123")},
      {"non-ASCII token", bytes("t\xC3\xB6k\xE2\x82\xAC\xF0\x9F\x94\x91"),
       bytes("t\xC3\xB6k\xE2\x82\xAC\xF0\x9F\x94\x91")},
      {"nothing saved", kNothingSaved, kNothingSaved},
      {"empty blob", bytes(""), kNothingSaved},
      {"not UTF-8", bytes("tok\xFF"), kNothingSaved},
      {"failure", kAccessDenied, Error{"Access is denied. (0x80070005)"}},
      {"failure without description", systemError("", 0x1F), Error{"(0x0000001F)"}},
  };
  for (const auto& c : cases) {
    ScriptedStore store;
    store.readAnswer = c.answer;
    EXPECT_EQ(readSessionToken(store), c.expected) << c.name;
  }
}

struct WriteCase {
  const char* name;
  // nullopt asks for removal, while an empty string is a token like any other and is written.
  std::optional<std::string_view> token;
  Result<void> writeAnswer;
  Result<bool> removeAnswer;
  // The whole expected log, compared exactly. A write that also removed something, or a second
  // attempt after a failure, would break the row.
  std::vector<std::string> calls;
  Result<void> expected;
};

TEST(VaultWrite, SavesOrRemoves) {
  const std::vector<WriteCase> cases = {
      {"token", "abc", {}, true, {"write abc"}, {}},
      // Saved as given, so that it reads back as nothing saved.
      {"empty token", "", {}, true, {"write "}, {}},
      {"write fails",
       "abc",
       kAccessDenied,
       true,
       {"write abc"},
       Error{"Access is denied. (0x80070005)"}},
      {"null removes", std::nullopt, {}, true, {"remove"}, {}},
      {"removing nothing", std::nullopt, {}, false, {"remove"}, {}},
      {"remove fails",
       std::nullopt,
       {},
       kAccessDenied,
       {"remove"},
       Error{"Access is denied. (0x80070005)"}},
  };
  for (const auto& c : cases) {
    ScriptedStore store;
    store.writeAnswer = c.writeAnswer;
    store.removeAnswer = c.removeAnswer;
    EXPECT_EQ(writeSessionToken(store, c.token), c.expected) << c.name;
    EXPECT_EQ(store.calls, c.calls) << c.name;
  }
}

// Each rejected row breaks one rule. C0 AF would decode to 0x2F, the slash, which must take one
// byte. ED A0 80 would decode to the surrogate U+D800. F4 90 80 80 would decode to 0x110000, one
// past the highest code point, which F4 8F BF BF encodes.
TEST(VaultUtf8, AcceptsOnlyWellFormedText) {
  struct Case {
    const char* name;
    // A std::string keeps its length, so the row with a NUL passes all three bytes. Built from the
    // bare literal it would end after "a".
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"ASCII", "Quib", true},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91", true},
      {"NUL is a character", std::string("a\0b", 3), true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"lone continuation byte", "\x80", false},
      {"truncated sequence", "\xE2\x82", false},
      {"sequence broken by ASCII", "\xE2\x82x", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"UTF-16 surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"invalid lead bytes", "\xFE\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isUtf8(c.bytes), c.valid) << c.name;
}

}  // namespace
}  // namespace quib

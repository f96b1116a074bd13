// The vault's own rules over a scripted credential store: what reads as a token, how the
// system's failures read, and which store call each write makes.

#include "vault.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quib {
namespace {

const SystemFailure kAccessDenied{"Access is denied.", 0x80070005};

class ScriptedStore final : public CredentialStore {
 public:
  Read readAnswer = CredentialMissing{};
  std::optional<SystemFailure> writeAnswer;
  Removal removeAnswer = std::monostate{};
  std::vector<std::string> calls;

  Read read() override {
    calls.push_back("read");
    return readAnswer;
  }
  std::optional<SystemFailure> write(std::string_view bytes) override {
    calls.push_back("write " + std::string(bytes));
    return writeAnswer;
  }
  Removal remove() override {
    calls.push_back("remove");
    return removeAnswer;
  }
};

using ReadResult = std::variant<std::optional<std::string>, VaultError>;

struct ReadCase {
  const char* name;
  CredentialStore::Read answer;
  ReadResult expected;
};

TEST(VaultRead, MapsTheStoreAnswer) {
  const std::vector<ReadCase> cases = {
      {"token", std::string("abc.DEF-123"), std::optional<std::string>("abc.DEF-123")},
      {"non-ASCII token", std::string("t\xC3\xB6k\xE2\x82\xAC\xF0\x9F\x94\x91"),
       std::optional<std::string>("t\xC3\xB6k\xE2\x82\xAC\xF0\x9F\x94\x91")},
      {"nothing saved", CredentialMissing{}, std::optional<std::string>()},
      {"empty blob", std::string(), std::optional<std::string>()},
      {"not UTF-8", std::string("tok\xFF"), std::optional<std::string>()},
      {"failure", kAccessDenied, VaultError{"Access is denied. (0x80070005)"}},
      {"failure without description", SystemFailure{"", 0x1F}, VaultError{"(0x0000001F)"}},
  };
  for (const auto& c : cases) {
    ScriptedStore store;
    store.readAnswer = c.answer;
    EXPECT_EQ(readSessionToken(store), c.expected) << c.name;
  }
}

struct WriteCase {
  const char* name;
  std::optional<std::string_view> token;
  std::optional<SystemFailure> writeAnswer;
  CredentialStore::Removal removeAnswer;
  std::vector<std::string> calls;
  std::optional<VaultError> expected;
};

TEST(VaultWrite, SavesOrRemoves) {
  const std::vector<WriteCase> cases = {
      {"token", "abc", std::nullopt, std::monostate{}, {"write abc"}, std::nullopt},
      // Saved as given, so that it reads back as nothing saved.
      {"empty token", "", std::nullopt, std::monostate{}, {"write "}, std::nullopt},
      {"write fails",
       "abc",
       kAccessDenied,
       std::monostate{},
       {"write abc"},
       VaultError{"Access is denied. (0x80070005)"}},
      {"null removes", std::nullopt, std::nullopt, std::monostate{}, {"remove"}, std::nullopt},
      {"removing nothing",
       std::nullopt,
       std::nullopt,
       CredentialMissing{},
       {"remove"},
       std::nullopt},
      {"remove fails",
       std::nullopt,
       std::nullopt,
       kAccessDenied,
       {"remove"},
       VaultError{"Access is denied. (0x80070005)"}},
  };
  for (const auto& c : cases) {
    ScriptedStore store;
    store.writeAnswer = c.writeAnswer;
    store.removeAnswer = c.removeAnswer;
    EXPECT_EQ(writeSessionToken(store, c.token), c.expected) << c.name;
    EXPECT_EQ(store.calls, c.calls) << c.name;
  }
}

TEST(VaultFailureText, IsTheDescriptionThenTheCodeInUpperCaseHex) {
  EXPECT_EQ(describe({"Element not found.", 0x80070490}), "Element not found. (0x80070490)");
  EXPECT_EQ(describe({"Could not connect", 0xabcdef}), "Could not connect (0x00ABCDEF)");
  EXPECT_EQ(describe({"", 0}), "(0x00000000)");
}

TEST(VaultUtf8, AcceptsOnlyWellFormedText) {
  struct Case {
    const char* name;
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

// The log-on entry in the registry (Wine's, in the test prefix): the Run value, and the switch
// that Windows' Startup apps settings keep under StartupApproved\Run, which the test writes as
// Windows would.

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform_core.h"
#include "startup.h"
#include "windows/wine_support.h"

namespace quib {
namespace {

// Both keys hold a value under the same name, "Quib": the command here, and Windows' own on/off
// switch for it under the key below.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kApprovedKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// Has spaces, an apostrophe and a two-byte UTF-8 letter, so storing it tests both the quoting and
// the conversion to UTF-16, where C3 AB becomes the single unit 00EB.
constexpr char kProgram[] = "C:\\Program Files\\Zo\xC3\xAB's Quib\\quib.exe";

std::string message(const Result<void>& result) {
  return result ? "ok" : result.error().message;
}

// Works on the current user's real registry keys, so it clears both values before and after each
// test. Values left over from an interrupted run can't leak in that way.
class RegistryStartup : public testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }

  void clear() {
    // The results are ignored because the value is often not there to delete.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Quib");
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedKey, L"Quib");
  }

  void setRun(const std::wstring& command) {
    // The size is in bytes and includes the terminating zero. With two-byte characters, a command
    // of 10 characters is stored as (10 + 1) * 2 = 22 bytes.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Quib", REG_SZ, command.c_str(),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }

  // Windows' own switch for the entry, as its settings write it.
  void setApproved(const std::vector<BYTE>& bytes, DWORD type = REG_BINARY) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kApprovedKey, L"Quib", type, bytes.data(),
                              static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
  }

  bool exists(const wchar_t* key) {
    // With no output buffers the call only tells whether a value of some type is there.
    return RegGetValueW(HKEY_CURRENT_USER, key, L"Quib", RRF_RT_ANY, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
  }

  std::wstring runCommand() {
    wchar_t text[512];
    // Goes in as the buffer's size in bytes, not characters.
    DWORD size = sizeof text;
    DWORD type = 0;
    // Accepts every type so that a value of the wrong type fails the check on type below, instead
    // of looking like a missing one.
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Quib", RRF_RT_ANY, &type, text, &size) !=
        ERROR_SUCCESS) {
      return L"(none)";
    }
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    return text;
  }

  std::unique_ptr<StartupEntry> entry_ = startupEntry();
};

// The entry is on only when the Run value exists and the switch doesn't turn it off. A switch
// without a Run value changes nothing, and one that is missing or has no bytes leaves the entry
// on.
TEST_F(RegistryStartup, ReadsTheRunValueAndWindowsSwitch) {
  struct Case {
    const char* name;
    bool run;
    // nullopt means no switch value at all, while an empty vector writes a value of zero bytes.
    std::optional<std::vector<BYTE>> approved;
    bool on;
  };
  // In these rows a switch that starts with 0x03 turns the entry off and one that starts with 0x02
  // leaves it on.
  const std::vector<BYTE> offByWindows = {0x03, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x20, 0x30, 0x40};
  const std::vector<Case> cases = {
      {"no Run value", false, std::nullopt, false},
      {"no Run value, switch on", false, std::vector<BYTE>{0x02}, false},
      {"no Run value, switch off", false, offByWindows, false},
      {"Run value, no switch", true, std::nullopt, true},
      {"Run value, switch 0x02", true, std::vector<BYTE>{0x02, 0, 0, 0}, true},
      {"Run value, switch 0x03", true, offByWindows, false},
      {"Run value, empty switch", true, std::vector<BYTE>{}, true},
  };
  for (const Case& c : cases) {
    // SetUp runs once per test, not per row, so without this a switch from one row would carry
    // over into the next.
    clear();
    if (c.run) setRun(L"\"C:\\quib.exe\" --autostart");
    if (c.approved) setApproved(*c.approved);
    Result<bool> on = entry_->isOn();
    SKIP_IF_WINE_LACKS(on, "RegGetValueW");
    ASSERT_TRUE(on) << c.name << ": " << on.error().message;
    EXPECT_EQ(on.value(), c.on) << c.name;
  }
}

TEST_F(RegistryStartup, ASwitchItCannotReadIsAnError) {
  setRun(L"\"C:\\quib.exe\" --autostart");
  // The bytes are 0x02, which would read as on in a shorter value, so the error can only come from
  // the length. 0xEA in the code below is 234, ERROR_MORE_DATA.
  setApproved(std::vector<BYTE>(65, 0x02));
  Result<bool> tooLong = entry_->isOn();
  ASSERT_FALSE(tooLong);
  // Only the code is searched for, since the words around it come from the system.
  EXPECT_NE(tooLong.error().message.find("(0x800700EA)"), std::string::npos)
      << tooLong.error().message;

  // Replaces the long value under the same name. The bytes would mean off, but the type is wrong,
  // and the type decides: 0x65E is 1630, ERROR_UNSUPPORTED_TYPE.
  setApproved({0x03, 0, 0, 0}, REG_DWORD);
  Result<bool> notBinary = entry_->isOn();
  ASSERT_FALSE(notBinary);
  EXPECT_NE(notBinary.error().message.find("(0x8007065E)"), std::string::npos)
      << notBinary.error().message;
}

TEST_F(RegistryStartup, TurningOnStoresTheQuotedPathAndClearsWindowsOff) {
  // Starts from an entry switched off by Windows. If turnOn wrote only the Run value, isOn would
  // still answer false at the end.
  setApproved({0x03, 0, 0, 0});
  auto on = entry_->turnOn(kProgram);
  SKIP_IF_WINE_LACKS(on, "RegSetKeyValueW");
  ASSERT_EQ(message(on), "ok");
  EXPECT_EQ(runCommand(), L"\"C:\\Program Files\\Zo\u00EB's Quib\\quib.exe\" --autostart");
  EXPECT_FALSE(exists(kApprovedKey));
  EXPECT_TRUE(entry_->isOn().value());
}

TEST_F(RegistryStartup, TurningOffRemovesBothAndNothingRegisteredIsSuccess) {
  // Nothing is registered yet, and removing nothing must succeed.
  EXPECT_EQ(message(entry_->turnOff()), "ok");
  setRun(L"\"C:\\quib.exe\" --autostart");
  setApproved({0x02});
  EXPECT_EQ(message(entry_->turnOff()), "ok");
  EXPECT_FALSE(exists(kRunKey));
  EXPECT_FALSE(exists(kApprovedKey));
  EXPECT_FALSE(entry_->isOn().value());
}

// The byte 0xFF can't be converted to UTF-16, and 0x459 is 1113, ERROR_NO_UNICODE_TRANSLATION. The
// conversion has to fail before the registry is touched, so no Run value may exist afterwards.
TEST_F(RegistryStartup, APathThatIsNoUtf8IsRefusedWithTheSystemsText) {
  auto refused = entry_->turnOn("C:\\Qu\xFFib\\quib.exe");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("(0x80070459)"), std::string::npos)
      << refused.error().message;
  EXPECT_FALSE(exists(kRunKey));
}

TEST(RunningProgramPath, IsTheFullPathOfThisExecutable) {
  Result<std::string> path = runningProgramPath();
  ASSERT_TRUE(path) << path.error().message;
  // Characters 1 and 2 of a path such as "C:\dir" are the colon and backslash, which a relative
  // path lacks.
  EXPECT_EQ(path.value().substr(1, 2), ":\\") << path.value();
  EXPECT_NE(path.value().rfind("quib_windows_tests.exe"), std::string::npos) << path.value();
}

}  // namespace
}  // namespace quib

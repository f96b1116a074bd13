// The vault on the Credential Manager (Wine's, in the test prefix): the generic credential
// "Quib/session" of this user, round trips, removal, and what reads as no token.

#include <windows.h>
// wincred.h builds on the types of windows.h.
#include <gtest/gtest.h>
#include <wincred.h>

#include <memory>
#include <optional>
#include <string>

#include "platform_core.h"
#include "vault.h"
#include "windows/wine_support.h"

namespace quib {
namespace {

constexpr wchar_t kTarget[] = L"Quib/session";

class CredentialManagerVault : public testing::Test {
 protected:
  void SetUp() override { CredDeleteW(kTarget, CRED_TYPE_GENERIC, 0); }
  void TearDown() override { CredDeleteW(kTarget, CRED_TYPE_GENERIC, 0); }

  // What another program could have left under the vault's name.
  void storeForeignBlob(const std::string& bytes) {
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<LPWSTR>(kTarget);
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.CredentialBlobSize = static_cast<DWORD>(bytes.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.data()));
    ASSERT_TRUE(CredWriteW(&credential, 0)) << GetLastError();
  }

  // The saved blob as the system holds it; nullopt when there is none.
  std::optional<std::string> savedBlob() {
    CREDENTIALW* raw = nullptr;
    if (!CredReadW(kTarget, CRED_TYPE_GENERIC, 0, &raw)) return std::nullopt;
    std::string bytes(reinterpret_cast<const char*>(raw->CredentialBlob), raw->CredentialBlobSize);
    EXPECT_EQ(raw->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
    CredFree(raw);
    return bytes;
  }

  std::unique_ptr<CredentialStore> store_ = sessionCredentialStore();
};

TEST_F(CredentialManagerVault, NothingSavedReadsNullAndRemovesWithoutError) {
  auto read = readSessionToken(*store_);
  SKIP_IF_WINE_LACKS(read, "CredReadW");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read.value(), std::nullopt);
  auto removed = writeSessionToken(*store_, std::nullopt);
  EXPECT_TRUE(removed) << removed.error().message;
}

TEST_F(CredentialManagerVault, RoundTripsANonAsciiTokenAsUtf8AndNullRemovesIt) {
  const std::string token = "s\xC3\xA9same-\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x94\x91";
  auto written = writeSessionToken(*store_, token);
  SKIP_IF_WINE_LACKS(written, "CredWriteW");
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(savedBlob(), token);
  EXPECT_EQ(readSessionToken(*store_).value(), token);

  ASSERT_TRUE(writeSessionToken(*store_, "second.token"));
  EXPECT_EQ(readSessionToken(*store_).value(), "second.token");

  ASSERT_TRUE(writeSessionToken(*store_, std::nullopt));
  EXPECT_EQ(savedBlob(), std::nullopt);
  EXPECT_EQ(readSessionToken(*store_).value(), std::nullopt);
}

TEST_F(CredentialManagerVault, ABlobThatIsNoTokenReadsNull) {
  for (const std::string& bytes :
       {std::string(), std::string("\xFF\xFE"), std::string("tok\xC0\xAF")}) {
    storeForeignBlob(bytes);
    auto read = readSessionToken(*store_);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read.value(), std::nullopt) << testing::PrintToString(bytes);
  }
}

}  // namespace
}  // namespace quib

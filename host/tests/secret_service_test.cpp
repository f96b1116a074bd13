// The vault on the real Secret Service of the test desktop. Every test keeps its item under an
// "application" value of its own, so no test sees another's item or a real saved session.

#include "linux/secret_service.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "vault.h"

namespace quib {
namespace {

// Gives, for example, `app.quib.desktop.test.SecretServiceVault.NullRemovesTheSavedToken`. The
// name stays the same from run to run, and it can only be built while a test is current, which
// holds during fixture construction.
std::string testApplication() {
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  return std::string("app.quib.desktop.test.") + test->test_suite_name() + "." + test->name();
}

// A failed read and an empty vault both come back as null, so the failure is also recorded here;
// otherwise a test expecting null would pass on an error. `ADD_FAILURE` is used because the
// `ASSERT_` macros cannot return from a function with a value.
std::optional<std::string> readOk(CredentialStore& store) {
  auto result = readSessionToken(store);
  if (!result) {
    ADD_FAILURE() << "read failed: " << result.error().message;
    return std::nullopt;
  }
  return result.value();
}

void writeOk(CredentialStore& store, std::optional<std::string_view> token) {
  if (auto result = writeSessionToken(store, token); !result) {
    ADD_FAILURE() << result.error().message;
  }
}

class SecretServiceVault : public testing::Test {
 protected:
  // Matches on the application alone, without the name, and runs after a failed assertion too, so
  // a broken test does not leave its item for the next run.
  void TearDown() override {
    secret_password_clear_sync(&sessionSchema(), nullptr, nullptr, "application",
                               application_.c_str(), nullptr);
  }

  // What another program could have left under the vault's attributes.
  void storeForeignSecret(const std::string& bytes) {
    // The length is passed explicitly, so bytes that are no valid text are stored as they are.
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()),
                                          "application/octet-stream");
    GError* error = nullptr;
    // Uses the same two attributes that `itemLabels` searches for. Storing under attributes
    // already in use updates that item, so repeated calls do not pile up.
    secret_password_store_binary_sync(&sessionSchema(), SECRET_COLLECTION_DEFAULT, "Quib/session",
                                      value, nullptr, &error, "application", application_.c_str(),
                                      "name", "Quib/session", nullptr);
    // Released before the assertion, which returns from this function when it fails.
    secret_value_unref(value);
    ASSERT_EQ(error, nullptr) << error->message;
  }

  // The items under this test's attributes, with their labels.
  std::vector<std::string> itemLabels() {
    GError* error = nullptr;
    // Without `SECRET_SEARCH_ALL` the search gives at most one item, and a duplicate would go
    // unnoticed.
    GList* items = secret_password_search_sync(&sessionSchema(), SECRET_SEARCH_ALL, nullptr, &error,
                                               "application", application_.c_str(), "name",
                                               "Quib/session", nullptr);
    EXPECT_EQ(error, nullptr) << error->message;
    std::vector<std::string> labels;
    for (GList* item = items; item; item = item->next) {
      gchar* label = secret_retrievable_get_label(SECRET_RETRIEVABLE(item->data));
      labels.emplace_back(label ? label : "");
      g_free(label);
    }
    // Drops the reference to each item as well as the list itself; an empty result is a null list,
    // which is fine here.
    g_list_free_full(items, g_object_unref);
    return labels;
  }

  // Must stay declared before `store_`, which is initialised from it.
  std::string application_ = testApplication();
  SecretServiceStore store_{application_};
};

TEST_F(SecretServiceVault, NothingSavedReadsNullAndRemovesWithoutError) {
  EXPECT_EQ(readOk(store_), std::nullopt);
  // Removing what is not there counts as success.
  writeOk(store_, std::nullopt);
  EXPECT_EQ(readOk(store_), std::nullopt);
}

TEST_F(SecretServiceVault, RoundTripsANonAsciiTokenInOneLabelledItem) {
  // Holds UTF-8 sequences of two, three and four bytes.
  const std::string first = "s\xC3\xA9same-\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x94\x91";
  writeOk(store_, first);
  EXPECT_EQ(readOk(store_), first);

  writeOk(store_, "second.token");
  EXPECT_EQ(readOk(store_), "second.token");
  // One label after two writes shows that the second replaced the first item instead of adding
  // another.
  EXPECT_EQ(itemLabels(), std::vector<std::string>{"Quib/session"});
}

TEST_F(SecretServiceVault, NullRemovesTheSavedToken) {
  writeOk(store_, "abc");
  writeOk(store_, std::nullopt);
  EXPECT_EQ(readOk(store_), std::nullopt);
  // A null read alone would not prove removal, because an item with unusable content also reads as
  // null.
  EXPECT_TRUE(itemLabels().empty());
}

TEST_F(SecretServiceVault, ASecretThatIsNoTokenReadsNull) {
  writeOk(store_, "");
  EXPECT_EQ(readOk(store_), std::nullopt) << "an empty token";
  // An empty secret, two bytes that cannot occur in UTF-8, and a valid start followed by an
  // overlong encoding.
  for (const std::string bytes : {"", "\xFF\xFE", "tok\xC0\xAF"}) {
    storeForeignSecret(bytes);
    EXPECT_EQ(readOk(store_), std::nullopt) << testing::PrintToString(bytes);
  }
}

// The commands run on worker threads, at the same time as each other.
TEST_F(SecretServiceVault, ServesConcurrentWorkerThreadsWithOneItem) {
  // The workers only count; the checks come after the join, on the test's own thread.
  std::atomic<int> failures = 0;
  std::atomic<int> strangers = 0;
  constexpr int kWorkers = 4;
  std::vector<std::thread> workers;
  workers.reserve(kWorkers);
  for (int worker = 0; worker < kWorkers; ++worker) {
    // `worker` is copied because the loop goes on changing it; the rest is shared by reference and
    // outlives the threads thanks to the join below.
    workers.emplace_back([&, worker] {
      const std::string token = "token-" + std::to_string(worker);
      for (int round = 0; round < 10; ++round) {
        if (!writeSessionToken(store_, token)) ++failures;
        auto read = readSessionToken(store_);
        if (!read) {
          ++failures;
        } else if (const auto& saved = read.value(); !saved || saved->rfind("token-", 0) != 0) {
          // A read may see the token of whichever worker wrote last, so just the prefix is
          // checked. Null counts as a stranger too: replacing the item must not leave a moment
          // without one.
          ++strangers;
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(strangers, 0);
  EXPECT_EQ(itemLabels(), std::vector<std::string>{"Quib/session"});
}

TEST(SecretServiceVaultUnreachable, FailuresCarryTheSystemTextAndCode) {
  // This style starts the test program anew for the child instead of just forking it, and the
  // changed bus address stays in that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A child process, so that no connection made before can stand in for the missing bus.
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quib-test-bus", 1);
        SecretServiceStore store("app.quib.desktop.test.unreachable");
        auto read = readSessionToken(store);
        auto saved = writeSessionToken(store, "abc");
        auto removed = writeSessionToken(store, std::nullopt);
        std::cerr << "read: " << read.error().message << "\n"
                  << "save: " << saved.error().message << "\n"
                  << "remove: " << removed.error().message << "\n";
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "read: Could not connect: [^\n]+ \\(0x[0-9A-F]{8}\\)\n"
      "save: Could not connect: [^\n]+ \\(0x[0-9A-F]{8}\\)\n"
      "remove: Could not connect: [^\n]+ \\(0x[0-9A-F]{8}\\)\n");
}

}  // namespace
}  // namespace quib

// The vault on the real Secret Service of the test desktop. Every test keeps its item under an
// "application" value of its own, so no test sees another's item or a real saved session.

#include "linux/secret_service.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "vault.h"

namespace quib {
namespace {

// Gives names such as "app.quib.desktop.test.SecretServiceVault.NullRemovesTheSavedToken". It
// works only while a test is current, which holds when the fixture's members are built; elsewhere
// GoogleTest returns null here.
std::string testApplication() {
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  return std::string("app.quib.desktop.test.") + test->test_suite_name() + "." + test->name();
}

// A failed read also returns nullopt, the value for "nothing saved", but it has marked the test as
// failed by then, so the two cannot be confused in the outcome.
std::optional<std::string> readOk(CredentialStore& store) {
  auto result = readSessionToken(store);
  if (!result) {
    ADD_FAILURE() << "read failed: " << result.error().message;
    return std::nullopt;
  }
  return result.value();
}

// Passing nullopt removes the saved token; a failure is recorded and the test goes on.
void writeOk(CredentialStore& store, std::optional<std::string_view> token) {
  if (auto result = writeSessionToken(store, token); !result) {
    ADD_FAILURE() << result.error().message;
  }
}

// How the fake's prompt ends: dismissed as GNOME Keyring says it, dismissed naming the object "/",
// or completed with the new item.
enum class PromptEnd { Dismissed, DismissedNamingNothing, Completed };

// A Secret Service of the test's own, on a private bus: CreateItem always answers with a prompt
// (as a keyring does whose unlock prompt shows), and the prompt ends as `end` says.
class PromptingSecretService {
 public:
  // The bus comes up first, because the serving thread needs its address and a store made later
  // finds it through the environment. The constructor returns only once `ready` is set, so the
  // service has asked for its name before the first call arrives.
  explicit PromptingSecretService(PromptEnd end) : end_(end) {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);  // points DBUS_SESSION_BUS_ADDRESS at the private bus
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] { serve(ready); });
    ready.get_future().wait();
  }

  // The loop is stopped and the thread joined before the loop is released, since serve() uses it
  // until it returns. The bus goes last, after the service has closed its own connection.
  ~PromptingSecretService() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    // The vault's connection lives as long as the process, which is the test's child: stop the bus
    // under it (unref would wait for that connection to go).
    if (GDBusConnection* client = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      // GIO's shared bus connection ends the process by default when the bus closes. Without this,
      // stopping the bus below would kill the child before it could exit with 0.
      g_dbus_connection_set_exit_on_close(client, FALSE);
      g_object_unref(client);
    }
    g_test_dbus_stop(bus_);
  }

  PromptingSecretService(const PromptingSecretService&) = delete;
  PromptingSecretService& operator=(const PromptingSecretService&) = delete;

 private:
  // The order of the interfaces matters: serve() picks them by index, 0 for the service, 1 for the
  // collection and 2 for the prompt.
  static constexpr const char* kIntrospection = R"xml(<node>
    <interface name="org.freedesktop.Secret.Service">
      <method name="OpenSession">
        <arg direction="in" type="s"/><arg direction="in" type="v"/>
        <arg direction="out" type="v"/><arg direction="out" type="o"/>
      </method>
    </interface>
    <interface name="org.freedesktop.Secret.Collection">
      <method name="CreateItem">
        <arg direction="in" type="a{sv}"/><arg direction="in" type="(oayays)"/>
        <arg direction="in" type="b"/>
        <arg direction="out" type="o"/><arg direction="out" type="o"/>
      </method>
    </interface>
    <interface name="org.freedesktop.Secret.Prompt">
      <method name="Prompt"><arg direction="in" type="s"/></method>
      <method name="Dismiss"/>
      <signal name="Completed"><arg type="b"/><arg type="v"/></signal>
    </interface>
  </node>)xml";
  static constexpr const char* kServicePath = "/org/freedesktop/secrets";
  // The default collection's alias; CreateItem is served here, so a save to the default collection
  // reaches the fake.
  static constexpr const char* kCollectionPath = "/org/freedesktop/secrets/aliases/default";
  static constexpr const char* kPromptPath = "/org/freedesktop/secrets/prompt/p1";
  // Only named in the prompt's result. No object is registered at this path.
  static constexpr const char* kItemPath = "/org/freedesktop/secrets/collection/login/1";

  // Runs on the serving thread from start to teardown: set up the connection and objects, signal
  // `ready`, run the loop until the destructor quits it, then undo the setup.
  void serve(std::promise<void>& ready) {
    GMainContext* context = g_main_context_new();
    // GIO delivers method calls to the context that is the thread's default when an object is
    // registered. Without this they would go to the global context, which nothing here runs.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    // A connection of its own rather than the process's shared one, which the vault's library
    // uses. It can then be closed at the end without touching the client's side.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus_),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {
        &PromptingSecretService::onCall, nullptr, nullptr, {}};
    const std::pair<const char*, int> objects[] = {
        {kServicePath, 0}, {kCollectionPath, 1}, {kPromptPath, 2}};
    for (const auto& [path, interface] : objects) {
      g_dbus_connection_register_object(connection, path, node->interfaces[interface], &vtable,
                                        this, nullptr, nullptr);
    }
    // The name is requested only after the objects are registered, so a client that finds the
    // service also finds its objects.
    GVariant* owned = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    ready.set_value();
    g_main_loop_run(loop_);
    g_dbus_node_info_unref(node);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // Answers the calls for all three objects and tells them apart by method name alone. `self` is
  // the pointer given at registration, needed only for the chosen prompt end.
  static void onCall(GDBusConnection* connection, const gchar*, const gchar* path, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer self) {
    const std::string name = method;
    if (name == "OpenSession") {
      const gchar* algorithm = nullptr;
      g_variant_get(parameters, "(&sv)", &algorithm, nullptr);
      // libsecret first asks for an encrypted session and falls back to "plain" when told
      // NotSupported. Refusing the rest spares the fake a key exchange.
      if (std::string(algorithm) != "plain") {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.NotSupported", "only plain");
        return;
      }
      g_dbus_method_invocation_return_value(
          invocation,
          g_variant_new("(vo)", g_variant_new_string(""), "/org/freedesktop/secrets/session/s1"));
    } else if (name == "CreateItem") {
      // The item path "/" means that nothing has been created yet; the second path names the
      // prompt the client has to run first.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", kPromptPath));
    } else if (name == "Prompt") {
      // The call is answered at once, and the outcome follows as a signal, as it would with a real
      // prompt that stays open for a while.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      const PromptEnd end = static_cast<PromptingSecretService*>(self)->end_;
      // The two dismissals differ in the type of the result: an empty string in one, an object
      // path in the other. A client that expects a path in every case would stumble over the
      // first.
      GVariant* result = end == PromptEnd::Dismissed ? g_variant_new_string("")
                         : end == PromptEnd::DismissedNamingNothing
                             ? g_variant_new_object_path("/")
                             : g_variant_new_object_path(kItemPath);
      // Sent from the path that was called, so the client can match it to its prompt. The boolean
      // says whether the prompt was dismissed: false for Completed, true for the other two.
      // `result` is a floating reference that g_variant_new takes over, so it is not released
      // here.
      g_dbus_connection_emit_signal(
          connection, nullptr, path, "org.freedesktop.Secret.Prompt", "Completed",
          g_variant_new("(bv)", end != PromptEnd::Completed, result), nullptr);
    } else {
      // Other methods, Dismiss included, get an error and a line on stderr, the stream the death
      // test captures and shows when a case fails.
      std::cerr << "fake: unexpected " << path << " " << name << "\n";
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
  }

  // Set before the thread starts and not changed afterwards, so onCall reads it without a lock.
  PromptEnd end_;
  GTestDBus* bus_ = nullptr;
  // Created on the serving thread before `ready` is set. Waiting for `ready` in the constructor is
  // what lets the destructor read it.
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

class SecretServiceVault : public testing::Test {
 protected:
  // Clears by application alone, so it removes what a test left under its own value whatever the
  // item's name, also after a failed assertion. Having nothing to remove is fine.
  void TearDown() override {
    secret_password_clear_sync(&sessionSchema(), nullptr, nullptr, "application",
                               application_.c_str(), nullptr);
  }

  // What another program could have left under the vault's attributes.
  void storeForeignSecret(const std::string& bytes) {
    // The length is passed explicitly, so the bytes are stored as given, without a search for a
    // terminating NUL.
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()),
                                          "application/octet-stream");
    GError* error = nullptr;
    // Label and attributes are those of the vault's own item, so this replaces the saved token
    // instead of adding a second item.
    secret_password_store_binary_sync(&sessionSchema(), SECRET_COLLECTION_DEFAULT, "Quib/session",
                                      value, nullptr, &error, "application", application_.c_str(),
                                      "name", "Quib/session", nullptr);
    secret_value_unref(value);
    // A fatal assertion leaves only this helper; the calling test continues, already marked as
    // failed.
    ASSERT_EQ(error, nullptr) << error->message;
  }

  // The items under this test's attributes, with their labels.
  std::vector<std::string> itemLabels() {
    GError* error = nullptr;
    // SECRET_SEARCH_ALL returns every match. Without it the search stops at one item, and a
    // duplicate left by a save would go unnoticed.
    GList* items = secret_password_search_sync(&sessionSchema(), SECRET_SEARCH_ALL, nullptr, &error,
                                               "application", application_.c_str(), "name",
                                               "Quib/session", nullptr);
    EXPECT_EQ(error, nullptr) << error->message;
    std::vector<std::string> labels;
    for (GList* item = items; item; item = item->next) {
      // The label is a fresh copy that has to be freed; a null one becomes an empty string, so the
      // item still counts.
      gchar* label = secret_retrievable_get_label(SECRET_RETRIEVABLE(item->data));
      labels.emplace_back(label ? label : "");
      g_free(label);
    }
    // Frees the list and drops the reference it holds on each item.
    g_list_free_full(items, g_object_unref);
    return labels;
  }

  // Must stay above `store_`: members are initialised in the order of declaration, and the store
  // is built from this value.
  std::string application_ = testApplication();
  SecretServiceStore store_{application_};
};

// The second read shows that removing an item that is not there neither fails nor leaves one
// behind.
TEST_F(SecretServiceVault, NothingSavedReadsNullAndRemovesWithoutError) {
  EXPECT_EQ(readOk(store_), std::nullopt);
  writeOk(store_, std::nullopt);
  EXPECT_EQ(readOk(store_), std::nullopt);
}

TEST_F(SecretServiceVault, RoundTripsANonAsciiTokenInOneLabelledItem) {
  // Holds UTF-8 sequences of two, three and four bytes, so a conversion that handles only some
  // lengths would be caught.
  const std::string first = "s\xC3\xA9same-\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x94\x91";
  writeOk(store_, first);
  EXPECT_EQ(readOk(store_), first);

  writeOk(store_, "second.token");
  EXPECT_EQ(readOk(store_), "second.token");
  // One label after two writes: the second save replaced the first.
  EXPECT_EQ(itemLabels(), std::vector<std::string>{"Quib/session"});
}

TEST_F(SecretServiceVault, NullRemovesTheSavedToken) {
  writeOk(store_, "abc");
  writeOk(store_, std::nullopt);
  EXPECT_EQ(readOk(store_), std::nullopt);
  // A read of null alone would also fit an item with an empty secret; the search shows that the
  // item itself is gone.
  EXPECT_TRUE(itemLabels().empty());
}

TEST_F(SecretServiceVault, ASecretThatIsNoTokenReadsNull) {
  // Saving an empty token succeeds, but it reads back as no token.
  writeOk(store_, "");
  EXPECT_EQ(readOk(store_), std::nullopt) << "an empty token";
  // Besides the empty secret, these are bytes that are not valid UTF-8: 0xFF and 0xFE never occur
  // in it, and C0 AF is an overlong form of "/". Such a secret must read as null, not as an error.
  for (const std::string bytes : {"", "\xFF\xFE", "tok\xC0\xAF"}) {
    storeForeignSecret(bytes);
    EXPECT_EQ(readOk(store_), std::nullopt) << testing::PrintToString(bytes);
  }
}

// The commands run on worker threads, at the same time as each other.
TEST_F(SecretServiceVault, ServesConcurrentWorkerThreadsWithOneItem) {
  // The workers only count, and the test thread judges the totals after the join.
  std::atomic<int> failures = 0;
  std::atomic<int> strangers = 0;
  constexpr int kWorkers = 4;
  std::vector<std::thread> workers;
  workers.reserve(kWorkers);
  for (int worker = 0; worker < kWorkers; ++worker) {
    // `worker` is captured by value because the loop changes it while the threads run; the rest is
    // shared by reference and outlives them through the join below.
    workers.emplace_back([&, worker] {
      const std::string token = "token-" + std::to_string(worker);
      for (int round = 0; round < 10; ++round) {
        if (!writeSessionToken(store_, token)) ++failures;
        auto read = readSessionToken(store_);
        if (!read) {
          ++failures;
        } else if (const auto& saved = read.value(); !saved || saved->rfind("token-", 0) != 0) {
          // All workers write the same item, so reading another worker's token is expected. Only a
          // missing token or one without the "token-" prefix counts here, for instance a read that
          // fell into a gap between removal and saving.
          ++strangers;
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(strangers, 0);
  // Forty saves, ten from each of four threads, must still leave a single item.
  EXPECT_EQ(itemLabels(), std::vector<std::string>{"Quib/session"});
}

// Reading, saving and removing each have to fail with the connection error's text, followed by a
// code of eight hexadecimal digits.
TEST(SecretServiceVaultUnreachable, FailuresCarryTheSystemTextAndCode) {
  // In this style the child starts the test program anew instead of carrying on from a fork, so it
  // inherits no threads or open connections.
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

// A save whose prompt the user dismisses stores nothing, though the keyring reports no error.
TEST(SecretServiceVaultPrompt, ASaveCountsOnlyWhenItsPromptCompletes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The parentheses are escaped because EXPECT_EXIT takes this text as a regular expression.
  const char* const dismissed = "save: The keyring prompt was dismissed \\(0x00000013\\)\n";
  const struct {
    PromptEnd end;
    // Pattern for the child's stderr. Both dismissals must give the same report, whatever type of
    // result came with the signal.
    const char* report;
  } cases[] = {
      {PromptEnd::Dismissed, dismissed},
      {PromptEnd::DismissedNamingNothing, dismissed},
      {PromptEnd::Completed, "save: saved\n"},
  };
  // Each case gets its own child and its own bus. Inside, the inner block matters: std::exit does
  // not destroy local objects, so the service has to leave scope first for its thread to be joined
  // and its bus stopped. `report` is declared outside the block to survive it.
  for (const auto& each : cases) {
    // A child process, so that the library's connection to the test desktop plays no part.
    EXPECT_EXIT(
        {
          alarm(60);  // a save that never answers fails the case instead of stopping the test
          std::string report;
          {
            PromptingSecretService service(each.end);
            SecretServiceStore store("app.quib.desktop.test.prompt");
            auto saved = writeSessionToken(store, "abc");
            report = saved ? "saved" : saved.error().message;
          }
          std::cerr << "save: " << report << "\n";
          std::exit(0);
        },
        testing::ExitedWithCode(0), each.report)
        << "prompt end " << static_cast<int>(each.end);
  }
}

}  // namespace
}  // namespace quib

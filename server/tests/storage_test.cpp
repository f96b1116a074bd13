#include <gtest/gtest.h>

#include <filesystem>

#include "storage/sqlite_storage.hpp"

namespace quib::storage {
namespace {

constexpr int64_t kStart = 1'700'000'000'000;

struct StorageTest : ::testing::Test {
  SqliteStorage db{":memory:"};
  int sessions = 0;

  NewSession session_for(const std::string& user_id, int64_t now = kStart) {
    ++sessions;
    return {"session" + std::to_string(sessions), user_id, "hash" + std::to_string(sessions),
            "bearer", now};
  }
  User add_user(const std::string& name, std::optional<std::string> pending = std::nullopt,
                std::optional<NewLink> link = std::nullopt) {
    User user{"id-" + name, name, std::nullopt, std::nullopt, false};
    EXPECT_EQ(db.create_account(user, "pw", pending, link, session_for(user.id)), Created::ok);
    return user;
  }
};

TEST_F(StorageTest, UsernamesAreUnique) {
  auto alice = add_user("alice");
  User again{"id-other", "alice", std::nullopt, std::nullopt, false};
  EXPECT_EQ(db.create_account(again, "pw", std::nullopt, std::nullopt, session_for(again.id)),
            Created::username_taken);
  EXPECT_EQ(db.credentials("alice")->user.id, alice.id);
  EXPECT_FALSE(db.user("id-other").has_value());
}

TEST_F(StorageTest, SessionsEndAfterThirtyIdleDays) {
  add_user("alice");
  constexpr int64_t idle = 30LL * 24 * 3600 * 1000;
  EXPECT_TRUE(db.session("hash1", kStart + idle - 1, idle).has_value());
  EXPECT_FALSE(db.session("hash1", kStart + idle, idle).has_value());
  db.touch_session("session1", kStart + idle - 1);
  EXPECT_TRUE(db.session("hash1", kStart + 2 * idle - 2, idle).has_value());
  db.sweep(kStart + 2 * idle, idle);
  EXPECT_FALSE(db.session("hash1", kStart, idle).has_value());
}

TEST_F(StorageTest, ConfirmationLinksExpireAndWorkOnce) {
  auto alice = add_user("alice", "a@example.org", NewLink{"link", kStart + 1000});
  EXPECT_EQ(db.confirm_email("link", kStart + 1000).kind, Confirmed::Kind::expired);
  auto confirmed = db.confirm_email("link", kStart + 999);
  ASSERT_EQ(confirmed.kind, Confirmed::Kind::ok);
  EXPECT_EQ(confirmed.username, "alice");
  EXPECT_EQ(db.email(alice.id).address, "a@example.org");
  EXPECT_EQ(db.email(alice.id).pending, std::nullopt);
  EXPECT_EQ(db.confirm_email("link", kStart).kind, Confirmed::Kind::expired);
}

TEST_F(StorageTest, AnAddressConfirmedElsewhereIsTaken) {
  add_user("alice", "a@example.org", NewLink{"first", kStart + 1000});
  auto bob = add_user("bob", "a@example.org", NewLink{"second", kStart + 1000});
  EXPECT_EQ(db.confirm_email("first", kStart).kind, Confirmed::Kind::ok);
  EXPECT_EQ(db.confirm_email("second", kStart).kind, Confirmed::Kind::taken);
  EXPECT_EQ(db.email(bob.id).pending, std::nullopt);
  EXPECT_EQ(db.user_by_confirmed_email("a@example.org")->username, "alice");
}

TEST_F(StorageTest, UsingAResetEndsEverySessionAndEveryOtherLink) {
  auto alice = add_user("alice");
  db.create_session(session_for(alice.id));
  add_user("bob");
  db.create_password_reset(alice.id, {"reset1", kStart + 1000});
  db.create_password_reset(alice.id, {"reset2", kStart + 1000});
  EXPECT_FALSE(db.password_reset_user("reset1", kStart + 1000).has_value());  // expired
  EXPECT_EQ(db.password_reset_user("reset1", kStart)->id, alice.id);

  auto fresh = session_for("");
  auto used = db.use_password_reset("reset1", kStart, "new hash", fresh);
  ASSERT_TRUE(used.ok);
  EXPECT_EQ(used.user.id, alice.id);
  EXPECT_EQ(used.ended_sessions, (std::vector<std::string>{"session1", "session2"}));
  EXPECT_FALSE(db.session("hash1", kStart, 1000).has_value());
  EXPECT_EQ(db.session(fresh.token_hash, kStart, 1000)->user_id, alice.id);
  EXPECT_TRUE(db.session("hash3", kStart, 1000).has_value());  // bob's
  EXPECT_EQ(db.password_hash(alice.id), "new hash");
  EXPECT_FALSE(db.use_password_reset("reset1", kStart, "x", session_for("")).ok);
  EXPECT_FALSE(db.use_password_reset("reset2", kStart, "x", session_for("")).ok);
}

TEST_F(StorageTest, RemovingTheAddressSpendsItsResetLinks) {
  auto alice = add_user("alice", "a@example.org", NewLink{"link", kStart + 1000});
  db.confirm_email("link", kStart);
  db.create_password_reset(alice.id, {"reset", kStart + 1000});
  db.remove_email(alice.id);
  EXPECT_EQ(db.email(alice.id).address, std::nullopt);
  EXPECT_FALSE(db.password_reset_user("reset", kStart).has_value());
}

TEST(SqliteStorage, KeepsDataAndSchemaAcrossOpenings) {
  auto path = std::filesystem::temp_directory_path() / "quib-storage-test.db";
  std::filesystem::remove(path);
  {
    SqliteStorage db(path.string());
    EXPECT_EQ(db.schema_version(), 1);
    User user{"id", "alice", std::nullopt, std::nullopt, false};
    db.create_account(user, "pw", std::nullopt, std::nullopt, {"s", "id", "h", "cookie", kStart});
    db.set_nickname("id", "Ada");
  }
  SqliteStorage again(path.string());
  EXPECT_EQ(again.schema_version(), 1);
  EXPECT_EQ(again.user("id")->nickname, "Ada");
  std::filesystem::remove(path);
  std::filesystem::remove(path.string() + "-wal");
  std::filesystem::remove(path.string() + "-shm");
}

}  // namespace
}  // namespace quib::storage

/*
 * Runs the account and email storage against real SQLite files and checks both what the calls
 * return and what is left in the tables. The fixture opens a fresh database for a test, adds users
 * through the same calls it tests, and collects the events that commits publish. Times are passed
 * in as arguments, so expiry is tested to the millisecond without waiting. Later tests cover
 * commit numbering, reads during an open write, and migrations, which start from a file left at an
 * older schema and then open it normally.
 */
#include "storage/storage.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "auth/crypto.hpp"
#include "storage/accounts.hpp"
#include "storage/database.hpp"
#include "storage/emails.hpp"
#include "storage/migrations.hpp"
#include "storage/rows.hpp"

namespace quib::storage {
namespace {

constexpr int64_t kStart = 1'700'000'000'000;
constexpr const char* kNameSecret = "a name secret of the storage tests";

// A database file of its own, removed with its WAL files afterwards: read connections open it
// by name, so it cannot live in memory.
struct TempPath {
  // The process id and the test's name keep test runs in parallel from sharing a file. The name is
  // read from the running test, so a TempPath can only be made inside one.
  std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("quib-storage-" + std::to_string(::getpid()) + "-" +
       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
  // Clears what a crashed run with the same process id may have left, since an old file would
  // bring its rows into the test.
  TempPath() { remove(); }
  ~TempPath() { remove(); }
  void remove() const {
    // Removing a file that does not exist is no error here, so missing WAL files do no harm.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  }
  std::string string() const { return path.string(); }
};

// The order of the members matters: the path exists before the database opens it, and, as members
// are destroyed in reverse, the database is closed before its files are removed.
struct StorageTest : ::testing::Test {
  TempPath file;
  Database database{file.string(), 2};
  Accounts accounts{database, kNameSecret};
  Emails emails{database};
  std::vector<realtime::Event> published;
  int sessions = 0;

  StorageTest() {
    database.on_commit([this](uint64_t, std::vector<realtime::Event> events) {
      for (auto& event : events) published.push_back(std::move(event));
    });
  }

  // Session ids and token hashes are numbered by call, and add_user makes one call. The first user
  // added therefore has session1 and hash1, and the literals in the tests depend on that order.
  NewSession session_for(const std::string& user_id, int64_t now = kStart) {
    ++sessions;
    return {"session" + std::to_string(sessions), user_id, "hash" + std::to_string(sessions),
            "bearer", now};
  }
  User add_user(const std::string& name, const std::optional<std::string>& pending = std::nullopt,
                const std::optional<NewLink>& link = std::nullopt) {
    User user{"id-" + name, name, std::nullopt, std::nullopt, false};
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a User.
    EXPECT_EQ(accounts.create_account(user, "pw", pending, link, session_for(user.id)),
              Created::ok);
    return user;
  }
};

TEST_F(StorageTest, UsernamesAreUnique) {
  auto alice = add_user("alice");
  // The id is new, so only the name can clash. The refused call must also leave no row under that
  // id.
  User again{"id-other", "alice", std::nullopt, std::nullopt, false};
  EXPECT_EQ(accounts.create_account(again, "pw", std::nullopt, std::nullopt, session_for(again.id)),
            Created::username_taken);
  EXPECT_EQ(accounts.credentials("alice")->user.id, alice.id);
  EXPECT_FALSE(accounts.user("id-other").has_value());
}

TEST_F(StorageTest, SessionsEndAfterThirtyIdleDays) {
  add_user("alice");
  // LL makes the product 64 bits wide: 2,592,000,000 does not fit a 32-bit int.
  constexpr int64_t idle = 30LL * 24 * 3600 * 1000;
  EXPECT_TRUE(accounts.session("hash1", kStart + idle - 1, idle).has_value());
  EXPECT_FALSE(accounts.session("hash1", kStart + idle, idle).has_value());
  // The touch moves the last use to kStart + idle - 1, so the session now ends at kStart + 2 *
  // idle - 1. The next line asks one millisecond before that.
  accounts.touch_session("session1", kStart + idle - 1);
  EXPECT_TRUE(accounts.session("hash1", kStart + 2 * idle - 2, idle).has_value());
  accounts.sweep(kStart + 2 * idle, idle);
  // At kStart the idle check would pass, so an empty answer shows that the sweep deleted the row.
  EXPECT_FALSE(accounts.session("hash1", kStart, idle).has_value());
}

TEST_F(StorageTest, ConfirmationLinksExpireAndWorkOnce) {
  auto alice = add_user("alice", "a@example.org", NewLink{"link", kStart + 1000});
  // The end is exclusive: at + 1000 the link is too late, at + 999 it works. The late try does not
  // spend it.
  EXPECT_EQ(emails.confirm_email("link", kStart + 1000).kind, Confirmed::Kind::expired);
  auto confirmed = emails.confirm_email("link", kStart + 999);
  ASSERT_EQ(confirmed.kind, Confirmed::Kind::ok);
  EXPECT_EQ(confirmed.username, "alice");
  EXPECT_EQ(emails.email(alice.id).address, "a@example.org");
  EXPECT_EQ(emails.email(alice.id).pending, std::nullopt);
  // The time is well within the link's life, so this shows that a spent link answers just as an
  // expired one.
  EXPECT_EQ(emails.confirm_email("link", kStart).kind, Confirmed::Kind::expired);
}

TEST_F(StorageTest, AnAddressConfirmedElsewhereIsTaken) {
  add_user("alice", "a@example.org", NewLink{"first", kStart + 1000});
  // Two accounts may wait for the same address at once; it is the confirmation that claims it. The
  // loser's pending address is cleared as well.
  auto bob = add_user("bob", "a@example.org", NewLink{"second", kStart + 1000});
  EXPECT_EQ(emails.confirm_email("first", kStart).kind, Confirmed::Kind::ok);
  EXPECT_EQ(emails.confirm_email("second", kStart).kind, Confirmed::Kind::taken);
  EXPECT_EQ(emails.email(bob.id).pending, std::nullopt);
  EXPECT_EQ(emails.user_by_confirmed_email("a@example.org")->username, "alice");
}

TEST_F(StorageTest, UsingAResetEndsEverySessionAndEveryOtherLink) {
  auto alice = add_user("alice");
  // Alice now holds session1 and session2, which makes Bob's session3.
  accounts.create_session(session_for(alice.id));
  add_user("bob");
  emails.create_password_reset(alice.id, {"reset1", kStart + 1000});
  emails.create_password_reset(alice.id, {"reset2", kStart + 1000});
  EXPECT_FALSE(emails.password_reset_user("reset1", kStart + 1000).has_value());  // expired
  // Looking a link up does not spend it: the same one is used below.
  EXPECT_EQ(emails.password_reset_user("reset1", kStart)->id, alice.id);

  // The user id is left empty because the caller does not know it yet: the link decides whose
  // session this becomes, as the check on fresh.token_hash shows.
  auto fresh = session_for("");
  auto used = emails.use_password_reset("reset1", kStart, "new hash", fresh);
  ASSERT_TRUE(used.ok);
  EXPECT_EQ(used.user.id, alice.id);
  // The new session, session4, is not among the ended ones, although it belongs to the same user.
  EXPECT_EQ(used.ended_sessions, (std::vector<std::string>{"session1", "session2"}));
  EXPECT_FALSE(accounts.session("hash1", kStart, 1000).has_value());
  EXPECT_EQ(accounts.session(fresh.token_hash, kStart, 1000)->user_id, alice.id);
  EXPECT_TRUE(accounts.session("hash3", kStart, 1000).has_value());  // bob's
  EXPECT_EQ(accounts.password_hash(alice.id), "new hash");
  EXPECT_FALSE(emails.use_password_reset("reset1", kStart, "x", session_for("")).ok);
  // reset2 was not used itself and has not expired; using its sibling ended it.
  EXPECT_FALSE(emails.use_password_reset("reset2", kStart, "x", session_for("")).ok);
}

TEST_F(StorageTest, RemovingTheAddressSpendsItsResetLinks) {
  auto alice = add_user("alice", "a@example.org", NewLink{"link", kStart + 1000});
  emails.confirm_email("link", kStart);
  emails.create_password_reset(alice.id, {"reset", kStart + 1000});
  // The reset link still has time left, so only the removal can have ended it.
  emails.remove_email(alice.id);
  EXPECT_EQ(emails.email(alice.id).address, std::nullopt);
  EXPECT_FALSE(emails.password_reset_user("reset", kStart).has_value());
}

TEST_F(StorageTest, ConfirmedAddressesAreUniqueWhateverTheirCase) {
  auto alice = add_user("alice", "Ada@Example.org", NewLink{"first", kStart + 1000});
  auto bob = add_user("bob", "ada@example.org", NewLink{"second", kStart + 1000});
  EXPECT_EQ(emails.confirm_email("first", kStart).kind, Confirmed::Kind::ok);
  EXPECT_EQ(emails.confirm_email("second", kStart).kind, Confirmed::Kind::taken);
  EXPECT_EQ(emails.email(bob.id).address, std::nullopt);
  // The lookup ignores case too, so a user need not type the address as it was confirmed.
  for (const char* typed : {"ada@example.org", "ADA@EXAMPLE.ORG", "Ada@Example.org"})
    EXPECT_EQ(emails.user_by_confirmed_email(typed)->id, alice.id) << typed;
  EXPECT_FALSE(emails.user_by_confirmed_email("ada2@example.org").has_value());
  // The schema itself refuses a second holder, whatever writes it.
  EXPECT_THROW(database.write([&](Write& write) {
    // Plain SQL goes around the checks in Emails, so the refusal has to come from the database.
    write.db.prepare("UPDATE users SET email = 'ADA@example.org' WHERE id = ?")
        .bind(1, bob.id)
        .run();
  }),
               sqlite::Error);
  // Its own holder may change its case.
  emails.set_pending_email(alice.id, "ADA@example.org", {"third", kStart + 1000});
  // The holder's own row must not count as another holder, or a change of case would answer taken.
  EXPECT_EQ(emails.confirm_email("third", kStart).kind, Confirmed::Kind::ok);
  EXPECT_EQ(emails.email(alice.id).address, "ADA@example.org");
}

TEST_F(StorageTest, AnAccountKeepsOnlyItsNewestResetLinks) {
  auto alice = add_user("alice");
  auto bob = add_user("bob");
  // Bob's link is the oldest of all, so it would go first if the limit were counted across
  // accounts.
  emails.create_password_reset(bob.id, {"bob", kStart + 1000});
  for (int i = 1; i <= 5; ++i)
    emails.create_password_reset(alice.id, {"reset" + std::to_string(i), kStart + 1000});
  // The links share one expiry, so their order of creation has to decide. If kLiveResetLinks were
  // 2, the bound would be 5 - 2 = 3, and links 4 and 5 would live. The cast keeps the subtraction
  // signed.
  for (int i = 1; i <= 5; ++i)
    EXPECT_EQ(emails.password_reset_user("reset" + std::to_string(i), kStart).has_value(),
              i > 5 - static_cast<int>(kLiveResetLinks))
        << i;
  EXPECT_EQ(emails.password_reset_user("bob", kStart)->id, bob.id);
}

// The account writes tested here name only these audiences and events.
std::string to(const realtime::Audience& audience) {
  // get_if gives null for another kind of audience. The last text matches no expected frame, so an
  // unplanned audience shows up as a failed comparison.
  if (auto* user = std::get_if<realtime::audience::User>(&audience))
    return "user " + user->id + ": ";
  if (auto* viewers = std::get_if<realtime::audience::ProfileViewers>(&audience))
    return "viewers of " + viewers->user_id + ": ";
  return "another audience: ";
}

// The event again, from what storage answers now.
realtime::Event as_read_now(Accounts& accounts, Emails& emails, const realtime::Event& event) {
  // Takes only the id from the event and reads the rest from storage, so that old data on either
  // side makes the two frames differ.
  if (auto* updated = std::get_if<realtime::UserUpdated>(&event.payload))
    return realtime::user_updated(*accounts.user(updated->user.id));
  if (std::holds_alternative<realtime::EmailUpdated>(event.payload)) {
    // The id is taken from the audience. std::get throws if an email event is addressed to
    // anything but a single user.
    auto& id = std::get<realtime::audience::User>(event.audience).id;
    return realtime::email_updated(id, emails.email(id));
  }
  throw std::logic_error("the account writes tested here publish no other event");
}

// Each write names the events it caused, with the state its commit left.
TEST_F(StorageTest, WritesPublishTheirEventsAfterCommitting) {
  auto alice = add_user("alice", "a@example.org", NewLink{"link", kStart + 1000});
  add_user("bob", "A@example.org", NewLink{"bob's link", kStart + 1000});
  EXPECT_TRUE(published.empty());  // registering tells nobody
  // The same events made from what a read connection sees when they arrive: the state the
  // commit left, unless they came before it.
  std::vector<std::string> read_then;
  // Takes the place of the fixture's callback, so it has to fill published itself.
  database.on_commit([&](uint64_t, std::vector<realtime::Event> events) {
    for (auto& event : events) {
      // Has to come before the move on the next line, which empties the event.
      read_then.push_back(realtime::frame(as_read_now(accounts, emails, event)));
      published.push_back(std::move(event));
    }
  });
  // The cases run in order on one database and build on each other. Bob's link, for instance,
  // finds the address taken because Alice confirmed it earlier and removes it only afterwards.
  struct Case {
    const char* what;
    std::function<void()> write;
    std::vector<std::string> frames;  // audience, frame
  } cases[] = {
      {"a nickname",
       [&] { accounts.set_nickname(alice.id, "Ada"); },
       {R"(viewers of id-alice: {"data":{"avatarUrl":null,"deleted":false,"id":"id-alice","nickname":"Ada","username":"alice"},"type":"user.updated"})"}},
      {"a new link for the same address",
       [&] {
         // The link changes but neither the address nor the pending one does, so there is nothing
         // to tell.
         emails.replace_email_link(alice.id, {"link2", kStart + 1000});
       },
       {}},
      {"an expired link", [&] { emails.confirm_email("link2", kStart + 1000); }, {}},
      {"the confirmation",
       [&] { emails.confirm_email("link2", kStart); },
       {R"(user id-alice: {"data":{"address":"a@example.org","pendingAddress":null},"type":"email.updated"})"}},
      {"a pending address",
       [&] {
         // The confirmed address stays in use while the new one waits for its link.
         emails.set_pending_email(alice.id, "b@example.org", {"link3", kStart + 1000});
       },
       {R"(user id-alice: {"data":{"address":"a@example.org","pendingAddress":"b@example.org"},"type":"email.updated"})"}},
      {"cancelling it",
       [&] { emails.cancel_pending_email(alice.id); },
       {R"(user id-alice: {"data":{"address":"a@example.org","pendingAddress":null},"type":"email.updated"})"}},
      {"an address another account confirmed first",
       [&] { emails.confirm_email("bob's link", kStart); },
       {R"(user id-bob: {"data":{"address":null,"pendingAddress":null},"type":"email.updated"})"}},
      {"removing the address",
       [&] { emails.remove_email(alice.id); },
       {R"(user id-alice: {"data":{"address":null,"pendingAddress":null},"type":"email.updated"})"}},
      {"a reset link",
       [&] {
         emails.create_password_reset(alice.id, {"reset", kStart + 1000});
       },
       {}},
  };
  for (auto& c : cases) {
    // Both lists start empty, so that entry i of one belongs to entry i of the other.
    published.clear();
    read_then.clear();
    c.write();
    std::vector<std::string> frames;
    for (const auto& event : published)
      frames.push_back(to(event.audience) + realtime::frame(event));
    EXPECT_EQ(frames, c.frames) << c.what;
    // at() throws if the lists differ in length, where [] would read past the end.
    for (size_t i = 0; i < published.size(); ++i)
      EXPECT_EQ(read_then.at(i), realtime::frame(published[i])) << c.what;
  }
}

TEST_F(StorageTest, AFailedWriteChangesNothingAndTakesNoNumber) {
  auto alice = add_user("alice");
  std::vector<uint64_t> numbers;
  database.on_commit(
      [&](uint64_t sequence, const std::vector<realtime::Event>&) { numbers.push_back(sequence); });
  EXPECT_THROW(database.write([&](Write& write) {
    write.db.prepare("UPDATE users SET nickname = 'Ada' WHERE id = ?").bind(1, alice.id).run();
    write.emit(realtime::user_updated(alice));
    // Thrown after both the update and the emit, so the row and the event each have to be dropped.
    throw std::runtime_error("the write fails after its statement");
  }),
               std::runtime_error);
  EXPECT_EQ(accounts.user(alice.id)->nickname, std::nullopt);
  EXPECT_TRUE(numbers.empty());
  accounts.create_session(session_for(alice.id));  // no events, no number
  accounts.set_nickname(alice.id, "Bea");
  // The first number goes to the nickname: adding the user, the failed write and the new session
  // took none.
  EXPECT_EQ(numbers, std::vector<uint64_t>{1});
}

// Numbers follow the commits also when many threads write at once: each write here stores the
// next value of a counter that only commits advance.
TEST_F(StorageTest, CommitNumbersFollowTheCommitOrderAcrossThreads) {
  auto alice = add_user("alice");
  std::mutex mutex;
  std::map<uint64_t, std::string> by_number;
  database.on_commit([&](uint64_t sequence, std::vector<realtime::Event> events) {
    std::lock_guard lock(mutex);
    // Each write sets a nickname before it emits its one event, so both the event and the nickname
    // are there.
    by_number[sequence] = *std::get<realtime::UserUpdated>(events.at(0).payload).user.nickname;
  });
  constexpr int kThreads = 8, kWrites = 100;
  {
    // The block ends the threads' lifetime: a jthread joins when destroyed, so by_number is read
    // only after the last write.
    std::vector<std::jthread> writers;
    writers.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t)
      writers.emplace_back([&] {
        for (int i = 0; i < kWrites; ++i)
          database.write([&](Write& write) {
            // Reading and raising the counter in one statement loses no step between threads. The
            // first write turns null into 0 + 1 and stores '1', the second stores '2', so the
            // nickname tells which commit wrote it.
            write.db
                .prepare(
                    "UPDATE users SET nickname = CAST(COALESCE(nickname, 0) + 1 AS TEXT) "
                    "WHERE id = ?")
                .bind(1, alice.id)
                .run();
            // Read through the write's own connection, because the new value is not committed yet
            // and a read connection would still give the one before.
            write.emit(realtime::user_updated(*rows::user(write.db, alice.id)));
          });
      });
  }
  // 8 threads times 100 writes make 800 entries. A number given out twice would overwrite its
  // entry and leave fewer.
  ASSERT_EQ(by_number.size(), size_t{kThreads * kWrites});
  uint64_t expected = 1;
  // The map is walked in order of number, so entry 1 must hold nickname '1' and entry 800 nickname
  // '800'. A swap of two commits shows as a mismatch.
  for (const auto& [number, nickname] : by_number) {
    ASSERT_EQ(number, expected) << "a hole in the numbers";
    ASSERT_EQ(nickname, std::to_string(expected))
        << "commit " << nickname << " got number " << number;
    ++expected;
  }
}

// A read does not wait for a write under way: it sees the last commit.
TEST_F(StorageTest, ReadsGoOnWhileAWriteIsOpen) {
  auto alice = add_user("alice");
  // The writer sets inside once its update has run, and then keeps the transaction open until
  // release is set.
  std::promise<void> inside, release;
  auto writer = std::async(std::launch::async, [&] {
    database.write([&](Write& write) {
      write.db.prepare("UPDATE users SET nickname = 'Ada' WHERE id = ?").bind(1, alice.id).run();
      inside.set_value();
      release.get_future().wait();
    });
  });
  // Without this wait the read could finish before the write had begun, and the test would prove
  // nothing.
  inside.get_future().wait();
  auto reader = std::async(std::launch::async, [&] { return accounts.user(alice.id); });
  auto status = reader.wait_for(std::chrono::seconds(5));
  // Must come before the ASSERT: a failed one returns at once, and the futures' destructors would
  // then wait forever for a writer that nobody releases.
  release.set_value();
  ASSERT_EQ(status, std::future_status::ready) << "the read waited for the write";
  EXPECT_EQ(reader.get()->nickname, std::nullopt);
  // Waits for the commit and passes on an exception from the writer. A read after this has to see
  // the new name.
  writer.get();
  EXPECT_EQ(accounts.user(alice.id)->nickname, "Ada");
}

TEST(Database, KeepsDataAndSchemaAcrossOpenings) {
  // Declared outside the block, so the file outlives the first Database and the second one opens
  // the same data.
  TempPath file;
  {
    Database db(file.string(), 1);
    EXPECT_EQ(db.schema_version(), 8);
    User user{"id", "alice", std::nullopt, std::nullopt, false};
    Accounts(db, kNameSecret)
        .create_account(user, "pw", std::nullopt, std::nullopt, {"s", "id", "h", "cookie", kStart});
    Accounts(db, kNameSecret).set_nickname("id", "Ada");
  }
  Database again(file.string(), 1);
  EXPECT_EQ(again.schema_version(), 8);
  EXPECT_EQ(Accounts(again, kNameSecret).user("id")->nickname, "Ada");
}

// Accounts that confirmed one address in different cases before it had to be unique: the
// oldest keeps it, the others lose it and the reset links mailed to it.
TEST(Database, MigratingKeepsTheOldestHolderOfAnAddress) {
  TempPath file;
  {
    sqlite::Connection db(file.string());
    // Stops at the first schema, which still accepts these rows. Opening a Database would go
    // straight to the newest one.
    migrate(db, 1);
    // The rows are inserted out of age order, so only created_at can pick 'old'. Both links expire
    // long after kStart, so a dead one was ended by the migration.
    db.exec(R"sql(
      INSERT INTO users (id, username, password_hash, email, created_at) VALUES
        ('new', 'newest', 'pw', 'ada@example.org', 300),
        ('old', 'oldest', 'pw', 'Ada@example.org', 100),
        ('mid', 'middle', 'pw', 'ADA@example.org', 200),
        ('own', 'other', 'pw', 'bea@example.org', 400);
      INSERT INTO password_resets (token_hash, user_id, expires_at) VALUES
        ('old-link', 'old', 9000000000000), ('mid-link', 'mid', 9000000000000);
    )sql");
  }
  Database db(file.string(), 1);
  Emails emails(db);
  struct Case {
    const char* user;
    std::optional<std::string> address;
  } cases[] = {{"old", "Ada@example.org"},
               {"mid", std::nullopt},
               {"new", std::nullopt},
               {"own", "bea@example.org"}};
  for (const auto& c : cases) EXPECT_EQ(emails.email(c.user).address, c.address) << c.user;
  EXPECT_EQ(emails.user_by_confirmed_email("ada@example.org")->id, "old");
  EXPECT_TRUE(emails.password_reset_user("old-link", kStart).has_value());
  // This link is gone because its account lost the address; the link of the holder who kept it
  // still works.
  EXPECT_FALSE(emails.password_reset_user("mid-link", kStart).has_value());
}

// Older versions kept a deleted account's name as its bare SHA-256, which a list of names
// reverses: opening keys it with the name secret, once, and the name stays refused.
TEST(Database, MigratingKeysTheKeptNamesOfDeletedAccounts) {
  TempPath file;
  const auto bare = "deleted:" + crypto::token_hash("alice");
  {
    sqlite::Connection db(file.string());
    // One version short of the newest, with the kept name still in its bare form. The live account
    // is there to show that ordinary names stay as they are.
    migrate(db, 7);
    db.prepare(
          "INSERT INTO users (id, username, password_hash, created_at) VALUES "
          "('gone', ?, '', 100), ('live', 'bob', 'pw', 200)")
        .bind(1, bare)
        .run();
  }
  // Reads the column itself, to compare the exact stored text.
  auto kept = [](Database& db, const std::string& id) {
    return db.read([&](sqlite::Connection& connection) {
      auto row = connection.prepare("SELECT username FROM users WHERE id = ?");
      row.bind(1, id);
      row.step();
      return row.text(0);
    });
  };
  const auto keyed = rows::retired_username(kNameSecret, "alice");
  // If the two forms were equal, the checks below would pass without any change to the row.
  ASSERT_NE(keyed, bare);
  // The second opening finds a name that is already keyed. Keying it again would change it, and
  // the comparison with keyed would fail.
  for (int opening : {1, 2}) {
    SCOPED_TRACE("opening " + std::to_string(opening));
    Database db(file.string(), 1);
    // The Database is not given the name secret, so the keying can happen no earlier than here.
    Storage storage(db, kNameSecret);
    EXPECT_EQ(kept(db, "gone"), keyed);
    EXPECT_EQ(kept(db, "live"), "bob");
    EXPECT_TRUE(storage.accounts.user("gone")->deleted);
    // The id is new at each opening, so the refusal comes from the kept name.
    User again{"new-" + std::to_string(opening), "alice", std::nullopt, std::nullopt, false};
    EXPECT_EQ(storage.accounts.create_account(
                  again, "pw", std::nullopt, std::nullopt,
                  {"s" + std::to_string(opening), again.id, "h", "cookie", kStart}),
              Created::username_taken);
  }
}

}  // namespace
}  // namespace quib::storage

// The pieces of the bench tools whose mistakes would not show in a bench's figures: the send
// bench's delivery check, and the read bench's seed, which the service must read as its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "arrivals.hpp"
#include "seed.hpp"
#include "storage/storage.hpp"

namespace quib::tools {
namespace {

// One message as one member's socket received it; members are counted from 0.
struct Read {
  size_t member;
  int64_t seq;
};

// With two members and three accepted messages, six deliveries are due. A missing one counts as
// lost, or as skipped if that member resynced; a repeat or a number that was never accepted counts
// as extra.
TEST(Arrivals, CountsWhatNeverCameAndWhatCameTwiceOrUnsent) {
  const std::vector<int64_t> accepted = {1, 2, 3};
  const std::vector<Read> every_one = {{0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {1, 3}};
  struct Case {
    const char* name;
    std::vector<Read> reads;
    std::vector<size_t> resynced;
    size_t lost, skipped, extra;
  };
  // Works on a copy, so the complete set stays intact for the other cases.
  auto with = [&](std::vector<Read> more) {
    auto reads = every_one;
    reads.insert(reads.end(), more.begin(), more.end());
    return reads;
  };
  // Member 1 never gets message 2.
  const std::vector<Read> one_short = {{0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 3}};
  // The case "doubled and missing at once" has six reads, just as many as are due: member 0 got
  // message 1 twice and member 1 lacks message 3. Comparing totals alone would miss both mistakes,
  // so each member's messages have to be matched one by one.
  const std::vector<Case> cases = {
      {"each once", every_one, {}, 0, 0, 0},
      {"one member lacks one", one_short, {}, 1, 0, 0},
      {"nothing at all", {}, {}, 6, 0, 0},
      {"one twice", with({{0, 3}}), {}, 0, 0, 1},
      {"one that was never accepted", with({{1, 4}}), {}, 0, 0, 1},
      {"doubled and missing at once",
       {{0, 1}, {0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}},
       {},
       1,
       0,
       1},
      {"what a resynced socket lacks is skipped", one_short, {1}, 0, 1, 0},
      {"another socket's resync excuses nothing", one_short, {0}, 1, 0, 0},
  };
  for (const auto& test : cases) {
    Arrivals arrivals(2);
    for (auto read : test.reads) arrivals.read(read.member, read.seq);
    for (auto member : test.resynced) arrivals.resynced(member);
    auto check = arrivals.check(accepted);
    EXPECT_EQ(check.lost, test.lost) << test.name;
    EXPECT_EQ(check.skipped, test.skipped) << test.name;
    EXPECT_EQ(check.extra, test.extra) << test.name;
    EXPECT_EQ(check.resynced, test.resynced.size()) << test.name;
    // Skipped deliveries do not make a run unsound; only lost and extra ones do.
    EXPECT_EQ(check.sound(), test.lost + test.extra == 0) << test.name;
  }
}

// A database file of its own: the seed opens it by name beside the service's connections.
struct SeedTest : ::testing::Test {
  // The process id keeps test processes that run at the same time off each other's file.
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("quib-seed-" + std::to_string(::getpid()) + ".db");
  // Declared after path and before storage because members are built in that order: the database
  // needs the path, and the storage needs the database.
  storage::Database database{fresh(path), 2};
  storage::Storage storage{database, "a name secret"};

  // Clears the database along with SQLite's write-ahead log and shared-memory files, so nothing
  // from an earlier run with the same process id is picked up. Removing a file that is not there
  // is no error. It serves both before opening and after the test.
  static std::string fresh(const std::filesystem::path& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
    return path.string();
  }
  ~SeedTest() override { fresh(path); }

  // All ids derive from the name, so each name can be used once per test. The helpers use EXPECT
  // because gtest's ASSERT macros return without a value and do not compile in a function that
  // returns one.
  std::string user(const std::string& name) {
    storage::User user{"id-" + name, name, std::nullopt, std::nullopt, false};
    storage::NewSession session{"session-" + name, user.id, "hash-" + name, "bearer", 1};
    EXPECT_EQ(storage.accounts.create_account(user, "pw", std::nullopt, std::nullopt, session),
              storage::Created::ok);
    return user.id;
  }
  std::string channel(const std::string& creator, const std::string& id) {
    EXPECT_TRUE(
        std::holds_alternative<storage::Channel>(storage.channels.create(creator, {id, id}, 1)));
    return id;
  }
  std::string room(const std::string& channel, const std::string& id,
                   storage::RoomKind kind = storage::RoomKind::text) {
    EXPECT_TRUE(
        std::holds_alternative<storage::Room>(storage.rooms.create({id, channel, kind, id}, 1)));
    return id;
  }
  // Keeps only the sequence numbers, in the order the page gave them.
  std::vector<int64_t> seqs(const std::string& channel, const std::string& room,
                            const std::string& reader, storage::PageQuery query) {
    std::vector<int64_t> seqs;
    for (const auto& message : storage.messages.page(channel, room, reader, query).value())
      seqs.push_back(message.seq);
    return seqs;
  }
};

TEST_F(SeedTest, TheServiceReadsTheSeededLogAndGoesOnNumberingAfterIt) {
  // The reader creates only "other" and the author only "log", which keeps the long room out of
  // the reader's unread rooms below.
  auto author = user("author"), reader = user("reader");
  auto log = channel(author, "log");
  auto long_room = room(log, "long");
  auto other = channel(reader, "other");
  for (const auto* id : {"r1", "r2", "r3"}) room(other, id);
  room(other, "voice", storage::RoomKind::voice);

  // Fills the long room with 120 messages and each of the reader's text rooms with 2, writing
  // through the file and not through the storage object.
  int unread = seed_reads(path.string(), {.page_room = long_room,
                                          .page_author = author,
                                          .page_messages = 120,
                                          .unread_user = reader,
                                          .room_messages = 2});

  using From = storage::PageQuery::From;
  // Pages run from older to newer whichever way they were asked for: the newest three of 120 are
  // 118, 119, 120, and the two before 60 are the nearest ones, 58 and 59.
  EXPECT_EQ(seqs(log, long_room, author, {From::newest, 0, 3}),
            (std::vector<int64_t>{118, 119, 120}));
  EXPECT_EQ(seqs(log, long_room, author, {From::before, 60, 2}), (std::vector<int64_t>{58, 59}));
  EXPECT_EQ(seqs(log, long_room, author, {From::after, 0, 2}), (std::vector<int64_t>{1, 2}));
  // Sent through the service itself: the seed must also leave the room's numbering at 120, or this
  // message would not become 121.
  auto sent = storage.messages.send({"next", log, long_room, author, "after the seed", "n1", 2});
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->message.seq, 121);

  // Three text rooms read up to 0, 1 and 2 of their 2 messages: two unread, the voice room none.
  EXPECT_EQ(unread, 2);
  // The service's own count must agree with what the seed reported; the room read up to 2 is not
  // listed.
  auto rooms = storage.reads.unread(reader);
  ASSERT_EQ(rooms.size(), 2u);
  for (const auto& room : rooms) {
    EXPECT_EQ(room.last_seq, 2);
    EXPECT_LT(room.read_seq, 2);
  }
}

}  // namespace
}  // namespace quib::tools

/*
 * Keeps one-way blocks: a row for one person blocking another says nothing about the reverse.
 * Blocking settles its refusals first, then ends what the two share and adds the row, all in one
 * write. A repeated block or an unblock that finds nothing emits no event.
 */
#include "storage/blocks.hpp"

#include "storage/database.hpp"
#include "storage/friends.hpp"
#include "storage/rows.hpp"

namespace quib::storage {

std::vector<User> Blocks::list(const std::string& blocker_id) {
  return db_.read([&](sqlite::Connection& db) {
    // Sorted by rowid, not created_at, so blocks made at the same time still have a fixed order.
    auto row = db.prepare(std::string("SELECT ") + rows::kUserColumns +
                          " FROM blocks JOIN users ON users.id = blocks.blocked_id "
                          "WHERE blocks.blocker_id = ? ORDER BY blocks.rowid DESC");
    row.bind(1, blocker_id);
    std::vector<User> blocked;
    while (row.step()) blocked.push_back(rows::read_user(row));
    return blocked;
  });
}

std::variant<User, BlockRefusal> Blocks::block(const std::string& blocker_id,
                                               const std::string& blocked_id, int64_t now) {
  return db_.write([&](Write& write) -> std::variant<User, BlockRefusal> {
    auto& db = write.db;
    auto blocked = rows::user(db, blocked_id);
    if (!blocked) return BlockRefusal::not_found;
    if (blocked_id == blocker_id) return BlockRefusal::own_user;
    // Comes before the limit, so a user with a full list who repeats a block gets the person back,
    // not too_many_blocked.
    if (blocking::has_blocked(db, blocker_id, blocked_id)) return *blocked;
    auto count = db.prepare("SELECT count(*) FROM blocks WHERE blocker_id = ?");
    count.bind(1, blocker_id);
    count.step();
    // With 999 blocks one more fits; at 1000 it is refused, before the friendship is touched.
    if (count.integer(0) >= kBlockedPerUser) return BlockRefusal::too_many_blocked;

    // These read to the blocked person as a removal, a decline or a cancel: nothing says block.
    friendship::end(write, blocker_id, blocked_id);
    friendship::drop_request(write, blocker_id, blocked_id);
    db.prepare("INSERT INTO blocks (blocker_id, blocked_id, created_at) VALUES (?, ?, ?)")
        .bind(1, blocker_id)
        .bind(2, blocked_id)
        .bind(3, now)
        .run();
    write.emit(realtime::block_added(blocker_id, *blocked));
    return *blocked;
  });
}

bool Blocks::unblock(const std::string& blocker_id, const std::string& blocked_id) {
  return db_.write([&](Write& write) {
    write.db.prepare("DELETE FROM blocks WHERE blocker_id = ? AND blocked_id = ?")
        .bind(1, blocker_id)
        .bind(2, blocked_id)
        .run();
    // Counts the rows of the latest change, so no other write may come between the delete and this
    // line.
    if (write.db.changes() == 0) return false;
    write.emit(realtime::block_removed(blocker_id, blocked_id));
    return true;
  });
}

namespace blocking {

// Takes an open connection so that it can run inside a caller's transaction, as block does.
bool has_blocked(sqlite::Connection& db, const std::string& blocker_id,
                 const std::string& blocked_id) {
  auto row = db.prepare("SELECT 1 FROM blocks WHERE blocker_id = ? AND blocked_id = ?");
  row.bind(1, blocker_id).bind(2, blocked_id);
  return row.step();
}

}  // namespace blocking

}  // namespace quib::storage

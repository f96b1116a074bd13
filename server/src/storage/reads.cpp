#include "storage/reads.hpp"

#include <algorithm>

#include "storage/database.hpp"
#include "storage/rows.hpp"

namespace quib::storage {

Marked Reads::mark_room_read(const std::string& channel_id, const std::string& room_id,
                             const std::string& reader_id, int64_t seq) {
  return db_.write([&](Write& write) {
    auto last_seq = rows::text_room_last_seq(write.db, channel_id, room_id, reader_id);
    if (!last_seq) return Marked::not_found;
    // A client may have seen a seq that is not there yet (or claim one): never past the newest.
    int64_t capped = std::min(seq, *last_seq);
    if (!rows::raise_read_position(write.db, reader_id, room_id, capped)) return Marked::unchanged;
    write.emit(realtime::room_read(reader_id, room_id, capped));
    return Marked::raised;
  });
}

std::vector<UnreadRoom> Reads::unread(const std::string& user_id) {
  return db_.read([&](sqlite::Connection& db) {
    // Walks the user's memberships in join order (members_by_user), each channel's text rooms
    // by position (rooms_by_channel) and the user's position in each (the read_positions key):
    // the rows come in the ORDER BY's order, with no sort.
    auto row = db.prepare(
        "SELECT rooms.channel_id, rooms.id, coalesce(read_positions.seq, 0), rooms.last_seq "
        "FROM members "
        "JOIN rooms ON rooms.channel_id = members.channel_id AND rooms.kind = 'text' "
        "LEFT JOIN read_positions ON read_positions.user_id = members.user_id "
        "AND read_positions.conversation_id = rooms.id "
        "WHERE members.user_id = ? AND rooms.last_seq > coalesce(read_positions.seq, 0) "
        "ORDER BY members.rowid, rooms.position");
    row.bind(1, user_id);
    std::vector<UnreadRoom> rooms;
    while (row.step()) rooms.push_back({row.text(0), row.text(1), row.integer(2), row.integer(3)});
    return rooms;
  });
}

}  // namespace quib::storage

/*
 * Keeps the rooms of a channel and their order. Within one channel and kind, positions run from 0
 * without gaps: create appends at the count, move rewrites the stretch it disturbs and remove
 * closes the hole. Each change looks up its target, writes and emits its event in one write
 * callback, and a refusal returns before anything is written. None of these methods checks the
 * caller's role.
 */
#include "storage/rooms.hpp"

#include <algorithm>

#include "storage/database.hpp"
#include "storage/rows.hpp"

namespace quib::storage {

namespace {

// These strings are the two values the CHECK on rooms.kind admits.
const char* kind_name(RoomKind kind) {
  return kind == RoomKind::voice ? "voice" : "text";
}

RoomKind read_kind(const std::string& name) {
  return name == "voice" ? RoomKind::voice : RoomKind::text;
}

// Room carries no position, which remove needs to close the gap.
struct Placed {
  Room room;
  int64_t position = 0;
};

// Both ids have to match, so a room of another channel counts as not found.
std::optional<Placed> find_room(sqlite::Connection& db, const std::string& channel_id,
                                const std::string& room_id) {
  auto row = db.prepare("SELECT kind, name, position FROM rooms WHERE id = ? AND channel_id = ?");
  row.bind(1, room_id).bind(2, channel_id);
  if (!row.step()) return std::nullopt;
  return Placed{{room_id, channel_id, read_kind(row.text(0)), row.text(1)}, row.integer(2)};
}

// Since positions have no gaps, an id's index in the result is also its stored position.
std::vector<std::string> order_of(sqlite::Connection& db, const std::string& channel_id,
                                  RoomKind kind) {
  auto row = db.prepare("SELECT id FROM rooms WHERE channel_id = ? AND kind = ? ORDER BY position");
  row.bind(1, channel_id).bind(2, kind_name(kind));
  std::vector<std::string> ids;
  while (row.step()) ids.push_back(row.text(0));
  return ids;
}

}  // namespace

std::vector<Room> Rooms::of_channel(const std::string& channel_id) {
  return db_.read([&](sqlite::Connection& db) {
    // The comparison yields 0 for text and 1 for voice, so text rooms come first, each kind by its
    // own positions.
    auto row = db.prepare(
        "SELECT id, kind, name FROM rooms WHERE channel_id = ? "
        "ORDER BY kind = 'voice', position");
    row.bind(1, channel_id);
    std::vector<Room> rooms;
    while (row.step())
      rooms.push_back({row.text(0), channel_id, read_kind(row.text(1)), row.text(2)});
    return rooms;
  });
}

Changed<Room> Rooms::create(const Room& room, int64_t now) {
  return db_.write([&](Write& write) -> Changed<Room> {
    auto& db = write.db;
    // The channel may have gone since the caller's role was checked.
    if (!rows::channel(db, room.channel_id)) return Refused::not_found;
    // One query gives two counts: all rooms, for the limit, and those of the new room's kind, for
    // its position. With 3 text and 2 voice rooms, a new voice room is checked as 5 against the
    // limit and placed at 2.
    auto counted = db.prepare(
        "SELECT count(*), count(*) FILTER (WHERE kind = ?) FROM rooms WHERE channel_id = ?");
    counted.bind(1, kind_name(room.kind)).bind(2, room.channel_id);
    counted.step();
    if (counted.integer(0) >= kRoomsPerChannel) return Refused::too_many_rooms;
    // last_seq is left to its default of 0, so the room's first message gets seq 1.
    db.prepare(
          "INSERT INTO rooms (id, channel_id, kind, name, position, created_at) "
          "VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, room.id)
        .bind(2, room.channel_id)
        .bind(3, kind_name(room.kind))
        .bind(4, room.name)
        .bind(5, counted.integer(1))
        .bind(6, now)
        .run();
    write.emit(realtime::room_created(room));
    return room;
  });
}

Changed<Room> Rooms::rename(const std::string& channel_id, const std::string& room_id,
                            const std::string& name) {
  return db_.write([&](Write& write) -> Changed<Room> {
    auto found = find_room(write.db, channel_id, room_id);
    if (!found) return Refused::not_found;
    auto& room = found->room;
    // An unchanged name succeeds without a write or an event.
    if (room.name == name) return room;
    room.name = name;
    write.db.prepare("UPDATE rooms SET name = ? WHERE id = ?").bind(1, name).bind(2, room_id).run();
    write.emit(realtime::room_updated(room));
    return room;
  });
}

Changed<RoomOrder> Rooms::move(const std::string& channel_id, const std::string& room_id,
                               int64_t position) {
  return db_.write([&](Write& write) -> Changed<RoomOrder> {
    auto& db = write.db;
    auto found = find_room(db, channel_id, room_id);
    if (!found) return Refused::not_found;
    RoomOrder order{found->room.kind, order_of(db, channel_id, found->room.kind)};
    auto& ids = order.room_ids;
    // The id is always in the list, because find_room read its kind in this same callback.
    int64_t from = std::find(ids.begin(), ids.end(), room_id) - ids.begin();
    // The list holds at least this room, so the upper bound is never below 0. Among 4 rooms, 9
    // becomes 3 and -2 becomes 0.
    auto to = std::clamp<int64_t>(position, 0, static_cast<int64_t>(ids.size()) - 1);
    if (to == from) return order;

    ids.erase(ids.begin() + from);
    // `to` is the final index, counted after the erase: moving a to 2 in a, b, c, d gives b, c, a,
    // d. Positions 0 to 2 are then rewritten and d keeps 3.
    ids.insert(ids.begin() + to, room_id);
    // Only the rooms between the old and the new place shift.
    for (auto i = std::min(from, to); i <= std::max(from, to); ++i)
      db.prepare("UPDATE rooms SET position = ? WHERE id = ?")
          .bind(1, i)
          .bind(2, ids[static_cast<size_t>(i)])
          .run();
    write.emit(realtime::room_moved(channel_id, order.kind, ids));
    return order;
  });
}

// Here nullopt means the room was removed; a value is the reason it was not.
std::optional<Refused> Rooms::remove(const std::string& channel_id, const std::string& room_id) {
  return db_.write([&](Write& write) -> std::optional<Refused> {
    auto& db = write.db;
    auto found = find_room(db, channel_id, room_id);
    if (!found) return Refused::not_found;
    // Messages and read positions name the room without a foreign key.
    db.prepare("DELETE FROM messages WHERE conversation_id = ?").bind(1, room_id).run();
    db.prepare("DELETE FROM read_positions WHERE conversation_id = ?").bind(1, room_id).run();
    db.prepare("DELETE FROM rooms WHERE id = ?").bind(1, room_id).run();
    // Removing position 1 of 0, 1, 2, 3 turns 2 and 3 into 1 and 2. Without this, create, which
    // uses the count as the next position, would give out one already taken.
    db.prepare(
          "UPDATE rooms SET position = position - 1 "
          "WHERE channel_id = ? AND kind = ? AND position > ?")
        .bind(1, channel_id)
        .bind(2, kind_name(found->room.kind))
        .bind(3, found->position)
        .run();
    write.emit(realtime::room_deleted(channel_id, room_id));
    return std::nullopt;
  });
}

}  // namespace quib::storage

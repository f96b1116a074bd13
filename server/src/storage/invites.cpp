/*
 * Makes, lists, withdraws and redeems channel invites, all judged by the one SQL condition kOpen.
 * An invite is reached through its code hash or, when sent to one person, by its id together with
 * that person's id; open_invite handles both for preview and accept. Reads join the creator and
 * the invited person, so an Invite comes back with its users filled in. Withdrawing and accepting
 * also pass the invite id to direct_invites::changed once the row is updated.
 */
#include "storage/invites.hpp"

#include "storage/database.hpp"
#include "storage/direct_chats.hpp"
#include "storage/rows.hpp"

namespace quib::storage {

namespace {

// An open invite, with ?1 bound to now.
constexpr const char* kOpen =
    "invites.withdrawn_at IS NULL AND invites.expires_at > ?1 AND "
    "(invites.max_uses IS NULL OR invites.uses < invites.max_uses)";

// The columns read_invite() reads, in its order.
constexpr const char* kSelectInvites =
    "SELECT invites.id, invites.channel_id, invites.expires_at, invites.uses, invites.max_uses, "
    "invites.created_at, creator.id, creator.username, creator.nickname, creator.avatar_url, "
    "invited.id, invited.username, invited.nickname, invited.avatar_url "
    "FROM invites JOIN users AS creator ON creator.id = invites.created_by "
    "LEFT JOIN users AS invited ON invited.id = invites.invited_user ";

// Carries the creation time beside the invite, because removed_since has to compare it with the
// time of a removal.
struct Found {
  Invite invite;
  int64_t created_at = 0;
};

// Relies on the column order of kSelectInvites: the creator starts at 6 and the invited person at
// 10, four columns each. The LEFT JOIN leaves 10 to 13 null for a link, so a null at 10 means
// nobody in particular was invited.
Found read_invite(sqlite::Statement& row) {
  Found found;
  auto& invite = found.invite;
  invite.id = row.text(0);
  invite.channel_id = row.text(1);
  invite.expires_at = row.integer(2);
  invite.uses = row.integer(3);
  invite.max_uses = row.optional_integer(4);
  found.created_at = row.integer(5);
  invite.created_by = rows::read_user(row, 6);
  if (row.optional_text(10)) invite.invited_user = rows::read_user(row, 10);
  return found;
}

// An empty result covers an unknown key, an invite that is no longer open and one sent to somebody
// else, so callers cannot tell these apart.
std::optional<Found> open_invite(sqlite::Connection& db, const InviteKey& key,
                                 const std::optional<std::string>& caller, int64_t now) {
  static const std::string by_code =
      std::string(kSelectInvites) + "WHERE invites.code_hash = ?2 AND " + kOpen;
  static const std::string sent_to = std::string(kSelectInvites) +
                                     "WHERE invites.id = ?2 AND invites.invited_user = ?3 AND " +
                                     kOpen;
  // Without a caller there is nobody an invite could have been sent to. The check also guards the
  // dereference of caller below.
  if (key.kind == InviteKey::Kind::sent_to_caller && !caller) return std::nullopt;
  bool code = key.kind == InviteKey::Kind::code_hash;
  auto row = db.prepare(code ? by_code : sent_to);
  row.bind(1, now).bind(2, key.value);
  // Only the sent_to query has a ?3. The query by code ends at ?2, so there is nothing to bind
  // there.
  if (!code) row.bind(3, *caller);
  if (!row.step()) return std::nullopt;
  return read_invite(row);
}

// The id must exist, since the result of step() is not checked; insert calls it right after adding
// the row. It does not apply kOpen.
Invite invite_by_id(sqlite::Connection& db, const std::string& id) {
  auto row = db.prepare(std::string(kSelectInvites) + "WHERE invites.id = ?");
  row.bind(1, id);
  row.step();
  return read_invite(row).invite;
}

int64_t member_count(sqlite::Connection& db, const std::string& channel_id) {
  auto row = db.prepare("SELECT count(*) FROM members WHERE channel_id = ?");
  row.bind(1, channel_id);
  row.step();
  return row.integer(0);
}

// An admin removed the user after the invite was made (a later invite lets them in again).
bool removed_since(sqlite::Connection& db, const std::string& channel_id,
                   const std::string& user_id, int64_t invite_made_at) {
  // A removal at the very moment the invite was made counts as later. With an invite made at 500,
  // a removal at 500 or after refuses it, while one at 499 does not.
  auto row =
      db.prepare("SELECT 1 FROM removals WHERE channel_id = ? AND user_id = ? AND removed_at >= ?");
  row.bind(1, channel_id).bind(2, user_id).bind(3, invite_made_at);
  return row.step();
}

}  // namespace

namespace invite_rows {

// kOpen claims ?1 for now, so each query built on it numbers its own parameters from ?2.
int64_t open_count(sqlite::Connection& db, const std::string& channel_id, int64_t now) {
  auto row = db.prepare(
      std::string("SELECT count(*) FROM invites WHERE invites.channel_id = ?2 AND ") + kOpen);
  row.bind(1, now).bind(2, channel_id);
  row.step();
  return row.integer(0);
}

bool open_for(sqlite::Connection& db, const std::string& channel_id, const std::string& user_id,
              int64_t now) {
  auto row = db.prepare(std::string("SELECT 1 FROM invites WHERE invites.channel_id = ?2 AND "
                                    "invites.invited_user = ?3 AND ") +
                        kOpen);
  row.bind(1, now).bind(2, channel_id).bind(3, user_id);
  return row.step();
}

// Checks neither membership nor the limit on open invites, so callers do that first in the same
// write, as create does.
Invite insert(sqlite::Connection& db, const NewInvite& invite) {
  auto insert = db.prepare(
      "INSERT INTO invites (id, channel_id, code_hash, created_by, invited_user, created_at, "
      "expires_at, max_uses) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  insert.bind(1, invite.id)
      .bind(2, invite.channel_id)
      .bind(3, invite.code_hash)
      .bind(4, invite.created_by)
      .bind(5, invite.invited_user)
      .bind(6, invite.now)
      .bind(7, invite.expires_at);
  // A null max_uses is what kOpen reads as no limit.
  if (invite.max_uses)
    insert.bind(8, *invite.max_uses);
  else
    insert.bind_null(8);
  insert.run();
  // Read back rather than built from the input, because NewInvite has only ids while Invite holds
  // whole users.
  return invite_by_id(db, invite.id);
}

}  // namespace invite_rows

InviteOutcome<Invite> Invites::create(const NewInvite& invite) {
  return db_.write([&](Write& write) -> InviteOutcome<Invite> {
    auto& db = write.db;
    if (!rows::role(db, invite.channel_id, invite.created_by)) return InviteRefusal::not_found;
    // Count and insert share one write, so two creations cannot both take the last place. With 99
    // open the hundredth is made, and the next is refused until one expires, is used up or is
    // withdrawn.
    if (invite_rows::open_count(db, invite.channel_id, invite.now) >= kOpenInvitesPerChannel)
      return InviteRefusal::too_many_invites;
    return invite_rows::insert(db, invite);
  });
}

std::vector<Invite> Invites::open_invites(const std::string& channel_id,
                                          const std::string& viewer_id, int64_t now) {
  return db_.read([&](sqlite::Connection& db) {
    std::vector<Invite> invites;
    auto role = rows::role(db, channel_id, viewer_id);
    if (!role) return invites;
    // For an admin ?3 is 1, which makes the OR true for every row; for a member it is 0, leaving
    // only invites they created. The rowid orders invites made at the same time.
    auto row = db.prepare(std::string(kSelectInvites) + "WHERE invites.channel_id = ?2 AND " +
                          kOpen + " AND (?3 OR invites.created_by = ?4) " +
                          "ORDER BY invites.created_at, invites.rowid");
    row.bind(1, now).bind(2, channel_id).bind(3, int64_t{*role == Role::admin}).bind(4, viewer_id);
    while (row.step()) invites.push_back(read_invite(row).invite);
    return invites;
  });
}

bool Invites::withdraw(const std::string& channel_id, const std::string& invite_id,
                       const std::string& caller_id, int64_t now) {
  return db_.write([&](Write& write) {
    auto& db = write.db;
    auto role = rows::role(db, channel_id, caller_id);
    if (!role) return false;
    // Here ?1 serves both as the withdrawal time and as the now inside kOpen. The condition sees
    // the row as it was before the update, so setting withdrawn_at does not stop the match.
    db.prepare(std::string("UPDATE invites SET withdrawn_at = ?1 WHERE invites.id = ?2 AND "
                           "invites.channel_id = ?3 AND (?4 OR invites.created_by = ?5) AND ") +
               kOpen)
        .bind(1, now)
        .bind(2, invite_id)
        .bind(3, channel_id)
        .bind(4, int64_t{*role == Role::admin})
        .bind(5, caller_id)
        .run();
    // No row changes when the invite is closed, belongs to another channel or was made by someone
    // else and the caller is no admin. The return skips the notification below.
    if (db.changes() != 1) return false;
    direct_invites::changed(write, invite_id, now);
    return true;
  });
}

InviteOutcome<InvitePreview> Invites::preview(const InviteKey& key,
                                              const std::optional<std::string>& viewer,
                                              int64_t now) {
  return db_.read([&](sqlite::Connection& db) -> InviteOutcome<InvitePreview> {
    auto found = open_invite(db, key, viewer, now);
    if (!found) return InviteRefusal::not_found;
    const auto& channel_id = found->invite.channel_id;
    auto channel = rows::channel(db, channel_id);
    if (!channel) return InviteRefusal::not_found;
    // Without a viewer there is no removal to look for. Current members pass even if an older
    // removal is on record, because they have been let in again since.
    if (viewer && !rows::role(db, channel_id, *viewer) &&
        removed_since(db, channel_id, *viewer, found->created_at))
      return InviteRefusal::removed;
    return InvitePreview{*channel, member_count(db, channel_id), found->invite.created_by,
                         found->invite.expires_at};
  });
}

// Every refusal comes before the first write, so a failed attempt uses up nothing.
InviteOutcome<Channel> Invites::accept(const InviteKey& key, const std::string& user_id,
                                       int64_t now) {
  return db_.write([&](Write& write) -> InviteOutcome<Channel> {
    auto& db = write.db;
    auto found = open_invite(db, key, user_id, now);
    if (!found) return InviteRefusal::not_found;
    const auto& channel_id = found->invite.channel_id;
    auto channel = rows::channel(db, channel_id);
    if (!channel) return InviteRefusal::not_found;
    // A member is told so even when an older removal would refuse the invite.
    if (rows::role(db, channel_id, user_id)) return InviteRefusal::already_member;
    if (removed_since(db, channel_id, user_id, found->created_at)) return InviteRefusal::removed;
    if (rows::channels_of(db, user_id) >= rows::kChannelsPerUser)
      return InviteRefusal::too_many_channels;
    // open_invite checked uses in this same write, so the count cannot pass max_uses. With
    // max_uses 1, uses goes from 0 to 1, and the next attempt fails on 1 < 1.
    db.prepare("UPDATE invites SET uses = uses + 1 WHERE id = ?").bind(1, found->invite.id).run();
    rows::add_member(db, channel_id, user_id, Role::member, now);
    // The member is read back after being added, so the event carries the stored row.
    if (auto member = rows::member(db, channel_id, user_id))
      write.emit(realtime::member_added(*channel, *member));
    // found still holds the count from before this use, so only the id is handed on, after both
    // the use and the membership are written.
    direct_invites::changed(write, found->invite.id, now);
    return *channel;
  });
}

}  // namespace quib::storage

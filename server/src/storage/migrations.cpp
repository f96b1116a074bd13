#include "storage/migrations.hpp"

#include <iterator>
#include <string>

namespace quib::storage {

namespace {

// Append new steps; never edit one that has shipped.
const char* const kMigrations[] = {
    // 1: accounts, sessions, e-mail addresses and the links mailed for them
    R"sql(
    CREATE TABLE users (
      id TEXT PRIMARY KEY,
      username TEXT NOT NULL UNIQUE,
      password_hash TEXT NOT NULL,
      nickname TEXT,
      avatar_url TEXT,
      email TEXT UNIQUE,
      created_at INTEGER NOT NULL
    );
    CREATE TABLE sessions (
      id TEXT PRIMARY KEY,
      user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      token_hash TEXT NOT NULL UNIQUE,
      transport TEXT NOT NULL,
      created_at INTEGER NOT NULL,
      last_used_at INTEGER NOT NULL
    );
    CREATE INDEX sessions_by_user ON sessions(user_id);
    CREATE TABLE pending_emails (
      user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
      address TEXT NOT NULL,
      token_hash TEXT NOT NULL UNIQUE,
      expires_at INTEGER NOT NULL
    );
    CREATE TABLE password_resets (
      token_hash TEXT PRIMARY KEY,
      user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      expires_at INTEGER NOT NULL
    );
    CREATE INDEX password_resets_by_user ON password_resets(user_id);
    )sql",

    // 2: a confirmed address is unique whatever its letter case (ASCII, as SQLite folds it).
    // Where accounts already share one in different cases, the oldest account keeps it; the
    // others lose it and the reset links that went to it.
    R"sql(
    CREATE TEMP TABLE shared_email_losers AS
      SELECT id FROM users AS later WHERE email IS NOT NULL AND EXISTS (
        SELECT 1 FROM users AS earlier
        WHERE earlier.email = later.email COLLATE NOCASE AND earlier.id <> later.id
          AND (earlier.created_at < later.created_at
               OR (earlier.created_at = later.created_at AND earlier.id < later.id)));
    DELETE FROM password_resets WHERE user_id IN (SELECT id FROM shared_email_losers);
    UPDATE users SET email = NULL WHERE id IN (SELECT id FROM shared_email_losers);
    DROP TABLE shared_email_losers;
    CREATE UNIQUE INDEX users_by_email ON users(email COLLATE NOCASE);
    )sql",

    // 3: channels with their members and rooms, the messages of conversations (text rooms now,
    // direct chats later), invites and read positions.
    R"sql(
    CREATE TABLE channels (
      id TEXT PRIMARY KEY,
      name TEXT NOT NULL,
      created_at INTEGER NOT NULL
    );
    -- The rowid keeps the order people joined in.
    CREATE TABLE members (
      channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
      user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      role TEXT NOT NULL CHECK (role IN ('admin', 'member')),
      joined_at INTEGER NOT NULL,
      UNIQUE (channel_id, user_id)
    );
    CREATE INDEX members_by_user ON members(user_id, channel_id);
    -- People an admin removed: invites made before the removal no longer let them in.
    CREATE TABLE removals (
      channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
      user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      removed_at INTEGER NOT NULL,
      PRIMARY KEY (channel_id, user_id)
    ) WITHOUT ROWID;
    -- `position` counts from 0 among the rooms of one kind in one channel; `last_seq` is the
    -- newest message's.
    CREATE TABLE rooms (
      id TEXT PRIMARY KEY,
      channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
      kind TEXT NOT NULL CHECK (kind IN ('text', 'voice')),
      name TEXT NOT NULL,
      position INTEGER NOT NULL,
      last_seq INTEGER NOT NULL DEFAULT 0,
      created_at INTEGER NOT NULL
    );
    CREATE INDEX rooms_by_channel ON rooms(channel_id, kind, position);
    -- One table for every conversation, clustered by (conversation, seq) so that a page is one
    -- range read. A conversation is a text room's id; its rows go with the room.
    CREATE TABLE messages (
      conversation_id TEXT NOT NULL,
      seq INTEGER NOT NULL,
      id TEXT NOT NULL UNIQUE,
      author_id TEXT NOT NULL REFERENCES users(id),
      text TEXT NOT NULL,
      nonce TEXT NOT NULL,
      sent_at INTEGER NOT NULL,
      PRIMARY KEY (conversation_id, seq),
      UNIQUE (conversation_id, author_id, nonce)
    ) WITHOUT ROWID;
    -- A link invite has a code (stored as its hash); one sent to a friend has `invited_user`
    -- instead and travels as a direct message.
    CREATE TABLE invites (
      id TEXT PRIMARY KEY,
      channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
      code_hash TEXT UNIQUE,
      created_by TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      invited_user TEXT REFERENCES users(id) ON DELETE CASCADE,
      created_at INTEGER NOT NULL,
      expires_at INTEGER NOT NULL,
      uses INTEGER NOT NULL DEFAULT 0,
      max_uses INTEGER,
      withdrawn_at INTEGER,
      CHECK ((code_hash IS NULL) <> (invited_user IS NULL))
    );
    CREATE INDEX invites_by_channel ON invites(channel_id, created_at);
    -- The highest seq a user has read in a conversation; no row reads as 0.
    CREATE TABLE read_positions (
      user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      conversation_id TEXT NOT NULL,
      seq INTEGER NOT NULL,
      PRIMARY KEY (user_id, conversation_id)
    ) WITHOUT ROWID;
    CREATE INDEX read_positions_by_conversation ON read_positions(conversation_id);
    )sql",

    // 4: friends, friend requests, blocks, and direct chats with the invites sent into them.
    R"sql(
    -- One row each way, so that each person's list is one range; the rowid keeps the order.
    CREATE TABLE friendships (
      user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      friend_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      since INTEGER NOT NULL,
      UNIQUE (user_id, friend_id)
    );
    -- `hidden`: sent to someone who had blocked the sender; only the sender sees it.
    CREATE TABLE friend_requests (
      from_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      to_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      created_at INTEGER NOT NULL,
      hidden INTEGER NOT NULL DEFAULT 0,
      UNIQUE (from_id, to_id)
    );
    CREATE INDEX friend_requests_by_receiver ON friend_requests(to_id, from_id);
    CREATE TABLE blocks (
      blocker_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      blocked_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      created_at INTEGER NOT NULL,
      UNIQUE (blocker_id, blocked_id)
    );
    CREATE INDEX blocks_by_blocked ON blocks(blocked_id, blocker_id);
    -- One chat per pair, the lower id first; its id is the conversation of its messages.
    -- `last_at` is its newest message's time: the list comes newest first.
    CREATE TABLE direct_chats (
      id TEXT PRIMARY KEY,
      low_user TEXT NOT NULL REFERENCES users(id),
      high_user TEXT NOT NULL REFERENCES users(id),
      last_seq INTEGER NOT NULL DEFAULT 0,
      last_at INTEGER NOT NULL,
      CHECK (low_user < high_user),
      UNIQUE (low_user, high_user)
    );
    CREATE INDEX direct_chats_by_high_user ON direct_chats(high_user);
    -- A direct message that carries a channel invite. The channel's name is kept for when the
    -- invite's row goes with its channel.
    CREATE TABLE invite_messages (
      conversation_id TEXT NOT NULL,
      seq INTEGER NOT NULL,
      invite_id TEXT NOT NULL UNIQUE,
      channel_id TEXT NOT NULL,
      channel_name TEXT NOT NULL,
      expires_at INTEGER NOT NULL,
      PRIMARY KEY (conversation_id, seq)
    ) WITHOUT ROWID;
    )sql",

    // 5: indexes for the unread list. A user's memberships in the order they joined (the
    // rowid), so that lists by channel in join order walk the index instead of sorting; a
    // channel's rooms with their newest seq, so that the list never reads the rooms' rows.
    R"sql(
    DROP INDEX members_by_user;
    CREATE INDEX members_by_user ON members(user_id);
    DROP INDEX rooms_by_channel;
    CREATE INDEX rooms_by_channel ON rooms(channel_id, kind, position, last_seq, id);
    )sql",

    // 6: calls. Who is in a voice room's media room, as LiveKit's webhooks tell (the
    // participant's sid, so that a late "left" of an older connection removes nothing); the
    // direct calls that ring or were answered (an ended one is deleted), and who of their two
    // parties is in the call's media room. No foreign keys to rooms: a deleted room's or
    // channel's rows are what says whom to take out of the media room.
    R"sql(
    CREATE TABLE call_members (
      room_id TEXT NOT NULL,
      channel_id TEXT NOT NULL,
      user_id TEXT NOT NULL,
      sid TEXT NOT NULL,
      UNIQUE (room_id, user_id)
    );
    CREATE INDEX call_members_by_channel ON call_members(channel_id, user_id);
    CREATE TABLE direct_calls (
      id TEXT PRIMARY KEY,
      caller_id TEXT NOT NULL REFERENCES users(id),
      callee_id TEXT NOT NULL REFERENCES users(id),
      started_at INTEGER NOT NULL,
      ring_until INTEGER NOT NULL,
      answered_at INTEGER
    );
    CREATE INDEX direct_calls_by_caller ON direct_calls(caller_id);
    CREATE INDEX direct_calls_by_callee ON direct_calls(callee_id);
    CREATE TABLE direct_call_media (
      call_id TEXT NOT NULL REFERENCES direct_calls(id) ON DELETE CASCADE,
      user_id TEXT NOT NULL,
      sid TEXT NOT NULL,
      PRIMARY KEY (call_id, user_id)
    ) WITHOUT ROWID;
    )sql",

    // 7: the ids of the media server's webhook events acted on, each kept while the token it
    // came with is valid, so that a repeat of a signed event changes nothing.
    R"sql(
    CREATE TABLE webhook_events (
      id TEXT PRIMARY KEY,
      valid_until INTEGER NOT NULL
    ) WITHOUT ROWID;
    CREATE INDEX webhook_events_by_expiry ON webhook_events(valid_until);
    )sql",

    // 8: the kept name of a deleted account was the bare SHA-256 of its username; marked here,
    // the service keys it with its name secret when it opens its storage.
    R"sql(
    UPDATE users SET username = 'deleted:sha256:' || substr(username, 9)
    WHERE substr(username, 1, 8) = 'deleted:';
    )sql",
};

}  // namespace

int latest_schema() {
  return static_cast<int>(std::size(kMigrations));
}

int schema_version(sqlite::Connection& db) {
  auto row = db.prepare("PRAGMA user_version");
  row.step();
  return static_cast<int>(row.integer(0));
}

void migrate(sqlite::Connection& db, int target) {
  int version = schema_version(db);
  if (version > latest_schema())
    throw sqlite::Error(0, "the database is of a newer version of this service (schema " +
                               std::to_string(version) + ")");
  for (int step = version; step < target; ++step) {
    sqlite::Transaction transaction(db);
    db.exec(kMigrations[step]);
    db.exec(("PRAGMA user_version = " + std::to_string(step + 1)).c_str());
    transaction.commit();
  }
}

}  // namespace quib::storage

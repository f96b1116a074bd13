#pragma once
// Every storage domain over the one database. Each domain's methods are one read or one write
// (transaction) and take and answer the value types of records.hpp, never SQLite's.
#include "storage/account_data.hpp"
#include "storage/account_deletion.hpp"
#include "storage/accounts.hpp"
#include "storage/blocks.hpp"
#include "storage/calls.hpp"
#include "storage/channels.hpp"
#include "storage/database.hpp"
#include "storage/direct_chats.hpp"
#include "storage/emails.hpp"
#include "storage/friends.hpp"
#include "storage/invites.hpp"
#include "storage/messages.hpp"
#include "storage/people.hpp"
#include "storage/reads.hpp"
#include "storage/rooms.hpp"

namespace quib::storage {

struct Storage {
  // `name_secret` keys the names deleted accounts keep; those an older version kept unkeyed
  // are keyed here.
  Storage(Database& db, const std::string& name_secret)
      : accounts(db, name_secret),
        emails(db),
        people(db),
        channels(db),
        rooms(db),
        messages(db),
        reads(db),
        invites(db),
        friends(db),
        blocks(db),
        direct_chats(db),
        account_data(db),
        account_deletion(db, name_secret),
        calls(db) {
    accounts.key_retired_usernames();
  }
  Storage(const Storage&) = delete;

  Accounts accounts;
  Emails emails;
  People people;
  Channels channels;
  Rooms rooms;
  Messages messages;
  Reads reads;
  Invites invites;
  Friends friends;
  Blocks blocks;
  DirectChats direct_chats;
  AccountDataReader account_data;
  AccountDeletion account_deletion;
  Calls calls;
};

}  // namespace quib::storage

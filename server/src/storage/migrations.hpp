#pragma once
// The numbered schema steps. A database holds the number of the last one applied
// (PRAGMA user_version); opening it applies those it lacks, each in its own transaction.
#include "storage/sqlite.hpp"

namespace quib::storage {

int latest_schema();
int schema_version(sqlite::Connection& db);
// Applies the steps after the database's version up to `target` (all by default). Throws
// sqlite::Error when the database is of a newer schema than this service knows.
void migrate(sqlite::Connection& db, int target = latest_schema());

}  // namespace quib::storage

#pragma once
// The record's tables in its database, made by the program when they are missing and brought up
// to date in place by a version number of their own (docs/fleet.md shows them). Each change is
// one transaction under one advisory lock, so two benches starting at once do not race.

#include "fleet/Database.h"

namespace kelvaup::fleet {

// The tables' version this program makes and reads.
inline constexpr int kSchemaVersion = 4;

// Makes or upgrades the tables to version upTo (an older program's version only in the tests of
// the upgrade); the problem, or none. A database of a newer program is refused, never changed.
std::optional<QString> PrepareSchema(Database &database, int upTo = kSchemaVersion);

// The tables' version, 0 when there are none; none when the database cannot tell.
std::optional<int> SchemaVersionOf(Database &database);

} // namespace kelvaup::fleet

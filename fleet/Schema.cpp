#include "fleet/Schema.h"

#include "i18n/FormatText.h"
#include "i18n/Messages.h"

#include <array>

namespace kelvaup::fleet {

namespace {

// The advisory lock every schema change is made under ("KVUPSCHM").
const QString kSchemaLock = QString::number(0x4B5655505343484DLL);

// What each version adds to the one before; never changed once released.
const std::array<std::vector<const char *>, kSchemaVersion> kSteps{{
    {
        "CREATE TABLE orders (id serial PRIMARY KEY, name text NOT NULL, image_hash text NOT "
        "NULL, copies integer NOT NULL CHECK (copies > 0), made timestamptz NOT NULL DEFAULT "
        "now(), UNIQUE (name, image_hash))",
        "CREATE TABLE box_lines (run_id uuid PRIMARY KEY, bench text NOT NULL, time timestamptz "
        "NOT NULL, port text NOT NULL, slot text NOT NULL, model text NOT NULL, box_id text NOT "
        "NULL, job text NOT NULL, image text NOT NULL, image_crc32 text NOT NULL, bytes bigint "
        "NOT NULL, seconds double precision NOT NULL, message integer NOT NULL, text text NOT "
        "NULL, result text NOT NULL, order_id integer REFERENCES orders, over_order boolean NOT "
        "NULL DEFAULT false, received timestamptz NOT NULL DEFAULT now())",
        "CREATE INDEX box_lines_flashed ON box_lines (box_id, image_crc32) WHERE result = 'ok'",
        "CREATE INDEX box_lines_order ON box_lines (order_id) WHERE order_id IS NOT NULL",
        "CREATE INDEX box_lines_time ON box_lines (time)",
    },
    {
        // The image's SHA-256 beside its CRC-32: a pinned image is looked up by it.
        "ALTER TABLE box_lines ADD COLUMN image_sha256 text NOT NULL DEFAULT ''",
        "CREATE INDEX box_lines_flashed_sha256 ON box_lines (box_id, image_sha256) WHERE result "
        "= 'ok' AND image_sha256 <> ''",
    },
    {
        // What went over the line and the adapter it went through, as a bench's record has them.
        "ALTER TABLE box_lines ADD COLUMN bytes_sent bigint NOT NULL DEFAULT 0, ADD COLUMN "
        "adapter text NOT NULL DEFAULT ''",
    },
    {
        // Why a box failed, by kind: a box of another model is told from a fault of the bench.
        "ALTER TABLE box_lines ADD COLUMN failure_kind text NOT NULL DEFAULT ''",
    },
}};

// The tables' version, "0" when there are none (a statement naming a missing table would fail
// as a whole, so the table is looked for first).
Reply VersionReply(Database &database) {
  Reply reply = database.run("SELECT to_regclass('schema_version') IS NOT NULL");
  if (reply.ok() && reply.value() == QLatin1String("t"))
    return database.run("SELECT coalesce(max(version), 0) FROM schema_version");
  if (reply.ok())
    reply.rows = {{QStringLiteral("0")}};
  return reply;
}

} // namespace

std::optional<int> SchemaVersionOf(Database &database) {
  if (database.open())
    return std::nullopt;
  const Reply reply = VersionReply(database);
  if (!reply.ok())
    return std::nullopt;
  return reply.value().toInt();
}

std::optional<QString> PrepareSchema(Database &database, int upTo) {
  const auto newer = [&](int found) {
    return i18n::FormatText(i18n::Text(i18n::Msg::FleetNewerSchema),
                            {database.target().shown, found, kSchemaVersion});
  };
  if (auto problem = database.open())
    return problem;
  // Most starts find the tables as they should be: no lock, no transaction.
  const std::optional<int> found = SchemaVersionOf(database);
  if (found && *found > kSchemaVersion)
    return newer(*found);
  if (found && *found >= upTo)
    return std::nullopt;
  const auto statement = [&](const char *sql, const QStringList &parameters = {}) {
    const Reply reply = database.run(sql, parameters);
    return reply.ok() ? std::nullopt : std::optional<QString>(reply.problem);
  };
  const auto upgrade = [&]() -> std::optional<QString> {
    if (auto problem = statement("SELECT pg_advisory_xact_lock($1::bigint)", {kSchemaLock}))
      return problem;
    if (auto problem = statement("CREATE TABLE IF NOT EXISTS schema_version (version integer "
                                 "NOT NULL)"))
      return problem;
    // Another bench may have upgraded while this one waited for the lock.
    const Reply reply = VersionReply(database);
    if (!reply.ok())
      return reply.problem;
    const int now = reply.value().toInt();
    if (now > kSchemaVersion)
      return newer(now);
    for (int version = now + 1; version <= upTo; ++version)
      for (const char *sql : kSteps[size_t(version - 1)])
        if (auto problem = statement(sql))
          return problem;
    if (now < upTo)
      return statement("WITH gone AS (DELETE FROM schema_version) INSERT INTO schema_version "
                       "VALUES ($1::integer)",
                       {QString::number(upTo)});
    return std::nullopt;
  };
  if (auto problem = statement("BEGIN"))
    return problem;
  if (auto problem = upgrade()) {
    statement("ROLLBACK");
    return problem;
  }
  return statement("COMMIT");
}

} // namespace kelvaup::fleet

#include "fleet/SharedRecord.h"

#include "fleet/Schema.h"
#include "i18n/FormatText.h"
#include "i18n/Messages.h"

namespace kelvaup::fleet {

namespace {

// The advisory lock under which an order's count is read and its lines are added ("KVUPORD"
// and the order's id in the low half), so claims and lines of one order never race.
QString OrderLock(int order) {
  return QString::number(0x4B5655504F524400LL + order);
}

// The columns of a line, in the order of FieldsOf.
const QByteArray kLineColumns =
    "run_id::text, bench, to_json(time) #>> '{}', port, slot, model, box_id, job, image, "
    "image_crc32, image_sha256, bytes::text, seconds::text, message::text, text, result, "
    "coalesce(order_id, 0)::text, bytes_sent::text, adapter, failure_kind";
// The order $1's done boxes and the boxes under way: claims held by live sessions (the two-key
// advisory locks with the order's id as the first key).
const QByteArray kOrderDone = "(SELECT count(*) FROM box_lines b WHERE b.order_id = $1::integer "
                              "AND b.result = 'ok' AND NOT b.over_order)";
const QByteArray kOrderUnderWay =
    "(SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted AND objsubid = 2 AND "
    "classid = $1::integer::oid AND database = (SELECT oid FROM pg_database WHERE datname = "
    "current_database()))";

std::vector<RecordLine> LinesOf(const Reply &reply) {
  std::vector<RecordLine> lines;
  for (const QStringList &row : reply.rows)
    if (const auto line = LineOf(row))
      lines.push_back(*line);
  return lines;
}

} // namespace

QString CountText(const OrderCount &count) {
  return i18n::FormatText(i18n::Text(i18n::Msg::FleetOrderCount),
                          {count.done, count.copies, count.underWay});
}

SharedRecord::SharedRecord(Target target, Journal journal)
    : database_(std::move(target)), journal_(std::move(journal)),
      refused_(journal_.path() + QStringLiteral(".refused")) {}

std::optional<QString> SharedRecord::connect() {
  const int before = database_.sessions();
  if (auto problem = database_.open())
    return problem;
  if (database_.sessions() != before)
    held_.clear(); // what an earlier session held ended with it
  return std::nullopt;
}

std::optional<QString> SharedRecord::open() {
  if (auto problem = connect())
    return problem;
  if (auto problem = PrepareSchema(database_))
    return problem;
  const Outcome<int> sent = sendJournal();
  return sent.value ? std::nullopt : std::optional<QString>(sent.problem);
}

std::optional<QString>
SharedRecord::inTransaction(const std::function<std::optional<QString>()> &work) {
  if (auto problem = connect())
    return problem;
  Reply reply = database_.run("BEGIN");
  if (!reply.ok())
    return reply.problem;
  if (auto problem = work()) {
    if (database_.isOpen())
      database_.run("ROLLBACK");
    return problem;
  }
  reply = database_.run("COMMIT");
  return reply.ok() ? std::nullopt : std::optional<QString>(reply.problem);
}

std::optional<QString> SharedRecord::store(const RecordLine &line) {
  return inTransaction([&]() -> std::optional<QString> {
    bool over = false;
    if (line.order) {
      Reply reply =
          database_.run("SELECT pg_advisory_xact_lock($1::bigint)", {OrderLock(line.order)});
      if (reply.ok())
        reply = database_.run("SELECT " + kOrderDone +
                                  " >= (SELECT copies FROM orders WHERE id = "
                                  "$1::integer)",
                              {QString::number(line.order)});
      if (!reply.ok())
        return reply.problem;
      over = line.result == QLatin1String("ok") && reply.value() == QLatin1String("t");
    }
    QStringList values = FieldsOf(line);
    values << (over ? QStringLiteral("true") : QStringLiteral("false"));
    const Reply reply = database_.run(
        "INSERT INTO box_lines (run_id, bench, time, port, slot, model, box_id, job, image, "
        "image_crc32, image_sha256, bytes, seconds, message, text, result, order_id, bytes_sent, "
        "adapter, failure_kind, over_order) VALUES ($1::uuid, $2, $3::timestamptz, $4, $5, $6, "
        "$7, $8, $9, $10, $11, $12::bigint, $13::double precision, $14::integer, $15, $16, "
        "(SELECT id FROM orders WHERE id = $17::integer), $18::bigint, $19, $20, $21::boolean) "
        "ON CONFLICT (run_id) DO NOTHING",
        values);
    return reply.ok() ? std::nullopt : std::optional<QString>(reply.problem);
  });
}

Outcome<Kept> SharedRecord::append(RecordLine line) {
  // Sent again from the journal, a line is stored once by its id: it gets one before it goes.
  if (line.runId.isEmpty())
    line.runId = NewRunId();
  line.bench = BenchName(line.bench);
  // Earlier lines first, so the database gets them in their order.
  const Outcome<int> sent = sendJournal();
  std::optional<QString> problem = sent.value ? store(line) : sent.problem;
  if (!problem)
    return {Kept::InDatabase, {}};
  // A database that answers and refuses the line would refuse it from the journal too.
  if (database_.isOpen())
    return {std::nullopt, setAside(line, *problem)};
  if (auto failed = journal_.keep(line))
    return {std::nullopt, *problem + QStringLiteral("; ") + *failed};
  return {Kept::InJournal,
          i18n::FormatText(i18n::Text(i18n::Msg::FleetJournaled), {*problem, journal_.path()})};
}

QString SharedRecord::setAside(const RecordLine &line, const QString &why) {
  const std::optional<QString> failed = refused_.keep(line);
  return i18n::FormatText(i18n::Text(i18n::Msg::FleetRefused),
                          {why, failed ? *failed : refused_.path()});
}

Outcome<int> SharedRecord::sendJournal() {
  const std::vector<RecordLine> lines = journal_.lines();
  size_t sent = 0;
  QString refused, gone;
  for (; sent < lines.size(); ++sent)
    if (auto failed = store(lines[sent])) {
      if (!database_.isOpen()) {
        gone = *failed;
        break;
      }
      // A line the database answers and refuses would be refused for ever and hold the lines
      // after it back: it is told and set aside.
      refused = setAside(lines[sent], *failed);
    }
  if (sent > 0)
    if (auto failed = journal_.forget(sent))
      return {std::nullopt, *failed};
  if (!gone.isNull())
    return {std::nullopt, gone};
  return {int(sent), refused};
}

Outcome<std::optional<RecordLine>>
SharedRecord::earlierFlash(const QString &boxId, const QString &crc32, const QString &sha256) {
  if (boxId.isEmpty() || (crc32.isEmpty() && sha256.isEmpty()))
    return {std::optional<RecordLine>(), {}};
  if (auto problem = connect())
    return {std::nullopt, *problem};
  const Reply reply = database_.run(
      "SELECT " + kLineColumns +
          " FROM box_lines WHERE box_id = $1 AND result = 'ok' AND job LIKE "
          "'%flash%' AND CASE WHEN $3 <> '' AND image_sha256 <> '' THEN image_sha256 = $3 ELSE "
          "image_crc32 = $2 AND $2 <> '' END ORDER BY time DESC LIMIT 1",
      {boxId, crc32, sha256});
  if (!reply.ok())
    return {std::nullopt, reply.problem};
  const std::vector<RecordLine> found = LinesOf(reply);
  return {found.empty() ? std::nullopt : std::optional<RecordLine>(found.front()), {}};
}

Outcome<std::vector<RecordLine>> SharedRecord::lines(const QDateTime &since) {
  if (auto problem = connect())
    return {std::nullopt, *problem};
  // A database no bench has written to yet holds no line; reading it makes no tables.
  if (SchemaVersionOf(database_) == 0)
    return {std::vector<RecordLine>(), {}};
  const Reply reply = database_.run("SELECT " + kLineColumns +
                                        " FROM box_lines WHERE $1 = '' OR "
                                        "time >= NULLIF($1, '')::timestamptz ORDER BY time",
                                    {since.isValid() ? TimeText(since) : QString()});
  if (!reply.ok())
    return {std::nullopt, reply.problem};
  return {LinesOf(reply), {}};
}

Outcome<int> SharedRecord::order(const QString &name, const QString &imageHash, int copies) {
  if (auto problem = connect())
    return {std::nullopt, *problem};
  const Reply reply = database_.run(
      "WITH made AS (INSERT INTO orders (name, image_hash, copies) VALUES ($1, $2, $3::integer) "
      "ON CONFLICT (name, image_hash) DO NOTHING RETURNING id) SELECT id FROM made UNION ALL "
      "SELECT id FROM orders WHERE name = $1 AND image_hash = $2",
      {name, imageHash, QString::number(copies)});
  if (!reply.ok())
    return {std::nullopt, reply.problem};
  return {reply.value().toInt(), {}};
}

Outcome<std::variant<Claim, NoClaim>> SharedRecord::claim(int order) {
  std::variant<Claim, NoClaim> claimed = NoClaim::AllUnderWay;
  const QString id = QString::number(order);
  const std::optional<QString> problem = inTransaction([&]() -> std::optional<QString> {
    Reply reply = database_.run("SELECT pg_advisory_xact_lock($1::bigint)", {OrderLock(order)});
    if (reply.ok())
      reply = database_.run("SELECT copies, " + kOrderDone + ", " + kOrderUnderWay +
                                " FROM orders WHERE id = $1::integer",
                            {id});
    if (!reply.ok() || reply.rows.empty())
      return reply.ok() ? QStringLiteral("no order %1").arg(order) : reply.problem;
    const int copies = reply.rows[0][0].toInt();
    const int done = reply.rows[0][1].toInt();
    if (done >= copies) {
      claimed = NoClaim::Filled;
      return std::nullopt;
    }
    if (done + reply.rows[0][2].toInt() >= copies)
      return std::nullopt;
    // Fewer claims than copies are held, so one of the boxes' keys is free.
    for (int slot = 1; slot <= copies; ++slot) {
      if (held_.count({order, slot}))
        continue;
      reply = database_.run("SELECT pg_try_advisory_lock($1::integer, $2::integer)",
                            {id, QString::number(slot)});
      if (!reply.ok())
        return reply.problem;
      if (reply.value() == QLatin1String("t")) {
        held_.insert({order, slot});
        claimed = Claim{order, slot};
        return std::nullopt;
      }
    }
    return std::nullopt;
  });
  if (problem) {
    if (const Claim *taken = std::get_if<Claim>(&claimed))
      giveBack(*taken);
    return {std::nullopt, *problem};
  }
  return {claimed, {}};
}

void SharedRecord::giveBack(const Claim &claim) {
  if (held_.erase({claim.order, claim.slot}) && database_.isOpen())
    database_.run("SELECT pg_advisory_unlock($1::integer, $2::integer)",
                  {QString::number(claim.order), QString::number(claim.slot)});
}

Outcome<Kept> SharedRecord::settle(const Claim &claim, RecordLine line) {
  line.order = claim.order;
  // The line first: between the two the box counts both as done and as under way, so no other
  // bench can claim it meanwhile.
  const Outcome<Kept> kept = append(line);
  giveBack(claim);
  return kept;
}

Outcome<OrderCount> SharedRecord::count(int order) {
  if (auto problem = connect())
    return {std::nullopt, *problem};
  const Reply reply = database_.run(
      "SELECT copies, " + kOrderDone + ", " + kOrderUnderWay +
          ", (SELECT count(*) FROM box_lines "
          "b WHERE b.order_id = $1::integer AND b.over_order) FROM orders WHERE id = $1::integer",
      {QString::number(order)});
  if (!reply.ok() || reply.rows.empty())
    return {std::nullopt, reply.ok() ? QStringLiteral("no order %1").arg(order) : reply.problem};
  const QStringList &row = reply.rows[0];
  return {OrderCount{row[0].toInt(), row[1].toInt(), row[2].toInt(), row[3].toInt()}, {}};
}

} // namespace kelvaup::fleet
